// Runs one command and prints the peak working set of its process, as the
// system accounts it, so that memory is read the same way for every side
// of a comparison.
//
//   peakmem.exe program.exe [arguments...]
//   -> peak_working_set=<bytes> exit=<code>
//
// Under Wine a process's counters are read from the living Unix process:
// once the child has ended there is nothing left to read (zeros), and
// even at its exit event, held as a debuggee, it is sometimes gone
// already. So the peak is read while it runs, every millisecond; a peak
// only grows, and the last reading misses at most the last millisecond.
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
  if (!CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    std::fprintf(stderr, "peakmem: CreateProcess failed: %lu\n", GetLastError());
    return 2;
  }
  SIZE_T peak = 0;
  unsigned long readings = 0;
  for (;;) {
    const bool ended = WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0;
    const SIZE_T now = PeakWorkingSet(process.hProcess);  // on Windows it holds after the end
    if (now > peak) peak = now;
    if (now != 0) ++readings;
    if (ended) break;
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("peak_working_set=%llu exit=%lu readings=%lu\n",
              static_cast<unsigned long long>(peak), exit_code, readings);
  return peak != 0 ? 0 : 1;
}
