/*
 * Answers file calls from the table and the folder set that a test fills through AddFile and
 * AddDir. Normalize turns names into the absolute keys of both, while ReadVersionStrings looks its
 * file up as given. FindFiles and ListFolder share EntriesOf, and OpenForReading passes a file's
 * bytes to a StringSource that counts them and can fail partway. FileExists and FileAge only count
 * as lookups; the other overridden operations log themselves before the outcome is known, so
 * failed calls show up too.
 */
#include "fake_files.h"

#include <algorithm>

#include "project/text.h"

namespace pelvane::testing {
namespace {

class StringSource : public ByteSource {
 public:
  StringSource(std::vector<std::string> chunks, std::size_t* counter, long fail_after)
      : chunks_(std::move(chunks)), counter_(counter), fail_after_(fail_after) {}
  // Gives at most the rest of one chunk per call, so callers meet short reads. Used-up and empty
  // chunks are skipped first, which leaves 0 to mean the end. With one chunk of 6 bytes,
  // fail_after 4 and reads of 3, the results are 3, 1 and -1. The end is tested before the
  // failure, so a limit equal to the total length never fails.
  long Read(char* buffer, std::size_t size) override {
    while (index_ < chunks_.size() && offset_ >= chunks_[index_].size()) {
      ++index_;
      offset_ = 0;
    }
    if (index_ >= chunks_.size()) return 0;
    if (fail_after_ >= 0 && delivered_ >= static_cast<std::size_t>(fail_after_)) return -1;
    std::size_t n = std::min(size, chunks_[index_].size() - offset_);
    if (fail_after_ >= 0) n = std::min(n, static_cast<std::size_t>(fail_after_) - delivered_);
    std::copy_n(chunks_[index_].data() + offset_, n, buffer);
    offset_ += n;
    delivered_ += n;
    if (counter_) *counter_ += n;
    return static_cast<long>(n);
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t index_ = 0, offset_ = 0, delivered_ = 0;
  std::size_t* counter_;
  long fail_after_;
};

}  // namespace

std::unique_ptr<ByteSource> ChunkSource(std::vector<std::string> chunks, std::size_t* counter,
                                        long fail_after) {
  return std::make_unique<StringSource>(std::move(chunks), counter, fail_after);
}

// Registers each folder above the path, and stops once it has added one as short as a drive root
// such as C:\.
void FakeFiles::AddParents(const std::string& full) {
  for (std::string dir = DirectoryPart(full); !dir.empty(); dir = DirectoryPart(dir)) {
    dirs.insert(dir);
    if (dir.size() <= 3) break;
  }
}

void FakeFiles::AddFile(const std::string& path, const std::string& bytes, std::int64_t age) {
  const std::string full = Normalize(path);
  // Adding a path again replaces its bytes and age but keeps its other settings, such as
  // attributes or a lock.
  File& f = table[full];
  f.bytes = bytes;
  f.age = age;
  AddParents(full);
}

void FakeFiles::AddDir(const std::string& path, std::uint32_t attributes) {
  const std::string full = Normalize(path);
  dirs.insert(full);
  // Such a folder is then in both dirs and table, so code that reads the table has to check dirs
  // to tell it from a file.
  if (attributes != kAttrDirectory) table[full].attributes = attributes;  // remembered for searches
  AddParents(full);
}

std::string FakeFiles::Normalize(const std::string& name) const {
  std::string path = ReplaceAll(name, "/", "\\");
  // As the system does: a \\?\ path is taken as written; a network or
  // device path keeps its first two parts as its root.
  if (path.compare(0, 4, "\\\\?\\") == 0) return path;
  std::string root, rest;
  if (path.compare(0, 2, "\\\\") == 0) {
    const std::size_t server_end = path.find('\\', 2);
    const std::size_t share_end =
        server_end == std::string::npos ? server_end : path.find('\\', server_end + 1);
    if (share_end == std::string::npos) return path;
    root = path.substr(0, share_end + 1);
    rest = path.substr(share_end + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2) + "\\";
    rest = path.size() > 2 && path[2] == '\\' ? path.substr(3) : path.substr(2);
  } else if (!path.empty() && path[0] == '\\') {
    root = cwd.substr(0, 2) + "\\";
    rest = path.substr(1);
  } else if (cwd.compare(0, 2, "\\\\") == 0) {
    // The joined path starts with two backslashes, so the second call takes one of the branches
    // above and does not come back here.
    return Normalize(cwd + "\\" + path);
  } else {
    root = cwd.substr(0, 3);
    rest = cwd.substr(3) + "\\" + path;
  }
  std::vector<std::string> parts;
  std::string part;
  const bool trailing =
      !rest.empty() && rest.back() == '\\' && !path.empty() && path.back() == '\\';
  // The added separator makes the loop store the last part too; the trailing flag is worked out
  // before it for that reason.
  rest.push_back('\\');
  for (char c : rest) {
    if (c != '\\') {
      part.push_back(c);
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
  if (trailing && !parts.empty()) out += "\\";
  return out;
}

std::string FakeFiles::FullPath(const std::string& name) {
  calls_.push_back("FullPath " + name);
  if (name.empty() || Fails("FullPath")) return std::string();
  return Normalize(name);
}

bool FakeFiles::FileExists(const std::string& name) {
  ++lookups;
  if (name.empty()) return false;
  const std::string full = Normalize(name);
  return table.count(full) != 0 && dirs.count(full) == 0;
}

bool FakeFiles::SetCurrentDir(const std::string& dir) {
  calls_.push_back("SetCurrentDir " + dir);
  if (dir.empty() || Fails("SetCurrentDir")) return false;
  const std::string full = Normalize(dir);
  // A drive root is accepted even if nothing was ever added under it.
  if (!dirs.count(full) && full.size() > 3) return false;
  cwd = full;
  return true;
}

std::unique_ptr<ByteSource> FakeFiles::OpenForReading(const std::string& name) {
  calls_.push_back("OpenForReading " + name);
  auto it = table.find(Normalize(name));
  if (it == table.end() || it->second.locked_for_writing || Fails("OpenForReading")) return nullptr;
  return ChunkSource({it->second.bytes}, &bytes_read, it->second.fail_read_after);
}

std::int64_t FakeFiles::FileAge(const std::string& name) {
  ++lookups;
  auto it = table.find(Normalize(name));
  return it == table.end() ? -1 : it->second.age;
}

std::vector<FolderEntry> FakeFiles::EntriesOf(const std::string& folder) const {
  std::vector<FolderEntry> out;
  auto consider = [&](const std::string& full, const File* file, bool is_dir) {
    // Lets through direct children only; the length test keeps a folder from being listed as its
    // own entry.
    if (!EqualsIgnoreCase(DirectoryPart(full), folder) || full.size() <= folder.size()) return;
    FolderEntry entry;
    entry.name = NamePart(full);
    entry.attributes = file ? file->attributes : kAttrDirectory;
    if (is_dir) entry.attributes |= kAttrDirectory;
    if (file) entry.short_name = file->short_name;
    if (file) entry.exact = file->exact_name;
    entry.age = is_dir || !file ? -1 : file->age;
    out.push_back(entry);
  };
  for (const std::string& d : dirs) {
    auto it = table.find(d);
    consider(d, it == table.end() ? nullptr : &it->second, true);
  }
  for (const auto& [path, file] : table) {
    // A folder with special attributes was already listed from dirs and would otherwise appear
    // twice.
    if (!dirs.count(path)) consider(path, &file, false);
  }
  return out;
}

std::vector<DirEntry> FakeFiles::FindFiles(const std::string& pattern, std::uint32_t mask) {
  calls_.push_back("FindFiles " + pattern + " " + std::to_string(mask));
  // Only these four attributes can rule an entry out, each when the mask lacks it. A mask of 0
  // gives plain files alone; kAttrDirectory adds folders but still leaves out hidden ones.
  const std::uint32_t exclude = ~mask & (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory);
  const std::string folder =
      Normalize(DirectoryPart(pattern).empty() ? cwd : DirectoryPart(pattern));
  // Apart from a bare "*", only the extension of the pattern counts; the part before it is not
  // compared.
  const std::string wanted = UpperAscii(ExtensionOf(NamePart(pattern)));
  std::vector<DirEntry> out;
  if (NamePart(pattern) == "*" && (exclude & kAttrDirectory) == 0 && folder.size() > 3) {
    out.push_back({".", kAttrDirectory});
    out.push_back({"..", kAttrDirectory});
  }
  for (const FolderEntry& entry : EntriesOf(folder)) {
    // As the system does, a name matches by its 8.3 alias too.
    const bool matches =
        NamePart(pattern) == "*" || UpperAscii(ExtensionOf(entry.name)) == wanted ||
        (!entry.short_name.empty() && UpperAscii(ExtensionOf(entry.short_name)) == wanted);
    if (matches && (entry.attributes & exclude) == 0) out.push_back({entry.name, entry.attributes});
  }
  return out;
}

std::vector<FolderEntry> FakeFiles::ListFolder() {
  calls_.push_back("ListFolder " + cwd);
  return EntriesOf(Normalize(cwd));
}

VersionStrings FakeFiles::ReadVersionStrings(const std::string& file,
                                             const std::vector<std::string>& keys) {
  calls_.push_back("ReadVersionStrings " + file);
  VersionStrings version;
  auto it = versions.find(file);
  if (it == versions.end()) return version;
  version.size = it->second.size;
  if (version.size == 0 || it->second.unreadable) return version;
  version.read = true;
  for (const auto& [code, values] : it->second.translations) {
    VersionStrings::Translation translation;
    translation.code = code;
    for (const std::string& key : keys) {
      auto value = values.find(key);
      // A missing key still takes a place, so that values[i] belongs to keys[i].
      if (value == values.end()) translation.values.push_back(std::nullopt);
      else translation.values.push_back(value->second);
    }
    version.translations.push_back(translation);
  }
  return version;
}

}  // namespace pelvane::testing
