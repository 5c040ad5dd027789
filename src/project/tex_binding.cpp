// Binding: from the file being edited to the project's names.
#include "project/magic_comments.h"
#include "project/tex.h"
#include "project/text.h"

namespace pelvane {

TTeX::TTeX(Os os) : os_(os) { SetFile(std::string()); }

std::string TTeX::Expand(const std::string& name) {
  if (name.empty()) return std::string();
  std::string full = os_.files.FullPath(name);
  return full.size() > kMaxFullPath ? std::string() : full;
}

// A device (CON, NUL, \\.\COM1, ...) is no file: reading the console could
// wait for the user for ever.
bool TTeX::Exists(const std::string& name) {
  return !name.empty() && !NamesDevice(name) && os_.files.FileExists(name);
}

namespace {

// Looking up a path on another machine opens a connection to it, which
// can hand the user's credentials to whoever named the server. A project
// from elsewhere may name any server in a magic comment, so its main file
// is followed onto a machine only from a file on that same machine.
bool ReachableFrom(const std::string& main_file, const std::string& edited_file) {
  std::string main_machine, edited_machine;
  if (!IsNetworkPath(main_file, main_machine)) return true;
  return IsNetworkPath(edited_file, edited_machine) && !main_machine.empty() &&
         EqualsIgnoreCase(main_machine, edited_machine);
}

}  // namespace

std::string TTeX::NameForReport(const std::string& name) {
  UserInterface& ui = os_.ui;
  return CutVisibly(name, kMaxNameInReport, [&ui](const std::string& text, std::size_t at) {
    return ui.AnsiCharacterLength(text, at);
  });
}

std::string TTeX::QuoteIfSpaced(const std::string& text) const {
  return pelvane::QuoteIfSpaced(text);
}

void TTeX::SetFile(const std::string& file_name) {
  SetSourceFile(file_name);
  std::string main_file;
  {
    // The line list lives for this binding only.
    std::vector<std::string> lines;
    main_file = GuessMainFile(file_name, lines);
    DetectCompileMode(lines);
  }

  const bool exists = Exists(main_file);
  const bool is_pdf = UpperAscii(ExtensionOf(main_file)) == ".PDF";
  if (exists && !is_pdf) {
    FileName = Expand(main_file);
    QuotedFileName = QuoteIfSpaced(FileName);
    BaseName = ChangeExtension(NamePart(FileName), "");
    WorkDir = DirectoryPart(FileName);
    PDFFileName = ChangeExtension(FileName, ".pdf");
    os_.files.SetCurrentDir(WorkDir);
  } else if (exists) {
    const std::string previous_pdf = PDFFileName;
    PDFFileName = Expand(main_file);
    DoAction(ViewPDF);
    PDFFileName = previous_pdf;
  } else {
    FileName.clear();
    QuotedFileName.clear();
    BaseName.clear();
    WorkDir.clear();
  }
  SendMessage_COPYDATA(0, kFileMessage, FileName);
}

void TTeX::SetSourceFile(const std::string& file_name) {
  SourceFile = file_name;
  SourceFile = Exists(SourceFile) ? QuoteIfSpaced(Expand(SourceFile)) : std::string();
}

std::string TTeX::GuessMainFile(const std::string& file_name, std::vector<std::string>& lines) {
  if (!Exists(file_name)) return std::string();
  std::string main_file = file_name;
  // Taken where the run started, before the current folder becomes the
  // project's: a relative VESKO_BIN never names a folder of the project.
  VeskoBin();
  // Relative names in the magic comments resolve against the edited
  // file's own folder, whatever the current directory was.
  os_.files.SetCurrentDir(DirectoryPart(file_name));
  lines.clear();
  if (!ReadLeadingLines(os_.files, file_name, MagicLines, lines)) {
    Log("Error when guessing main project file name");
    return file_name;
  }
  std::string named;  // the value of the deciding marker, as written
  for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(MagicLines); ++i) {
    const std::optional<std::string> value = MainFileComment(lines[i]);
    if (value) {
      main_file = Expand(*value);
      named = *value;
    }
  }
  if ((main_file == file_name || ReachableFrom(main_file, file_name)) && Exists(main_file)) {
    Log("Set main project file : " + main_file);
  } else {
    // A name too long to be a path expands to nothing; the user still
    // reads which name that was.
    std::string shown = main_file;
    if (shown.empty() && !named.empty()) {
      shown = os_.files.FullPath(named);
      if (shown.empty()) shown = named;
    }
    Log("Cannot find main project file (" + NameForReport(shown) +
        "). So, Tovarin set main project files as " + file_name);
    main_file = file_name;
  }
  return main_file;
}

void TTeX::DetectCompileMode(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(MagicLines); ++i) {
    const std::optional<std::string> named = ProgramComment(lines[i]);
    if (!named) continue;
    const std::string& program = *named;
    if (program == "latex") CompileMode = 0;
    else if (program == "pdflatex") CompileMode = 1;
    else if (program == "xelatex") CompileMode = 2;
    SendMessage_COPYDATA(0, kCompileModeMessage,
                         "Set Compile mode to " + program + " using TeXworks Magic words");
  }
}

std::optional<std::string> MainFileComment(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::string upper = UpperAscii(line);
  if (!Contains(upper, "PROJECTMAIN") && !Contains(upper, "!TEX ROOT")) return std::nullopt;
  return Trim(line.substr(equals + 1));
}

std::optional<std::string> ProgramComment(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos || !Contains(UpperAscii(line), "!TEX PROGRAM")) {
    return std::nullopt;
  }
  return LowerAscii(Trim(line.substr(equals + 1)));
}

bool ReadLeadingLines(Files& files, const std::string& file_name, int max_lines,
                      std::vector<std::string>& lines) {
  std::unique_ptr<ByteSource> file = files.OpenForReading(file_name);
  if (!file) return false;

  // Only the leading lines matter, so reading stops as soon as they are
  // complete: binding costs the same for a 1 KB and a 1 GB file.
  std::string current;
  bool in_line = false;   // `current` holds a started line
  bool after_cr = false;  // the previous byte was a CR (a following LF belongs to it)
  char buffer[4096];
  const auto finish_line = [&]() {
    lines.push_back(current);
    current.clear();
    in_line = false;
  };
  for (;;) {
    if (static_cast<int>(lines.size()) >= max_lines) return true;
    long count = file->Read(buffer, sizeof buffer);
    if (count < 0) {
      if (in_line) finish_line();
      return false;
    }
    if (count == 0) break;
    for (long i = 0; i < count; ++i) {
      const char c = buffer[i];
      if (c == '\0') {
        if (in_line) finish_line();
        return true;
      }
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = false;
      if (c == '\r' || c == '\n') {
        after_cr = c == '\r';
        lines.push_back(current);
        current.clear();
        in_line = false;
        if (static_cast<int>(lines.size()) >= max_lines) return true;
        continue;
      }
      in_line = true;
      if (current.size() < kMaxMagicLineBytes) current.push_back(c);
    }
  }
  if (in_line) finish_line();
  return true;
}

}  // namespace pelvane
