// The reports to the host window: WM_COPYDATA with a kind and a
// NUL-terminated ANSI text.
#include "project/tex.h"

namespace pelvane {

void TTeX::SendMessage_COPYDATA(WindowHandle target_window, std::int32_t kind,
                                const std::string& text) {
  // The console program has no application window of its own, so without
  // a target and a host the message goes to the null window: nobody.
  const WindowHandle window = target_window != 0 ? target_window : HostWindow;
  // A host that stopped answering would make every later report wait out
  // the bound again; it gets no more reports in this run.
  if (window != 0 && window == unresponsive_window_) return;
  std::string bytes = text;
  bytes.push_back('\0');
  if (os_.windows.SendCopyData(window, static_cast<std::uint32_t>(kind), bytes, kHostReplyBoundMs) ==
      HostWindows::SendResult::TimedOut) {
    unresponsive_window_ = window;
  }
}

}  // namespace pelvane
