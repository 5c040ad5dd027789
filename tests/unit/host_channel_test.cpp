// The reports to the host: which window, which bytes.
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

class HostChannel : public ProjectTest {};

TEST_F(HostChannel, ChoiceOfTheReceivingWindow) {
  struct Case {
    WindowHandle target, host, expected;
  };
  const Case cases[] = {{0, 0, 0}, {0, kHost, kHost}, {0x99, kHost, 0x99}, {0x99, 0, 0x99}};
  for (const Case& c : cases) {
    TTeX tex(os);
    windows.sent.clear();
    tex.HostWindow = c.host;
    tex.SendMessage_COPYDATA(c.target, kLogMessage, "x");
    ASSERT_EQ(windows.sent.size(), 1u);
    EXPECT_EQ(windows.sent[0].window, c.expected);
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

TEST_F(HostChannel, ReportsThroughTheVirtualOperation) {
  struct Recording : TTeX {
    using TTeX::TTeX;
    std::vector<std::string> seen;
    void SendMessage_COPYDATA(WindowHandle, std::int32_t kind, const std::string& text) override {
      seen.push_back(std::to_string(kind) + ":" + text);
    }
  };
  files.AddFile("C:\\w\\a.tex", "% !TEX program = xelatex\n");
  Recording tex(os);
  tex.SetFile("C:\\w\\a.tex");
  EXPECT_EQ(tex.seen, (std::vector<std::string>{
                          "10:Set main project file : C:\\w\\a.tex",
                          "30:Set Compile mode to xelatex using TeXworks Magic words",
                          "20:C:\\w\\a.tex"}));
}

TEST_F(HostChannel, AHungHostIsGivenUpAfterOneBoundedWait) {
  windows.hung.insert(kHost);
  auto tex = NewTeX();
  tex->SendMessage_COPYDATA(0, kLogMessage, "one");
  tex->SendMessage_COPYDATA(0, kLogMessage, "two");
  tex->SendMessage_COPYDATA(0x99, kLogMessage, "elsewhere");
  ASSERT_EQ(windows.sent.size(), 2u);
  EXPECT_EQ(windows.sent[0].text(), "one");
  EXPECT_EQ(windows.sent[1].window, 0x99u);
}

TEST_F(HostChannel, AClosedHostChangesNothing) {
  files.AddFile("C:\\w\\a.tex", "");
  auto tex = NewTeX();
  windows.titles.clear();  // the host went away after discovery
  tex->SetFile("C:\\w\\a.tex");
  EXPECT_EQ(tex->FileName, "C:\\w\\a.tex");
  EXPECT_EQ(windows.sent.size(), 2u);  // still sent, and dropped by the system
}

}  // namespace
}  // namespace pelvane::testing
