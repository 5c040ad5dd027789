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
std::vector<std::string> SearchFolders(const std::string& system_dir,
                                       const std::string& windows_dir,
                                       const std::string& path_value);

// The folders CreateProcess searches, less the current one: the folder of
// the running program (`executable_path`) first, then SearchFolders. A
// tool installed beside Pelvane.exe is found there, as CreateProcess
// would find it.
std::vector<std::string> StartFolders(const std::string& executable_path,
                                      const std::string& system_dir, const std::string& windows_dir,
                                      const std::string& path_value);

// What a name without an extension is tried with depends on who starts
// it: CreateProcess appends ".exe" only; the shell tries .com, .exe, .bat
// and .cmd.
enum class Starter { Shell, CreateProcess };

// The full path of a bare program name in `folders`: the name as given
// when it has an extension, else with the extensions of `starter`. ""
// when found nowhere (or when `name` is not bare).
std::string FindProgram(const std::string& name, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file,
                        Starter starter = Starter::Shell);

// The one search of every start for a bare name: the folders of
// StartFolders (the running program's own, the system folders, PATH) with
// the extensions of `starter`, then the name's App Paths registration
// (FindAppPath). Never the current folder. "" when found nowhere.
std::string SearchBareProgram(
    const std::string& name, Starter starter, const std::vector<std::string>& folders,
    const std::function<bool(const std::string&)>& is_file,
    const std::function<std::string(bool per_user, const std::string& key)>& read_default);

// A bare name's full path, as the one search finds it, for `starter`.
using ProgramFinder = std::function<std::string(const std::string& name, Starter starter)>;

// For a start by CreateProcess: a command line whose first token
// (double-quoted, or up to a blank or tab) is a bare name gets that token
// replaced by the program's full path (".exe" appended when it has no
// extension), quoted when it holds a blank; any other line is kept. False
// when a bare program is found nowhere.
bool ResolveCommandLine(const std::string& command_line, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file,
                        std::string& resolved);
// The same, the bare name found by `find` (with Starter::CreateProcess).
bool ResolveCommandLine(const std::string& command_line, const ProgramFinder& find,
                        std::string& resolved);

// The program registered for a bare name under the App Paths key, where
// many viewers make themselves known to the shell: the per-user key first,
// then the machine's, each under the name as given when it has an
// extension, else with ".exe". `read_default` gives a key's default value
// ("" when absent). Only a full path (quotes around it go) naming a file
// counts, so a registration never leads to the current directory. ""
// when none does.
std::string FindAppPath(
    const std::string& name,
    const std::function<std::string(bool per_user, const std::string& key)>& read_default,
    const std::function<bool(const std::string&)>& is_file);

// A REG_EXPAND_SZ value of the 64-bit registry view, made ready for
// expansion as a 64-bit program expands it: %ProgramFiles% and
// %CommonProgramFiles% name the 32-bit folders in a 32-bit program, which
// sees the 64-bit ones as %ProgramW6432% and %CommonProgramW6432%. Each
// is renamed where `is_set` says the 64-bit name is set (not on 32-bit
// Windows, where the one view is everyone's); any other text is kept.
std::string NamesOf64BitFolders(const std::string& value,
                                const std::function<bool(const std::string&)>& is_set);

// Whether a file of `name`'s type runs as a program when the shell opens
// it: programs, batch files, scripts of the script hosts and the common
// interpreters, installers, control panel items, help that runs scripts,
// shortcuts and internet shortcuts, by the extension of the name (any case;
// the caller cuts it as Windows does first). The system's own judgement
// (AssocIsDangerous) comes on top of it; this list stands where that
// refuses nothing.
bool RunsAsProgramType(const std::string& name);

// The program a command line starts: its first token, double-quoted or
// up to a blank or tab, without the quotes.
std::string ProgramOf(const std::string& command_line);

// Whether starting `program` (a path or a bare name) runs cmd.exe: cmd
// itself, or a batch file, which cmd runs.
bool RunsInCmd(const std::string& program);
// A batch file (.bat or .cmd): one that runs in cmd but is not cmd itself.
bool IsBatchFile(const std::string& program);

// A program name as Windows takes it: the last part of a path loses its
// trailing dots and blanks, so "x.exe." and "x.exe " name x.exe, and
// "cmd.exe." names cmd.exe. A \\?\ path is taken as written.
std::string CutAsWindows(const std::string& name);

// Whether `path` may be started as a program: an .exe or a .com file. Not
// cmd's batch files, nor what the shell runs through another program
// (.pif, .lnk, .scf, .url, scripts).
bool IsProgramFile(const std::string& path);

}  // namespace pelvane
