// The two ways of reading the host's version strings, timed by the bench
// driver as whole processes:
//
//   version_read.exe system <file> <rounds>
//   version_read.exe data <file> <rounds>
//   version_read.exe none <file> <rounds>
//
// "system" reads them as Pelvane does (the file's resources checked
// against its size, GetFileVersionInfoSizeA, GetFileVersionInfoA, the
// tree checked, VerQueryValueA for the translation table and ten keys);
// "data" maps the program as data, copies its version resource and finds
// the same values by walking the VS_VERSIONINFO tree itself, which is what
// a reading of its own would cost at the least; "none" only starts. Each
// reads `rounds` times, and prints how many values it found.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/version_value.h"
#include "platform/win32/win32_system.h"

namespace {

const char* const kKeys[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"};

std::size_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | static_cast<std::size_t>(b[at + 1]) << 8;
}
std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// The node under `parent` whose UTF-16 key is `key`; 0 when none. The
// tree has been checked to lie inside the block.
std::size_t Child(const std::vector<std::uint8_t>& b, std::size_t parent, const std::string& key) {
  std::size_t k = parent + 6;
  while (Le16(b, k) != 0) k += 2;
  const bool text = Le16(b, parent + 4) == 1;
  std::size_t child = Align4(Align4(k + 2) + Le16(b, parent + 2) * (text ? 2 : 1));
  const std::size_t end = parent + Le16(b, parent);
  while (child + 6 <= end && Le16(b, child) != 0) {
    std::size_t i = 0;
    while (i < key.size() && Le16(b, child + 6 + 2 * i) == static_cast<unsigned char>(key[i])) ++i;
    if (i == key.size() && Le16(b, child + 6 + 2 * i) == 0) return child;
    child = Align4(child + Le16(b, child));
  }
  return 0;
}

int DataRead(const std::string& file) {
  const HMODULE module = LoadLibraryExA(file.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (module == NULL) return 0;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  const HGLOBAL loaded = found != NULL ? LoadResource(module, found) : NULL;
  const auto* resource = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : NULL);
  std::vector<std::uint8_t> block;
  if (resource != NULL) block.assign(resource, resource + SizeofResource(module, found));
  FreeLibrary(module);
  if (!pelvane::VersionTreeWithinBlock(block)) return 0;
  int values = 0;
  const std::size_t vars = Child(block, 0, "VarFileInfo");
  const std::size_t table = vars ? Child(block, vars, "Translation") : 0;
  if (table == 0) return 0;
  std::size_t k = table + 6;
  while (Le16(block, k) != 0) k += 2;
  const std::size_t value = Align4(k + 2);
  char code[9];
  std::snprintf(code, sizeof code, "%.4X%.4X", static_cast<unsigned>(Le16(block, value)),
                static_cast<unsigned>(Le16(block, value + 2)));
  const std::size_t strings = Child(block, 0, "StringFileInfo");
  const std::size_t codes = strings ? Child(block, strings, code) : 0;
  for (const char* key : kKeys) {
    if (codes && Child(block, codes, key)) ++values;
  }
  return values;
}

int SystemRead(pelvane::Win32Files& files, const std::string& file) {
  const pelvane::VersionStrings version =
      files.ReadVersionStrings(file, std::vector<std::string>(std::begin(kKeys), std::end(kKeys)));
  int values = 0;
  for (const auto& translation : version.translations) {
    for (const auto& v : translation.values) values += v ? 1 : 0;
    break;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string how = argv[1], file = argv[2];
  const int rounds = std::atoi(argv[3]);
  pelvane::Win32Files files;
  int values = 0;
  for (int i = 0; i < rounds; ++i) {
    if (how == "system") values = SystemRead(files, file);
    else if (how == "data") values = DataRead(file);
  }
  std::printf("%d values\n", values);
  return 0;
}
