// The program's entry on Windows: the real operating-system layer and the
// whole command line, as the system gives it, handed to the run sequence.
#include "front/run.h"
#include "platform/win32/win32_system.h"

#include <windows.h>

int main() {
  // No system dialog for a missing floppy or a crash: the run reports its
  // own failures on standard error.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  pelvane::Win32System system;
  pelvane::Os os = system.os();
  return pelvane::RunCommand(os, GetCommandLineA());
}
