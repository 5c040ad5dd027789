// The forward search: SumatraPDF opens the PDF at a source line and column.

#include "project/errors.h"
#include "project/tex.h"
#include "project/text.h"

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

}  // namespace

void TTeX::ShowPDF(std::uint8_t mode, std::int32_t line, std::int32_t column) {
  // Binding already showed a PDF that the edited file named, and left no
  // PDF name: a search without one would send the viewer an empty path,
  // or warn of a file with no name.
  if (PDFFileName.empty()) return;
  if (mode == ViewPDF && Contains(UpperAscii(ReadTeXSystem().userDefinedPDFViewer), "SUMATRA")) {
    SumatraForwardSearch(line, column);
  } else {
    DoAction(ViewPDF);
  }
}

void TTeX::SumatraForwardSearch(std::int32_t line, std::int32_t column) {
  // SumatraPDF reads the execute string of a non-Unicode client as UTF-8,
  // while our paths are ANSI: a Unicode conversation carries them intact.
  std::unique_ptr<DdeConversation> conversation = os_.dde.NewConversation(true);
  const std::string source = Trim(RelativeSourcePath());
  const std::string pdf = Quoted(Trim(RemoveAll(PDFFileName, '"')));
  const std::string command = "[ForwardSearch(" + pdf + "," + source + "," + std::to_string(line) +
                              "," + std::to_string(column) + ",0,1)]";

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
  const RegistryText install = os_.stores.RegistryReadText(RegistryRoot::LocalMachine,
                                                           "\\Software\\SumatraPDF", "Install_Dir");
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
  const std::string viewer = ReadTeXSystem().userDefinedPDFViewer;
  return Exists(viewer) ? viewer : "sumatrapdf.exe";
}

}  // namespace pelvane
