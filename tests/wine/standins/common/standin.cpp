#include "standin.h"

#include <shellapi.h>

#include <cstdio>
#include <cwctype>

namespace standin {

std::wstring FromCodePage(const char* bytes, size_t size, UINT code_page) {
  if (size == 0) return std::wstring();
  int n = MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(size), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(size), &out[0], n);
  return out;
}

std::string ToCodePage(const std::wstring& text, UINT code_page) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::string ToUtf8(const std::wstring& text) { return ToCodePage(text, CP_UTF8); }
std::wstring FromUtf8(const std::string& text) {
  return FromCodePage(text.data(), text.size(), CP_UTF8);
}

std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> out;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

std::wstring Option(const std::vector<std::wstring>& args, const wchar_t* name,
                    const std::wstring& fallback) {
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

bool Flag(const std::vector<std::wstring>& args, const wchar_t* name) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == name) return true;
  }
  return false;
}

long OptionNumber(const std::vector<std::wstring>& args, const wchar_t* name, long fallback) {
  std::wstring value = Option(args, name, L"");
  if (value.empty()) return fallback;
  return wcstol(value.c_str(), nullptr, 10);
}

std::wstring Env(const wchar_t* name, const std::wstring& fallback) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return fallback;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, &value[0], n);
  value.resize(n);
  return value;
}

std::wstring ExeBaseName() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n);
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
    name.resize(name.size() - 4);
  }
  for (auto& c : name) c = static_cast<wchar_t>(towlower(c));
  return name;
}

std::wstring CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, &dir[0]);
  dir.resize(n);
  return dir;
}

std::wstring LogPath(const std::wstring& file_name) {
  std::wstring dir = Env(L"PELVANE_TEST_LOG_DIR", L".");
  if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  return dir + file_name;
}

std::string Failed(const std::string& what, DWORD error) {
  return what + ": error " + std::to_string(error);
}

void GiveUp(const std::string& why) {
  const std::string name = ToUtf8(ExeBaseName());
  const std::string text = name + " gave up: " + why + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  // A file of this process's own: no other stand-in writes it, so it needs
  // no turn to be taken.
  HANDLE file = CreateFileW(
      LogPath(ExeBaseName() + L"-" + std::to_wstring(GetCurrentProcessId()) + L".gave-up").c_str(),
      GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  ExitProcess(kGaveUp);
}

namespace {

// One name per log folder, so that the stand-ins of one scenario take turns
// among themselves only. Object names hold no backslash: the folder goes
// in as a hash of its upper-case form (the file system ignores case).
std::wstring LogMutexName() {
  std::wstring dir = Env(L"PELVANE_TEST_LOG_DIR", L".");
  for (auto& c : dir) c = static_cast<wchar_t>(towupper(c));
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : dir) {
    hash = (hash ^ static_cast<unsigned long long>(c)) * 1099511628211ull;
  }
  std::wstring digits;
  for (int shift = 60; shift >= 0; shift -= 4) digits += L"0123456789abcdef"[(hash >> shift) & 15];
  return L"Local\\pelvane-standin-log-" + digits;
}

}  // namespace

void AppendLine(const std::wstring& file_name, const std::string& line) {
  std::string data = line + "\n";
  // Several stand-ins write the same log at once (the two kpsewhich
  // lookups start together). Nothing documents an append from one process
  // as atomic against an append from another, and under load a line has
  // been lost that way; so the stand-ins take turns. A holder that was
  // ended mid-write leaves the mutex abandoned, which hands it over all the
  // same. The wait is bounded; a turn not had in that time is a failure,
  // never a write without it.
  const std::wstring mutex_name = LogMutexName();
  HANDLE turn = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (turn == nullptr) {
    GiveUp(Failed("cannot make the log mutex " + ToUtf8(mutex_name), GetLastError()));
  }
  const DWORD waited = WaitForSingleObject(turn, 30000);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    GiveUp(waited == WAIT_TIMEOUT
               ? "no turn at the log mutex " + ToUtf8(mutex_name) + " within 30 s, writing " +
                     ToUtf8(file_name)
               : Failed("waiting for the log mutex " + ToUtf8(mutex_name), GetLastError()));
  }
  // Two stand-ins may open a new log at the same moment; under load Wine
  // has been seen to refuse one of them. A lost line would read as
  // something the program under test did not do, so the open is tried
  // again for a bounded while.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 100 && file == INVALID_HANDLE_VALUE; ++tries) {
    if (tries > 0) Sleep(20);
    file = CreateFileW(LogPath(file_name).c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    GiveUp(Failed("cannot open the log " + ToUtf8(file_name), GetLastError()));
  }
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  const DWORD error = GetLastError();
  FlushFileBuffers(file);
  CloseHandle(file);
  if (!wrote || written != data.size()) {
    GiveUp(Failed("cannot write the log " + ToUtf8(file_name), wrote ? ERROR_WRITE_FAULT : error));
  }
  ReleaseMutex(turn);
  CloseHandle(turn);
}

void WriteReady(const std::wstring& name, const std::string& content) {
  std::wstring final_path = LogPath(name + L".ready");
  std::wstring temp_path = final_path + L".tmp";
  HANDLE file = CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    GiveUp(Failed("cannot make " + ToUtf8(temp_path), GetLastError()));
  }
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!wrote || written != content.size()) {
    GiveUp(Failed("cannot write " + ToUtf8(temp_path), wrote ? ERROR_WRITE_FAULT : error));
  }
  if (!MoveFileExW(temp_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    GiveUp(Failed("cannot move " + ToUtf8(temp_path) + " to its name", GetLastError()));
  }
}

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace standin
