// Starting tools: the file test, the start, the wait, the log line.
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

class Launcher : public ProjectTest {
 protected:
  Launcher() {
    files.AddFile("C:\\w\\a.tex", "");
    tex = Bound("C:\\w\\a.tex");
    calls.clear();
    windows.sent.clear();
  }
  std::unique_ptr<TTeX> tex;
};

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
    files.table.erase("C:\\w\\a.pdf");
    files.table.erase("C:\\w\\a.ps");
    if (*c.present) files.AddFile(c.present);
    ui.dialogs.clear();
    calls.clear();
    windows.sent.clear();
    tex->LaunchTool(c.extension, "C:\\tool.exe", "p", false, true, true);
    if (*c.warned) {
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

TEST_F(Launcher, ShellStartOrAwaitedChild) {
  struct Case {
    bool wait, show, wait_for_tools;
    const char* call;
  };
  const Case cases[] = {
      {false, true, false, "ShellOpen prog | a b | dir=C:\\w | show=1"},
      {false, false, false, "ShellOpen prog | a b | dir=C:\\w | show=0"},
      {true, true, false, "StartProcess prog a b | dir=C:\\w | show=1"},
      {true, false, false, "StartProcess prog a b | dir=C:\\w | show=0"},
      {false, true, true, "StartProcess prog a b | dir=C:\\w | show=1"},
      {false, false, true, "StartProcess prog a b | dir=C:\\w | show=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    calls.clear();
    tex->WaitForTools = c.wait_for_tools;
    tex->LaunchTool("", "prog", "a b", c.wait, c.show, false);
    std::vector<std::string> starts = calls.StartingWith("ShellOpen");
    for (const std::string& s : calls.StartingWith("StartProcess")) starts.push_back(s);
    EXPECT_EQ(starts, std::vector<std::string>{c.call});
  }
}

TEST_F(Launcher, WaitDispatchesEachMessageAndEndsWithTheChild) {
  const std::string start = "StartProcess prog x | dir=C:\\w | show=1";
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
    programs.children["prog x"] = c.child;
    tex->LaunchTool("", "prog", "x", true, true, true);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > prog x"});
  }
}

TEST_F(Launcher, FailedStartStillLogs) {
  programs.failing.insert("StartProcess");
  tex->LaunchTool("", "missing.exe", "", true, true, true);
  EXPECT_TRUE(calls.StartingWith("Wait").empty());
  EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > missing.exe "});
}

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    windows.sent.clear();
    tex->LaunchTool("", c.program, c.parameters, false, true, true);
    EXPECT_EQ(Logs(), std::vector<std::string>{c.line});
  }
  windows.sent.clear();
  ui.now = {23, 7};
  tex->LaunchTool("", "p", "q", false, true, false);
  EXPECT_TRUE(Logs().empty());
  tex->LaunchToolShown("", "p", "q", false);
  EXPECT_EQ(Logs(), std::vector<std::string>{"23:07 > p q"});
}

TEST_F(Launcher, FindViewerForQuotesAPathWithBlanks) {
  programs.associations["C:\\w\\a.pdf"] = "C:\\Program Files\\Viewer\\v.exe";
  EXPECT_EQ(tex->FindViewerFor("C:\\w\\a.pdf"), "\"C:\\Program Files\\Viewer\\v.exe\"");
  EXPECT_EQ(tex->FindViewerFor("C:\\w\\none.xyz"), "");
}

}  // namespace
}  // namespace pelvane::testing
