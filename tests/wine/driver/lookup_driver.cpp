// Runs the kpsewhich lookups on the real Windows layer and prints what they
// collected, so that a scenario can compare it byte for byte.
//
//   lookup_driver.exe capture <command line>
//     The program's whole collected output on standard output, as read;
//     "ended=0|1" on standard error (1: it was ended at the bound).
//   lookup_driver.exe settings
//     Looks for the host as a run does (the lookups started first, the
//     settings read, with their dialogs) and prints the fontconfig location
//     the two lookups made.
//   lookup_driver.exe fail-after-start
//     Starts the two lookups, prints "started=<n>", the kpsewhich.exe
//     processes then running, and fails as a run out of memory would. Once
//     the failure has left the run, it looks for kpsewhich.exe processes
//     for at most 10 s and prints "left=<n>", the number still there then.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "front/host_window.h"
#include "platform/win32/win32_system.h"
#include "project/tex.h"
#include "project/text.h"

#include <windows.h>

namespace {

int Running(pelvane::Programs& programs) {
  int running = 0;
  for (const pelvane::ProcessEntry& entry : programs.ProcessSnapshot()) {
    if (pelvane::EqualsIgnoreCase(entry.exe_file, "kpsewhich.exe")) ++running;
  }
  return running;
}

int LeftRunning(pelvane::Programs& programs) {
  int left = Running(programs);
  for (int waited = 0; left != 0 && waited < 10000; waited += 50) {
    Sleep(50);
    left = Running(programs);
  }
  return left;
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  _setmode(_fileno(stdout), _O_BINARY);
  pelvane::Win32System system;
  const pelvane::Os os = system.os();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "capture" && argc == 3) {
    pelvane::TTeX tex(os);
    bool ended = false;
    const std::string output = tex.CaptureOutput(argv[2], ended);
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fprintf(stderr, "ended=%d\n", ended ? 1 : 0);
    return 0;
  }
  if (mode == "settings") {
    pelvane::TTeX tex(os);
    pelvane::FindHostWindow(tex);
    std::fwrite(tex.FontConfigFile.data(), 1, tex.FontConfigFile.size(), stdout);
    return 0;
  }
  if (mode == "fail-after-start") {
    try {
      pelvane::TTeX tex(os);
      tex.StartFontConfigLookups();
      std::printf("started=%d\n", Running(os.programs));
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
      std::printf("left=%d\n", LeftRunning(os.programs));
      return 0;
    }
  }
  std::fprintf(stderr,
               "usage: lookup_driver capture <command line> | settings | fail-after-start\n");
  return 2;
}
