/*
 * Simulates DDE conversations without real windows or waiting: time passes only as additions to
 * the shared `now_ms`. A conversation is its own set of link steps, so SetLink hands itself to
 * LinkWithinBound, which calls back into Initiate, StartServer and Pause. A round that succeeds
 * leaves `server_` pointing into the fake's server map, and ExecuteMacro records there until
 * CloseLink clears it.
 */
#include "fake_dde.h"

#include <algorithm>

#include "platform/dde_bounds.h"

namespace pelvane::testing {
namespace {

class FakeConversation : public DdeConversation, private DdeLinkSteps {
 public:
  FakeConversation(FakeDde* dde, bool unicode) : dde_(dde), unicode_(unicode) {}
  // Writes to the fake's log, so the FakeDde must outlive its conversations.
  ~FakeConversation() override { dde_->calls().push_back("DdeRelease"); }
  void SetServiceApplication(const std::string& command_line) override {
    app_ = command_line;
    dde_->calls().push_back("DdeServiceApplication " + command_line);
  }
  bool SetLink(const std::string& service, const std::string& topic) override {
    dde_->calls().push_back("DdeSetLink " + service + " " + topic);
    service_ = service;
    topic_ = topic;
    server_ = nullptr;
    first_initiate_ = dde_->now_ms;
    // The application must be set before this call, as an empty command line tells the rules there
    // is nothing to start.
    return LinkWithinBound(*this, clock_, !app_.empty());
  }
  bool OpenLink() override {
    dde_->calls().push_back("DdeOpenLink");
    return server_ != nullptr;
  }
  bool ExecuteMacro(const std::string& macro, bool wait) override {
    dde_->calls().push_back(std::string("DdeExecute ") + (unicode_ ? "unicode " : "ansi ") + macro +
                            (wait ? "" : " nowait"));
    if (!server_) return false;
    server_->macros.push_back(macro);
    server_->unicode.push_back(unicode_);
    return true;
  }
  void CloseLink() override {
    dde_->calls().push_back("DdeCloseLink");
    server_ = nullptr;
  }

 private:
  std::uint32_t Now() override { return dde_->now_ms; }
  bool Connected() override { return server_ != nullptr; }
  // The server answers when it exists, accepts, and its answer comes within
  // the wait; otherwise the whole wait passes.
  bool Initiate(std::uint32_t wait_ms) override {
    FakeDdeServer* server = dde_->Server(service_, topic_);
    const std::uint32_t now = dde_->now_ms;
    // kNever needs its own test: added to a nonzero start time it would wrap round and look like
    // an answer already due.
    if (server != nullptr && !server->refuse && server->answers_after_ms != FakeDde::kNever &&
        registered_by_ <= now) {
      // An answer time already past becomes now, which keeps the unsigned subtraction below from
      // wrapping. With a first initiate at 0, a delay of 1500 and a wait of 2000, the link opens
      // at 1500; a delay of 15000 moves the clock to 2000 and fails.
      const std::uint32_t answers_at = std::max(first_initiate_ + server->answers_after_ms, now);
      if (answers_at - now <= wait_ms) {
        dde_->now_ms = answers_at;
        server_ = server;
        return true;
      }
    }
    dde_->now_ms = now + wait_ms;
    return false;
  }
  bool StartServer(std::uint32_t wait_ms) override {
    dde_->calls().push_back("DdeStartServiceApp " + app_);
    auto brings = dde_->service_apps.find(app_);
    if (brings == dde_->service_apps.end()) return false;
    // A server already in the map keeps its delay, so starting it again makes a busy one no
    // quicker.
    if (!dde_->servers.count(brings->second)) {
      dde_->servers[brings->second];
      // Started at 2000 with 300 to start and 350 to register, it can be found from 2650, though
      // this step ends at 2300.
      registered_by_ = dde_->now_ms + dde_->start_ms + dde_->register_ms;
    }
    dde_->now_ms += std::min(dde_->start_ms, wait_ms);
    return true;
  }
  void Pause(std::uint32_t ms) override { dde_->now_ms += ms; }

  FakeDde* dde_;
  bool unicode_;
  std::string app_;
  std::string service_;
  std::string topic_;
  FakeDdeServer* server_ = nullptr;
  DdeClock clock_;
  std::uint32_t first_initiate_ = 0;
  std::uint32_t registered_by_ = 0;
};

}  // namespace

void FakeDde::AddServer(const std::string& service, const std::string& topic) {
  // Indexing creates a default entry, or leaves an existing one as it is.
  servers[service + "|" + topic];
}

FakeDdeServer* FakeDde::Server(const std::string& service, const std::string& topic) {
  auto it = servers.find(service + "|" + topic);
  return it == servers.end() ? nullptr : &it->second;
}

std::unique_ptr<DdeConversation> FakeDde::NewConversation(bool unicode) {
  calls_.push_back(std::string("DdeNew ") + (unicode ? "unicode" : "ansi"));
  return std::make_unique<FakeConversation>(this, unicode);
}

}  // namespace pelvane::testing
