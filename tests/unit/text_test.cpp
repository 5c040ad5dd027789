// Byte-level path, quoting and integer rules.
#include <gtest/gtest.h>

#include "project/text.h"

namespace pelvane {
namespace {

// Checks the text helpers for paths, trimming, letter case, quoting and integers against tables of
// inputs and expected results. The functions are called independently of one another and share no
// state, so each test stands alone. Most tests loop over a table and name the input with
// SCOPED_TRACE, so that a failure shows which row broke. The quoting tests differ on purpose: each
// target has its own rules about which characters need quotes and whether outer blanks are kept.
struct PathCase {
  const char* path;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(PathRules, DirectoryNameAndExtension) {
  const PathCase cases[] = {
      {"C:\\My Docs\\thesis.final.tex", "C:\\My Docs", "thesis.final.tex", ".tex"},
      {"C:\\a.tex", "C:\\", "a.tex", ".tex"},
      {"C:a.tex", "C:", "a.tex", ".tex"},
      {"\\\\server\\share\\a.tex", "\\\\server\\share", "a.tex", ".tex"},
      {"C:\\dir.d\\noext", "C:\\dir.d", "noext", ""},
      {"C:\\work\\.hidden", "C:\\work", ".hidden", ".hidden"},
      {"plain", "", "plain", ""},
      {"", "", "", ""},
      {"C:\\work\\", "C:\\work", "", ""},
      {"C:\\\\double", "C:\\\\", "double", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryPart(c.path), c.directory);
    EXPECT_EQ(NamePart(c.path), c.name);
    EXPECT_EQ(ExtensionOf(c.path), c.extension);
  }
}

TEST(PathRules, ChangeExtension) {
  EXPECT_EQ(ChangeExtension("C:\\w\\a.tex", ".pdf"), "C:\\w\\a.pdf");
  EXPECT_EQ(ChangeExtension("C:\\w\\a", ".pdf"), "C:\\w\\a.pdf");
  // The dot in w.d belongs to the directory, so the extension is added to the name instead of
  // replacing d\a.
  EXPECT_EQ(ChangeExtension("C:\\w.d\\a", ".bb"), "C:\\w.d\\a.bb");
  // Only the last extension goes: a.b.c becomes a.b, not a.
  EXPECT_EQ(ChangeExtension("a.b.c", ""), "a.b");
}

TEST(Trim, RemovesBlanksAndControlsButKeepsHighBytes) {
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  // Where char is signed these bytes are negative, so a plain comparison with the blank would
  // strip them.
  EXPECT_EQ(Trim("\xC7\xD1 "), "\xC7\xD1");  // bytes above 127 are text, not blanks
  EXPECT_EQ(Trim("   "), "");
}

TEST(CaseRules, FoldAsciiLettersOnly) {
  // The byte E4 is a letter in some code pages, but it passes through unchanged, so text in any
  // code page keeps its bytes.
  EXPECT_EQ(UpperAscii("abc\xE4z"), "ABC\xE4Z");
  EXPECT_EQ(LowerAscii("ABC\xC4Z"), "abc\xC4z");
  // Both spellings of the folder are removed, and what lies between them keeps its own case.
  EXPECT_EQ(ReplaceAllIgnoreCase("C:\\Work\\x\\c:\\WORK\\", "c:\\work\\", ""), "x\\");
}

TEST(PathRules, DevicesNetworkPathsAndFullyQualifiedPaths) {
  struct Case {
    const char* path;
    bool device;
    const char* machine;  // nullptr: not a network path
    bool fully_qualified;
  };
  const Case cases[] = {
      {"C:\\w\\a.tex", false, nullptr, true},
      {"C:\\w\\con.tex", true, nullptr, true},
      {"C:\\w\\console.tex", false, nullptr, true},
      {"C:\\w\\COM1", true, nullptr, true},
      {"C:\\w\\COM10", false, nullptr, true},
      {"C:\\w\\lpt\xB9.x", true, nullptr, true},
      {"C:\\w\\nul  .tex", true, nullptr, true},
      {"C:\\w\\AUX:", true, nullptr, true},
      {"\\\\.\\CON", true, nullptr, false},
      {"\\\\.\\C:", true, nullptr, false},
      {"\\\\.\\C:\\w\\a.tex", false, nullptr, true},
      {"\\\\?\\C:\\w\\a.tex", false, nullptr, true},
      {"\\\\?\\Volume{0}\\a.tex", true, nullptr, false},
      {"\\\\server\\share\\a.tex", false, "server", true},
      {"//server/share/a.tex", false, "server", true},
      {"\\\\?\\UNC\\server\\share\\a.tex", false, "server", true},
      {"\\\\.\\unc\\server\\share", false, "server", true},
      {"\\\\server\\share\\CON", true, "server", true},
      {"\\\\\\share", false, "", false},
      {"%ProgramFiles%\\SumatraPDF", false, nullptr, false},
      {"\\Program Files", false, nullptr, false},
      {"C:Program Files", false, nullptr, false},
      {"", false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NamesDevice(c.path), c.device);
    // Fresh for each row, so a path that is not a network path must leave it empty.
    std::string machine;
    EXPECT_EQ(IsNetworkPath(c.path, machine), c.machine != nullptr);
    EXPECT_EQ(machine, c.machine ? c.machine : "");
    EXPECT_EQ(IsFullyQualified(c.path), c.fully_qualified);
  }
}

TEST(QuoteIfSpaced, Table) {
  // Blanks and line ends around the text go first, so only a blank inside it leads to quotes.
  // Quotes already there are not noticed, so a second call on a result with a blank adds another
  // pair.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\My Docs\\a.tex", "\"C:\\My Docs\\a.tex\""},
      {"  C:\\x.tex \r\n", "C:\\x.tex"},
      {" a b ", "\"a b\""},
      {"a\tb", "a\tb"},  // a tab is not a blank
      {"", ""},
      {"\"a b\"", "\"\"a b\"\""},  // not idempotent
      {"\"ab\"", "\"ab\""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(QuoteIfSpaced(in), out);
  }
}

// cmd's rules for a name on its command line: every character it reads as
// syntax or as an argument break goes inside quotes; % and ! cannot be
// kept from its expansion, and such a name is refused (nullopt).
TEST(QuoteForCmd, QuotesNamesThatCmdWouldReadAsSyntax) {
  // An empty name becomes a pair of quotes so that it still counts as one argument. Unlike
  // QuoteIfSpaced, a tab inside the name is enough to need quotes.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"thesis", "thesis"},
      {"C:\\w\\thesis", "C:\\w\\thesis"},
      {"  thesis ", "thesis"},
      {"my thesis", "\"my thesis\""},
      {"a\tb", "\"a\tb\""},
      {"a&calc", "\"a&calc\""},
      {"a|b", "\"a|b\""},
      {"a>b", "\"a>b\""},
      {"a<b", "\"a<b\""},
      {"x^y", "\"x^y\""},
      {"(draft)", "\"(draft)\""},
      {"x)", "\"x)\""},
      {"C:\\a,b\\t", "\"C:\\a,b\\t\""},  // cmd splits arguments at , ; =
      {"a;b", "\"a;b\""},
      {"a=b", "\"a=b\""},
      {"..\\x&tool,--one;two=three", "\"..\\x&tool,--one;two=three\""},
      {"a\xFF"
       "b",
       "\"a\xFF"
       "b\""},
      {"", "\"\""},
      {"a\"&b", "\"a&b\""},  // a quote cannot close the quoting early
      {"50%", std::nullopt},
      {"a%WINDIR%b", std::nullopt},
      {"wow!", std::nullopt},
      {"C:\\!x\\thesis", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(QuoteForCmd(in), out);
  }
}

TEST(QuoteForDdeMacro, QuotesPathsThatWouldEndTheCommand) {
  EXPECT_EQ(QuoteForDdeMacro("C:\\work\\thesis.pdf"), "C:\\work\\thesis.pdf");
  EXPECT_EQ(QuoteForDdeMacro("C:\\my work\\t.pdf"), "\"C:\\my work\\t.pdf\"");
  // Unquoted, the ) and ] in this folder name would close the running command and the rest would
  // be read as a new one.
  EXPECT_EQ(QuoteForDdeMacro("C:\\a)][Quit()]\\t.pdf"), "\"C:\\a)][Quit()]\\t.pdf\"");
  EXPECT_EQ(QuoteForDdeMacro("C:\\a,b.pdf"), "\"C:\\a,b.pdf\"");
}

TEST(ParseInt32, Table) {
  struct Case {
    const char* text;
    // nullopt means the text was refused, which keeps a failure apart from a real 0.
    std::optional<std::int32_t> value;
  };
  // Hex may fill all 32 bits while decimal must fit the signed range, so $FFFFFFFF is -1 but
  // 2147483648 is refused. Blanks are allowed before the number and not after it, and a sign or
  // prefix without digits is no number.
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
  // The fallback is returned for text that ParseInt32 refuses.
  EXPECT_EQ(ParseInt32Or("junk", 0), 0);
}

// A name extractbb could read as an option, or lose a blank of, reaches it
// as the file it is.
TEST(FileNameArgument, NamesThatCanOnlyBeFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {"fig.png", "fig.png"},          {"-1.png", ".\\-1.png"},
      {"--help.jpg", ".\\--help.jpg"}, {"-", ".\\-"},
      {"a-b.png", "a-b.png"},          {"my fig.png", "\"my fig.png\""},
      {" lead.png", "\" lead.png\""},  {"  two.png", "\"  two.png\""},
      {"tail .png", "\"tail .png\""},  {"-a b.png", "\".\\-a b.png\""},
      {" -x.png", "\" -x.png\""},  // a blank first: not an option
      {"a\tb.png", "a\tb.png"},    // a tab is not a blank
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(FileNameArgument(in), out);
  }
}

}  // namespace
}  // namespace pelvane
