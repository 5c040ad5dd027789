// The reports to the host: which window, which bytes.
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

class HostChannel : public ProjectTest {};

TEST_F(HostChannel, ChoiceOfTheReceivingWindow) {
  // Both windows are there: which one receives the report tells the choice.
  constexpr WindowHandle kOther = 0x99;
  windows.titles["Other"] = kOther;
  struct Case {
    WindowHandle target, host, receiver;  // receiver 0: no window receives it
  };
  const Case cases[] = {{0, 0, 0}, {0, kHost, kHost}, {kOther, kHost, kOther}, {kOther, 0, kOther}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "target " << c.target << ", host " << c.host);
    TTeX tex(os);
    windows.sent.clear();
    tex.HostWindow = c.host;
    tex.SendMessage_COPYDATA(c.target, kLogMessage, "x");
    std::vector<WindowHandle> receivers;
    for (const SentMessage& m : windows.sent) {
      if (m.delivered) receivers.push_back(m.window);
    }
    EXPECT_EQ(receivers,
              c.receiver ? std::vector<WindowHandle>{c.receiver} : std::vector<WindowHandle>{});
  }
}

TEST_F(HostChannel, BytesCarryTheTextAndOneNul) {
  auto tex = NewTeX();
  tex->SendMessage_COPYDATA(0, kLogMessage, "");
  tex->SendMessage_COPYDATA(0, kFileMessage, "C:\\\xC7\xD1\xB1\xDB\\a.tex");  // Hangul in CP949
  ASSERT_EQ(windows.sent.size(), 2u);
  EXPECT_EQ(windows.sent[0].bytes, std::string(1, '\0'));
  EXPECT_EQ(windows.sent[1].kind, 20u);
  EXPECT_EQ(windows.sent[1].bytes.size(), 14u);  // 13 bytes and the NUL
  EXPECT_EQ(windows.sent[1].bytes.back(), '\0');
}

TEST_F(HostChannel, ABindingsReportsKeepTheChannelsRules) {
  // Every report of a binding goes through the channel, so its rules hold
  // for them all: to a host that hangs, the first waits a bound, the next
  // half a bound, and the third is not sent.
  files.AddFile("C:\\w\\a.tex", "% !TEX program = xelatex\n");
  windows.hung.insert(kHost);
  auto tex = NewTeX();
  windows.sent.clear();
  tex->SetFile("C:\\w\\a.tex");
  std::vector<std::pair<WindowHandle, std::uint32_t>> sends;
  for (const SentMessage& m : windows.sent) sends.push_back({m.window, m.bound_ms});
  EXPECT_EQ(sends,
            (std::vector<std::pair<WindowHandle, std::uint32_t>>{{kHost, 5000}, {kHost, 2500}}));
  EXPECT_EQ(windows.SentTexts(), (std::vector<std::string>{
                                     "10:Set main project file : C:\\w\\a.tex",
                                     "30:Set Compile mode to xelatex using TeXworks Magic words"}));
}

TEST_F(HostChannel, AHostThatDoesNotAnswerSharesOneBudgetOfWaits) {
  // The bound each report was sent with, in order, for a host that times
  // out on its first `busy` reports (-1: for ever).
  struct Case {
    const char* name;
    int busy;
    std::vector<std::uint32_t> bounds;
  };
  const Case cases[] = {
      {"answers", 0, {5000, 5000, 5000, 5000}},
      // Busy for a moment: the later reports get there.
      {"busy on one report", 1, {5000, 2500, 2500, 2500}},
      // Still busy after the bound: half a bound more, then no more reports.
      {"busy on two reports", 2, {5000, 2500}},
      {"hung", -1, {5000, 2500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows.hung.clear();
    windows.busy.clear();
    if (c.busy < 0) windows.hung.insert(kHost);
    else windows.busy[kHost] = c.busy;
    auto tex = NewTeX();
    for (const char* text : {"one", "two", "three", "four"}) {
      tex->SendMessage_COPYDATA(0, kLogMessage, text);
    }
    std::vector<std::uint32_t> bounds;
    for (const SentMessage& m : windows.sent) bounds.push_back(m.bound_ms);
    EXPECT_EQ(bounds, c.bounds);
    EXPECT_EQ(windows.sent[0].text(), "one");
  }
}

TEST_F(HostChannel, AHungHostCostsNoOtherWindowItsReports) {
  windows.hung.insert(kHost);
  auto tex = NewTeX();
  for (const char* text : {"one", "two", "three"}) tex->SendMessage_COPYDATA(0, kLogMessage, text);
  tex->SendMessage_COPYDATA(0x99, kLogMessage, "elsewhere");
  ASSERT_EQ(windows.sent.size(), 3u);
  EXPECT_EQ(windows.sent[2].window, 0x99u);
  EXPECT_EQ(windows.sent[2].bound_ms, kHostReplyBoundMs);
}

TEST_F(HostChannel, AClosedHostChangesNothing) {
  files.AddFile("C:\\w\\a.tex", "");
  constexpr WindowHandle kOther = 0x99;
  windows.titles["Other"] = kOther;
  auto tex = NewTeX();
  windows.titles.erase("Tovarin");  // the host went away after discovery
  tex->SetFile("C:\\w\\a.tex");
  EXPECT_EQ(tex->FileName, "C:\\w\\a.tex");
  EXPECT_EQ(tex->PDFFileName, "C:\\w\\a.pdf");
  // No other window gets the host's reports, and a report to another
  // window still gets there.
  EXPECT_TRUE(windows.DeliveredTexts().empty());
  tex->SendMessage_COPYDATA(kOther, kLogMessage, "elsewhere");
  EXPECT_EQ(windows.DeliveredTexts(), std::vector<std::string>{"10:elsewhere"});
}

}  // namespace
}  // namespace pelvane::testing
