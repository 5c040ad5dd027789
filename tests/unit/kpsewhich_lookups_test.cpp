// The two kpsewhich lookups of the settings run side by side: both start
// before either is read, and what the user and the host see stays in the
// order of the lookups. Their answer is kept for the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <tuple>

#include "front/host_window.h"
#include "front/run.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

const char kPath[] = "kpsewhich --var-value=FONTCONFIG_PATH";
const char kFile[] = "kpsewhich --var-value=FONTCONFIG_FILE";

std::string Ended(const std::string& query) {
  return query + " did not end within 10 s; it was ended and its output so far is used";
}

// Its whole output read, the program itself did not end.
std::string Lingered(const std::string& query) {
  return query + " did not end within 10 s; it was ended and its output is used";
}

class KpsewhichLookups : public ProjectTest {
 protected:
  // The starts, reads, ends and messages, in order.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const std::string& call : calls) {
      for (const char* kind :
           {"StartCaptured ", "ReadCaptured ", "EndProgram ", "EndedAtRelease ", "PlainMessage "}) {
        if (call.compare(0, std::string(kind).size(), kind) == 0) steps.push_back(call);
      }
    }
    return steps;
  }
};

// On the fake's clock (ms from the collect's first read; the bound is
// 10 s): a read waits for what comes within what is left of the one bound
// of both lookups, and past it takes only what is there.
TEST_F(KpsewhichLookups, BothStartBeforeEitherIsReadAndEverythingSeenKeepsItsOrder) {
  using S = std::string;
  const S start_path = S("StartCaptured ") + kPath, start_file = S("StartCaptured ") + kFile;
  const S read_path = S("ReadCaptured ") + kPath, read_file = S("ReadCaptured ") + kFile;
  const S end_path = S("EndProgram ") + kPath, end_file = S("EndProgram ") + kFile;
  const S cannot = "PlainMessage CreateProcess() failed: 2";
  enum Arrange {
    Answers,
    Missing,
    NoPipe,
    Hangs,
    Lingers,
    At6s,                // its answer at 6 s
    At12s,               // its answer at 12 s, past the bound
    NearBoundEndsAfter,  // its answer at 9.8 s; it ends (its output with it) at 10.5 s
  };
  struct Case {
    const char* what;
    Arrange path, file;
    const char* value;
    std::vector<std::string> steps;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"both answer",
       Answers,
       Answers,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, read_file},
       {}},
      {"the first cannot start: its message once both are started, before any read",
       Missing,
       Answers,
       "/fonts.conf",
       {start_path, start_file, cannot, read_file},
       {}},
      {"the first has no pipe",
       NoPipe,
       Answers,
       "/fonts.conf",
       {start_path, start_file, "PlainMessage Fail to open pipe.", read_file},
       {}},
      {"the second cannot start: its message before the first is read",
       Answers,
       Missing,
       "c:/tl/conf/",
       {start_path, start_file, cannot, read_path},
       {}},
      {"neither can start: two messages",
       Missing,
       Missing,
       "/",
       {start_path, start_file, cannot, cannot},
       {}},
      {"the first never ends: the second, done long before, is read all the same",
       Hangs,
       Answers,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, end_path, read_file},
       {Ended(kPath)}},
      {"the first never ends and the second is not done: it is ended unread, unreported",
       Hangs,
       At12s,
       "c:/tl/conf/",
       {start_path, start_file, read_path, end_path, read_file, end_file},
       {Ended(kPath)}},
      {"the first never ends, the second could not start: its message first",
       Hangs,
       Missing,
       "c:/tl/conf/",
       {start_path, start_file, cannot, read_path, end_path},
       {Ended(kPath)}},
      {"the second never ends: what it printed is used",
       Answers,
       Hangs,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, read_file, end_file},
       {Ended(kFile)}},
      {"the first answers and lives on: it is ended; the second, done, is read",
       Lingers,
       Answers,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, end_path, read_file},
       {Lingered(kPath)}},
      {"the second answers and lives on: it is ended, its answer used",
       Answers,
       Lingers,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, read_file, end_file},
       {Lingered(kFile)}},
      {"the first at 6 s, the second at 12 s: the second has only what is left of the bound",
       At6s,
       At12s,
       "c:/tl/conf/",
       {start_path, start_file, read_path, read_file, end_file},
       {Ended(kFile)}},
      {"both at 6 s: the second waits for nothing more",
       At6s,
       At6s,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, read_file},
       {}},
      {"the first answers near the bound and ends just past it: on its way out, not hung",
       NearBoundEndsAfter,
       Answers,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, read_file},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    programs.captures.clear();
    programs.bounds.clear();
    // Each answer comes in two pieces, as a pipe may deliver it.
    using Chunks = std::vector<std::string>;
    for (auto [query, arrange, answer] :
         {std::make_tuple(kPath, c.path, Chunks{"c:/tl/co", "nf\r\n"}),
          std::make_tuple(kFile, c.file, Chunks{"fonts", ".conf\r\n"})}) {
      if (arrange == Missing) continue;
      FakePrograms::Capture& capture = programs.captures[query];
      capture.chunks = answer;
      if (arrange == NoPipe) capture.status = CaptureStart::Status::PipeFailed;
      capture.never_ends = arrange == Hangs;
      capture.lingers = arrange == Lingers;
      if (arrange == At6s) capture.at_ms = {6000, 6000};
      if (arrange == At12s) capture.at_ms = {12000, 12000};
      if (arrange == NearBoundEndsAfter) {
        capture.at_ms = {9800, 9800};
        capture.closes_at_ms = 10500;
      }
    }
    auto tex = NewTeX();
    calls.clear();
    ui.plain_messages.clear();
    EXPECT_EQ(tex->ReadTeXSystem().FontConfig, c.value);
    EXPECT_EQ(tex->FontConfigFile, c.value);
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(Logs(), c.logs);
    // One start call, one bound for both.
    EXPECT_EQ(programs.bounds, std::vector<std::uint32_t>{kToolOutputBoundMs});
    // Every program started for output has ended, or was ended.
    EXPECT_TRUE(programs.running.empty());
    // The answer is kept, whatever it was: a later reading asks nothing
    // again, shows and logs nothing, and gives the file only while it is
    // on disk (none of these is).
    EXPECT_EQ(tex->ReadTeXSystem().FontConfig, "");
    EXPECT_EQ(tex->FontConfigFile, c.value);
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(Logs(), c.logs);
  }
}

// The answer kept from the lookups is given again once its file is there.
TEST_F(KpsewhichLookups, AKeptAnswerIsGivenOnceItsFileIsOnDisk) {
  auto tex = NewTeX();
  EXPECT_EQ(tex->ReadTeXSystem().FontConfig, "c:/tl/conf/fonts.conf");
  EXPECT_EQ(tex->ReadTeXSystem().FontConfig, "");
  files.AddFile("c:/tl/conf/fonts.conf");
  EXPECT_EQ(tex->ReadTeXSystem().FontConfig, "c:/tl/conf/fonts.conf");
  EXPECT_EQ(calls.StartingWith("StartCaptured"),
            (std::vector<std::string>{std::string("StartCaptured ") + kPath,
                                      std::string("StartCaptured ") + kFile}));
}

// A lookup ended at the bound is logged; before the host is known (the
// first reading is part of finding it) the line is held, not sent to no
// window, and goes ahead of the host's first report.
TEST_F(KpsewhichLookups, AnEndedLookupsLineWaitsForTheHost) {
  programs.captures[kPath].never_ends = true;
  TTeX early(os);
  windows.sent.clear();
  EXPECT_EQ(early.ReadTeXSystem().FontConfig, "c:/tl/conf/fonts.conf");
  EXPECT_TRUE(windows.sent.empty());
  early.HostWindow = kHost;
  early.SendMessage_COPYDATA(0, kFileMessage, "f");
  EXPECT_EQ(windows.SentTexts(), (std::vector<std::string>{"10:" + Ended(kPath), "20:f"}));
  for (const SentMessage& m : windows.sent) EXPECT_EQ(m.window, kHost);
}

// Looking for the host starts the lookups first, so that they run while
// the host's version resource and the settings file are read; it waits
// for none of it, their starts included: a start that failed is shown at
// the collect, which the run makes after its work.
TEST_F(KpsewhichLookups, StartedBeforeTheHostAndTheSettingsAreReadAndNotWaitedFor) {
  using S = std::string;
  const S start_path = S("StartCaptured ") + kPath, start_file = S("StartCaptured ") + kFile;
  const S cannot = "PlainMessage CreateProcess() failed: 2";
  const struct {
    const char* what;
    bool path_starts, file_starts;
    std::vector<std::string> collected;  // the steps of the collect
  } cases[] = {
      {"both start", true, true, {S("ReadCaptured ") + kPath, S("ReadCaptured ") + kFile}},
      {"the first cannot start: its message at the collect",
       false,
       true,
       {cannot, S("ReadCaptured ") + kFile}},
      {"neither can start: both messages at the collect", false, false, {cannot, cannot}},
  };
  for (const bool held : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + S(held ? ", the starts held until the join" : ""));
      programs.captures.clear();
      programs.hold_starts = held;
      if (c.path_starts) programs.captures[kPath].chunks = {"c:/tl/conf\r\n"};
      if (c.file_starts) programs.captures[kFile].chunks = {"fonts.conf\r\n"};
      auto tex = NewTeX();
      calls.clear();
      FindHostWindow(*tex);
      const auto version = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("ReadVersionStrings ", 0) == 0;
      });
      ASSERT_NE(version, calls.end());
      const std::vector<std::string> started =
          held ? std::vector<std::string>{} : std::vector<std::string>{start_path, start_file};
      for (const std::string& step : started) {
        EXPECT_LT(std::find(calls.begin(), calls.end(), step), version) << step;
      }
      EXPECT_FALSE(calls.StartingWith("ProfileString").empty());
      EXPECT_EQ(Steps(), started);  // nothing shown, read or ended
      // Not known yet, and not waited for: the settings read meanwhile give
      // no fontconfig location.
      EXPECT_EQ(tex->ReadTeXSystem().FontConfig, "");
      EXPECT_EQ(tex->FontConfigFile, "");
      EXPECT_EQ(Steps(), started);
      // Collected: the starts joined, the messages shown, the answer kept,
      // and a start never made again.
      tex->CollectFontConfigLookups();
      std::vector<std::string> steps = {start_path, start_file};
      steps.insert(steps.end(), c.collected.begin(), c.collected.end());
      EXPECT_EQ(Steps(), steps);
      EXPECT_EQ(tex->FontConfigFile,
                S(c.path_starts ? "c:/tl/conf" : "") + "/" + (c.file_starts ? "fonts.conf" : ""));
      tex->CollectFontConfigLookups();
      tex->ReadTeXSystem();
      EXPECT_EQ(Steps(), steps);
      EXPECT_TRUE(programs.running.empty());
    }
  }
}

// An action whose reading of the settings makes the lookups (no run began
// them ahead) makes them beside its work and collects them after it: its
// tool start and its viewer command go out first, and a start that failed
// is shown after them.
TEST_F(KpsewhichLookups, AnActionThatMakesThemDoesNotWaitForThem) {
  const std::string cannot = "PlainMessage CreateProcess() failed: 2";
  files.AddFile("C:\\Tools\\viewer.exe");
  files.AddFile("C:\\w\\a.tex", "");
  files.AddFile("C:\\w\\a.pdf", "");
  files.AddFile("C:\\w\\a.dvi", "");
  programs.captures.erase(kPath);
  const struct {
    const char* what;
    const char* viewer;
    std::function<void(TTeX&)> act;
    const char* first;  // the call the user waits for
  } cases[] = {
      {"the PDF view", "C:\\Tools\\viewer.exe", [](TTeX& tex) { tex.DoAction(ViewPDF); },
       "ShellOpen "},
      {"the DVI view", "", [](TTeX& tex) { tex.DoAction(ViewDVI); }, "ShellOpen "},
      {"the forward search", "C:\\Tools\\viewer.exe", [](TTeX& tex) { tex.ShowPDF(ViewPDF, 1, 1); },
       "ShellOpen "},
  };
  for (const bool held : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (held ? ", the starts held" : ""));
      programs.hold_starts = held;
      SetViewer(c.viewer);
      auto tex = Bound("C:\\w\\a.tex");
      calls.clear();
      c.act(*tex);
      const auto first = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.rfind(c.first, 0) == 0;
      });
      ASSERT_NE(first, calls.end());
      const auto message = std::find(calls.begin(), calls.end(), cannot);
      ASSERT_NE(message, calls.end());
      EXPECT_LT(first, message);
      EXPECT_LT(first, std::find(calls.begin(), calls.end(), std::string("ReadCaptured ") + kFile));
      if (held) {
        EXPECT_LT(first,
                  std::find(calls.begin(), calls.end(), std::string("StartCaptured ") + kPath));
      }
      EXPECT_EQ(tex->FontConfigFile, "/fonts.conf");
      EXPECT_TRUE(programs.running.empty());
    }
  }
}

// What is kept of a lookup's output is capped; the rest is read and
// dropped, so that a full pipe does not stop the program. One that writes
// without end is ended at the bound (the reads time out) with what was
// kept, and the run's memory stays small.
TEST_F(KpsewhichLookups, OutputPastTheCapIsReadAndDropped) {
  const std::string big(kMaxToolOutput - 3, 'x');
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    bool floods;
    std::string kept;  // for one that floods: its chunks over and over, to the cap
    std::vector<std::string> logs;
  } cases[] = {
      {"all of it kept, up to the cap", {big, "abc"}, false, big + "abc", {}},
      {"past the cap, dropped; the end read",
       {big, "abcdef", std::string(1000, 'y')},
       false,
       big + "abc",
       {}},
      {"a NUL ends what a chunk gives, before the cap",
       {big, std::string("a\0bcdef"), "yz"},
       false,
       big + "ayz",
       {}},
      {"it writes without end", {"0123456789"}, true, "", {Ended(kPath)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    programs.captures.clear();
    FakePrograms::Capture& capture = programs.captures[kPath];
    capture.chunks = c.chunks;
    capture.floods = c.floods;
    programs.bytes_delivered = 0;
    auto tex = NewTeX();
    bool ended = false;
    const std::string kept = tex->CaptureOutput(kPath, ended);
    if (c.floods) {
      ASSERT_EQ(kept.size(), kMaxToolOutput);
      EXPECT_EQ(kept.substr(0, 20), "01234567890123456789");
      EXPECT_GE(programs.bytes_delivered, FakePrograms::kFloodBytes);
    } else {
      // Compared by size and tail: the message of a 64 KiB mismatch buries it.
      EXPECT_EQ(kept.size(), c.kept.size());
      EXPECT_EQ(kept.substr(kept.size() - std::min<std::size_t>(kept.size(), 8)),
                c.kept.substr(c.kept.size() - 8));
      EXPECT_TRUE(kept == c.kept);
      std::size_t written = 0;
      for (const std::string& chunk : c.chunks) written += chunk.size();
      EXPECT_EQ(programs.bytes_delivered, written);  // read to its end
    }
    EXPECT_EQ(ended, c.floods);
    EXPECT_EQ(Logs(), c.logs);
    EXPECT_TRUE(programs.running.empty());
  }
}

// A run that fails once the lookups have started (out of memory, say)
// leaves neither of them running: they are ended on the way out.
TEST_F(KpsewhichLookups, ARunThatFailsAfterTheyStartedLeavesNoneRunning) {
  const auto fail = [] { throw std::bad_alloc(); };
  const struct {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"while Tovarin.ini gets a missing key, neither read yet",
       [&] {
         files.AddFile("C:\\Marsilia\\bin\\Tovarin.ini", "[TeXSystem]\r\n");
         stores.on_lock = fail;
       }},
      {"while the first one's output is read",
       [&] {
         programs.on_capture_read = [&](const std::string& query) {
           if (query == kPath) fail();
         };
       }},
      {"while the second one's output is read, the first one done",
       [&] {
         programs.on_capture_read = [&](const std::string& query) {
           if (query == kFile) fail();
         };
       }},
  };
  files.AddFile("C:\\w\\a.tex", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stores.on_lock = nullptr;
    programs.on_capture_read = nullptr;
    c.arrange();
    calls.clear();
    ui.error_lines.clear();
    EXPECT_EQ(RunCommand(os, "Pelvane.exe C:\\w\\a.tex 1 1"), 1);
    EXPECT_EQ(ui.error_lines, std::vector<std::string>{"Pelvane: Exception: std::bad_alloc"});
    EXPECT_EQ(calls.StartingWith("StartCaptured").size(), 2u);
    EXPECT_TRUE(programs.running.empty());
    EXPECT_EQ(programs.live_captures, 0);
  }
}

}  // namespace
}  // namespace pelvane::testing
