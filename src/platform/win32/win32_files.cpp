// Win32 specific: files and folders, and the version strings of a file.
#include "platform/win32/win32_system.h"
#include "platform/version_value.h"
#include "platform/win32/win32_program.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>

namespace pelvane {
namespace {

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

// VerQueryValueA on the block GetFileVersionInfoA filled; `value`
// receives the answer's bytes (for a string value, up to its NUL).
bool QueryValue(std::vector<std::uint8_t>& block, const std::string& sub_block, bool is_string,
                std::string& value) {
  LPVOID answer = NULL;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), sub_block.c_str(), &answer, &length) || answer == NULL) {
    return false;
  }
  // The answer points into the block; anything else is not an answer that
  // can be read.
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.data());
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(answer);
  if (at < start || at - start >= block.size()) return false;
  value = VersionValue(block, static_cast<std::size_t>(at - start), length, is_string);
  return true;
}

// Whether the program's version resources lie inside the file, read with
// plain file reads. A file that cannot be opened is left to the system,
// which cannot read it either.
bool ResourcesWithinFile(const std::string& file) {
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (handle == INVALID_HANDLE_VALUE) return true;
  LARGE_INTEGER size;
  bool within = true;
  if (GetFileSizeEx(handle, &size)) {
    const ReadAt read = [handle](std::uint64_t offset, void* out, std::size_t count) {
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(offset);
      DWORD got = 0;
      return SetFilePointerEx(handle, at, NULL, FILE_BEGIN) &&
             ReadFile(handle, out, ClampToDword(count), &got, NULL) && got == count;
    };
    within = VersionResourcesWithinFile(static_cast<std::uint64_t>(size.QuadPart), read);
  }
  CloseHandle(handle);
  return within;
}

// FIND_FIRST_EX_LARGE_FETCH, which older headers lack.
constexpr DWORD kLargeFetch = 2;

// The last-write time of a found entry as FileAge gives it.
std::int64_t AgeOf(DWORD attributes, const FILETIME& written) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
    return -1;
  }
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

// The ANSI form of a name as the ANSI calls give it; false when it does
// not convert back to the same name.
bool AnsiName(const wchar_t* wide, std::string& ansi) {
  ansi.clear();
  if (*wide == L'\0') return true;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, NULL, 0, NULL, NULL);
  if (n <= 1) return false;
  ansi.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, &ansi[0], n, NULL, NULL);
  ansi.resize(std::strlen(ansi.c_str()));
  return win32_detail::Utf16(ansi) == std::wstring(wide);
}

}  // namespace

std::string Win32Files::FullPath(const std::string& name) {
  if (name.empty()) return std::string();
  return win32_detail::GrowingText(MAX_PATH, [&name](char* buffer, DWORD size) {
    return GetFullPathNameA(name.c_str(), size, buffer, NULL);
  });
}

bool Win32Files::FileExists(const std::string& name) { return win32_detail::IsFile(name); }

bool Win32Files::SetCurrentDir(const std::string& dir) {
  return SetCurrentDirectoryA(dir.c_str()) != FALSE;
}

std::unique_ptr<ByteSource> Win32Files::OpenForReading(const std::string& name) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ByteSource>(new FileSource(file));
}

std::int64_t Win32Files::FileAge(const std::string& name) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(name.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  FindClose(find);
  return AgeOf(data.dwFileAttributes, data.ftLastWriteTime);
}

std::vector<FolderEntry> Win32Files::ListFolder() {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW data;
  // A larger fetch per call where the system knows it (Windows 7 on).
  HANDLE find =
      FindFirstFileExW(L"*", FindExInfoStandard, &data, FindExSearchNameMatch, NULL, kLargeFetch);
  if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    find = FindFirstFileExW(L"*", FindExInfoStandard, &data, FindExSearchNameMatch, NULL, 0);
  }
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) {
      continue;
    }
    FolderEntry entry;
    // Listed in UTF-16, so that a name the code page cannot hold is known
    // for one: its ANSI form is what the ANSI calls give, but no longer the
    // name the system matches and looks up.
    const bool name_exact = AnsiName(data.cFileName, entry.name);
    const bool alias_exact = AnsiName(data.cAlternateFileName, entry.short_name);
    entry.exact = name_exact && alias_exact;
    entry.attributes = data.dwFileAttributes;
    entry.age = AgeOf(data.dwFileAttributes, data.ftLastWriteTime);
    entries.push_back(entry);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

std::vector<DirEntry> Win32Files::FindFiles(const std::string& pattern,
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

namespace win32_detail {

bool SystemVersionBlock(const std::string& file, std::uint32_t& size,
                        std::vector<std::uint8_t>& block) {
  size = 0;
  block.clear();
  // Every size the file gives is bounded by the file before the system
  // reads the resource: one reaching past its end would be read from past
  // the end of the file's mapping.
  if (!ResourcesWithinFile(file)) return false;
  DWORD handle = 0;
  const DWORD reported = GetFileVersionInfoSizeA(file.c_str(), &handle);
  // No version resource can need a larger block: a damaged one.
  if (reported == 0 || reported > kMostVersionBlock) return false;
  size = reported;
  // The block is the size the system asked for; the zeros after it are
  // room should VerQueryValueA write its copies of strings beyond it.
  block.assign(std::size_t{reported} * 2 + 8, 0);
  if (!GetFileVersionInfoA(file.c_str(), 0, reported, block.data())) {
    block.clear();
    return true;
  }
  // VerQueryValueA walks the tree by the lengths it holds: they must lie
  // within the block the system filled.
  if (!VersionTreeWithinBlock(std::vector<std::uint8_t>(block.begin(), block.begin() + reported))) {
    size = 0;
    block.clear();
    return false;
  }
  return true;
}

}  // namespace win32_detail

VersionStrings Win32Files::ReadVersionStrings(const std::string& file,
                                              const std::vector<std::string>& keys) {
  VersionStrings version;
  std::vector<std::uint8_t> block;
  win32_detail::SystemVersionBlock(file, version.size, block);
  if (block.empty()) return version;
  version.read = true;
  std::string table;
  if (!QueryValue(block, "\\VarFileInfo\\Translation", false, table)) return version;
  for (const std::string& code : TranslationCodes(table)) {
    VersionStrings::Translation translation;
    translation.code = code;
    for (const std::string& key : keys) {
      std::string value;
      if (QueryValue(block, "\\StringFileInfo\\" + code + "\\" + key, true, value)) {
        translation.values.push_back(value);
      } else {
        translation.values.push_back(std::nullopt);
      }
    }
    version.translations.push_back(translation);
  }
  return version;
}

}  // namespace pelvane
