// Win32 specific: program resolution, processes, pipes, the shell and the
// process snapshot.
#include "platform/win32/win32_os.h"
#include "platform/program_search.h"
#include "platform/win32/win32_program.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <limits>
#include <vector>

namespace pelvane {
namespace win32_detail {
namespace {

bool IsProgramFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string SystemDirectory(bool windows) {
  char buffer[MAX_PATH + 1];
  const UINT n = windows ? GetWindowsDirectoryA(buffer, sizeof buffer)
                         : GetSystemDirectoryA(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

std::string PathValue() {
  std::string path(1024, '\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableA("PATH", &path[0], static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.assign(n, '\0');
  }
}

std::vector<std::string> Folders() {
  return pelvane::SearchFolders(SystemDirectory(false), SystemDirectory(true), PathValue());
}

std::string OwnPath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(NULL, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.assign(buffer.size() * 2, '\0');
  }
}

const char kCmdLookupSetting[] = "NoDefaultCurrentDirectoryInExePath";

// A registration may name its path with %ProgramFiles% and the like.
std::string ExpandVariables(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  const DWORD size = ExpandEnvironmentStringsA(text.c_str(), NULL, 0);
  if (size == 0) return text;
  std::string buffer(size, '\0');
  if (ExpandEnvironmentStringsA(text.c_str(), &buffer[0], size) == 0) return text;
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

CmdLookupSetting::CmdLookupSetting(const std::string& program) {
  if (!pelvane::RunsInCmd(program)) return;
  // A value the user set is theirs, given to every program as before.
  if (GetEnvironmentVariableA(kCmdLookupSetting, NULL, 0) != 0 ||
      GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return;
  }
  added_ = SetEnvironmentVariableA(kCmdLookupSetting, "1") != FALSE;
}

CmdLookupSetting::~CmdLookupSetting() {
  if (added_) SetEnvironmentVariableA(kCmdLookupSetting, NULL);
}

bool FindBareProgram(const std::string& name, std::string& full_path) {
  full_path = pelvane::FindProgram(name, Folders(), IsProgramFile);
  return !full_path.empty();
}

bool ResolveCommandLine(const std::string& command_line, std::string& resolved) {
  const std::vector<std::string> folders =
      pelvane::StartFolders(OwnPath(), SystemDirectory(false), SystemDirectory(true), PathValue());
  if (pelvane::ResolveCommandLine(command_line, folders, IsProgramFile, resolved)) return true;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

}  // namespace win32_detail

namespace {

using pelvane::ProgramOf;
using win32_detail::ResolveCommandLine;

std::vector<char> MutableLine(const std::string& line) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  return buffer;
}

// The read end of a child's output pipe. It owns the child's handles too,
// so that they live as long as the output is read and no longer.
class PipeSource final : public CapturedOutput {
 public:
  PipeSource(HANDLE read_end, const PROCESS_INFORMATION& process, DWORD bound_ms)
      : read_end_(read_end), process_(process), started_(GetTickCount()), bound_ms_(bound_ms) {}
  ~PipeSource() override {
    ::CloseHandle(read_end_);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  long Read(char* buffer, std::size_t size) override {
    // An anonymous pipe cannot be read with a time-out: the read waits
    // until bytes are there, found by peeking, while the bound lasts.
    constexpr DWORD kStepMs = 10;
    bool ended = false;
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_end_, NULL, 0, NULL, &available, NULL) || available > 0) break;
      const DWORD elapsed = GetTickCount() - started_;
      if (elapsed >= bound_ms_) return kTimedOut;
      const DWORD step = bound_ms_ - elapsed < kStepMs ? bound_ms_ - elapsed : kStepMs;
      // Wakes as soon as the child ends; after that (a grandchild may
      // still hold the pipe) it sleeps its steps.
      if (ended) ::Sleep(step);
      else ended = WaitForSingleObject(process_.hProcess, step) == WAIT_OBJECT_0;
    }
    const std::size_t most = static_cast<std::size_t>((std::numeric_limits<long>::max)());
    DWORD count = 0;
    if (!ReadFile(read_end_, buffer, static_cast<DWORD>(size < most ? size : most), &count,
                  NULL)) {
      // Every writer gone (the child and its children ended): the end.
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(count);
  }

  void EndProgram() override { TerminateProcess(process_.hProcess, 1); }

 private:
  HANDLE read_end_;
  PROCESS_INFORMATION process_;
  DWORD started_;
  DWORD bound_ms_;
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

  WaitResult WaitForEndOrMessage() override {
    // MWMO_INPUTAVAILABLE: without it only input that arrived since the
    // queue was last looked at wakes the wait, and a message left queued
    // by an earlier peek would sleep until the tool ends. The handle comes
    // first, so an ended tool is seen even with messages waiting.
    switch (MsgWaitForMultipleObjectsEx(1, &process_.hProcess, INFINITE, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE)) {
      case WAIT_OBJECT_0: return WaitResult::Ended;
      case WAIT_OBJECT_0 + 1: return WaitResult::MessageWaiting;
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

std::string Win32Os::SearchProgram(const std::string& name) {
  std::string full_path;
  if (!pelvane::IsBareName(name)) return name;
  return win32_detail::FindBareProgram(name, full_path) ? full_path : std::string();
}

CaptureStart Win32Os::StartCaptured(const std::string& command_line, std::uint32_t bound_ms) {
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
  const win32_detail::CmdLookupSetting cmd_setting(ProgramOf(resolved));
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
  start.output.reset(new PipeSource(read_end, process, bound_ms));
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
  const win32_detail::CmdLookupSetting cmd_setting(ProgramOf(resolved));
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
  if (pelvane::IsBareName(target)) {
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
      if (!win32_detail::FindBareProgram(target, full_path)) {
        // The shell also knows the programs registered under App Paths.
        full_path = pelvane::FindAppPath(target, [this](bool per_user, const std::string& key) {
          const RegistryText text = RegistryReadText(
              per_user ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine, key, "");
          return text.status == RegistryText::Status::Ok ? win32_detail::ExpandVariables(text.value)
                                                         : std::string();
        }, win32_detail::IsProgramFile);
        if (full_path.empty()) return;
      }
      target = full_path;
    }
  }
  const win32_detail::CmdLookupSetting cmd_setting(target);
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
