#include "platform/version_value.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelvane {

std::string VersionValue(const std::vector<std::uint8_t>& block, std::size_t offset,
                         std::uint32_t length, bool is_string) {
  if (offset >= block.size()) return std::string();
  const std::size_t room = block.size() - offset;
  std::size_t n = 0;
  if (is_string) {
    while (n < room && block[offset + n] != 0) ++n;
  } else {
    n = length < room ? length : room;
  }
  return std::string(reinterpret_cast<const char*>(block.data()) + offset, n);
}

namespace {

// The file's bytes through `read`, each range checked against the size.
class FileBytes {
 public:
  FileBytes(std::uint64_t size, const ReadAt& read) : size_(size), read_(read) {}

  bool Within(std::uint64_t at, std::uint64_t count) const {
    return at <= size_ && count <= size_ - at;
  }
  bool Read(std::uint64_t at, void* out, std::size_t count) const {
    return Within(at, count) && (count == 0 || read_(at, out, count));
  }
  bool U16(std::uint64_t at, std::uint32_t& value) const {
    std::uint8_t b[2];
    if (!Read(at, b, sizeof b)) return false;
    value = b[0] | static_cast<std::uint32_t>(b[1]) << 8;
    return true;
  }
  bool U32(std::uint64_t at, std::uint32_t& value) const {
    std::uint8_t b[4];
    if (!Read(at, b, sizeof b)) return false;
    value = b[0] | static_cast<std::uint32_t>(b[1]) << 8 | static_cast<std::uint32_t>(b[2]) << 16 |
            static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }

 private:
  std::uint64_t size_;
  const ReadAt& read_;
};

// Entries read from resource directories or tables, at most: a program
// has a few dozen; a damaged one could name millions.
constexpr std::uint64_t kMostEntries = 4096;
constexpr std::uint32_t kVersionType = 16;  // RT_VERSION
constexpr std::uint32_t kHighBit = 0x80000000u;

std::uint32_t Le32(const std::uint8_t* b) {
  return b[0] | static_cast<std::uint32_t>(b[1]) << 8 | static_cast<std::uint32_t>(b[2]) << 16 |
         static_cast<std::uint32_t>(b[3]) << 24;
}

// A section as the system finds an address in a file: by the bytes the
// file holds for it (SizeOfRawData), not its size once loaded, whose tail
// the file has no bytes for.
struct Section {
  std::uint32_t address, raw_size, raw;
};

// A 32/64-bit program: the resource directory's RT_VERSION branch, down
// to each resource's data, inside the file.
bool PeVersionsWithin(const FileBytes& file, std::uint64_t pe) {
  std::uint32_t section_count = 0, optional_size = 0, magic = 0;
  if (!file.U16(pe + 6, section_count) || !file.U16(pe + 20, optional_size)) return false;
  const std::uint64_t optional = pe + 24;
  if (!file.U16(optional, magic)) return false;
  std::uint64_t directories = 0;
  if (magic == 0x10B) {
    directories = optional + 96;
  } else if (magic == 0x20B) {
    directories = optional + 112;
  } else {
    return false;  // no layout the system loads
  }
  std::uint32_t directory_count = 0, root_rva = 0;
  if (!file.U32(directories - 4, directory_count)) return false;
  if (directory_count <= 2) return true;  // no resource directory at all
  if (!file.U32(directories + 2 * 8, root_rva)) return false;
  if (root_rva == 0) return true;

  const std::uint64_t table = optional + optional_size;
  if (!file.Within(table, std::uint64_t{40} * section_count)) return false;
  std::vector<std::uint8_t> raw_table(std::size_t{40} * section_count);
  if (!file.Read(table, raw_table.data(), raw_table.size())) return false;
  std::vector<Section> sections;
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const std::uint8_t* entry = raw_table.data() + std::size_t{40} * i;
    sections.push_back({Le32(entry + 12), Le32(entry + 16), Le32(entry + 20)});
  }
  // Where `count` bytes at `rva` stand in the file; false when no section
  // holds them or the file ends first.
  const auto at_rva = [&](std::uint32_t rva, std::uint64_t count, std::uint64_t& offset) {
    for (const Section& s : sections) {
      if (rva >= s.address && rva - s.address < s.raw_size) {
        offset = std::uint64_t{s.raw} + (rva - s.address);
        return file.Within(offset, count);
      }
    }
    return false;
  };
  std::uint64_t root = 0;
  if (!at_rva(root_rva, 16, root)) return false;

  std::uint64_t visited = 0;
  // The (name, offset) entries of the directory at `offset` from the root.
  const auto entries = [&](std::uint64_t offset,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
    const std::uint64_t at = root + offset;
    std::uint32_t named = 0, ids = 0;
    if (!file.U16(at + 12, named) || !file.U16(at + 14, ids)) return false;
    const std::uint64_t count = std::uint64_t{named} + ids;
    visited += count;
    if (visited > kMostEntries) return false;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * 8));
    if (!file.Read(at + 16, raw.data(), raw.size())) return false;
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
      out.emplace_back(Le32(raw.data() + 8 * i), Le32(raw.data() + 8 * i + 4));
    }
    return true;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types, names, languages;
  if (!entries(0, types)) return false;
  for (const auto& type : types) {
    if (type.first != kVersionType) continue;
    if (!(type.second & kHighBit) || !entries(type.second & ~kHighBit, names)) return false;
    for (const auto& name : names) {
      if (!(name.second & kHighBit) || !entries(name.second & ~kHighBit, languages)) return false;
      for (const auto& language : languages) {
        if (language.second & kHighBit) return false;  // a directory where data belongs
        std::uint32_t data_rva = 0, data_size = 0;
        std::uint64_t data = 0;
        if (!file.U32(root + language.second, data_rva) ||
            !file.U32(root + language.second + 4, data_size) ||
            !at_rva(data_rva, data_size, data)) {
          return false;
        }
      }
    }
  }
  return true;
}

// A 16-bit program: each RT_VERSION entry of the resource table inside the
// file.
bool NeVersionsWithin(const FileBytes& file, std::uint64_t ne) {
  std::uint32_t table = 0, resident_names = 0, shift = 0;
  if (!file.U16(ne + 0x24, table) || !file.U16(ne + 0x26, resident_names)) return false;
  if (table == resident_names) return true;  // no resource table
  std::uint64_t at = ne + table;
  if (!file.U16(at, shift) || shift > 16) return false;
  at += 2;
  std::uint64_t visited = 0;
  for (;;) {
    std::uint32_t type = 0, count = 0;
    if (!file.U16(at, type)) return false;
    if (type == 0) return true;
    if (!file.U16(at + 2, count)) return false;
    visited += count + 1;
    if (visited > kMostEntries) return false;
    at += 8;
    for (std::uint32_t i = 0; i < count; ++i, at += 12) {
      std::uint32_t offset = 0, length = 0;
      if (!file.U16(at, offset) || !file.U16(at + 2, length)) return false;
      if (type == (0x8000 | kVersionType) &&
          !file.Within(std::uint64_t{offset} << shift, std::uint64_t{length} << shift)) {
        return false;
      }
    }
  }
}

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

std::uint32_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

// One node of a version tree at `at`, inside its parent's end; its
// children down to `depth` 3 (a string or a Var).
bool NodeWithin(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end, bool wide,
                int depth) {
  const std::size_t header = wide ? 6 : 4;
  if (at > end || end - at < header) return false;
  const std::size_t length = Le16(b, at);
  if (length < header || length > end - at) return false;
  const std::size_t node_end = at + length;
  std::size_t key = at + header;
  if (wide) {
    while (key + 2 <= node_end && (b[key] | b[key + 1]) != 0) key += 2;
    if (key + 2 > node_end) return false;
    key += 2;
  } else {
    while (key < node_end && b[key] != 0) ++key;
    if (key >= node_end) return false;
    ++key;
  }
  if (depth == 3) return true;
  const std::size_t value_length = Le16(b, at + 2);
  const bool text = wide && Le16(b, at + 4) == 1;
  std::size_t child = Align4(Align4(key) + value_length * (text ? 2 : 1));
  while (child < node_end) {
    // Padding after the last child, or a zero length: the children end.
    if (node_end - child < header || Le16(b, child) == 0) break;
    if (!NodeWithin(b, child, node_end, wide, depth + 1)) return false;
    child = Align4(child + Le16(b, child));
  }
  return true;
}

}  // namespace

bool VersionResourcesWithinFile(std::uint64_t file_size, const ReadAt& read) {
  const FileBytes file(file_size, read);
  std::uint8_t mz[2];
  std::uint32_t header = 0;
  if (!file.Read(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z' || !file.U32(0x3C, header)) {
    return true;
  }
  std::uint8_t signature[4];
  if (!file.Read(header, signature, 2)) return true;
  if (signature[0] == 'N' && signature[1] == 'E') return NeVersionsWithin(file, header);
  if (!file.Read(header, signature, 4)) return true;
  if (std::memcmp(signature, "PE\0\0", 4) == 0) return PeVersionsWithin(file, header);
  return true;
}

bool VersionTreeWithinBlock(const std::vector<std::uint8_t>& block) {
  static const char kKey[] = "VS_VERSION_INFO";  // 15 characters and the NUL
  const auto narrow_key = [&block] {
    return block.size() >= 4 + sizeof kKey && std::memcmp(&block[4], kKey, sizeof kKey) == 0;
  };
  const auto wide_key = [&block] {
    if (block.size() < 6 + 2 * sizeof kKey) return false;
    for (std::size_t i = 0; i < sizeof kKey; ++i) {
      if (block[6 + 2 * i] != static_cast<std::uint8_t>(kKey[i]) || block[7 + 2 * i] != 0) {
        return false;
      }
    }
    return true;
  };
  if (wide_key()) return NodeWithin(block, 0, block.size(), true, 0);
  if (narrow_key()) return NodeWithin(block, 0, block.size(), false, 0);
  return false;
}

std::vector<std::string> TranslationCodes(const std::string& table) {
  const auto little16 = [&table](std::size_t at) {
    return static_cast<unsigned char>(table[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(table[at + 1])) << 8);
  };
  std::vector<std::string> codes;
  for (std::size_t entry = 0; entry < table.size() / 4; ++entry) {
    char code[9];
    std::snprintf(code, sizeof code, "%.4X%.4X", little16(entry * 4), little16(entry * 4 + 2));
    codes.push_back(code);
  }
  return codes;
}

}  // namespace pelvane
