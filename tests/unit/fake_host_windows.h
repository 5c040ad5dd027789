// The recording fake of the host's windows: windows by title, some hung,
// and every report sent, in order.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_common.h"
#include "platform/host_windows.h"

namespace pelvane::testing {

struct SentMessage {
  WindowHandle window;
  std::uint32_t kind;
  std::string bytes;  // as sent, NUL included
  std::uint32_t bound_ms = 0;
  bool delivered = false;  // a window of that handle answered it
  std::string text() const { return bytes.substr(0, bytes.size() - 1); }
};

class FakeHostWindows : public HostWindows {
 public:
  explicit FakeHostWindows(CallLog& calls) : calls_(calls) {}

  std::map<std::string, WindowHandle> titles;  // title -> handle
  std::set<WindowHandle> hung;
  std::map<WindowHandle, int> busy;  // times out on this many sends, then answers
  std::vector<SentMessage> sent;

  std::vector<std::string> SentTexts(std::uint32_t kind) const;
  std::vector<std::string> SentTexts() const;       // every kind, "kind:text"
  std::vector<std::string> DeliveredTexts() const;  // what windows answered, "kind:text"

  WindowHandle FindWindowByTitle(const std::string& title) override;
  SendResult SendCopyData(WindowHandle window, std::uint32_t kind, const std::string& bytes,
                          std::uint32_t bound_ms) override;
  void DispatchPendingMessages() override;

 private:
  CallLog& calls_;
};

}  // namespace pelvane::testing
