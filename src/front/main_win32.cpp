// The program's entry on Windows: the real operating-system layer and the
// whole command line, as the system gives it, handed to the run sequence
// (or to the check, for `--check` and `--version`).
#include "check/check.h"
#include "front/run.h"
#include "platform/win32/win32_report_output.h"
#include "platform/win32/win32_shared_read.h"
#include "platform/win32/win32_system.h"

#include <windows.h>

int main() {
  // No system dialog for a missing floppy or a crash: the run reports its
  // own failures on standard error.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  pelvane::Win32System system;
  pelvane::Os os = system.os();
  pelvane::Win32ReportOutput report;
  const int checked = pelvane::RunCheckCommand(
      os, report,
      // The SyncTeX file is read while a compile may replace it.
      [](const std::string& name) { return pelvane::OpenSharedForReading(name); },
      GetCommandLineA());
  if (checked != pelvane::kNotACheck) return checked;
  return pelvane::RunCommand(os, GetCommandLineA());
}
