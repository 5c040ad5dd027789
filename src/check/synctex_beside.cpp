/*
 * Judges from file names and ages alone whether a viewer can use the SyncTeX data of a PDF, and
 * puts the verdict into one line for the host. LookBesidePdf gathers the names and ages and picks
 * a cause, SyncTeXCauseLine words it, and TellSyncTeXCause joins the two after a forward search.
 * An empty line means there is nothing to tell.
 */
#include "check/synctex_beside.h"

#include "project/tex.h"
#include "project/text.h"

namespace pelvane {

SyncTeXBeside LookBesidePdf(Files& files, const std::string& pdf) {
  SyncTeXBeside beside;
  const std::string base = ChangeExtension(pdf, "");
  beside.pdf_age = files.FileAge(pdf);
  for (const char* ending : {".synctex.gz", ".synctex"}) {
    const std::string name = base + ending;
    if (files.FileExists(name)) {
      // The compressed name comes first in the loop, so when both exist it becomes finished, and
      // the age of the plain one is not looked at.
      if (beside.finished.empty()) beside.finished = name;
      else beside.other = name;
    }
    if (beside.busy.empty() && files.FileExists(name + "(busy)")) beside.busy = name + "(busy)";
  }
  if (!beside.finished.empty()) beside.finished_age = files.FileAge(beside.finished);
  if (!beside.busy.empty()) beside.busy_age = files.FileAge(beside.busy);
  // A finished file outranks a busy one: with both there the cause is Older or Fine, while busy
  // stays filled in.
  if (beside.finished.empty()) {
    beside.cause = beside.busy.empty() ? SyncTeXBeside::Cause::Missing : SyncTeXBeside::Cause::Busy;
  } else if (beside.pdf_age >= 0 && beside.finished_age >= 0 &&
             beside.finished_age < beside.pdf_age) {
    beside.cause = SyncTeXBeside::Cause::Older;
  } else {
    // Equal ages end here, and so does a negative age on either side, which rules out the
    // comparison.
    beside.cause = SyncTeXBeside::Cause::Fine;
  }
  return beside;
}

std::string SyncTeXCauseLine(const SyncTeXBeside& beside, const std::string& pdf) {
  switch (beside.cause) {
    case SyncTeXBeside::Cause::Fine: return std::string();
    case SyncTeXBeside::Cause::Missing:
      return "SyncTeX: no " + NamePart(ChangeExtension(pdf, ".synctex.gz")) + " beside " + pdf +
             ": the viewer cannot find the line. Compile with -synctex=1.";
    case SyncTeXBeside::Cause::Busy:
      return "SyncTeX: only " + beside.busy +
             " is there, left by a compile that has not finished or has failed: the viewer "
             "cannot read it. Let the compile end, or compile again.";
    case SyncTeXBeside::Cause::Older:
      return "SyncTeX: " + beside.finished + " is older than " + NamePart(pdf) +
             ": the viewer may jump to the wrong place. Compile again with -synctex=1.";
  }
  return std::string();
}

void TellSyncTeXCause(TTeX& tex) {
  // Only a forward search the viewer was sent can miss its line.
  if (!tex.ViewerCommandSent || tex.PDFFileName.empty() || !tex.Exists(tex.PDFFileName)) return;
  const std::string line =
      SyncTeXCauseLine(LookBesidePdf(tex.os().files, tex.PDFFileName), tex.PDFFileName);
  if (!line.empty()) tex.SendMessage_COPYDATA(0, kLogMessage, tex.NameForReport(line));
}

}  // namespace pelvane
