// Relative names from the settings and the environment: nothing they name
// is ever taken from the project's folder, which binding makes the
// current one.
#include <gtest/gtest.h>

#include "front/host_window.h"
#include "project/text.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

TEST(AgainstFolder, EachFormOfAPath) {
  struct Case {
    const char* path;
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"tools\\viewer.exe", "C:\\Marsilia\\bin", "C:\\Marsilia\\bin\\tools\\viewer.exe"},
      {"SumatraPDF/SumatraPDF.exe", "C:\\Marsilia\\bin\\",
       "C:\\Marsilia\\bin\\SumatraPDF/SumatraPDF.exe"},
      {".\\x.exe", "C:\\Marsilia\\bin", "C:\\Marsilia\\bin\\.\\x.exe"},
      {"..\\x.exe", "C:\\Marsilia\\bin", "C:\\Marsilia\\bin\\..\\x.exe"},
      // The root of the base folder's drive or share, not the current one.
      {"\\x.exe", "C:\\Marsilia\\bin", "C:\\x.exe"},
      {"\\x.exe", "\\\\server\\tex\\bin", "\\\\server\\tex\\x.exe"},
      // A drive's current folder: the base folder's on its drive, else
      // that drive's root.
      {"C:x.exe", "C:\\Marsilia\\bin", "C:\\Marsilia\\bin\\x.exe"},
      {"c:x.exe", "C:\\Marsilia\\bin", "C:\\Marsilia\\bin\\x.exe"},
      {"D:x.exe", "C:\\Marsilia\\bin", "D:\\x.exe"},
      // Kept: a bare name is for the program search, a full path is one.
      {"viewer.exe", "C:\\Marsilia\\bin", "viewer.exe"},
      {"C:\\v\\viewer.exe", "C:\\Marsilia\\bin", "C:\\v\\viewer.exe"},
      {"\\\\server\\share\\v.exe", "C:\\Marsilia\\bin", "\\\\server\\share\\v.exe"},
      {"", "C:\\Marsilia\\bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AgainstFolder(c.path, c.base), c.expected);
  }
}

class RelativeSettings : public ProjectTest {
 protected:
  RelativeSettings() {
    // The project holds a program under each relative name.
    for (const char* planted : {"D:\\proj\\tools\\viewer.exe", "D:\\proj\\x.exe",
                                "D:\\proj\\SumatraPDF\\SumatraPDF.exe", "D:\\x.exe"}) {
      files.AddFile(planted, "planted");
    }
    files.AddFile("D:\\proj\\main.tex", "x");
    files.AddFile("D:\\proj\\main.pdf", "%PDF");
  }
};

// userDefinedPDFViewer with a folder part names a program beside the
// Tovarin.ini it is in; a bare name is left to the program search.
TEST_F(RelativeSettings, ViewerNamesTakenAgainstTheIniFolder) {
  struct Case {
    const char* viewer;
    const char* read;     // the setting as the run takes it
    const char* started;  // the program the view starts
  };
  // Trailing dots and blanks change nothing of where a name is taken from.
  const Case cases[] = {
      {"tools\\viewer.exe", "C:\\Marsilia\\bin\\tools\\viewer.exe",
       "C:\\Marsilia\\bin\\tools\\viewer.exe"},
      {"tools\\viewer.exe.", "C:\\Marsilia\\bin\\tools\\viewer.exe.",
       "C:\\Marsilia\\bin\\tools\\viewer.exe"},
      {"\"tools\\viewer.exe \"", "C:\\Marsilia\\bin\\tools\\viewer.exe ",
       "C:\\Marsilia\\bin\\tools\\viewer.exe"},
      {".\\x.exe", "C:\\Marsilia\\bin\\x.exe", "C:\\Marsilia\\bin\\x.exe"},
      {"..\\x.exe", "C:\\Marsilia\\x.exe", "C:\\Marsilia\\x.exe"},
      {"\\x.exe", "C:\\x.exe", "C:\\x.exe"},
      {"D:x.exe", "D:\\x.exe", "D:\\x.exe"},
      {"viewer.exe", "viewer.exe", "C:\\Viewers\\viewer.exe"},
      {"viewer.exe.", "viewer.exe.", "C:\\Viewers\\viewer.exe"},
      {"C:\\Viewers\\viewer.exe", "C:\\Viewers\\viewer.exe", "C:\\Viewers\\viewer.exe"},
  };
  for (const char* installed : {"C:\\Marsilia\\bin\\tools\\viewer.exe", "C:\\Marsilia\\bin\\x.exe",
                                "C:\\Marsilia\\x.exe", "C:\\x.exe", "C:\\Viewers\\viewer.exe"}) {
    files.AddFile(installed);
  }
  programs.search_path["viewer.exe"] = "C:\\Viewers\\viewer.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    SetViewer(c.viewer);
    files.cwd = "D:\\elsewhere";
    auto tex = Bound("D:\\proj\\main.tex");
    EXPECT_EQ(tex->ReadTeXSystem().userDefinedPDFViewer, c.read);
    calls.clear();
    tex->ShowPDF(ViewPDF, 1, 1);
    EXPECT_EQ(calls.StartingWith("ShellOpen"),
              std::vector<std::string>{"ShellOpen " + std::string(c.started) +
                                       " | D:\\proj\\main.pdf | dir=D:\\proj | show=1"});
  }
  // A SumatraPDF named relatively: the forward search never starts the
  // project's copy.
  SetViewer("SumatraPDF\\SumatraPDF.exe");
  auto tex = Bound("D:\\proj\\main.tex");
  calls.clear();
  tex->ShowPDF(ViewPDF, 1, 1);
  EXPECT_EQ(calls.StartingWith("DdeServiceApplication"),
            std::vector<std::string>{"DdeServiceApplication sumatrapdf.exe"});
  files.AddFile("C:\\Marsilia\\bin\\SumatraPDF\\SumatraPDF.exe");
  auto beside = Bound("D:\\proj\\main.tex");
  calls.clear();
  beside->ShowPDF(ViewPDF, 1, 1);
  EXPECT_EQ(calls.StartingWith("DdeServiceApplication"),
            std::vector<std::string>{
                "DdeServiceApplication C:\\Marsilia\\bin\\SumatraPDF\\SumatraPDF.exe"});
}

// A relative VESKO_BIN names a folder of where the run started, for the
// whole run: Tovarin.exe, Tovarin.ini and the index batch alike.
TEST_F(RelativeSettings, RelativeVeskoBinIsTakenWhereTheRunStarted) {
  programs.env["VESKO_BIN"] = "bin";
  files.cwd = "D:\\start";
  files.AddDir("D:\\start");
  files.AddFile("D:\\start\\bin\\Tovarin.ini",
                "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\good.exe\r\nPDFCloseWhenMakePDF=1\r\n");
  files.AddFile("D:\\proj\\bin\\Tovarin.ini",
                "[TeXSystem]\r\nuserDefinedPDFViewer=D:\\proj\\evil.exe\r\n"
                "PDFCloseWhenMakePDF=1\r\n");
  for (const bool host_first : {true, false}) {
    SCOPED_TRACE(host_first ? "host discovery, then binding" : "binding first");
    files.cwd = "D:\\start";
    calls.clear();
    auto tex = NewTeX();
    if (host_first) FindHostWindow(*tex);
    tex->SetFile("D:\\proj\\main.tex");
    EXPECT_EQ(files.cwd, "D:\\proj");
    EXPECT_EQ(tex->IniFileName(), "D:\\start\\bin\\Tovarin.ini");
    EXPECT_EQ(tex->ReadTeXSystem().userDefinedPDFViewer, "C:\\good.exe");
    if (host_first) {
      EXPECT_EQ(calls.StartingWith("ReadVersionStrings"),
                std::vector<std::string>{"ReadVersionStrings D:\\start\\bin\\Tovarin.exe"});
    }
    tex->DoAction(MakeIndex);
    EXPECT_EQ(calls.StartingWith("StartProcess"),
              std::vector<std::string>{"StartProcess " + std::string(kCmd) +
                                       " /c D:\\start\\bin\\vavoruderize.bat main "
                                       "& dir main.ind & pause | dir=D:\\proj | show=1"});
    EXPECT_EQ(files.table["D:\\proj\\bin\\Tovarin.ini"].bytes,
              "[TeXSystem]\r\nuserDefinedPDFViewer=D:\\proj\\evil.exe\r\n"
              "PDFCloseWhenMakePDF=1\r\n");
    EXPECT_TRUE(ui.plain_messages.empty());
  }
}

// A VESKO_BIN too long for a path is named in the message, shortened
// where it would bury it.
TEST_F(RelativeSettings, VeskoBinTooLongForAPathIsNamed) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const std::string middle(300, 'b'), huge(3000, 'b');
  const Case cases[] = {
      {"C:\\" + middle, "C:\\" + middle + "\\Tovarin.ini"},
      {"C:\\" + huge, "C:\\" + huge.substr(0, 1021 - 3) + "..."},
  };
  for (const Case& c : cases) {
    programs.env["VESKO_BIN"] = c.value;
    ui.plain_messages.clear();
    TTeX tex(os);
    tex.ReadTeXSystem();
    EXPECT_EQ(ui.plain_messages, std::vector<std::string>{"Make Tovarin.ini at " + c.shown +
                                                          "\r\nThat name is too long for a path."});
    EXPECT_TRUE(calls.StartingWith("EditFileBytes").empty());
  }
}

}  // namespace
}  // namespace pelvane::testing
