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
    bool locked_for_writing = false;  // another program has it open for writing
    bool read_only = false;
    bool unreadable = false;    // the settings stores cannot open it (it still exists)
    long fail_read_after = -1;  // a read past this many bytes fails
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

  void AddFile(const std::string& path, const std::string& bytes = "", std::int64_t age = 1000);
  void AddDir(const std::string& path, std::uint32_t attributes = kAttrDirectory);
  std::string Normalize(const std::string& name) const;

  std::string FullPath(const std::string& name) override;
  bool FileExists(const std::string& name) override;
  bool SetCurrentDir(const std::string& dir) override;
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::int64_t FileAge(const std::string& name) override;
  std::vector<DirEntry> FindFiles(const std::string& pattern, std::uint32_t mask) override;
  VersionStrings ReadVersionStrings(const std::string& file,
                                    const std::vector<std::string>& keys) override;

 private:
  bool Fails(const std::string& op) const { return failing.count(op) != 0; }
  void AddParents(const std::string& full);
  CallLog& calls_;
};

}  // namespace pelvane::testing
