/*
 * Decides how long each step of a DDE link may wait, when to give up on a server, and whether an
 * answer matches what was asked. LinkWithinBound drives the steps through DdeLinkSteps and takes
 * their waits from one DdeClock, which it starts itself, so time spent in one step shortens the
 * later ones. The other free functions are plain checks that keep no state.
 */
#include "platform/dde_bounds.h"

#include <algorithm>

namespace pelvane {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void DdeClock::Start(std::uint32_t now) {
  if (started_) return;
  start_ = now;
  started_ = true;
}

std::uint32_t DdeClock::Left(std::uint32_t now) const {
  if (!started_) return bound_;
  // Unsigned difference: right across the tick's wrap.
  const std::uint32_t spent = now - start_;
  return spent >= bound_ ? 0 : bound_ - spent;
}

std::uint32_t DdeClock::Wait(std::uint32_t now, std::uint32_t cap) const {
  return std::min(cap, Left(now));
}

InitiateState InitiateRound(bool acknowledged, std::size_t unanswered, std::uint32_t waited,
                            std::uint32_t wait) {
  if (acknowledged) return InitiateState::Connected;
  // Once every window asked has handled the initiate without an acknowledgement, the round ends
  // early; with no window asked it ends at once.
  if (unanswered == 0 || waited >= wait) return InitiateState::NoServer;
  return InitiateState::Waiting;
}

bool LinkWithinBound(DdeLinkSteps& steps, DdeClock& clock, bool has_service_application) {
  clock.Start(steps.Now());
  if (steps.Initiate(clock.Wait(steps.Now(), kDdeInitiateRoundMs))) return true;
  if (!has_service_application || clock.Left(steps.Now()) == 0) return false;
  const std::uint32_t started = steps.Now();
  if (!steps.StartServer(clock.Left(started))) return false;
  // One initiate once it is ready, however long that took; then more,
  // none reaching past kDdeRegisterBoundMs after the start.
  for (bool first = true;; first = false) {
    if (steps.Connected()) return true;
    const std::uint32_t now = steps.Now();
    if (clock.Left(now) == 0) return false;
    const std::uint32_t since_start = now - started;
    // A server ready only after 7000 ms still gets its first initiate, though the 5000 ms are
    // over. For later rounds this return also keeps the subtraction below from wrapping.
    if (!first && since_start >= kDdeRegisterBoundMs) return false;
    const std::uint32_t cap =
        first ? kDdeInitiateRoundMs
              : std::min(kDdeInitiateRoundMs, kDdeRegisterBoundMs - since_start);
    if (steps.Initiate(clock.Wait(now, cap))) return true;
    const std::uint32_t after = steps.Now() - started;
    if (after >= kDdeRegisterBoundMs) return steps.Connected();
    // At 4950 ms after the start the pause is 50 ms, not 100, so it ends at the register bound.
    const std::uint32_t pause =
        clock.Wait(steps.Now(), std::min(kDdeRetryStepMs, kDdeRegisterBoundMs - after));
    if (pause == 0) return steps.Connected();
    steps.Pause(pause);
  }
}

bool ExecuteAsUnicode(bool unicode_conversation, bool client_unicode, bool server_unicode) {
  return unicode_conversation && client_unicode && server_unicode;
}

bool AcknowledgedAs(const std::string& asked, const std::string& answered, bool instance_form) {
  // Without the first test an empty name would match an empty answer.
  if (asked.empty() || answered.size() < asked.size()) return false;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (LowerAscii(asked[i]) != LowerAscii(answered[i])) return false;
  }
  if (answered.size() == asked.size()) return true;
  return instance_form && answered[asked.size()] == '(';
}

bool AcknowledgesLink(const std::string& service, const std::string& topic,
                      const std::string& answered_service, const std::string& answered_topic) {
  return AcknowledgedAs(service, answered_service) &&
         (answered_topic.empty() || AcknowledgedAs(topic, answered_topic, false));
}

}  // namespace pelvane
