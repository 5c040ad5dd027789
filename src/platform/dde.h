// DDE conversations with the PDF viewers.
#pragma once

#include <memory>
#include <string>

namespace pelvane {

// One client conversation with a DDE server, shaped like the Delphi VCL's
// TDdeClientConv that the host's own tools use: a service application
// that is started when no server answers, a link, executes, close.
//
// Every step that waits on another program takes its time from one bound
// for the whole conversation (kDdeConversationBoundMs, platform/
// dde_bounds.h), counted from the first link: a server that has not
// answered within it is no server, and no window on the desktop can hold a
// step longer. Nothing is left waiting when the conversation is released.
class DdeConversation {
 public:
  virtual ~DdeConversation() = default;
  virtual void SetServiceApplication(const std::string& command_line) = 0;
  // Closes any open link and connects at once. When no server answers and
  // a service application is set, starts it minimised without activation,
  // waits until it is ready for input, then tries to connect until 5 s
  // after the start: a fresh server may register its service a little
  // after it is idle. All within the bound. Returns whether a
  // conversation is open.
  virtual bool SetLink(const std::string& service, const std::string& topic) = 0;
  // Connects when no conversation is open; returns whether one is open.
  virtual bool OpenLink() = 0;
  // Sends `macro` with its terminating zero as one execute, without
  // waiting for the server to carry it out. A Unicode conversation sends it
  // as UTF-16 converted from the ANSI code page (to a server whose window is
  // Unicode). Returns whether it was issued.
  virtual bool ExecuteMacro(const std::string& macro, bool wait) = 0;
  // Ends the conversation; the server's confirmation is awaited briefly,
  // within the bound.
  virtual void CloseLink() = 0;
};

class Dde {
 public:
  virtual ~Dde() = default;
  virtual std::unique_ptr<DdeConversation> NewConversation(bool unicode) = 0;
};

}  // namespace pelvane
