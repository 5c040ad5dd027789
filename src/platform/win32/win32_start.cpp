// Win32 specific: the one way to start a program, the program-resolution
// rule, and the helpers shared by the files of src/platform/win32.
#include "platform/win32/win32_program.h"
#include "platform/program_search.h"
#include "platform/win32/win32_system.h"

#include <vector>

namespace pelvane {
namespace win32_detail {
namespace {

const wchar_t kCmdLookupSetting[] = L"NoDefaultCurrentDirectoryInExePath";

// On success n leaves out the terminator; when the buffer is too small it is the size needed, so n
// >= sizeof buffer means nothing usable was written. Both that and a failure give an empty string.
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
  // MultiByteToWideChar rejects a zero length, so empty text is answered here.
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

std::wstring CmdEnvironment() {
  // A value the user set is theirs, given to every program as before.
  if (GetEnvironmentVariableW(kCmdLookupSetting, NULL, 0) != 0 ||
      GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return std::wstring();
  }
  LPWCH strings = GetEnvironmentStringsW();
  if (strings == NULL) return std::wstring();
  std::vector<std::wstring> entries;
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(strings);
  // The block is sorted by name, case-insensitively in Unicode order, as
  // CreateProcess documents it must be; the entries of the drives' current
  // folders ("=C:=C:\...") stay first.
  const std::wstring added = std::wstring(kCmdLookupSetting) + L"=1";
  const int name_length = static_cast<int>(wcslen(kCmdLookupSetting));
  std::size_t at = 0;
  while (at < entries.size()) {
    const std::wstring& entry = entries[at];
    if (!entry.empty() && entry[0] != L'=') {
      const std::size_t equals = entry.find(L'=', 1);
      const int length = static_cast<int>(equals == std::wstring::npos ? entry.size() : equals);
      if (CompareStringOrdinal(entry.c_str(), length, kCmdLookupSetting, name_length, TRUE) ==
          CSTR_GREATER_THAN) {
        break;
      }
    }
    ++at;
  }
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), added);
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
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
  const std::string program = pelvane::ProgramOf(resolved);
  const bool in_cmd = pelvane::RunsInCmd(program);
  std::string application;
  std::string command_line = resolved;
  if (pelvane::IsBatchFile(program)) {
    // CreateProcess documents that a batch file runs only through the
    // command interpreter: cmd's own, by its full path, with /s so that it
    // takes the line between the outer quotes as it stands.
    application = SystemDirectory(false);
    if (application.empty()) return ERROR_PATH_NOT_FOUND;
    application += "\\cmd.exe";
    command_line = "cmd.exe /s /c \"" + resolved + "\"";
  }
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  // cmd gets NoDefaultCurrentDirectoryInExePath in an environment of its
  // own, never by a change of this process's environment: the lookups start
  // their programs on another thread meanwhile, and no rule is documented
  // for SetEnvironmentVariable on one thread while CreateProcess reads the
  // environment on another.
  std::wstring environment;
  if (in_cmd) environment = CmdEnvironment();
  DWORD flags = request.flags;
  if (!environment.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessA(application.empty() ? NULL : application.c_str(), line.data(), NULL, NULL,
                      request.output != NULL, flags,
                      environment.empty() ? NULL : static_cast<LPVOID>(&environment[0]),
                      request.directory.empty() ? NULL : request.directory.c_str(), &startup,
                      &process)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace win32_detail
}  // namespace pelvane
