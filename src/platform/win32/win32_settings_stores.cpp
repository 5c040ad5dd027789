// Win32 specific: INI files through the profile functions, and the
// registry.
#include "platform/win32/win32_system.h"
#include "platform/file_replace.h"

#include <windows.h>

#include <string>
#include <vector>

namespace pelvane {

static_assert(replace_error::kAccessDenied == ERROR_ACCESS_DENIED &&
                  replace_error::kSharingViolation == ERROR_SHARING_VIOLATION &&
                  replace_error::kLockViolation == ERROR_LOCK_VIOLATION &&
                  replace_error::kFileExists == ERROR_FILE_EXISTS &&
                  replace_error::kAlreadyExists == ERROR_ALREADY_EXISTS &&
                  replace_error::kUnableToRemoveReplaced == ERROR_UNABLE_TO_REMOVE_REPLACED &&
                  replace_error::kUnableToMoveReplacement == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
                  replace_error::kUnableToMoveReplacement2 == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
              "the rule's codes are the system's");

namespace {

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
  }
  return HKEY_CURRENT_USER;
}

REGSAM ViewFlag(RegistryView view) {
  switch (view) {
    case RegistryView::Own: return 0;
    case RegistryView::Of64BitPrograms: return KEY_WOW64_64KEY;
    case RegistryView::Of32BitPrograms: return KEY_WOW64_32KEY;
  }
  return 0;
}

// "\Software\X" names the same key as "Software\X" (the Delphi VCL's
// TRegistry reads a leading backslash as "from the root"); the API itself
// refuses the leading backslash.
std::string RelativeKey(const std::string& key) {
  return (!key.empty() && key[0] == '\\') ? key.substr(1) : key;
}

}  // namespace

std::string Win32SettingsStores::ProfileString(const std::string& file, const std::string& section,
                                               const std::string& key,
                                               const std::string& fallback) {
  char buffer[2048];
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer,
                                           sizeof buffer, file.c_str());
  return std::string(buffer, n);
}

std::vector<std::string> Win32SettingsStores::ProfileKeys(const std::string& file,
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

bool Win32SettingsStores::ReadFileBytes(const std::string& name, std::string& bytes) {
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
// Returns 0 or the system's error code.
DWORD ReplaceOnce(const std::string& name, const std::string& temporary, bool exists) {
  if (!exists) {
    return MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS
                                                                                : GetLastError();
  }
  // ReplaceFile needs delete access to the old file; asked first, so that
  // a file held open without delete sharing is found before ReplaceFile
  // starts (some implementations leave a file of their own behind then).
  HANDLE probe =
      CreateFileA(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  NULL, OPEN_EXISTING, 0, NULL);
  if (probe == INVALID_HANDLE_VALUE) return GetLastError();
  ::CloseHandle(probe);
  if (ReplaceFileA(name.c_str(), temporary.c_str(), NULL, REPLACEFILE_IGNORE_MERGE_ERRORS, NULL,
                   NULL)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

}  // namespace

Replacement Win32SettingsStores::ReplaceFileBytes(const std::string& name,
                                                  const std::string& bytes) {
  return PutBytesInPlace(name, bytes, ReplaceOnce);
}

Replacement PutBytesInPlace(const std::string& name, const std::string& bytes,
                            const ReplaceOnceStep& replace_once) {
  Replacement result;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return result;
  }
  // The new bytes start with the old file's attributes; ReplaceFile keeps
  // them and the file's security as well.
  const DWORD kept =
      exists ? attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
             : 0;
  // Made new under a name no file holds: runs started together never
  // write through the same temporary file, and an earlier run's file under
  // this process id (the settings a half-done replace kept there) is
  // neither opened nor deleted. Every later delete names this file alone.
  HANDLE file = INVALID_HANDLE_VALUE;
  const std::string temporary = MakeTemporary(
      name, GetCurrentProcessId(), [&](const std::string& candidate) -> std::uint32_t {
        file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                           kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, NULL);
        return file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      });
  if (temporary.empty()) return result;
  DWORD written = 0;
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, NULL) &&
                                    written == bytes.size());
  const bool flushed = FlushFileBuffers(file) != FALSE;
  ::CloseHandle(file);
  if (!ok || !flushed) {
    DeleteFileA(temporary.c_str());
    return result;
  }
  // Another run reading the file holds it open for a moment: a few short
  // tries wait for it. A program that keeps it open makes them all fail.
  constexpr int kTries = 5;
  constexpr DWORD kTryStepMs = 100;
  ReplaceSteps steps;
  steps.replace = [&]() -> std::uint32_t { return replace_once(name, temporary, exists); };
  // Never over a file: whatever another program put there since is left.
  steps.move_to_name = [&]() -> std::uint32_t {
    return MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS
                                                                                : GetLastError();
  };
  steps.delete_temporary = [&]() { DeleteFileA(temporary.c_str()); };
  steps.pause = []() { ::Sleep(kTryStepMs); };
  const ReplaceEnd end = PutInPlace(steps, kTries);
  switch (end) {
    case ReplaceEnd::Replaced: result.status = Replacement::Status::Replaced; break;
    case ReplaceEnd::Unchanged: result.status = Replacement::Status::Unchanged; break;
    case ReplaceEnd::KeptAside:
    case ReplaceEnd::KeptAsideNameTaken: {
      result.status = Replacement::Status::KeptAside;
      result.name_taken = end == ReplaceEnd::KeptAsideNameTaken;
      char full[MAX_PATH * 4];
      const DWORD n = GetFullPathNameA(temporary.c_str(), sizeof full, full, NULL);
      result.kept_at = n > 0 && n < sizeof full ? std::string(full, n) : temporary;
      break;
    }
  }
  return result;
}

bool Win32SettingsStores::WriteProfileKey(const std::string& file, const std::string& section,
                                          const std::string& key, const std::string& value) {
  // A read-only file refuses the write on Windows; said here too, for
  // systems that would let an administrator write it all the same.
  const DWORD attributes = GetFileAttributesA(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
         FALSE;
}

WriteBlock Win32SettingsStores::WhyNotWritable(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return WriteBlock::NoFile;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return WriteBlock::Folder;
  if (attributes & FILE_ATTRIBUTE_READONLY) return WriteBlock::ReadOnly;
  // Opened for writing and closed at once, nothing written: only whether
  // another program's open refuses us is of interest.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return WriteBlock::Opens;
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? WriteBlock::HeldOpen
                                                                           : WriteBlock::Unknown;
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

std::unique_ptr<HeldLock> Win32SettingsStores::LockNamed(const std::string& name,
                                                         std::uint32_t bound_ms) {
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

RegistryText Win32SettingsStores::RegistryReadText(RegistryRoot root, const std::string& key,
                                                   const std::string& value, RegistryView view) {
  RegistryText text;
  HKEY handle = NULL;
  if (RegOpenKeyExA(RootKey(root), RelativeKey(key).c_str(), 0, KEY_READ | ViewFlag(view),
                    &handle) != ERROR_SUCCESS) {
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

bool Win32SettingsStores::RegistryWriteDword(RegistryRoot root, const std::string& key,
                                             const std::string& value, std::uint32_t data) {
  HKEY handle = NULL;
  if (RegCreateKeyExA(RootKey(root), RelativeKey(key).c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                      &handle, NULL) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD dword = data;
  const LONG status = RegSetValueExA(handle, value.c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&dword), sizeof dword);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

}  // namespace pelvane
