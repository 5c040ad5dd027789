// Settings a half-done replace left under another name: the runs after it
// read them from there, make nothing under the empty name, and tell the
// user where they are until they are back.
#include <gtest/gtest.h>

#include "project/text.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

const char kVeskoIni[] = "C:\\Marsilia\\bin\\Tovarin.ini";
const char kVeskoBody[] =
    "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\vesko.exe\r\nPDFCloseWhenMakePDF=1\r\n";
const char kKeptBody[] =
    "[Editor]\r\nFont=Batang\r\n[TeXSystem]\r\nuserDefinedPDFViewer=C:\\kept.exe\r\n"
    "PDFCloseWhenMakePDF=0\r\n";

std::string KeptMessage(const std::string& ini, const std::string& kept) {
  return "Make Tovarin.ini at " + ini + "\r\nYour settings are now in " + kept +
         ": Windows could not put the file back under its name. Rename it to " + NamePart(ini) +
         ".";
}

std::string TakenMessage(const std::string& ini, const std::string& kept) {
  return "Your settings are in " + kept + ": Windows could not put them back under the name " +
         ini +
         ", which now holds another version of the file. Compare the two files and keep the "
         "one you want under that name.";
}

// Each place Tovarin.ini is looked for, with the user's settings kept
// aside beside it or not.
TEST(KeptAside, EachCandidateWithAndWithoutAKeptFile) {
  struct Candidate {
    const char* name;
    const char* exe;
    const char* ini;
  };
  const Candidate candidates[] = {
      {"beside a Tovarin program", "C:\\Tovarin\\Pelvane.exe", "C:\\Tovarin\\Pelvane.ini"},
      {"in plugins\\config", "C:\\Pelvane\\Pelvane.exe",
       "C:\\Pelvane\\plugins\\config\\Tovarin.ini"},
      {"in VESKO_BIN", "C:\\Program Files\\Pelvane\\Pelvane.exe", kVeskoIni},
  };
  for (const Candidate& candidate : candidates) {
    for (const bool kept_present : {true, false}) {
      SCOPED_TRACE(std::string(candidate.name) + (kept_present ? ", kept file" : ", none"));
      FakeProject project;
      project.programs.exe_path = candidate.exe;
      const std::string ini = candidate.ini;
      const std::string kept = ini + ".4242.pelvane-new";
      const bool vesko = ini == kVeskoIni;
      project.files.table.erase(ini);
      project.files.AddDir(DirectoryPart(ini));
      if (!vesko) project.files.AddFile(kVeskoIni, kVeskoBody);
      if (kept_present) project.files.AddFile(kept, kKeptBody);
      // Two runs, each reading the settings three times.
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        project.ui.plain_messages.clear();
        TTeX tex(project.os);
        for (int reading = 0; reading < 3; ++reading) {
          const TTeXSystem s = tex.ReadTeXSystem();
          if (kept_present) {
            EXPECT_EQ(s.userDefinedPDFViewer, "C:\\kept.exe");
            EXPECT_FALSE(s.PDFCloseWhenMakePDF);
          } else {
            EXPECT_EQ(s.userDefinedPDFViewer, vesko ? "" : "C:\\vesko.exe");
          }
        }
        if (kept_present) {
          EXPECT_EQ(tex.IniFileName(), ini);
          EXPECT_EQ(project.files.table.count(ini), 0u) << "nothing made at the name";
          EXPECT_EQ(project.files.table[kept].bytes, kKeptBody);
          EXPECT_EQ(project.ui.plain_messages, std::vector<std::string>{KeptMessage(ini, kept)});
        } else if (vesko) {
          // As always: a fresh file of the two keys where the folder is.
          EXPECT_EQ(project.files.table[ini].bytes,
                    "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n");
          EXPECT_TRUE(project.ui.plain_messages.empty());
        } else {
          EXPECT_EQ(tex.IniFileName(), kVeskoIni);
          EXPECT_EQ(project.files.table.count(ini), 0u);
          EXPECT_TRUE(project.ui.plain_messages.empty());
        }
        if (!vesko) {
          EXPECT_EQ(project.files.table[kVeskoIni].bytes, kVeskoBody);
        }
      }
      if (kept_present) {
        // Once the user has renamed it back, all is as before.
        project.files.AddFile(ini, kKeptBody);
        project.files.table.erase(kept);
        project.ui.plain_messages.clear();
        TTeX after(project.os);
        EXPECT_EQ(after.ReadTeXSystem().userDefinedPDFViewer, "C:\\kept.exe");
        EXPECT_TRUE(project.ui.plain_messages.empty());
        EXPECT_EQ(project.files.table[ini].bytes, kKeptBody);
      }
    }
  }
}

TEST(KeptAside, OnlyAReplacesOwnNameCountsAndTheNewestIsRead) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::int64_t>> beside;  // name in the folder, age
    const char* read;  // the kept file read, nullptr: none (a fresh file is made)
  };
  const Case cases[] = {
      {"other names",
       {{"Tovarin.ini.pelvane-new", 5},
        {"Tovarin.ini..pelvane-new", 5},  // no digits between the dots
        {"Tovarin.ini.12a.pelvane-new", 5},
        {"Other.ini.12.pelvane-new", 5},
        {"Tovarin.ini.12.pelvane-old", 5}},
       nullptr},
      {"two kept files",
       {{"Tovarin.ini.12.pelvane-new", 5}, {"TOVARIN.INI.345.PELVANE-NEW", 9}},
       "TOVARIN.INI.345.PELVANE-NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.files.table.erase(kVeskoIni);
    for (const auto& [name, age] : c.beside) {
      project.files.AddFile(std::string("C:\\Marsilia\\bin\\") + name,
                            "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\" + std::string(name) + "\r\n",
                            age);
    }
    TTeX tex(project.os);
    const TTeXSystem s = tex.ReadTeXSystem();
    if (c.read) {
      EXPECT_EQ(s.userDefinedPDFViewer, std::string("C:\\") + c.read);
      EXPECT_EQ(project.files.table.count(kVeskoIni), 0u);
      EXPECT_EQ(project.ui.plain_messages,
                std::vector<std::string>{
                    KeptMessage(kVeskoIni, std::string("C:\\Marsilia\\bin\\") + c.read)});
    } else {
      EXPECT_EQ(s.userDefinedPDFViewer, "");
      EXPECT_EQ(project.files.table.count(kVeskoIni), 1u);
      EXPECT_TRUE(project.ui.plain_messages.empty());
    }
  }
}

// A replace in this run that leaves the settings aside; by the time the
// message is shown another program may have saved a file at the name.
TEST(KeptAside, AFileAtTheNameAgainIsToldAndLeftAlone) {
  const std::string body = "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\n";
  const std::string kept = std::string(kVeskoIni) + ".77.pelvane-new";
  const std::string others = "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\other.exe\r\n";
  struct Case {
    const char* name;
    bool replace_says_taken;  // the move found the file (ERROR_FILE_EXISTS)
    bool saved_before_shown;  // saved after the replace, before the message
    bool taken_message;
  };
  const Case cases[] = {
      {"the name stays empty", false, false, false},
      {"the move found a file there", true, false, true},
      {"saved before the message", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.files.AddFile(kVeskoIni, body);
    project.stores.replace_keeps_aside = true;
    if (c.replace_says_taken) project.stores.name_taken_with = others;
    if (c.saved_before_shown) {
      project.stores.after_replace = [&project, &others]() {
        project.files.AddFile(kVeskoIni, others);
      };
    }
    TTeX tex(project.os);
    for (int reading = 0; reading < 3; ++reading) {
      // The user's settings, as kept, are this run's.
      EXPECT_EQ(tex.ReadTeXSystem().userDefinedPDFViewer, "C:\\v.exe");
    }
    EXPECT_EQ(project.files.table[kept].bytes, body + "PDFCloseWhenMakePDF=1\r\n");
    if (c.taken_message) {
      EXPECT_EQ(project.files.table[kVeskoIni].bytes, others) << "the other program's file stays";
    } else {
      EXPECT_EQ(project.files.table.count(kVeskoIni), 0u);
    }
    EXPECT_EQ(project.ui.plain_messages,
              std::vector<std::string>{c.taken_message ? TakenMessage(kVeskoIni, kept)
                                                       : KeptMessage(kVeskoIni, kept)});
    EXPECT_EQ(project.calls.StartingWith("ReplaceFileBytes").size(), 1u);
  }
}

// "Make Tovarin.ini at" says what stands in the way only where something
// does: a file that opens for writing gets no reason.
TEST(KeptAside, NoReasonForAFileThatOpensForWriting) {
  FakeProject project;
  project.files.AddFile(kVeskoIni, "[TeXSystem]\r\n");
  project.stores.failing = {"ReplaceFileBytes", "WriteOpenSucceeds"};
  TTeX tex(project.os);
  tex.ReadTeXSystem();
  EXPECT_EQ(project.ui.plain_messages,
            std::vector<std::string>{std::string("Make Tovarin.ini at ") + kVeskoIni});
}

// An earlier run with the process id this run has left the user's
// settings aside under that id; the host has since saved a new Tovarin.ini
// that lacks a key. Whatever becomes of this run's adding of the key, the
// earlier run's file keeps every byte, and nothing of this run's takes
// its name.
TEST(KeptAside, AnEarlierRunsKeptFileUnderThisRunsIdKeepsEveryByte) {
  const std::string earlier = std::string(kVeskoIni) + ".77.pelvane-new";
  const std::string ours = std::string(kVeskoIni) + ".77001.pelvane-new";
  const std::string saved = "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\new.exe\r\n";
  const std::string added = saved + "PDFCloseWhenMakePDF=1\r\n";
  const std::string others = "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\other.exe\r\n";
  enum class Outcome { Replaced, NotWritten, KeptAside, KeptAsideNameTaken, ReadOnly };
  struct Case {
    const char* name;
    Outcome outcome;
    const char* under_name;  // nullptr: nothing
    bool ours_kept;          // this run's new bytes are left under `ours`
  };
  const Case cases[] = {
      {"replaced", Outcome::Replaced, added.c_str(), false},
      {"the replace is refused", Outcome::NotWritten, saved.c_str(), false},
      {"kept aside", Outcome::KeptAside, nullptr, true},
      {"kept aside, the name taken", Outcome::KeptAsideNameTaken, others.c_str(), true},
      {"read-only", Outcome::ReadOnly, saved.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.stores.process_id = 77;
    project.files.AddFile(earlier, kKeptBody, 500);
    project.files.AddFile(kVeskoIni, saved, 800);
    project.files.table[kVeskoIni].read_only = c.outcome == Outcome::ReadOnly;
    if (c.outcome == Outcome::NotWritten) project.stores.failing = {"ReplaceFileBytes"};
    project.stores.replace_keeps_aside =
        c.outcome == Outcome::KeptAside || c.outcome == Outcome::KeptAsideNameTaken;
    if (c.outcome == Outcome::KeptAsideNameTaken) project.stores.name_taken_with = others;
    TTeX tex(project.os);
    for (int reading = 0; reading < 2; ++reading) {
      EXPECT_EQ(tex.ReadTeXSystem().userDefinedPDFViewer, "C:\\new.exe");
    }
    ASSERT_EQ(project.files.table.count(earlier), 1u);
    EXPECT_EQ(project.files.table[earlier].bytes, kKeptBody);
    EXPECT_EQ(project.files.table[earlier].age, 500);
    if (c.under_name) {
      EXPECT_EQ(project.files.table[kVeskoIni].bytes, c.under_name);
    } else {
      EXPECT_EQ(project.files.table.count(kVeskoIni), 0u);
    }
    EXPECT_EQ(project.files.table.count(ours), c.ours_kept ? 1u : 0u);
    if (c.outcome == Outcome::KeptAside) {
      EXPECT_EQ(project.files.table[ours].bytes, added);
      EXPECT_EQ(project.ui.plain_messages, std::vector<std::string>{KeptMessage(kVeskoIni, ours)});
      // The next run reads the newer of the two kept files: this run's.
      project.ui.plain_messages.clear();
      TTeX next(project.os);
      EXPECT_EQ(next.ReadTeXSystem().userDefinedPDFViewer, "C:\\new.exe");
      EXPECT_EQ(project.ui.plain_messages, std::vector<std::string>{KeptMessage(kVeskoIni, ours)});
    } else if (c.outcome == Outcome::KeptAsideNameTaken) {
      EXPECT_EQ(project.ui.plain_messages, std::vector<std::string>{TakenMessage(kVeskoIni, ours)});
    }
  }
}

// A kept file is read whole, the keys after one it lacks too, and nothing
// is added to it or made at the name.
TEST(KeptAside, AKeptFileLackingAKeyGivesEveryValueItHolds) {
  const std::string kept = std::string(kVeskoIni) + ".4242.pelvane-new";
  struct Case {
    const char* name;
    bool has_viewer, has_close;
  };
  const Case cases[] = {
      {"without the viewer", false, true},
      {"without PDFCloseWhenMakePDF", true, false},
      {"without both", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.files.table.erase(kVeskoIni);
    const std::string body = std::string("[TeXSystem]\r\nInstalledSystem=fernlock\r\n") +
                             "UpdateURL=http://mirror/u\r\n" +
                             (c.has_viewer ? "userDefinedPDFViewer=C:\\kept.exe\r\n" : "") +
                             (c.has_close ? "PDFCloseWhenMakePDF=0\r\n" : "") +
                             "ForwardSearchCommand=C:\\fs.exe -p %pdf\r\n";
    project.files.AddFile(kept, body);
    TTeX tex(project.os);
    for (int reading = 0; reading < 2; ++reading) {
      const TTeXSystem s = tex.ReadTeXSystem();
      EXPECT_FALSE(s.IsTeXLive);
      EXPECT_EQ(s.UpdateURL, "http://mirror/u");
      EXPECT_EQ(s.userDefinedPDFViewer, c.has_viewer ? "C:\\kept.exe" : "");
      EXPECT_EQ(s.PDFCloseWhenMakePDF, !c.has_close);
      EXPECT_EQ(s.ForwardSearchCommand, "C:\\fs.exe -p %pdf");
    }
    EXPECT_EQ(project.files.table[kept].bytes, body);
    EXPECT_EQ(project.files.table.count(kVeskoIni), 0u);
    EXPECT_TRUE(project.calls.StartingWith("EditFileBytes").empty());
    EXPECT_EQ(project.ui.plain_messages, std::vector<std::string>{KeptMessage(kVeskoIni, kept)});
  }
}

// Another run is making a new Tovarin.ini: its bytes stand under its
// temporary name while it holds the writers' turn. What that run leaves
// once the turn is had decides: the file under the name, or its bytes
// kept aside by a replace that could not finish.
TEST(KeptAside, AnotherRunsTemporaryFileIsLookedAtAgainOnceTheTurnIsHad) {
  const std::string others = std::string(kVeskoIni) + ".99.pelvane-new";
  const std::string body =
      "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\made.exe\r\nPDFCloseWhenMakePDF=1\r\n";
  const std::string left =
      "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\left.exe\r\nPDFCloseWhenMakePDF=1\r\n";
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "the other run's replace finished" : "its replace was left half-done");
    FakeProject project;
    project.files.table.erase(kVeskoIni);
    project.files.AddFile(others, left);
    bool played = false;
    project.stores.on_lock = [&]() {
      if (played) return;
      played = true;
      // The file under the name decides, whatever is still beside it (the
      // other run's temporary file is left here): it is the user's file.
      if (finished) project.files.AddFile(kVeskoIni, body);
    };
    TTeX tex(project.os);
    EXPECT_EQ(tex.ReadTeXSystem().userDefinedPDFViewer, finished ? "C:\\made.exe" : "C:\\left.exe");
    EXPECT_TRUE(played);
    EXPECT_EQ(project.files.table[others].bytes, left);
    if (finished) {
      EXPECT_EQ(project.files.table[kVeskoIni].bytes, body);
      EXPECT_TRUE(project.ui.plain_messages.empty());
    } else {
      EXPECT_EQ(project.files.table.count(kVeskoIni), 0u);
      EXPECT_EQ(project.ui.plain_messages,
                std::vector<std::string>{KeptMessage(kVeskoIni, others)});
    }
  }
}

}  // namespace
}  // namespace pelvane::testing
