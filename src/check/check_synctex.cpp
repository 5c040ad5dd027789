// The SyncTeX file's content, for the check's report.
#include "check/check_report.h"

namespace pelvane {

SyncTeXFindings ReadSyncTeXContent(Os&, const SharedOpen&, const std::string&, const std::string&,
                                   std::int32_t) {
  SyncTeXFindings found;
  found.lines.push_back("  Content: not read in this build");
  return found;
}

}  // namespace pelvane
