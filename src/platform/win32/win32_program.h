// Win32 specific: shared by the files of src/platform/win32 only.
//
// The one way Pelvane starts a program (captured, awaited, shown, a DDE
// service application), the program-resolution rule every start obeys, and
// the small helpers the Win32 files would otherwise each write again.
//
// A TeX project folder can hold anything, so a program named by a bare name
// is never taken from the current directory: it is looked up in the running
// program's own folder, the system directory, the Windows directory, the
// PATH entries and App Paths, by every start alike, and nowhere else.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/program_search.h"

namespace pelvane {
namespace win32_detail {

// Reads a text from an API that fills a buffer and returns its length, or
// the size it needs (or the whole buffer, when it cuts the text short)
// when the buffer is too small; 0 is a failure and gives "".
template <typename Fill>
std::string GrowingText(DWORD first_size, Fill fill) {
  std::string buffer(first_size, '\0');
  for (;;) {
    const DWORD n = fill(&buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.assign(n > buffer.size() ? n + 1 : buffer.size() * 2, '\0');
  }
}

// "" when unset (or set to "").
std::string EnvironmentValue(const std::string& name);
// The full path of the running program.
std::string ModulePath();
// The text in UTF-16, converted from the ANSI code page.
std::wstring Utf16(const std::string& text);
// An existing file that is not a directory.
bool IsFile(const std::string& path);

// A program's version block as GetFileVersionInfoA fills it, in a buffer
// of the size GetFileVersionInfoSizeA reports (`size`) with zeros after
// it. False, with `size` 0, when the file has no version information or a
// damaged one: a resource reaching past the file's end, a reported size no
// resource can need, a tree whose lengths leave the block. True with an
// empty `block` when only GetFileVersionInfoA failed.
bool SystemVersionBlock(const std::string& file, std::uint32_t& size,
                        std::vector<std::uint8_t>& block);

// The one search of every start (program_search.h's SearchBareProgram):
// the running program's own folder, GetSystemDirectoryA,
// GetWindowsDirectoryA, each absolute PATH entry in order, then App Paths
// (the user's, then the machine's); never the current directory. The name
// as given when it has an extension, else with the extensions `starter`
// tries. Returns "" when found nowhere.
std::string FindBareProgram(const std::string& name, pelvane::Starter starter);

// One start by CreateProcessA, the program of `command_line` resolved by
// the rule above.
struct StartRequest {
  std::string command_line;
  std::string directory;  // "": the caller's
  int show = -1;          // an SW_ value; -1 leaves the window to the program
  HANDLE output = NULL;   // inherited as the child's stdout and stderr; NULL: none
  DWORD flags = 0;        // creation flags
};

// Returns ERROR_SUCCESS with the new process's handles, which the caller
// closes, or the system's error code (ERROR_FILE_NOT_FOUND for a bare
// program found nowhere).
DWORD StartProgram(const StartRequest& request, PROCESS_INFORMATION& process);

// cmd looks a bare name up in its current folder (the project) first
// unless NoDefaultCurrentDirectoryInExePath is set. Only cmd is meant to
// get that setting: everything else started from here, and what it starts
// in turn, keeps the environment Pelvane was given. So this is the
// environment block for a start in cmd (this process's environment with the
// variable added), or "" when the user has set it already or the block
// cannot be read (the start then gets this process's own).
std::wstring CmdEnvironment();

}  // namespace win32_detail
}  // namespace pelvane
