// The magic comments of a TeX file's leading lines, one line at a time:
// the rule binding applies, and the check reports by.
#pragma once

#include <optional>
#include <string>

namespace pelvane {

// The main file a line names: the text after its first "=", trimmed, when
// the line carries PROJECTMAIN or "!TEX ROOT" (ASCII case ignored) and an
// "="; none otherwise. The value is as written: no quotes removed.
std::optional<std::string> MainFileComment(const std::string& line);

// The program a "!TEX PROGRAM" line with an "=" names, trimmed and
// lower-cased; none for another line.
std::optional<std::string> ProgramComment(const std::string& line);

}  // namespace pelvane
