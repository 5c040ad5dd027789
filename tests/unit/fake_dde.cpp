/*
 * Plays both ends of a DDE conversation in memory. NewConversation hands out a FakeConversation
 * that logs each step in the shared call log and looks its server up in the FakeDde that made it,
 * which must therefore outlive it. A macro reaches a server's list only between a successful
 * SetLink and CloseLink.
 */
#include "fake_dde.h"

namespace pelvane::testing {
namespace {

class FakeConversation : public DdeConversation {
 public:
  FakeConversation(FakeDde* dde, bool unicode) : dde_(dde), unicode_(unicode) {}
  ~FakeConversation() override { dde_->calls().push_back("DdeRelease"); }
  void SetServiceApplication(const std::string& command_line) override {
    app_ = command_line;
    dde_->calls().push_back("DdeServiceApplication " + command_line);
  }
  // A server that refuses counts as absent. Only then, and only with a service application set, is
  // a start logged and the lookup repeated, so a server that still refuses fails the link after
  // the start.
  bool SetLink(const std::string& service, const std::string& topic) override {
    dde_->calls().push_back("DdeSetLink " + service + " " + topic);
    server_ = dde_->Server(service, topic);
    if (server_ && server_->refuse) server_ = nullptr;
    if (!server_ && !app_.empty()) {
      dde_->calls().push_back("DdeStartServiceApp " + app_);
      auto brings = dde_->service_apps.find(app_);
      if (brings != dde_->service_apps.end() && !dde_->servers.count(brings->second)) {
        dde_->servers[brings->second];
      }
      server_ = dde_->Server(service, topic);
      if (server_ && server_->refuse) server_ = nullptr;
    }
    return server_ != nullptr;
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
  FakeDde* dde_;
  bool unicode_;
  std::string app_;
  // Points into the servers map, whose entries stay in place when others are added; erasing the
  // linked one would leave it dangling.
  FakeDdeServer* server_ = nullptr;
};

}  // namespace

void FakeDde::AddServer(const std::string& service, const std::string& topic) {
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
