// The bounds of one DDE conversation with a viewer, as plain rules that run
// on any host: one clock for the whole conversation, the steps of a link
// (initiate, start of the service application, initiate again) each taking
// their wait from it, and what a round of initiates has come to.
// win32_dde.cpp drives them with the real messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelvane {

// The longest a whole conversation (link, execute, close) may take: the
// longest the run waited for a viewer it had just started to be ready for
// input. A server that has not answered by then counts as no server.
constexpr std::uint32_t kDdeConversationBoundMs = 10000;
// How long one round of initiates waits for windows that have not yet
// handled it. A window that is stuck costs this once, never once per round:
// a window that still holds an earlier initiate is not asked again, and its
// late acknowledgement is still taken while the conversation waits.
constexpr std::uint32_t kDdeInitiateRoundMs = 2000;
// A server we started may register its service a little after it is ready
// for input: initiates are repeated until this long after its start.
constexpr std::uint32_t kDdeRegisterBoundMs = 5000;
constexpr std::uint32_t kDdeRetryStepMs = 100;
// The server's answer to our terminate is waited for at most this long:
// nothing the run does reads it.
constexpr std::uint32_t kDdeTerminateWaitMs = 1000;

// The deadline of one conversation on a millisecond tick that wraps
// (GetTickCount's): the clock starts at the first step that waits.
class DdeClock {
 public:
  explicit DdeClock(std::uint32_t bound_ms = kDdeConversationBoundMs) : bound_(bound_ms) {}
  void Start(std::uint32_t now);  // only the first call counts
  bool started() const { return started_; }
  // What is left of the bound at `now`; 0 once it has passed.
  std::uint32_t Left(std::uint32_t now) const;
  // A step's wait: its own cap, never beyond the bound.
  std::uint32_t Wait(std::uint32_t now, std::uint32_t cap) const;

 private:
  std::uint32_t bound_;
  std::uint32_t start_ = 0;
  bool started_ = false;
};

// Where one round of initiates stands.
enum class InitiateState { Connected, NoServer, Waiting };
// `unanswered`: windows asked in this round that have not handled the
// initiate yet; `waited` against the round's allowed `wait`.
InitiateState InitiateRound(bool acknowledged, std::size_t unanswered, std::uint32_t waited,
                            std::uint32_t wait);

// The steps of a link as the Win32 layer performs them; every wait given
// is the most the step may take.
class DdeLinkSteps {
 public:
  virtual ~DdeLinkSteps() = default;
  virtual std::uint32_t Now() = 0;
  // One round of initiates; true when a server acknowledged.
  virtual bool Initiate(std::uint32_t wait_ms) = 0;
  // Starts the service application and waits, at most `wait_ms`, until it
  // is ready for input; false when it could not be started.
  virtual bool StartServer(std::uint32_t wait_ms) = 0;
  // Waits `ms`, handling what arrives meanwhile (a late acknowledgement).
  virtual void Pause(std::uint32_t ms) = 0;
  // A late acknowledgement taken while waiting.
  virtual bool Connected() = 0;
};

// Connects within the clock's bound: an initiate; when no server answers
// and there is a service application, its start, then initiates until
// kDdeRegisterBoundMs after the start. Returns whether a server answered.
bool LinkWithinBound(DdeLinkSteps& steps, DdeClock& clock, bool has_service_application);

// The execute string goes as UTF-16 only when both windows are Unicode (as
// WM_DDE_EXECUTE is documented); otherwise as ANSI bytes.
bool ExecuteAsUnicode(bool unicode_conversation, bool client_unicode, bool server_unicode);

// Whether a server's acknowledgement names what was asked for: the same
// name, ASCII letters in any case, or (for a service) the instance-specific
// form a DDEML server may give, the name followed by "(".
bool AcknowledgedAs(const std::string& asked, const std::string& answered,
                    bool instance_form = true);
// Whether an acknowledgement of our initiate opens the link: the service
// as asked, and the topic as asked or none at all (SumatraPDF answers with
// a zero topic atom, which DDEML clients accept).
bool AcknowledgesLink(const std::string& service, const std::string& topic,
                      const std::string& answered_service, const std::string& answered_topic);

}  // namespace pelvane
