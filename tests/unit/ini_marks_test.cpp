// INI files with a byte-order mark: the key goes where the system reads
// it, at most once, and no byte of the file is lost.
#include <gtest/gtest.h>

#include "project/ini_text.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

const std::string kMark = "\xEF\xBB\xBF";

// UTF-16 bytes of ASCII text, little- or big-endian, without the mark.
std::string Units(const std::string& ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    out.push_back(big_endian ? '\0' : c);
    out.push_back(big_endian ? c : '\0');
  }
  return out;
}

// The same with the mark.
std::string Utf16(const std::string& ascii, bool big_endian) {
  return (big_endian ? "\xFE\xFF" : "\xFF\xFE") + Units(ascii, big_endian);
}

// The text of a file of ASCII lines, in whichever encoding.
std::string AsciiOf(const std::string& bytes) {
  if (bytes.compare(0, 3, kMark) == 0) return bytes.substr(3);
  if (bytes.compare(0, 2, "\xFF\xFE") != 0 && bytes.compare(0, 2, "\xFE\xFF") != 0) return bytes;
  std::string out;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') out.push_back(bytes[i]);
  }
  return out;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(IniMarks, InsertAndHoldTable) {
  struct Case {
    const char* name;
    std::string before;
    MarkReading reading;
    std::string after;
  };
  const Case cases[] = {
      {"UTF-8 mark read as one: the first section", kMark + "[TeXSystem]\r\na=1\r\n[X]\r\n",
       MarkReading::Mark, kMark + "[TeXSystem]\r\na=1\r\nk=v\r\n[X]\r\n"},
      {"UTF-8 mark read as text: a section of its own", kMark + "[TeXSystem]\r\na=1\r\n[X]\r\n",
       MarkReading::PartOfFirstLine, kMark + "[TeXSystem]\r\na=1\r\n[X]\r\n[TeXSystem]\r\nk=v\r\n"},
      {"UTF-8 mark read as text: the later section", kMark + "[TeXSystem]\na=1\n[TeXSystem]\nb=2\n",
       MarkReading::PartOfFirstLine, kMark + "[TeXSystem]\na=1\n[TeXSystem]\nb=2\nk=v\n"},
      {"UTF-8 mark before another section", kMark + "[X]\r\n[TeXSystem]\r\n", MarkReading::Mark,
       kMark + "[X]\r\n[TeXSystem]\r\nk=v\r\n"},
      {"UTF-16 LE, LF ends kept", Utf16("; c\n[TeXSystem]\na=1\n[X]\n", false), MarkReading::Mark,
       Utf16("; c\n[TeXSystem]\na=1\nk=v\n[X]\n", false)},
      {"UTF-16 BE, no section", Utf16("[X]\r\n", true), MarkReading::Mark,
       Utf16("[X]\r\n[TeXSystem]\r\nk=v\r\n", true)},
      // A unit beyond ASCII stays as it was.
      {"UTF-16 LE, a Hangul value",
       Utf16("[TeXSystem]\nx=", false) + std::string("\x00\xAC", 2) + Units("\n", false),
       MarkReading::Mark,
       Utf16("[TeXSystem]\nx=", false) + std::string("\x00\xAC", 2) + Units("\nk=v\n", false)},
      {"UTF-16 LE, an odd last byte kept last", Utf16("[TeXSystem]\r\n", false) + "\x41",
       MarkReading::Mark, Utf16("[TeXSystem]\r\nk=v\r\n", false) + "\x41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& before = c.before;
    EXPECT_EQ(InsertProfileKey(before, "TeXSystem", "k", "v", c.reading), c.after);
    EXPECT_FALSE(HoldsProfileKey(before, "TeXSystem", "k"));
    EXPECT_TRUE(HoldsProfileKey(c.after, "texsystem", "K"));
  }
}

TEST(IniMarks, HoldsInEitherReading) {
  struct Case {
    std::string bytes;
    bool holds;
  };
  const Case cases[] = {
      {kMark + "[TeXSystem]\r\nk=1\r\n", true},
      {kMark + "[TeXSystem]\r\na=1\r\n[TeXSystem]\r\n k = 0\r\n", true},
      {kMark + "[TeXSystem]\r\n;k=1\r\n", false},
      {kMark + "[Other]\r\nk=1\r\n", false},
      {"[TeXSystem]\r\nk\r\n", true},  // a key without a value is listed too
      {Utf16("[TeXSystem]\r\nk=1\r\n", true), true},
      {Utf16("[X]\r\nk=1\r\n", false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(HoldsProfileKey(c.bytes, "TeXSystem", "k"), c.holds);
  }
  EXPECT_EQ(KeysAfterUtf8Mark(kMark + "[texsystem]\r\na=1\r\n\r\nb\r\n[X]\r\nc=1\r\n", "TeXSystem"),
            (std::optional<std::vector<std::string>>{{"a", "b"}}));
  EXPECT_EQ(KeysAfterUtf8Mark(kMark + "\r\n[TeXSystem]\r\na=1\r\n", "TeXSystem"), std::nullopt);
  EXPECT_EQ(KeysAfterUtf8Mark("[TeXSystem]\r\na=1\r\n", "TeXSystem"), std::nullopt);
}

// Runs one after another, with the system reading the mark either way:
// each key is added at most once, the second run changes nothing.
TEST(IniMarks, RunsAfterRunsAddEachKeyOnce) {
  const std::string ini = "C:\\Marsilia\\bin\\Tovarin.ini";
  const std::string files_[] = {
      kMark + "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\n",
      kMark + "[TeXSystem]\r\n",
      kMark + "[TeXSystem]\r\nuserDefinedPDFViewer=\r\n[Editor]\r\nFont=Batang\r\n",
      Utf16("[TeXSystem]\nuserDefinedPDFViewer=C:\\v.exe\n", false),
      Utf16("[TeXSystem]\r\n", true),
  };
  for (const bool reads_mark : {true, false}) {
    for (const std::string& original : files_) {
      SCOPED_TRACE(std::string(reads_mark ? "mark read as one: " : "mark read as text: ") +
                   original);
      FakeProject project;
      project.stores.reads_utf8_mark = reads_mark;
      project.files.AddFile(ini, original);
      std::vector<std::string> after;
      for (int run = 0; run < 3; ++run) {
        TTeX tex(project.os);
        tex.ReadTeXSystem();
        after.push_back(project.files.table[ini].bytes);
      }
      EXPECT_EQ(after[1], after[0]);
      EXPECT_EQ(after[2], after[0]);
      EXPECT_EQ(after[0].substr(0, original[0] == '\xEF' ? 3 : 2),
                original.substr(0, original[0] == '\xEF' ? 3 : 2));
      for (const char* key : {"userDefinedPDFViewer=", "PDFCloseWhenMakePDF="}) {
        EXPECT_EQ(CountOf(AsciiOf(after[0]), key), 1u) << key;
      }
      // Every byte of the original is still there, in order.
      std::size_t at = 0;
      for (char c : original) {
        at = after[0].find(c, at);
        ASSERT_NE(at, std::string::npos);
        ++at;
      }
      if (original.compare(0, 3, kMark) == 0 && !reads_mark &&
          original.find("userDefinedPDFViewer=C") != std::string::npos) {
        // The system sees none of the marked section's keys: the missing
        // one goes where it reads, where the next run finds it.
        EXPECT_EQ(project.stores.ProfileKeys(ini, "TeXSystem"),
                  std::vector<std::string>{"PDFCloseWhenMakePDF"});
      }
      EXPECT_TRUE(project.ui.plain_messages.empty());
    }
  }
}

}  // namespace
}  // namespace pelvane::testing
