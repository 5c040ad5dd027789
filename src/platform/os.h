// What Pelvane asks of the operating system, by role. The program's logic
// receives this bundle and never sees <windows.h>; the Win32 layer
// (platform/win32) and the recording fakes of the unit tests implement
// each role. Texts are byte strings in the ANSI code page unless the type
// says UTF-16 (std::u16string).
#pragma once

#include "platform/dde.h"              // DDE conversations with the viewers
#include "platform/files.h"            // files, folders, version strings
#include "platform/host_windows.h"     // the host's window, reports, messages
#include "platform/programs.h"         // this program; starts, captures, waits, terminations
#include "platform/settings_stores.h"  // INI files and the registry
#include "platform/user_interface.h"   // dialogs, standard error, the user's locale

namespace pelvane {

struct Os {
  Files& files;
  Programs& programs;
  HostWindows& windows;
  SettingsStores& stores;
  Dde& dde;
  UserInterface& ui;
};

}  // namespace pelvane
