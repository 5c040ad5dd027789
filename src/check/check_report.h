// The check's report: the dry run of a forward search and what it found,
// section by section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/dry_run.h"

namespace pelvane {

struct CheckRequest {
  std::string given;  // the file as the command line gave it
  std::int32_t line = 0;
  std::int32_t column = 0;
};

// A problem found: its name, whether it stops the jump, what to do.
struct FoundProblem {
  std::string name;
  bool stops = false;
  std::string todo;
};

// What the SyncTeX section found (check_synctex.cpp).
struct SyncTeXFindings {
  std::vector<std::string> lines;      // the section's lines
  std::vector<FoundProblem> problems;  // in the order found
};

// The SyncTeX file's content: inputs, damage, the records at the line.
// `edited` is the edited file's full path.
SyncTeXFindings ReadSyncTeXContent(Os& os, ReportOutput& out, const SharedOpen& open_shared,
                                   const std::string& synctex_file, const std::string& edited,
                                   std::int32_t line);

// Runs the check and writes its report; returns the exit code.
int RunCheck(Os& os, ReportOutput& out, const SharedOpen& open_shared, const CheckRequest& request);

// "2026-12-31 23:10:04" of a DOS date and time (FileAge), "" for -1.
std::string AgeText(std::int64_t age);

}  // namespace pelvane
