// A test driver that runs one TTeX action on the real Windows layer, the
// way the host application's own integration would: find the host, bind
// the file, run the action. The command-line program reaches only the PDF
// view; this lets the scenarios drive the other actions for real.
//
//   action_driver.exe <file> <code> [--wait-for-tools]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "front/host_window.h"
#include "platform/win32/win32_system.h"
#include "project/tex.h"

#include <windows.h>

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc < 3) {
    std::fprintf(stderr, "usage: action_driver <file> <code> [--wait-for-tools]\n");
    return 2;
  }
  pelvane::Win32System system;
  const pelvane::Os os = system.os();
  try {
    pelvane::TTeX tex(os);
    pelvane::FindHostWindow(tex);
    tex.SetFile(os.files.FullPath(argv[1]));
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--wait-for-tools") == 0) tex.WaitForTools = true;
    }
    tex.DoAction(static_cast<std::uint8_t>(std::atoi(argv[2])));
    // As a run does, after its work.
    tex.CollectFontConfigLookups();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "action_driver: %s\n", failure.what());
    return 1;
  }
  return 0;
}
