// The entry's command-line splitting.
#include <gtest/gtest.h>

#include "front/args.h"

namespace pelvane {
namespace {

// Splits command lines with SplitCommandLine and compares the words with a table. Blanks and tabs
// separate words only outside quotes, and quotes are dropped without ending a word, so a"b c"d
// gives one word, ab cd, while "" still yields an empty one.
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
