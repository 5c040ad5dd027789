// A dry run: every role of the operating-system layer wrapped so that
// reads go through to the real layer while every write, start, message,
// DDE execute and dialog is written down instead of done. The program's
// own decision code runs on it unchanged, so what it records is what a
// real run would do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.h"

namespace pelvane {

// One thing the dry run met, in order.
struct DryEvent {
  enum class Kind {
    // Not done:
    FileWrite,      // what: the file; detail: the bytes, or "[section] key=value"
    RegistryWrite,  // what: root\key value; detail: the data
    Start,          // what: the command line; detail: how (shell, console, captured,
                    // DDE service application); found: whether it would start
    HostMessage,    // what: the window (decimal); detail: the text; number: the kind
    DdeExecute,     // what: "service|topic"; detail: the macro
    Dialog,         // what: the caption (or "message"); detail: the text (ANSI)
    Termination,    // what: the process id
    Mutex,          // what: the name
    // Read, through the real layer:
    Environment,         // what: the variable; detail: its value ("" unset)
    Registry,            // what: root\key value [view]; detail: the value; found: present
    FileTest,            // what: the name; found: exists
    WindowSearch,        // what: the title; found: a window has it
    DdeConnect,          // what: "service|topic"; found: a server answered
    ServiceApplication,  // what: the command line the conversation would start
  };
  DryEvent(Kind kind_, std::string what_, std::string detail_, std::uint32_t number_, bool found_)
      : kind(kind_),
        what(std::move(what_)),
        detail(std::move(detail_)),
        number(number_),
        found(found_) {}
  Kind kind;
  std::string what;
  std::string detail;
  std::uint32_t number = 0;
  bool found = false;
  std::string resolved;  // Start: the program's full path, when found
};

class DryRun {
 public:
  explicit DryRun(Os real);
  ~DryRun();
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

  // The layer to run the program's decisions on.
  Os os();
  const std::vector<DryEvent>& events() const { return events_; }
  // Whether anything was held back (a write, start, message, execute,
  // dialog, termination or mutex).
  static bool HeldBack(DryEvent::Kind kind);

  // Whether the program of `command_line` would be found to start: a
  // full path that names a file, or a bare name beside this program or on
  // the search path (".exe" appended when it has no extension, as a
  // process start does).
  // The full path it would be started from; "" when it would not be found.
  std::string WouldStart(const std::string& command_line);
  // A Start event for `command_line`, found or not.
  DryEvent StartEvent(const std::string& command_line, const std::string& how);

  void Record(DryEvent event) { events_.push_back(std::move(event)); }
  Os real() const { return real_; }

 private:
  struct Roles;
  Os real_;
  std::vector<DryEvent> events_;
  std::unique_ptr<Roles> roles_;
};

}  // namespace pelvane
