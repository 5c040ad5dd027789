// The forward search: SumatraPDF opens the PDF at a source line and column.

#include "platform/program_search.h"
#include "project/errors.h"
#include "project/tex.h"
#include "project/text.h"
#include "viewers/forward_search_command.h"

namespace pelvane {
namespace {

// The option that sets up a SumatraPDF we start for the inverse search
// into the editor named by TEXEDIT (its %d/%s placeholders become
// SumatraPDF's %l/%f).
std::string InverseSearchOption(const std::string& texedit) {
  if (texedit.empty()) return std::string();
  std::string value = ReplaceAllIgnoreCase(texedit, "%d", "%l");
  value = ReplaceAllIgnoreCase(value, "%s", "%f");
  value = ReplaceAll(value, "\"", "\\\"");
  return " -reuse-instance -inverse-search \"" + value + "\"";
}

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

// `path` as the full path of an existing file, or "". One pair of
// surrounding quotes goes, as the shell reads such registry values. A
// path that would still lean on the current folder or drive (the
// project's, where anything may have been put) counts as absent.
std::string ExistingFile(TTeX& tex, std::string path, const char* name_in_folder) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  if (!IsFullyQualified(path)) return std::string();
  if (name_in_folder != nullptr) {
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    path += name_in_folder;
  }
  const std::string full = tex.Expand(path);
  return tex.Exists(full) ? full : std::string();
}

std::string RegisteredFile(TTeX& tex, RegistryRoot root, const char* key, const char* value,
                           RegistryView view, const char* name_in_folder) {
  Os os = tex.os();
  const RegistryText text = os.stores.RegistryReadText(root, key, value, view);
  if (text.status != RegistryText::Status::Ok) return std::string();
  std::string path = text.value;
  if (text.expandable) {
    // The 64-bit view belongs to 64-bit programs: its %ProgramFiles% is
    // theirs, whichever build reads it.
    if (view == RegistryView::Of64BitPrograms) {
      path = NamesOf64BitFolders(
          path, [&os](const std::string& name) { return !os.programs.GetEnv(name).empty(); });
    }
    path = os.programs.ExpandEnvironment(path);
  }
  return ExistingFile(tex, path, name_in_folder);
}

// Where today's installers record SumatraPDF: a per-user install (their
// default) in the user's uninstall entry and in %LOCALAPPDATA%, an
// install for all users in the machine's entry, in the registry view of
// its own bitness (64-bit for today's downloads, which the i686 build
// does not see unless it asks). Both builds ask both views in the same
// order, so they choose the same file; the user's registration comes
// before the machine's, as the shell takes them.
std::string InstalledSumatra(TTeX& tex) {
  static const char kUninstall[] =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SumatraPDF";
  static const char kAppPaths[] =
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\SumatraPDF.exe";
  struct Place {
    RegistryRoot root;
    const char* key;
    const char* value;
    RegistryView view;
    const char* name_in_folder;
  };
  const Place places[] = {
      {RegistryRoot::CurrentUser, kUninstall, "InstallLocation", RegistryView::Own,
       "SumatraPDF.exe"},
      {RegistryRoot::LocalMachine, kUninstall, "InstallLocation", RegistryView::Of64BitPrograms,
       "SumatraPDF.exe"},
      {RegistryRoot::LocalMachine, kUninstall, "InstallLocation", RegistryView::Of32BitPrograms,
       "SumatraPDF.exe"},
      {RegistryRoot::CurrentUser, kAppPaths, "", RegistryView::Own, nullptr},
      {RegistryRoot::LocalMachine, kAppPaths, "", RegistryView::Of64BitPrograms, nullptr},
      {RegistryRoot::LocalMachine, kAppPaths, "", RegistryView::Of32BitPrograms, nullptr},
  };
  for (const Place& place : places) {
    const std::string found =
        RegisteredFile(tex, place.root, place.key, place.value, place.view, place.name_in_folder);
    // App Paths may name any file: only a program counts.
    if (!found.empty() && IsProgramFile(found)) return found;
  }
  const std::string local = tex.os().programs.GetEnv("LOCALAPPDATA");
  if (local.empty()) return std::string();
  return ExistingFile(tex, local + "\\SumatraPDF", "SumatraPDF.exe");
}

// The program of the user's forward-search command as the launcher is to
// take it, or "" with `why` when it is not to be started. A relative path
// with a folder part is taken relative to the folder of Tovarin.ini, where
// the user wrote it, not to the current folder, the project's; one that
// leans on a current drive is not started. The rest is the rule of every
// start (a bare name from the program search, .exe and .com only).
std::string CommandProgram(TTeX& tex, const std::string& written, std::string& why) {
  std::string program = written;
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') {
    program = program.substr(1, program.size() - 2);
  }
  if (Trim(program).empty()) {
    why = "it names no program";
    return std::string();
  }
  if (IsBareName(program) || IsFullyQualified(program)) return written;
  if (program[0] == '\\' || program[0] == '/' || (program.size() >= 2 && program[1] == ':')) {
    why = written + " depends on the current drive";
    return std::string();
  }
  program = tex.Expand(AgainstFolder(program, DirectoryPart(tex.IniFileName())));
  if (program.empty()) {
    why = written + " makes too long a path";
    return std::string();
  }
  return QuoteIfSpaced(program);
}

}  // namespace

void TTeX::ShowPDF(std::uint8_t mode, std::int32_t line, std::int32_t column) {
  // Binding already showed a PDF that the edited file named, and left no
  // PDF name: a search without one would send the viewer an empty path,
  // or warn of a file with no name.
  if (PDFFileName.empty()) return;
  if (mode != ViewPDF) {
    DoAction(ViewPDF);
    return;
  }
  // As an action: lookups this reading makes run beside the search.
  const bool own_lookups = FontConfigFile.empty() && !lookups_;
  if (own_lookups) StartFontConfigLookups();
  SearchForward(line, column);
  if (own_lookups) CollectFontConfigLookups();
}

void TTeX::SearchForward(std::int32_t line, std::int32_t column) {
  const TTeXSystem settings = ReadTeXSystem();
  switch (ForwardSearchOf(settings)) {
    case ForwardSearchBy::Command:
      CommandForwardSearch(settings.ForwardSearchCommand, line, column);
      break;
    case ForwardSearchBy::Sumatra: SumatraForwardSearch(line, column); break;
    case ForwardSearchBy::None: DoAction(ViewPDF); break;
  }
}

ForwardSearchBy ForwardSearchOf(const TTeXSystem& settings) {
  if (!Trim(settings.ForwardSearchCommand).empty()) return ForwardSearchBy::Command;
  if (Contains(UpperAscii(settings.userDefinedPDFViewer), "SUMATRA")) {
    return ForwardSearchBy::Sumatra;
  }
  return ForwardSearchBy::None;
}

void TTeX::CommandForwardSearch(const std::string& command_template, std::int32_t line,
                                std::int32_t column) {
  ForwardSearchPlaces places;
  places.pdf = Trim(RemoveAll(PDFFileName, '"'));
  places.tex = Trim(RemoveAll(SourceFile, '"'));
  places.texrel = RemoveAll(RelativeSourcePath(), '"');
  places.line = line;
  places.column = column;
  const ForwardSearchCommandLine command = ExpandForwardSearchCommand(command_template, places);
  std::string why = "the closing quote of its program is missing";
  const std::string program =
      command.complete ? CommandProgram(*this, command.program, why) : std::string();
  if (program.empty()) {
    NotStarted("ForwardSearchCommand", why);
    return;
  }
  // As every viewer: the PDF tested first, the start through the shell
  // in the project's folder, not awaited, logged.
  LaunchTool("pdf", program, command.parameters, false, true, true, StartAs::Program,
             "ForwardSearchCommand");
}

void TTeX::SumatraForwardSearch(std::int32_t line, std::int32_t column) {
  // SumatraPDF reads the execute string of a non-Unicode client as UTF-8,
  // while our paths are ANSI: a Unicode conversation carries them intact.
  std::unique_ptr<DdeConversation> conversation = os_.dde.NewConversation(true);
  const std::string source = Trim(RelativeSourcePath());
  const std::string pdf = Quoted(Trim(RemoveAll(PDFFileName, '"')));
  const std::string command = "[ForwardSearch(" + pdf + "," + source + "," + std::to_string(line) +
                              "," + std::to_string(column) + ",0," +
                              (ReadTeXSystem().ForwardSearchSetFocus ? "1" : "0") + ")]";

  // The program path goes in quotes when it holds a blank, so that the
  // start cannot be taken for a shorter path's program.
  const std::string service_application =
      QuoteIfSpaced(SumatraExe()) + InverseSearchOption(os_.programs.GetEnv("TEXEDIT"));
  conversation->SetServiceApplication(service_application);
  if (!conversation->SetLink("SUMATRA", "control")) {
    os_.ui.Dialog(DialogType::Error, DialogButtons::Ok, u"Cannot connect to sumatraPDF", u"Error");
    return;
  }
  conversation->OpenLink();
  conversation->ExecuteMacro(command, true);
  ViewerCommandSent = true;
  Log("DDEcall " + command);
  Log("DDEcall topic control");
  Log("DDEcall service SUMATRA");
  Log("DDEcall serviceApplication " + service_application);
  conversation->CloseLink();
}

std::string TTeX::RelativeSourcePath() {
  const std::string source_dir = RemoveAll(DirectoryPart(SourceFile) + "\\", '"');
  const std::string pdf_dir = RemoveAll(DirectoryPart(PDFFileName) + "\\", '"');
  const std::string name = RemoveAll(NamePart(SourceFile), '"');
  std::string result;
  if (source_dir == pdf_dir) {
    result = name;
  } else {
    result = ReplaceAll(ReplaceAllIgnoreCase(source_dir, pdf_dir, ""), "\\", "/") + name;
  }
  result = Trim(result);
  if (!Contains(result, "\"")) result = Quoted(result);
  return result;
}

std::string TTeX::SumatraExe() {
  const RegistryText install = os_.stores.RegistryReadText(
      RegistryRoot::LocalMachine, "\\Software\\SumatraPDF", "Install_Dir", RegistryView::Own);
  if (install.status == RegistryText::Status::NotText) {
    throw Failure("ERegistryException", "Invalid data type for 'Install_Dir'");
  }
  // A REG_EXPAND_SZ value is read expanded, as every program reads one. A
  // folder that is still not a full path would be taken relative to the
  // current folder, the project's, where anything may have been put: such
  // a value counts as absent.
  std::string folder = install.status == RegistryText::Status::Ok ? install.value : std::string();
  if (install.expandable) folder = os_.programs.ExpandEnvironment(folder);
  std::string candidate;
  if (IsFullyQualified(folder)) candidate = Expand(folder + "\\sumatrapdf.exe");
  if (Exists(candidate)) return candidate;
  // The viewer setting by the rule of every start; a bare name names no
  // file of its own, and one the rule does not find is passed over.
  const std::string viewer = ReadTeXSystem().userDefinedPDFViewer;
  if (!IsBareName(CutAsWindows(viewer))) {
    const ProgramStart start = ResolveProgram(QuoteIfSpaced(viewer), StartAs::Program);
    if (start.status == ProgramStart::Status::Found) return start.path;
    if (start.status == ProgramStart::Status::Refused) {
      Log("userDefinedPDFViewer not started: " + start.why);
    }
  }
  const std::string installed = InstalledSumatra(*this);
  return installed.empty() ? "sumatrapdf.exe" : installed;
}

}  // namespace pelvane
