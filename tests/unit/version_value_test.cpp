// Taking a version query's answer out of its block; the translation codes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/version_value.h"

namespace pelvane {
namespace {

// A block as VerQueryValueA leaves it: the ANSI copy of a string in the
// spare room, followed by whatever the block holds next. The Korean value
// is code page 949: two bytes per Hangul syllable.
const std::string kHangul = "2009 \xBA\xA3\xBD\xBA\xC4\xDA";  // "2009 베스코"

std::vector<std::uint8_t> Block(const std::string& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(VersionValue, AnswersTakenFromTheBlock) {
  const std::string table("\x12\x04\xB0\x04\x09\x04\xB0\x04", 8);
  struct Case {
    const char* name;
    std::string block;
    std::size_t offset;
    std::uint32_t length;  // as the query reported it
    bool is_string;
    std::string value;
  };
  const Case cases[] = {
      // Characters, not bytes: 8 for 11 bytes of text.
      {"length in characters, shorter than the bytes",
       "pad" + kHangul + std::string(1, '\0') + "next", 3, 8, true, kHangul},
      {"length with the NUL counted", std::string("3.1.4\0next", 10), 0, 6, true, "3.1.4"},
      {"length longer than the text", std::string("3.1\0next", 8), 0, 8, true, "3.1"},
      {"empty value", std::string("\0next", 5), 0, 0, true, ""},
      {"no NUL before the block ends", "xx3.1.4", 2, 2, true, "3.1.4"},
      {"translation table: the reported bytes", table + "tail", 0, 8, false, table},
      {"table cut at the block's end", table.substr(0, 6), 0, 8, false, table.substr(0, 6)},
      {"offset past the block", "abc", 3, 1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionValue(Block(c.block), c.offset, c.length, c.is_string), c.value);
  }
}

TEST(TranslationCodes, Table) {
  using Codes = std::vector<std::string>;
  const struct {
    const char* name;
    std::string table;
    Codes codes;
  } cases[] = {
      {"no translation table", "", Codes{}},
      {"a partial translation entry", std::string("\x12\x04", 2), Codes{}},
      {"one translation", std::string("\x12\x04\xB0\x04", 4), Codes{"041204B0"}},
      {"two translations", std::string("\x12\x04\xB0\x04\x09\x04\xB0\x04", 8),
       Codes{"041204B0", "040904B0"}},
      {"a partial entry after a whole one", std::string("\x12\x04\xB0\x04\x09", 5),
       Codes{"041204B0"}},
      {"lower-case hex digits in the table", std::string("\xab\x0c\xcd\x0e", 4), Codes{"0CAB0ECD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranslationCodes(c.table), c.codes);
  }
}

using Bytes = std::string;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

bool Within(const Bytes& file) {
  const ReadAt read = [&file](std::uint64_t offset, void* out, std::size_t size) {
    if (offset > file.size() || size > file.size() - offset) return false;
    std::memcpy(out, file.data() + offset, size);
    return true;
  };
  return VersionResourcesWithinFile(file.size(), read);
}

// A 32-bit program whose one section (raw data at 0x200, address 0x1000,
// `raw_size` bytes of it in the file) holds a resource directory with
// `id_entries` entries, the first of `type`, down to a resource of `size`
// bytes at 0x258; the file ends at 0x258 + `stored`.
struct Pe {
  std::uint32_t raw_size = 0x98;
  std::uint32_t type = 16;
  std::uint32_t size = 0x40;
  std::uint32_t stored = 0x40;
  std::uint32_t data_rva = 0x1058;
  std::uint32_t magic = 0x10B;
  std::uint32_t directories = 16;
  std::uint32_t type_offset = 0x80000018;
  std::uint32_t language_offset = 0x48;
  std::uint32_t id_entries = 1;
  Bytes Build() const {
    Bytes b(0x258 + stored, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x40);
    b.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(b, 0x46, 1);     // one section
    Put16(b, 0x54, 0xE0);  // optional header
    Put16(b, 0x58, magic);
    Put32(b, 0x58 + 92, directories);
    Put32(b, 0x58 + 96 + 16, 0x1000);  // resource directory
    Put32(b, 0x58 + 96 + 20, 0x58 + size);
    const std::size_t section = 0x58 + 0xE0;
    Put32(b, section + 8, 0x1000);   // virtual size
    Put32(b, section + 12, 0x1000);  // address
    Put32(b, section + 16, raw_size);
    Put32(b, section + 20, 0x200);  // raw data
    Put16(b, 0x200 + 14, id_entries);
    Put32(b, 0x200 + 16, type);
    Put32(b, 0x200 + 20, type_offset);
    Put16(b, 0x218 + 14, 1);
    Put32(b, 0x218 + 16, 1);
    Put32(b, 0x218 + 20, 0x80000030);
    Put16(b, 0x230 + 14, 1);
    Put32(b, 0x230 + 16, 0x409);
    Put32(b, 0x230 + 20, language_offset);
    Put32(b, 0x248, data_rva);
    Put32(b, 0x24C, size);
    return b;
  }
};

// A 16-bit program: its resource table at 0x80 (shift `shift`) with one
// type of `count` entries, the first `length` units at unit `offset` (the
// others empty); the file is `file_size` long.
Bytes Ne(std::uint32_t type, std::uint32_t offset, std::uint32_t length, std::uint32_t shift = 4,
         std::uint32_t count = 1, std::size_t file_size = 0x100) {
  Bytes b(file_size, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b[0x40] = 'N';
  b[0x41] = 'E';
  Put16(b, 0x40 + 0x24, 0x40);  // resource table at 0x80
  Put16(b, 0x40 + 0x26, 0x70);  // resident names after it
  Put16(b, 0x80, shift);
  Put16(b, 0x82, type);
  Put16(b, 0x84, count);
  Put16(b, 0x8A, offset);
  Put16(b, 0x8C, length);
  return b;
}

TEST(VersionResourcesWithinFile, DamagedProgramsTable) {
  const auto pe = [](auto change) {
    Pe p;
    change(p);
    return p.Build();
  };
  const struct {
    const char* name;
    Bytes file;
    bool within;
  } cases[] = {
      {"a whole resource", pe([](Pe&) {}), true},
      {"a resource ending at the file's end", pe([](Pe& p) { p.size = p.stored; }), true},
      {"a resource one byte past the end", pe([](Pe& p) { p.size = p.stored + 1; }), false},
      {"a resource of 4 GB", pe([](Pe& p) { p.size = 0xFFFFFFFF; }), false},
      {"a resource no section holds", pe([](Pe& p) { p.data_rva = 0x9000; }), false},
      // The section's loaded size covers it, its bytes in the file do not:
      // the system finds it in no section.
      {"a resource past its section's bytes in the file", pe([](Pe& p) { p.raw_size = 0x58; }),
       false},
      {"a resource at the last byte of its section's bytes", pe([](Pe& p) {
         p.raw_size = 0x59;
         p.size = 1;
       }),
       true},
      {"an entry of another type past the end", pe([](Pe& p) {
         p.type = 3;
         p.size = 0x100000;
       }),
       true},
      {"a version type entry that is no directory", pe([](Pe& p) { p.type_offset = 0x18; }), false},
      {"a language entry that is a directory", pe([](Pe& p) { p.language_offset = 0x80000048; }),
       false},
      {"a directory past the end", pe([](Pe& p) { p.type_offset = 0x80100000; }), false},
      {"65,535 entries in a small file", pe([](Pe& p) { p.id_entries = 0xFFFF; }), false},
      // Files large enough to hold every entry: the walk reads 4,096 in
      // all (the type, name and language directories together), no more.
      {"4,096 entries read in a file that holds them", pe([](Pe& p) {
         p.id_entries = 4094;
         p.stored = 0x8000;
       }),
       true},
      {"4,097 entries in a file that holds them", pe([](Pe& p) {
         p.id_entries = 4095;
         p.stored = 0x8000;
       }),
       false},
      {"no resource directory", pe([](Pe& p) {
         p.directories = 2;
         p.size = 0x100000;
       }),
       true},
      {"an optional header of no known kind", pe([](Pe& p) { p.magic = 0x999; }), false},
      {"a 16-bit version resource inside", Ne(0x8010, 0x8, 0x4), true},
      {"a 16-bit version resource past the end", Ne(0x8010, 0x8, 0x9), false},
      {"a 16-bit icon past the end", Ne(0x8003, 0x8, 0x90), true},
      {"a 16-bit table with a shift too large", Ne(0x8010, 0, 0, 30), false},
      // The type counts as an entry too: 4,096 in all.
      {"4,096 16-bit entries read in a file that holds them", Ne(0x8010, 0x8, 0x4, 4, 4095, 0xD000),
       true},
      {"4,097 16-bit entries in a file that holds them", Ne(0x8010, 0x8, 0x4, 4, 4096, 0xD000),
       false},
      {"no program", "just text", true},
      {"MZ and a header past the end", Bytes("MZ") + Bytes(0x3A, '\0') + "\xFF\xFF\x00\x00", true},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Within(c.file), c.within);
  }
}

// A version tree node as a resource lays it out, 32-bit (UTF-16 key, type
// word) or 16-bit (8-bit key); `length` overrides the node's own length.
Bytes Node(bool wide, const std::string& key, const Bytes& value, std::uint32_t value_length,
           const std::vector<Bytes>& children, int length = -1) {
  Bytes b(wide ? 6 : 4, '\0');
  Put16(b, 2, value_length);
  if (wide) {
    for (char c : key) b += std::string{c, '\0'};
    b += std::string(2, '\0');
  } else {
    b += key + '\0';
  }
  b.resize((b.size() + 3) & ~std::size_t{3}, '\0');
  b += value;
  for (const Bytes& child : children) {
    b.resize((b.size() + 3) & ~std::size_t{3}, '\0');
    b += child;
  }
  Put16(b, 0, length >= 0 ? static_cast<std::uint32_t>(length) : b.size());
  return b;
}

Bytes Tree(bool wide, int string_length = -1, int table_length = -1, int root_length = -1,
           const std::string& root_key = "VS_VERSION_INFO") {
  const Bytes version = wide ? Bytes(
                                   "1\0.\0"
                                   "0\0\0\0",
                                   8)
                             : Bytes("1.0\0", 4);
  const Bytes string = Node(wide, "FileVersion", version, 4, {}, string_length);
  const Bytes table = Node(wide, "041204B0", "", 0, {string}, table_length);
  const Bytes strings = Node(wide, "StringFileInfo", "", 0, {table});
  const Bytes var = Node(wide, "Translation", Bytes("\x12\x04\xB0\x04", 4), 4, {});
  const Bytes vars = Node(wide, "VarFileInfo", "", 0, {var});
  return Node(wide, root_key, Bytes(52, '\x01'), 52, {strings, vars}, root_length);
}

TEST(VersionTreeWithinBlock, LengthsInsideTheBlock) {
  const auto block = [](const Bytes& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); };
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "32-bit" : "16-bit");
    const Bytes whole = Tree(wide);
    const std::size_t n = whole.size();
    const struct {
      const char* name;
      Bytes bytes;
      bool within;
    } cases[] = {
        {"a whole tree", whole, true},
        {"a whole tree with room after it", whole + Bytes(n + 4, '\0'), true},
        {"the root longer than the block", Tree(wide, -1, -1, static_cast<int>(n) + 1), false},
        {"the block cut short", whole.substr(0, n - 8), false},
        {"a string longer than its table", Tree(wide, 200), false},
        {"a table longer than StringFileInfo", Tree(wide, -1, 400), false},
        {"a string too short for its header", Tree(wide, 2), false},
        {"a root of length 0", Tree(wide, -1, -1, 0), false},
        {"another root key", Tree(wide, -1, -1, -1, "VS_VERSION_INFX"), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(VersionTreeWithinBlock(block(c.bytes)), c.within);
    }
  }
  // A key that runs to the block's end without its NUL.
  Bytes open_key = Bytes(6, '\0');
  for (char c : std::string("VS_VERSION_INFO")) open_key += std::string{c, '\0'};
  open_key += "\x41";
  Put16(open_key, 0, open_key.size() + 1);
  open_key += "\x41";
  EXPECT_FALSE(VersionTreeWithinBlock(block(open_key)));
}

}  // namespace
}  // namespace pelvane
