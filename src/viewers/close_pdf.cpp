// Closing the project's PDF in the viewer that shows it.
#include "project/tex.h"
#include "project/text.h"

namespace pelvane {

void TTeX::ClosePDFAction() {
  if (!Exists(PDFFileName)) return;
  if (ReadTeXSystem().userDefinedPDFViewer.empty()) {
    AdobeClose();
    return;
  }
  // The host's own viewer closes the PDF itself.
  if (ReadTeXSystem().userDefinedPDFViewer == "Tovarin") return;
  const bool terminate = Contains(UpperAscii(ReadTeXSystem().userDefinedPDFViewer), "FOXIT") ||
                         Contains(UpperAscii(ReadTeXSystem().userDefinedPDFViewer), "PDFPLUS") ||
                         Contains(UpperAscii(FindViewerFor(PDFFileName)), "FOXIT") ||
                         Contains(UpperAscii(FindViewerFor(PDFFileName)), "PDFPLUS");
  if (terminate) {
    // Both fragments are tried whichever name matched above, so a hit on one viewer also ends
    // running processes of the other.
    TerminateByName("pdfplus");
    TerminateByName("foxit");
  } else {
    AdobeClose();
  }
}

// Goes through AdobeMacro, which puts a DocOpen of the same path before the command: the viewer
// receives [DocOpen(path)][DocClose(path)].
void TTeX::AdobeClose() {
  if (!Exists(PDFFileName)) return;
  AdobeMacro("DocClose");
}

// Matches the fragment anywhere in the executable's name, ignoring case, so "foxit" also hits
// "FoxitPDFReader.exe". Each matching process is ended, whatever document it shows; one that
// cannot be ended brings up a warning, and the loop goes on to the next.
void TTeX::TerminateByName(const std::string& name_fragment) {
  const std::string fragment = LowerAscii(name_fragment);
  for (const ProcessEntry& process : os_.programs.ProcessSnapshot()) {
    if (!Contains(LowerAscii(process.exe_file), fragment)) continue;
    if (!os_.programs.TerminateProcessById(process.id)) {
      os_.ui.Dialog(DialogType::Warning, DialogButtons::Ok,
                    u"\uC694\uCCAD\uD558\uC2E0 \uC2E4\uD589\uD504\uB85C\uADF8\uB7A8 "
                    u"\uB2EB\uAE30\uB97C \uD560 \uC218 \uC5C6\uC2B5\uB2C8\uB2E4.",
                    u"Warning");
    }
  }
  // "<name>를 닫습니다." in code page 949.
  Log(fragment + "\xB8\xA6 \xB4\xDD\xBD\xC0\xB4\xCF\xB4\xD9.");
}

}  // namespace pelvane
