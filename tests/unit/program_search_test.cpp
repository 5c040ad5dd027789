// Where a program named by a bare name is taken from.
#include <gtest/gtest.h>

#include <set>

#include "platform/program_search.h"

namespace pelvane {
namespace {

const std::set<std::string> kFiles = {
    "C:\\windows\\system32\\cmd.exe",
    "C:\\Program Files\\TL\\bin\\extractbb.exe",
    "C:\\tl\\bin\\kpsewhich.exe",
    "C:\\tl\\bin\\dviout.bat",
    "C:\\work\\kpsewhich.exe",  // a project folder: never searched
    "C:\\work\\cmd.exe",
};

bool IsFile(const std::string& path) { return kFiles.count(path) != 0; }

TEST(ProgramSearch, FoldersSkipEverythingThatLeansOnTheCurrentDirectory) {
  EXPECT_EQ(SearchFolders("C:\\windows\\system32", "C:\\windows",
                          "C:\\tl\\bin;;.;bin;..\\x;C:rel;\"C:\\Program Files\\TL\\bin\";\\\\srv\\s;/u"),
            (std::vector<std::string>{"C:\\windows\\system32", "C:\\windows", "C:\\tl\\bin",
                                      "C:\\Program Files\\TL\\bin", "\\\\srv\\s", "/u"}));
  EXPECT_EQ(SearchFolders("", "", ""), std::vector<std::string>{});
}

TEST(ProgramSearch, ResolveTable) {
  const std::vector<std::string> folders = {"C:\\windows\\system32", "C:\\windows", "C:\\tl\\bin",
                                            "C:\\Program Files\\TL\\bin"};
  struct Case {
    const char* line;
    bool found;
    const char* resolved;
  };
  const Case cases[] = {
      {"kpsewhich --var-value=FONTCONFIG_PATH", true,
       "C:\\tl\\bin\\kpsewhich.exe --var-value=FONTCONFIG_PATH"},
      {"cmd /c for x", true, "C:\\windows\\system32\\cmd.exe /c for x"},
      {"\"cmd\" /c x", true, "C:\\windows\\system32\\cmd.exe /c x"},
      {"cmd.exe /c x", true, "C:\\windows\\system32\\cmd.exe /c x"},
      {"extractbb a.jpg ", true, "\"C:\\Program Files\\TL\\bin\\extractbb.exe\" a.jpg "},
      {"dviout.bat \"C:\\my docs\\a\"", true, "C:\\tl\\bin\\dviout.bat \"C:\\my docs\\a\""},
      {"dviout x", true, "C:\\tl\\bin\\dviout.bat x"},
      {"  kpsewhich", true, "C:\\tl\\bin\\kpsewhich.exe"},
      {"sumatrapdf.exe -reuse-instance", false, ""},
      {"", false, ""},
      {"C:\\work\\kpsewhich.exe --x", true, "C:\\work\\kpsewhich.exe --x"},  // named, so kept
      {"\"C:\\Program Files\\v.exe\" a", true, "\"C:\\Program Files\\v.exe\" a"},
      {".\\kpsewhich", true, ".\\kpsewhich"},  // a relative path is the caller's choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string resolved;
    EXPECT_EQ(ResolveCommandLine(c.line, folders, IsFile, resolved), c.found);
    if (c.found) {
      EXPECT_EQ(resolved, c.resolved);
    }
  }
}

TEST(ProgramSearch, TheProjectFolderIsNeverSearched) {
  // Only the project folder has it: not found, whatever the current folder.
  const std::vector<std::string> folders = {"C:\\windows\\system32", "C:\\tl\\bin"};
  EXPECT_EQ(FindProgram("cmd", folders, IsFile), "C:\\windows\\system32\\cmd.exe");
  EXPECT_EQ(FindProgram("kpsewhich", {"C:\\windows\\system32"}, IsFile), "");
  EXPECT_EQ(FindProgram("C:\\work\\cmd.exe", folders, IsFile), "");
}

}  // namespace
}  // namespace pelvane
