// Adding a key to an INI file keeps every other byte.
#include <gtest/gtest.h>

#include "project/ini_text.h"

namespace pelvane {
namespace {

TEST(InsertProfileKey, Table) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"empty file", "", "[TeXSystem]\r\nk=v\r\n"},
      {"other sections only, LF ends", "; c\n[Editor]\nFont = Batang \n",
       "; c\n[Editor]\nFont = Batang \n[TeXSystem]\nk=v\n"},
      {"no final line end", "[Editor]\r\nx=1", "[Editor]\r\nx=1\r\n[TeXSystem]\r\nk=v\r\n"},
      {"section in the middle, blank line kept after the new key",
       "[TeXSystem]\r\nInstalledSystem=TeXLive\r\n\r\n[Recent]\r\nFile1=a\r\n",
       "[TeXSystem]\r\nInstalledSystem=TeXLive\r\nk=v\r\n\r\n[Recent]\r\nFile1=a\r\n"},
      {"section name in another case, comment inside", "[texsystem]\r\n; keep me\r\n[X]\r\n",
       "[texsystem]\r\n; keep me\r\nk=v\r\n[X]\r\n"},
      {"lone CR line ends", "[TeXSystem]\ra=1\r[Z]\r", "[TeXSystem]\ra=1\rk=v\r[Z]\r"},
      {"section last, without a final line end", "[TeXSystem]\r\na=1", "[TeXSystem]\r\na=1\r\nk=v"},
      {"empty section at the end", "[A]\r\n[ TeXSystem ]", "[A]\r\n[ TeXSystem ]\r\nk=v"},
      {"mixed line ends follow the first", "[A]\nb=1\r\n", "[A]\nb=1\r\n[TeXSystem]\nk=v\n"},
      // The system reads the first section of a name alone: the key goes
      // there, and the insertion stops where that section ends.
      {"the section twice", "[TeXSystem]\r\na=1\r\n[X]\r\n[texsystem]\r\nb=2\r\n",
       "[TeXSystem]\r\na=1\r\nk=v\r\n[X]\r\n[texsystem]\r\nb=2\r\n"},
      {"the section twice in a row", "[TeXSystem]\r\n[TeXSystem]\r\nb=2\r\n",
       "[TeXSystem]\r\nk=v\r\n[TeXSystem]\r\nb=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InsertProfileKey(c.before, "TeXSystem", "k", "v"), c.after);
  }
}

}  // namespace
}  // namespace pelvane
