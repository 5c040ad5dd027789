// Win32 specific: shared by the files of src/platform/win32 only.
//
// The program-resolution rule, applied once for every start Pelvane makes
// (StartCaptured, StartProcess, ShellOpen, the DDE service application).
// A TeX project folder can hold anything, so a program named by a bare name
// is never taken from the current directory: it is looked up in the system
// directory, the Windows directory and the PATH entries (for a start by
// CreateProcess, the running program's own folder first), and nowhere else.
#pragma once

#include <string>

namespace pelvane {
namespace win32_detail {

// The rules of platform/program_search.h on this system's folders and
// files. ResolveCommandLine sets ERROR_FILE_NOT_FOUND when the program is
// found nowhere.
bool ResolveCommandLine(const std::string& command_line, std::string& resolved);

// Looks a bare program name up in GetSystemDirectoryA, GetWindowsDirectoryA,
// then each absolute PATH entry in order (never the current directory),
// trying the name as given when it has an extension, else with .com, .exe,
// .bat and .cmd appended. Returns false when found nowhere.
bool FindBareProgram(const std::string& name, std::string& full_path);

// cmd looks a bare name up in its current folder (the project) first
// unless NoDefaultCurrentDirectoryInExePath is set. Only cmd is meant to
// get that setting: everything else started from here, and what it starts
// in turn, keeps the environment Pelvane was given. So, while alive, this
// sets the variable when `program` runs in cmd and the user has not set it
// already; the starts are made on this one thread, within its life.
class CmdLookupSetting {
 public:
  explicit CmdLookupSetting(const std::string& program);
  ~CmdLookupSetting();
  CmdLookupSetting(const CmdLookupSetting&) = delete;
  CmdLookupSetting& operator=(const CmdLookupSetting&) = delete;

 private:
  bool added_ = false;
};

}  // namespace win32_detail
}  // namespace pelvane
