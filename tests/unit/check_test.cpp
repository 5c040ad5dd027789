// The check on the fakes: that it changes nothing, that what it reports is
// what the run's own code does, and the problems it names.
#include <functional>
#include <gtest/gtest.h>

#include "check/check.h"
#include "check/check_report.h"
#include "check/synctex_beside.h"
#include "front/run.h"
#include "project/text.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Runs the --check command and the normal run against a fake project held in memory, and compares
// what they write with what is expected. CheckProject sets up a sound project; a test changes one
// part of it, runs RunCheck, and looks at the report, its last line and the exit code. Changes()
// and the macro lists of the fake DDE servers then show whether the check touched something
// outside the program. Where the check foretells a run, a real run on a second CheckProject
// supplies the expected text. The last table leaves the check aside and looks at the log lines a
// normal run sends to the host after the viewer's command.
constexpr const char* kMain = "C:\\p\\main.tex";
constexpr const char* kIntro = "C:\\p\\ch\\intro.tex";
constexpr const char* kPdf = "C:\\p\\main.pdf";
constexpr const char* kSyncTeX = "C:\\p\\main.synctex.gz";
constexpr const char* kIni = "C:\\Marsilia\\bin\\Tovarin.ini";
constexpr const char* kTitle = "Tovarin for Marsilia ver 3.1 (c)V";
// DOS dates and times as FileAge gives them: 2026-12-31 10:00:00 and later.
constexpr std::int64_t kOlder = (std::int64_t{(46 << 9) | (12 << 5) | 31} << 16) | (10 << 11);
// The time of day sits in the low 16 bits with the hour from bit 11 up, so 1 << 11 turns 10:00
// into 11:00 and leaves the date in the high half alone.
constexpr std::int64_t kNewer = kOlder + (1 << 11);  // an hour later

// A SyncTeX file as pdflatex writes it, small: the chapter's line 3 is on
// page 1, its line 1 (the magic comment) has no record.
constexpr const char* kSyncTeXText =
    "SyncTeX Version:1\n"
    "Input:1:C:/p/main.tex\n"
    "Input:2:C:/p/./ch/intro.tex\n"
    "Output:pdf\n"
    "Magnification:1000\n"
    "Unit:1\n"
    "X Offset:0\n"
    "Y Offset:0\n"
    "Content:\n"
    "!180\n"
    "{1\n"
    "[1,2:4736286,7289912:25719127,41368126,0\n"
    "(2,3:4736286,4736286:25719127,655360,0\n"
    "g2,3:4736286,4736286\n"
    "k2,3:5736286,4736286:100\n"
    ")\n"
    "]\n"
    "}1\n"
    "Postamble:\n"
    "Count:4\n"
    "!40\n"
    "Post scriptum:\n";

// Appends each write to what is there, so a test that reuses one object must clear text_ before it
// looks at the next command's output.
class StringOutput : public ReportOutput {
 public:
  void Write(const std::string& text) override { text_ += text; }
  std::string text_;
};

struct Checked {
  // Holds -1 until the command has returned, so an unset code differs from a returned 0.
  int code = -1;
  std::string text;
  std::string result;  // the last line
};

// The project: main.tex, its chapter ch/intro.tex, the PDF and its SyncTeX
// file, SumatraPDF configured and answering, the host running.
class CheckProject : public FakeProject {
 public:
  CheckProject() {
    FakeFiles::VersionResource host;
    host.size = 1676;
    host.translations = {{"041204B0",
                          {{"CompanyName", "C"},
                           {"FileDescription", "D"},
                           {"FileVersion", "3.1"},
                           {"InternalName", "I"},
                           {"LegalCopyright", "V"}}}};
    files.versions["C:\\Marsilia\\bin\\Tovarin.exe"] = host;
    files.AddFile("C:\\Marsilia\\bin\\Tovarin.exe", "MZ");
    windows.titles.clear();
    windows.titles[kTitle] = kHost;
    // The main file, the chapter, the PDF and the SyncTeX file get one and the same age. Equal
    // ages count as up to date, so neither synctex-older-than-pdf nor edited-after-pdf is reported
    // until a case moves one of them to kNewer.
    files.AddFile(kMain, "\\documentclass{article}\r\n\\begin{document}\r\n\\input{ch/intro}\r\n",
                  kOlder);
    files.AddFile(kIntro, "% !TEX root = ../main.tex\r\n% a comment\r\nThe introduction.\r\n",
                  kOlder);
    files.AddFile(kPdf, "%PDF-1.5", kOlder);
    files.AddFile(kSyncTeX, kSyncTeXText, kOlder);
    // The keys a run adds are missing: it would add one.
    files.AddFile(kIni, "[TeXSystem]\r\nuserDefinedPDFViewer=SumatraPDF\r\n");
    // The server and the search path are two separate ways to the viewer. With the server a
    // command can go out at once; without it, the program found on the search path is what a run
    // would start. A case about a missing viewer has to remove both.
    dde.AddServer("SUMATRA", "control");
    programs.search_path["sumatrapdf.exe"] = "C:\\Tools\\SumatraPDF.exe";
  }

  // Runs the command on this project's own fakes with a fresh output, so the report holds one run
  // only. The arguments are the command line after the program name.
  Checked RunCheck(const std::string& arguments) {
    StringOutput out;
    Checked checked;
    checked.code = RunCheckCommand(
        os, out, [this](const std::string& name) { return files.OpenForReading(name); },
        "Pelvane.exe " + arguments);
    checked.text = out.text_;
    // Searching back from size - 3 steps over the line break that ends the report and finds the
    // one before the last line. For "a\r\nResult: ok\r\n", 15 characters long, the search from 12
    // finds 1, and the 15 - 1 - 4 = 10 characters from 3 on are "Result: ok". The report must have
    // at least two lines, the last one ended by a line break.
    const std::size_t end = checked.text.rfind("\r\n", checked.text.size() - 3);
    checked.result = checked.text.substr(end + 2, checked.text.size() - end - 4);
    return checked;
  }

  // Every call of the fakes that changes something outside the program.
  std::vector<std::string> Changes() const {
    // The list is ordered by kind, not by time, so it serves to show that nothing happened but not
    // in which order things did. Commands executed on a DDE server that already runs are not among
    // these kinds; they show in the server's macros, which a test must look at separately. A new
    // fake call that changes something has to be added here, or the tests stay green when the
    // check makes it.
    std::vector<std::string> changes;
    for (const char* kind :
         {"ReplaceFileBytes", "WriteProfileKey", "RegistryWriteDword", "StartCaptured",
          "StartProcess", "ShellOpen", "SendCopyData", "DdeStartServiceApp", "Dialog",
          "PlainMessage", "CreateNamedMutex", "Terminate"}) {
      for (const std::string& call : calls.StartingWith(kind)) changes.push_back(call);
    }
    return changes;
  }
};

// The project is a class of its own, apart from the test fixture, so that a test can create
// further projects: a twin for a real run, or a fresh one for each row of a table.
class Check : public ::testing::Test, public CheckProject {};

TEST_F(Check, ChangesNothingAndSaysWhatARunWouldDo) {
  dde.servers.clear();  // no viewer runs: a run would start one
  const std::string ini_before = files.table[kIni].bytes;
  const Checked checked = RunCheck(std::string("--check ") + kIntro + " 3 1");
  EXPECT_EQ(Changes(), std::vector<std::string>());
  // The report says a run would add a key to this file, so unchanged bytes show that the check
  // worked out the addition without writing it.
  EXPECT_EQ(files.table[kIni].bytes, ini_before);
  // A run would start the viewer here; a server that appeared during the check would mean that the
  // check had started it.
  EXPECT_TRUE(dde.servers.empty());
  const std::string& text = checked.text;
  EXPECT_NE(text.find("PDFCloseWhenMakePDF: absent; a run would add PDFCloseWhenMakePDF=1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("DDE service SUMATRA, topic control: no viewer answers now"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("A run would start: sumatrapdf.exe (DDE service application), its program "
                      "found at C:\\Tools\\SumatraPDF.exe"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("A run would run: kpsewhich --var-value=FONTCONFIG_PATH"), std::string::npos)
      << text;
  for (const char* fact :
       {"Format: plain text", "The edited file is Input:2:C:/p/./ch/intro.tex",
        "Line 3: 3 records, on page 1", "The viewer shows page 1 (from line 3)"}) {
    EXPECT_NE(text.find(fact), std::string::npos) << fact << "\n" << text;
  }
  EXPECT_EQ(checked.result, "Result: ok");
  EXPECT_EQ(checked.code, kCheckOk);
}

// The report's command and reports are the ones a real run makes, from
// the same code: a real run on a twin of the project is the oracle.
TEST_F(Check, SaysWhatARealRunSends) {
  const Checked checked = RunCheck(std::string("--check ") + kIntro + " 3 1");
  // The real run sends commands and reports, so it gets its own project; on this one it would mix
  // its traces with those of the check.
  CheckProject twin;
  ASSERT_EQ(RunCommand(twin.os, std::string("Pelvane.exe ") + kIntro + " 3 1"), 0);
  const std::vector<std::string>& sent = twin.dde.Server("SUMATRA", "control")->macros;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "[ForwardSearch(\"C:\\p\\main.pdf\",\"ch/intro.tex\",3,1,0,1)]");
  EXPECT_NE(checked.text.find("A run would send: " + sent[0] + "  [DDE execute to SUMATRA]"),
            std::string::npos)
      << checked.text;
  // Of the run's log lines, those on the main project file are compared word for word; all the
  // reports together are compared by their number, further down.
  for (const std::string& log : twin.Logs()) {
    if (log.rfind("Set main project file", 0) == 0) {
      EXPECT_NE(checked.text.find("A run tells the host: " + log), std::string::npos) << log;
    }
  }
  EXPECT_NE(checked.text.find("A run would send the host " +
                              std::to_string(twin.windows.sent.size()) + " reports"),
            std::string::npos)
      << checked.text;
}

TEST_F(Check, ProblemsTheirExitCodesAndHints) {
  struct Case {
    const char* name;
    std::function<void(CheckProject&)> arrange;
    const char* result;
    int code;
    const char* hint;  // in the problem's line
    const char* line = "3";
  };
  const Case cases[] = {
      {"sound", [](CheckProject&) {}, "Result: ok", kCheckOk, ""},
      {"no PDF, one in a build folder",
       [](CheckProject& t) {
         t.files.table.erase(kPdf);
         t.files.AddFile("C:\\p\\build\\main.pdf");
       },
       "Result: no-pdf", kCheckStopped, "The PDF is made in C:\\p\\build"},
      {"no PDF anywhere", [](CheckProject& t) { t.files.table.erase(kPdf); }, "Result: no-pdf",
       kCheckStopped, "Compile the main file to main.pdf beside it."},
      {"no SyncTeX", [](CheckProject& t) { t.files.table.erase(kSyncTeX); }, "Result: no-synctex",
       kCheckStopped, "-synctex=1"},
      {"busy SyncTeX",
       [](CheckProject& t) {
         t.files.table.erase(kSyncTeX);
         t.files.AddFile("C:\\p\\main.synctex.gz(busy)");
       },
       "Result: synctex-busy", kCheckStopped, "delete main.synctex.gz(busy)"},
      {"SyncTeX older than the PDF",
       [](CheckProject& t) {
         // The chapter moves together with the PDF: both are now an hour later than the SyncTeX
         // file but equal to each other. That keeps edited-after-pdf out of the result, which
         // would come up if the chapter were later than the PDF.
         t.files.table[kPdf].age = kNewer;
         t.files.table[kIntro].age = kNewer;
       },
       "Result: synctex-older-than-pdf", kCheckWarnings, "Compile again with -synctex=1"},
      {"edited after the PDF", [](CheckProject& t) { t.files.table[kIntro].age = kNewer; },
       "Result: edited-after-pdf", kCheckWarnings, "Compile again"},
      {"no host window", [](CheckProject& t) { t.windows.titles.clear(); },
       "Result: no-host-window", kCheckWarnings, "Start Tovarin"},
      {"viewer not found",
       [](CheckProject& t) {
         // With only the server gone, the program would still be found on the search path and the
         // check would say that a run starts it.
         t.dde.servers.clear();
         t.programs.search_path.erase("sumatrapdf.exe");
       },
       "Result: viewer-not-found", kCheckStopped, "Install the viewer"},
      {"viewer refused, SumatraPDF still used",
       [](CheckProject& t) {
         // The batch file exists, so it is refused for what it is and not for being absent. The
         // project's SumatraPDF can still take over, which makes this a warning; the next case has
         // the same result name but nothing to fall back on, and stops.
         t.files.AddFile("C:\\Tools\\SumatraPDF.bat");
         t.SetViewer("C:\\Tools\\SumatraPDF.bat");
       },
       "Result: viewer-refused", kCheckWarnings, "Another viewer is used instead"},
      {"refused command, nothing else used",
       [](CheckProject& t) {
         t.files.AddFile("C:\\Tools\\view.bat");
         t.files.AddFile(kIni,
                         "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
                         "ForwardSearchCommand=C:\\Tools\\view.bat \"%pdf%\" %line%\r\n");
       },
       "Result: viewer-refused", kCheckStopped, "to a program (.exe)"},
      {"no forward search",
       [](CheckProject& t) {
         // This program exists and is an .exe, so it is neither missing nor refused. What is left
         // to report is that the jump to the line is not possible with it, and the PDF can still
         // be shown: a warning.
         t.SetViewer("C:\\Tools\\other.exe");
         t.files.AddFile("C:\\Tools\\other.exe");
       },
       "Result: no-forward-search", kCheckWarnings, "Set userDefinedPDFViewer to SumatraPDF"},
      {"project moved since the compile",
       [](CheckProject& t) {
         // Only the recorded path of the chapter changes; its records stay. The case shows that
         // records are of no use when the edited file cannot be matched to an Input line, and that
         // the hint quotes the path found there.
         t.files.table[kSyncTeX].bytes = ReplaceAll(kSyncTeXText, "Input:2:C:/p/./ch/intro.tex",
                                                    "Input:2:D:/old/p/./ch/intro.tex");
       },
       "Result: not-in-synctex", kCheckStopped, "names it D:/old/p/./ch/intro.tex"},
      {"cut short",
       [](CheckProject& t) {
         std::string& bytes = t.files.table[kSyncTeX].bytes;
         bytes = bytes.substr(0, bytes.find("}1"));
       },
       "Result: synctex-truncated", kCheckStopped, "ends before its postamble"},
      {"line without a record, the viewer takes a near one", [](CheckProject&) {},
       "Result: no-record-at-line", kCheckWarnings, "The viewer jumps to line 3 instead (page 1)",
       "1"},
      {"line after the last record: the viewer finds nothing",
       [](CheckProject& t) { t.files.table[kIntro].bytes += "% the end\r\n"; },
       "Result: no-record-at-line", kCheckStopped, "The viewer finds nothing from this line on",
       "4"},
      {"no viewer configured: Adobe by DDE, no jump",
       [](CheckProject& t) {
         // An empty viewer name leads to Adobe's server, which has to be there to answer. The PDF
         // opens but without a jump, hence a warning and not a stop.
         t.SetViewer("");
         t.dde.AddServer("AcroviewR0", "Control");
       },
       "Result: no-forward-search", kCheckWarnings, "Set userDefinedPDFViewer to SumatraPDF"},
      {"no such file", [](CheckProject& t) { t.files.table.erase(kIntro); }, "Result: no-tex-file",
       kCheckStopped, "usage dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckProject t;
    c.arrange(t);
    const Checked checked = t.RunCheck(std::string("--check ") + kIntro + " " + c.line);
    EXPECT_EQ(checked.result, c.result) << checked.text;
    EXPECT_EQ(checked.code, c.code);
    if (*c.hint) {
      // Dropping the 8 characters of "Result: " leaves the problem's name, as in "no-pdf". Its own
      // line in the report starts with two spaces, the name and " (", and the hint is looked for
      // in that line alone, so a hint printed under another problem does not pass.
      const std::string name = std::string(c.result).substr(8);
      const std::size_t line = checked.text.find("  " + name + " (");
      ASSERT_NE(line, std::string::npos) << checked.text;
      const std::string problem = checked.text.substr(line, checked.text.find("\r\n", line) - line);
      EXPECT_NE(problem.find(c.hint), std::string::npos) << problem;
    }
    EXPECT_EQ(t.Changes(), std::vector<std::string>());
    // Changes() leaves out commands sent to a running server, so the macros are checked here for
    // all servers of the project.
    for (const auto& server : t.dde.servers) {
      EXPECT_EQ(server.second.macros, std::vector<std::string>()) << server.first;
    }
  }
}

// What a hostile document puts in its names and lines reaches the report
// shown, not acted on by the terminal, and cut where it would bury it.
TEST_F(Check, DocumentTextIsShownSafely) {
  files.table[kIntro].bytes = "% !TEX root = ../main.tex\x1b]0;owned\x07\r\n% x\r\n" +
                              std::string(5000, 'y') + "\x1b[2J\r\n";
  const Checked checked = RunCheck(std::string("--check ") + kIntro + " 3");
  EXPECT_EQ(checked.text.find('\x1b'), std::string::npos);
  EXPECT_EQ(checked.text.find('\x07'), std::string::npos);
  // The escape character appears as the four characters \x1B, so the reader sees that it was in
  // the name while the terminal gets plain text.
  EXPECT_NE(checked.text.find("names \"../main.tex\\x1B]0;owned\""), std::string::npos)
      << checked.text;
  const std::size_t line = checked.text.find("  Line 3: \"");
  ASSERT_NE(line, std::string::npos);
  const std::string shown = checked.text.substr(line, checked.text.find("\r\n", line) - line);
  // The limit is for the whole report line, with its label and quotes; the line in the file has
  // more than 5000 characters.
  EXPECT_LT(shown.size(), 400u) << shown;
  EXPECT_NE(shown.find("yyy...\""), std::string::npos) << shown;
}

TEST_F(Check, AMainFileThatIsAPdf) {
  // The root comment normally names a .tex file. A PDF there leaves the check without a PDF to
  // look at, which must end in a plain statement and still change nothing.
  files.table[kIntro].bytes = "% !TEX root = ../main.pdf\r\n";
  const Checked checked = RunCheck(std::string("--check ") + kIntro + " 1");
  EXPECT_NE(checked.text.find("PDF: none: the edited file names a PDF as the main file"),
            std::string::npos)
      << checked.text;
  EXPECT_EQ(Changes(), std::vector<std::string>());
}

TEST_F(Check, VersionAndOtherCommandLines) {
  StringOutput out;
  // Opens nothing and returns a null pointer: neither --version nor a command line that is not for
  // the check needs a file.
  const SharedOpen none = [](const std::string&) { return std::unique_ptr<ByteSource>(); };
  EXPECT_EQ(RunCheckCommand(os, out, none, "Pelvane.exe --version"), kCheckOk);
  EXPECT_EQ(out.text_, VersionLine() + "\r\n");
  EXPECT_TRUE(VersionLine() == "Pelvane " PELVANE_TEST_VERSION " (x86_64)" ||
              VersionLine() == "Pelvane " PELVANE_TEST_VERSION " (i686)")
      << VersionLine();
  out.text_.clear();
  // No arguments, a normal run's arguments, and -check with a single dash all give kNotACheck
  // without a word of output.
  for (const char* line : {"Pelvane.exe", "Pelvane.exe main.tex 3 1", "Pelvane.exe -check x"}) {
    EXPECT_EQ(RunCheckCommand(os, out, none, line), kNotACheck) << line;
  }
  EXPECT_EQ(out.text_, "");
}

TEST(CheckAge, DosDateAndTime) {
  // DOS times count seconds in steps of two, so adding 7 to the packed value gives 14 seconds. The
  // age -1, which FileAge gives for a file it cannot find, becomes an empty text.
  EXPECT_EQ(AgeText(kOlder + 7), "2026-12-31 10:00:14");
  EXPECT_EQ(AgeText(-1), "");
}

// The normal run: one line after the viewer's command, for the causes
// seen from the names and times alone.
TEST_F(Check, RunTellsTheHostOfTheSyncTeXFileAfterTheCommand) {
  struct Case {
    const char* name;
    std::function<void(CheckProject&)> arrange;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {"sound", [](CheckProject&) {}, ""},
      {"missing", [](CheckProject& t) { t.files.table.erase(kSyncTeX); },
       "SyncTeX: no main.synctex.gz beside C:\\p\\main.pdf: the viewer cannot find the line. "
       "Compile with -synctex=1."},
      {"busy",
       [](CheckProject& t) {
         // This busy name has no .gz in it; the table of problems above uses the one that has, so
         // both forms are covered.
         t.files.table.erase(kSyncTeX);
         t.files.AddFile("C:\\p\\main.synctex(busy)");
       },
       "SyncTeX: only C:\\p\\main.synctex(busy) is there, left by a compile that has not finished "
       "or has failed: the viewer cannot read it. Let the compile end, or compile again."},
      {"older", [](CheckProject& t) { t.files.table[kPdf].age = kNewer; },
       "SyncTeX: C:\\p\\main.synctex.gz is older than main.pdf: the viewer may jump to the wrong "
       "place. Compile again with -synctex=1."},
      {"plain file is as good",
       [](CheckProject& t) {
         // The plain file is empty and still raises no complaint: the run goes by its name and age
         // and does not look into it.
         t.files.table.erase(kSyncTeX);
         t.files.AddFile("C:\\p\\main.synctex", "", kOlder);
       },
       ""},
      {"no forward search",
       [](CheckProject& t) {
         // The SyncTeX file is missing here too, but this viewer could not jump with it either, so
         // the user is not told to compile again.
         t.files.table.erase(kSyncTeX);
         t.SetViewer("C:\\Tools\\other.exe");
         t.files.AddFile("C:\\Tools\\other.exe");
       },
       ""},
      {"the user's command refused: no command went out",
       [](CheckProject& t) {
         t.files.table.erase(kSyncTeX);
         t.files.AddFile("C:\\Tools\\view.bat");
         t.files.AddFile(kIni,
                         "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
                         "ForwardSearchCommand=C:\\Tools\\view.bat \"%pdf%\"\r\n");
       },
       ""},
      {"the user's command started",
       [](CheckProject& t) {
         // Differs from the case before in that the command is an .exe and does start; only then
         // does the line about the missing file follow.
         t.files.table.erase(kSyncTeX);
         t.files.AddFile("C:\\Tools\\view.exe");
         t.files.AddFile(kIni,
                         "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
                         "ForwardSearchCommand=C:\\Tools\\view.exe \"%pdf%\"\r\n");
       },
       "SyncTeX: no main.synctex.gz beside C:\\p\\main.pdf: the viewer cannot find the line. "
       "Compile with -synctex=1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckProject t;
    c.arrange(t);
    ASSERT_EQ(RunCommand(t.os, std::string("Pelvane.exe ") + kIntro + " 3 1"), 0);
    std::vector<std::string> logs = t.Logs();
    // The size of the list stands for "no command found". The search then keeps the last match of
    // two forms: a DDE command by its prefix, or a started program by its time stamp, as in "09:05
    // > ", where " > " begins at index 5.
    std::size_t command = logs.size();
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (logs[i].rfind("DDEcall serviceApplication", 0) == 0 || logs[i].find(" > ") == 5) {
        command = i;
      }
    }
    std::vector<std::string> after;
    if (command < logs.size()) after.assign(logs.begin() + command + 1, logs.end());
    std::vector<std::string> expected;
    if (*c.line) expected.push_back(c.line);
    // Compares all that follows the command, so a second line there fails as well. When no command
    // went out, the list is empty and matches a case that expects nothing.
    EXPECT_EQ(after, expected);
    // Catches a SyncTeX line in front of the command, or in a run that sent none, which the
    // comparison above cannot see. Where the case expects no line, its text is empty and any such
    // log fails.
    for (const std::string& log : logs) {
      if (log.rfind("SyncTeX: ", 0) == 0) {
        EXPECT_EQ(log, c.line);
      }
    }
  }
}

}  // namespace
}  // namespace pelvane::testing
