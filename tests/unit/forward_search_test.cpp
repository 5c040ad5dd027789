// The forward search in SumatraPDF.
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Starts from a SumatraPDF that is the configured viewer, exists on disk and already answers DDE
// as service SUMATRA, topic control. The root thesis.tex and a chapter that names it as root
// exist, but thesis.pdf does not: the DDE command goes out all the same, while a plain viewer
// start ends in a dialog. Tests that must not find this viewer build a FakeProject of their own.
class ForwardSearch : public ProjectTest {
 protected:
  // A test that needs SumatraPDF not running clears dde.servers itself, since the server is added
  // here for every test of the fixture.
  ForwardSearch() {
    SetViewer("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
    files.AddFile("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
    dde.AddServer("SUMATRA", "control");
    files.AddFile("C:\\work\\thesis.tex", "");
    files.AddFile("C:\\work\\chapters\\intro.tex", "% !TEX root = ../thesis.tex\n");
  }
  // Returns a copy, so a test calls it again after the search it checks. It dereferences the
  // server, so a test that has cleared dde.servers may call it only once the service application
  // has brought the server back.
  std::vector<std::string> Macros() { return dde.Server("SUMATRA", "control")->macros; }
};

TEST_F(ForwardSearch, CommandLogsAndUnicodeConversation) {
  auto tex = Bound("C:\\work\\chapters\\intro.tex");
  // Whatever binding sent or called is dropped here, so the exact comparisons below see nothing
  // but ShowPDF.
  windows.sent.clear();
  calls.clear();
  tex->ShowPDF(2, 120, 4);
  const std::string command =
      "[ForwardSearch(\"C:\\work\\thesis.pdf\",\"chapters/intro.tex\",120,4,0,1)]";
  EXPECT_EQ(Macros(), std::vector<std::string>{command});
  // A single entry that is true: one conversation took place, and it was a Unicode one.
  EXPECT_EQ(dde.Server("SUMATRA", "control")->unicode, std::vector<bool>{true});
  // The order counts as well as the text: the macro first, then topic, service and the service
  // application, which is logged even though the server was running and nothing had to be started.
  EXPECT_EQ(Logs(), (std::vector<std::string>{
                        "DDEcall " + command, "DDEcall topic control", "DDEcall service SUMATRA",
                        "DDEcall serviceApplication c:\\tools\\SumatraPDF\\sumatrapdf.exe"}));
  EXPECT_TRUE(calls.StartingWith("DdeStartServiceApp").empty());  // it was running
  EXPECT_EQ(calls.StartingWith("Dde").back(), "DdeRelease");
}

// ForwardSearchSetFocus, read and never written: "0" alone asks SumatraPDF
// to leave the focus where it is (the editor); anything else, or no key,
// gives it the focus as always. A ForwardSearchCommand is not touched.
TEST_F(ForwardSearch, SetFocusKeyDecidesTheLastArgument) {
  const std::string ini = "C:\\Marsilia\\bin\\Tovarin.ini";
  // Ends inside [TeXSystem] with a line break, so a line appended to it belongs to that section.
  // The case for another section therefore has to open [Other] first, and its 0 must then have no
  // effect.
  const std::string head =
      "[TeXSystem]\r\nuserDefinedPDFViewer=c:\\tools\\SumatraPDF\\sumatrapdf.exe\r\n"
      "PDFCloseWhenMakePDF=1\r\n";
  // The field ends holds the tail of the macro after the source path. In ",120,4,0,0)]" the last
  // digit is the one the key decides; the 0 before it stays 0 in every case. The value is compared
  // as trimmed text, not as a number: " 0 " counts as 0, but 00 does not.
  const struct {
    const char* what;
    const char* line;  // nullptr: no key
    const char* ends;
  } cases[] = {
      {"0", "ForwardSearchSetFocus=0\r\n", ",120,4,0,0)]"},
      {"0 with blanks around it", "ForwardSearchSetFocus = 0 \r\n", ",120,4,0,0)]"},
      {"1", "ForwardSearchSetFocus=1\r\n", ",120,4,0,1)]"},
      {"absent", nullptr, ",120,4,0,1)]"},
      {"blank", "ForwardSearchSetFocus=\r\n", ",120,4,0,1)]"},
      {"junk", "ForwardSearchSetFocus=no\r\n", ",120,4,0,1)]"},
      {"00", "ForwardSearchSetFocus=00\r\n", ",120,4,0,1)]"},
      {"in another section", "[Other]\r\nForwardSearchSetFocus=0\r\n", ",120,4,0,1)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = head + (c.line ? c.line : "");
    // The INI is in place before Bound, and a new object is bound for each case, so no case can
    // run on settings read for an earlier one.
    files.AddFile(ini, bytes);
    // The fake server lives as long as the fixture and keeps its macros. Without this, the second
    // case would compare a list of two commands with a list of one.
    dde.Server("SUMATRA", "control")->macros.clear();
    auto tex = Bound("C:\\work\\chapters\\intro.tex");
    tex->ShowPDF(2, 120, 4);
    EXPECT_EQ(Macros(), std::vector<std::string>{
                            "[ForwardSearch(\"C:\\work\\thesis.pdf\",\"chapters/intro.tex\"" +
                            std::string(c.ends)});
    // The bytes are compared whole, so a key that was added, trimmed or normalised while being
    // read would fail the case.
    EXPECT_EQ(files.table[ini].bytes, bytes);  // never added
  }
  // The user's own command is started as written, whatever the key.
  files.AddFile("C:\\v\\viewer.exe");
  // Needed from here on: a ForwardSearchCommand warns and starts nothing when the PDF is missing,
  // while the DDE cases above run without the file.
  files.AddFile("C:\\work\\thesis.pdf", "%PDF");
  files.AddFile(ini, head +
                         "ForwardSearchSetFocus=0\r\nForwardSearchCommand=C:\\v\\viewer.exe "
                         "%line% 1\r\n");
  auto tex = Bound("C:\\work\\chapters\\intro.tex");
  calls.clear();
  tex->ShowPDF(2, 120, 4);
  EXPECT_EQ(
      calls.StartingWith("ShellOpen"),
      std::vector<std::string>{"ShellOpen C:\\v\\viewer.exe | 120 1 | dir=C:\\work | show=1"});
}

// A forward search by DDE needs both mode 2 and a viewer that names SumatraPDF, in capitals or
// small letters. Modes 1 and 0 with the same viewer send no macro, nor does mode 2 with another
// viewer or with none.
TEST_F(ForwardSearch, ModeAndViewerDecide) {
  struct Case {
    std::uint8_t mode;
    const char* viewer;
    bool forward_search;
  };
  const Case cases[] = {
      {2, "C:\\TOOLS\\SUMATRAPDF\\SUMATRAPDF.EXE", true},
      {2, "c:\\tools\\sumatrapdf\\sumatrapdf.exe", true},
      {1, "c:\\tools\\sumatrapdf\\sumatrapdf.exe", false},
      {0, "c:\\tools\\sumatrapdf\\sumatrapdf.exe", false},
      {2, "C:\\Tools\\viewer.exe", false},
      {2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.viewer);
    SetViewer(c.viewer);
    auto tex = Bound("C:\\work\\thesis.tex");
    dde.Server("SUMATRA", "control")->macros.clear();
    calls.clear();
    tex->ShowPDF(c.mode, 1, 1);
    EXPECT_EQ(Macros().size(), c.forward_search ? 1u : 0u);
    // Without a forward search, action 2 runs: a viewer start or Adobe by DDE.
    if (!c.forward_search && *c.viewer) {
      // An empty viewer setting is left out of these checks because it takes the DDE route to
      // Adobe instead of starting a program, so no dialog for a missing PDF is asserted there.
      EXPECT_TRUE(calls.StartingWith("ShellOpen").empty());  // the PDF is missing
      EXPECT_EQ(ui.dialogs.size(), 1u);
      // Dialogs pile up in the fixture. If this one stayed, the next case without a forward search
      // would count two.
      ui.dialogs.clear();
    }
  }
}

// The result comes back in one pair of quotes with forward slashes, whether or not SourceFile was
// stored in quotes. The folder is compared without regard to case, so C:\Work matches C:\work and
// is cut off. A source on another drive keeps its full path, as in D:/other/a.tex.
TEST_F(ForwardSearch, RelativeSourcePathTable) {
  struct Case {
    const char* source;  // as stored in SourceFile
    const char* pdf;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\work\\a.tex", "C:\\work\\thesis.pdf", "\"a.tex\""},
      {"C:\\work\\chapters\\intro.tex", "C:\\work\\thesis.pdf", "\"chapters/intro.tex\""},
      {"C:\\Work\\chapters\\intro.tex", "C:\\work\\thesis.pdf", "\"chapters/intro.tex\""},
      {"C:\\WORK\\a.tex", "C:\\work\\thesis.pdf", "\"a.tex\""},
      {"D:\\other\\a.tex", "C:\\work\\thesis.pdf", "\"D:/other/a.tex\""},
      {"\"C:\\my work\\ch 1\\a b.tex\"", "C:\\my work\\t.pdf", "\"ch 1/a b.tex\""},
      {"\"C:\\my work\\a b.tex\"", "C:\\my work\\t.pdf", "\"a b.tex\""},
      // A drive root keeps its backslash, so the directory ends in two.
      {"C:\\a.tex", "C:\\work\\t.pdf", "\"C://a.tex\""},
      {"C:\\work\\a.tex", "C:\\t.pdf", "\"C:/work/a.tex\""},
      {"", "C:\\work\\t.pdf", "\"/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Built directly instead of through Bound, so the two fields set below are the whole input and
    // no file has to exist.
    TTeX tex(os);
    tex.SourceFile = c.source;
    tex.PDFFileName = c.pdf;
    EXPECT_EQ(tex.RelativeSourcePath(), c.result);
  }
}

// PDFFileName may arrive with blanks around it and quotes of its own. Both must go before the
// macro adds its quotes, or the path would be quoted twice.
TEST_F(ForwardSearch, PdfPathIsCleanedAndQuotedOnce) {
  TTeX tex(os);
  tex.SourceFile = "C:\\w\\a.tex";
  tex.PDFFileName = "  \"C:\\w\\a.pdf\" ";
  tex.SumatraForwardSearch(0, 0);
  ASSERT_EQ(Macros().size(), 1u);
  // The 29 characters are 15 for [ForwardSearch( and its bracket, 12 for the quoted path, the
  // comma and the quote that opens the source. The comparison stops there, so the source and the
  // numbers play no part.
  EXPECT_EQ(Macros()[0].substr(0, 29), "[ForwardSearch(\"C:\\w\\a.pdf\",\"");
}

// Where SumatraPDF is looked for: Install_Dir, the configured viewer, then
// where today's installers record it.
const char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SumatraPDF";
// Unlike the uninstall entry, which records a folder, the default value of this key names the
// program file itself.
const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\SumatraPDF.exe";
const char kLocal[] = "C:\\Users\\u\\AppData\\Local";
const char kPerUser[] = "C:\\Users\\u\\AppData\\Local\\SumatraPDF\\SumatraPDF.exe";
const char kProgram64[] = "C:\\Program Files\\SumatraPDF\\SumatraPDF.exe";
const char kProgram32[] = "C:\\Program Files (x86)\\SumatraPDF\\SumatraPDF.exe";
// A decoy below the current folder that SumatraExeTable sets. No case expects it as a result;
// finding it would mean that a relative path had been resolved against the project's folder.
const char kProject[] = "D:\\proj\\SumatraPDF\\SumatraPDF.exe";

// This and the helpers below build the keys of the fake registry, so that a table row can pair a
// place with its value.
std::string UserLocation() {
  return FakeSettingsStores::RegistryPath(RegistryRoot::CurrentUser, kUninstall, "InstallLocation");
}
// The view matters under HKLM, where 64-bit and 32-bit programs have separate copies of the key.
// The per-user helpers take none.
std::string MachineLocation(RegistryView view) {
  return FakeSettingsStores::RegistryPath(RegistryRoot::LocalMachine, kUninstall, "InstallLocation",
                                          view);
}
// The empty value name stands for the key's default value, so the path ends in a backslash.
std::string UserAppPath() {
  return FakeSettingsStores::RegistryPath(RegistryRoot::CurrentUser, kAppPaths, "");
}
std::string MachineAppPath(RegistryView view) {
  return FakeSettingsStores::RegistryPath(RegistryRoot::LocalMachine, kAppPaths, "", view);
}
// With expandable true, %ProgramFiles% in the value is replaced from the environment. The same
// text as a plain value keeps its percent signs, is then no absolute path, and counts as absent.
RegistryText Text(const char* value, bool expandable = false) {
  return {RegistryText::Status::Ok, value, expandable};
}
std::string InstallDir() {
  return FakeSettingsStores::RegistryPath(RegistryRoot::LocalMachine, "Software\\SumatraPDF",
                                          "Install_Dir");
}

// The places rank as Install_Dir, the configured viewer, the uninstall entries, App Paths, then
// the folder under LOCALAPPDATA. Within the two registry groups the user comes before the machine
// and the 64-bit view before the 32-bit one. The group outranks the user: a 32-bit machine
// uninstall entry beats the user's App Paths. A place whose file is missing is passed over, and
// when none is left the result is the bare name sumatrapdf.exe.
TEST_F(ForwardSearch, SumatraExeTable) {
  constexpr RegistryView k64 = RegistryView::Of64BitPrograms;
  constexpr RegistryView k32 = RegistryView::Of32BitPrograms;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, RegistryText>> registry;
    // The files that exist in the case. Many rows list one that a wrong lookup would hit, so that
    // the expected result proves the place was refused and not merely empty.
    std::vector<const char*> files;
    const char* result;
    const char* viewer = "SumatraPDF";  // names no file
    // An empty string leaves LOCALAPPDATA unset instead of setting it to nothing.
    const char* local_app_data = kLocal;
  };
  const Case cases[] = {
      // Install_Dir, then the configured viewer. Nothing is taken relative
      // to the current folder, the project's.
      {"installed",
       {{InstallDir(), Text("C:\\Program Files\\SumatraPDF")}},
       {"C:\\Program Files\\SumatraPDF\\sumatrapdf.exe"},
       "C:\\Program Files\\SumatraPDF\\sumatrapdf.exe"},
      {"registered but gone: the configured viewer",
       {{InstallDir(), Text("C:\\Gone")}},
       {"C:\\v\\SumatraPDF.exe"},
       "C:\\v\\SumatraPDF.exe",
       "C:\\v\\SumatraPDF.exe"},
      {"nothing: the bare name", {}, {}, "sumatrapdf.exe", "C:\\missing\\sumatrapdf.exe"},
      {"empty value", {{InstallDir(), Text("")}}, {}, "sumatrapdf.exe"},
      {"expandable value is expanded",
       {{InstallDir(), Text("%ProgramFiles%\\SumatraPDF", true)}},
       {"C:\\Program Files\\SumatraPDF\\sumatrapdf.exe",
        "D:\\proj\\%ProgramFiles%\\SumatraPDF\\sumatrapdf.exe"},
       "C:\\Program Files\\SumatraPDF\\sumatrapdf.exe"},
      {"the same text as a plain value counts as absent",
       {{InstallDir(), Text("%ProgramFiles%\\SumatraPDF")}},
       {"C:\\v\\SumatraPDF.exe", "D:\\proj\\%ProgramFiles%\\SumatraPDF\\sumatrapdf.exe"},
       "C:\\v\\SumatraPDF.exe",
       "C:\\v\\SumatraPDF.exe"},
      {"an unset variable stays unexpanded: absent",
       {{InstallDir(), Text("%Nowhere%\\SumatraPDF", true)}},
       {"D:\\proj\\%Nowhere%\\SumatraPDF\\sumatrapdf.exe"},
       "sumatrapdf.exe"},
      {"relative folder",
       {{InstallDir(), Text("SumatraPDF")}},
       {"D:\\proj\\SumatraPDF\\sumatrapdf.exe"},
       "sumatrapdf.exe"},
      {"folder on the current drive",
       {{InstallDir(), Text("\\SumatraPDF")}},
       {"D:\\SumatraPDF\\sumatrapdf.exe"},
       "sumatrapdf.exe"},
      // Where today's installers record it.
      {"per-user install",
       {{UserLocation(), Text("C:\\Users\\u\\AppData\\Local\\SumatraPDF")}},
       {kPerUser},
       kPerUser},
      {"all users, 64-bit",
       {{MachineLocation(k64), Text("C:\\Program Files\\SumatraPDF")}},
       {kProgram64},
       kProgram64},
      {"all users, 32-bit",
       {{MachineLocation(k32), Text("C:\\Program Files (x86)\\SumatraPDF")}},
       {kProgram32},
       kProgram32},
      {"the user's before the machine's",
       {{UserLocation(), Text("C:\\Users\\u\\AppData\\Local\\SumatraPDF")},
        {MachineLocation(k64), Text("C:\\Program Files\\SumatraPDF")}},
       {kPerUser, kProgram64},
       kPerUser},
      {"the 64-bit view before the 32-bit one",
       {{MachineLocation(k64), Text("C:\\Program Files\\SumatraPDF")},
        {MachineLocation(k32), Text("C:\\Program Files (x86)\\SumatraPDF")}},
       {kProgram64, kProgram32},
       kProgram64},
      {"a trailing backslash, quotes",
       {{UserLocation(), Text("\"C:\\Program Files\\SumatraPDF\\\"")}},
       {kProgram64},
       kProgram64},
      {"an expandable location",
       {{MachineLocation(k64), Text("%ProgramFiles%\\SumatraPDF", true)}},
       {kProgram64},
       kProgram64},
      // Skipped over: a location that names no SumatraPDF.exe, one that
      // is not text, and every one that leans on the current folder or
      // drive, the project's.
      {"the user's location is stale",
       {{UserLocation(), Text("C:\\Users\\u\\Old")},
        {MachineLocation(k64), Text("C:\\Program Files\\SumatraPDF")}},
       {kProgram64},
       kProgram64},
      {"not text",
       {{UserLocation(), {RegistryText::Status::NotText, ""}},
        {MachineLocation(k32), Text("C:\\Program Files (x86)\\SumatraPDF")}},
       {kProgram32},
       kProgram32},
      {"a relative location", {{UserLocation(), Text("SumatraPDF")}}, {kProject}, "sumatrapdf.exe"},
      {"a location on the current drive",
       {{MachineLocation(k64), Text("\\proj\\SumatraPDF")}},
       {kProject},
       "sumatrapdf.exe"},
      {"a drive's current folder",
       {{MachineLocation(k64), Text("D:")}},
       {"D:\\proj\\SumatraPDF.exe"},
       "sumatrapdf.exe"},
      {"an unexpanded plain value",
       {{UserLocation(), Text("%ProgramFiles%\\SumatraPDF")}},
       {"D:\\proj\\%ProgramFiles%\\SumatraPDF\\SumatraPDF.exe"},
       "sumatrapdf.exe"},
      // App Paths names the program itself.
      {"the user's App Paths", {{UserAppPath(), Text(kPerUser)}}, {kPerUser}, kPerUser},
      {"the machine's App Paths, 64-bit",
       {{MachineAppPath(k64), Text(kProgram64)}},
       {kProgram64},
       kProgram64},
      {"the machine's App Paths, 32-bit, quoted",
       {{MachineAppPath(k32), Text("\"C:\\Program Files (x86)\\SumatraPDF\\SumatraPDF.exe\"")}},
       {kProgram32},
       kProgram32},
      {"uninstall entries before App Paths",
       {{UserAppPath(), Text(kPerUser)},
        {MachineLocation(k32), Text("C:\\Program Files (x86)\\SumatraPDF")}},
       {kPerUser, kProgram32},
       kProgram32},
      {"a relative App Paths value",
       {{UserAppPath(), Text("SumatraPDF\\SumatraPDF.exe")}},
       {kProject},
       "sumatrapdf.exe"},
      {"App Paths naming a folder",
       {{UserAppPath(), Text("C:\\Program Files\\SumatraPDF")}},
       {kProgram64},
       "sumatrapdf.exe"},
      // A registration may name any file: a batch file runs in cmd, not
      // as the viewer's program.
      {"App Paths naming a batch file",
       {{UserAppPath(), Text("C:\\Tools\\SumatraPDF.bat")}},
       {"C:\\Tools\\SumatraPDF.bat"},
       "sumatrapdf.exe"},
      {"the machine's App Paths naming a .cmd, then the 32-bit one",
       {{MachineAppPath(k64), Text("\"C:\\Tools\\Sumatra PDF.cmd\"")},
        {MachineAppPath(k32), Text(kProgram32)}},
       {"C:\\Tools\\Sumatra PDF.cmd", kProgram32},
       kProgram32},
      // The per-user folder without any registration.
      {"only the per-user folder", {}, {kPerUser}, kPerUser},
      {"registrations before the per-user folder",
       {{MachineAppPath(k64), Text(kProgram64)}},
       {kPerUser, kProgram64},
       kProgram64},
      {"no LOCALAPPDATA", {}, {kPerUser}, "sumatrapdf.exe", "SumatraPDF", ""},
      {"a relative LOCALAPPDATA", {}, {kProject}, "sumatrapdf.exe", "SumatraPDF", "proj"},
      {"nothing anywhere", {}, {}, "sumatrapdf.exe"},
      // What was found before is found still.
      {"Install_Dir first",
       {{InstallDir(), Text("C:\\Old\\SumatraPDF")},
        {UserLocation(), Text("C:\\Users\\u\\AppData\\Local\\SumatraPDF")}},
       {"C:\\Old\\SumatraPDF\\sumatrapdf.exe", kPerUser},
       "C:\\Old\\SumatraPDF\\sumatrapdf.exe"},
      {"then the configured viewer",
       {{UserLocation(), Text("C:\\Users\\u\\AppData\\Local\\SumatraPDF")}},
       {"C:\\v\\SumatraPDF.exe", kPerUser},
       "C:\\v\\SumatraPDF.exe",
       "C:\\v\\SumatraPDF.exe"},
      {"a stale configured viewer",
       {{UserLocation(), Text("C:\\Users\\u\\AppData\\Local\\SumatraPDF")}},
       {kPerUser},
       kPerUser,
       "C:\\Old\\SumatraPDF.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A project for each case, because the fixture's already has a SumatraPDF on disk as its
    // viewer, and registry values would carry over from row to row.
    FakeProject project;
    project.SetViewer(c.viewer);
    for (const char* f : c.files) project.files.AddFile(f);
    for (const auto& [path, text] : c.registry) project.stores.registry[path] = text;
    project.programs.env["ProgramFiles"] = "C:\\Program Files";
    if (*c.local_app_data) project.programs.env["LOCALAPPDATA"] = c.local_app_data;
    project.files.AddDir("D:\\proj");
    // Makes the decoys reachable. The relative location SumatraPDF would resolve to
    // D:\proj\SumatraPDF\SumatraPDF.exe, which exists in that case, so a lookup that used the
    // current folder would return it instead of the bare name.
    project.files.SetCurrentDir("D:\\proj");
    TTeX tex(project.os);
    EXPECT_EQ(tex.SumatraExe(), c.result);
  }
}

// With nothing registered and no file to find, the search runs through to its end, so all seven
// registry reads show. The configured viewer and LOCALAPPDATA also have their turn but are not
// registry reads, so their rank is pinned by SumatraExeTable instead.
TEST_F(ForwardSearch, SumatraExeAsksTheRegistryInThisOrder) {
  FakeProject project;
  TTeX tex(project.os);
  // Drops what the constructor may have called, so that the list holds the reads of SumatraExe.
  project.calls.clear();
  EXPECT_EQ(tex.SumatraExe(), "sumatrapdf.exe");
  EXPECT_EQ(project.calls.StartingWith("RegistryReadText"),
            (std::vector<std::string>{
                "RegistryReadText HKLM\\Software\\SumatraPDF\\Install_Dir",
                "RegistryReadText HKCU\\" + std::string(kUninstall) + "\\InstallLocation",
                "RegistryReadText HKLM(64)\\" + std::string(kUninstall) + "\\InstallLocation",
                "RegistryReadText HKLM(32)\\" + std::string(kUninstall) + "\\InstallLocation",
                "RegistryReadText HKCU\\" + std::string(kAppPaths) + "\\",
                "RegistryReadText HKLM(64)\\" + std::string(kAppPaths) + "\\",
                "RegistryReadText HKLM(32)\\" + std::string(kAppPaths) + "\\",
            }));
}

// Covers the whole path when nobody answers: the first connection fails, the service application
// is started, and the macro is then delivered once.
TEST_F(ForwardSearch, NotRunningStartsTheServiceApplicationWithInverseSearch) {
  dde.servers.clear();
  SetViewer("C:\\Program Files\\SumatraPDF\\SumatraPDF.exe");
  files.AddFile("C:\\Program Files\\SumatraPDF\\SumatraPDF.exe");
  // The editor's %D and %s must reach SumatraPDF as its own %l and %f. The quotes are escaped with
  // backslashes because the editor command becomes one quoted argument of -inverse-search.
  programs.env["TEXEDIT"] = "\"C:\\Tovarin\\Tovarin.exe\" -l %D \"%s\"";
  const std::string app =
      "\"C:\\Program Files\\SumatraPDF\\SumatraPDF.exe\" -reuse-instance -inverse-search "
      "\"\\\"C:\\Tovarin\\Tovarin.exe\\\" -l %l \\\"%f\\\"\"";
  // The fake brings up the server for exactly this command line. A difference in quoting or
  // options would leave the search without an answer.
  dde.service_apps[app] = "SUMATRA|control";
  auto tex = Bound("C:\\work\\thesis.tex");
  windows.sent.clear();
  tex->ShowPDF(2, 3, 0);
  EXPECT_EQ(calls.StartingWith("DdeStartServiceApp"),
            std::vector<std::string>{"DdeStartServiceApp " + app});
  EXPECT_EQ(Macros().size(), 1u);
  EXPECT_EQ(Logs().back(), "DDEcall serviceApplication " + app);
}

// A viewer setting that names SumatraPDF but that the start rule refuses
// (a batch file, a script, a shortcut) is passed over with the line that
// says why, and the SumatraPDF installed is the service program instead.
TEST_F(ForwardSearch, ARefusedSumatraSettingGivesWayToTheInstalledOne) {
  // This path has no blanks and no TEXEDIT is set in these projects, so the service application is
  // expected as the bare path, without quotes or options.
  const char kInstalled[] = "C:\\Users\\u\\AppData\\Local\\SumatraPDF\\SumatraPDF.exe";
  // The second member is the reason as the log line ends with it. The name sumatra.js lacks "pdf"
  // and still leads to the forward search.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\SumatraPDF.bat", kWhyInCmd},
      {"C:\\Tools\\sumatra.js", kWhyNotProgram},
      {"C:\\Tools\\SumatraPDF.lnk", kWhyNotProgram},
  };
  for (const auto& [viewer, why] : cases) {
    SCOPED_TRACE(viewer);
    FakeProject project;
    project.SetViewer(viewer);
    // The refused file does exist, so it is turned down for its kind and not because it is
    // missing.
    project.files.AddFile(viewer);
    project.files.AddFile(kInstalled);
    project.files.AddFile("C:\\work\\thesis.tex", "");
    project.stores.registry[FakeSettingsStores::RegistryPath(RegistryRoot::CurrentUser, kUninstall,
                                                             "InstallLocation")] =
        Text("C:\\Users\\u\\AppData\\Local\\SumatraPDF");
    project.dde.service_apps[kInstalled] = "SUMATRA|control";
    auto tex = project.Bound("C:\\work\\thesis.tex");
    project.windows.sent.clear();
    tex->ShowPDF(2, 3, 0);
    EXPECT_EQ(project.calls.StartingWith("DdeStartServiceApp"),
              std::vector<std::string>{std::string("DdeStartServiceApp ") + kInstalled});
    const std::vector<std::string> logs = project.Logs();
    // Stops the test here if nothing was logged, since front and back on an empty vector are
    // undefined.
    ASSERT_FALSE(logs.empty());
    // The refusal has to come first and the program used in its place last, so the host's log
    // explains the switch in order.
    EXPECT_EQ(logs.front(), "userDefinedPDFViewer not started: " + std::string(viewer) + why);
    EXPECT_EQ(logs.back(), std::string("DDEcall serviceApplication ") + kInstalled);
    EXPECT_TRUE(project.ui.dialogs.empty());  // a SumatraPDF did start
  }
}

// The placeholders are accepted in either case: %d and %D become %l, %s and %S become %f. With no
// TEXEDIT the whole option goes, -reuse-instance included.
TEST_F(ForwardSearch, InverseSearchOptionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"editor %d %s", " -reuse-instance -inverse-search \"editor %l %f\""},
      {"editor %D %S", " -reuse-instance -inverse-search \"editor %l %f\""},
      {"\"C:\\e.exe\" \"%s\"", " -reuse-instance -inverse-search \"\\\"C:\\e.exe\\\" \\\"%f\\\"\""},
  };
  for (const auto& [texedit, option] : cases) {
    SCOPED_TRACE(texedit);
    calls.clear();
    // The environment outlasts a case, so the empty row has to erase the variable instead of
    // relying on it never having been set.
    if (*texedit) programs.env["TEXEDIT"] = texedit;
    else programs.env.erase("TEXEDIT");
    TTeX tex(os);
    // The server is running here, but the service application is handed over before that matters,
    // so the option can be checked without a start.
    tex.SumatraForwardSearch(1, 1);
    EXPECT_EQ(
        calls.StartingWith("DdeServiceApplication"),
        std::vector<std::string>{
            std::string("DdeServiceApplication c:\\tools\\SumatraPDF\\sumatrapdf.exe") + option});
  }
}

// No entry in service_apps matches, so the start is tried once and still brings no server. The
// user gets one error dialog, the host gets no DDEcall lines, and the conversation is released
// even on this failing path.
TEST_F(ForwardSearch, NoAnswerShowsTheErrorAndLogsNothing) {
  dde.servers.clear();
  auto tex = Bound("C:\\work\\thesis.tex");
  windows.sent.clear();
  tex->ShowPDF(2, 1, 1);
  EXPECT_EQ(calls.StartingWith("DdeStartServiceApp").size(), 1u);
  // An ASSERT, because the lines below index the first dialog.
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].type, DialogType::Error);
  EXPECT_EQ(ui.dialogs[0].buttons, DialogButtons::Ok);
  EXPECT_EQ(ui.dialogs[0].text, U16("Cannot connect to sumatraPDF"));
  EXPECT_TRUE(windows.sent.empty());
  EXPECT_EQ(calls.StartingWith("Dde").back(), "DdeRelease");
}

// The i686 build on 64-bit Windows sees %ProgramFiles% as the 32-bit
// folder; an install place of the 64-bit view is expanded as the 64-bit
// program that wrote it would.
TEST_F(ForwardSearch, SixtyFourBitViewPlacesExpandAsA64BitProgramDoes) {
  // Names no file, so the configured viewer cannot answer before the registry is asked.
  SetViewer("SumatraPDF");
  programs.env["ProgramFiles"] = "C:\\Program Files (x86)";
  // Both programs exist in both passes, so the expansion of the location alone decides which one
  // is found.
  files.AddFile(kProgram64);
  files.AddFile(kProgram32);
  for (const bool on_64bit_windows : {true, false}) {
    SCOPED_TRACE(on_64bit_windows ? "64-bit Windows" : "32-bit Windows");
    // ProgramW6432 is what tells the two systems apart: 64-bit Windows gives it to 32-bit
    // programs, and 32-bit Windows does not have it.
    if (on_64bit_windows) programs.env["ProgramW6432"] = "C:\\Program Files";
    else programs.env.erase("ProgramW6432");
    stores.registry[MachineLocation(RegistryView::Of64BitPrograms)] =
        Text("%ProgramFiles%\\SumatraPDF", true);
    TTeX tex(os);
    // With ProgramW6432 set, %ProgramFiles%\SumatraPDF becomes C:\Program Files\SumatraPDF.
    // Without it, ProgramFiles is used as it stands and gives the (x86) folder.
    EXPECT_EQ(tex.SumatraExe(), on_64bit_windows ? kProgram64 : kProgram32);
  }
}

}  // namespace
}  // namespace pelvane::testing
