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

// VerQueryValueA on a block; `value` receives the answer's bytes (for a
// string value, up to its NUL).
bool QueryValue(const std::vector<std::uint8_t>& block, const std::string& sub_block,
                bool is_string, std::string& value) {
  if (block.empty()) return false;
  // VerQueryValueA may write into the block (the ANSI copies of its
  // strings go to the spare room GetFileVersionInfoA leaves), so it gets a
  // copy of its own, alive until the answer has been copied out.
  std::vector<std::uint8_t> writable(block);
  LPVOID answer = NULL;
  UINT length = 0;
  if (!VerQueryValueA(writable.data(), sub_block.c_str(), &answer, &length) || answer == NULL) {
    return false;
  }
  // The answer points into the block (into its spare room for the ANSI
  // copy of a string); anything else is not an answer that can be read.
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(writable.data());
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(answer);
  if (at < start || at - start >= writable.size()) return false;
  value = VersionValue(writable, static_cast<std::size_t>(at - start), length, is_string);
  return true;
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

bool QuickVersionBlock(const std::string& file, std::vector<std::uint8_t>& block) {
  // As data, not as an image: Wine makes a costly image mapping of the
  // whole program, which GetFileVersionInfoSizeA and GetFileVersionInfoA
  // each do again; this costs a tenth of the pair.
  const HMODULE module = LoadLibraryExA(file.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (module == NULL) return false;
  const HRSRC found =
      FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));  // RT_VERSION
  const HGLOBAL loaded = found != NULL ? LoadResource(module, found) : NULL;
  const void* resource = loaded != NULL ? LockResource(loaded) : NULL;
  if (resource != NULL) {
    block = VersionBlock(static_cast<const std::uint8_t*>(resource), SizeofResource(module, found));
  }
  FreeLibrary(module);
  return !block.empty();
}

bool SystemVersionBlock(const std::string& file, std::uint32_t& size,
                        std::vector<std::uint8_t>& block) {
  DWORD handle = 0;
  size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  if (size == 0) return false;
  block.assign(size, 0);
  if (GetFileVersionInfoA(file.c_str(), 0, size, block.data())) return true;
  block.clear();
  return false;
}

}  // namespace win32_detail

VersionStrings Win32Files::ReadVersionStrings(const std::string& file,
                                              const std::vector<std::string>& keys) {
  VersionStrings version;
  std::vector<std::uint8_t> block;
  if (!win32_detail::QuickVersionBlock(file, block) &&
      !win32_detail::SystemVersionBlock(file, version.size, block)) {
    return version;
  }
  version.size = static_cast<std::uint32_t>(block.size());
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
