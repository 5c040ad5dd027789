// Closing the PDF viewer and the bounding-box batch.
#include <gtest/gtest.h>

#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Checks how the PDF viewer is closed before a compile and how extractbb is run over the images of
// a folder. In both halves a fixture binds a TTeX object to thesis.tex on fake files, processes
// and windows, then clears the recorded calls so that they hold only what the tested action does.
// ClosePdf looks at which processes are terminated and what Adobe's DDE server receives.
// BoundingBoxes looks at the command lines: batches started here, or one cmd loop over the folder
// tree when there are subfolders and the user agrees. Expected command lines are compared
// character by character, trailing spaces included.
const char kClosing[] = "\xB8\xA6 \xB4\xDD\xBD\xC0\xB4\xCF\xB4\xD9.";  // "를 닫습니다." in CP949

class ClosePdf : public ProjectTest {
 protected:
  ClosePdf() {
    files.AddFile("C:\\w\\thesis.tex", "");
    files.AddFile("C:\\w\\thesis.pdf", "");
    dde.AddServer("AcroviewR0", "Control");
    // The names differ in letter case and 14 only starts with "foxit", so the list shows how
    // loosely names are matched; explorer.exe is the process that must survive.
    programs.processes = {{11, "FoxitReader.exe"},
                          {12, "explorer.exe"},
                          {13, "PDFPlus.EXE"},
                          {14, "foxit_updater.exe"}};
  }
  // Returns a copy of what the server has received since its list was last cleared; Close does not
  // clear it.
  std::vector<std::string> Adobe() { return dde.Server("AcroviewR0", "Control")->macros; }
  // The viewer is set before the object is bound, and the records are cleared after it, so they
  // show the effect of ClosePDF alone. Returns only the terminate calls; dialogs and Adobe's
  // macros are left for the test to look at.
  std::vector<std::string> Close(const std::string& viewer) {
    SetViewer(viewer);
    auto tex = Bound("C:\\w\\thesis.tex");
    calls.clear();
    windows.sent.clear();
    tex->DoAction(ClosePDF);
    return calls.StartingWith("Terminate");
  }
};

// The viewer's name decides first: empty means Adobe, the host's exact name means nothing is
// closed, and a name with foxit or pdfplus in any letter case means termination. For another name
// the program associated with the PDF decides the same way, and Adobe is the fallback. The host's
// name is matched with its case, so "tovarin" counts as just another viewer and ends at Adobe.
TEST_F(ClosePdf, DecisionTable) {
  struct Case {
    const char* name;
    const char* viewer;
    const char* association;
    bool adobe;
    bool terminate;
  };
  const Case cases[] = {
      {"no viewer: Adobe, even with a Foxit association", "", "C:\\Foxit\\Foxit Reader.exe", true,
       false},
      {"the host's own viewer", "Tovarin", "", false, false},
      {"the host's viewer, other case", "tovarin", "", true, false},
      {"a Foxit viewer", "C:\\Program Files\\FOXIT\\Foxit Reader.exe", "", false, true},
      {"a pdfplus viewer", "C:\\x\\pdfPlus.exe", "", false, true},
      {"other viewer, Foxit association", "C:\\x\\v.exe", "C:\\Foxit\\FoxitReader.exe", false,
       true},
      {"other viewer, pdfplus association", "C:\\x\\v.exe", "C:\\p\\PDFPLUS.exe", false, true},
      {"other viewer, other association", "C:\\x\\v.exe", "C:\\Adobe\\AcroRd32.exe", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one project. Without this the macros of earlier rows would add up and the
    // count of one would fail.
    dde.Server("AcroviewR0", "Control")->macros.clear();
    programs.associations["C:\\w\\thesis.pdf"] = c.association;
    // Both kinds of process are put back for each row, so a row that should terminate finds
    // something to terminate whatever the row before it did.
    programs.processes = {{11, "FoxitReader.exe"}, {13, "PDFPlus.EXE"}};
    const std::vector<std::string> terminated = Close(c.viewer);
    EXPECT_EQ(Adobe().size(), c.adobe ? 1u : 0u);
    EXPECT_EQ(!terminated.empty(), c.terminate);
  }
}

TEST_F(ClosePdf, FoxitTerminatesBothNamesAndLogsPdfplusFirst) {
  // A Foxit viewer leads to two walks over the process list: pdfplus first, which takes 13, then
  // foxit, which takes 11 and 14 in list order. Each walk sends one log line, with the name in
  // lower case.
  EXPECT_EQ(Close("C:\\Foxit\\Foxit Reader.exe"),
            (std::vector<std::string>{"Terminate 13", "Terminate 11", "Terminate 14"}));
  EXPECT_EQ(Logs(), (std::vector<std::string>{std::string("pdfplus") + kClosing,
                                              std::string("foxit") + kClosing}));
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(ClosePdf, ProcessThatCannotBeClosedWarnsAndTheWalkGoesOn) {
  // Process 11 is not the last match: 14 comes after it, so the third terminate call shows that
  // the walk went on. The log line for foxit is sent even though one of its processes stayed, and
  // the warning appears once.
  programs.unkillable.insert(11);
  Close("C:\\Foxit\\Foxit Reader.exe");
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].type, DialogType::Warning);
  EXPECT_EQ(ui.dialogs[0].text,
            u"\uC694\uCCAD\uD558\uC2E0 \uC2E4\uD589\uD504\uB85C\uADF8\uB7A8 "
            u"\uB2EB\uAE30\uB97C \uD560 \uC218 \uC5C6\uC2B5\uB2C8\uB2E4.");
  EXPECT_EQ(calls.StartingWith("Terminate").size(), 3u);
  EXPECT_EQ(Logs().size(), 2u);
}

TEST_F(ClosePdf, TerminateByNameWithoutMatchStillLogs) {
  TTeX tex(os);
  // This object is not bound to a file, so the window that receives the log line is set by hand.
  tex.HostWindow = kHost;
  windows.sent.clear();
  tex.TerminateByName("NoSuchViewer");
  EXPECT_TRUE(calls.StartingWith("Terminate").empty());
  EXPECT_EQ(Logs(), std::vector<std::string>{std::string("nosuchviewer") + kClosing});
}

TEST_F(ClosePdf, NoPdfOnDiskDoesNothing) {
  // Foxit processes are running and the viewer's name matches, but without the PDF beside the .tex
  // file the action ends before it terminates, logs or makes a DDE call.
  files.table.erase("C:\\w\\thesis.pdf");
  EXPECT_TRUE(Close("C:\\Foxit\\Foxit Reader.exe").empty());
  EXPECT_TRUE(windows.sent.empty());
  EXPECT_TRUE(calls.StartingWith("Dde").empty());
}

class BoundingBoxes : public ProjectTest {
 protected:
  BoundingBoxes() {
    files.AddFile("C:\\w\\thesis.tex", "");
    tex = Bound("C:\\w\\thesis.tex");
    calls.clear();
    windows.sent.clear();
  }
  // Adds numbered images without a .bb file, so all of them need a run. The three-digit numbers
  // keep the name order equal to the number order, on which the expected batches rest.
  void Images(const std::string& extension, int count, const std::string& prefix = "img") {
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "C:\\w\\%s%03d.%s", prefix.c_str(), i, extension.c_str());
      files.AddFile(name, "", 2000);
    }
  }
  std::vector<std::string> Runs() const { return calls.StartingWith("StartProcess"); }
  // Builds the arguments for the numbers from up to but not including to, with a space after each
  // name: 0 to 2 gives "img000.jpg img001.jpg ". That last space is part of the real command line,
  // which is why two spaces stand before the bar in the expected text.
  static std::string Names(const std::string& prefix, int from, int to, const std::string& ext) {
    std::string out;
    for (int i = from; i < to; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%03d.%s ", prefix.c_str(), i, ext.c_str());
      out += name;
    }
    return out;
  }
  // A member of the derived fixture is destroyed before its base, so the object is gone before the
  // fakes it was made with.
  std::unique_ptr<TTeX> tex;
};

TEST_F(BoundingBoxes, BatchesOfTwenty) {
  struct Batch {
    int from, to;  // [from, to) of the names
    int show;      // only a last batch of fewer than twenty is shown
  };
  struct Case {
    int images;
    std::vector<Batch> batches;
  };
  // Twenty images make one full batch and no empty one after it. With 21, the full batch runs
  // hidden and the one left over is shown; with 45 there are two hidden batches and a shown one of
  // five.
  const Case cases[] = {{20, {{0, 20, 0}}},
                        {21, {{0, 20, 0}, {20, 21, 1}}},
                        {0, {}},
                        {45, {{0, 20, 0}, {20, 40, 0}, {40, 45, 1}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.images);
    // Images of the row before must go, or the row with none would still find 21. Erasing makes
    // the iterator invalid, so the loop goes on from the one that erase returns.
    for (auto it = files.table.begin(); it != files.table.end();) {
      it = it->first.find("img") != std::string::npos ? files.table.erase(it) : std::next(it);
    }
    calls.clear();
    Images("jpg", c.images);
    tex->ExtractBoundingBoxes("jpg");
    std::vector<std::string> expected;
    for (const Batch& b : c.batches) {
      expected.push_back("StartProcess C:\\tl\\bin\\extractbb.exe " +
                         Names("img", b.from, b.to, "jpg") +
                         " | dir=C:\\w | show=" + std::to_string(b.show));
    }
    EXPECT_EQ(Runs(), expected);
  }
}

TEST_F(BoundingBoxes, UpToDateImagesAreSkipped) {
  files.AddFile("C:\\w\\same.png", "", 3000);
  files.AddFile("C:\\w\\same.bb", "", 3000);  // same age: up to date
  files.AddFile("C:\\w\\newer.png", "", 3000);
  files.AddFile("C:\\w\\newer.bb", "", 4000);  // later: up to date
  files.AddFile("C:\\w\\stale.png", "", 3000);
  files.AddFile("C:\\w\\stale.bb", "", 2998);       // older: run again
  files.AddFile("C:\\w\\fresh one.png", "", 3000);  // no box yet
  tex->ExtractBoundingBoxes("png");
  // Both images go into one batch in name order, not in the order they were added, and the name
  // with a space is quoted. The process is started by its full path, while the log names the tool
  // without it.
  EXPECT_EQ(Runs(), std::vector<std::string>{"StartProcess C:\\tl\\bin\\extractbb.exe \"fresh "
                                             "one.png\" stale.png  | dir=C:\\w | show=1"});
  EXPECT_EQ(Logs(), std::vector<std::string>{"09:05 > extractbb \"fresh one.png\" stale.png "});
}

TEST_F(BoundingBoxes, PassesNeverMixExtensionsAndRunJpegFirst) {
  // The PNG files are added first, so the order of the runs comes from the action and not from the
  // folder. Five images would fit in one batch; two runs show that a batch holds one extension.
  Images("png", 2, "p");
  Images("jpg", 3, "j");
  tex->DoAction(MakeBB);
  EXPECT_EQ(Runs(),
            (std::vector<std::string>{"StartProcess C:\\tl\\bin\\extractbb.exe " +
                                          Names("j", 0, 3, "jpg") + " | dir=C:\\w | show=1",
                                      "StartProcess C:\\tl\\bin\\extractbb.exe " +
                                          Names("p", 0, 2, "png") + " | dir=C:\\w | show=1"}));
  EXPECT_TRUE(ui.dialogs.empty());  // no subfolder, no question
}

TEST_F(BoundingBoxes, SubfoldersAskWhetherToRunTheLoopOverTheTree) {
  // The name extractbb.exe stands in the loop with its full path, so cmd does not search for it
  // while it walks the folders.
  const std::string loop =
      "for /r .\\ %I in (*.jpg *.pdf *.png) do C:\\tl\\bin\\extractbb.exe -p \"%~fI\" ";
  struct Case {
    const char* name;
    const char* folder;
    std::uint32_t attributes;
    const char* image;
    // The answer is queued in all rows, also in those where no question may come; there the dialog
    // count shows that it was not used.
    int answer;        // to the question, if asked
    bool asked, loop;  // the tree's loop run by cmd, instead of the batches here
  };
  const Case cases[] = {
      {"a hidden subfolder does not count", "C:\\w\\.git", kAttrDirectory | kAttrHidden,
       "C:\\w\\img000.pdf", kAnswerYes, false, false},
      {"a system subfolder does not count", "C:\\w\\System Volume Information",
       kAttrDirectory | kAttrSystem, "C:\\w\\img000.pdf", kAnswerYes, false, false},
      {"a hidden system subfolder does not count", "C:\\w\\$RECYCLE.BIN",
       kAttrDirectory | kAttrHidden | kAttrSystem, "C:\\w\\img000.png", kAnswerYes, false, false},
      {"a read-only subfolder counts", "C:\\w\\figures", kAttrDirectory | kAttrReadOnly,
       "C:\\w\\img000.jpg", kAnswerYes, true, true},
      {"yes runs the loop over the tree", "C:\\w\\figures", kAttrDirectory, "C:\\w\\img000.jpg",
       kAnswerYes, true, true},
      {"no runs the batches here", "C:\\w\\figures", kAttrDirectory, "C:\\w\\img000.jpg", kAnswerNo,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders, dialogs and answers would carry over from row to row, so each row gets a project of
    // its own.
    FakeProject project;
    project.files.AddFile("C:\\w\\thesis.tex", "");
    project.files.AddDir(c.folder, c.attributes);
    project.files.AddFile(c.image, "", 2000);
    project.ui.answers = {c.answer};
    auto bound = project.Bound("C:\\w\\thesis.tex");
    project.calls.clear();
    project.windows.sent.clear();
    bound->DoAction(MakeBB);
    ASSERT_EQ(project.ui.dialogs.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(project.ui.dialogs[0].type, DialogType::Confirmation);
      EXPECT_EQ(project.ui.dialogs[0].buttons, DialogButtons::YesNo);
    }
    EXPECT_EQ(project.calls.StartingWith("ShellOpen"),
              c.loop ? std::vector<std::string>{"ShellOpen C:\\Windows\\system32\\cmd.exe | /c " +
                                                loop + " | dir=C:\\w | show=1"}
                     : std::vector<std::string>{});
    // The row's single image makes one batch. The loop and the batches exclude each other, so with
    // the loop no batch may start.
    EXPECT_EQ(project.calls.StartingWith("StartProcess").size(), c.loop ? 0u : 1u);
    if (c.loop) {
      EXPECT_EQ(project.Logs(), std::vector<std::string>{"09:05 > " + loop});
    }
  }
}

TEST_F(BoundingBoxes, TheLoopNamesExtractbbByItsFullPathQuotedForCmd) {
  // Where extractbb was found, and how the loop names it: a folder name
  // holding a cmd metacharacter must not split or escape the loop's line.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\TL\\bin\\extractbb.exe",
       "\"C:\\Program Files\\TL\\bin\\extractbb.exe\""},
      {"C:\\R&D\\bin\\extractbb.exe", "\"C:\\R&D\\bin\\extractbb.exe\""},
      {"C:\\tl^2\\bin\\extractbb.exe", "\"C:\\tl^2\\bin\\extractbb.exe\""},
      {"C:\\tl\\bin\\extractbb.exe", "C:\\tl\\bin\\extractbb.exe"},
      // cmd splits at , ; = too.
      {"C:\\a,b;c=d\\extractbb.exe", "\"C:\\a,b;c=d\\extractbb.exe\""},
  };
  files.AddDir("C:\\w\\figures");
  for (const auto& [found, named] : cases) {
    SCOPED_TRACE(found);
    calls.clear();
    // The same bound object is used for all rows, so a row passes only if the tool's place is
    // looked up again at each MakeBB.
    programs.search_path["extractbb"] = found;
    ui.answers = {kAnswerYes};
    tex->DoAction(MakeBB);
    EXPECT_EQ(calls.StartingWith("ShellOpen"),
              std::vector<std::string>{"ShellOpen C:\\Windows\\system32\\cmd.exe | /c for /r .\\ "
                                       "%I in (*.jpg *.pdf *.png) do " +
                                       std::string(named) + " -p \"%~fI\"  | dir=C:\\w | show=1"});
  }
}

// The loop names extractbb only as the start rule finds it: not a batch
// file, not a name cmd would expand, not a name found nowhere (cmd would
// look for it in the project). The user is told why.
TEST_F(BoundingBoxes, TheLoopRunsNoExtractbbTheRuleRefuses) {
  const std::string batch = "C:\\tl\\bin\\extractbb.bat";
  const std::string percent = "C:\\50%\\bin\\extractbb.exe";
  const std::pair<std::string, std::string> cases[] = {
      {batch, "Tool not started: extractbb (" + batch + ")" + kWhyInCmd},
      {percent, "Tool not started: cmd would read the % in " + percent + " as part of a variable"},
      {"", std::string("Tool not started: extractbb") + kWhyNotFound},
  };
  files.AddDir("C:\\w\\figures");
  for (const auto& [found, line] : cases) {
    SCOPED_TRACE(found);
    calls.clear();
    windows.sent.clear();
    // The count of two dialogs at the end is per row, so those of the row before are dropped.
    ui.dialogs.clear();
    // An empty path in the table stands for a tool that is not on the search path at all, not for
    // one found under an empty name.
    if (found.empty()) programs.search_path.erase("extractbb");
    else programs.search_path["extractbb"] = found;
    ui.answers = {kAnswerYes};
    tex->DoAction(MakeBB);
    EXPECT_TRUE(calls.StartingWith("ShellOpen").empty());
    // A refusal does not fall back to the batches of this folder: after the user has said yes,
    // nothing is started.
    EXPECT_TRUE(calls.StartingWith("StartProcess").empty());
    EXPECT_EQ(Logs(), std::vector<std::string>{line});
    EXPECT_EQ(ui.dialogs.size(), 2u);  // the question, then why
  }
}

TEST_F(BoundingBoxes, SubfoldersAndNoRunsTheBatchesHere) {
  files.AddDir("C:\\w\\figures");
  Images("jpg", 1);
  ui.answers = {kAnswerNo};
  tex->DoAction(MakeBB);
  // The subfolder alone does not start the loop; it only raises the question, and "no" leaves the
  // one image of this folder to a normal batch.
  EXPECT_TRUE(calls.StartingWith("ShellOpen").empty());
  EXPECT_EQ(Runs().size(), 1u);
}

TEST(BoundingBoxName, Table) {
  // Only the part after the last dot is replaced, whatever its letter case, so "a.b.png" keeps its
  // "a.b". A name without a dot gets .bb added.
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "a.bb"}, {"a.b.png", "a.b.bb"}, {"noext", "noext.bb"}, {"my pic.PDF", "my pic.bb"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(BoundingBoxName(in), out);
}

}  // namespace
}  // namespace pelvane::testing
