// Files and folders: names, existence, the current folder, reading, the
// entries of a folder and the version strings of a program file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelvane {

// A source of bytes: an opened file or the read end of a pipe.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes. Returns the count read; 0 at the end;
  // -1 when the read fails.
  virtual long Read(char* buffer, std::size_t size) = 0;
};

struct DirEntry {
  std::string name;
  std::uint32_t attributes = 0;
};

// One entry of a folder listing, with what the listing itself carries.
struct FolderEntry {
  std::string name;
  std::string short_name;  // the 8.3 alias the system gave it; "" when none
  std::uint32_t attributes = 0;
  std::int64_t age = -1;  // as FileAge gives it: -1 for a folder
  // The name and the alias are the entry's own in the ANSI code page, not
  // stand-ins ('?', a look-alike) for characters the code page lacks.
  bool exact = true;
};

enum FileAttribute : std::uint32_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
};

// The string values of a file's version resource.
struct VersionStrings {
  struct Translation {
    std::string code;                                // language and code page, "041204B0"
    std::vector<std::optional<std::string>> values;  // one per key asked; none when absent
  };
  std::uint32_t size = 0;                 // bytes of the resource; 0 when the file has none
  bool read = false;                      // the resource could be read
  std::vector<Translation> translations;  // table order; none when the table is missing
};

class Files {
 public:
  virtual ~Files() = default;
  // GetFullPathNameA; "" for "" and when the system cannot expand it.
  virtual std::string FullPath(const std::string& name) = 0;
  // An existing file that is not a directory.
  virtual bool FileExists(const std::string& name) = 0;
  virtual bool SetCurrentDir(const std::string& dir) = 0;
  // Opens for reading with read sharing only; nullptr when it cannot.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& name) = 0;
  // Last-write time as local DOS date and time (two-second steps); -1 when
  // the file is missing.
  virtual std::int64_t FileAge(const std::string& name) = 0;
  // The entries matching `pattern` that the attribute mask admits: hidden,
  // system, volume and directory entries only when the mask names them
  // (the Delphi VCL's FindFirst rule).
  virtual std::vector<DirEntry> FindFiles(const std::string& pattern,
                                          std::uint32_t attribute_mask) = 0;
  // Every entry of the current folder (hidden, system and folders too, "."
  // and ".." left out) in the order the system lists them, read in one
  // pass: the names, attributes and ages come from the listing, with no
  // lookup per entry.
  virtual std::vector<FolderEntry> ListFolder() = 0;
  // The values of `keys` under each translation of the file's version
  // resource.
  virtual VersionStrings ReadVersionStrings(const std::string& file,
                                            const std::vector<std::string>& keys) = 0;
};

}  // namespace pelvane
