// Win32 specific: the check's report on standard output.
#pragma once

#include "check/check.h"

namespace pelvane {

// To a console (GetConsoleMode succeeds on the handle), the text goes as
// UTF-16 converted from the ANSI code page through WriteConsoleW, so that
// every name shows as the characters it is whatever the console's own
// code page; redirected to a file or a pipe, as the ANSI bytes themselves.
class Win32ReportOutput final : public ReportOutput {
 public:
  void Write(const std::string& text) override;
  std::string FromUtf8(const std::string& name) override;
};

}  // namespace pelvane
