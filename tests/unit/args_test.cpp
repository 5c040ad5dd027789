// The entry's argument rules.
#include <gtest/gtest.h>

#include "front/args.h"

namespace pelvane {
namespace {

TEST(ParseInt32, Table) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"120", 120},
      {"-3", -3},
      {"+7", 7},
      {"  42", 42},
      {"0", 0},
      {"007", 7},
      {"$1F", 31},
      {"x1f", 31},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // eight hex digits: two's complement
      {"$80000000", INT32_MIN},
      {"$000000001", 1},  // leading zeros still fit
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"12a", std::nullopt},
      {"12 ", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"1e3", std::nullopt},
      {"1.5", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt32(c.text), c.value);
  }
  EXPECT_EQ(ParseInt32Or("junk", 0), 0);
}

TEST(SplitCommandLine, Table) {
  using Args = std::vector<std::string>;
  const std::pair<const char*, Args> cases[] = {
      {"Pelvane.exe a.tex 12 3", Args{"Pelvane.exe", "a.tex", "12", "3"}},
      {"\"C:\\Program Files\\Pelvane.exe\"  \"C:\\my docs\\a.tex\" 1",
       Args{"C:\\Program Files\\Pelvane.exe", "C:\\my docs\\a.tex", "1"}},
      {"p \"C:\\dir\\\" 5", Args{"p", "C:\\dir\\", "5"}},  // no backslash escapes
      {"p a\"b c\"d", Args{"p", "ab cd"}},
      {"p \"\" 3", Args{"p", "", "3"}},
      {"p\t\ta", Args{"p", "a"}},
      {"p \"unterminated value", Args{"p", "unterminated value"}},
      {"", Args{}},
      {"p \xC7\xD1.tex", Args{"p", "\xC7\xD1.tex"}},
  };
  for (const auto& [line, args] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(SplitCommandLine(line), args);
  }
}

}  // namespace
}  // namespace pelvane
