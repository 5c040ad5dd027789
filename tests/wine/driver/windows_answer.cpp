// Sends WM_NULL, with a bound, to every top-level window of the running
// programs whose executable name holds a given text, the way a program
// that sends to all windows (a DDE broadcast, a setting change) reaches
// them:
//
//   windows_answer.exe <name part> <bound ms>
//
// One line per window, "<class>\tanswered" or "<class>\tdid not answer",
// then "windows=<n> answered=<k>". Exit code 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Search {
  std::wstring part;
  std::vector<HWND> found;
};

std::wstring ExecutableOf(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == NULL) return std::wstring();
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof path / sizeof path[0];
  const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
  CloseHandle(process);
  return ok ? std::wstring(path, size) : std::wstring();
}

BOOL CALLBACK Collect(HWND window, LPARAM data) {
  Search& search = *reinterpret_cast<Search*>(data);
  std::wstring exe = ExecutableOf(window);
  for (wchar_t& c : exe) c = static_cast<wchar_t>(towlower(c));
  if (exe.find(search.part) != std::wstring::npos) search.found.push_back(window);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: windows_answer <name part> <bound ms>\n");
    return 2;
  }
  Search search;
  search.part = argv[1];
  for (wchar_t& c : search.part) c = static_cast<wchar_t>(towlower(c));
  const UINT bound = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  int answered = 0;
  for (HWND window : search.found) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    DWORD_PTR result = 0;
    const bool ok =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, bound, &result) != 0;
    if (ok) ++answered;
    std::printf("%ls\t%s\n", name, ok ? "answered" : "did not answer");
  }
  std::printf("windows=%u answered=%d\n", static_cast<unsigned>(search.found.size()), answered);
  return 0;
}
