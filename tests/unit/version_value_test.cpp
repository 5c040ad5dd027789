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

}  // namespace
}  // namespace pelvane
