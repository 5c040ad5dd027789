// The SyncTeX file beside a PDF, as far as its name and time tell: there,
// missing, older than the PDF, or left busy by a compile that did not
// finish. The run tells the host the cause it sees; the check reports it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace pelvane {

class TTeX;

struct SyncTeXBeside {
  enum class Cause { Fine, Missing, Busy, Older };
  Cause cause = Cause::Missing;
  std::string finished;  // <base>.synctex.gz or <base>.synctex; "" when neither is there
  std::string other;     // the second of the two, when both are there
  std::string busy;      // <base>.synctex.gz(busy) or <base>.synctex(busy); "" when none
  std::int64_t pdf_age = -1, finished_age = -1, busy_age = -1;
};

// Looks beside `pdf` (which should exist). A busy file with no finished
// one is Busy; a finished one older than the PDF is Older.
SyncTeXBeside LookBesidePdf(Files& files, const std::string& pdf);

// The one log line for a cause, with what to do; "" for Fine.
std::string SyncTeXCauseLine(const SyncTeXBeside& beside, const std::string& pdf);

// After the viewer's command of a forward search: tells the host, in one
// log line, the cause it can see of a jump that cannot land. Reads names
// and times only, never the SyncTeX file's content.
void TellSyncTeXCause(TTeX& tex);

}  // namespace pelvane
