// The recording fake of DDE: servers by service and topic, each keeping
// the macros it received, and the servers a service application brings up.
// A link runs the real bound rules (platform/dde_bounds.h) on a clock of
// the fake's own: a server that answers later than the bound allows is no
// server, and a start takes its time from the same bound.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_common.h"
#include "platform/dde.h"

namespace pelvane::testing {

struct FakeDdeServer {
  bool refuse = false;
  // How long after the link's first initiate it answers (busy, or hung
  // for ever with kNever).
  std::uint32_t answers_after_ms = 0;
  std::vector<std::string> macros;
  std::vector<bool> unicode;  // per macro: sent in a Unicode conversation
};

class FakeDde : public Dde {
 public:
  explicit FakeDde(CallLog& calls) : calls_(calls) {}

  std::map<std::string, FakeDdeServer, CaseLess> servers;  // "SERVICE|topic"
  std::map<std::string, std::string> service_apps;         // command line -> server it brings up
  // A started service application is ready for input this long after its
  // start, and its server registered this long after that.
  std::uint32_t start_ms = 0;
  std::uint32_t register_ms = 0;
  std::uint32_t now_ms = 0;  // the fake's clock; each link moves it on
  static constexpr std::uint32_t kNever = 0xFFFFFFFFu;

  void AddServer(const std::string& service, const std::string& topic);
  FakeDdeServer* Server(const std::string& service, const std::string& topic);
  CallLog& calls() { return calls_; }

  std::unique_ptr<DdeConversation> NewConversation(bool unicode) override;

 private:
  CallLog& calls_;
};

}  // namespace pelvane::testing
