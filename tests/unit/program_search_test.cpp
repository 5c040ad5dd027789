// Where a program named by a bare name is taken from.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/program_search.h"

namespace pelvane {
namespace {

// Checks the program search against in-memory lists of paths, so no result depends on the disk or
// registry of the machine running the tests. Folder lists are built by SearchFolders or
// StartFolders, or written out, and go with a file predicate to FindProgram, ResolveCommandLine or
// SearchBareProgram; App Paths values come from a reader function passed the same way. The later
// tests cover functions that judge or rewrite a name by its text. This constant set is shared by
// several tests, so a path added here can change what another test finds.
const std::set<std::string> kFiles = {
    "C:\\windows\\system32\\cmd.exe",
    "C:\\Program Files\\TL\\bin\\extractbb.exe",
    "C:\\tl\\bin\\kpsewhich.exe",
    "C:\\tl\\bin\\dviout.bat",
    "C:\\work\\kpsewhich.exe",  // a project folder: never searched
    "C:\\work\\cmd.exe",
    "C:\\Program Files\\Pelvane\\kpsewhich.exe",  // installed beside Pelvane.exe
    "C:\\tl\\bin\\mktexlsr.com",
    "C:\\Users\\me\\Foxit\\FoxitReader.exe",
    "C:\\Tools\\Foxit\\FoxitReader.exe",
    "C:\\Tools\\dviout\\dviout.exe",
};

// Matches the whole path exactly, case included, unlike the Windows file system. Expected results
// must therefore be spelled as the folder, a backslash, the name and the extension are joined. A
// folder such as C:\tl\bin is not a file here.
bool IsFile(const std::string& path) { return kFiles.count(path) != 0; }

TEST(ProgramSearch, FoldersSkipEverythingThatLeansOnTheCurrentDirectory) {
  // Of the nine PATH entries four survive, in their order and after the two system folders. C:rel
  // goes because it has a drive but no root, so it would depend on that drive's current folder.
  // The quoted entry is kept without its quotes, ready to be joined with a name.
  EXPECT_EQ(
      SearchFolders("C:\\windows\\system32", "C:\\windows",
                    "C:\\tl\\bin;;.;bin;..\\x;C:rel;\"C:\\Program Files\\TL\\bin\";\\\\srv\\s;/u"),
      (std::vector<std::string>{"C:\\windows\\system32", "C:\\windows", "C:\\tl\\bin",
                                "C:\\Program Files\\TL\\bin", "\\\\srv\\s", "/u"}));
  // Empty system folders add no entry either. The StartFolders checks below rely on this when they
  // pass empty strings and look at the program's own folder alone.
  EXPECT_EQ(SearchFolders("", "", ""), std::vector<std::string>{});
}

// Only the program part of the line is replaced; the arguments stay as they are, down to the
// trailing blank after a.jpg. The path found gets quotes only where it has a space: extractbb is
// quoted under C:\Program Files, kpsewhich under C:\tl\bin is not.
TEST(ProgramSearch, ResolveTable) {
  const std::vector<std::string> folders = {"C:\\windows\\system32", "C:\\windows", "C:\\tl\\bin",
                                            "C:\\Program Files\\TL\\bin"};
  struct Case {
    const char* line;
    bool found;
    // Compared only when found is true; in the rows that find nothing the empty text is just a
    // filler.
    const char* resolved;
  };
  // A program given with a path is not looked up at all: C:\Program Files\v.exe is not in kFiles
  // and its line still resolves unchanged. Quotes around a bare name and blanks before it are
  // dropped.
  const Case cases[] = {
      {"kpsewhich --var-value=FONTCONFIG_PATH", true,
       "C:\\tl\\bin\\kpsewhich.exe --var-value=FONTCONFIG_PATH"},
      {"cmd /c for x", true, "C:\\windows\\system32\\cmd.exe /c for x"},
      {"\"cmd\" /c x", true, "C:\\windows\\system32\\cmd.exe /c x"},
      {"cmd.exe /c x", true, "C:\\windows\\system32\\cmd.exe /c x"},
      {"extractbb a.jpg ", true, "\"C:\\Program Files\\TL\\bin\\extractbb.exe\" a.jpg "},
      {"dviout.bat \"C:\\my docs\\a\"", true, "C:\\tl\\bin\\dviout.bat \"C:\\my docs\\a\""},
      {"dviout x", false, ""},  // CreateProcess adds ".exe" only
      {"dviout.bat x", true, "C:\\tl\\bin\\dviout.bat x"},
      {"  kpsewhich", true, "C:\\tl\\bin\\kpsewhich.exe"},
      {"sumatrapdf.exe -reuse-instance", false, ""},
      {"", false, ""},
      {"C:\\work\\kpsewhich.exe --x", true, "C:\\work\\kpsewhich.exe --x"},  // named, so kept
      {"\"C:\\Program Files\\v.exe\" a", true, "\"C:\\Program Files\\v.exe\" a"},
      {".\\kpsewhich", true, ".\\kpsewhich"},  // a relative path is the caller's choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // New for each row, so a result left by the row before cannot make this one pass.
    std::string resolved;
    EXPECT_EQ(ResolveCommandLine(c.line, folders, IsFile, resolved), c.found);
    if (c.found) {
      EXPECT_EQ(resolved, c.resolved);
    }
  }
}

TEST(ProgramSearch, TheProjectFolderIsNeverSearched) {
  // The current folder is the project's, C:\work, where cmd.exe and
  // kpsewhich.exe were planted: a relative name finds them there, as the
  // system would. Only the project folder has kpsewhich: not found, even
  // with folder entries that lean on the current folder.
  const auto from_project = [](const std::string& path) {
    if (IsFile(path)) return true;
    std::string name = path;
    for (const char* current : {".\\", "./"}) {
      if (name.rfind(current, 0) == 0) name = name.substr(2);
    }
    // The bare name test keeps full paths that do not exist, such as C:\tl\bin\cmd.exe, from being
    // glued onto C:\work.
    return IsBareName(name) && IsFile("C:\\work\\" + name);
  };
  const std::vector<std::string> folders = {"C:\\windows\\system32", "C:\\tl\\bin"};
  EXPECT_EQ(FindProgram("cmd", folders, from_project), "C:\\windows\\system32\\cmd.exe");
  // The second list reaches FindProgram directly, without the filtering of SearchFolders, so
  // FindProgram itself has to pass over the "." and empty entries.
  for (const std::vector<std::string>& elsewhere :
       {std::vector<std::string>{"C:\\windows\\system32"},
        std::vector<std::string>{".", "", "C:\\windows\\system32"}}) {
    EXPECT_EQ(FindProgram("kpsewhich", elsewhere, from_project), "");
    EXPECT_EQ(FindProgram("kpsewhich.exe", elsewhere, from_project), "");
  }
  // The file exists in kFiles, yet nothing is found: FindProgram answers for bare names only.
  // Keeping a program named by its path is left to ResolveCommandLine.
  EXPECT_EQ(FindProgram("C:\\work\\cmd.exe", folders, from_project), "");
}

TEST(ProgramSearch, StartsLookInTheProgramsOwnFolderFirst) {
  const std::string path = "C:\\tl\\bin;.;proj";
  // The program's own folder comes before the system folders, and PATH is filtered as in
  // SearchFolders: "." and "proj" are gone from the result.
  EXPECT_EQ(StartFolders("C:\\Program Files\\Pelvane\\Pelvane.exe", "C:\\windows\\system32",
                         "C:\\windows", path),
            (std::vector<std::string>{"C:\\Program Files\\Pelvane", "C:\\windows\\system32",
                                      "C:\\windows", "C:\\tl\\bin"}));
  // At the root of a drive the folder is the root, never "C:" (the drive's
  // current folder); a program path without a folder adds none.
  EXPECT_EQ(StartFolders("C:\\Pelvane.exe", "", "", "")[0], "C:\\");
  EXPECT_EQ(StartFolders("\\\\srv\\tools\\Pelvane.exe", "", "", "")[0], "\\\\srv\\tools");
  EXPECT_EQ(StartFolders("Pelvane.exe", "", "", ""), std::vector<std::string>{});

  // kpsewhich beside Pelvane.exe, not on PATH: found there, ahead of PATH.
  const std::vector<std::string> folders =
      StartFolders("C:\\Program Files\\Pelvane\\Pelvane.exe", "C:\\windows\\system32",
                   "C:\\windows", "C:\\tl\\bin");
  std::string resolved;
  ASSERT_TRUE(ResolveCommandLine("kpsewhich --var-value=X", folders, IsFile, resolved));
  // kFiles also has kpsewhich.exe in C:\tl\bin, the last folder of the list, so this result proves
  // the order and not just that a file was found.
  EXPECT_EQ(resolved, "\"C:\\Program Files\\Pelvane\\kpsewhich.exe\" --var-value=X");
}

// The one search of every start: Pelvane's own folder, the system folders,
// PATH, then App Paths; the current (project) folder never, whichever way
// the program is started.
TEST(ProgramSearch, OneSearchInTheOrderOfTheGuide) {
  // A separate set, laid out so that names compete between steps: both.exe is in the program's
  // folder and system32, sys.exe in system32 and on PATH, tool.exe on PATH and in the project
  // folder.
  const std::set<std::string> files = {
      "C:\\Pelvane\\extractbb.exe",  // beside Pelvane.exe only
      "C:\\Pelvane\\both.exe",
      "C:\\windows\\system32\\both.exe",
      "C:\\windows\\system32\\sys.exe",
      "C:\\windows\\sys2.exe",
      "C:\\tl\\bin\\sys.exe",
      "C:\\tl\\bin\\tool.exe",
      "C:\\apps\\viewer.exe",
      "C:\\apps\\tool2.exe",
      "C:\\work\\tool.exe",
      "C:\\work\\project.exe",  // the current folder
  };
  const auto is_file = [&files](const std::string& path) { return files.count(path) != 0; };
  const std::map<std::string, std::string> app_paths = {
      {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\viewer.exe",
       "C:\\apps\\viewer.exe"},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe",
       "C:\\apps\\tool2.exe"},  // PATH comes first
      {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\project.exe", "project.exe"},
  };
  // Answers for the per-user view only, so viewer can be found by no other registration. An empty
  // string stands for a key that is not there.
  const auto read = [&app_paths](bool per_user, const std::string& key) {
    const auto it = app_paths.find(key);
    return per_user && it != app_paths.end() ? it->second : std::string();
  };
  const std::vector<std::string> folders = StartFolders(
      "C:\\Pelvane\\Pelvane.exe", "C:\\windows\\system32", "C:\\windows", ".;C:\\tl\\bin;work");
  // An empty second text means nothing is found. The project program stays unfound although it is
  // registered, because its App Paths value is the relative project.exe.
  const std::pair<const char*, const char*> cases[] = {
      {"extractbb", "C:\\Pelvane\\extractbb.exe"},
      {"both.exe", "C:\\Pelvane\\both.exe"},
      {"sys", "C:\\windows\\system32\\sys.exe"},
      {"sys2", "C:\\windows\\sys2.exe"},
      {"tool", "C:\\tl\\bin\\tool.exe"},
      {"viewer", "C:\\apps\\viewer.exe"},
      {"project", ""},
      {"project.exe", ""},
      {"C:\\work\\tool.exe", ""},
  };
  // Both starters must give the same answers. That holds for this table because its programs all
  // end in .exe, the extension that both of them try.
  for (const auto starter : {Starter::Shell, Starter::CreateProcess}) {
    for (const auto& [name, found] : cases) {
      SCOPED_TRACE(std::string(name) + (starter == Starter::Shell ? " (shell)" : ""));
      EXPECT_EQ(SearchBareProgram(name, starter, folders, is_file, read), found);
      // A start by CreateProcess takes the command line's program from it.
      std::string resolved;
      // This overload takes the search as a function, called with the bare name and the starter,
      // in place of a folder list and a file predicate.
      const bool ok = ResolveCommandLine(
          std::string(name) + " x",
          [&](const std::string& bare, Starter s) {
            return SearchBareProgram(bare, s, folders, is_file, read);
          },
          resolved);
      // Rows with a path are left out because the two functions differ on them by design:
      // SearchBareProgram finds nothing for C:\work\tool.exe, while ResolveCommandLine keeps a
      // program named by its path.
      if (IsBareName(name)) {
        EXPECT_EQ(ok, *found != '\0');
        // The found path is compared without quotes, which works only while no path in this table
        // has a space.
        if (ok) EXPECT_EQ(resolved, std::string(found) + " x");
      }
    }
  }
}

TEST(ProgramSearch, ExtensionsTriedDependOnTheStarter) {
  const std::vector<std::string> folders = {"C:\\tl\\bin"};
  struct Case {
    const char* name;
    const char* by_shell;
    const char* by_create_process;
  };
  // The folder holds each program under a single extension, so a row shows whether that extension
  // is tried, not which would win. The last row shows that a name with its extension written out
  // is found by either starter.
  const Case cases[] = {
      {"kpsewhich", "C:\\tl\\bin\\kpsewhich.exe", "C:\\tl\\bin\\kpsewhich.exe"},
      {"dviout", "C:\\tl\\bin\\dviout.bat", ""},
      {"mktexlsr", "C:\\tl\\bin\\mktexlsr.com", ""},
      {"dviout.bat", "C:\\tl\\bin\\dviout.bat", "C:\\tl\\bin\\dviout.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindProgram(c.name, folders, IsFile, Starter::Shell), c.by_shell);
    EXPECT_EQ(FindProgram(c.name, folders, IsFile, Starter::CreateProcess), c.by_create_process);
  }
}

TEST(ProgramSearch, AppPathsPerUserFirstThenTheMachine) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  struct Case {
    const char* what;
    const char* name;
    std::map<std::string, std::string> user, machine;  // key -> default value
    const char* found;
  };
  // A registration counts only if it leads to an existing file by a full path; otherwise the
  // search goes on to the machine's value, as with C:\gone. In the last row both the key and its
  // file exist, so only the check for a bare name can make the result empty.
  const Case cases[] = {
      {"per-user wins",
       "FoxitReader.exe",
       {{key + "FoxitReader.exe", "C:\\Users\\me\\Foxit\\FoxitReader.exe"}},
       {{key + "FoxitReader.exe", "C:\\Tools\\Foxit\\FoxitReader.exe"}},
       "C:\\Users\\me\\Foxit\\FoxitReader.exe"},
      {"the machine's only, quoted",
       "FoxitReader.exe",
       {},
       {{key + "FoxitReader.exe", "\"C:\\Tools\\Foxit\\FoxitReader.exe\""}},
       "C:\\Tools\\Foxit\\FoxitReader.exe"},
      {"no extension: the .exe key",
       "dviout",
       {},
       {{key + "dviout.exe", "C:\\Tools\\dviout\\dviout.exe"}},
       "C:\\Tools\\dviout\\dviout.exe"},
      {"per-user names no file: the machine's",
       "FoxitReader.exe",
       {{key + "FoxitReader.exe", "C:\\gone\\FoxitReader.exe"}},
       {{key + "FoxitReader.exe", "C:\\Tools\\Foxit\\FoxitReader.exe"}},
       "C:\\Tools\\Foxit\\FoxitReader.exe"},
      {"relative registration: never the current folder",
       "kpsewhich.exe",
       {{key + "kpsewhich.exe", "kpsewhich.exe"}},
       {{key + "kpsewhich.exe", "..\\work\\kpsewhich.exe"}},
       ""},
      {"not registered", "FoxitReader.exe", {}, {}, ""},
      {"not a bare name",
       "C:\\x\\FoxitReader.exe",
       {{key + "C:\\x\\FoxitReader.exe", "C:\\Tools\\Foxit\\FoxitReader.exe"}},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Picks the user's or the machine's map and returns an empty string for a missing key, so an
    // unregistered program is no error.
    const auto read = [&](bool per_user, const std::string& k) {
      const auto& keys = per_user ? c.user : c.machine;
      const auto it = keys.find(k);
      return it == keys.end() ? std::string() : it->second;
    };
    EXPECT_EQ(FindAppPath(c.name, read, IsFile), c.found);
  }
}

TEST(ProgramSearch, StartsThatRunInCmd) {
  // Case is ignored and only the last part of the path counts: a folder called cmd or tools.bat
  // changes nothing. The name must be cmd as a whole, so cmdtool.exe is not taken for it.
  const std::pair<const char*, bool> cases[] = {
      {"cmd", true},
      {"CMD.EXE", true},
      {"C:\\windows\\system32\\cmd.exe", true},
      {"C:\\tl\\bin\\dviout.bat", true},
      {"C:\\Marsilia bin\\vavoruderize.BAT", true},
      {"make.cmd", true},
      {"C:\\Program Files\\SumatraPDF\\SumatraPDF.exe", false},
      {"C:\\tl\\bin\\extractbb.exe", false},
      {"cmdtool.exe", false},
      {"C:\\cmd\\viewer.exe", false},
      {"C:\\tools.bat\\viewer", false},
  };
  for (const auto& [program, in_cmd] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(RunsInCmd(program), in_cmd);
  }
  // A quoted program ends at its closing quote and loses both quotes; an unquoted one starts after
  // the leading blanks and ends at the next blank.
  EXPECT_EQ(ProgramOf("\"C:\\Program Files\\x.bat\" a b"), "C:\\Program Files\\x.bat");
  EXPECT_EQ(ProgramOf("  C:\\windows\\system32\\cmd.exe /c for"), "C:\\windows\\system32\\cmd.exe");
}

// The types a document handed to the shell must not have: what the shell
// would run as a program (or through one), judged by the last extension.
TEST(ProgramSearch, TypesThatRunAsPrograms) {
  // The whole last extension has to match, in any case: x.pdf.exe counts, a.exe.tex and x.lnk2 do
  // not. A dot in a folder name is no extension, so C:\w.exe\thesis has none.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\w\\payload.exe", true}, {"C:\\w\\PAYLOAD.EXE", true}, {"C:\\w\\x.com", true},
      {"C:\\w\\x.bat", true},       {"C:\\w\\x.Cmd", true},       {"C:\\w\\x.js", true},
      {"C:\\w\\x.jse", true},       {"C:\\w\\x.vbs", true},       {"C:\\w\\x.wsf", true},
      {"C:\\w\\x.hta", true},       {"C:\\w\\x.ps1", true},       {"C:\\w\\x.msi", true},
      {"C:\\w\\x.scr", true},       {"C:\\w\\x.pif", true},       {"C:\\w\\x.cpl", true},
      {"C:\\w\\x.lnk", true},       {"C:\\w\\x.url", true},       {"C:\\w\\x.scf", true},
      {"C:\\w\\x.reg", true},       {"C:\\w\\x.py", true},        {"C:\\w\\x.pdf.exe", true},
      {"C:\\w\\thesis.tex", false}, {"C:\\w\\thesis.ps", false},  {"C:\\w\\a.exe.tex", false},
      {"C:\\w\\x.lnk2", false},     {"C:\\w.exe\\thesis", false}, {"C:\\w\\thesis", false},
      {"notes.txt", false},
  };
  for (const auto& [name, runs] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunsAsProgramType(name), runs);
  }
}

TEST(ProgramSearch, NamesCutAsWindowsCutsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"x.exe.", "x.exe"},
      {"x.exe ", "x.exe"},
      {"cmd.exe. . ", "cmd.exe"},
      {"C:\\Windows\\system32\\cmd.exe.", "C:\\Windows\\system32\\cmd.exe"},
      {"C:\\a.b.\\v.exe", "C:\\a.b.\\v.exe"},  // only the last part
      {"C:\\tools\\.", "C:\\tools\\"},
      {"\\\\?\\C:\\x\\cmd.exe.", "\\\\?\\C:\\x\\cmd.exe."},  // taken as written
      {"viewer.exe", "viewer.exe"},
      {"...", ""},
  };
  for (const auto& [name, cut] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CutAsWindows(name), cut);
  }
}

TEST(ProgramSearch, OnlyExeAndComAreProgramFiles) {
  // Narrower than RunsAsProgramType: scripts, batch files and shortcuts count there but not here.
  // The name is not cut first, so x.exe. is refused until CutAsWindows has turned it into x.exe.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\v\\viewer.exe", true}, {"C:\\v\\VIEWER.EXE", true}, {"C:\\tl\\mktexlsr.com", true},
      {"C:\\v\\x.pif", false},     {"C:\\v\\x.lnk", false},     {"C:\\v\\x.scf", false},
      {"C:\\v\\x.url", false},     {"C:\\v\\x.js", false},      {"C:\\v\\x.vbs", false},
      {"C:\\v\\x.wsf", false},     {"C:\\v\\x.ps1", false},     {"C:\\v\\x.bat", false},
      {"C:\\v\\x.cmd", false},     {"C:\\v\\x.exe.", false},    {"C:\\v.exe\\x", false},
      {"C:\\v\\x", false},
  };
  for (const auto& [path, program] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(IsProgramFile(path), program);
  }
}

// A value of the 64-bit registry view names the 64-bit program folders,
// whichever build expands it.
TEST(NamesOf64BitFolders, Table) {
  struct Case {
    const char* value;
    bool w6432_set;  // on 64-bit Windows, a 32-bit program sees these names
    const char* expected;
  };
  // A name is replaced only when it fills the text between two percent signs. In
  // C:\100%\ProgramFiles%x that text is \ProgramFiles, with a backslash, so the value stays, as
  // does one whose closing sign is missing. The names are exchanged, not expanded.
  const Case cases[] = {
      {"%ProgramFiles%\\SumatraPDF", true, "%ProgramW6432%\\SumatraPDF"},
      {"%programfiles%\\SumatraPDF", true, "%ProgramW6432%\\SumatraPDF"},
      {"%CommonProgramFiles%\\x", true, "%CommonProgramW6432%\\x"},
      {"%ProgramFiles(x86)%\\SumatraPDF", true, "%ProgramFiles(x86)%\\SumatraPDF"},
      {"%LOCALAPPDATA%\\%ProgramFiles%", true, "%LOCALAPPDATA%\\%ProgramW6432%"},
      {"C:\\100%\\ProgramFiles%x", true, "C:\\100%\\ProgramFiles%x"},
      {"%ProgramFiles", true, "%ProgramFiles"},
      // 32-bit Windows: one view, one folder.
      {"%ProgramFiles%\\SumatraPDF", false, "%ProgramFiles%\\SumatraPDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The function ignores which name it is asked about, so both W6432 names are set or unset
    // together within a row.
    EXPECT_EQ(NamesOf64BitFolders(c.value, [&c](const std::string&) { return c.w6432_set; }),
              c.expected);
  }
}

}  // namespace
}  // namespace pelvane
