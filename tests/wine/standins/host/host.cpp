// Plays the TeX editor that calls Pelvane: a top-level window with the
// editor's title that writes down every WM_COPYDATA it is sent.
//
//   Tovarin.exe [--title <text>] [--hang-after N] [--exit-after N]
//               [--busy-on N --busy-ms M [--until-next]]
//
// --busy-on N: the report after N answered ones takes M ms to answer (the
// editor busy for a moment); "busy" goes to the log as it begins. With
// --until-next it is busy until another report is waiting (at most M ms),
// and logs "busy until the next report" then: the sender must have given
// up on the first one, however slowly either side was scheduled.
//
// Without --title the title is made as the editor makes it, from the
// first translation of its own version resource; a missing resource,
// translation or value gives an empty part.
#include <windows.h>

#include <cstdio>
#include <string>

#include "standin.h"

namespace {

const wchar_t kLog[] = L"host.log";
long g_handled = 0;
long g_hang_after = -1;
long g_exit_after = -1;
long g_busy_on = -1;
long g_busy_ms = 0;
bool g_until_next = false;

// Busy for up to `ms`; with --until-next, only until a sent message waits.
void BeBusy(DWORD ms) {
  if (!g_until_next) {
    Sleep(ms);
    return;
  }
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) {
      standin::AppendLine(kLog, "busy until the next report");
      return;
    }
    Sleep(10);
  }
}

std::wstring VersionString(const std::wstring& key) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return L"";
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(path, 0, size, &block[0])) return L"";

  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(&block[0], L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 2 * sizeof(WORD)) {
    return L"";
  }
  wchar_t query[128];
  wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], key.c_str());
  wchar_t* value = nullptr;
  if (!VerQueryValueW(&block[0], query, reinterpret_cast<void**>(&value), &length) || !value) {
    return L"";
  }
  return std::wstring(value, wcsnlen(value, length));
}

std::wstring TitleFromResource() {
  return L"Tovarin for Marsilia ver " + VersionString(L"FileVersion") + L" (c)" +
         VersionString(L"LegalCopyright");
}

std::string Record(const COPYDATASTRUCT* data, WPARAM wparam) {
  return "kind=" + std::to_string(static_cast<unsigned long long>(data->dwData)) +
         " cb=" + std::to_string(data->cbData) +
         " wparam=" + std::to_string(static_cast<unsigned long long>(wparam)) +
         " hex=" + standin::Hex(data->lpData, data->lpData ? data->cbData : 0);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (g_hang_after >= 0 && g_handled >= g_hang_after) {
        // Stops answering for good, as an editor stuck in a long job would.
        standin::AppendLine(kLog, "hang " + Record(data, wparam));
        Sleep(INFINITE);
      }
      if (g_busy_on >= 0 && g_handled == g_busy_on) {
        standin::AppendLine(kLog, "busy");
        BeBusy(static_cast<DWORD>(g_busy_ms));
      }
      standin::AppendLine(kLog, Record(data, wparam));
      ++g_handled;
      if (g_exit_after >= 0 && g_handled >= g_exit_after) {
        // At once, not by a posted WM_CLOSE: a message sent meanwhile would
        // be handled before a posted one and the window would seem to live on.
        DestroyWindow(window);
      }
      return TRUE;
    }
    case WM_DESTROY:
      standin::AppendLine(kLog, "exit");
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  g_hang_after = standin::OptionNumber(args, L"--hang-after", -1);
  g_exit_after = standin::OptionNumber(args, L"--exit-after", -1);
  g_busy_on = standin::OptionNumber(args, L"--busy-on", -1);
  g_busy_ms = standin::OptionNumber(args, L"--busy-ms", 0);
  g_until_next = standin::Flag(args, L"--until-next");
  std::wstring title = standin::Option(args, L"--title", TitleFromResource());

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TovarinStandInFrame";
  RegisterClassW(&window_class);
  // Started right after an earlier host was killed, Wine has been seen to
  // refuse the window once; a host that never comes up fails the
  // scenario, so the creation is tried again for a bounded while.
  HWND window = nullptr;
  for (int tries = 0; tries < 50 && !window; ++tries) {
    if (tries > 0) Sleep(100);
    window = CreateWindowExW(0, window_class.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                             window_class.hInstance, nullptr);
  }
  if (!window) {
    std::fprintf(stderr, "host: CreateWindowExW failed: error %lu\n", GetLastError());
    return 1;
  }
  ShowWindow(window, SW_SHOWNOACTIVATE);

  standin::WriteReady(L"host", standin::ToUtf8(title));
  if (g_exit_after == 0) PostMessageW(window, WM_CLOSE, 0, 0);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
