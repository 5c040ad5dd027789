// `Pelvane --check TeX_filename [line_no [column_no]]`: why a forward
// search lands or does not, in one report, and `Pelvane --version`.
//
// The check runs the program's own decisions (binding, the settings, the
// host's title, the viewer's choice, the command it would send) on a dry
// run of the operating-system layer (check/dry_run.h): it reads what a run
// reads and does nothing a run does, so no file, program, host window or
// viewer is touched. It then reads the PDF's SyncTeX file and prints what
// it found, each fact with where it came from, and one result line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"

namespace pelvane {

// Where the report goes: standard output (platform/win32/win32_report_output.h).
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // ANSI text, lines ending in CR LF.
  virtual void Write(const std::string& text) = 0;
  // A name from a SyncTeX file (TeX writes them in UTF-8) as ANSI text:
  // characters the ANSI code page lacks as \uXXXX; bytes that are not
  // UTF-8 as they are. This default leaves the bytes as they are.
  virtual std::string FromUtf8(const std::string& name) { return name; }
};

// Opens a file for reading with every sharing allowed, so that a compile
// may rename or replace it meanwhile; nullptr when it cannot.
using SharedOpen = std::function<std::unique_ptr<ByteSource>(const std::string& name)>;

// Exit codes of the check.
enum CheckExit : int {
  kCheckOk = 0,
  kCheckFailed = 1,    // the check itself failed
  kCheckWarnings = 2,  // the jump should work, with something to look at
  kCheckStopped = 3,   // something stops the jump
  kNotACheck = -1,     // the command line asks for a normal run
};

// Runs `--check` or `--version` when the command line's first argument is
// one of them; kNotACheck otherwise.
int RunCheckCommand(Os& os, ReportOutput& out, const SharedOpen& open_shared,
                    const std::string& command_line);

// "Pelvane 1.0.0 (x86_64)".
std::string VersionLine();

// The problem names a check can give, each with what it means (for the
// users' guide and the tests).
struct ProblemKind {
  const char* name;
  bool stops;  // exit code 3; otherwise a warning (2)
};
const std::vector<ProblemKind>& ProblemKinds();

}  // namespace pelvane
