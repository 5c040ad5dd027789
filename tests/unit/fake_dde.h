// The recording fake of DDE: servers by service and topic, each keeping
// the macros it received, and the servers a service application brings up.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fake_common.h"
#include "platform/dde.h"

namespace pelvane::testing {

struct FakeDdeServer {
  bool refuse = false;
  std::vector<std::string> macros;
  std::vector<bool> unicode;  // per macro: sent in a Unicode conversation
};

class FakeDde : public Dde {
 public:
  explicit FakeDde(CallLog& calls) : calls_(calls) {}

  std::map<std::string, FakeDdeServer, CaseLess> servers;  // "SERVICE|topic"
  std::map<std::string, std::string> service_apps;         // command line -> server it brings up

  void AddServer(const std::string& service, const std::string& topic);
  FakeDdeServer* Server(const std::string& service, const std::string& topic);
  CallLog& calls() { return calls_; }

  std::unique_ptr<DdeConversation> NewConversation(bool unicode) override;

 private:
  CallLog& calls_;
};

}  // namespace pelvane::testing
