// Runs one command and prints the peak working set of its process, as the
// system accounts it, so that memory is read the same way for every side
// of a comparison.
//
//   peakmem.exe program.exe [arguments...]
//   -> peak_working_set=<bytes> exit=<code>
//
// The figure is read while the child is held at its exit as a debuggee:
// Wine takes a process's counters from the living Unix process, so once
// the child is gone there is nothing left to read.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The rest of our own command line, as it was written: the child gets its
// arguments exactly as we got them.
std::wstring ChildCommandLine() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

SIZE_T PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace

int main() {
  std::wstring line = ChildCommandLine();
  if (line.empty()) {
    std::fprintf(stderr, "usage: peakmem program.exe [arguments...]\n");
    return 2;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL,
                      &startup, &process)) {
    std::fprintf(stderr, "peakmem: CreateProcess failed: %lu\n", GetLastError());
    return 2;
  }
  SIZE_T peak = 0;
  DWORD exit_code = 0;
  for (;;) {
    DEBUG_EVENT event = {};
    if (!WaitForDebugEvent(&event, INFINITE)) break;
    DWORD status = DBG_CONTINUE;
    if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
      // The child's own exceptions (C++ unwinding among them) are its to
      // handle; only the loader's first breakpoint is ours.
      if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
        status = DBG_EXCEPTION_NOT_HANDLED;
      }
    } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
      if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
      if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      peak = PeakWorkingSet(process.hProcess);
      exit_code = event.u.ExitProcess.dwExitCode;
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
      break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("peak_working_set=%llu exit=%lu\n", static_cast<unsigned long long>(peak),
              exit_code);
  return peak != 0 ? 0 : 1;
}
