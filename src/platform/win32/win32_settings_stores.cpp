// Win32 specific: INI files (read through the profile functions, edited
// by a whole replace), and the registry.
#include "platform/win32/win32_system.h"
#include "platform/file_replace.h"
#include "platform/win32/win32_program.h"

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

namespace {

// A file's bytes, whole, read with every sharing (a reader must not stop
// another program's save or replace). False when it cannot be read.
bool ReadWhole(const std::string& name, std::string& bytes) {
  bytes.clear();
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

// The ANSI form of a path the system gave in UTF-16, without the "\\?\"
// that GetFinalPathNameByHandleW puts before it; false when the code page
// cannot hold it.
bool AnsiPath(std::wstring wide, std::string& ansi) {
  if (wide.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    wide = L"\\" + wide.substr(7);
  } else if (wide.compare(0, 4, L"\\\\?\\") == 0) {
    wide = wide.substr(4);
  }
  ansi.clear();
  if (wide.empty()) return false;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, NULL, 0, NULL, NULL);
  if (n <= 1) return false;
  ansi.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], n, NULL, NULL);
  ansi.resize(static_cast<std::size_t>(n - 1));
  return win32_detail::Utf16(ansi) == wide;
}

// The file an edit of `name` writes: `name` itself when nothing is there
// (a new file), else the file it leads to, through a symbolic link at the
// name or a junction in its path. A handle opened by name follows every
// link (no FILE_FLAG_OPEN_REPARSE_POINT), and GetFinalPathNameByHandleW
// names the file it opened; the replace is made there, so that the link
// stays and keeps leading to the new bytes. False, with the reason, when
// the file is not to be written: more than one name (a hard link: the
// others would keep the old bytes), a folder, a read-only file, one that
// cannot be opened, or a name the ANSI calls cannot reach.
bool EditTarget(const std::string& name, std::string& target, bool& exists, DWORD& attributes,
                WriteBlock& block) {
  exists = false;
  attributes = 0;
  if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      block = WriteBlock::Unknown;
      return false;
    }
    target = name;
    return true;
  }
  HANDLE file = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    // A link whose file is gone, or a file that refuses even this.
    block = WriteBlock::Unknown;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  std::wstring final_path(MAX_PATH, L'\0');
  bool ok = GetFileInformationByHandle(file, &info) != FALSE;
  if (ok) {
    for (;;) {
      const DWORD n =
          GetFinalPathNameByHandleW(file, &final_path[0], static_cast<DWORD>(final_path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0) {
        ok = false;
        break;
      }
      if (n < final_path.size()) {
        final_path.resize(n);
        break;
      }
      final_path.assign(n + 1, L'\0');
    }
  }
  ::CloseHandle(file);
  if (!ok || !AnsiPath(final_path, target)) {
    block = WriteBlock::Unknown;
    return false;
  }
  attributes = info.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    block = WriteBlock::Folder;
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    block = WriteBlock::ReadOnly;
    return false;
  }
  if (info.nNumberOfLinks > 1) {
    block = WriteBlock::HardLinked;
    return false;
  }
  exists = true;
  return true;
}

// Reads and edits that see the file changing this many times in a row
// give up, writing nothing.
constexpr int kEditTries = 3;

}  // namespace

// Puts `temporary` in the place of `name`: ReplaceFile over an existing
// file, which keeps its attributes and security, with `backup` as the name
// the replaced file is kept under; a move for a new one. Returns 0 or the
// system's error code.
std::uint32_t ReplaceOnce(const std::string& name, const std::string& temporary,
                          const std::string& backup, bool exists) {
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
  if (ReplaceFileA(name.c_str(), temporary.c_str(), backup.empty() ? NULL : backup.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS, NULL, NULL)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

bool Win32SettingsStores::ReadFileBytes(const std::string& name, std::string& bytes) {
  return ReadWhole(name, bytes);
}

Replacement Win32SettingsStores::EditFileBytes(const std::string& name, const BytesEdit& edit) {
  return EditBytesInPlace(name, edit, ReplaceOnce);
}

Replacement EditBytesInPlace(const std::string& name, const BytesEdit& edit,
                             const ReplaceOnceStep& replace_once) {
  Replacement result;
  std::string target;
  bool exists = false;
  DWORD attributes = 0;
  WriteBlock block = WriteBlock::Unknown;
  if (!EditTarget(name, target, exists, attributes, block)) {
    result.block = block;
    return result;
  }
  // The new bytes start with the old file's attributes; ReplaceFile keeps
  // them and the file's security as well.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  // The file the next put moves to the name (the temporary file, or a
  // save put back from a backup), and the backup the last put made.
  std::string temporary;
  std::string backup;
  // Another run reading the file holds it open for a moment: a few short
  // tries wait for it. A program that keeps it open makes them all fail.
  constexpr int kTries = 5;
  constexpr DWORD kTryStepMs = 100;
  const DWORD process_id = GetCurrentProcessId();
  EditSteps steps;
  steps.read = [&](FileContent& current) {
    current.reset();
    std::string bytes;
    if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (!ReadWhole(target, bytes)) return false;
    current = bytes;
    return true;
  };
  // Made new under a name no file holds: runs started together never
  // write through the same temporary file, and an earlier run's file under
  // this process id (the settings a half-done replace kept there) is
  // neither opened nor deleted. Every later delete names this file alone.
  steps.write_temporary = [&](const std::string& bytes) {
    HANDLE file = INVALID_HANDLE_VALUE;
    temporary =
        MakeTemporary(target, process_id, [&](const std::string& candidate) -> std::uint32_t {
          file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                             kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, NULL);
          return file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        });
    if (temporary.empty()) return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || (WriteFile(file, bytes.data(),
                                                static_cast<DWORD>(bytes.size()), &written, NULL) &&
                                      written == bytes.size());
    const bool flushed = FlushFileBuffers(file) != FALSE;
    ::CloseHandle(file);
    if (!ok || !flushed) {
      DeleteFileA(temporary.c_str());
      return false;
    }
    return true;
  };
  steps.delete_temporary = [&]() { DeleteFileA(temporary.c_str()); };
  // One put of `temporary` in the name's place (PutInPlace); over a file,
  // with a backup under a fresh name: found free by a file made new there
  // (CREATE_NEW, as the temporary file), deleted again at once, so that
  // ReplaceFile makes the backup itself. Only this process makes names
  // of its id, under the writers' turn.
  const auto put = [&](bool over_a_file, bool keep_source) {
    backup.clear();
    if (over_a_file) {
      backup = MakeTemporary(
          target, process_id,
          [&](const std::string& candidate) -> std::uint32_t {
            HANDLE file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, NULL);
            if (file == INVALID_HANDLE_VALUE) return GetLastError();
            ::CloseHandle(file);
            return DeleteFileA(candidate.c_str()) ? ERROR_SUCCESS : GetLastError();
          },
          kBackupEnding);
      if (backup.empty()) {
        if (!keep_source) DeleteFileA(temporary.c_str());
        return ReplaceEnd::Unchanged;
      }
    }
    ReplaceSteps replace;
    replace.replace = [&]() -> std::uint32_t {
      return replace_once(target, temporary, backup, over_a_file);
    };
    // Never over a file: whatever another program put there since is left.
    replace.move_to_name = [&]() -> std::uint32_t {
      return MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                 ? ERROR_SUCCESS
                 : GetLastError();
    };
    replace.delete_temporary = steps.delete_temporary;
    replace.pause = []() { ::Sleep(kTryStepMs); };
    replace.with_backup = over_a_file;
    replace.keep_source = keep_source;
    const ReplaceEnd end = PutInPlace(replace, kTries);
    // Refused, the replaced file kept its name (documented for 1175, 1176
    // with a backup name and every other code): whatever is under the
    // backup name is no more than a copy of it.
    if (end == ReplaceEnd::Unchanged && !backup.empty()) {
      DeleteFileA(backup.c_str());
      backup.clear();
    }
    return end;
  };
  steps.put_in_place = [&](bool file_there) { return put(file_there, false); };
  steps.read_backup = [&](FileContent& displaced) {
    displaced.reset();
    if (backup.empty()) return true;
    if (GetFileAttributesA(backup.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      return true;
    }
    std::string bytes;
    if (!ReadWhole(backup, bytes)) return false;
    displaced = bytes;
    return true;
  };
  steps.delete_backup = [&]() {
    DeleteFileA(backup.c_str());
    backup.clear();
  };
  steps.keep_backup = [&]() {
    temporary = backup;
    backup.clear();
  };
  steps.put_back = [&](bool over_a_file) {
    temporary = backup;
    return put(over_a_file, true);
  };
  const EditEnd end = EditInPlace(steps, edit, kEditTries);
  switch (end) {
    case EditEnd::Replaced: result.status = Replacement::Status::Replaced; break;
    case EditEnd::Unneeded: result.status = Replacement::Status::Unneeded; break;
    case EditEnd::Unreadable: result.block = WriteBlock::HeldOpen; break;
    // Told by a look at the name afterwards (a missing folder is none).
    case EditEnd::NotWritten: break;
    // Told by a look at the file afterwards (another program holding it).
    case EditEnd::Unchanged: break;
    case EditEnd::Changing: result.block = WriteBlock::Changing; break;
    case EditEnd::KeptAside:
    case EditEnd::KeptAsideNameTaken: {
      result.status = Replacement::Status::KeptAside;
      result.name_taken = end == EditEnd::KeptAsideNameTaken;
      // A save kept under its backup name where the name is empty takes a
      // kept settings' name, so that later runs read it and make nothing
      // at the name until the user has put it back.
      if (!result.name_taken && temporary.size() > sizeof kBackupEnding &&
          temporary.compare(temporary.size() - (sizeof kBackupEnding - 1), std::string::npos,
                            kBackupEnding) == 0) {
        const std::string from = temporary;
        const std::string renamed =
            MakeTemporary(target, process_id, [&](const std::string& candidate) -> std::uint32_t {
              return MoveFileExA(from.c_str(), candidate.c_str(), 0) ? ERROR_SUCCESS
                                                                     : GetLastError();
            });
        if (!renamed.empty()) temporary = renamed;
      }
      char full[MAX_PATH * 4];
      const DWORD n = GetFullPathNameA(temporary.c_str(), sizeof full, full, NULL);
      result.kept_at = n > 0 && n < sizeof full ? std::string(full, n) : temporary;
      break;
    }
  }
  return result;
}

WriteBlock Win32SettingsStores::WhyNotWritable(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return WriteBlock::NoFile;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return WriteBlock::Folder;
  if (attributes & FILE_ATTRIBUTE_READONLY) return WriteBlock::ReadOnly;
  // Opened for writing and for the delete a replace needs, and closed at
  // once, nothing written: only whether another program's open refuses us
  // is of interest.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool linked = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
    ::CloseHandle(file);
    return linked ? WriteBlock::HardLinked : WriteBlock::Opens;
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
