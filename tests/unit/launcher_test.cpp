// Starting tools: the file test, the start, the wait, the log line.
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Each test puts programs, files and the clock into the fakes, calls LaunchTool or a sibling on
// one bound project, then reads what came out at three places: the recorded system calls, the
// lines sent to the host window and the warning dialogs. A launch passes through a fixed path: the
// document test, the resolving of the program's name, the start, the wait if one is asked for, and
// the log line. A refusal at an early step must leave no trace of the later ones, so tests check
// for absent calls as well as present ones.
class Launcher : public ProjectTest {
 protected:
  Launcher() {
    files.AddFile("C:\\w\\a.tex", "");
    files.AddFile("C:\\tool.exe");
    programs.search_path["prog"] = "C:\\bin\\prog.exe";
    tex = Bound("C:\\w\\a.tex");
    // Binding the project may record calls and messages of its own; they are dropped so that the
    // tests can compare whole lists.
    calls.clear();
    windows.sent.clear();
  }
  std::unique_ptr<TTeX> tex;
};

// The file tested is the bound project's path with its extension replaced: a.tex with "ps" gives
// C:\w\a.ps. "PdF" finds a.pdf, because pdf in any case is looked up in lower case. An empty
// extension skips the test, so the start goes ahead with no document at all.
TEST_F(Launcher, WhichFileIsTestedBeforeTheStart) {
  struct Case {
    const char* extension;
    const char* present;  // "" for none
    const char* warned;   // "" when the start goes ahead
  };
  const Case cases[] = {
      {"pdf", "C:\\w\\a.pdf", ""},
      {"PdF", "C:\\w\\a.pdf", ""},
      {"pdf", "", "C:\\w\\a.pdf"},
      {"ps", "C:\\w\\a.ps", ""},
      {"ps", "", "C:\\w\\a.ps"},
      {"PS", "", "C:\\w\\a.PS"},  // other extensions keep the caller's case
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.present);
    // The cases share one file table, so both documents go first. Otherwise the a.pdf added for
    // "PdF" would still be there for the next case, which expects it missing.
    files.table.erase("C:\\w\\a.pdf");
    files.table.erase("C:\\w\\a.ps");
    if (*c.present) files.AddFile(c.present);
    ui.dialogs.clear();
    calls.clear();
    windows.sent.clear();
    // The three flags are, in order: wait for the end, show the window, write the log line. With
    // the last one true, a start that goes ahead sends exactly one message to the host.
    tex->LaunchTool(c.extension, "C:\\tool.exe", "p", false, true, true);
    if (*c.warned) {
      // ASSERT rather than EXPECT, since the lines below index the first dialog.
      ASSERT_EQ(ui.dialogs.size(), 1u);
      EXPECT_EQ(ui.dialogs[0].type, DialogType::Warning);
      EXPECT_EQ(ui.dialogs[0].buttons, DialogButtons::Ok);
      EXPECT_EQ(ui.dialogs[0].text,
                U16(c.warned) + u" \uD30C\uC77C\uC774 \uC5C6\uC2B5\uB2C8\uB2E4.");
      EXPECT_TRUE(calls.StartingWith("ShellOpen").empty());
      EXPECT_TRUE(windows.sent.empty());
    } else {
      EXPECT_TRUE(ui.dialogs.empty());
      EXPECT_EQ(calls.StartingWith("ShellOpen").size(), 1u);
      EXPECT_EQ(windows.sent.size(), 1u);
    }
  }
}

TEST_F(Launcher, WarningPathComesThroughTheAnsiCodePage) {
  tex->FileName = "C:\\\xE9t\xE9\\a.tex";  // ANSI bytes above 127
  tex->LaunchTool("dvi", "dviout", "", false, true, true);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].text.substr(0, 7),
            (std::u16string{u'C', u':', u'\\', 0xE9, u't', 0xE9, u'\\'}));
}

// Either the wait argument or the WaitForTools setting is enough to make the start an awaited
// child; only with both false does it go through the shell. The shell gets program and parameters
// apart, the child one joined command line. Both run in the project's folder.
TEST_F(Launcher, ShellStartOrAwaitedChild) {
  struct Case {
    bool wait, show, wait_for_tools;
    const char* call;
  };
  const Case cases[] = {
      {false, true, false, "ShellOpen C:\\bin\\prog.exe | a b | dir=C:\\w | show=1"},
      {false, false, false, "ShellOpen C:\\bin\\prog.exe | a b | dir=C:\\w | show=0"},
      {true, true, false, "StartProcess C:\\bin\\prog.exe a b | dir=C:\\w | show=1"},
      {true, false, false, "StartProcess C:\\bin\\prog.exe a b | dir=C:\\w | show=0"},
      {false, true, true, "StartProcess C:\\bin\\prog.exe a b | dir=C:\\w | show=1"},
      {false, false, true, "StartProcess C:\\bin\\prog.exe a b | dir=C:\\w | show=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    calls.clear();
    // Set in each case, because the setting stays on the shared object and would turn the next
    // shell start into an awaited one.
    tex->WaitForTools = c.wait_for_tools;
    tex->LaunchTool("", "prog", "a b", c.wait, c.show, false);
    // Both kinds are gathered, so a program started twice, once each way, fails the comparison
    // too.
    std::vector<std::string> starts = calls.StartingWith("ShellOpen");
    for (const std::string& s : calls.StartingWith("StartProcess")) starts.push_back(s);
    EXPECT_EQ(starts, std::vector<std::string>{c.call});
  }
}

// Each wait returns for a message, for the child's end or for a failure. Only a message leads to a
// dispatch and another wait, so two messages give three waits and two dispatches. A failed wait
// leaves the loop as the child's end does, and the log line is still written.
TEST_F(Launcher, WaitDispatchesEachMessageAndEndsWithTheChild) {
  const std::string start = "StartProcess C:\\bin\\prog.exe x | dir=C:\\w | show=1";
  const std::string wait = "WaitForEndOrMessage";
  const std::string dispatch = "DispatchPendingMessages";
  // The log line comes only after the child has ended, or the wait failed.
  const std::string log = "SendCopyData 4660 10";
  struct Case {
    const char* name;
    FakePrograms::Child child;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"ends before any message", {0, false, 7}, {start, wait, log}},
      {"messages arrive first", {2, false, 7}, {start, wait, dispatch, wait, dispatch, wait, log}},
      {"the wait fails", {0, true, 7}, {start, wait, log}},
      {"a message, then the wait fails", {1, true, 7}, {start, wait, dispatch, wait, log}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    windows.sent.clear();
    // The child is keyed by its full command line, the resolved path and the parameters, not by
    // the short name passed to LaunchTool.
    programs.children["C:\\bin\\prog.exe x"] = c.child;
    tex->LaunchTool("", "prog", "x", true, true, true);
    // The whole call list is compared, so an extra dispatch or a log line sent before the last
    // wait fails.
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > prog x"});
  }
}

// A start is reported only when it happened: a program the system cannot
// start (a text file named viewer.exe), by either way, gets the line that
// says why, and the same words in a warning, never the time.
TEST_F(Launcher, AStartThatFailsIsReportedNotStarted) {
  programs.search_path["viewer.exe"] = "C:\\tools\\viewer.exe";
  for (const char* failing : {"StartProcess", "ShellOpen"}) {
    SCOPED_TRACE(failing);
    // Only one way fails per pass, and the wait flag below picks that same way.
    programs.failing = {failing};
    calls.clear();
    windows.sent.clear();
    ui.dialogs.clear();
    const bool wait = std::string(failing) == "StartProcess";
    // The last argument names the setting the program came from and opens the failure message;
    // without it the message opens with "Tool".
    tex->LaunchTool("", "viewer.exe", "C:\\w\\a.pdf", wait, true, true, StartAs::Program,
                    "userDefinedPDFViewer");
    // With no child started there is nothing to wait for.
    EXPECT_TRUE(calls.StartingWith("Wait").empty());
    const std::string why =
        "userDefinedPDFViewer not started: C:\\tools\\viewer.exe is not a program the system "
        "can run (error 193)";
    EXPECT_EQ(Logs(), std::vector<std::string>{why});
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].type, DialogType::Warning);
    EXPECT_EQ(ui.dialogs[0].buttons, DialogButtons::Ok);
    EXPECT_EQ(ui.dialogs[0].text, U16(why));
  }
}

// The line shows the program as the caller named it, then a blank and the parameters, even when
// these are empty. Where "cmd" is found in lower case with /c or /k, seven characters are cut from
// its first occurrence, the length of "cmd /c ". In C:\cmdtools\cmd /c x that removes "cmdtool"
// and leaves C:\s\cmd /c x.
TEST_F(Launcher, LogLineTable) {
  struct Case {
    const char* program;
    const char* parameters;
    const char* line;
  };
  const Case cases[] = {
      {"viewer.exe", "C:\\w\\a.pdf", "09:05 > viewer.exe C:\\w\\a.pdf"},
      {"viewer.exe", "", "09:05 > viewer.exe "},
      {"cmd", "/c for x", "09:05 > for x"},
      {"cmd", "/k dir", "09:05 > dir"},
      {"CMD", "/C dir", "09:05 > CMD /C dir"},
      {"C:\\cmdtools\\cmd", "/c x", "09:05 > C:\\s\\cmd /c x"},  // the first "cmd" is cut
  };
  programs.search_path["viewer.exe"] = "C:\\bin\\viewer.exe";
  programs.search_path["p"] = "C:\\bin\\p.exe";
  files.AddFile("C:\\cmdtools\\cmd.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    windows.sent.clear();
    // CmdOrBatch is needed for the cmd rows: as a plain Program, cmd.exe is refused and no such
    // line would be written.
    tex->LaunchTool("", c.program, c.parameters, false, true, true, StartAs::CmdOrBatch);
    EXPECT_EQ(Logs(), std::vector<std::string>{c.line});
  }
  windows.sent.clear();
  ui.now = {23, 7};
  // The log flag is false here, so the start leaves no line; LaunchToolShown takes no such flag
  // and does log.
  tex->LaunchTool("", "p", "q", false, true, false);
  EXPECT_TRUE(Logs().empty());
  tex->LaunchToolShown("", "p", "q", false);
  EXPECT_EQ(Logs(), std::vector<std::string>{"23:07 > p q"});
}

// The rule of every program start: the name cut as Windows cuts it, a
// bare name from the program search (never the project's folder, where
// each of these names was planted), a path only when full, and only .exe
// and .com files (cmd and batch files where this program runs them).
TEST_F(Launcher, StartRuleTable) {
  for (const char* planted : {"x.exe", "x.pif", "x.js", "x.bat", "cmd.exe", "tools\\viewer.exe"}) {
    files.AddFile(std::string("C:\\w\\") + planted, "planted");
  }
  // A full path must name an existing file, so these are real to the fake. The name without an
  // extension is there to show that existing is not enough.
  for (const char* file : {kCmd, "C:\\tools\\viewer.exe", "C:\\tools\\x.pif", "C:\\tools\\x.lnk",
                           "C:\\tools\\run.bat", "C:\\tools\\noext"}) {
    files.AddFile(file);
  }
  programs.search_path["cmd.exe"] = kCmd;
  programs.search_path["x.js"] = "C:\\tools\\x.js";
  programs.search_path["viewer.exe"] = "C:\\tools\\viewer.exe";
  programs.search_path["apname"] = "C:\\tools\\apname.bat";  // its App Paths registration
  programs.search_path["x.lnk"] = "C:\\tools\\x.lnk";
  const std::string in_cmd = kWhyInCmd;
  const std::string not_program = kWhyNotProgram;
  const std::string not_found = kWhyNotFound;
  struct Case {
    // As the caller writes it, with quotes, trailing dots and blanks; messages and log lines
    // repeat it unchanged.
    std::string program;
    StartAs as;
    std::string started;  // the full path started; "" for none
    // The path found is added in brackets when it differs from the name as written: x.js is
    // followed by (C:\tools\x.js), while C:\tools\x.pif stands alone.
    std::string why;      // when not started
  };
  const Case cases[] = {
      {"x.exe.", StartAs::Program, "", "x.exe." + not_found},
      {"\"x.exe \"", StartAs::Program, "", "\"x.exe \"" + not_found},
      {"x.pif", StartAs::Program, "", "x.pif" + not_found},
      {"x.js", StartAs::Program, "", "x.js (C:\\tools\\x.js)" + not_program},
      {"x.bat.", StartAs::Program, "", "x.bat." + not_found},
      {"cmd.exe.", StartAs::Program, "", "cmd.exe. (C:\\Windows\\system32\\cmd.exe)" + in_cmd},
      {"C:\\Windows\\system32\\cmd.exe.", StartAs::Program, "",
       "C:\\Windows\\system32\\cmd.exe. (C:\\Windows\\system32\\cmd.exe)" + in_cmd},
      {"\"C:\\Windows\\system32\\cmd.exe \"", StartAs::Program, "",
       "\"C:\\Windows\\system32\\cmd.exe \" (C:\\Windows\\system32\\cmd.exe)" + in_cmd},
      {"apname", StartAs::Program, "", "apname (C:\\tools\\apname.bat)" + in_cmd},
      {"C:\\tools\\x.pif", StartAs::Program, "", "C:\\tools\\x.pif" + not_program},
      {"C:\\tools\\x.lnk", StartAs::Program, "", "C:\\tools\\x.lnk" + not_program},
      {"C:\\tools\\noext", StartAs::Program, "", "C:\\tools\\noext" + not_program},
      {"tools\\viewer.exe", StartAs::Program, "",
       "tools\\viewer.exe depends on the current folder"},
      {"C:\\tools\\none.exe", StartAs::Program, "", "C:\\tools\\none.exe names no file"},
      {"\"\"", StartAs::Program, "", "no program is named"},
      {"viewer.exe", StartAs::Program, "C:\\tools\\viewer.exe", ""},
      {"C:\\tools\\viewer.exe. ", StartAs::Program, "C:\\tools\\viewer.exe", ""},
      {"C:\\tools\\viewer", StartAs::Program, "C:\\tools\\viewer.exe", ""},
      // This program's own cmd and batch files; still nothing else.
      {"cmd", StartAs::CmdOrBatch, kCmd, ""},
      {"C:\\tools\\run.bat", StartAs::CmdOrBatch, "C:\\tools\\run.bat", ""},
      {"viewer.exe", StartAs::CmdOrBatch, "C:\\tools\\viewer.exe", ""},
      {"C:\\tools\\x.pif", StartAs::CmdOrBatch, "", "C:\\tools\\x.pif" + not_program},
      {"x.bat", StartAs::CmdOrBatch, "", "x.bat" + not_found},
      // The user's shortcut by its full path; found by a bare name, or in
      // the project, it is no program.
      {"C:\\tools\\x.lnk", StartAs::Shortcut, "C:\\tools\\x.lnk", ""},
      {"x.lnk", StartAs::Shortcut, "", "x.lnk (C:\\tools\\x.lnk)" + not_program},
      {"tools\\x.lnk", StartAs::Shortcut, "", "tools\\x.lnk depends on the current folder"},
      {"C:\\tools\\run.bat", StartAs::Shortcut, "", "C:\\tools\\run.bat" + in_cmd},
  };
  for (const Case& c : cases) {
    // The same rule must hold whichever way the program would start, so each case runs both ways.
    for (const bool wait : {false, true}) {
      SCOPED_TRACE(c.program + (wait ? ", awaited" : ", through the shell"));
      calls.clear();
      windows.sent.clear();
      ui.dialogs.clear();
      tex->LaunchTool("", c.program, "p", wait, true, true, c.as);
      std::vector<std::string> starts = calls.StartingWith("ShellOpen");
      for (const std::string& s : calls.StartingWith("StartProcess")) starts.push_back(s);
      if (c.started.empty()) {
        EXPECT_EQ(starts, std::vector<std::string>{});
        EXPECT_EQ(Logs(), std::vector<std::string>{"Tool not started: " + c.why});
        ASSERT_EQ(ui.dialogs.size(), 1u);
        EXPECT_EQ(ui.dialogs[0].text, U16("Tool not started: " + c.why));
      } else {
        // The start gets the resolved path but the log keeps the given name: "C:\tools\viewer.exe.
        // " starts C:\tools\viewer.exe and is logged with its dot and blank.
        EXPECT_EQ(starts,
                  std::vector<std::string>{(wait ? "StartProcess " : "ShellOpen ") + c.started +
                                           (wait ? " p" : " | p") + " | dir=C:\\w | show=1"});
        EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > " + c.program + " p"});
        EXPECT_TRUE(ui.dialogs.empty());
      }
    }
  }
}

// A document is not held to the .exe and .com rule, since the shell opens it with its associated
// program. It must still exist, as the "ps" extension has it tested first. The empty parameters
// leave two blanks between the bars.
TEST_F(Launcher, DocumentsGoToTheShellAsTheyAre) {
  files.AddFile("C:\\w\\a.ps");
  tex->LaunchToolShown("ps", "C:\\w\\a.ps", "", false, StartAs::Document);
  EXPECT_EQ(calls.StartingWith("ShellOpen"),
            std::vector<std::string>{"ShellOpen C:\\w\\a.ps |  | dir=C:\\w | show=1"});
}

// The quotes are part of the returned text, so the blank in "Program Files" does not split the
// path when parameters follow. A file with no association gives an empty string.
TEST_F(Launcher, FindViewerForQuotesAPathWithBlanks) {
  programs.associations["C:\\w\\a.pdf"] = "C:\\Program Files\\Viewer\\v.exe";
  EXPECT_EQ(tex->FindViewerFor("C:\\w\\a.pdf"), "\"C:\\Program Files\\Viewer\\v.exe\"");
  EXPECT_EQ(tex->FindViewerFor("C:\\w\\none.xyz"), "");
}

}  // namespace
}  // namespace pelvane::testing
