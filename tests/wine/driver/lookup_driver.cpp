// Runs the kpsewhich lookups on the real Windows layer and prints what they
// collected, so that a scenario can compare it byte for byte.
//
//   lookup_driver.exe capture <command line>
//     The program's whole collected output on standard output, as read;
//     "ended=0|1" on standard error (1: it was ended at the bound), then
//     "peak_working_set=<bytes>", the driver's own peak.
//   lookup_driver.exe await-at-bound <command line>
//     Starts the program with no time left of the bound, reads until its
//     output has ended (looking again every 10 ms, at most 10 s), then
//     awaits its end at once; "ended=0|1" on standard output (1: taken for
//     a program that still runs), "no end" when its output never ended.
//   lookup_driver.exe settings
//     Looks for the host as a run does (the lookups started first, the
//     settings read, with their dialogs), writes "collecting" to
//     lookup_driver.log in the log folder, collects the lookups as a run
//     does after its work, and prints the fontconfig location they made.
//   lookup_driver.exe two-objects
//     The same with one object, then, 11 s after its collect, with a second
//     object in the same process, as a host that links the project object
//     does; prints each object's location on a line of its own.
//   lookup_driver.exe fail-after-start
//     Starts the two lookups, looks for at most 10 s until two kpsewhich.exe
//     processes run (their starts are made on a thread of their own), prints
//     "started=<n>", the number then running, and fails as a run out of
//     memory would. Once the failure has left the run, it looks for
//     kpsewhich.exe processes for at most 10 s and prints "left=<n>", the
//     number still there then.
//   lookup_driver.exe fail-while-starting
//     The same, but it fails at once, the starts still under way, and
//     prints only "left=<n>".
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "front/host_window.h"
#include "platform/win32/win32_system.h"
#include "project/tex.h"
#include "project/text.h"

#include <windows.h>
#include <psapi.h>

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

// One line appended to `name` in PELVANE_TEST_LOG_DIR.
void LogLine(const char* name, const std::string& line) {
  const char* folder = std::getenv("PELVANE_TEST_LOG_DIR");
  if (folder == nullptr) return;
  const std::string path = std::string(folder) + "\\" + name;
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot write %s: %lu\n", path.c_str(), GetLastError());
    std::exit(3);
  }
  const std::string bytes = line + "\n";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
  CloseHandle(file);
}

std::string Located(const pelvane::Os& os) {
  pelvane::TTeX tex(os);
  pelvane::FindHostWindow(tex);
  LogLine("lookup_driver.log", "collecting");
  tex.CollectFontConfigLookups();
  return tex.FontConfigFile;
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
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
      std::fprintf(stderr, "GetProcessMemoryInfo failed: %lu\n", GetLastError());
      return 3;
    }
    std::fprintf(stderr, "peak_working_set=%llu\n",
                 static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    return 0;
  }
  if (mode == "await-at-bound" && argc == 3) {
    pelvane::CaptureStart start = os.programs.StartCaptured(argv[2], 0);
    if (!start.output) {
      std::printf("not started: %lu\n", static_cast<unsigned long>(start.error));
      return 1;
    }
    char chunk[512];
    long count = pelvane::CapturedOutput::kTimedOut;
    for (int waited = 0; waited < 10000; waited += 10) {
      count = start.output->Read(chunk, sizeof chunk);
      if (count == 0 || count == -1) break;
      Sleep(10);
    }
    if (count != 0) {
      std::printf("no end\n");
      return 1;
    }
    std::printf("ended=%d\n", start.output->AwaitEnd() ? 0 : 1);
    return 0;
  }
  if (mode == "settings") {
    const std::string located = Located(os);
    std::fwrite(located.data(), 1, located.size(), stdout);
    return 0;
  }
  if (mode == "two-objects") {
    const std::string first = Located(os);
    Sleep(11000);  // the condition under test, not a wait for anything
    const std::string second = Located(os);
    std::printf("%s\n%s\n", first.c_str(), second.c_str());
    return 0;
  }
  if (mode == "fail-after-start" || mode == "fail-while-starting") {
    try {
      pelvane::TTeX tex(os);
      tex.StartFontConfigLookups();
      if (mode == "fail-after-start") {
        int started = Running(os.programs);
        for (int waited = 0; started < 2 && waited < 10000; waited += 50) {
          Sleep(50);
          started = Running(os.programs);
        }
        std::printf("started=%d\n", started);
      }
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
      std::printf("left=%d\n", LeftRunning(os.programs));
      return 0;
    }
  }
  std::fprintf(stderr,
               "usage: lookup_driver capture <command line> | await-at-bound <command line> | "
               "settings | two-objects | fail-after-start | fail-while-starting\n");
  return 2;
}
