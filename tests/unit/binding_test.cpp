// Binding a source file: magic comments, the three cases, the messages.
#include <gtest/gtest.h>

#include "project_fixture.h"
#include "project/text.h"

namespace pelvane::testing {
namespace {

// Binds TeX sources inside a fake project and checks what the binding leaves behind. A test plants
// files in the fake disk, binds through Bound or SetFile, then compares the TTeX fields, the
// current folder, the sent window texts and the recorded system calls. The path under test runs
// from the leading lines of the edited file, through the main file its magic comment names, to the
// messages that report the result. Tests that reuse one fixture clear its records before the step
// they measure, while most multi-row tables build a new FakeProject per row.
class Binding : public ProjectTest {};

struct MagicCase {
  const char* name;
  std::string content;  // of C:\work\ch\intro.tex
  const char* main_file;
  const char* log;
};

// The value is whatever follows the first = on a line holding the marker. For "x=1 % !TEX root =
// ../main.tex" it is therefore "1 % !TEX root = ../main.tex", and its ".." stays because that path
// component is not ".." alone. A candidate that does not exist falls back to the edited file
// itself, never to an earlier valid comment.
TEST_F(Binding, MagicCommentsChooseTheMainFile) {
  // The NUL row passes an explicit length of 30, since a std::string built from the bare literal
  // would stop at the NUL and lose the marker that must be ignored.
  const MagicCase cases[] = {
      {"no magic comment", "\\section{A}\n", "C:\\work\\ch\\intro.tex",
       "Set main project file : C:\\work\\ch\\intro.tex"},
      {"tex root, relative to the file's folder", "% !TEX root = ../main.tex\n",
       "C:\\work\\main.tex", "Set main project file : C:\\work\\main.tex"},
      {"case of the marker is ignored", "%!tex Root=../main.tex", "C:\\work\\main.tex",
       "Set main project file : C:\\work\\main.tex"},
      {"projectmain", "%% PROJECTMAIN = C:\\work\\main.tex\r\n", "C:\\work\\main.tex",
       "Set main project file : C:\\work\\main.tex"},
      {"marker on the sixth line", "1\n2\n3\n4\n5\n% !TEX root = ../main.tex\n",
       "C:\\work\\ch\\intro.tex", "Set main project file : C:\\work\\ch\\intro.tex"},
      {"two blanks in the marker", "% !TEX  root = ../main.tex\n", "C:\\work\\ch\\intro.tex",
       "Set main project file : C:\\work\\ch\\intro.tex"},
      {"marker without =", "% !TEX root ../main.tex\n", "C:\\work\\ch\\intro.tex",
       "Set main project file : C:\\work\\ch\\intro.tex"},
      {"the later line wins even when it names nothing",
       "% PROJECTMAIN = ../main.tex\n\n% !TEX root = ../missing.tex\n", "C:\\work\\ch\\intro.tex",
       "Cannot find main project file (C:\\work\\missing.tex). So, Tovarin set main project "
       "files as C:\\work\\ch\\intro.tex"},
      {"quoted value is used as written", "% !TEX root = \"../main.tex\"\n",
       "C:\\work\\ch\\intro.tex",
       "Cannot find main project file (C:\\work\\ch\\\"..\\main.tex\"). So, Tovarin set main "
       "project files as C:\\work\\ch\\intro.tex"},
      {"value without extension", "% !TEX root = ../main\n", "C:\\work\\ch\\intro.tex",
       "Cannot find main project file (C:\\work\\main). So, Tovarin set main project files as "
       "C:\\work\\ch\\intro.tex"},
      {"an = before the marker", "x=1 % !TEX root = ../main.tex\n", "C:\\work\\ch\\intro.tex",
       "Cannot find main project file (C:\\work\\ch\\1 % !TEX root = ..\\main.tex). So, Tovarin "
       "set main project files as C:\\work\\ch\\intro.tex"},
      {"NUL ends the text", std::string("\\x\0% !TEX root = ../main.tex\n", 30),
       "C:\\work\\ch\\intro.tex", "Set main project file : C:\\work\\ch\\intro.tex"},
      {"empty file", "", "C:\\work\\ch\\intro.tex",
       "Set main project file : C:\\work\\ch\\intro.tex"},
  };
  for (const MagicCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new project per row keeps one row's files and log lines out of the next, so the log can be
    // compared as a whole.
    FakeProject project;
    // Present in every row, so a row that stays with intro.tex does so because of its comment and
    // not because main.tex is absent.
    project.files.AddFile("C:\\work\\main.tex", "main");
    project.files.AddFile("C:\\work\\ch\\intro.tex", c.content);
    auto tex = project.Bound("C:\\work\\ch\\intro.tex");
    EXPECT_EQ(tex->FileName, c.main_file);
    EXPECT_EQ(tex->SourceFile, "C:\\work\\ch\\intro.tex");
    EXPECT_EQ(project.Logs(), std::vector<std::string>{c.log});
  }
}

TEST_F(Binding, MainFileOnAnotherMachineIsFollowedOnlyFromThatMachine) {
  struct Case {
    const char* name;
    const char* edited;
    const char* root;   // the magic comment's value
    const char* bound;  // FileName
  };
  const Case cases[] = {
      {"local file, share named", "C:\\w\\a.tex", "\\\\127.0.0.1\\share\\main.tex", "C:\\w\\a.tex"},
      {"forward slashes", "C:\\w\\a.tex", "//127.0.0.1/share/main.tex", "C:\\w\\a.tex"},
      {"long form", "C:\\w\\a.tex", "\\\\?\\UNC\\127.0.0.1\\share\\main.tex", "C:\\w\\a.tex"},
      {"device long form", "C:\\w\\a.tex", "\\\\.\\UNC\\127.0.0.1\\share\\main.tex",
       "C:\\w\\a.tex"},
      {"another server", "\\\\fs\\proj\\a.tex", "\\\\127.0.0.1\\share\\main.tex",
       "\\\\fs\\proj\\a.tex"},
      {"same server, other share", "\\\\FS\\proj\\a.tex", "\\\\fs\\share\\main.tex",
       "\\\\fs\\share\\main.tex"},
      {"same server, relative", "\\\\fs\\proj\\ch\\a.tex", "..\\main.tex",
       "\\\\fs\\proj\\main.tex"},
      {"same server, long form", "\\\\fs\\proj\\a.tex", "\\\\?\\UNC\\fs\\share\\main.tex",
       "\\\\?\\UNC\\fs\\share\\main.tex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    // Every target exists in the fake, so a refused row can only come from the server rule and not
    // from a missing file.
    for (const char* share :
         {"\\\\127.0.0.1\\share\\main.tex", "\\\\fs\\share\\main.tex", "\\\\fs\\proj\\main.tex",
          "\\\\?\\UNC\\fs\\share\\main.tex", "\\\\?\\UNC\\127.0.0.1\\share\\main.tex",
          "\\\\.\\UNC\\127.0.0.1\\share\\main.tex"}) {
      project.files.AddFile(share, "");
    }
    project.files.AddFile(c.edited, "% !TEX root = " + std::string(c.root) + "\n");
    // Both the path bound and the expected one go through the fake's Normalize, so that the
    // comparison does not depend on how a row spells its path.
    auto tex = project.Bound(project.files.Normalize(c.edited));
    EXPECT_EQ(tex->FileName, project.files.Normalize(c.bound));
    // Rows whose expected file is the edited one are the refusals. They must be reported like a
    // missing file; the prefix compared is 30 characters long, its closing blank included. The
    // ASSERT on the size guards the index that follows.
    if (std::string(c.bound) == c.edited) {
      ASSERT_EQ(project.Logs().size(), 1u);
      EXPECT_EQ(project.Logs()[0].substr(0, 30), "Cannot find main project file ");
    }
  }
}

// A device name is refused in any folder, in any case, with an extension, and with a blank before
// that extension, as in "Com1 .txt". The candidate must be rejected by its name, because a check
// for existence would accept it.
TEST_F(Binding, DeviceNamesCountAsMissing) {
  for (const char* root : {"CON", "C:\\CON", "nul.tex", "\\\\.\\CON", "Com1 .txt", "LPT9",
                           "\\\\.\\PhysicalDrive0", "\\\\?\\GLOBALROOT\\Device\\Null", "conin$"}) {
    SCOPED_TRACE(root);
    FakeProject project;
    // As the system answers for them: they "exist".
    for (const char* device : {"C:\\w\\CON", "C:\\CON", "C:\\w\\nul.tex", "\\\\.\\CON",
                               "C:\\w\\Com1 .txt", "C:\\w\\LPT9", "\\\\.\\PhysicalDrive0",
                               "\\\\?\\GLOBALROOT\\Device\\Null", "C:\\w\\conin$"}) {
      project.files.AddFile(device, "");
    }
    project.files.AddFile("C:\\w\\a.tex", "% !TEX root = " + std::string(root) + "\n");
    auto tex = project.Bound("C:\\w\\a.tex");
    EXPECT_EQ(tex->FileName, "C:\\w\\a.tex");
    // One open in total shows that the device itself was never opened, which a check of FileName
    // alone would not reveal.
    EXPECT_EQ(project.calls.StartingWith("OpenForReading").size(), 1u);  // the edited file only
  }
}

// Quotes appear only where the path holds a blank, and then SourceFile carries them too while
// FileName stays bare. BaseName loses just the last extension, so thesis.final.tex gives
// thesis.final. WorkDir has no closing backslash except in a drive's root, and the PDF name is
// built from the bound main file, not from the chapter.
TEST_F(Binding, FieldsOfTheBoundFile) {
  struct Case {
    const char* name;
    const char* edited;
    std::string content;
    const char *file, *quoted, *base, *work_dir, *pdf, *source;
    std::vector<std::string> current_dirs;  // as made current, in order
  };
  const Case cases[] = {
      // The chapter's own folder is made current before the comment is read.
      {"chapter bound to the main file of its parent folder",
       "C:\\work\\ch\\intro.tex",
       "% !TEX root = ../main.tex\n",
       "C:\\work\\main.tex",
       "C:\\work\\main.tex",
       "main",
       "C:\\work",
       "C:\\work\\main.pdf",
       "C:\\work\\ch\\intro.tex",
       {"C:\\work\\ch", "C:\\work"}},
      {"blanks and dots in the name",
       "C:\\My Docs\\thesis.final.tex",
       "",
       "C:\\My Docs\\thesis.final.tex",
       "\"C:\\My Docs\\thesis.final.tex\"",
       "thesis.final",
       "C:\\My Docs",
       "C:\\My Docs\\thesis.final.pdf",
       "\"C:\\My Docs\\thesis.final.tex\"",
       {"C:\\My Docs", "C:\\My Docs"}},
      {"no extension",
       "C:\\w\\main",
       "",
       "C:\\w\\main",
       "C:\\w\\main",
       "main",
       "C:\\w",
       "C:\\w\\main.pdf",
       "C:\\w\\main",
       {"C:\\w", "C:\\w"}},
      {"in a drive's root",
       "C:\\a.tex",
       "",
       "C:\\a.tex",
       "C:\\a.tex",
       "a",
       "C:\\",
       "C:\\a.pdf",
       "C:\\a.tex",
       {"C:\\", "C:\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.files.AddFile("C:\\work\\main.tex", "");
    project.files.AddFile(c.edited, c.content);
    auto tex = project.Bound(c.edited);
    EXPECT_EQ(tex->FileName, c.file);
    EXPECT_EQ(tex->QuotedFileName, c.quoted);
    EXPECT_EQ(tex->BaseName, c.base);
    EXPECT_EQ(tex->WorkDir, c.work_dir);
    EXPECT_EQ(tex->PDFFileName, c.pdf);
    EXPECT_EQ(tex->SourceFile, c.source);
    EXPECT_EQ(project.files.cwd, c.work_dir);
    std::vector<std::string> made_current;
    // The full sequence matters, not only the final folder: the edited file's folder comes first,
    // so that a relative root such as ../main.tex resolves against it, and the main file's folder
    // follows.
    for (const std::string& call : project.calls.StartingWith("SetCurrentDir ")) {
      made_current.push_back(call.substr(std::string("SetCurrentDir ").size()));
    }
    EXPECT_EQ(made_current, c.current_dirs);
  }
}

// SentTexts puts a number and a colon before each text: 10 for log lines, 30 for the compile mode,
// 20 for the bound file. The file report comes last, after the messages that explain the choice.
TEST_F(Binding, MessagesArriveInOrder) {
  files.AddFile("C:\\w\\a.tex", "% !TEX program = XeLaTeX\n% !TEX program = lualatex\n");
  auto tex = Bound("C:\\w\\a.tex");
  EXPECT_EQ(windows.SentTexts(), (std::vector<std::string>{
                                     "10:Set main project file : C:\\w\\a.tex",
                                     "30:Set Compile mode to xelatex using TeXworks Magic words",
                                     "30:Set Compile mode to lualatex using TeXworks Magic words",
                                     "20:C:\\w\\a.tex",
                                 }));
  EXPECT_EQ(tex->CompileMode, 2);  // lualatex is reported but changes nothing
}

// Names are matched without regard to case or trailing blanks: latex is 0, pdflatex 1, xelatex 2.
// Each matching line is reported, even with an empty or unsupported name, but only these three
// change the mode, and the last of them wins.
TEST_F(Binding, CompileModeTable) {
  // A mode no program sets, so that every row tells "set" from "unchanged".
  constexpr int kUnset = 9;
  struct Case {
    const char* content;
    int mode;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"% !TEX program = latex", 0, {"Set Compile mode to latex using TeXworks Magic words"}},
      {"% !TEX program = pdflatex", 1, {"Set Compile mode to pdflatex using TeXworks Magic words"}},
      {"% !TEX program = PdfLaTeX ",
       1,
       {"Set Compile mode to pdflatex using TeXworks Magic words"}},
      {"% !TEX program = XeLaTeX ", 2, {"Set Compile mode to xelatex using TeXworks Magic words"}},
      {"% !TEX program = lualatex",
       kUnset,
       {"Set Compile mode to lualatex using TeXworks Magic words"}},
      {"% !TEX program =", kUnset, {"Set Compile mode to  using TeXworks Magic words"}},
      {"% !TEX TS-program = xelatex", kUnset, {}},
      {"% !TEX program xelatex", kUnset, {}},
      {"% !TEX program = xelatex\n% !TEX program = latex",
       0,
       {"Set Compile mode to xelatex using TeXworks Magic words",
        "Set Compile mode to latex using TeXworks Magic words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    files.AddFile("C:\\w\\a.tex", c.content);
    auto tex = NewTeX();
    // Set between construction and SetFile, because a new TTeX starts with mode 0, which would
    // look the same as a line that chose latex.
    tex->CompileMode = kUnset;
    tex->SetFile("C:\\w\\a.tex");
    EXPECT_EQ(tex->CompileMode, c.mode);
    EXPECT_EQ(windows.SentTexts(kCompileModeMessage), c.messages);
  }
}

// Only the edited file is scanned for a program line. Mode 0 is the value a new TTeX starts with,
// and the empty message list shows that main.tex's line was not even reported.
TEST_F(Binding, ProgramLineOfTheMainFileHasNoEffect) {
  files.AddFile("C:\\w\\main.tex", "% !TEX program = xelatex\n");
  files.AddFile("C:\\w\\ch.tex", "% !TEX root = main.tex\n");
  auto tex = Bound("C:\\w\\ch.tex");
  EXPECT_EQ(tex->CompileMode, 0);
  EXPECT_TRUE(windows.SentTexts(kCompileModeMessage).empty());
}

// A failed SetFile empties the names, yet PDFFileName still points to the output of the earlier
// binding. The current folder must not move either, and the window is told of an empty file name.
TEST_F(Binding, MissingFileOrDirectoryClearsTheNamesButKeepsThePdf) {
  files.AddFile("C:\\w\\a.tex", "");
  files.AddDir("C:\\w\\folder");
  for (const char* target : {"C:\\w\\gone.tex", "C:\\w\\folder", ""}) {
    SCOPED_TRACE(target);
    auto tex = Bound("C:\\w\\a.tex");
    // Drops the messages of the successful binding, so that the final check sees those of the
    // failing SetFile alone.
    windows.sent.clear();
    const std::string cwd = files.cwd;
    tex->SetFile(target);
    EXPECT_EQ(tex->FileName, "");
    EXPECT_EQ(tex->QuotedFileName, "");
    EXPECT_EQ(tex->BaseName, "");
    EXPECT_EQ(tex->WorkDir, "");
    EXPECT_EQ(tex->SourceFile, "");
    EXPECT_EQ(tex->PDFFileName, "C:\\w\\a.pdf");
    EXPECT_EQ(files.cwd, cwd);
    EXPECT_EQ(windows.SentTexts(), std::vector<std::string>{"20:"});
  }
}

TEST_F(Binding, ConstructorBindsToNothingAndReachesNoOne) {
  // The host's window is up, but not yet known: its empty file report
  // reaches nobody.
  TTeX tex(os);
  // SentTexts records the attempt and DeliveredTexts what arrived, so the pair shows that the
  // constructor does report but that no window receives it.
  EXPECT_EQ(windows.SentTexts(), std::vector<std::string>{"20:"});
  EXPECT_EQ(windows.DeliveredTexts(), std::vector<std::string>{});
  EXPECT_EQ(tex.CompileMode, 0);
  EXPECT_EQ(tex.PDFFileName, "");
}

// Giving a PDF opens the viewer instead of binding. SourceFile and the current folder move to the
// PDF, whereas FileName and PDFFileName keep the TeX file's values, and the viewer's start folder
// is still that file's C:\w.
TEST_F(Binding, PdfIsShownAndLeavesTheNamesAsTheyWere) {
  SetViewer("C:\\Tools\\viewer.exe");
  files.AddFile("C:\\Tools\\viewer.exe");
  files.AddFile("C:\\w\\a.tex", "");
  files.AddFile("C:\\docs\\paper.pdf", "");
  auto tex = Bound("C:\\w\\a.tex");
  windows.sent.clear();
  calls.clear();
  tex->SetFile("C:\\docs\\paper.pdf");
  EXPECT_EQ(calls.StartingWith("ShellOpen"),
            std::vector<std::string>{
                "ShellOpen C:\\Tools\\viewer.exe | C:\\docs\\paper.pdf | dir=C:\\w | show=1"});
  EXPECT_EQ(tex->PDFFileName, "C:\\w\\a.pdf");
  EXPECT_EQ(tex->FileName, "C:\\w\\a.tex");
  EXPECT_EQ(tex->SourceFile, "C:\\docs\\paper.pdf");
  EXPECT_EQ(files.cwd, "C:\\docs");  // the given file's folder, from the magic-comment scan
  const std::vector<std::string> texts = windows.SentTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "10:Set main project file : C:\\docs\\paper.pdf");
  // The eight characters are the "10:" of a log message followed by the first five of its text,
  // "09:05".
  EXPECT_EQ(texts[1].substr(0, 8), "10:09:05");  // the viewer's launch line
  EXPECT_EQ(texts[2], "20:C:\\w\\a.tex");        // the previous FileName
}

// The root leads to the PDF path, so a.tex is not bound either: both names stay empty and the
// closing file report is empty as well.
TEST_F(Binding, MagicCommentNamingAPdfShowsIt) {
  files.AddFile("C:\\w\\a.tex", "% !TEX root = out.pdf\n");
  files.AddFile("C:\\w\\out.pdf", "");
  auto tex = Bound("C:\\w\\a.tex");
  EXPECT_EQ(tex->FileName, "");  // first real binding: nothing before
  EXPECT_EQ(tex->PDFFileName, "");
  EXPECT_EQ(windows.SentTexts().back(), "20:");
  EXPECT_FALSE(calls.StartingWith("DdeSetLink").empty());  // no viewer: Adobe by DDE
}

// One error line replaces the usual main file line, and binding goes on with the edited file. The
// second row holds a complete root line, so a partial read must not be used.
TEST_F(Binding, FileThatCannotBeReadBindsToItself) {
  struct Case {
    const char* name;
    std::string content;
    bool locked_for_writing;
    long fail_read_after;
  };
  // Its magic comments are not followed, not even the program line.
  const Case cases[] = {
      {"locked for writing", "% !TEX program = xelatex\n% !TEX root = main.tex\n", true, -1},
      {"a read that fails", "% !TEX root = main.tex\nmore\n", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProject project;
    project.files.AddFile("C:\\w\\a.tex", c.content);
    project.files.AddFile("C:\\w\\main.tex", "");
    // The flags are set after AddFile, on the entry it planted under this path.
    project.files.table["C:\\w\\a.tex"].locked_for_writing = c.locked_for_writing;
    project.files.table["C:\\w\\a.tex"].fail_read_after = c.fail_read_after;
    auto tex = project.Bound("C:\\w\\a.tex");
    EXPECT_EQ(tex->FileName, "C:\\w\\a.tex");
    EXPECT_EQ(project.windows.SentTexts(),
              (std::vector<std::string>{"10:Error when guessing main project file name",
                                        "20:C:\\w\\a.tex"}));
  }
}

// The five leading lines take 31 bytes, and the 8 MiB behind them must stay unread. The bound
// allows one 4096-byte block; main.tex is empty and adds nothing to the count.
TEST_F(Binding, ReadsNoMoreThanTheLeadingLinesNeed) {
  std::string big = "% !TEX root = main.tex\n2\n3\n4\n5\n";
  big += std::string(8 * 1024 * 1024, 'x');
  files.AddFile("C:\\w\\a.tex", big);
  files.AddFile("C:\\w\\main.tex", "");
  auto tex = Bound("C:\\w\\a.tex");
  EXPECT_EQ(tex->FileName, "C:\\w\\main.tex");
  EXPECT_LE(files.bytes_read, 4096u);
}

TEST_F(Binding, HostileContentBindsWithoutHarm) {
  std::string garbage;
  // Repeatable bytes: 7919 is odd, so each run of 256 steps yields every byte value once.
  for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  struct Case {
    const char* name;
    std::string content;
    const char* bound;  // the file bound
  };
  const Case cases[] = {
      {"garbage", garbage, "C:\\w\\a.tex"},
      // Still followed by its magic comment.
      {"a line of megabytes", std::string(3 * 1024 * 1024, 'a') + "\n% !TEX root = main.tex\n",
       "C:\\w\\main.tex"},
      {"NUL bytes", std::string(1000, '\0'), "C:\\w\\a.tex"},
      {"bare CRs", "\r\r\r\r\r\r\r", "C:\\w\\a.tex"},
      {"a path too long to exist", "% !TEX root = " + std::string(400, 'd') + ".tex\n",
       "C:\\w\\a.tex"},
  };
  files.AddFile("C:\\w\\main.tex", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.AddFile("C:\\w\\a.tex", c.content);
    EXPECT_EQ(Bound("C:\\w\\a.tex")->FileName, c.bound);
  }
}

TEST_F(Binding, TooLongCandidateKeepsItsNameInTheLog) {
  ui.code_page = 949;
  const std::string hangul = "\xB0\xA1";  // one syllable in code page 949
  std::string syllables, spaced = "x";
  for (int i = 0; i < 700; ++i) syllables += hangul;
  // Each group is two syllable bytes and a blank, after a single x. Byte 1016 of the value is then
  // the first half of a syllable, so the cut moves back by one to 1015.
  for (int i = 0; i < 400; ++i) spaced += hangul + " ";
  const std::string long_name = "C:\\w\\" + std::string(300, 'd') + ".tex";
  files.AddFile(long_name, "");  // there, but beyond the path limit
  struct Case {
    const char* name;
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"a root that exists beyond the path limit", std::string(300, 'd') + ".tex", long_name},
      {"a value of 60 KiB", std::string(60 * 1024, 'e'),
       "C:\\w\\" + std::string(1021 - 5, 'e') + "..."},
      // No syllable is split, and the cut is as close to the limit as the
      // code page's characters allow (not back to the last ASCII byte).
      {"double-byte text", syllables, "C:\\w\\" + syllables.substr(0, 1016) + "..."},
      {"double-byte text after an odd prefix", "x" + syllables,
       "C:\\w\\x" + syllables.substr(0, 1014) + "..."},
      // The first cut would fall between the two bytes of a syllable.
      {"double-byte text between blanks", spaced, "C:\\w\\" + spaced.substr(0, 1015) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.AddFile("C:\\w\\a.tex", "% !TEX root = " + c.value + "\n");
    Bound("C:\\w\\a.tex");
    EXPECT_EQ(Logs(), std::vector<std::string>{"Cannot find main project file (" + c.shown +
                                               "). So, Tovarin set main project files as "
                                               "C:\\w\\a.tex"});
  }
}

// CR, LF and CR LF each end a line, so "a\r\r\nb" has one empty line in the middle. A terminator
// at the end of the text adds no further line, and a NUL drops everything after it. Seven lines in
// give five out.
TEST(LeadingLines, SplitRules) {
  struct Case {
    // A std::string rather than a C string, because one row has a NUL inside its bytes.
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\0b\nc", 5), {"a"}},
      {"", {}},
      {"\n", {""}},
      {"1\n2\n3\n4\n5\n6\n7", {"1", "2", "3", "4", "5"}},
      {std::string(4095, 'x') + "\r\ny", {std::string(4095, 'x'), "y"}},  // CR LF across reads
  };
  for (const Case& c : cases) {
    // Shortened because one row is over 4 KB long. In that row 4095 characters and the CR fill
    // 4096 bytes, so the LF arrives later and must not count as a second line end.
    SCOPED_TRACE(c.bytes.substr(0, 20));
    CallLog log;
    FakeFiles disk(log);
    disk.AddFile("C:\\f.tex", c.bytes);
    std::vector<std::string> lines;
    ReadLeadingLines(disk, "C:\\f.tex", MagicLines, lines);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace pelvane::testing
