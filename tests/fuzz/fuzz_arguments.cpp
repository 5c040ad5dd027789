// The command line and the integer rule of the line and column.
#include <cstdint>
#include <string>

#include "front/args.h"
#include "project/text.h"

namespace {

bool Separator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = pelvane::SplitCommandLine(text);
  // Quotes only group: no argument keeps one, and no byte is made up, so
  // the arguments together are never longer than the line without its
  // quotes and separators outside them.
  std::size_t total = 0;
  for (const std::string& arg : args) {
    if (arg.find('"') != std::string::npos) __builtin_trap();
    total += arg.size();
    pelvane::ParseInt32(arg);
  }
  std::size_t kept = 0;
  for (char c : text) kept += c != '"';
  if (total > kept) __builtin_trap();
  // Round trip: each argument written back in quotes splits to itself. An
  // argument without separators is also itself unquoted.
  std::string quoted, bare;
  bool bare_ok = true;
  for (const std::string& arg : args) {
    quoted += " \"" + arg + "\"";
    bare += " " + arg;
    for (char c : arg) bare_ok = bare_ok && !Separator(c);
    bare_ok = bare_ok && !arg.empty();
  }
  if (pelvane::SplitCommandLine(quoted) != args) __builtin_trap();
  if (bare_ok && pelvane::SplitCommandLine(bare) != args) __builtin_trap();

  const auto value = pelvane::ParseInt32(text);
  // A decimal value read back must print as the same number.
  if (value && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() < 10 && std::to_string(*value) != std::to_string(std::stoll(text))) {
    __builtin_trap();
  }
  return 0;
}
