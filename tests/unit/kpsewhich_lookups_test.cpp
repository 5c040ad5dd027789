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
      {"the second cannot start: its message after the first is read",
       Answers,
       Missing,
       "c:/tl/conf/",
       {start_path, start_file, read_path, cannot},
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
      {"the first never ends, the second could not start: no message",
       Hangs,
       Missing,
       "c:/tl/conf/",
       {start_path, start_file, read_path, end_path},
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
// the host's version resource and the settings file are read; they are
// collected, and a failed start reported, where the settings are read.
TEST_F(KpsewhichLookups, StartedBeforeTheHostAndTheSettingsAreRead) {
  using S = std::string;
  const struct {
    const char* what;
    bool path_starts;
    std::vector<std::string> after_the_settings;  // the steps after the first ProfileString
  } cases[] = {
      {"both start", true, {S("ReadCaptured ") + kPath, S("ReadCaptured ") + kFile}},
      {"the first cannot start: its message, then the second starts",
       false,
       {"PlainMessage CreateProcess() failed: 2", S("StartCaptured ") + kFile,
        S("ReadCaptured ") + kFile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    programs.captures.clear();
    if (c.path_starts) programs.captures[kPath].chunks = {"c:/tl/conf\r\n"};
    programs.captures[kFile].chunks = {"fonts.conf\r\n"};
    auto tex = NewTeX();
    calls.clear();
    FindHostWindow(*tex);
    std::size_t settings = calls.size(), version = calls.size(), first_start = calls.size();
    for (std::size_t i = calls.size(); i-- > 0;) {
      if (calls[i].rfind("ProfileString ", 0) == 0) settings = i;
      if (calls[i].rfind("ReadVersionStrings ", 0) == 0) version = i;
      if (calls[i].rfind("StartCaptured ", 0) == 0) first_start = i;
    }
    ASSERT_LT(settings, calls.size());
    ASSERT_LT(version, calls.size());
    EXPECT_EQ(calls[first_start], S("StartCaptured ") + kPath);
    EXPECT_LT(first_start, version);
    EXPECT_LT(version, settings);
    std::vector<std::string> later;
    for (const std::string& step : Steps()) {
      const auto at = std::find(calls.begin(), calls.end(), step) - calls.begin();
      if (static_cast<std::size_t>(at) > settings) later.push_back(step);
    }
    EXPECT_EQ(later, c.after_the_settings);
    EXPECT_EQ(tex->FontConfigFile, c.path_starts ? "c:/tl/conf/fonts.conf" : "/fonts.conf");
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
