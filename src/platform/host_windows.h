// The host's windows and messages: finding a window by its title, the
// reports sent to it, and this thread's messages while it waits.
#pragma once

#include <cstdint>
#include <string>

namespace pelvane {

using WindowHandle = std::uint64_t;  // 0: no window

class HostWindows {
 public:
  virtual ~HostWindows() = default;
  virtual WindowHandle FindWindowByTitle(const std::string& title) = 0;
  // WM_COPYDATA with wParam 0; `bytes` are sent as they are (the caller
  // adds the NUL). The wait for the receiver is bounded by `bound_ms`.
  enum class SendResult { Delivered, Failed, TimedOut };
  virtual SendResult SendCopyData(WindowHandle window, std::uint32_t kind, const std::string& bytes,
                                  std::uint32_t bound_ms) = 0;
  virtual void DispatchPendingMessages() = 0;
};

}  // namespace pelvane
