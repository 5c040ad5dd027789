// Win32 specific: the one way to start a program, the program-resolution
// rule, and the helpers shared by the files of src/platform/win32.
#include "platform/win32/win32_program.h"
#include "platform/program_search.h"
#include "platform/win32/win32_system.h"

#include <vector>

namespace pelvane {
namespace win32_detail {
namespace {

const char kCmdLookupSetting[] = "NoDefaultCurrentDirectoryInExePath";

std::string SystemDirectory(bool windows) {
  char buffer[MAX_PATH + 1];
  const UINT n = windows ? GetWindowsDirectoryA(buffer, sizeof buffer)
                         : GetSystemDirectoryA(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

}  // namespace

std::string EnvironmentValue(const std::string& name) {
  return GrowingText(256, [&name](char* buffer, DWORD size) {
    return GetEnvironmentVariableA(name.c_str(), buffer, size);
  });
}

std::string ModulePath() {
  return GrowingText(
      MAX_PATH, [](char* buffer, DWORD size) { return GetModuleFileNameA(NULL, buffer, size); });
}

std::wstring Utf16(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), length, NULL, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], n);
  return wide;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string FindBareProgram(const std::string& name, pelvane::Starter starter) {
  return pelvane::SearchBareProgram(
      name, starter,
      pelvane::StartFolders(ModulePath(), SystemDirectory(false), SystemDirectory(true),
                            EnvironmentValue("PATH")),
      IsFile, [](bool per_user, const std::string& key) {
        const RegistryText text = Win32SettingsStores().RegistryReadText(
            per_user ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine, key, "",
            RegistryView::Own);
        if (text.status != RegistryText::Status::Ok) return std::string();
        // App Paths values are often REG_EXPAND_SZ; the shell expands them.
        return Win32Programs().ExpandEnvironment(text.value);
      });
}

DWORD StartProgram(const StartRequest& request, PROCESS_INFORMATION& process) {
  std::string resolved;
  if (!pelvane::ResolveCommandLine(request.command_line, FindBareProgram, resolved)) {
    return ERROR_FILE_NOT_FOUND;
  }
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (request.show >= 0) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(request.show);
  }
  if (request.output != NULL) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = NULL;
    startup.hStdOutput = request.output;
    startup.hStdError = request.output;
  }
  ZeroMemory(&process, sizeof process);
  std::vector<char> line(resolved.begin(), resolved.end());
  line.push_back('\0');
  const CmdLookupSetting cmd_setting(pelvane::ProgramOf(resolved));
  if (!CreateProcessA(NULL, line.data(), NULL, NULL, request.output != NULL, request.flags, NULL,
                      request.directory.empty() ? NULL : request.directory.c_str(), &startup,
                      &process)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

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

}  // namespace win32_detail
}  // namespace pelvane
