// Holds a Wine prefix's desktop open for the whole test run.
//
//   desktop_keeper.exe
//
// Wine runs the desktop window in a process of its own (explorer.exe
// /desktop), started by the first program that needs the desktop and told
// to close shortly after the last program using the desktop has ended. A
// run of short programs would start and end it again and again, and a
// scenario's clean-up, which kills whatever the scenario started, would
// kill it too while the next program may be coming up. This program uses
// the desktop from the prefix's start to its end: one desktop process,
// started before any scenario and by none of them.
//
// Asks for the desktop window (which starts the desktop process), prints
// "ready" and a line feed on stdout, then reads stdin to its end and exits
// 0. The harness holds stdin open; when the harness goes, so does this.
#include <windows.h>

#include <cstdio>

#include "standin.h"

int main() {
  if (!GetDesktopWindow()) standin::GiveUp(standin::Failed("no desktop window", GetLastError()));
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}
