// The bounds of a DDE conversation: the rules on their own, and what the
// forward search and the Adobe view make of a server the bound gives up on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dde_bounds.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

TEST(DdeClock, OneBoundFromTheFirstStepAcrossTheTickWrap) {
  DdeClock clock(10000);
  EXPECT_EQ(clock.Left(123), 10000u);       // not started: nothing spent
  const std::uint32_t start = 0xFFFFF000u;  // 4096 ms before the tick wraps
  clock.Start(start);
  clock.Start(start + 5000);  // a later step does not start it again
  EXPECT_EQ(clock.Left(start), 10000u);
  EXPECT_EQ(clock.Left(start + 6000), 4000u);  // past the wrap
  EXPECT_EQ(clock.Left(start + 10000), 0u);
  EXPECT_EQ(clock.Left(start + 30000), 0u);
  EXPECT_EQ(clock.Wait(start + 1000, 2000), 2000u);  // a step's own cap
  EXPECT_EQ(clock.Wait(start + 9500, 2000), 500u);   // never past the bound
  EXPECT_EQ(clock.Wait(start + 12000, 2000), 0u);
}

TEST(DdeInitiateRound, WhatARoundHasComeTo) {
  struct Case {
    const char* name;
    bool acknowledged;
    std::size_t unanswered;
    std::uint32_t waited, wait;
    InitiateState state;
  };
  const Case cases[] = {
      {"a server answered", true, 3, 10, 2000, InitiateState::Connected},
      {"answered at the last moment", true, 1, 2000, 2000, InitiateState::Connected},
      {"every window handled it, none a server", false, 0, 10, 2000, InitiateState::NoServer},
      {"a window still holds it", false, 1, 10, 2000, InitiateState::Waiting},
      {"the round's time is up", false, 1, 2000, 2000, InitiateState::NoServer},
      {"no time left at all", false, 4, 0, 0, InitiateState::NoServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InitiateRound(c.acknowledged, c.unanswered, c.waited, c.wait), c.state);
  }
}

TEST(DdeAcknowledgement, NamesAsAsked) {
  struct Case {
    const char* asked;
    const char* answered;
    bool instance_form;
    bool taken;
  };
  const Case cases[] = {
      {"SUMATRA", "SUMATRA", true, true},
      {"SUMATRA", "sumatra", true, true},  // atoms ignore case
      {"AcroviewR10", "AcroviewR10(0x0000ABCD)", true, true},
      {"control", "control(0x1)", false, false},  // a topic has no instance form
      {"SUMATRA", "SUMATRAPDF", true, false},
      {"SUMATRA", "Other", true, false},
      {"SUMATRA", "", true, false},
      {"AcroviewR1", "AcroviewR10", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + c.answered);
    EXPECT_EQ(AcknowledgedAs(c.asked, c.answered, c.instance_form), c.taken);
  }
}

TEST(DdeAcknowledgement, WhatOpensTheLink) {
  struct Case {
    const char* name;
    const char* service;
    const char* topic;
    bool taken;
  };
  const Case cases[] = {
      {"both as asked", "SUMATRA", "control", true},
      {"no topic atom, as SumatraPDF answers", "SUMATRA", "", true},
      {"another server's names", "Other", "control", false},
      {"no service atom", "", "control", false},
      {"another topic", "SUMATRA", "system", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AcknowledgesLink("SUMATRA", "control", c.service, c.topic), c.taken);
  }
}

TEST(DdeExecute, UnicodeOnlyWhenBothWindowsAre) {
  EXPECT_TRUE(ExecuteAsUnicode(true, true, true));
  EXPECT_FALSE(ExecuteAsUnicode(true, true, false));  // an ANSI server gets ANSI bytes
  EXPECT_FALSE(ExecuteAsUnicode(false, true, true));
  EXPECT_FALSE(ExecuteAsUnicode(true, false, true));
}

// The steps of a link on a clock of the test's own, each written down with
// the wait it was given.
class ScriptedSteps : public DdeLinkSteps {
 public:
  std::uint32_t now = 1000;
  std::uint32_t answers_at = FakeDde::kNever;  // when the server answers an initiate
  std::uint32_t start_takes = 0;               // until a started server is ready
  bool starts = true;
  std::uint32_t started_serves_after = FakeDde::kNever;  // after its start
  std::vector<std::string> steps;

  std::uint32_t Now() override { return now; }
  bool Initiate(std::uint32_t wait) override {
    steps.push_back("initiate " + std::to_string(wait));
    const std::uint32_t answers = std::min(answers_at, started_serves_at_);
    if (answers != FakeDde::kNever && answers <= now + wait) {
      now = std::max(now, answers);
      return connected_ = true;
    }
    now += wait;
    return false;
  }
  bool StartServer(std::uint32_t wait) override {
    steps.push_back("start " + std::to_string(wait));
    if (!starts) return false;
    if (started_serves_after != FakeDde::kNever) started_serves_at_ = now + started_serves_after;
    now += std::min(start_takes, wait);
    return true;
  }
  void Pause(std::uint32_t ms) override {
    steps.push_back("pause " + std::to_string(ms));
    now += ms;
  }
  bool Connected() override { return connected_; }

 private:
  std::uint32_t started_serves_at_ = FakeDde::kNever;
  bool connected_ = false;
};

TEST(DdeLink, ARunningServerIsOneInitiate) {
  ScriptedSteps steps;
  steps.answers_at = steps.now + 30;
  DdeClock clock;
  EXPECT_TRUE(LinkWithinBound(steps, clock, true));
  EXPECT_EQ(steps.steps, std::vector<std::string>{"initiate 2000"});
}

TEST(DdeLink, AServerAnsweringAfterTheBoundIsNoServer) {
  for (const bool has_application : {false, true}) {
    SCOPED_TRACE(has_application ? "with a service application" : "without one");
    ScriptedSteps steps;
    const std::uint32_t begin = steps.now;
    steps.answers_at = begin + 20000;  // busy for 20 s
    steps.start_takes = 500;           // the started one is just as busy
    DdeClock clock;
    EXPECT_FALSE(LinkWithinBound(steps, clock, has_application));
    EXPECT_LE(steps.now - begin, kDdeConversationBoundMs);
    EXPECT_EQ(steps.steps.front(), "initiate 2000");
    EXPECT_EQ(steps.steps.size() > 1, has_application);
  }
}

TEST(DdeLink, AStartedServerIsAskedAgainUntilItRegisters) {
  ScriptedSteps steps;
  const std::uint32_t begin = steps.now;
  steps.start_takes = 300;
  steps.started_serves_after = 650;  // registers a moment after it is idle
  DdeClock clock;
  EXPECT_TRUE(LinkWithinBound(steps, clock, true));
  // The first round had no answer; the start is given what is left.
  ASSERT_GE(steps.steps.size(), 3u);
  EXPECT_EQ(steps.steps[0], "initiate 2000");
  EXPECT_EQ(steps.steps[1], "start 8000");
  EXPECT_EQ(steps.steps.back().rfind("initiate ", 0), 0u);
  EXPECT_EQ(steps.now - begin, 2000u + 650u);
}

// The whole link shares one bound: what the first round and the start took
// is not given again to the initiates that follow.
TEST(DdeLink, TheBoundIsSharedAcrossTheSteps) {
  struct Case {
    const char* name;
    std::uint32_t start_takes;
    std::uint32_t serves_after;
    bool connects;
  };
  const Case cases[] = {
      {"a quick start, a server soon after", 500, 800, true},
      {"a start that takes all but 200 ms, a server 1 s later", 7800, 8800, false},
      {"a start that takes the whole bound", 20000, 0, false},
      {"a server 5 s after its start: past the retries", 200, 5100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSteps steps;
    const std::uint32_t begin = steps.now;
    steps.start_takes = c.start_takes;
    steps.started_serves_after = c.serves_after;
    DdeClock clock;
    EXPECT_EQ(LinkWithinBound(steps, clock, true), c.connects);
    EXPECT_LE(steps.now - begin, kDdeConversationBoundMs);
    std::uint32_t given = 0;
    for (const std::string& step : steps.steps) {
      given += static_cast<std::uint32_t>(std::stoul(step.substr(step.find(' ') + 1)));
    }
    // The start's wait counts only what it took.
    given -= 8000 - std::min<std::uint32_t>(c.start_takes, 8000);
    EXPECT_LE(given, kDdeConversationBoundMs);
  }
}

TEST(DdeLink, AStartThatFailsEndsTheLink) {
  ScriptedSteps steps;
  steps.starts = false;
  DdeClock clock;
  EXPECT_FALSE(LinkWithinBound(steps, clock, true));
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"initiate 2000", "start 8000"}));
}

// What the logic makes of it: a server too busy to answer within the bound
// is the viewer that never answers.
class BusyViewer : public ProjectTest {
 protected:
  BusyViewer() {
    files.AddFile("C:\\work\\thesis.tex", "");
    files.AddFile("C:\\work\\thesis.pdf", "%PDF");
  }
};

TEST_F(BusyViewer, ForwardSearchGivesTheErrorAndNoReport) {
  SetViewer("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
  files.AddFile("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
  dde.AddServer("SUMATRA", "control");
  dde.Server("SUMATRA", "control")->answers_after_ms = 15000;
  dde.service_apps["c:\\tools\\SumatraPDF\\sumatrapdf.exe"] = "SUMATRA|control";
  auto tex = Bound("C:\\work\\thesis.tex");
  windows.sent.clear();
  const std::uint32_t begin = dde.now_ms;
  tex->ShowPDF(2, 1, 1);
  EXPECT_LE(dde.now_ms - begin, kDdeConversationBoundMs);
  EXPECT_TRUE(dde.Server("SUMATRA", "control")->macros.empty());
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].text, U16("Cannot connect to sumatraPDF"));
  EXPECT_TRUE(windows.sent.empty());
  EXPECT_EQ(calls.StartingWith("DdeStartServiceApp").size(), 1u);
}

TEST_F(BusyViewer, AdobeCannotConnectAndItsLogSaysSo) {
  SetViewer("");
  dde.AddServer("AcroviewR0", "Control");
  dde.Server("AcroviewR0", "Control")->answers_after_ms = 12000;
  auto tex = Bound("C:\\work\\thesis.tex");
  windows.sent.clear();
  tex->DoAction(ViewPDF);
  EXPECT_TRUE(dde.Server("AcroviewR0", "Control")->macros.empty());
  EXPECT_EQ(Logs(), std::vector<std::string>{"DDEcall Cannot connect to Adobe"});
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(BusyViewer, ABusyViewerWithinTheBoundGetsTheCommand) {
  SetViewer("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
  files.AddFile("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
  dde.AddServer("SUMATRA", "control");
  dde.Server("SUMATRA", "control")->answers_after_ms = 1500;
  auto tex = Bound("C:\\work\\thesis.tex");
  tex->ShowPDF(2, 1, 1);
  EXPECT_EQ(dde.Server("SUMATRA", "control")->macros.size(), 1u);
  EXPECT_TRUE(calls.StartingWith("DdeStartServiceApp").empty());
  EXPECT_TRUE(ui.dialogs.empty());
}

}  // namespace
}  // namespace pelvane::testing
