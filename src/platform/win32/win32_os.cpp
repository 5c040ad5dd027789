// Win32 specific: files, environment, windows and messages, version
// information, profile (INI) functions, registry, the instance marker and
// standard error.
#include "platform/win32/win32_os.h"
#include "platform/version_value.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace pelvane {
namespace {

HWND ToHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

HANDLE ToHandle(std::uint64_t handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
}

DWORD ClampToDword(std::size_t size) {
  // ReadFile's count is a DWORD, the result a (32-bit on Windows) long.
  const std::size_t most = static_cast<std::size_t>((std::numeric_limits<long>::max)());
  return static_cast<DWORD>(size < most ? size : most);
}

class FileSource final : public ByteSource {
 public:
  explicit FileSource(HANDLE file) : file_(file) {}
  ~FileSource() override { ::CloseHandle(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  long Read(char* buffer, std::size_t size) override {
    DWORD count = 0;
    if (!ReadFile(file_, buffer, ClampToDword(size), &count, NULL)) return -1;
    return static_cast<long>(count);
  }

 private:
  HANDLE file_;
};

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
  }
  return HKEY_CURRENT_USER;
}

// "\Software\X" names the same key as "Software\X" (the classic registry
// component's absolute key); the API itself refuses the leading backslash.
std::string RelativeKey(const std::string& key) {
  return (!key.empty() && key[0] == '\\') ? key.substr(1) : key;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// --- files and directories ---

std::string Win32Os::FullPath(const std::string& name) {
  if (name.empty()) return std::string();
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetFullPathNameA(name.c_str(), static_cast<DWORD>(buffer.size()),
                                     &buffer[0], NULL);
    if (n == 0) return std::string();
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.assign(n, '\0');  // n counts the terminating NUL here
  }
}

bool Win32Os::FileExists(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32Os::SetCurrentDir(const std::string& dir) {
  return SetCurrentDirectoryA(dir.c_str()) != FALSE;
}

std::unique_ptr<ByteSource> Win32Os::OpenForReading(const std::string& name) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ByteSource>(new FileSource(file));
}

std::int64_t Win32Os::FileAge(const std::string& name) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(name.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !FileTimeToDosDateTime(&local, &date, &time)) {
    return -1;
  }
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

std::vector<DirEntry> Win32Os::FindFiles(const std::string& pattern,
                                         std::uint32_t attribute_mask) {
  std::vector<DirEntry> entries;
  const DWORD exclude = ~attribute_mask & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                           kAttrVolume | FILE_ATTRIBUTE_DIRECTORY);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    if ((data.dwFileAttributes & exclude) == 0) {
      DirEntry entry;
      entry.name = data.cFileName;
      entry.attributes = data.dwFileAttributes;
      entries.push_back(entry);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return entries;
}

// --- environment and the running program ---

std::string Win32Os::GetEnv(const std::string& name) {
  std::string buffer(256, '\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableA(name.c_str(), &buffer[0],
                                            static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.assign(n, '\0');  // n counts the terminating NUL here
  }
}

std::string Win32Os::ExpandEnvironment(const std::string& text) {
  if (text.empty()) return text;
  std::string buffer(text.size() + 1024, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ExpandEnvironmentStringsA(text.c_str(), &buffer[0],
                                              static_cast<DWORD>(buffer.size()));
    if (n == 0) return text;
    // n counts the NUL (the ANSI call may count more than it wrote).
    if (n <= buffer.size()) return std::string(buffer.c_str());
    buffer.assign(n + 1, '\0');
  }
  return text;
}

std::string Win32Os::ExecutablePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(NULL, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A full buffer means the name was cut short (with or without a NUL).
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.assign(buffer.size() * 2, '\0');
  }
}

// --- windows and messages ---

WindowHandle Win32Os::FindWindowByTitle(const std::string& title) {
  return static_cast<WindowHandle>(
      reinterpret_cast<std::uintptr_t>(FindWindowA(NULL, title.c_str())));
}

Os::SendResult Win32Os::SendCopyData(WindowHandle window, std::uint32_t kind,
                                     const std::string& bytes, std::uint32_t bound_ms) {
  COPYDATASTRUCT data;
  data.dwData = kind;
  data.cbData = static_cast<DWORD>(bytes.size());
  // WM_COPYDATA only reads the bytes; the API type is not const.
  data.lpData = const_cast<char*>(bytes.data());
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutA(ToHwnd(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_NORMAL, bound_ms, &result)) {
    return SendResult::Delivered;
  }
  return GetLastError() == ERROR_TIMEOUT ? SendResult::TimedOut : SendResult::Failed;
}

void Win32Os::DispatchPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void Win32Os::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

LocalTime Win32Os::Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime time;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  return time;
}

// --- version information ---

std::uint32_t Win32Os::VersionInfoSize(const std::string& file) {
  DWORD handle = 0;
  return GetFileVersionInfoSizeA(file.c_str(), &handle);
}

bool Win32Os::VersionInfo(const std::string& file, std::vector<std::uint8_t>& block) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  block.assign(size, 0);
  if (size == 0) return false;
  return GetFileVersionInfoA(file.c_str(), 0, size, block.data()) != FALSE;
}

bool Win32Os::VersionQuery(const std::vector<std::uint8_t>& block,
                           const std::string& sub_block, std::string& value) {
  if (block.empty()) return false;
  // VerQueryValueA may write into the block (the ANSI copies of its
  // strings go to the spare room GetFileVersionInfoA leaves), so it gets a
  // copy of its own, alive until the answer has been copied out.
  std::vector<std::uint8_t> writable(block);
  LPVOID answer = NULL;
  UINT length = 0;
  if (!VerQueryValueA(writable.data(), sub_block.c_str(), &answer, &length) ||
      answer == NULL) {
    return false;
  }
  // The answer points into the block (into its spare room for the ANSI
  // copy of a string); anything else is not an answer that can be read.
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(writable.data());
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(answer);
  if (at < start || at - start >= writable.size()) return false;
  value = VersionValue(writable, static_cast<std::size_t>(at - start), length,
                       StartsWithNoCase(sub_block, "\\StringFileInfo"));
  return true;
}

// --- profile (INI) functions ---

std::string Win32Os::ProfileString(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& fallback) {
  char buffer[2048];
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(),
                                           buffer, sizeof buffer, file.c_str());
  return std::string(buffer, n);
}

std::vector<std::string> Win32Os::ProfileKeys(const std::string& file,
                                              const std::string& section) {
  std::vector<char> buffer(4096);
  DWORD n = 0;
  for (;;) {
    n = GetPrivateProfileStringA(section.c_str(), NULL, "", buffer.data(),
                                 static_cast<DWORD>(buffer.size()), file.c_str());
    // n == size - 2 is the API's way of saying the list was cut short.
    if (n + 2 < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::string> keys;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (buffer[i] == '\0') {
      if (i > start) keys.emplace_back(buffer.data() + start, i - start);
      start = i + 1;
    }
  }
  if (start < n) keys.emplace_back(buffer.data() + start, n - start);
  return keys;
}

bool Win32Os::ReadFileBytes(const std::string& name, std::string& bytes) {
  bytes.clear();
  // Delete sharing too: a reader must not stop another run's replacing.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  DWORD count = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, chunk, sizeof chunk, &count, NULL)) {
      ok = false;
      break;
    }
    if (count == 0) break;
    bytes.append(chunk, count);
  }
  ::CloseHandle(file);
  return ok;
}

namespace {

// Puts `temporary` in the place of `name`: ReplaceFile over an existing
// file, which keeps its attributes and security, a move for a new one.
// `lost` tells of the one failure after which the old file is gone and
// the new bytes are left in `temporary`.
bool PutInPlace(const std::string& name, const std::string& temporary, bool exists,
                DWORD& error, bool& lost) {
  if (!exists) {
    if (MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    error = GetLastError();
    return false;
  }
  // ReplaceFile needs delete access to the old file; asked first, so that
  // a file held open without delete sharing is found before ReplaceFile
  // starts (some implementations leave a file of their own behind then).
  HANDLE probe = CreateFileA(name.c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, 0, NULL);
  if (probe == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  ::CloseHandle(probe);
  if (ReplaceFileA(name.c_str(), temporary.c_str(), NULL, REPLACEFILE_IGNORE_MERGE_ERRORS, NULL,
                   NULL)) {
    return true;
  }
  error = GetLastError();
  if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return false;
  // The old file went but the new one was not renamed: put it in place.
  if (MoveFileExA(temporary.c_str(), name.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  lost = true;
  return false;
}

}  // namespace

bool Win32Os::ReplaceFileBytes(const std::string& name, const std::string& bytes) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // A name of this process's own, so that runs started together never
  // write through the same temporary file.
  const std::string temporary =
      name + "." + std::to_string(GetCurrentProcessId()) + ".pelvane-new";
  // The new bytes start with the old file's attributes; ReplaceFile keeps
  // them and the file's security as well.
  const DWORD kept = exists ? attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                            FILE_ATTRIBUTE_ARCHIVE |
                                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
                            : 0;
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() ||
                  (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
                   written == bytes.size());
  const bool flushed = FlushFileBuffers(file) != FALSE;
  ::CloseHandle(file);
  bool placed = false;
  // Another run reading the file holds it open for a moment: a few short
  // tries wait for it. A program that keeps it open makes them all fail.
  constexpr int kTries = 5;
  constexpr DWORD kTryStepMs = 100;
  for (int attempt = 1; ok && flushed; ++attempt) {
    DWORD error = ERROR_SUCCESS;
    bool lost = false;
    placed = PutInPlace(name, temporary, exists, error, lost);
    if (lost) return false;  // the bytes stay in the temporary file
    if (placed || attempt == kTries ||
        (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
         error != ERROR_LOCK_VIOLATION && error != ERROR_UNABLE_TO_REMOVE_REPLACED)) {
      break;
    }
    ::Sleep(kTryStepMs);
  }
  if (!placed) DeleteFileA(temporary.c_str());
  return placed;
}

bool Win32Os::WriteProfileKey(const std::string& file, const std::string& section,
                                 const std::string& key, const std::string& value) {
  // A read-only file refuses the write on Windows; said here too, for
  // systems that would let an administrator write it all the same.
  const DWORD attributes = GetFileAttributesA(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    file.c_str()) != FALSE;
}

namespace {

class MutexLock final : public HeldLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override {
    ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace

std::unique_ptr<HeldLock> Win32Os::LockNamed(const std::string& name, std::uint32_t bound_ms) {
  HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
  if (mutex == NULL) return nullptr;
  // An abandoned lock (its run was killed) is ours now all the same.
  const DWORD result = WaitForSingleObject(mutex, bound_ms);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return nullptr;
  }
  return std::unique_ptr<HeldLock>(new MutexLock(mutex));
}

// --- registry ---

RegistryText Win32Os::RegistryReadText(RegistryRoot root, const std::string& key,
                                       const std::string& value) {
  RegistryText text;
  HKEY handle = NULL;
  if (RegOpenKeyExA(RootKey(root), RelativeKey(key).c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return text;
  }
  DWORD type = 0, size = 0;
  LONG status = RegQueryValueExA(handle, value.c_str(), NULL, &type, NULL, &size);
  if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) {
    text.status = RegistryText::Status::NotText;
  } else if (status == ERROR_SUCCESS) {
    std::vector<BYTE> data;
    // The value may grow between the two calls; ask again with its new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
      data.assign(size + 1, 0);
      status = RegQueryValueExA(handle, value.c_str(), NULL, &type, data.data(), &size);
      if (status != ERROR_MORE_DATA) break;
    }
    if (status == ERROR_SUCCESS) {
      if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::size_t n = 0;
        while (n < size && data[n] != 0) ++n;
        text.status = RegistryText::Status::Ok;
        text.value.assign(reinterpret_cast<const char*>(data.data()), n);
        text.expandable = type == REG_EXPAND_SZ;
      } else {
        text.status = RegistryText::Status::NotText;
      }
    }
  }
  RegCloseKey(handle);
  return text;
}

bool Win32Os::RegistryWriteDword(RegistryRoot root, const std::string& key,
                                 const std::string& value, std::uint32_t data) {
  HKEY handle = NULL;
  if (RegCreateKeyExA(RootKey(root), RelativeKey(key).c_str(), 0, NULL, 0, KEY_ALL_ACCESS,
                      NULL, &handle, NULL) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD dword = data;
  const LONG status = RegSetValueExA(handle, value.c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&dword), sizeof dword);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

// --- dialogs (the own dialog is in win32_dialog.cpp) ---

void Win32Os::PlainMessage(const std::string& text) {
  MessageBoxA(NULL, text.c_str(), "Pelvane", MB_OK);
}

std::u16string Win32Os::AnsiToUtf16(const std::string& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");
  if (text.empty()) return std::u16string();
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), length, NULL, 0);
  if (n <= 0) return std::u16string();
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(&wide[0]),
                      n);
  return wide;
}

char Win32Os::LocaleDecimalSeparator() {
  // The classic default when the locale gives no answer.
  char buffer[8] = {0};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) <= 0 ||
      buffer[0] == '\0') {
    return '.';
  }
  return buffer[0];
}

// --- the instance marker ---

std::uint64_t Win32Os::CreateNamedMutex(const std::string& name, bool& already_existed) {
  HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
  already_existed = mutex != NULL && GetLastError() == ERROR_ALREADY_EXISTS;
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mutex));
}

void Win32Os::CloseHandle(std::uint64_t handle) { ::CloseHandle(ToHandle(handle)); }

// --- standard error ---

void Win32Os::WriteError(const std::string& line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == NULL || error == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
}

}  // namespace pelvane
