// The check's run: the program's decisions on a dry run, then the report.
#include "check/check.h"

#include <cstdio>
#include <set>

#include "check/check_report.h"
#include "check/dry_run.h"
#include "check/synctex_beside.h"
#include "front/args.h"
#include "front/host_window.h"
#include "front/run.h"
#include "project/errors.h"
#include "project/magic_comments.h"
#include "project/tex.h"
#include "project/text.h"
#include "viewers/forward_search_command.h"

#ifndef PELVANE_VERSION
#define PELVANE_VERSION "0.0.0"
#endif

namespace pelvane {
namespace {

// An index past the end reads as an empty string, so the caller need not count the arguments.
std::string Argument(const std::vector<std::string>& args, std::size_t index) {
  return index < args.size() ? args[index] : std::string();
}

}  // namespace

std::string VersionLine() {
  return std::string("Pelvane ") + PELVANE_VERSION + " (" +
         (sizeof(void*) == 8 ? "x86_64" : "i686") + ")";
}

const std::vector<ProblemKind>& ProblemKinds() {
  // RunCheck takes its exit code from the flag passed along with each problem, not from this
  // table: viewer-refused is listed here as stopping, but is passed as a warning when another
  // viewer is used instead.
  static const std::vector<ProblemKind> kinds = {
      {"no-tex-file", true},
      {"no-pdf", true},
      {"no-synctex", true},
      {"synctex-busy", true},
      {"synctex-truncated", true},
      {"synctex-damaged", true},
      {"not-in-synctex", true},
      {"no-record-at-line", true},
      {"viewer-not-found", true},
      {"viewer-refused", true},
      {"synctex-older-than-pdf", false},
      {"edited-after-pdf", false},
      {"no-host-window", false},
      {"no-forward-search", false},
  };
  return kinds;
}

int RunCheckCommand(Os& os, ReportOutput& out, const SharedOpen& open_shared,
                    const std::string& command_line) {
  // Index 0 is the program itself, so the option is at 1, the TeX file at 2, the line at 3 and the
  // column at 4.
  const std::vector<std::string> args = SplitCommandLine(command_line);
  const std::string first = Argument(args, 1);
  if (first == "--version") {
    out.Write(VersionLine() + "\r\n");
    return kCheckOk;
  }
  // Decided before anything is read through the layer, so a normal run is not disturbed.
  if (first != "--check") return kNotACheck;
  // Whatever is thrown ends here as exit code 1. RunCheck writes its report in one piece at its
  // end, so a throw before that leaves no half report from it.
  try {
    CheckRequest request;
    request.given = Argument(args, 2);
    request.line = ParseInt32Or(Argument(args, 3), 0);
    request.column = ParseInt32Or(Argument(args, 4), 0);
    return RunCheck(os, out, open_shared, request);
  } catch (...) {
    TellFailure(os);
  }
  return kCheckFailed;
}

}  // namespace pelvane
