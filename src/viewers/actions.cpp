// DoAction: showing the project's outputs and running its tools.
#include <cmath>
#include <cstdlib>

#include "platform/program_search.h"
#include "project/tex.h"
#include "project/text.h"

namespace pelvane {
namespace {

// How the configured viewer is started: a batch file (.bat, .cmd) or a
// shortcut (.lnk) that the user named by its full path runs as such; any
// other name by the rule of programs, which refuses a bare or relative
// name that leads to a batch file or a shortcut.
StartAs ViewerStart(const std::string& viewer) {
  std::string name = viewer;
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  name = CutAsWindows(name);
  if (!IsFullyQualified(name)) return StartAs::Program;
  const std::string extension = ExtensionOf(name);
  if (EqualsIgnoreCase(extension, ".bat") || EqualsIgnoreCase(extension, ".cmd")) {
    return StartAs::CmdOrBatch;
  }
  if (EqualsIgnoreCase(extension, ".lnk")) return StartAs::Shortcut;
  return StartAs::Program;
}

// Reads a version such as "11.0" or "11,0": "." always counts as the
// decimal separator, and so does the locale's own. Not a number: 0.
double ParseVersion(const std::string& text, char locale_separator) {
  const std::string trimmed = Trim(text);
  std::string normalized;
  for (char c : trimmed) normalized.push_back(c == locale_separator ? '.' : c);
  std::size_t i = 0, n = normalized.size();
  if (i < n && (normalized[i] == '+' || normalized[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && normalized[i] >= '0' && normalized[i] <= '9') ++i, ++digits;
  if (i < n && normalized[i] == '.') {
    ++i;
    while (i < n && normalized[i] >= '0' && normalized[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (normalized[i] == 'e' || normalized[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (normalized[j] == '+' || normalized[j] == '-')) ++j;
    std::size_t exponent_digits = 0;
    while (j < n && normalized[j] >= '0' && normalized[j] <= '9') ++j, ++exponent_digits;
    if (exponent_digits == 0) return 0;
    i = j;
  }
  if (i != n) return 0;
  return std::strtod(normalized.c_str(), nullptr);
}

}  // namespace

std::string ReadAcrobatVersion(SettingsStores& stores) {
  const RegistryText version = stores.RegistryReadText(
      RegistryRoot::ClassesRoot, "AcroExch.FDFDoc\\AcrobatVersion", "", RegistryView::Own);
  return version.status == RegistryText::Status::Ok ? version.value : std::string();
}

std::string AcrobatDdeService(SettingsStores& stores, UserInterface& ui) {
  const double version = ParseVersion(ReadAcrobatVersion(stores), ui.LocaleDecimalSeparator());
  if (version > 10) return "Acroview";
  const double truncated = std::trunc(version);
  // Beyond what a 64-bit integer holds the truncation fails.
  if (!(truncated >= -9.2e18)) return "Acroview";
  return "AcroviewR" + std::to_string(static_cast<long long>(truncated));
}

bool TTeX::ReadsSettings(std::uint8_t code) {
  return code == ViewDVI || code == ViewPDF || code == ClosePDF;
}

void TTeX::DoAction(std::uint8_t code) {
  // An action whose reading of the settings would make the lookups starts
  // them ahead and collects them after its work: its own tool starts and
  // its viewer command do not wait on them.
  const bool own_lookups = ReadsSettings(code) && FontConfigFile.empty() && !lookups_;
  if (own_lookups) StartFontConfigLookups();
  RunAction(code);
  if (own_lookups) CollectFontConfigLookups();
}

void TTeX::RunAction(std::uint8_t code) {
  switch (code) {
    case OpenTeX:
      LaunchToolShown("", QuotedFileName, "", false, StartAs::Document, "OpenTeX");
      break;
    case ViewDVI: {
      const TTeXSystem settings = ReadTeXSystem();
      const std::string name = ChangeExtension(FileName, "");
      if (settings.IsTeXLive) {
        if (!os_.stores.RegistryWriteDword(RegistryRoot::CurrentUser,
                                           "\\Software\\SHIMA\\DVIOUT\\para0", "multi", 1)) {
          Log("cannot write to registry for excute only one instance of DVIOUT");
        }
        // The batch file runs in cmd, which reads its arguments' names.
        const std::optional<std::string> argument =
            ForCmd(name, u"The DVI file was not shown", "dviout.bat");
        if (!argument) break;
        LaunchTool("dvi", "dviout.bat", *argument, false, false, true, StartAs::CmdOrBatch);
      } else {
        LaunchTool("dvi", "dviout", "-1 " + QuoteIfSpaced(name), false, true, true);
      }
      break;
    }
    case ViewPDF: {
      const std::string viewer = ReadTeXSystem().userDefinedPDFViewer;
      if (viewer.empty()) {
        AdobeOpen();
        break;
      }
      const std::string upper = UpperAscii(viewer);
      const StartAs as = ViewerStart(viewer);
      std::string parameters = QuoteIfSpaced(PDFFileName);
      if (as == StartAs::CmdOrBatch) {
        const std::optional<std::string> argument =
            ForCmd(PDFFileName, u"The PDF was not shown", "userDefinedPDFViewer");
        if (!argument) break;
        parameters = *argument;
      }
      if (Contains(upper, "FOXIT") || Contains(upper, "PDFPLUS")) {
        parameters = " -NoRegister " + parameters;
      }
      LaunchToolShown("pdf", QuoteIfSpaced(viewer), parameters, false, as, "userDefinedPDFViewer");
      break;
    }
    case ClosePDF: ClosePDFAction(); break;
    case ViewPS:
      LaunchToolShown("ps", QuoteIfSpaced(ChangeExtension(FileName, ".ps")), "", false,
                      StartAs::Document, "ViewPS");
      break;
    case MakeBB: RunExtractBB(); break;
    case NotYetAvailable:
      os_.ui.Dialog(DialogType::Warning, DialogButtons::Ok,
                    u"\uC544\uC9C1 \uAE30\uB2A5\uC774 \uC5C6\uC2B5\uB2C8\uB2E4.", u"Warning");
      break;
    case MakeIndex: {
      // VESKO_BIN as the run found it where it started, never against the
      // project's folder.
      const std::string batch = InVeskoBin("vavoruderize.bat");
      // Without the batch path cmd would take the base name for the command
      // and look for it in the project folder first.
      if (batch.empty()) break;
      // Every name goes to cmd quoted for it, so that none can add or
      // redirect commands; a name holding % or ! is not passed at all.
      const std::u16string not_done = u"The index was not made";
      const std::optional<std::string> base = ForCmd(BaseName, not_done, "vavoruderize.bat");
      if (!base) break;
      const std::optional<std::string> batch_path = ForCmd(batch, not_done, "vavoruderize.bat");
      if (!batch_path) break;
      std::string command =
          *batch_path + " " + *base + " & dir " + *QuoteForCmd(BaseName + ".ind") + " & pause";
      // A line that begins with a quote loses its first and last quote to
      // cmd /c: one more pair keeps a quoted batch path whole.
      if (!command.empty() && command[0] == '"') command = '"' + command + '"';
      const std::string parameters = "/c " + command;
      LaunchToolShown("", "cmd", parameters, true, StartAs::CmdOrBatch);
      break;
    }
    default: break;
  }
}

void TTeX::AdobeOpen() {
  if (!Exists(PDFFileName)) return;
  AdobeMacro("FileOpen");
}

std::string TTeX::AdobeServiceApplication(std::string& why) {
  why.clear();
  // The association may name any file (a batch file, a script): the
  // program it names starts by the rule of every start, or not at all.
  const std::string associated = FindViewerFor(PDFFileName);
  if (Trim(associated).empty()) return std::string();
  const ProgramStart start = ResolveProgram(associated, StartAs::Program);
  if (start.status == ProgramStart::Status::Found) return QuoteIfSpaced(start.path);
  why = start.why;
  return std::string();
}

void TTeX::AdobeMacro(const std::string& command) {
  std::unique_ptr<DdeConversation> conversation = os_.dde.NewConversation(false);
  std::string why;
  conversation->SetServiceApplication(AdobeServiceApplication(why));
  if (!conversation->SetLink(AcrobatDdeService(os_.stores, os_.ui), "Control")) {
    // Only a start that was needed and refused is one the user missed.
    if (!why.empty()) NotStarted("Adobe Reader", why);
    Log("DDEcall Cannot connect to Adobe");
    return;
  }
  conversation->OpenLink();
  const std::string path = QuoteForDdeMacro(PDFFileName);
  const std::string macro = "[DocOpen(" + path + ")][" + command + "(" + path + ")]";
  conversation->ExecuteMacro(macro, true);
  conversation->CloseLink();
  Log("DDEcall acroview, control " + macro);
}

}  // namespace pelvane
