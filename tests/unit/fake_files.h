// The recording fake of the files and folders: a drive held in memory,
// with a current folder. Operations named in `failing` fail.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_common.h"
#include "platform/files.h"

namespace pelvane::testing {

// The chunks a pipe or a file delivers, a read past `fail_after` bytes failing.
std::unique_ptr<ByteSource> ChunkSource(std::vector<std::string> chunks,
                                        std::size_t* counter = nullptr, long fail_after = -1);

class FakeFiles : public Files {
 public:
  struct File {
    std::string bytes;
    std::int64_t age = 1000;
    std::uint32_t attributes = kAttrArchive;
    std::string short_name;           // the 8.3 alias; searches match it too
    bool exact_name = true;           // false: a name the code page cannot hold
    bool locked_for_writing = false;  // another program has it open for writing
    bool read_only = false;
    bool held_open = false;     // another program holds it open without sharing it
    long fail_read_after = -1;  // a read past this many bytes fails
    int links = 1;              // its names (hard links)
  };
  struct VersionResource {
    std::uint32_t size = 0;
    bool unreadable = false;
    // translation code -> key -> value
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> translations;
  };

  explicit FakeFiles(CallLog& calls) : calls_(calls) {}

  std::string cwd = "C:\\";
  std::map<std::string, File, CaseLess> table;  // full path -> file
  std::set<std::string, CaseLess> dirs;         // full paths
  std::map<std::string, VersionResource, CaseLess> versions;
  std::set<std::string> failing;
  std::size_t bytes_read = 0;
  std::size_t lookups = 0;  // FileExists and FileAge: one round trip each on a real disk

  void AddFile(const std::string& path, const std::string& bytes = "", std::int64_t age = 1000);
  void AddDir(const std::string& path, std::uint32_t attributes = kAttrDirectory);
  std::string Normalize(const std::string& name) const;

  std::string FullPath(const std::string& name) override;
  bool FileExists(const std::string& name) override;
  bool SetCurrentDir(const std::string& dir) override;
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::int64_t FileAge(const std::string& name) override;
  std::vector<DirEntry> FindFiles(const std::string& pattern, std::uint32_t mask) override;
  std::vector<FolderEntry> ListFolder() override;
  VersionStrings ReadVersionStrings(const std::string& file,
                                    const std::vector<std::string>& keys) override;

 private:
  bool Fails(const std::string& op) const { return failing.count(op) != 0; }
  void AddParents(const std::string& full);
  // The entries of `folder` as the system lists them: folders, then files.
  std::vector<FolderEntry> EntriesOf(const std::string& folder) const;
  CallLog& calls_;
};

}  // namespace pelvane::testing
