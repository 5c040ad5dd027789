// The reports to the host window: WM_COPYDATA with a kind and a
// NUL-terminated ANSI text.
#include <algorithm>

#include "project/tex.h"

namespace pelvane {

void TTeX::SendMessage_COPYDATA(WindowHandle target_window, std::int32_t kind,
                                const std::string& text) {
  // The console program has no application window of its own, so without
  // a target and a host the message goes to the null window: nobody.
  const WindowHandle window = target_window != 0 ? target_window : HostWindow;
  if (window != 0 && !held_logs_.empty()) {
    std::vector<std::string> held;
    held.swap(held_logs_);
    for (const std::string& line : held) SendMessage_COPYDATA(window, kLogMessage, line);
  }
  // A host that does not answer is still sent the later reports, since it
  // may have been busy for a moment only; but all the waits for it share
  // one budget, so that a host that stays hung costs the run about one
  // bound, and once the budget is spent it gets no more reports.
  std::uint32_t bound = kHostReplyBoundMs;
  std::uint32_t* wait_left = nullptr;
  if (window != 0) {
    wait_left = &host_wait_left_.emplace(window, kHostWaitBudgetMs).first->second;
    if (*wait_left == 0) return;
    bound = std::min(bound, *wait_left);
  }
  std::string bytes = text;
  bytes.push_back('\0');
  if (os_.windows.SendCopyData(window, static_cast<std::uint32_t>(kind), bytes, bound) ==
          HostWindows::SendResult::TimedOut &&
      wait_left != nullptr) {
    *wait_left -= bound;
  }
}

}  // namespace pelvane
