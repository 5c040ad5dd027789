// Taking a version query's answer out of its block; the translation codes.
#include <gtest/gtest.h>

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

// The buffer as GetFileVersionInfoA leaves it, for resources whose own
// length agrees with the resource, falls short of it, or claims more than
// the buffer holds.
TEST(VersionBlock, LaidOutAsTheSystemFillsIt) {
  using Bytes = std::vector<std::uint8_t>;
  const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  const auto zeros = [](std::size_t n) { return std::string(n, '\0'); };
  const struct {
    const char* name;
    std::string resource;
    std::string block;  // "" when there is none
  } cases[] = {
      {"length equal to the resource",
       std::string("\x08\x00"
                   "abcdef",
                   8),
       std::string("\x08\x00"
                   "abcdef",
                   8) +
           "FE2X" + zeros(8)},
      {"resource padded past its length: the signature over the padding",
       std::string("\x06\x00"
                   "abcdPP",
                   8),
       std::string("\x06\x00"
                   "abcd",
                   6) +
           "FE2X" + zeros(10)},
      {"signature just fitting at the buffer's end",
       std::string("\x08\x00"
                   "ab",
                   4),
       std::string("\x08\x00"
                   "ab",
                   4) +
           zeros(4) + "FE2X"},
      {"signature one byte too long for the buffer",
       std::string("\x09\x00"
                   "ab",
                   4),
       std::string("\x09\x00"
                   "ab",
                   4) +
           zeros(8)},
      {"length past the buffer: no signature",
       std::string("\xFF\xFF"
                   "abcdef",
                   8),
       std::string("\xFF\xFF"
                   "abcdef",
                   8) +
           zeros(12)},
      {"length of zero",
       std::string("\x00\x00"
                   "ab",
                   4),
       "FE2X" + zeros(8)},
      {"too short to hold a length", std::string("\x08", 1), ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes resource = bytes(c.resource);
    EXPECT_EQ(VersionBlock(resource.data(), resource.size()), bytes(c.block));
  }
  EXPECT_TRUE(VersionBlock(nullptr, 8).empty());
}

}  // namespace
}  // namespace pelvane
