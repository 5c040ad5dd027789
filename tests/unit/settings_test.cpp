// Tovarin.ini, and the output of a tool run for it (the fontconfig lookups
// themselves are in kpsewhich_lookups_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

class Settings : public ProjectTest {
 protected:
  const std::string ini = "C:\\Marsilia\\bin\\Tovarin.ini";
  void Ini(const std::string& body) { files.AddFile(ini, body); }
};

TEST_F(Settings, ValuesTable) {
  struct Case {
    const char* body;
    bool is_texlive;
    const char* update_url;  // "" means the TeX Live default
    const char* viewer;
    bool close_when_make;
  };
  const std::string texlive = "http://faq.marsilia.org/faq/Marsilia";
  const std::string fernlock = "http://faq.marsilia.org/faq/Calvena/Update";
  const Case cases[] = {
      {"[TeXSystem]\r\n", true, "", "", true},
      {"[TeXSystem]\r\nInstalledSystem=fernlock\r\n", false, fernlock.c_str(), "", true},
      {"[texsystem]\r\ninstalledsystem=FERNLOCK\r\n", false, fernlock.c_str(), "", true},
      // The profile functions trim values but keep what stands in quotes.
      {"[TeXSystem]\r\nInstalledSystem=  FernLock  \r\n", false, fernlock.c_str(), "", true},
      {"[TeXSystem]\r\nInstalledSystem=\" fernlock\"\r\n", true, "", "", true},
      {"[TeXSystem]\r\nInstalledSystem=TeXLive\r\n", true, "", "", true},
      {"[TeXSystem]\r\nUpdateURL=\r\n", true, "-", "", true},
      {"[TeXSystem]\r\nUpdateURL=http://mirror/u\r\n", true, "http://mirror/u", "", true},
      {"[TeXSystem]\r\nUSERDEFINEDPDFVIEWER=C:\\v.exe\r\n", true, "", "C:\\v.exe", true},
      {"[TeXSystem]\r\nPDFCloseWhenMakePDF=0\r\n", true, "", "", false},
      {"[TeXSystem]\r\nPDFCloseWhenMakePDF=2\r\n", true, "", "", true},
      {"[TeXSystem]\r\nPDFCloseWhenMakePDF=yes\r\n", true, "", "", true},
      {"[TeXSystem]\r\nPDFCloseWhenMakePDF=$0\r\n", true, "", "", false},
      {"[Other]\r\nuserDefinedPDFViewer=C:\\other.exe\r\n", true, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Ini(c.body);
    TTeX tex(os);
    const TTeXSystem s = tex.ReadTeXSystem();
    EXPECT_EQ(s.IsTeXLive, c.is_texlive);
    const std::string url = c.update_url;
    EXPECT_EQ(s.UpdateURL, url.empty() ? texlive : url == "-" ? "" : url);
    EXPECT_EQ(s.userDefinedPDFViewer, c.viewer);
    EXPECT_EQ(s.PDFCloseWhenMakePDF, c.close_when_make);
    EXPECT_TRUE(ui.plain_messages.empty());
  }
}

TEST_F(Settings, TheSystemsNamesDoNotComeFromTheFile) {
  Ini("[TeXSystem]\r\nSystemName=Other\r\nSystemTitle=Other 2020\r\nInstalledSystem=fernlock\r\n");
  TTeX tex(os);
  const TTeXSystem s = tex.ReadTeXSystem();
  EXPECT_EQ(s.SystemName, "Marsilia");
  EXPECT_EQ(s.SystemTitle, "Marsilia for Ombrage 2011");
}

TEST_F(Settings, MissingKeysAreWrittenOnceAndOthersKept) {
  Ini("; comment\r\n[Editor]\r\nFont=Batang\r\n[TeXSystem]\r\nInstalledSystem=TeXLive\r\n"
      "[Last]\r\nx=1\r\n");
  TTeX tex(os);
  tex.ReadTeXSystem();
  EXPECT_EQ(files.table[ini].bytes,
            "; comment\r\n[Editor]\r\nFont=Batang\r\n[TeXSystem]\r\nInstalledSystem=TeXLive\r\n"
            "userDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n[Last]\r\nx=1\r\n");
  // A later run finds both keys and writes nothing. A new object: this
  // one's reading is kept for the rest of its run and would not look.
  const std::string written = files.table[ini].bytes;
  calls.clear();
  TTeX later(os);
  later.ReadTeXSystem();
  EXPECT_EQ(files.table[ini].bytes, written);
  EXPECT_FALSE(calls.StartingWith("ProfileString").empty());  // it did read the file
  EXPECT_TRUE(calls.StartingWith("EditFileBytes").empty());
}

// [TeXSystem] twice: the system reads the first alone. A missing key goes
// there; one the second holds is not added again (it would be at every
// run), and its value is not the one read.
TEST_F(Settings, OnlyTheFirstOfTwoSectionsIsReadAndWritten) {
  const std::string second = "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\second.exe\r\n";
  Ini("[TeXSystem]\r\nInstalledSystem=fernlock\r\n[Editor]\r\nFont=Batang\r\n" + second);
  const std::string after =
      "[TeXSystem]\r\nInstalledSystem=fernlock\r\nPDFCloseWhenMakePDF=1\r\n[Editor]\r\n"
      "Font=Batang\r\n" +
      second;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    calls.clear();
    TTeX tex(os);
    const TTeXSystem s = tex.ReadTeXSystem();
    EXPECT_EQ(files.table[ini].bytes, after);
    EXPECT_FALSE(s.IsTeXLive);
    EXPECT_EQ(s.userDefinedPDFViewer, "");
    EXPECT_TRUE(s.PDFCloseWhenMakePDF);
    EXPECT_EQ(calls.StartingWith("ReplaceFileBytes").size(), run == 0 ? 1u : 0u);
  }
  EXPECT_TRUE(ui.plain_messages.empty());
}

TEST_F(Settings, AbsentFileIsCreatedWhenItsFolderExists) {
  files.table.erase(ini);
  TTeX tex(os);
  const TTeXSystem s = tex.ReadTeXSystem();
  EXPECT_EQ(files.table[ini].bytes,
            "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n");
  EXPECT_TRUE(s.IsTeXLive);
  EXPECT_TRUE(s.PDFCloseWhenMakePDF);
  EXPECT_TRUE(ui.plain_messages.empty());
}

TEST_F(Settings, Utf16FileGetsTheKeyInItsOwnEncoding) {
  Ini(Utf16File("[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\n"));
  TTeX tex(os);
  const TTeXSystem s = tex.ReadTeXSystem();
  EXPECT_EQ(
      files.table[ini].bytes,
      Utf16File("[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\nPDFCloseWhenMakePDF=1\r\n"));
  EXPECT_EQ(s.userDefinedPDFViewer, "C:\\v.exe");
  // Inserted in UTF-16 like any other file, every other byte kept.
  EXPECT_EQ(calls.StartingWith("ReplaceFileBytes").size(), 1u);
  // The key is seen from then on: later runs write nothing.
  const std::string written = files.table[ini].bytes;
  calls.clear();
  TTeX later(os);
  later.ReadTeXSystem();
  EXPECT_EQ(files.table[ini].bytes, written);
  EXPECT_TRUE(calls.StartingWith("EditFileBytes").empty());
  EXPECT_TRUE(ui.plain_messages.empty());
}

// Where the edit cannot be made, nothing else writes the file: every byte
// stays, the user is told, and the values are read as they stand.
TEST_F(Settings, WhereTheEditCannotBeMadeNothingIsWritten) {
  // LF line ends: a rewrite by the system's profile write would give every
  // line CR LF.
  const std::string before = "[TeXSystem]\nuserDefinedPDFViewer=C:\\v.exe\n[Editor]\nFont=Batang\n";
  const std::string utf16 = Utf16File(before);
  enum class Setup { None, ReadOnly, Unreadable, AbsentInNoFolder, HardLinked, Changing };
  struct Case {
    const char* name;
    Setup setup;
    std::set<std::string> failing;
    const std::string* original;
    const char* dialog;                // where it asks to make the file, "" for no dialog
    const char* reason;                // the dialog's second line, "" for none
    std::optional<std::string> bytes;  // the file afterwards (none: still absent)
    const char* viewer;                // as read
  };
  const std::string added =
      "[TeXSystem]\nuserDefinedPDFViewer=C:\\v.exe\nPDFCloseWhenMakePDF=1\n[Editor]\nFont=Batang\n";
  const Case cases[] = {
      {"replaced", Setup::None, {}, &before, "", "", added, "C:\\v.exe"},
      // The folder is not writable, or another program holds the file open
      // without delete sharing.
      {"the replace is refused",
       Setup::None,
       {"ReplaceFileBytes"},
       &before,
       ini.c_str(),
       "The file there cannot be written.",
       before,
       "C:\\v.exe"},
      {"the replace of a UTF-16 file is refused",
       Setup::None,
       {"ReplaceFileBytes"},
       &utf16,
       ini.c_str(),
       "The file there cannot be written.",
       utf16,
       "C:\\v.exe"},
      // Read before the write that fails.
      {"read-only file",
       Setup::ReadOnly,
       {},
       &before,
       ini.c_str(),
       "The file there is read-only.",
       before,
       "C:\\v.exe"},
      // Never written: what it holds could not be kept.
      {"unreadable file",
       Setup::Unreadable,
       {},
       &before,
       ini.c_str(),
       "Another program holds the file there open.",
       before,
       ""},
      {"absent file, its folder too",
       Setup::AbsentInNoFolder,
       {},
       &before,
       "C:\\nowhere\\bin\\Tovarin.ini",
       "",
       std::nullopt,
       ""},
      // A replace would give this name new bytes and leave the other name
      // with the old ones.
      {"a file with two names",
       Setup::HardLinked,
       {},
       &before,
       ini.c_str(),
       "The file there has more than one name (a hard link); Pelvane writes none of them.",
       before,
       "C:\\v.exe"},
      // Saved again after every read: the last save stays, whole.
      {"saved again after every read",
       Setup::Changing,
       {},
       &before,
       ini.c_str(),
       "Another program saved the file there again each time Pelvane was about to add to it.",
       before + "; saved 3\n",
       "C:\\v.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    const std::string file =
        c.setup == Setup::AbsentInNoFolder ? "C:\\nowhere\\bin\\Tovarin.ini" : ini;
    if (c.setup == Setup::AbsentInNoFolder) {
      project.files.table.erase(ini);
      project.programs.env["VESKO_BIN"] = "C:\\nowhere\\bin";
    } else {
      project.files.AddFile(ini, *c.original);
      project.files.table[ini].read_only = c.setup == Setup::ReadOnly;
      project.files.table[ini].held_open = c.setup == Setup::Unreadable;
      project.files.table[ini].links = c.setup == Setup::HardLinked ? 2 : 1;
    }
    int saves = 0;
    if (c.setup == Setup::Changing) {
      project.stores.before_check = [&]() {
        project.files.table[ini].bytes = before + "; saved " + std::to_string(++saves) + "\n";
      };
    }
    project.stores.failing = c.failing;
    TTeX tex(project.os);
    const TTeXSystem s = tex.ReadTeXSystem();
    const std::string reason = c.reason;
    EXPECT_EQ(project.ui.plain_messages,
              *c.dialog ? std::vector<std::string>{"Make Tovarin.ini at " + std::string(c.dialog) +
                                                   (reason.empty() ? "" : "\r\n" + reason)}
                        : std::vector<std::string>{});
    const auto written = project.files.table.find(file);
    if (c.bytes) {
      ASSERT_NE(written, project.files.table.end());
      EXPECT_EQ(written->second.bytes, *c.bytes);
    } else {
      EXPECT_EQ(written, project.files.table.end());
    }
    // Nothing is left beside it.
    for (const auto& [name, entry] : project.files.table) {
      EXPECT_EQ(name.find(".pelvane-new"), std::string::npos) << name;
    }
    EXPECT_EQ(s.userDefinedPDFViewer, c.viewer);
    // Absent and not added: not set.
    EXPECT_EQ(s.PDFCloseWhenMakePDF, !*c.dialog);
    // The rest of the settings do not depend on the file being written.
    EXPECT_TRUE(s.IsTeXLive);
    EXPECT_EQ(s.UpdateURL, "http://faq.marsilia.org/faq/Marsilia");
    EXPECT_EQ(s.SystemName, "Marsilia");
    EXPECT_EQ(s.FontConfig, "c:/tl/conf/fonts.conf");
  }
}

// Another program saves Tovarin.ini after Pelvane read it and before the
// replace: the save is kept, and the keys are added to it where it still
// lacks them.
TEST_F(Settings, AnotherProgramsSaveBeforeTheReplaceIsKept) {
  const std::string before = "[TeXSystem]\r\n[Editor]\r\nFont=Batang\r\n";
  struct Case {
    const char* name;
    std::string saved;
    std::string after;
  };
  const Case cases[] = {
      {"the save lacks both keys", "[TeXSystem]\r\n[Editor]\r\nFont=Gulim\r\n",
       "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n[Editor]\r\nFont="
       "Gulim\r\n"},
      {"the save holds one",
       "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\n[Editor]\r\nFont=Gulim\r\n",
       "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\nPDFCloseWhenMakePDF=1\r\n[Editor]\r\n"
       "Font=Gulim\r\n"},
      {"the save holds both",
       "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\nPDFCloseWhenMakePDF=0\r\n",
       "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\v.exe\r\nPDFCloseWhenMakePDF=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.files.AddFile(ini, before);
    bool saved = false;
    project.stores.before_check = [&]() {
      if (saved) return;
      saved = true;
      project.files.table[ini].bytes = c.saved;
    };
    TTeX tex(project.os);
    const TTeXSystem s = tex.ReadTeXSystem();
    EXPECT_TRUE(saved);
    EXPECT_EQ(project.files.table[ini].bytes, c.after);
    EXPECT_EQ(s.userDefinedPDFViewer,
              c.saved.find("v.exe") != std::string::npos ? "C:\\v.exe" : "");
    EXPECT_EQ(s.PDFCloseWhenMakePDF, c.after.find("MakePDF=1") != std::string::npos);
    EXPECT_TRUE(project.ui.plain_messages.empty());
    for (const auto& [name, entry] : project.files.table) {
      EXPECT_EQ(name.find(".pelvane-new"), std::string::npos) << name;
    }
  }
}

// A file that refuses the key it lacks (a read-only Tovarin.ini under
// Program Files, one no write reaches) still gives every value it holds,
// those after the missing key too; the trouble is told once.
TEST_F(Settings, EveryValueIsReadWhateverAddingAKeyDid) {
  const std::string installed = "InstalledSystem=fernlock\r\n";
  const std::string url = "UpdateURL=http://mirror/u\r\n";
  const std::string viewer = "userDefinedPDFViewer=C:\\v.exe\r\n";
  const std::string close = "PDFCloseWhenMakePDF=2\r\n";
  const std::string command = "ForwardSearchCommand=C:\\fs.exe -p %pdf\r\n";
  struct Case {
    const char* name;
    bool has_viewer, has_close;
    bool read_only;  // else no write of any kind succeeds
    const char* reason;
  };
  const Case cases[] = {
      {"read-only, without the viewer", false, true, true, "The file there is read-only."},
      {"read-only, without PDFCloseWhenMakePDF", true, false, true, "The file there is read-only."},
      {"read-only, without both", false, false, true, "The file there is read-only."},
      {"not writable, without PDFCloseWhenMakePDF", true, false, false,
       "The file there cannot be written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    const std::string body = "[TeXSystem]\r\n" + installed + url + (c.has_viewer ? viewer : "") +
                             (c.has_close ? close : "") + command;
    project.files.AddFile(ini, body);
    project.files.table[ini].read_only = c.read_only;
    if (!c.read_only) project.stores.failing = {"ReplaceFileBytes"};
    TTeX tex(project.os);
    for (int reading = 0; reading < 2; ++reading) {
      const TTeXSystem s = tex.ReadTeXSystem();
      EXPECT_FALSE(s.IsTeXLive);
      EXPECT_EQ(s.UpdateURL, "http://mirror/u");
      EXPECT_EQ(s.userDefinedPDFViewer, c.has_viewer ? "C:\\v.exe" : "");
      // Held by the file: read. Absent and not added: not set.
      EXPECT_EQ(s.PDFCloseWhenMakePDF, c.has_close);
      EXPECT_EQ(s.ForwardSearchCommand, "C:\\fs.exe -p %pdf");
    }
    EXPECT_EQ(project.files.table[ini].bytes, body);
    EXPECT_EQ(project.ui.plain_messages,
              std::vector<std::string>{"Make Tovarin.ini at " + ini + "\r\n" + c.reason});
  }
}

TEST_F(Settings, HalfDoneReplaceKeepsTheSettingsAsideAndWritesNothingMore) {
  const std::string body = "[Editor]\r\nFont=Batang\r\n[TeXSystem]\r\nuserDefinedPDFViewer=\r\n";
  const std::string added = body + "PDFCloseWhenMakePDF=1\r\n";
  const std::string aside = ini + ".77.pelvane-new";
  struct Case {
    const char* name;
    std::set<std::string> failing;
    bool keeps_aside;
    const char* under_name;  // nullptr: nothing
    const char* left_aside;  // nullptr: nothing
    std::vector<std::string> dialogs;
  };
  const std::string kept_message = "Make Tovarin.ini at " + ini + "\r\nYour settings are now in " +
                                   aside +
                                   ": Windows could not put the file back under its name. Rename "
                                   "it to Tovarin.ini.";
  const Case cases[] = {
      {"replaced", {}, false, added.c_str(), nullptr, {}},
      // Nothing else writes the file.
      {"the replace is refused",
       {"ReplaceFileBytes"},
       false,
       body.c_str(),
       nullptr,
       {"Make Tovarin.ini at " + ini + "\r\nThe file there cannot be written."}},
      {"kept aside", {}, true, nullptr, added.c_str(), {kept_message}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.table.erase(aside);
    Ini(body);
    stores.failing = c.failing;
    stores.replace_keeps_aside = c.keeps_aside;
    ui.plain_messages.clear();
    calls.clear();
    TTeX tex(os);
    // Each reading of a run: host discovery, the forward search, the view.
    for (int reading = 0; reading < 3; ++reading) tex.ReadTeXSystem();
    if (c.under_name) {
      EXPECT_EQ(files.table[ini].bytes, c.under_name);
    } else {
      EXPECT_EQ(files.table.count(ini), 0u);
    }
    if (c.left_aside) {
      EXPECT_EQ(files.table[aside].bytes, c.left_aside);
    } else {
      EXPECT_EQ(files.table.count(aside), 0u);
    }
    EXPECT_EQ(ui.plain_messages, c.dialogs);
    // One edit, one replace; none after it in this run: a file that
    // refused it, or left it half-done, is only read from then on.
    EXPECT_EQ(calls.StartingWith("EditFileBytes").size(), 1u);
    EXPECT_EQ(calls.StartingWith("ReplaceFileBytes").size(), 1u);
  }
}

// A run asks the system for Tovarin.ini's keys once: later readings take
// the values the first whole reading found. A reading that could not be
// made whole is made again, and finds the file the user made meanwhile.
TEST_F(Settings, ReadOncePerRunUnlessTheReadingFailed) {
  Ini("[TeXSystem]\r\nuserDefinedPDFViewer=C:\\first.exe\r\nPDFCloseWhenMakePDF=0\r\n");
  TTeX tex(os);
  EXPECT_EQ(tex.ReadTeXSystem().userDefinedPDFViewer, "C:\\first.exe");
  Ini("[TeXSystem]\r\nuserDefinedPDFViewer=C:\\second.exe\r\nPDFCloseWhenMakePDF=1\r\n");
  calls.clear();
  for (int reading = 0; reading < 2; ++reading) {
    const TTeXSystem again = tex.ReadTeXSystem();
    EXPECT_EQ(again.userDefinedPDFViewer, "C:\\first.exe");
    EXPECT_FALSE(again.PDFCloseWhenMakePDF);
  }
  EXPECT_TRUE(calls.StartingWith("ProfileString").empty());

  files.table.erase(ini);
  files.dirs.erase("C:\\Marsilia\\bin");
  ui.plain_messages.clear();
  TTeX failing(os);
  EXPECT_EQ(failing.ReadTeXSystem().userDefinedPDFViewer, "");
  files.dirs.insert("C:\\Marsilia\\bin");
  Ini("[TeXSystem]\r\nuserDefinedPDFViewer=C:\\made.exe\r\n");
  EXPECT_EQ(failing.ReadTeXSystem().userDefinedPDFViewer, "C:\\made.exe");
  EXPECT_EQ(failing.ReadTeXSystem().userDefinedPDFViewer, "C:\\made.exe");
  EXPECT_EQ(ui.plain_messages, std::vector<std::string>{"Make Tovarin.ini at " + ini});
}

TEST_F(Settings, MakeTovarinIniOncePerRunWithWhatStandsInTheWay) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* second_line;  // "" when there is none
  };
  const Case cases[] = {
      {"missing folder",
       [this] {
         files.table.erase(ini);
         files.dirs.erase("C:\\Marsilia\\bin");
       },
       ""},
      {"read-only", [this] { files.table[ini].read_only = true; }, "The file there is read-only."},
      {"held open without sharing", [this] { files.table[ini].held_open = true; },
       "Another program holds the file there open."},
      {"a folder of that name",
       [this] {
         files.table.erase(ini);
         files.AddDir(ini);
       },
       "There is a folder of that name, not a file."},
      {"a file that refuses for another reason", [this] { stores.failing = {"ReplaceFileBytes"}; },
       "The file there cannot be written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.table.erase(ini);
    Ini("[TeXSystem]\r\n");
    files.dirs.insert("C:\\Marsilia\\bin");
    files.dirs.erase(ini);
    stores.failing.clear();
    c.arrange();
    ui.plain_messages.clear();
    TTeX tex(os);
    for (int reading = 0; reading < 3; ++reading) tex.ReadTeXSystem();
    const std::string first = "Make Tovarin.ini at " + ini;
    const std::string second = c.second_line;
    EXPECT_EQ(ui.plain_messages,
              std::vector<std::string>{second.empty() ? first : first + "\r\n" + second});
  }
}

TEST_F(Settings, RunsAtOnceTakeTurnsAndAddEachKeyOnce) {
  Ini("[TeXSystem]\r\n");
  // Another run adds the first key while this one waits for its turn.
  stores.on_lock = [this]() {
    if (files.table[ini].bytes == "[TeXSystem]\r\n") {
      files.table[ini].bytes = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\n";
    }
  };
  TTeX tex(os);
  tex.ReadTeXSystem();
  EXPECT_EQ(files.table[ini].bytes,
            "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n");
  std::vector<std::string> turns;
  for (const std::string& call : calls) {
    if (call.rfind("LockNamed", 0) == 0 || call.rfind("Unlock", 0) == 0 ||
        call.rfind("ReplaceFileBytes", 0) == 0) {
      turns.push_back(call.substr(0, call.find(' ')));
    }
  }
  // One turn for both keys; what is missing is decided again in it.
  EXPECT_EQ(turns, (std::vector<std::string>{"LockNamed", "ReplaceFileBytes", "Unlock"}));
  EXPECT_TRUE(ui.plain_messages.empty());
  // A turn not had in time: the run goes on without one.
  Ini("[TeXSystem]\r\n");
  stores.on_lock = nullptr;
  stores.failing = {"LockNamed"};
  TTeX again(os);
  again.ReadTeXSystem();
  EXPECT_EQ(files.table[ini].bytes,
            "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n");
  EXPECT_TRUE(ui.plain_messages.empty());
}

TEST_F(Settings, IniFileNameCandidates) {
  struct Case {
    const char* exe;
    std::vector<const char*> present;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Tovarin\\Pelvane.exe", {"C:\\Tovarin\\Pelvane.ini"}, "C:\\Tovarin\\Pelvane.ini"},
      {"C:\\x\\tovarin2\\Pelvane.exe", {}, "C:\\Marsilia\\bin\\Tovarin.ini"},
      {"C:\\Pelvane\\Pelvane.exe",
       {"C:\\Pelvane\\plugins\\config\\Tovarin.ini"},
       "C:\\Pelvane\\plugins\\config\\Tovarin.ini"},
      {"C:\\Pelvane\\Pelvane.exe", {}, "C:\\Marsilia\\bin\\Tovarin.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    FakeProject fresh;
    fresh.programs.exe_path = c.exe;
    for (const char* p : c.present) fresh.files.AddFile(p);
    TTeX tex(fresh.os);
    EXPECT_EQ(tex.IniFileName(), c.expected);
  }
  programs.env.erase("VESKO_BIN");
  files.cwd = "E:\\proj";
  TTeX tex(os);
  EXPECT_EQ(tex.IniFileName(), "E:\\Tovarin.ini");
}

TEST_F(Settings, CaptureOutputChunksAndNulBytes) {
  struct Case {
    std::vector<std::string> chunks;
    std::string result;
  };
  const Case cases[] = {
      {{"abc", "def"}, "abcdef"},
      {{std::string("ab\0cd", 5), "ef"}, "abef"},  // the rest of a chunk after a NUL is dropped
      {{std::string(1000, 'x')}, std::string(1000, 'x')},
      {{}, ""},
  };
  for (const Case& c : cases) {
    programs.captures["tool"] = FakePrograms::Capture();
    programs.captures["tool"].chunks = c.chunks;
    TTeX tex(os);
    EXPECT_EQ(tex.CaptureOutput("tool"), c.result);
  }
  programs.captures["tool"] = FakePrograms::Capture();
  programs.captures["tool"].status = CaptureStart::Status::PipeFailed;
  programs.captures["tool"].error = 5;
  TTeX tex(os);
  EXPECT_EQ(tex.CaptureOutput("tool"), "");
  EXPECT_EQ(ui.plain_messages, std::vector<std::string>{"Fail to open pipe."});
}

}  // namespace
}  // namespace pelvane::testing
