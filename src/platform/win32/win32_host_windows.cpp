// Win32 specific: the host's window, the reports sent to it, and this
// thread's messages.
#include "platform/win32/win32_system.h"

#include <windows.h>

#include <cstdint>

namespace pelvane {
namespace {

HWND ToHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

}  // namespace

WindowHandle Win32HostWindows::FindWindowByTitle(const std::string& title) {
  return static_cast<WindowHandle>(
      reinterpret_cast<std::uintptr_t>(FindWindowA(NULL, title.c_str())));
}

HostWindows::SendResult Win32HostWindows::SendCopyData(WindowHandle window, std::uint32_t kind,
                                                       const std::string& bytes,
                                                       std::uint32_t bound_ms) {
  COPYDATASTRUCT data;
  data.dwData = kind;
  data.cbData = static_cast<DWORD>(bytes.size());
  // WM_COPYDATA only reads the bytes; the API type is not const.
  data.lpData = const_cast<char*>(bytes.data());
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutA(ToHwnd(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_NORMAL, bound_ms, &result)) {
    return SendResult::Delivered;
  }
  return GetLastError() == ERROR_TIMEOUT ? SendResult::TimedOut : SendResult::Failed;
}

void Win32HostWindows::DispatchPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace pelvane
