// The command's run sequence, end to end on the fake.
#include <gtest/gtest.h>

#include "front/run.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Runs the whole command through RunCommand on in-memory files, windows, settings, programs and a
// DDE server, then checks what came out: dialogs, reports to the host window, viewer macros, the
// exit code and the order of calls. The constructor sets up the ordinary case: a host whose
// version resource matches an open window's title, and SumatraPDF installed, set as the viewer and
// listening. Each test then changes or removes the piece it is about. The fakes go on recording
// from one run to the next, so a test that loops over runs has to clear the records it compares.
class Run : public ProjectTest {
 protected:
  Run() {
    files.versions["C:\\Marsilia\\bin\\Tovarin.exe"] = FullResource();
    // Leaves kTitle as the only window title, so the host can be found through nothing else.
    windows.titles.clear();
    windows.titles[kTitle] = kHost;
    SetViewer("C:\\Tools\\SumatraPDF\\SumatraPDF.exe");
    files.AddFile("C:\\Tools\\SumatraPDF\\SumatraPDF.exe");
    // Without this server Sumatra() would have nothing to read from; the forward search arrives
    // here as a macro.
    dde.AddServer("SUMATRA", "control");
  }
  static FakeFiles::VersionResource FullResource() {
    FakeFiles::VersionResource r;
    r.size = 1024;
    r.translations = {{"041204B0",
                       {{"CompanyName", "Vesko Soft"},
                        {"FileDescription", "Tovarin TeX Editor"},
                        {"FileVersion", "3.1.4.159"},
                        {"InternalName", "Tovarin"},
                        {"LegalCopyright", "2009-2011 Vesko Soft"}}}};
    return r;
  }
  // Returns a copy of the macros received so far. They pile up over several runs until the
  // server's own list is cleared.
  std::vector<std::string> Sumatra() { return dde.Server("SUMATRA", "control")->macros; }
  static constexpr const char* kTitle =
      "Tovarin for Marsilia ver 3.1.4.159 (c)2009-2011 Vesko Soft";
};

TEST_F(Run, UsageWhenTheFileIsMissing) {
  files.AddDir("C:\\w\\folder");
  // A file there, but named by more characters than a full path may have
  // (265 in all): treated as no file.
  const std::string dir = "C:\\" + std::string(250, 'd');
  files.AddFile(dir + "\\abcdefghij.tex", "");
  // Four ways to have no file: no argument, a name that does not exist, a name that is a folder,
  // and a name that is too long. Each ends in the same dialog and exit code 0.
  for (const std::string& line :
       {std::string("Pelvane.exe"), std::string("Pelvane.exe C:\\w\\none.tex 1 2"),
        std::string("Pelvane.exe C:\\w\\folder"), "Pelvane.exe " + dir + "\\abcdefghij.tex"}) {
    SCOPED_TRACE(line.substr(0, 40));
    ui.dialogs.clear();
    EXPECT_EQ(RunCommand(os, line), 0);
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].type, DialogType::Information);
    EXPECT_EQ(ui.dialogs[0].buttons, DialogButtons::Yes);
    EXPECT_EQ(ui.dialogs[0].caption, U16("Information"));
    EXPECT_EQ(ui.dialogs[0].text, U16("How to use\r\n Pelvane TeX_filename line_no column_no"));
    // Other runs record a "20:" report as soon as the TeX object is made. That even this one is
    // absent shows the file is checked before the object exists.
    EXPECT_TRUE(windows.sent.empty());
    EXPECT_TRUE(calls.StartingWith("FindWindow").empty());
  }
}

TEST_F(Run, ForwardSearchOnAChapterFile) {
  files.AddFile("C:\\work\\thesis.tex", "");
  files.AddFile("C:\\work\\chapters\\intro.tex", "% !TEX root = ../thesis.tex\n");
  // The argument is just "intro.tex", so it is found through the current folder, while the root
  // comment is taken from the folder of the file it stands in: ../thesis.tex from C:\work\chapters
  // is C:\work\thesis.tex.
  files.cwd = "C:\\work\\chapters";
  EXPECT_EQ(RunCommand(os, "Pelvane.exe intro.tex 120 4"), 0);
  // The PDF takes the main file's name, and the source is given relative to the main file's folder
  // with a forward slash. 120 and 4 are the line and column of the command line.
  EXPECT_EQ(Sumatra(),
            std::vector<std::string>{
                "[ForwardSearch(\"C:\\work\\thesis.pdf\",\"chapters/intro.tex\",120,4,0,1)]"});
  const std::vector<std::string> texts = windows.SentTexts();
  // ASSERT rather than EXPECT, because the lines below index into texts.
  ASSERT_EQ(texts.size(), 7u);
  // The constructor's empty binding runs before the host is known: the host
  // gets every report but that one.
  EXPECT_EQ(texts[0], "20:");
  EXPECT_EQ(windows.DeliveredTexts(), std::vector<std::string>(texts.begin() + 1, texts.end()));
  EXPECT_EQ(texts[1], "10:Set main project file : C:\\work\\thesis.tex");
  EXPECT_EQ(texts[2], "20:C:\\work\\thesis.tex");
  EXPECT_EQ(texts[3].substr(0, 11), "10:DDEcall ");
  // Starts at 1 because the first report went out before the host window was known.
  for (std::size_t i = 1; i < windows.sent.size(); ++i) EXPECT_EQ(windows.sent[i].window, kHost);
  EXPECT_TRUE(ui.error_lines.empty());
}

// The lookups start first, away from the run's path, and are collected
// last: the host's reports and the viewer's command go out without waiting
// for them, their starts included; a start that failed is shown after the
// viewer's command, and a lookup that hangs is reported then too. Nothing
// of theirs is left running.
TEST_F(Run, LookupsStartFirstAndAreCollectedAfterTheViewersCommand) {
  const std::string path = "kpsewhich --var-value=FONTCONFIG_PATH";
  const std::string file = "kpsewhich --var-value=FONTCONFIG_FILE";
  const std::string hung =
      path + " did not end within 10 s; it was ended and its output so far is used";
  const std::string cannot = "PlainMessage CreateProcess() failed: 2";
  const std::vector<std::string> started = {"StartCaptured " + path, "StartCaptured " + file};
  const struct {
    const char* what;
    bool path_starts, file_starts, path_hangs;
    // Up to the viewer's command, then from the report after it.
    std::vector<std::string> before, after;
  } cases[] = {
      {"both answer",
       true,
       true,
       false,
       {"version", "settings", "report", "viewer command"},
       {"report", "ReadCaptured " + path, "ReadCaptured " + file}},
      {"the first cannot start: shown after the viewer's command",
       false,
       true,
       false,
       {"version", "settings", "report", "viewer command"},
       {"report", cannot, "ReadCaptured " + file}},
      {"kpsewhich missing: the viewer's command, then both messages, then the end",
       false,
       false,
       false,
       {"version", "settings", "report", "viewer command"},
       {"report", cannot}},
      {"the first hangs: ended after the viewer's command, and reported then",
       true,
       true,
       true,
       {"version", "settings", "report", "viewer command"},
       {"report", "ReadCaptured " + path, "EndProgram " + path, "report", "ReadCaptured " + file}},
  };
  files.AddFile("C:\\w\\a.tex", "");
  // Held: the starts are made only when the run joins them, after the
  // viewer's command, as by a system slow to set the programs up.
  for (const bool held : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (held ? ", the starts held" : ""));
      programs.hold_starts = held;
      programs.captures.clear();
      if (c.path_starts) {
        programs.captures[path].chunks = {"c:/tl/conf\r\n"};
        programs.captures[path].never_ends = c.path_hangs;
      }
      if (c.file_starts) programs.captures[file].chunks = {"fonts.conf\r\n"};
      calls.clear();
      windows.sent.clear();
      ui.plain_messages.clear();
      EXPECT_EQ(RunCommand(os, "Pelvane.exe C:\\w\\a.tex 3 1"), 0);
      // Each kind of step, once per stretch of them.
      const std::pair<const char*, const char*> kinds[] = {
          {"ReadVersionStrings ", "version"}, {"ProfileString ", "settings"},
          {"SendCopyData ", "report"},        {"DdeExecute ", "viewer command"},
          {"StartCaptured ", nullptr},        {"ReadCaptured ", nullptr},
          {"EndProgram ", nullptr},           {"PlainMessage ", nullptr}};
      std::vector<std::string> steps;
      for (const std::string& call : calls) {
        for (const auto& [prefix, name] : kinds) {
          if (call.rfind(prefix, 0) != 0) continue;
          const std::string step = name ? name : call;
          if (steps.empty() || steps.back() != step) steps.push_back(step);
        }
      }
      // The first report is the new object's empty binding, made before
      // the host is looked for (and sent to no window).
      std::vector<std::string> expected = {"report"};
      if (!held) expected.insert(expected.end(), started.begin(), started.end());
      expected.insert(expected.end(), c.before.begin(), c.before.end());
      // Held, they are made when the run joins them: after the viewer's
      // command and its reports.
      expected.push_back(c.after[0]);
      if (held) expected.insert(expected.end(), started.begin(), started.end());
      expected.insert(expected.end(), c.after.begin() + 1, c.after.end());
      EXPECT_EQ(steps, expected);
      // Both messages when neither starts, once each, and nothing after
      // them but the end.
      EXPECT_EQ(ui.plain_messages.size(),
                std::size_t(!c.path_starts) + std::size_t(!c.file_starts));
      ASSERT_EQ(Sumatra().size(), 1u);
      const std::vector<std::string> delivered = windows.DeliveredTexts();
      ASSERT_FALSE(delivered.empty());
      // The hang report comes last, after the viewer's command and its reports.
      const std::string last = c.path_hangs ? "10:" + hung : "10:DDEcall serviceApplication ";
      EXPECT_EQ(delivered.back().substr(0, last.size()), last);
      EXPECT_TRUE(programs.running.empty());
      EXPECT_EQ(programs.live_captures, 0);
      dde.Server("SUMATRA", "control")->macros.clear();
    }
  }
}

TEST_F(Run, LineAndColumnArguments) {
  // A missing argument counts as 0, and so does one that is not a number as a whole: "12a" gives
  // 0, not 12. "$10" and "x1F" are read as hexadecimal, 16 and 31. An empty pair of quotes still
  // takes the place of the line, so the 7 after it is the column.
  const std::pair<const char*, const char*> cases[] = {
      {"", ",0,0,0,1)]"},        {" 12a -3", ",0,-3,0,1)]"}, {" $10 x1F", ",16,31,0,1)]"},
      {" \"\" 7", ",0,7,0,1)]"}, {" 5", ",5,0,0,1)]"},
  };
  files.AddFile("C:\\w\\a.tex", "");
  for (const auto& [args, tail] : cases) {
    SCOPED_TRACE(args);
    dde.Server("SUMATRA", "control")->macros.clear();
    RunCommand(os, std::string("Pelvane.exe C:\\w\\a.tex") + args);
    ASSERT_EQ(Sumatra().size(), 1u);
    const std::string command = Sumatra()[0];
    // Compares just the end of the macro, from the line number on, which leaves the file names out
    // of the table.
    EXPECT_EQ(command.substr(command.size() - std::string(tail).size()), tail);
  }
}

TEST_F(Run, PdfNamedAsRootIsShownByBindingAndNothingMore) {
  struct Case {
    const char* name;
    const char* viewer;
    const char* argument;
    std::string shell_open;  // the one start: binding's
  };
  // The cases hold c_str() pointers into these two strings, so both have to outlive the table.
  const std::string sumatra = "C:\\Tools\\SumatraPDF\\SumatraPDF.exe";
  const std::string other = "C:\\Tools\\viewer.exe";
  const Case cases[] = {
      {"magic comment, SumatraPDF", sumatra.c_str(), "C:\\w\\ch\\a.tex",
       "ShellOpen " + sumatra + " | C:\\w\\other.pdf | dir= | show=1"},
      {"magic comment, another viewer", other.c_str(), "C:\\w\\ch\\a.tex",
       "ShellOpen " + other + " | C:\\w\\other.pdf | dir= | show=1"},
      {"argument, SumatraPDF", sumatra.c_str(), "C:\\w\\other.pdf",
       "ShellOpen " + sumatra + " | C:\\w\\other.pdf | dir= | show=1"},
      {"argument, another viewer", other.c_str(), "C:\\w\\other.pdf",
       "ShellOpen " + other + " | C:\\w\\other.pdf | dir= | show=1"},
  };
  files.AddFile(other);
  files.AddFile("C:\\w\\other.pdf");
  // Taken from C:\w\ch, the root comment leads to C:\w\other.pdf, the same file the last two rows
  // pass directly.
  files.AddFile("C:\\w\\ch\\a.tex", "% !TEX root = ../other.pdf\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetViewer(c.viewer);
    calls.clear();
    windows.sent.clear();
    ui.dialogs.clear();
    dde.Server("SUMATRA", "control")->macros.clear();
    EXPECT_EQ(RunCommand(os, std::string("Pelvane.exe ") + c.argument + " 4 2"), 0);
    // One start in all: binding has already shown the PDF, and the view that would normally follow
    // adds neither a second start nor a DDE command.
    EXPECT_EQ(calls.StartingWith("ShellOpen"), std::vector<std::string>{c.shell_open});
    EXPECT_TRUE(Sumatra().empty());
    EXPECT_TRUE(calls.StartingWith("DdeSetLink").empty());
    EXPECT_TRUE(ui.dialogs.empty());  // no warning of a file without a name
    // Binding's reports stay: the main file, the start, the empty file report.
    EXPECT_EQ(windows.SentTexts(),
              (std::vector<std::string>{"20:", "10:Set main project file : C:\\w\\other.pdf",
                                        std::string("10:09:05 > ") + c.viewer + " C:\\w\\other.pdf",
                                        "20:"}));
  }
}

TEST_F(Run, NoHostVersionMeansNoWindowIsLookedFor) {
  // The title to look for is made from the version resource, so without one there is nothing to
  // search by.
  files.versions.clear();
  files.AddFile("C:\\w\\a.tex", "");
  EXPECT_EQ(RunCommand(os, "Pelvane.exe C:\\w\\a.tex 1 1"), 0);
  EXPECT_TRUE(calls.StartingWith("FindWindow").empty());
  // Reports are still sent, but to window 0.
  for (const SentMessage& m : windows.sent) EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(Sumatra().size(), 1u);  // the viewer is still driven
}

TEST_F(Run, UnhandledFailureEndsWithCodeOneAndOneLine) {
  // A value that exists but is not text makes the settings lookup fail, and RunCommand turns that
  // failure into exit code 1 and one error line naming the value.
  stores.registry[FakeSettingsStores::RegistryPath(RegistryRoot::LocalMachine,
                                                   "Software\\SumatraPDF", "Install_Dir")] = {
      RegistryText::Status::NotText, ""};
  files.AddFile("C:\\w\\a.tex", "");
  EXPECT_EQ(RunCommand(os, "Pelvane.exe C:\\w\\a.tex 1 1"), 1);
  ASSERT_EQ(ui.error_lines.size(), 1u);
  EXPECT_NE(ui.error_lines[0].find("Install_Dir"), std::string::npos);
  // The failure comes before the viewer is driven, so no macro was sent.
  EXPECT_TRUE(Sumatra().empty());
}

TEST_F(Run, InstanceMarkerOnlyUnderTheMarkedFolder) {
  struct Case {
    const char* exe;
    bool marker;
  };
  // Letter case does not matter, and the folder's name may go on after the marked part, as in
  // "doduvuvivuv2".
  const Case cases[] = {
      {"C:\\DoDuVuViVuV\\bin\\Pelvane.exe", true},
      {"C:\\x\\doduvuvivuv2\\PELVANE.EXE", true},
      {"C:\\Program Files\\Pelvane\\Pelvane.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    calls.clear();
    // Each row starts with no marker alive, so that it is not taken for a second instance.
    programs.live_mutexes.clear();
    programs.exe_path = c.exe;
    // With no file argument the run ends in the usage dialog, which gives the order checks below
    // something to compare with.
    RunCommand(os, "Pelvane.exe");
    if (c.marker) {
      EXPECT_EQ(calls.StartingWith("CreateNamedMutex"),
                std::vector<std::string>{"CreateNamedMutex pelvane"});
      // Held for the whole run: closed once, after the usage dialog,
      // the run's last step.
      EXPECT_EQ(calls.StartingWith("CloseMutex"), std::vector<std::string>{"CloseMutex pelvane"});
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back(), "CloseMutex pelvane");
      EXPECT_FALSE(calls.StartingWith("Dialog").empty());
    } else {
      EXPECT_TRUE(calls.StartingWith("CreateNamedMutex").empty());
    }
  }
}

TEST_F(Run, SecondInstanceLeavesTheFirstOnesMarkerAlone) {
  programs.exe_path = "C:\\DODUVUVIVUV\\Pelvane.exe";
  // Stands for a first instance that is still running and owns the marker.
  programs.live_mutexes.insert("pelvane");
  RunCommand(os, "Pelvane.exe");
  // Closed at once because it already existed; nothing more at the end.
  EXPECT_EQ(calls.StartingWith("CloseMutex").size(), 1u);
  const auto close = std::find(calls.begin(), calls.end(), "CloseMutex pelvane");
  const auto dialog = std::find_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.rfind("Dialog", 0) == 0; });
  // Both are positions in the call log, so this compares their order. A close that never happened
  // would be end() and fail the check.
  EXPECT_LT(close, dialog);
}

}  // namespace
}  // namespace pelvane::testing
