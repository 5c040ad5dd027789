// Command-line handling of the entry point: splitting the raw command line.
#pragma once

#include <string>
#include <vector>

namespace pelvane {

// Splits a raw command line: blanks and control characters separate
// arguments, double quotes group a value and are not part of it (there is
// no backslash escaping, so "C:\dir\" stays C:\dir\). Element 0 is the
// program.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

}  // namespace pelvane
