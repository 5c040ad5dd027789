#include "platform/program_search.h"

#include <utility>

namespace pelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `dir` must not be empty, or the index wraps; FindProgram's IsAbsoluteDirectory check sees to
// that. "C:\" keeps its one backslash: "C:\" and "x.exe" give "C:\x.exe".
std::string Join(const std::string& dir, const std::string& name) {
  const char last = dir[dir.size() - 1];
  return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

// ASCII letters only, whatever the locale, so bytes above 0x7F must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The name after the last '\', '/' or ':'.
std::string NameOf(const std::string& path) {
  const std::size_t last = path.find_last_of("\\/:");
  return last == std::string::npos ? path : path.substr(last + 1);
}

// Any dot counts, so "tool.1" is tried as given and gets no ".exe".
bool HasExtension(const std::string& name) { return name.find('.') != std::string::npos; }

// What the shell runs as a program, in the order it tries them.
const char* const kProgramExtensions[] = {".com", ".exe", ".bat", ".cmd"};

// The first token of a command line and where the rest of the line starts.
std::string FirstToken(const std::string& command_line, std::size_t& rest) {
  std::size_t begin = 0;
  while (begin < command_line.size() && IsBlank(command_line[begin])) ++begin;
  if (begin < command_line.size() && command_line[begin] == '"') {
    const std::size_t close = command_line.find('"', begin + 1);
    // With no closing quote the token runs to the end of the line and nothing is left over.
    rest = close == std::string::npos ? command_line.size() : close + 1;
    return command_line.substr(begin + 1,
                               close == std::string::npos ? std::string::npos : close - begin - 1);
  }
  // `rest` stops on the blank itself, so the text from there on still carries its separator. A
  // line of blanks gives an empty token.
  rest = begin;
  while (rest < command_line.size() && !IsBlank(command_line[rest])) ++rest;
  return command_line.substr(begin, rest - begin);
}

}  // namespace

bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }

bool IsAbsoluteDirectory(const std::string& dir) {
  if (dir.empty()) return false;
  if (dir[0] == '\\' || dir[0] == '/') return true;
  return dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
}

std::vector<std::string> SearchFolders(const std::string& system_dir,
                                       const std::string& windows_dir,
                                       const std::string& path_value) {
  std::vector<std::string> folders;
  for (const std::string& dir : {system_dir, windows_dir}) {
    if (IsAbsoluteDirectory(dir)) folders.push_back(dir);
  }
  std::size_t start = 0;
  // `<=` allows a last pass at the very end, where substr still gives an empty entry, which is
  // then dropped. "C:\a;" yields "C:\a", then "" at 5, and start 6 ends the loop.
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(';', start);
    if (end == std::string::npos) end = path_value.size();
    std::string entry = path_value.substr(start, end - start);
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (IsAbsoluteDirectory(entry)) folders.push_back(entry);
    start = end + 1;
  }
  return folders;
}

std::vector<std::string> StartFolders(const std::string& executable_path,
                                      const std::string& system_dir, const std::string& windows_dir,
                                      const std::string& path_value) {
  std::vector<std::string> folders;
  const std::size_t last = executable_path.find_last_of("\\/");
  if (last != std::string::npos) {
    // "C:\Pelvane.exe" lies in "C:\", not in "C:" (the current folder of C:).
    std::string own = executable_path.substr(0, last);
    // The second cut keeps the separator. It also serves "\x.exe", whose first cut is empty and
    // whose folder is "\".
    if (!IsAbsoluteDirectory(own)) own = executable_path.substr(0, last + 1);
    if (IsAbsoluteDirectory(own)) folders.push_back(own);
  }
  for (std::string& dir : SearchFolders(system_dir, windows_dir, path_value)) {
    folders.push_back(std::move(dir));
  }
  return folders;
}

std::string FindProgram(const std::string& name, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file, Starter starter) {
  // An empty name passes IsBareName, so it needs its own test; otherwise ".exe" itself would be
  // looked for.
  if (name.empty() || !IsBareName(name)) return std::string();
  std::vector<std::string> candidates;
  if (HasExtension(name)) {
    candidates.push_back(name);
  } else if (starter == Starter::CreateProcess) {
    candidates.push_back(name + ".exe");
  } else {
    for (const char* extension : kProgramExtensions) candidates.push_back(name + extension);
  }
  // Folder order outranks extension order: for the shell, tool.bat in the first folder wins over
  // tool.exe in the second.
  for (const std::string& dir : folders) {
    if (!IsAbsoluteDirectory(dir)) continue;
    for (const std::string& candidate : candidates) {
      const std::string path = Join(dir, candidate);
      if (is_file(path)) return path;
    }
  }
  return std::string();
}

std::string SearchBareProgram(
    const std::string& name, Starter starter, const std::vector<std::string>& folders,
    const std::function<bool(const std::string&)>& is_file,
    const std::function<std::string(bool per_user, const std::string& key)>& read_default) {
  const std::string found = FindProgram(name, folders, is_file, starter);
  if (!found.empty()) return found;
  return FindAppPath(name, read_default, is_file);
}

bool ResolveCommandLine(const std::string& command_line, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file,
                        std::string& resolved) {
  return ResolveCommandLine(
      command_line,
      [&](const std::string& name, Starter starter) {
        return FindProgram(name, folders, is_file, starter);
      },
      resolved);
}

bool ResolveCommandLine(const std::string& command_line, const ProgramFinder& find,
                        std::string& resolved) {
  std::size_t rest = 0;  // where the line after the token starts
  const std::string token = FirstToken(command_line, rest);
  if (!token.empty() && !IsBareName(token)) {
    resolved = command_line;
    return true;
  }
  if (token.empty()) return false;
  std::string full_path = find(token, Starter::CreateProcess);
  if (full_path.empty()) return false;
  if (full_path.find_first_of(" \t") != std::string::npos) full_path = "\"" + full_path + "\"";
  resolved = full_path + command_line.substr(rest);
  return true;
}

std::string FindAppPath(
    const std::string& name,
    const std::function<std::string(bool per_user, const std::string& key)>& read_default,
    const std::function<bool(const std::string&)>& is_file) {
  if (name.empty() || !IsBareName(name)) return std::string();
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name +
                          (HasExtension(name) ? "" : ".exe");
  for (const bool per_user : {true, false}) {
    std::string path = read_default(per_user, key);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
      path = path.substr(1, path.size() - 2);
    }
    // The test looks only at how the text begins, so it serves for a file's path too. A per-user
    // value that fails either test does not end the search; the machine's key is read next.
    if (IsAbsoluteDirectory(path) && is_file(path)) return path;
  }
  return std::string();
}

std::string NamesOf64BitFolders(const std::string& value,
                                const std::function<bool(const std::string&)>& is_set) {
  static const char* const kRenamed[][2] = {
      {"ProgramFiles", "ProgramW6432"},
      {"CommonProgramFiles", "CommonProgramW6432"},
  };
  std::string out;
  std::size_t i = 0;
  // %NAME% pairs are read from the left, as the expansion reads them.
  while (i < value.size()) {
    const std::size_t open = value.find('%', i);
    // Without the npos case, npos + 1 would wrap to 0 and restart the search at the beginning.
    const std::size_t close = open == std::string::npos ? open : value.find('%', open + 1);
    // A % without a partner ends the loop, and the text from `i` on is copied unchanged.
    if (close == std::string::npos) break;
    std::string name = value.substr(open + 1, close - open - 1);
    for (const auto& renamed : kRenamed) {
      if (EqualsNoCase(name, renamed[0]) && is_set(renamed[1])) name = renamed[1];
    }
    out += value.substr(i, open - i) + "%" + name + "%";
    // Moves past the closing %, so that it cannot open the next pair. In "%ProgramFiles%\x" the
    // pair spans 0 to 13, and "\x" is copied from 14.
    i = close + 1;
  }
  return out + value.substr(i);
}

bool RunsAsProgramType(const std::string& name) {
  static const char* const kRunning[] = {
      // programs and what cmd runs
      ".exe", ".com", ".bat", ".cmd", ".pif", ".scr", ".cpl", ".msc",
      // installers and patches, settings that change the system
      ".msi", ".msp", ".mst", ".reg", ".inf",
      // scripts: the script hosts, PowerShell, HTML applications, others
      ".js", ".jse", ".vbs", ".vbe", ".vb", ".wsf", ".wsh", ".ws", ".wsc", ".sct", ".hta", ".ps1",
      ".psm1", ".psd1", ".ps1xml", ".py", ".pyw", ".pyz", ".pyc", ".pyo", ".pl", ".rb", ".jar",
      ".chm", ".hlp", ".shb", ".shs", ".gadget", ".application", ".appref-ms",
      // shortcuts: they open whatever they point to
      ".lnk", ".url", ".website", ".scf", ".settingcontent-ms", ".library-ms", ".search-ms",
      ".appcontent-ms", ".xbap", ".ins", ".isp"};
  const std::string file = NameOf(name);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  for (const char* extension : kRunning) {
    if (EqualsNoCase(file.substr(dot), extension)) return true;
  }
  return false;
}

std::string ProgramOf(const std::string& command_line) {
  std::size_t rest = 0;
  return FirstToken(command_line, rest);
}

// Trailing dots and blanks are not cut here: "cmd.exe." gives true only once CutAsWindows has made
// it "cmd.exe".
bool RunsInCmd(const std::string& program) {
  const std::string name = NameOf(program);
  if (EqualsNoCase(name, "cmd") || EqualsNoCase(name, "cmd.exe")) return true;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  return EqualsNoCase(extension, ".bat") || EqualsNoCase(extension, ".cmd");
}

bool IsBatchFile(const std::string& program) {
  const std::string name = NameOf(program);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  return EqualsNoCase(extension, ".bat") || EqualsNoCase(extension, ".cmd");
}

std::string CutAsWindows(const std::string& name) {
  if (name.compare(0, 4, "\\\\?\\") == 0) return name;
  const std::size_t name_start = name.find_last_of("\\/:") + 1;  // npos + 1 is 0
  // The cut stops at `name_start`, so the folder part stays whole. "C:\x.exe. " goes from 10
  // characters to 8, "C:\x.exe".
  std::size_t end = name.size();
  while (end > name_start && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  return name.substr(0, end);
}

// Unlike NamesProgram, a name without an extension is refused. The folders are dropped first, so
// the dot in "C:\a.exe\tool" does not count.
bool IsProgramFile(const std::string& path) {
  const std::string name = NameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  return EqualsNoCase(extension, ".exe") || EqualsNoCase(extension, ".com");
}

}  // namespace pelvane
