// DoAction's codes and the Adobe route.
#include <gtest/gtest.h>

#include "project/text.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Runs DoAction against the fakes of ProjectTest and compares the calls, log lines and dialogs
// they record. The fakes live as long as one test, so a test that loops over cases has to clear or
// reset what the previous case left behind.
class Actions : public ProjectTest {
 protected:
  Actions() {
    files.AddFile("C:\\my docs\\a.tex", "");
    files.AddFile("C:\\w\\thesis.tex", "");
  }
  // Binding a file makes calls and messages of its own. They are dropped here, so that a test sees
  // only what its DoAction caused. Dialogs are not cleared: loops that count them clear ui.dialogs
  // themselves.
  std::unique_ptr<TTeX> At(const std::string& file) {
    auto tex = Bound(file);
    calls.clear();
    windows.sent.clear();
    return tex;
  }
  // Both ways StartTool can start something: ShellOpen for an unawaited start, StartProcess for an
  // awaited one. The list is grouped by kind, ShellOpen first, and does not show the order in time
  // between the two kinds.
  std::vector<std::string> Starts() const {
    std::vector<std::string> out = calls.StartingWith("ShellOpen");
    for (const std::string& s : calls.StartingWith("StartProcess")) out.push_back(s);
    return out;
  }
  // Replaces the whole Tovarin.ini, with no PDF viewer set. Call it before At: a TTeX that is
  // already bound keeps the settings it has read.
  void Installed(const char* setting) {
    files.AddFile("C:\\Marsilia\\bin\\Tovarin.ini",
                  std::string("[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
                              "InstalledSystem=") +
                      setting + "\r\n");
  }
};

TEST_F(Actions, OpenTeXAndViewPS) {
  auto tex = At("C:\\my docs\\a.tex");
  tex->DoAction(OpenTeX);
  files.AddFile("C:\\my docs\\a.ps");
  tex->DoAction(ViewPS);
  EXPECT_EQ(Starts(), (std::vector<std::string>{
                          "ShellOpen \"C:\\my docs\\a.tex\" |  | dir=C:\\my docs | show=1",
                          "ShellOpen \"C:\\my docs\\a.ps\" |  | dir=C:\\my docs | show=1"}));
  // The blank at the end is part of the line: LogLaunch writes the program, a blank and the
  // parameters, and a document has no parameters.
  EXPECT_EQ(Logs(), (std::vector<std::string>{"09:05 > \"C:\\my docs\\a.tex\" ",
                                              "09:05 > \"C:\\my docs\\a.ps\" "}));
}

// A magic comment may name any file as the main one: OpenTeX and ViewPS
// hand the shell only files whose type does not run as a program, by our
// own list and by the system's judgement (which refuses nothing under
// Wine), and never through CreateProcess, which runs any program file
// whatever its name.
TEST_F(Actions, DocumentsThatRunAsProgramsAreNotOpened) {
  // An extension only the fake system calls dangerous, so that its row tests the IsDangerousType
  // half of the condition in ProgramForStart apart from the program's own list.
  programs.dangerous_types = {".sysonly"};
  struct Case {
    const char* main;
    std::uint8_t code;
    bool wait_for_tools;
    const char* why;  // nullptr: opened by the shell
  };
  // The type is tested before the waiting, so the rows that expect the "unawaited" reason need a
  // harmless type. The thesis.tex rows come in pairs that differ only in WaitForTools, which shows
  // that the flag alone turns an opened document into a refused one.
  const Case cases[] = {
      {"C:\\w\\payload.exe", OpenTeX, false, " is of a type that runs as a program"},
      {"C:\\w\\payload.bat", OpenTeX, false, " is of a type that runs as a program"},
      {"C:\\w\\payload.js", OpenTeX, false, " is of a type that runs as a program"},
      {"C:\\w\\payload.lnk", OpenTeX, false, " is of a type that runs as a program"},
      {"C:\\w\\PAYLOAD.CMD", OpenTeX, false, " is of a type that runs as a program"},
      {"C:\\w\\payload.sysonly", OpenTeX, false, " is of a type that runs as a program"},
      {"C:\\w\\thesis.tex", OpenTeX, false, nullptr},
      {"C:\\w\\thesis.tex", OpenTeX, true, " is a document, which only the shell opens, unawaited"},
      {"C:\\w\\thesis.tex", ViewPS, false, nullptr},
      {"C:\\w\\thesis.tex", ViewPS, true, " is a document, which only the shell opens, unawaited"},
  };
  for (const Case& c : cases) {
    // The file the shell is to get: the main file itself for OpenTeX, its .ps neighbour for
    // ViewPS, so C:\w\thesis.tex gives C:\w\thesis.ps. Both are added below, so that a missing
    // file cannot be the reason nothing starts.
    const std::string target = c.code == OpenTeX ? c.main : ChangeExtension(c.main, ".ps");
    SCOPED_TRACE(target + (c.wait_for_tools ? ", WaitForTools" : ""));
    files.AddFile(c.main);
    files.AddFile(ChangeExtension(c.main, ".ps"));
    auto tex = At(c.main);
    tex->WaitForTools = c.wait_for_tools;
    ui.dialogs.clear();
    tex->DoAction(c.code);
    const std::string what = c.code == OpenTeX ? "OpenTeX" : "ViewPS";
    if (c.why == nullptr) {
      EXPECT_EQ(Starts(),
                std::vector<std::string>{"ShellOpen " + target + " |  | dir=C:\\w | show=1"});
      EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > " + target + " "});
      EXPECT_TRUE(ui.dialogs.empty());
    } else {
      EXPECT_EQ(Starts(), std::vector<std::string>{});
      // NotStarted sends one and the same line to the log and to the dialog. No "09:05 >" line may
      // stand beside it, since StartTool logs a launch only after the start succeeded.
      const std::string line = what + " not started: " + target + c.why;
      EXPECT_EQ(Logs(), std::vector<std::string>{line});
      ASSERT_EQ(ui.dialogs.size(), 1u);
      EXPECT_EQ(ui.dialogs[0].text, U16(line));
    }
  }
}

// dviout.bat runs in cmd: the name it gets is quoted for cmd whatever it
// holds, and one holding % or ! is not passed at all.
TEST_F(Actions, ViewDviGivesTheBatchNamesQuotedForCmd) {
  Installed("TeXLive");
  struct Case {
    const char* main;
    const char* argument;  // nullptr: refused
  };
  // A plain path goes bare, while one holding &, a comma, a semicolon, =, ^ or parentheses is put
  // in quotes, which keep cmd from reading these as its own. Quotes do not stop the expansion of %
  // and !, so the last two rows expect no argument at all.
  const Case cases[] = {
      {"C:\\w\\thesis.tex", "C:\\w\\thesis"},
      {"C:\\q&marker&q\\thesis.tex", "\"C:\\q&marker&q\\thesis\""},
      {"C:\\a,b;c=d\\thesis.tex", "\"C:\\a,b;c=d\\thesis\""},
      {"C:\\e^f\\g(h)i.tex", "\"C:\\e^f\\g(h)i\""},
      {"C:\\x&tool,--one;two=three.tex", "\"C:\\x&tool,--one;two=three\""},
      {"C:\\50%OS%\\thesis.tex", nullptr},
      {"C:\\wow!\\thesis.tex", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    files.AddFile(c.main);
    files.AddFile(ChangeExtension(c.main, ".dvi"));
    auto tex = At(c.main);
    ui.dialogs.clear();
    tex->DoAction(ViewDVI);
    // The batch is given the name without its extension: C:\w\thesis.tex becomes C:\w\thesis. The
    // .dvi itself was added above so that the existence test passes.
    const std::string name = ChangeExtension(c.main, "");
    if (c.argument) {
      EXPECT_EQ(Starts(), std::vector<std::string>{
                              "ShellOpen C:\\tl\\bin\\dviout.bat | " + std::string(c.argument) +
                              " | dir=" + DirectoryPart(c.main) + " | show=0"});
      EXPECT_TRUE(ui.dialogs.empty());
    } else {
      EXPECT_EQ(Starts(), std::vector<std::string>{});
      // The first % or ! in the name, the one ForCmd reports. A refused row must hold one of them,
      // or the index would be npos.
      const char mark = name[name.find_first_of("%!")];
      EXPECT_EQ(Logs(), std::vector<std::string>{"dviout.bat not started: cmd would read the " +
                                                 std::string(1, mark) + " in " + name +
                                                 " as part of a variable"});
      ASSERT_EQ(ui.dialogs.size(), 1u);
      // Unlike NotStarted, ForCmd words the dialog differently from the log: it says what was not
      // done and how to rename the file, so the two texts are checked apart.
      EXPECT_EQ(ui.dialogs[0].text,
                u"The DVI file was not shown: cmd would read the " +
                    std::u16string(1, static_cast<char16_t>(mark)) + u" in the name \"" +
                    U16(name) + u"\" as part of a variable. Rename the file so that its name " +
                    u"holds no " + std::u16string(1, static_cast<char16_t>(mark)) + u".");
    }
  }
}

// The viewer the user configured by its full path as a batch file runs
// in cmd, the PDF's name quoted for it; a shortcut so configured opens
// through the shell. A bare or relative name never leads to either.
TEST_F(Actions, BatchAndShortcutViewersByTheirFullPath) {
  // The project folder C:\w gets a view.bat and a v.lnk of its own. If a bare or relative viewer
  // name were looked up there, it would find a file and the expected texts below would not match.
  for (const char* file :
       {"C:\\tools\\view.bat", "C:\\tools\\View.CMD", "C:\\tools\\v.lnk",
        "C:\\tools\\50%\\view.bat", "C:\\a&b\\t.tex", "C:\\a&b\\t.pdf", "C:\\w\\thesis.pdf",
        "C:\\w\\view.bat", "C:\\w\\v.lnk", "C:\\w!\\t.tex", "C:\\w!\\t.pdf"}) {
    files.AddFile(file);
  }
  // The search does find the bare names, and finds the very files that open when named by their
  // full path. Their refusal below therefore comes from how the viewer was named, not from a
  // failed search.
  programs.search_path["view.bat"] = "C:\\tools\\view.bat";
  programs.search_path["v.lnk"] = "C:\\tools\\v.lnk";
  struct Case {
    const char* viewer;
    const char* main;
    const char* start;  // the call, or the reason it is not made
  };
  // The quotes round a configured viewer are taken off before it is resolved and come back only if
  // the path has a blank. The batch viewers get C:\a&b\t.pdf in quotes, the shortcut gets it bare,
  // because only the former pass through cmd. The batch file under C:\tools\50% exists, yet is
  // refused for the % in its own path.
  const Case cases[] = {
      {"C:\\tools\\view.bat", "C:\\w\\thesis.tex",
       "ShellOpen C:\\tools\\view.bat | C:\\w\\thesis.pdf | dir=C:\\w | show=1"},
      {"C:\\tools\\View.CMD", "C:\\a&b\\t.tex",
       "ShellOpen C:\\tools\\View.CMD | \"C:\\a&b\\t.pdf\" | dir=C:\\a&b | show=1"},
      {"\"C:\\tools\\view.bat\"", "C:\\w\\thesis.tex",
       "ShellOpen C:\\tools\\view.bat | C:\\w\\thesis.pdf | dir=C:\\w | show=1"},
      {"C:\\tools\\v.lnk", "C:\\a&b\\t.tex",
       "ShellOpen C:\\tools\\v.lnk | C:\\a&b\\t.pdf | dir=C:\\a&b | show=1"},
      {"C:\\tools\\view.bat", "C:\\w!\\t.tex",
       "userDefinedPDFViewer not started: cmd would read the ! in C:\\w!\\t.pdf as part of a "
       "variable"},
      {"C:\\tools\\50%\\view.bat", "C:\\w\\thesis.tex",
       "userDefinedPDFViewer not started: C:\\tools\\50%\\view.bat holds % or !, which cmd would "
       "read as part of a variable"},
      {"view.bat", "C:\\w\\thesis.tex",
       "userDefinedPDFViewer not started: view.bat (C:\\tools\\view.bat) is cmd or a batch file, "
       "and cmd would read & | < > ^ in the file names as commands"},
      {"v.lnk", "C:\\w\\thesis.tex",
       "userDefinedPDFViewer not started: v.lnk (C:\\tools\\v.lnk) is not an .exe or .com "
       "program"},
      // Taken against Tovarin.ini's folder, never the project's (which holds one).
      {".\\view.bat", "C:\\w\\thesis.tex",
       "userDefinedPDFViewer not started: C:\\Marsilia\\bin\\view.bat names no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    // The viewer must be set before At binds the file, since the settings are read once for each
    // TTeX.
    SetViewer(c.viewer);
    auto tex = At(c.main);
    ui.dialogs.clear();
    tex->DoAction(ViewPDF);
    // rfind with position 0 is a prefix test. A row that starts with "ShellOpen" is the expected
    // call; any other text is the log line of a refusal, which must come with exactly one dialog
    // and no start.
    if (std::string(c.start).rfind("ShellOpen", 0) == 0) {
      EXPECT_EQ(Starts(), std::vector<std::string>{c.start});
      EXPECT_TRUE(ui.dialogs.empty());
    } else {
      EXPECT_EQ(Starts(), std::vector<std::string>{});
      EXPECT_EQ(Logs(), std::vector<std::string>{c.start});
      EXPECT_EQ(ui.dialogs.size(), 1u);
    }
  }
}

// Every start of a named program takes it from the one program search
// (never from the project, where each name is planted too), and a name it
// does not find starts nothing.
TEST(ActionStarts, EveryStartTakesItsProgramFromTheSearch) {
  struct Case {
    const char* name;
    std::function<void(TTeX&)> act;
    const char* program;  // as the search knows it
    const char* found;    // where the search finds it
    char answer;          // to the subfolder question
  };
  const Case cases[] = {
      {"dviout.bat", [](TTeX& t) { t.DoAction(ViewDVI); }, "dviout.bat", "C:\\own\\dviout.bat",
       'n'},
      {"the viewer", [](TTeX& t) { t.DoAction(ViewPDF); }, "v.exe", "C:\\own\\v.exe", 'n'},
      {"extractbb", [](TTeX& t) { t.DoAction(MakeBB); }, "extractbb", "C:\\own\\extractbb.exe",
       'n'},
      {"the loop's cmd", [](TTeX& t) { t.DoAction(MakeBB); }, "cmd", "C:\\own\\cmd.exe", 'y'},
      {"the loop's extractbb", [](TTeX& t) { t.DoAction(MakeBB); }, "extractbb",
       "C:\\own\\extractbb.exe", 'y'},
      {"the index batch's cmd", [](TTeX& t) { t.DoAction(MakeIndex); }, "cmd", "C:\\own\\cmd.exe",
       'n'},
  };
  for (const Case& c : cases) {
    for (const bool found : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (found ? "" : ", found nowhere"));
      FakeProject project;
      // These programs lie in the project's folder, which is also the folder tools are started in.
      // A start that left the lookup to the system or the shell could pick one of them up.
      for (const char* planted :
           {"dviout.bat", "dviout.exe", "extractbb.exe", "cmd.exe", "v.exe"}) {
        project.files.AddFile(std::string("C:\\w\\") + planted, "planted");
      }
      for (const char* file : {"C:\\w\\thesis.tex", "C:\\w\\thesis.dvi", "C:\\w\\thesis.pdf",
                               "C:\\w\\a.jpg", "C:\\w\\figures\\b.png"}) {
        project.files.AddFile(file);
      }
      project.SetViewer("v.exe");
      project.files.AddFile(c.found);
      // Erasing takes away an entry the fake project may have come with, so that the name is
      // really found nowhere. The file in C:\own stays on the drive, which shows that its mere
      // presence is not enough.
      if (found) project.programs.search_path[c.program] = c.found;
      else project.programs.search_path.erase(c.program);
      // The answer has to be set before MakeBB asks its question. The rows with 'y' go through the
      // loop over subfolders, where cmd is needed as well as extractbb; figures\b.png gives that
      // loop something to find.
      project.ui.answers = {c.answer == 'y' ? kAnswerYes : 7};
      auto tex = project.Bound("C:\\w\\thesis.tex");
      project.calls.clear();
      project.windows.sent.clear();
      c.act(*tex);
      std::vector<std::string> starts = project.calls.StartingWith("ShellOpen");
      for (const std::string& s : project.calls.StartingWith("StartProcess")) starts.push_back(s);
      // All starts are joined into one text because the program looked for may be the one started
      // or may stand only in the parameters of cmd.
      std::string all;
      for (const std::string& s : starts) all += s + "\n";
      // The names are cut before their extension where there is more than one candidate:
      // "C:\w\dviout" catches the planted .bat and the .exe alike.
      for (const char* planted : {"dviout", "extractbb", "cmd", "v.exe"}) {
        EXPECT_EQ(all.find(std::string("C:\\w\\") + planted), std::string::npos) << all;
      }
      if (found) {
        EXPECT_NE(all.find(c.found), std::string::npos) << all;
      } else {
        // Only the missing program's path must be absent. Starts of other programs are not ruled
        // out, as an action may need two of them. The last log line must give the failed search as
        // the reason.
        EXPECT_EQ(all.find(c.found), std::string::npos) << all;
        const std::vector<std::string> logs = project.Logs();
        // emptiness is tested first, since back() on an empty vector is undefined. The message
        // after the check takes the same care.
        EXPECT_TRUE(!logs.empty() && logs.back().find(" not started: ") != std::string::npos &&
                    logs.back().find(" was not found on the search path") != std::string::npos)
            << (logs.empty() ? "" : logs.back());
      }
    }
  }
}

TEST_F(Actions, ViewDviOnBothDistributions) {
  files.AddFile("C:\\my docs\\a.dvi");
  Installed("TeXLive");
  auto tex = At("C:\\my docs\\a.tex");
  tex->DoAction(ViewDVI);
  // On the TeXLive setting the registry value is written before the batch is used. The second half
  // expects no such write, and a visible dviout.exe (show=1) in place of the hidden batch
  // (show=0).
  EXPECT_EQ(stores.written_dwords["HKCU\\Software\\SHIMA\\DVIOUT\\para0\\multi"], 1u);
  EXPECT_EQ(
      Starts(),
      std::vector<std::string>{
          "ShellOpen C:\\tl\\bin\\dviout.bat | \"C:\\my docs\\a\" | dir=C:\\my docs | show=0"});

  // Each run reads the settings once: the other distribution is another run.
  calls.clear();
  Installed("FERNLOCK");
  tex = At("C:\\my docs\\a.tex");
  calls.clear();
  tex->DoAction(ViewDVI);
  EXPECT_EQ(
      Starts(),
      std::vector<std::string>{
          "ShellOpen C:\\tl\\bin\\dviout.exe | -1 \"C:\\my docs\\a\" | dir=C:\\my docs | show=1"});
  EXPECT_TRUE(calls.StartingWith("RegistryWriteDword").empty());
}

TEST_F(Actions, ViewDviRegistryFailureIsLoggedAndTheViewerStillStarts) {
  // Makes each registry write of this test fail. The failure may cost a log line but not the
  // start.
  stores.failing.insert("RegistryWriteDword");
  auto tex = At("C:\\w\\thesis.tex");
  tex->DoAction(ViewDVI);  // the .dvi is missing as well
  EXPECT_EQ(Logs(), std::vector<std::string>{
                        "cannot write to registry for excute only one instance of DVIOUT"});
  // The missing .dvi is reported by a dialog alone, so the log above holds just the registry line,
  // and the one dialog is not about the registry.
  ASSERT_EQ(ui.dialogs.size(), 1u);  // the launcher's missing-file warning
  files.AddFile("C:\\w\\thesis.dvi");
  // The same TTeX succeeds once the file is there, because LaunchTool tests for it at each launch.
  // The registry write fails again here and the viewer starts all the same.
  tex->DoAction(ViewDVI);
  EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(Actions, ViewPdfParameters) {
  struct Case {
    const char* viewer;
    const char* call;
  };
  // Foxit Reader.exe and PdfPlus.exe are given -NoRegister, any other viewer here just the PDF.
  // Those parameters begin with a blank, hence the two blanks after the bar; the comparison is
  // exact, so they must stay.
  const Case cases[] = {
      {"C:\\Program Files\\Foxit Software\\Foxit Reader.exe",
       "ShellOpen \"C:\\Program Files\\Foxit Software\\Foxit Reader.exe\" |  -NoRegister "
       "\"C:\\my docs\\a.pdf\" | dir=C:\\my docs | show=1"},
      {"C:\\x\\PdfPlus.exe",
       "ShellOpen C:\\x\\PdfPlus.exe |  -NoRegister \"C:\\my docs\\a.pdf\" | dir=C:\\my docs | "
       "show=1"},
      {"C:\\x\\viewer.exe",
       "ShellOpen C:\\x\\viewer.exe | \"C:\\my docs\\a.pdf\" | dir=C:\\my docs | show=1"},
  };
  files.AddFile("C:\\my docs\\a.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    SetViewer(c.viewer);
    // A viewer named by its full path must exist, or ResolveProgram answers that it names no file
    // and nothing is started.
    files.AddFile(c.viewer);
    auto tex = At("C:\\my docs\\a.tex");
    tex->DoAction(ViewPDF);
    EXPECT_EQ(Starts(), std::vector<std::string>{c.call});
  }
}

// Each row sets up the registry, a DDE server, an association and the PDF in a project of its own.
// It then compares what the server received, what was logged, which program was started to answer,
// and whether the user saw a dialog.
TEST_F(Actions, AdobeByDdeTable) {
  // Without a viewer the PDF is opened and closed in Adobe by DDE, to the
  // service AcrobatVersion names.
  struct Case {
    const char* name;
    std::uint8_t code;
    const char* main;
    const char* version;      // AcrobatVersion, nullptr: absent
    const char* service;      // the server that answers, nullptr: none
    const char* association;  // of the PDF, nullptr: none
    bool pdf;                 // whether the PDF is there
    std::vector<std::string> macros;
    std::vector<std::string> logs;
    std::vector<std::string> service_starts;
  };
  // The path is quoted inside the macro only when it holds a blank, as in C:\my docs;
  // C:\w\thesis.pdf goes in bare. Both open and close begin with DocOpen, and the second command
  // is what tells them apart.
  const std::string open_quoted =
      "[DocOpen(\"C:\\my docs\\a.pdf\")][FileOpen(\"C:\\my docs\\a.pdf\")]";
  const std::string open_plain = "[DocOpen(C:\\w\\thesis.pdf)][FileOpen(C:\\w\\thesis.pdf)]";
  const std::string close_plain = "[DocOpen(C:\\w\\thesis.pdf)][DocClose(C:\\w\\thesis.pdf)]";
  const Case cases[] = {
      {"view, a blank in the path",
       ViewPDF,
       "C:\\my docs\\a.tex",
       "10.0",
       "AcroviewR10",
       nullptr,
       true,
       {open_quoted},
       {"DDEcall acroview, control " + open_quoted},
       {}},
      {"view, a plain path kept as it is",
       ViewPDF,
       "C:\\w\\thesis.tex",
       nullptr,
       "AcroviewR0",
       nullptr,
       true,
       {open_plain},
       {"DDEcall acroview, control " + open_plain},
       {}},
      // Started once by its association, then given up.
      {"view, no server",
       ViewPDF,
       "C:\\w\\thesis.tex",
       nullptr,
       nullptr,
       "C:\\Adobe\\AcroRd32.exe",
       true,
       {},
       {"DDEcall Cannot connect to Adobe"},
       {"DdeStartServiceApp C:\\Adobe\\AcroRd32.exe"}},
      // The association names a batch file: cmd would run it, with the
      // PDF's name on its line. Not started; the user told once a start
      // was needed, and not at all when Adobe answers.
      {"view, a batch file associated, no server",
       ViewPDF,
       "C:\\w\\thesis.tex",
       nullptr,
       nullptr,
       "C:\\Adobe\\acro.bat",
       true,
       {},
       {"Adobe Reader not started: C:\\Adobe\\acro.bat" + std::string(kWhyInCmd),
        "DDEcall Cannot connect to Adobe"},
       {}},
      {"close, a script associated, no server",
       ClosePDF,
       "C:\\w\\thesis.tex",
       nullptr,
       nullptr,
       "C:\\Adobe\\open.js",
       true,
       {},
       {"Adobe Reader not started: C:\\Adobe\\open.js" + std::string(kWhyNotProgram),
        "DDEcall Cannot connect to Adobe"},
       {}},
      {"view, a batch file associated, Adobe answers",
       ViewPDF,
       "C:\\w\\thesis.tex",
       nullptr,
       "AcroviewR0",
       "C:\\Adobe\\acro.bat",
       true,
       {open_plain},
       {"DDEcall acroview, control " + open_plain},
       {}},
      {"close",
       ClosePDF,
       "C:\\w\\thesis.tex",
       nullptr,
       "AcroviewR0",
       nullptr,
       true,
       {close_plain},
       {"DDEcall acroview, control " + close_plain},
       {}},
      {"close, no server",
       ClosePDF,
       "C:\\w\\thesis.tex",
       nullptr,
       nullptr,
       nullptr,
       true,
       {},
       {"DDEcall Cannot connect to Adobe"},
       {}},
      // Without the PDF nothing is tried at all, though Adobe would answer.
      {"view, no PDF",
       ViewPDF,
       "C:\\w\\thesis.tex",
       nullptr,
       "AcroviewR0",
       "C:\\Adobe\\AcroRd32.exe",
       false,
       {},
       {},
       {}},
      {"close, no PDF",
       ClosePDF,
       "C:\\w\\thesis.tex",
       nullptr,
       "AcroviewR0",
       "C:\\Adobe\\AcroRd32.exe",
       false,
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    const std::string pdf = ChangeExtension(c.main, ".pdf");
    project.files.AddFile(c.main);
    if (c.pdf) project.files.AddFile(pdf);
    if (c.version) {
      // Without a version the registry entry is left out altogether, which leads to the service
      // AcroviewR0. The row with "10.0" expects AcroviewR10.
      project.stores.registry["HKCR\\AcroExch.FDFDoc\\AcrobatVersion\\"] = {
          RegistryText::Status::Ok, c.version};
    }
    if (c.service) project.dde.AddServer(c.service, "Control");
    if (c.association) {
      // Associations are keyed by the PDF's path, not by its extension. The associated program is
      // also put on the drive, so that a refusal is due to its type and not to a missing file.
      project.programs.associations[pdf] = c.association;
      project.files.AddFile(c.association);
    }
    auto tex = project.Bound(c.main);
    project.windows.sent.clear();
    tex->DoAction(c.code);
    if (c.service) {
      // Server is asked only when the row added one. The flags beside the macros must be false for
      // every macro sent, so a switch to Unicode would fail here even with the same text.
      EXPECT_EQ(project.dde.Server(c.service, "Control")->macros, c.macros);
      EXPECT_EQ(project.dde.Server(c.service, "Control")->unicode,
                std::vector<bool>(c.macros.size(), false));
    }
    EXPECT_EQ(project.Logs(), c.logs);
    // Each log line reaches the host as one message, so the counts must match.
    EXPECT_EQ(project.windows.sent.size(), c.logs.size());  // nothing else reaches the host
    EXPECT_EQ(project.calls.StartingWith("DdeStartServiceApp"), c.service_starts);
    // project.calls is not cleared after Bound, so this also shows that binding makes no DDE call.
    // The prefix takes in DdeStartServiceApp: without the PDF, not even the associated program is
    // started.
    EXPECT_EQ(project.calls.StartingWith("Dde").empty(), !c.pdf);
    // Two log lines occur only in the rows where the associated program was refused and no server
    // answered. The first line is the refusal, which the dialog repeats; the failed connection is
    // only logged.
    if (c.logs.size() == 2) {
      ASSERT_EQ(project.ui.dialogs.size(), 1u);
      EXPECT_EQ(project.ui.dialogs[0].text, U16(c.logs[0]));
      EXPECT_EQ(project.ui.dialogs[0].type, DialogType::Warning);
    } else {
      EXPECT_TRUE(project.ui.dialogs.empty());
    }
  }
}

TEST_F(Actions, AcrobatServiceNameTable) {
  struct Case {
    RegistryText version;
    char separator;
    const char* service;
  };
  // The number is compared with 10 before its fraction is dropped: 10.0 gives AcroviewR10 but 10.5
  // gives plain Acroview. The fraction is cut towards zero, so -3.7 gives -3, not -4. Text that is
  // no number counts as 0, as "9,3" does where the separator is a dot, and so does a missing or
  // non-text value. A value too large for an integer, such as -1e30, falls back to Acroview.
  const Case cases[] = {
      {{RegistryText::Status::Ok, "9.3"}, '.', "AcroviewR9"},
      {{RegistryText::Status::Ok, "10.0"}, '.', "AcroviewR10"},
      {{RegistryText::Status::Ok, "10"}, '.', "AcroviewR10"},
      {{RegistryText::Status::Ok, "10.5"}, '.', "Acroview"},
      {{RegistryText::Status::Ok, "11.0"}, '.', "Acroview"},
      {{RegistryText::Status::Ok, "8.1"}, '.', "AcroviewR8"},
      {{RegistryText::Status::Ok, "11,0"}, ',', "Acroview"},  // comma locale
      {{RegistryText::Status::Ok, "11.0"}, ',', "Acroview"},  // "." always counts
      {{RegistryText::Status::Ok, "9,3"}, ',', "AcroviewR9"},
      {{RegistryText::Status::Ok, "9,3"}, '.', "AcroviewR0"},
      {{RegistryText::Status::Ok, ""}, '.', "AcroviewR0"},
      {{RegistryText::Status::Ok, "eleven"}, '.', "AcroviewR0"},
      {{RegistryText::Status::Ok, " 7.0 "}, '.', "AcroviewR7"},
      {{RegistryText::Status::Ok, "-3.7"}, '.', "AcroviewR-3"},
      {{RegistryText::Status::Ok, "-1e30"}, '.', "Acroview"},
      {{RegistryText::Status::Ok, "1e1"}, '.', "AcroviewR10"},
      {{RegistryText::Status::Missing, ""}, '.', "AcroviewR0"},
      {{RegistryText::Status::NotText, ""}, '.', "AcroviewR0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value + " " + c.separator);
    stores.registry["HKCR\\AcroExch.FDFDoc\\AcrobatVersion\\"] = c.version;
    ui.decimal_separator = c.separator;
    // Called directly, without a TTeX. The decimal separator comes from the fake ui, so the result
    // does not depend on the locale of the machine running the test.
    EXPECT_EQ(AcrobatDdeService(stores, ui), c.service);
  }
}

TEST_F(Actions, NotYetAvailableAndUnknownCodes) {
  auto tex = At("C:\\w\\thesis.tex");
  tex->DoAction(NotYetAvailable);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].text, u"\uC544\uC9C1 \uAE30\uB2A5\uC774 \uC5C6\uC2B5\uB2C8\uB2E4.");
  EXPECT_EQ(ui.dialogs[0].type, DialogType::Warning);
  // Drops what the first action recorded, so that the checks below speak for the unknown codes.
  // windows.sent is not cleared here: NotYetAvailable must not have logged anything either.
  calls.clear();
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int code = 8; code < 256; ++code) tex->DoAction(static_cast<std::uint8_t>(code));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(windows.sent.empty());
}

TEST_F(Actions, MakeIndexCommandLine) {
  struct Case {
    const char* name;
    const char* main;
    // Three outcomes are told apart by the pointers below: parameters set means cmd is started, a
    // warning set means the name was refused with a dialog, and both null means that nothing
    // happens at all.
    const char* vesko_bin;    // nullptr: not set
    const char* parameters;   // cmd's, nullptr: nothing started
    const char16_t* warning;  // the dialog shown instead, nullptr: none
  };
  // 253 characters; with a backslash and vavoruderize.bat the path comes to 270, beyond the 260 of
  // Windows' MAX_PATH. The string must outlive the table, which keeps only its c_str() pointer.
  const std::string too_long = "C:\\" + std::string(250, 'b');
  // Only the base name is passed, because cmd runs in the source's folder. A name is quoted on its
  // own, so the & between the commands stays outside the quotes and still separates them. When the
  // batch path is quoted, a further pair goes round the whole line: cmd strips the first and the
  // last quote after /c and would otherwise break the path.
  const Case cases[] = {
      {"plain", "C:\\w\\thesis.tex", "C:\\Marsilia\\bin",
       "/c C:\\Marsilia\\bin\\vavoruderize.bat thesis & dir thesis.ind & pause", nullptr},
      {"a blank in the name", "C:\\w\\my thesis.tex", "C:\\Marsilia\\bin",
       "/c C:\\Marsilia\\bin\\vavoruderize.bat \"my thesis\" & dir \"my thesis.ind\" & pause",
       nullptr},
      {"cmd's & in the name", "C:\\w\\a&calc.tex", "C:\\Marsilia\\bin",
       "/c C:\\Marsilia\\bin\\vavoruderize.bat \"a&calc\" & dir \"a&calc.ind\" & pause", nullptr},
      {"cmd's ( ) ^ in the name", "C:\\w\\(x)^y.tex", "C:\\Marsilia\\bin",
       "/c C:\\Marsilia\\bin\\vavoruderize.bat \"(x)^y\" & dir \"(x)^y.ind\" & pause", nullptr},
      // The batch path with a blank stays whole for cmd.
      {"a blank in the batch path", "C:\\my docs\\a.tex", "C:\\Program Files\\Marsilia\\bin",
       "/c \"\"C:\\Program Files\\Marsilia\\bin\\vavoruderize.bat\" a & dir a.ind & pause\"",
       nullptr},
      // cmd would put a variable's value in place of %OS% even inside the
      // quotes, and with delayed expansion on, of !OS!, dropping a lone !:
      // such a name is not passed, and the user is told why.
      {"a % in the name", "C:\\w\\a%OS%b.tex", "C:\\Marsilia\\bin", nullptr,
       u"The index was not made: cmd would read the % in the name \"a%OS%b\" as part of a "
       u"variable. Rename the file so that its name holds no %."},
      {"a lone % in the name", "C:\\w\\50%.tex", "C:\\Marsilia\\bin", nullptr,
       u"The index was not made: cmd would read the % in the name \"50%\" as part of a "
       u"variable. Rename the file so that its name holds no %."},
      {"a ! in the name", "C:\\w\\a!OS!b.tex", "C:\\Marsilia\\bin", nullptr,
       u"The index was not made: cmd would read the ! in the name \"a!OS!b\" as part of a "
       u"variable. Rename the file so that its name holds no !."},
      {"a lone ! in the name", "C:\\w\\Wow!.tex", "C:\\Marsilia\\bin", nullptr,
       u"The index was not made: cmd would read the ! in the name \"Wow!\" as part of a "
       u"variable. Rename the file so that its name holds no !."},
      // Too long for a path: cmd would be left with the base name to run.
      {"no batch path", "C:\\w\\thesis.tex", too_long.c_str(), nullptr, nullptr},
      {"no VESKO_BIN: the drive root", "C:\\w\\thesis.tex", nullptr,
       "/c C:\\vavoruderize.bat thesis & dir thesis.ind & pause", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Erasing is needed because programs is shared by all rows: the last row would otherwise run
    // with the folder of the one before it.
    if (c.vesko_bin) programs.env["VESKO_BIN"] = c.vesko_bin;
    else programs.env.erase("VESKO_BIN");
    files.AddFile(c.main);
    auto tex = At(c.main);
    ui.dialogs.clear();
    tex->DoAction(MakeIndex);
    const std::string folder = DirectoryPart(c.main);
    // The index is made by an awaited start, so it shows up as StartProcess with cmd's full path
    // and its parameters in one command line.
    EXPECT_EQ(Starts(), c.parameters
                            ? std::vector<std::string>{"StartProcess " + std::string(kCmd) + " " +
                                                       std::string(c.parameters) +
                                                       " | dir=" + folder + " | show=1"}
                            : std::vector<std::string>{});
    // The log shows what cmd runs, or why the batch did not run.
    if (c.parameters) {
      // LogLaunch cuts "cmd /c " out of the line. The parameters here begin with "/c ", so
      // dropping three characters leaves the same text.
      EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > " + std::string(c.parameters).substr(3)});
    } else if (c.warning) {
      // The name as cmd would have got it, without folder and extension: C:\w\a%OS%b.tex gives
      // a%OS%b. The mark is the first % or ! in it, so a warning row must hold one.
      const std::string base = NamePart(ChangeExtension(c.main, ""));
      const char mark = base[base.find_first_of("%!")];
      EXPECT_EQ(Logs(), std::vector<std::string>{
                            "vavoruderize.bat not started: cmd would read the " +
                            std::string(1, mark) + " in " + base + " as part of a variable"});
    } else {
      // The row with the overlong path ends without a log line, and the last check below expects
      // no dialog for it either.
      EXPECT_EQ(Logs(), std::vector<std::string>{});
    }
    if (c.warning) {
      ASSERT_EQ(ui.dialogs.size(), 1u);
      EXPECT_EQ(ui.dialogs[0].type, DialogType::Warning);
      EXPECT_EQ(ui.dialogs[0].buttons, DialogButtons::Ok);
      EXPECT_EQ(ui.dialogs[0].text, c.warning);
    } else {
      EXPECT_TRUE(ui.dialogs.empty());
    }
  }
}

}  // namespace
}  // namespace pelvane::testing
