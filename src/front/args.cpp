/*
 * Scans once with a single index and rejects nothing: even malformed quoting yields arguments.
 */
#include "front/args.h"

namespace pelvane {

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  // Unsigned, so that bytes above 127 stay text where char is signed.
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t i = 0, n = command_line.size();
  for (;;) {
    while (i < n && separator(command_line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    while (i < n && !separator(command_line[i])) {
      // Quotes may open mid-argument: a"b c"d gives ab cd. An unclosed quote runs to the end.
      if (command_line[i] == '"') {
        for (++i; i < n && command_line[i] != '"'; ++i) arg.push_back(command_line[i]);
        if (i < n) ++i;  // the closing quote
      } else {
        arg.push_back(command_line[i++]);
      }
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace pelvane
