// The forward search by the user's ForwardSearchCommand: the filling in of
// the template, and what the forward search starts with it.
#include <gtest/gtest.h>

#include "project_fixture.h"
#include "viewers/forward_search_command.h"

namespace pelvane::testing {
namespace {

// 논문 (thesis) in code page 949; its second bytes are letters and bytes
// above 127, never '%', '"' or a blank.
const std::string kHangul = "\xB3\xED\xB9\xAE";

ForwardSearchPlaces Places() {
  ForwardSearchPlaces places;
  places.pdf = "C:\\my work\\thesis.pdf";
  places.tex = "C:\\my work\\chapters\\intro.tex";
  places.texrel = "chapters/intro.tex";
  places.line = 120;
  places.column = 4;
  return places;
}

TEST(ForwardSearchCommandText, ProgramAndFilledInParameters) {
  ForwardSearchPlaces hangul = Places();
  hangul.pdf = "D:\\" + kHangul + " 1\\thesis.pdf";
  hangul.tex = "D:\\" + kHangul + " 1\\" + kHangul + ".tex";
  hangul.texrel = kHangul + ".tex";
  ForwardSearchPlaces hostile = Places();
  hostile.pdf = "C:\\w\\a\" -evil \"b.pdf";
  hostile.tex = "C:\\w\\%line%\\%pdf%.tex";
  hostile.texrel = "\"x.tex\"";
  ForwardSearchPlaces negative = Places();
  negative.line = -1;
  negative.column = 2147483647;

  struct Case {
    const char* what;
    std::string command_template;
    ForwardSearchPlaces places;
    std::string program, parameters;
    bool complete;
  };
  const Case cases[] = {
      {"every placeholder, quoted program",
       "\"C:\\Program Files\\SumatraPDF\\SumatraPDF.exe\" -reuse-instance -forward-search "
       "\"%tex%\" %line% \"%pdf%\" %texrel% %column%",
       Places(), "\"C:\\Program Files\\SumatraPDF\\SumatraPDF.exe\"",
       "-reuse-instance -forward-search \"C:\\my work\\chapters\\intro.tex\" 120 "
       "\"C:\\my work\\thesis.pdf\" chapters/intro.tex 4",
       true},
      {"bare program, placeholders inside one argument",
       "okular --unique \"%pdf%#src:%line% %tex%\"", Places(), "okular",
       "--unique \"C:\\my work\\thesis.pdf#src:120 C:\\my work\\chapters\\intro.tex\"", true},
      {"%% is a percent sign; unknown names and a lone % stay",
       "v.exe 100%% %x% %PDFX% 5% %page% %%pdf%", Places(), "v.exe",
       "100% %x% %PDFX% 5% %page% %pdf%", true},
      {"names in any case", "v.exe %PDF% %Line% %TeXrel%", Places(), "v.exe",
       "C:\\my work\\thesis.pdf 120 chapters/intro.tex", true},
      {"no placeholders", "viewer.exe -a -b", Places(), "viewer.exe", "-a -b", true},
      {"program alone", "  viewer.exe  ", Places(), "viewer.exe", "", true},
      {"tabs split like blanks", "\tv.exe\t\t%line%", Places(), "v.exe", "120", true},
      {"a placeholder never chooses the program", "%pdf% %line%", Places(), "%pdf%", "120", true},
      {"quoted program with a placeholder inside stays as written", "\"C:\\%tex%\\v.exe\" %tex%",
       Places(), "\"C:\\%tex%\\v.exe\"", "C:\\my work\\chapters\\intro.tex", true},
      {"blanks and double-byte characters (code page 949)",
       "\"D:\\" + kHangul + " \\v.exe\" \"%tex%\" \"%pdf%\" %texrel%", hangul,
       "\"D:\\" + kHangul + " \\v.exe\"",
       "\"D:\\" + kHangul + " 1\\" + kHangul + ".tex\" \"D:\\" + kHangul + " 1\\thesis.pdf\" " +
           kHangul + ".tex",
       true},
      // A quote in a name would end the user's quotes and add arguments: it
      // goes. A name is filled in once: its own %line% stays.
      {"hostile names", "v.exe \"%pdf%\" \"%tex%\" \"%texrel%\"", hostile, "v.exe",
       "\"C:\\w\\a -evil b.pdf\" \"C:\\w\\%line%\\%pdf%.tex\" \"x.tex\"", true},
      {"line and column as signed numbers", "v.exe %line%:%column%", negative, "v.exe",
       "-1:2147483647", true},
      {"program's quote never closed", "\"C:\\v.exe -a %line%", Places(), "\"C:\\v.exe -a %line%",
       "", false},
      {"quote right after the program", "\"C:\\v.exe\"%line%", Places(), "\"C:\\v.exe\"", "120",
       true},
      {"empty", "", Places(), "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ForwardSearchCommandLine line = ExpandForwardSearchCommand(c.command_template, c.places);
    EXPECT_EQ(line.program, c.program);
    EXPECT_EQ(line.parameters, c.parameters);
    EXPECT_EQ(line.complete, c.complete);
  }
}

// What the forward search does with the setting, on the fakes: the start
// through the launcher, the log line, the missing PDF, today's behaviour
// when the setting is blank.
class CommandForwardSearch : public ProjectTest {
 protected:
  CommandForwardSearch() {
    files.AddFile("C:\\my work\\thesis.tex", "");
    files.AddFile("C:\\my work\\thesis.pdf", "%PDF");
    files.AddFile("C:\\my work\\chapters\\intro.tex", "% !TEX root = ../thesis.tex\n");
    files.AddFile("c:\\tools\\SumatraPDF\\sumatrapdf.exe");
    files.AddFile("C:\\v\\viewer.exe");
    programs.search_path["okular"] = "C:\\KDE\\bin\\okular.exe";
    programs.search_path["viewer.exe"] = "C:\\Tools\\viewer.exe";
    dde.AddServer("SUMATRA", "control");
  }

  void Settings(const std::string& viewer, const char* command_line) {
    std::string ini = "[TeXSystem]\r\nuserDefinedPDFViewer=" + viewer + "\r\n";
    if (command_line != nullptr)
      ini += std::string("ForwardSearchCommand=") + command_line + "\r\n";
    ini += "PDFCloseWhenMakePDF=1\r\n";
    files.AddFile(kIni, ini);
  }

  // Binds the chapter, then runs the forward search from line 120, column 4.
  void Search(std::uint8_t mode = ViewPDF) {
    auto tex = Bound("C:\\my work\\chapters\\intro.tex");
    calls.clear();
    windows.sent.clear();
    ui.dialogs.clear();
    tex->ShowPDF(mode, 120, 4);
  }

  std::vector<std::string> Launches() const {
    std::vector<std::string> lines;
    for (const std::string& log : Logs()) lines.push_back(log.substr(5));  // without "hh:nn"
    return lines;
  }

  static constexpr const char* kIni = "C:\\Marsilia\\bin\\Tovarin.ini";
};

TEST_F(CommandForwardSearch, StartsTheFilledInCommandWhateverTheViewer) {
  for (const char* viewer : {"c:\\tools\\SumatraPDF\\sumatrapdf.exe", "C:\\v\\Foxit.exe", ""}) {
    SCOPED_TRACE(viewer);
    Settings(viewer, "okular --unique \"%pdf%#src:%line% %tex%\" %texrel%");
    Search();
    const std::string parameters =
        "--unique \"C:\\my work\\thesis.pdf#src:120 C:\\my work\\chapters\\intro.tex\" "
        "chapters/intro.tex";
    EXPECT_EQ(calls.StartingWith("ShellOpen"),
              std::vector<std::string>{"ShellOpen C:\\KDE\\bin\\okular.exe | " + parameters +
                                       " | dir=C:\\my work | show=1"});
    EXPECT_EQ(Launches(), std::vector<std::string>{" > okular " + parameters});
    EXPECT_TRUE(calls.StartingWith("Dde").empty());  // no DDE, no Adobe
    EXPECT_TRUE(calls.StartingWith("StartProcess").empty());
    EXPECT_TRUE(ui.dialogs.empty());
  }
}

TEST_F(CommandForwardSearch, MissingPdfWarnsAndStartsNothing) {
  Settings("", "viewer.exe \"%pdf%\"");
  files.table.erase("C:\\my work\\thesis.pdf");
  Search();
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].type, DialogType::Warning);
  EXPECT_EQ(ui.dialogs[0].text,
            U16("C:\\my work\\thesis.pdf") + u" \uD30C\uC77C\uC774 \uC5C6\uC2B5\uB2C8\uB2E4.");
  EXPECT_TRUE(calls.StartingWith("ShellOpen").empty());
  EXPECT_TRUE(Logs().empty());
}

TEST_F(CommandForwardSearch, AbsentEmptyOrBlankChangesNothing) {
  // What happens today, per viewer setting, against the same with the
  // key empty or blank: every call on every role, every report, every
  // dialog, the INI's bytes.
  for (const char* viewer : {"c:\\tools\\SumatraPDF\\sumatrapdf.exe", "C:\\v\\viewer.exe", ""}) {
    Settings(viewer, nullptr);
    const std::string absent = files.table[kIni].bytes;
    Search();
    EXPECT_EQ(files.table[kIni].bytes, absent);  // the key is not added
    const std::vector<std::string> today_calls = calls;
    const std::vector<std::string> today_sent = windows.SentTexts();
    for (const char* blank : {"", "   ", " \t "}) {
      SCOPED_TRACE(std::string(viewer) + " [" + blank + "]");
      Settings(viewer, blank);
      const std::string ini = files.table[kIni].bytes;
      Search();
      EXPECT_EQ(static_cast<const std::vector<std::string>&>(calls), today_calls);
      EXPECT_EQ(windows.SentTexts(), today_sent);
      EXPECT_EQ(files.table[kIni].bytes, ini);  // never written
    }
  }
}

TEST_F(CommandForwardSearch, OnlyTheForwardSearchUsesIt) {
  Settings("C:\\v\\viewer.exe", "okular \"%pdf%\"");
  Search(ViewDVI);
  EXPECT_EQ(calls.StartingWith("ShellOpen"),
            std::vector<std::string>{
                "ShellOpen C:\\v\\viewer.exe | \"C:\\my work\\thesis.pdf\" | dir=C:\\my work | "
                "show=1"});
}

TEST_F(CommandForwardSearch, WhichProgramStarts) {
  files.AddFile("C:\\Marsilia\\bin\\tools\\okular.exe");
  files.AddFile("C:\\Marsilia\\bin\\my tools\\view.exe");
  files.AddFile("C:\\my work\\tools\\okular.exe");  // the project's own: never started
  files.AddFile("C:\\apps\\wrap.bat");
  files.AddFile("C:\\apps\\viewer.exe");
  files.AddFile("C:\\apps\\launch.cmd");
  // Both: the shell completes a name with .com before .exe.
  files.AddFile("C:\\apps\\both.com");
  files.AddFile("C:\\apps\\both.exe");
  programs.search_path["wrapper"] = "C:\\Windows\\wrapper.bat";
  const std::string in_cmd =
      " is cmd or a batch file, and cmd would read & | < > ^ in the file names as commands";
  struct Case {
    const char* command_template;
    const char* started;  // the program as ShellOpen gets it; "" for none
    std::string log;      // the line the host gets
  };
  const Case cases[] = {
      {"okular %line%", "C:\\KDE\\bin\\okular.exe", " > okular 120"},
      {"\"okular\" %line%", "C:\\KDE\\bin\\okular.exe", " > \"okular\" 120"},
      {"C:\\apps\\viewer.exe %line%", "C:\\apps\\viewer.exe", " > C:\\apps\\viewer.exe 120"},
      {"C:\\apps\\viewer %line%", "C:\\apps\\viewer.exe", " > C:\\apps\\viewer 120"},
      {"C:\\apps\\both %line%", "C:\\apps\\both.com", " > C:\\apps\\both 120"},
      // Relative with a folder: from Tovarin.ini's folder, not the project's.
      {"tools\\okular.exe %line%", "C:\\Marsilia\\bin\\tools\\okular.exe",
       " > C:\\Marsilia\\bin\\tools\\okular.exe 120"},
      {"\".\\my tools\\view.exe\" %line%", "\"C:\\Marsilia\\bin\\my tools\\view.exe\"",
       " > \"C:\\Marsilia\\bin\\my tools\\view.exe\" 120"},
      {"\\apps\\viewer.exe", "",
       "ForwardSearchCommand not started: \\apps\\viewer.exe depends "
       "on the current drive"},
      {"C:viewer.exe", "",
       "ForwardSearchCommand not started: C:viewer.exe depends on the "
       "current drive"},
      // Nothing that runs in cmd: it would read & | < > ^ in a file name.
      {"cmd /c start %pdf%", "",
       "ForwardSearchCommand not started: cmd (C:\\Windows\\system32\\cmd.exe)" + in_cmd},
      {"C:\\apps\\wrap.bat \"%pdf%\"", "",
       "ForwardSearchCommand not started: C:\\apps\\wrap.bat" + in_cmd},
      {"C:\\apps\\launch \"%pdf%\"", "",
       "ForwardSearchCommand not started: C:\\apps\\launch (C:\\apps\\launch.cmd)" + in_cmd},
      {"wrapper \"%pdf%\"", "",
       "ForwardSearchCommand not started: wrapper (C:\\Windows\\wrapper.bat)" + in_cmd},
      {"\"C:\\apps\\viewer.exe %pdf%", "",
       "ForwardSearchCommand not started: the closing quote of its program is missing"},
      {"\"\" %pdf%", "", "ForwardSearchCommand not started: it names no program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_template);
    Settings("", c.command_template);
    ui.dialogs.clear();
    Search();
    const std::vector<std::string> opened = calls.StartingWith("ShellOpen");
    if (*c.started) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].substr(0, opened[0].find(" | ")), std::string("ShellOpen ") + c.started);
      EXPECT_EQ(Launches(), std::vector<std::string>{c.log});
      EXPECT_TRUE(ui.dialogs.empty());
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(Logs(), std::vector<std::string>{c.log});
      // The user, who may have no host window, is told too.
      ASSERT_EQ(ui.dialogs.size(), 1u);
      EXPECT_EQ(ui.dialogs[0].text, U16(c.log));
    }
    EXPECT_TRUE(calls.StartingWith("StartProcess").empty());
  }
}

// A hostile project plants a program under each name, and a careless
// setting names one: by the template's program and by the viewer setting
// alike, nothing from the project starts, nothing that runs in cmd or
// through another program starts, and each refusal says why in one line.
TEST_F(CommandForwardSearch, NothingTheProjectHoldsStarts) {
  for (const char* planted : {"x.exe", "x.pif", "x.js", "x.bat", "cmd.exe", "viewer.exe"}) {
    files.AddFile(std::string("C:\\my work\\") + planted, "planted");
    files.AddFile(std::string("C:\\my work\\chapters\\") + planted, "planted");
  }
  files.AddFile(kCmd);
  files.AddFile("C:\\Tools\\x.pif");
  programs.search_path["cmd.exe"] = kCmd;
  programs.search_path["x.js"] = "C:\\Tools\\x.js";
  programs.search_path["apname"] = "C:\\Tools\\apname.bat";  // its App Paths registration
  const std::string in_cmd = kWhyInCmd;
  const std::string not_program = kWhyNotProgram;
  const std::string not_found = kWhyNotFound;
  struct Case {
    std::string written;  // as the template and the setting hold it
    std::string started;  // "" for none
    std::string why_template, why_viewer;
  };
  const Case cases[] = {
      {"x.exe.", "", "x.exe." + not_found, "x.exe." + not_found},
      // The setting's quotes go as the profile reads it, its blank as the
      // view quotes it.
      {"\"x.exe \"", "", "\"x.exe \"" + not_found, "x.exe" + not_found},
      {"x.pif", "", "x.pif" + not_found, "x.pif" + not_found},
      {"x.js", "", "x.js (C:\\Tools\\x.js)" + not_program, "x.js (C:\\Tools\\x.js)" + not_program},
      {"x.bat.", "", "x.bat." + not_found, "x.bat." + not_found},
      {"cmd.exe.", "", "cmd.exe. (" + std::string(kCmd) + ")" + in_cmd,
       "cmd.exe. (" + std::string(kCmd) + ")" + in_cmd},
      {std::string(kCmd) + ".", "", std::string(kCmd) + ". (" + kCmd + ")" + in_cmd,
       std::string(kCmd) + ". (" + kCmd + ")" + in_cmd},
      {"\"" + std::string(kCmd) + " \"", "",
       "\"" + std::string(kCmd) + " \" (" + kCmd + ")" + in_cmd, std::string(kCmd) + in_cmd},
      {"apname", "", "apname (C:\\Tools\\apname.bat)" + in_cmd,
       "apname (C:\\Tools\\apname.bat)" + in_cmd},
      {"C:\\Tools\\x.pif", "", "C:\\Tools\\x.pif" + not_program, "C:\\Tools\\x.pif" + not_program},
      // A plain viewer where the search finds it still starts.
      {"viewer.exe", "C:\\Tools\\viewer.exe", "", ""},
      {"viewer.exe.", "C:\\Tools\\viewer.exe", "", ""},
  };
  for (const Case& c : cases) {
    for (const bool by_template : {true, false}) {
      SCOPED_TRACE(c.written + (by_template ? " in the template" : " as the viewer"));
      if (by_template) Settings("", (c.written + " %pdf%").c_str());
      else Settings(c.written, nullptr);
      ui.dialogs.clear();
      Search();
      std::vector<std::string> starts = calls.StartingWith("ShellOpen");
      for (const std::string& s : calls.StartingWith("StartProcess")) starts.push_back(s);
      for (const std::string& s : calls.StartingWith("Dde")) starts.push_back(s);
      if (c.started.empty()) {
        EXPECT_EQ(starts, std::vector<std::string>{});
        const std::string why = by_template ? "ForwardSearchCommand not started: " + c.why_template
                                            : "userDefinedPDFViewer not started: " + c.why_viewer;
        EXPECT_EQ(Logs(), std::vector<std::string>{why});
        ASSERT_EQ(ui.dialogs.size(), 1u);
        EXPECT_EQ(ui.dialogs[0].text, U16(why));
      } else {
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].substr(0, starts[0].find(" | ")), "ShellOpen " + c.started);
        EXPECT_TRUE(ui.dialogs.empty());
      }
    }
  }
}

}  // namespace
}  // namespace pelvane::testing
