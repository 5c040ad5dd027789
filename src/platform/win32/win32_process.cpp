// Win32 specific: program resolution, processes, pipes, the shell and the
// process snapshot.
#include "platform/win32/win32_os.h"
#include "platform/win32/win32_program.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <limits>
#include <vector>

namespace pelvane {
namespace win32_detail {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsProgramFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Only directories that do not depend on the current directory qualify:
// "C:\x", "C:/x", "\\server\share" and "\x" (the current drive's root).
// "", ".", "bin", "..\bin" and "C:bin" would all lean on it.
bool IsAbsoluteDirectory(const std::string& dir) {
  if (dir.empty()) return false;
  if (dir[0] == '\\' || dir[0] == '/') return true;
  return dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
}

std::string Join(const std::string& dir, const std::string& name) {
  const char last = dir[dir.size() - 1];
  return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

std::string SystemDirectory(bool windows) {
  char buffer[MAX_PATH + 1];
  const UINT n = windows ? GetWindowsDirectoryA(buffer, sizeof buffer)
                         : GetSystemDirectoryA(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  dirs.push_back(SystemDirectory(false));
  dirs.push_back(SystemDirectory(true));
  std::string path(1024, '\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableA("PATH", &path[0], static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.assign(n, '\0');
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    if (entry.size() >= 2 && entry[0] == '"' && entry[entry.size() - 1] == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    dirs.push_back(entry);
    start = end + 1;
  }
  return dirs;
}

}  // namespace

bool IsBareName(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

bool FindBareProgram(const std::string& name, std::string& full_path) {
  if (name.empty() || !IsBareName(name)) return false;
  std::vector<std::string> candidates;
  if (name.find('.') != std::string::npos) {
    candidates.push_back(name);
  } else {
    static const char* const kExtensions[] = {".com", ".exe", ".bat", ".cmd"};
    for (const char* extension : kExtensions) candidates.push_back(name + extension);
  }
  for (const std::string& dir : SearchDirectories()) {
    if (!IsAbsoluteDirectory(dir)) continue;
    for (const std::string& candidate : candidates) {
      const std::string path = Join(dir, candidate);
      if (IsProgramFile(path)) {
        full_path = path;
        return true;
      }
    }
  }
  return false;
}

bool ResolveCommandLine(const std::string& command_line, std::string& resolved) {
  std::size_t begin = 0;
  while (begin < command_line.size() && IsBlank(command_line[begin])) ++begin;
  std::string token;
  std::size_t rest = 0;  // where the line after the token starts
  if (begin < command_line.size() && command_line[begin] == '"') {
    const std::size_t close = command_line.find('"', begin + 1);
    if (close == std::string::npos) {
      token = command_line.substr(begin + 1);
      rest = command_line.size();
    } else {
      token = command_line.substr(begin + 1, close - begin - 1);
      rest = close + 1;
    }
  } else {
    rest = begin;
    while (rest < command_line.size() && !IsBlank(command_line[rest])) ++rest;
    token = command_line.substr(begin, rest - begin);
  }
  if (!token.empty() && !IsBareName(token)) {
    resolved = command_line;
    return true;
  }
  std::string full_path;
  if (!FindBareProgram(token, full_path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (full_path.find_first_of(" \t") != std::string::npos) {
    full_path = "\"" + full_path + "\"";
  }
  resolved = full_path + command_line.substr(rest);
  return true;
}

}  // namespace win32_detail

namespace {

using win32_detail::ResolveCommandLine;

std::vector<char> MutableLine(const std::string& line) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  return buffer;
}

// The read end of a child's output pipe. It owns the child's handles too,
// so that they live as long as the output is read and no longer.
class PipeSource final : public ByteSource {
 public:
  PipeSource(HANDLE read_end, const PROCESS_INFORMATION& process)
      : read_end_(read_end), process_(process) {}
  ~PipeSource() override {
    ::CloseHandle(read_end_);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  long Read(char* buffer, std::size_t size) override {
    const std::size_t most = static_cast<std::size_t>((std::numeric_limits<long>::max)());
    DWORD count = 0;
    if (!ReadFile(read_end_, buffer, static_cast<DWORD>(size < most ? size : most), &count,
                  NULL)) {
      // Every writer gone (the child and its children ended): the end.
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(count);
  }

 private:
  HANDLE read_end_;
  PROCESS_INFORMATION process_;
};

class Win32ChildProcess final : public ChildProcess {
 public:
  explicit Win32ChildProcess(const PROCESS_INFORMATION& process) : process_(process) {}
  ~Win32ChildProcess() override {
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Win32ChildProcess(const Win32ChildProcess&) = delete;
  Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

  WaitResult Wait(std::uint32_t milliseconds) override {
    switch (WaitForSingleObject(process_.hProcess, milliseconds)) {
      case WAIT_OBJECT_0: return WaitResult::Ended;
      case WAIT_TIMEOUT: return WaitResult::TimedOut;
      default: return WaitResult::Failed;
    }
  }

  std::uint32_t ExitCode() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.hProcess, &code)) return 0xFFFFFFFFu;
    return code;
  }

 private:
  PROCESS_INFORMATION process_;
};

}  // namespace

Win32Os::Win32Os() { SetEnvironmentVariableA("NoDefaultCurrentDirectoryInExePath", "1"); }

std::string Win32Os::SearchProgram(const std::string& name) {
  std::string full_path;
  if (!win32_detail::IsBareName(name)) return name;
  return win32_detail::FindBareProgram(name, full_path) ? full_path : std::string();
}

CaptureStart Win32Os::StartCaptured(const std::string& command_line) {
  CaptureStart start;
  SECURITY_ATTRIBUTES inherit;
  inherit.nLength = sizeof inherit;
  inherit.lpSecurityDescriptor = NULL;
  inherit.bInheritHandle = TRUE;
  HANDLE read_end = NULL, write_end = NULL;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    start.status = CaptureStart::Status::PipeFailed;
    start.error = GetLastError();
    return start;
  }
  std::string resolved;
  if (!ResolveCommandLine(command_line, resolved)) {
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
    start.status = CaptureStart::Status::CreateFailed;
    start.error = ERROR_FILE_NOT_FOUND;
    return start;
  }
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = NULL;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  std::vector<char> line = MutableLine(resolved);
  if (!CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, DETACHED_PROCESS, NULL, NULL,
                      &startup, &process)) {
    start.error = GetLastError();
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
    start.status = CaptureStart::Status::CreateFailed;
    return start;
  }
  // Only the child may hold the write end, or the read would never end.
  ::CloseHandle(write_end);
  start.status = CaptureStart::Status::Started;
  start.output.reset(new PipeSource(read_end, process));
  return start;
}

std::unique_ptr<ChildProcess> Win32Os::StartProcess(const std::string& command_line,
                                                    const std::string& directory,
                                                    int show) {
  std::string resolved;
  if (!ResolveCommandLine(command_line, resolved)) return nullptr;
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  std::vector<char> line = MutableLine(resolved);
  if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE,
                      NULL, directory.empty() ? NULL : directory.c_str(), &startup,
                      &process)) {
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new Win32ChildProcess(process));
}

void Win32Os::ShellOpen(const std::string& file, const std::string& parameters,
                        const std::string& directory, int show) {
  std::string target = file;
  if (target.size() >= 2 && target[0] == '"' && target[target.size() - 1] == '"') {
    target = target.substr(1, target.size() - 2);
  }
  // A bare name that is a program (no extension, or a program's one) is
  // resolved like every start; a bare document name is the shell's to open.
  if (win32_detail::IsBareName(target)) {
    const std::size_t dot = target.rfind('.');
    bool program = dot == std::string::npos;
    if (!program) {
      const std::string extension = target.substr(dot);
      static const char* const kPrograms[] = {".com", ".exe", ".bat", ".cmd"};
      for (const char* candidate : kPrograms) {
        if (lstrcmpiA(extension.c_str(), candidate) == 0) program = true;
      }
    }
    if (program) {
      std::string full_path;
      if (!win32_detail::FindBareProgram(target, full_path)) return;
      target = full_path;
    }
  }
  ShellExecuteA(NULL, "open", target.c_str(),
                parameters.empty() ? NULL : parameters.c_str(),
                directory.empty() ? NULL : directory.c_str(), show);
}

std::string Win32Os::FindExecutableFor(const std::string& file) {
  char buffer[MAX_PATH + 1] = {0};
  FindExecutableA(file.c_str(), NULL, buffer);
  buffer[MAX_PATH] = '\0';
  return std::string(buffer);
}

std::vector<ProcessEntry> Win32Os::ProcessSnapshot() {
  // The ANSI entry: UNICODE must not be defined for this file.
  static_assert(sizeof(PROCESSENTRY32().szExeFile[0]) == 1, "ANSI PROCESSENTRY32 expected");
  std::vector<ProcessEntry> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32 entry;
  ZeroMemory(&entry, sizeof entry);
  entry.dwSize = sizeof entry;
  if (Process32First(snapshot, &entry)) {
    do {
      ProcessEntry process;
      process.id = entry.th32ProcessID;
      process.exe_file = entry.szExeFile;
      processes.push_back(process);
      entry.dwSize = sizeof entry;
    } while (Process32Next(snapshot, &entry));
  }
  ::CloseHandle(snapshot);
  return processes;
}

bool Win32Os::TerminateProcessById(ProcessId id) {
  // PROCESS_ALL_ACCESS as the classic headers spell it (before Vista's).
  HANDLE process = OpenProcess(0x1F0FFF, TRUE, id);
  if (process == NULL) return false;
  const BOOL terminated = TerminateProcess(process, 0);
  ::CloseHandle(process);
  return terminated != FALSE;
}

}  // namespace pelvane
