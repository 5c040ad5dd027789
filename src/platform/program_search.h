// Where a program named by a bare name comes from. A TeX project folder
// can hold anything, so a bare name is looked up in the system folders and
// the absolute PATH entries only, never in the current directory. Pure
// rules on text; the Windows layer supplies the folders and the file test.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelvane {

// True when `name` names no folder or drive: no '\', '/' or ':'.
bool IsBareName(const std::string& name);

// A folder that does not lean on the current directory: "C:\x", "C:/x",
// "\\server\share" or "\x". "", ".", "bin", "..\bin" and "C:bin" do.
bool IsAbsoluteDirectory(const std::string& dir);

// The folders to search, in order: the system folder, the Windows folder,
// then each absolute entry of the PATH value (quotes around an entry go).
std::vector<std::string> SearchFolders(const std::string& system_dir, const std::string& windows_dir,
                                       const std::string& path_value);

// The full path of a bare program name in `folders`: the name as given
// when it has an extension, else with .com, .exe, .bat and .cmd. "" when
// found nowhere (or when `name` is not bare).
std::string FindProgram(const std::string& name, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file);

// A command line whose first token (double-quoted, or up to a blank or tab)
// is a bare name gets that token replaced by the program's full path,
// quoted when it holds a blank; any other line is kept. False when a bare
// program is found nowhere.
bool ResolveCommandLine(const std::string& command_line, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file,
                        std::string& resolved);

}  // namespace pelvane
