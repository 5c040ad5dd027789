// Command-line handling of the entry point: splitting the raw command line
// and the integer rule of the line and column arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelvane {

// Splits a raw command line: blanks and control characters separate
// arguments, double quotes group a value and are not part of it (there is
// no backslash escaping, so "C:\dir\" stays C:\dir\). Element 0 is the
// program.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// Leading blanks, an optional sign, then decimal digits or hexadecimal
// ones after $, x, X, 0x or 0X; the rest of the text must be digits.
// Returns nothing for any other text or a value that does not fit in 32
// bits; eight hexadecimal digits are a two's-complement value.
std::optional<std::int32_t> ParseInt32(const std::string& text);

inline std::int32_t ParseInt32Or(const std::string& text, std::int32_t fallback) {
  return ParseInt32(text).value_or(fallback);
}

}  // namespace pelvane
