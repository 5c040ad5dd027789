// The command line and the integer rule of the line and column.
#include <cstdint>
#include <string>

#include "front/args.h"
#include "project/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& arg : pelvane::SplitCommandLine(text)) {
    if (arg.size() > text.size()) __builtin_trap();
    pelvane::ParseInt32(arg);
  }
  const auto value = pelvane::ParseInt32(text);
  // A decimal value read back must print as the same number.
  if (value && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() < 10 && std::to_string(*value) != std::to_string(std::stoll(text))) {
    __builtin_trap();
  }
  return 0;
}
