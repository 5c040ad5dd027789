/*
 * Stands in for other programs' windows, which exist here as entries in a map from title to
 * handle. SendCopyData records each message before it settles the outcome, and the text lists are
 * built from that record, so undelivered messages are in SentTexts but not in DeliveredTexts.
 */
#include "fake_host_windows.h"

namespace pelvane::testing {

std::vector<std::string> FakeHostWindows::SentTexts(std::uint32_t kind) const {
  std::vector<std::string> out;
  for (const SentMessage& m : sent) {
    if (m.kind == kind) out.push_back(m.text());
  }
  return out;
}

std::vector<std::string> FakeHostWindows::SentTexts() const {
  std::vector<std::string> out;
  for (const SentMessage& m : sent) out.push_back(std::to_string(m.kind) + ":" + m.text());
  return out;
}

std::vector<std::string> FakeHostWindows::DeliveredTexts() const {
  std::vector<std::string> out;
  for (const SentMessage& m : sent) {
    if (m.delivered) out.push_back(std::to_string(m.kind) + ":" + m.text());
  }
  return out;
}

WindowHandle FakeHostWindows::FindWindowByTitle(const std::string& title) {
  calls_.push_back("FindWindow " + title);
  auto it = titles.find(title);
  return it == titles.end() ? 0 : it->second;
}

// A hung window times out on every send. A busy one uses up its count first: with 2, two sends
// time out and the third goes on to the title check. There, a handle that is 0 or belongs to no
// title fails.
HostWindows::SendResult FakeHostWindows::SendCopyData(WindowHandle window, std::uint32_t kind,
                                                      const std::string& bytes,
                                                      std::uint32_t bound_ms) {
  calls_.push_back("SendCopyData " + std::to_string(window) + " " + std::to_string(kind));
  sent.push_back({window, kind, bytes, bound_ms});
  if (hung.count(window)) return SendResult::TimedOut;
  auto busy_window = busy.find(window);
  if (busy_window != busy.end() && busy_window->second > 0) {
    --busy_window->second;
    return SendResult::TimedOut;
  }
  for (const auto& w : titles) {
    if (w.second == window && window != 0) {
      sent.back().delivered = true;
      return SendResult::Delivered;
    }
  }
  return SendResult::Failed;
}

void FakeHostWindows::DispatchPendingMessages() { calls_.push_back("DispatchPendingMessages"); }

}  // namespace pelvane::testing
