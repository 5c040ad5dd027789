// Waits for the top-level windows of one window class, and closes them as
// a user closes a program. The real SumatraPDF writes down the page it
// shows only when it is closed, and takes no other order to end.
//
//   windowclass.exe <class> [--title text] [--close] [--timeout ms]
//
// Waits (at most --timeout ms, default 15000) until a window of the class
// exists, with --title one whose title holds the text (any case), and
// prints "windows=<count of the class>". With --close it then posts WM_CLOSE
// to each and waits, within the same bound, until the programs that own
// them have ended: what they write on their way out is then complete.
// Exit code: 0 done, 1 no such window in time, 2 a program did not end in
// time, 4 bad arguments.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "standin.h"

namespace {

struct Search {
  std::wstring class_name;
  std::vector<HWND> found;
};

// Read without sending WM_GETTEXT, which a busy window would leave
// unanswered.
bool TitleHolds(HWND window, const std::wstring& text) {
  if (text.empty()) return true;
  wchar_t title[1024] = {};
  InternalGetWindowText(window, title, 1024);
  std::wstring lower_title = title, lower_text = text;
  CharLowerW(&lower_title[0]);
  CharLowerW(&lower_text[0]);
  return lower_title.find(lower_text) != std::wstring::npos;
}

bool AnyTitleHolds(const std::vector<HWND>& windows, const std::wstring& text) {
  for (HWND window : windows) {
    if (TitleHolds(window, text)) return true;
  }
  return false;
}

BOOL CALLBACK Collect(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  wchar_t name[256] = {};
  if (GetClassNameW(window, name, 256) && _wcsicmp(name, search->class_name.c_str()) == 0) {
    search->found.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> Windows(const std::wstring& class_name) {
  Search search{class_name, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD Remaining(DWORD start, DWORD bound) {
  const DWORD spent = GetTickCount() - start;
  return spent >= bound ? 0 : bound - spent;
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  std::vector<std::wstring> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--timeout" || args[i] == L"--title") {
      ++i;
    } else if (args[i].compare(0, 2, L"--") != 0) {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) {
    printf("usage: windowclass <class> [--title text] [--close] [--timeout ms]\n");
    return 4;
  }
  const DWORD bound = static_cast<DWORD>(standin::OptionNumber(args, L"--timeout", 15000));
  const DWORD start = GetTickCount();

  const std::wstring title = standin::Option(args, L"--title", L"");
  std::vector<HWND> windows = Windows(positional[0]);
  while (!AnyTitleHolds(windows, title) && Remaining(start, bound) > 0) {
    Sleep(50);
    windows = Windows(positional[0]);
  }
  printf("windows=%u\n", static_cast<unsigned>(windows.size()));
  fflush(stdout);
  if (!AnyTitleHolds(windows, title)) return 1;
  if (!standin::Flag(args, L"--close")) return 0;

  // The owners are opened before the windows are told to close, so that
  // a program that ends at once is still waited for, not missed.
  std::set<DWORD> owners;
  std::vector<HANDLE> processes;
  for (HWND window : windows) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner && owners.insert(owner).second) {
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner);
      if (process) processes.push_back(process);
    }
  }
  for (HWND window : windows) PostMessageW(window, WM_CLOSE, 0, 0);
  int code = 0;
  for (HANDLE process : processes) {
    if (WaitForSingleObject(process, Remaining(start, bound)) != WAIT_OBJECT_0) code = 2;
    CloseHandle(process);
  }
  printf(code == 0 ? "closed\n" : "still running\n");
  return code;
}
