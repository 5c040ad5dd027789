// DDE conversations with the PDF viewers.
#pragma once

#include <memory>
#include <string>

namespace pelvane {

// One client conversation with a DDE server, shaped like the Delphi VCL's
// TDdeClientConv that the host's own tools use: a service application
// that is started when no server answers, a link, executes, close.
class DdeConversation {
 public:
  virtual ~DdeConversation() = default;
  virtual void SetServiceApplication(const std::string& command_line) = 0;
  // Closes any open link and connects at once. When no server answers and
  // a service application is set, starts it minimised without activation,
  // waits (bounded) until it is ready for input, then tries to connect
  // until 5 s after the start: a fresh server may register its service a
  // little after it is idle. Returns whether a conversation is open.
  virtual bool SetLink(const std::string& service, const std::string& topic) = 0;
  // Connects when no conversation is open; returns whether one is open.
  virtual bool OpenLink() = 0;
  // Sends `macro` with its terminating zero as one asynchronous
  // XTYP_EXECUTE transaction. A Unicode conversation sends it as UTF-16
  // converted from the ANSI code page. Returns whether it was issued.
  virtual bool ExecuteMacro(const std::string& macro, bool wait) = 0;
  virtual void CloseLink() = 0;
};

class Dde {
 public:
  virtual ~Dde() = default;
  virtual std::unique_ptr<DdeConversation> NewConversation(bool unicode) = 0;
};

}  // namespace pelvane
