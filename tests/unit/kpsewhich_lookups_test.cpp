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
      for (const char* kind : {"StartCaptured ", "ReadCaptured ", "EndProgram ", "PlainMessage "}) {
        if (call.compare(0, std::string(kind).size(), kind) == 0) steps.push_back(call);
      }
    }
    return steps;
  }
};

TEST_F(KpsewhichLookups, BothStartBeforeEitherIsReadAndEverythingSeenKeepsItsOrder) {
  using S = std::string;
  const S start_path = S("StartCaptured ") + kPath, start_file = S("StartCaptured ") + kFile;
  const S read_path = S("ReadCaptured ") + kPath, read_file = S("ReadCaptured ") + kFile;
  const S end_path = S("EndProgram ") + kPath, end_file = S("EndProgram ") + kFile;
  const S cannot = "PlainMessage CreateProcess() failed: 2";
  enum Arrange { Answers, Missing, NoPipe, Hangs, Lingers };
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
      {"the first cannot start: its message before the second starts",
       Missing,
       Answers,
       "/fonts.conf",
       {start_path, cannot, start_file, read_file},
       {}},
      {"the first has no pipe",
       NoPipe,
       Answers,
       "/fonts.conf",
       {start_path, "PlainMessage Fail to open pipe.", start_file, read_file},
       {}},
      {"the second cannot start: its message at its start, before the first is read",
       Answers,
       Missing,
       "c:/tl/conf/",
       {start_path, start_file, cannot, read_path},
       {}},
      {"neither can start: two messages",
       Missing,
       Missing,
       "/",
       {start_path, cannot, start_file, cannot},
       {}},
      {"the first never ends: the second is ended unread",
       Hangs,
       Answers,
       "c:/tl/conf/",
       {start_path, start_file, read_path, end_path, end_file},
       {Ended(kPath)}},
      {"the first never ends, the second could not start: its message at its start",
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
      {"the first answers and lives on: it is ended, and the second unread",
       Lingers,
       Answers,
       "c:/tl/conf/",
       {start_path, start_file, read_path, end_path, end_file},
       {Lingered(kPath)}},
      {"the second answers and lives on: it is ended, its answer used",
       Answers,
       Lingers,
       "c:/tl/conf/fonts.conf",
       {start_path, start_file, read_path, read_file, end_file},
       {Lingered(kFile)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    programs.captures.clear();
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
    }
    auto tex = NewTeX();
    calls.clear();
    ui.plain_messages.clear();
    EXPECT_EQ(tex->ReadTeXSystem().FontConfig, c.value);
    EXPECT_EQ(tex->FontConfigFile, c.value);
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(Logs(), c.logs);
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
  EXPECT_EQ(early.ReadTeXSystem().FontConfig, "c:/tl/conf/");
  EXPECT_TRUE(windows.sent.empty());
  early.HostWindow = kHost;
  early.SendMessage_COPYDATA(0, kFileMessage, "f");
  EXPECT_EQ(windows.SentTexts(), (std::vector<std::string>{"10:" + Ended(kPath), "20:f"}));
  for (const SentMessage& m : windows.sent) EXPECT_EQ(m.window, kHost);
}

// Looking for the host starts the lookups first, so that they run while
// the host's version resource and the settings file are read, and a start
// that fails is reported there, at once; it reads neither: nothing the
// user waits for waits on them (the run collects them after its work).
TEST_F(KpsewhichLookups, StartedBeforeTheHostAndTheSettingsAreReadAndNotWaitedFor) {
  using S = std::string;
  const struct {
    const char* what;
    bool path_starts, file_starts;
    std::vector<std::string> steps;  // up to the reading of the version
  } cases[] = {
      {"both start", true, true, {S("StartCaptured ") + kPath, S("StartCaptured ") + kFile}},
      {"the first cannot start: its message, then the second starts",
       false,
       true,
       {S("StartCaptured ") + kPath, "PlainMessage CreateProcess() failed: 2",
        S("StartCaptured ") + kFile}},
      {"neither can start: both messages before anything else",
       false,
       false,
       {S("StartCaptured ") + kPath, "PlainMessage CreateProcess() failed: 2",
        S("StartCaptured ") + kFile, "PlainMessage CreateProcess() failed: 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    programs.captures.clear();
    if (c.path_starts) programs.captures[kPath].chunks = {"c:/tl/conf\r\n"};
    if (c.file_starts) programs.captures[kFile].chunks = {"fonts.conf\r\n"};
    auto tex = NewTeX();
    calls.clear();
    FindHostWindow(*tex);
    const auto version = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("ReadVersionStrings ", 0) == 0;
    });
    ASSERT_NE(version, calls.end());
    for (const std::string& step : c.steps) {
      EXPECT_LT(std::find(calls.begin(), calls.end(), step), version) << step;
    }
    EXPECT_FALSE(calls.StartingWith("ProfileString").empty());
    EXPECT_TRUE(calls.StartingWith("ReadCaptured").empty());
    EXPECT_EQ(Steps(), c.steps);  // nothing more shown, read or ended
    // Not known yet, and not waited for: the settings read meanwhile give
    // no fontconfig location.
    EXPECT_EQ(tex->ReadTeXSystem().FontConfig, "");
    EXPECT_EQ(tex->FontConfigFile, "");
    EXPECT_EQ(Steps(), c.steps);
    // Collected: the answer is kept, and a start is never made again.
    tex->CollectFontConfigLookups();
    EXPECT_EQ(tex->FontConfigFile,
              S(c.path_starts ? "c:/tl/conf" : "") + "/" + (c.file_starts ? "fonts.conf" : ""));
    tex->CollectFontConfigLookups();
    tex->ReadTeXSystem();
    EXPECT_EQ(calls.StartingWith("StartCaptured").size(), 2u);
    EXPECT_EQ(calls.StartingWith("ReadCaptured").size(),
              std::size_t(c.path_starts) + std::size_t(c.file_starts));
    EXPECT_TRUE(programs.running.empty());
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
