#include "platform/program_search.h"

namespace pelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Join(const std::string& dir, const std::string& name) {
  const char last = dir[dir.size() - 1];
  return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

}  // namespace

bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }

bool IsAbsoluteDirectory(const std::string& dir) {
  if (dir.empty()) return false;
  if (dir[0] == '\\' || dir[0] == '/') return true;
  return dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
}

std::vector<std::string> SearchFolders(const std::string& system_dir, const std::string& windows_dir,
                                       const std::string& path_value) {
  std::vector<std::string> folders;
  for (const std::string& dir : {system_dir, windows_dir}) {
    if (IsAbsoluteDirectory(dir)) folders.push_back(dir);
  }
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(';', start);
    if (end == std::string::npos) end = path_value.size();
    std::string entry = path_value.substr(start, end - start);
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (IsAbsoluteDirectory(entry)) folders.push_back(entry);
    start = end + 1;
  }
  return folders;
}

std::string FindProgram(const std::string& name, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file) {
  if (name.empty() || !IsBareName(name)) return std::string();
  std::vector<std::string> candidates;
  if (name.find('.') != std::string::npos) {
    candidates.push_back(name);
  } else {
    for (const char* extension : {".com", ".exe", ".bat", ".cmd"}) candidates.push_back(name + extension);
  }
  for (const std::string& dir : folders) {
    if (!IsAbsoluteDirectory(dir)) continue;
    for (const std::string& candidate : candidates) {
      const std::string path = Join(dir, candidate);
      if (is_file(path)) return path;
    }
  }
  return std::string();
}

bool ResolveCommandLine(const std::string& command_line, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& is_file,
                        std::string& resolved) {
  std::size_t begin = 0;
  while (begin < command_line.size() && IsBlank(command_line[begin])) ++begin;
  std::string token;
  std::size_t rest = 0;  // where the line after the token starts
  if (begin < command_line.size() && command_line[begin] == '"') {
    const std::size_t close = command_line.find('"', begin + 1);
    token = command_line.substr(begin + 1, close == std::string::npos ? std::string::npos
                                                                       : close - begin - 1);
    rest = close == std::string::npos ? command_line.size() : close + 1;
  } else {
    rest = begin;
    while (rest < command_line.size() && !IsBlank(command_line[rest])) ++rest;
    token = command_line.substr(begin, rest - begin);
  }
  if (!token.empty() && !IsBareName(token)) {
    resolved = command_line;
    return true;
  }
  std::string full_path = FindProgram(token, folders, is_file);
  if (full_path.empty()) return false;
  if (full_path.find_first_of(" \t") != std::string::npos) full_path = "\"" + full_path + "\"";
  resolved = full_path + command_line.substr(rest);
  return true;
}

}  // namespace pelvane
