// The command's run sequence: `Pelvane TeX_filename line_no column_no`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os.h"

namespace pelvane {

// Runs the whole command on the raw command line; returns the exit code:
// 0 after a complete run or the usage text, 1 after a failure that no
// step handled (reported in one line on standard error).
int RunCommand(Os& os, const std::string& command_line);

class TTeX;

// The run's sequence on its object, for the command and for the check
// alike: the host's window, the binding to `file`, the viewer at the line,
// the SyncTeX cause told, the lookups collected. `bound`, when given, is
// called once the file is bound.
void ShowAtLine(TTeX& tex, const std::string& file, std::int32_t line, std::int32_t column,
                const std::function<void()>& bound = {});

// The one place that tells a failure nothing handled: called from a catch
// block, it writes one line naming the failure's kind and message to
// standard error.
void TellFailure(Os& os);

}  // namespace pelvane
