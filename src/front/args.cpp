#include "front/args.h"

namespace pelvane {

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t i = 0, n = command_line.size();
  for (;;) {
    while (i < n && separator(command_line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    while (i < n && !separator(command_line[i])) {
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

std::optional<std::int32_t> ParseInt32(const std::string& text) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return std::nullopt;

  std::uint64_t value = 0;
  for (; i < n; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }

  if (hex) {
    // Eight hex digits are the 32 bits of a two's-complement value.
    auto bits = static_cast<std::uint32_t>(value);
    std::int64_t v = bits >= 0x80000000u ? static_cast<std::int64_t>(bits) - 0x100000000LL
                                         : static_cast<std::int64_t>(bits);
    if (negative) v = -v;
    if (v > 2147483647LL) v -= 0x100000000LL;  // -(-2^31) wraps as the 32-bit value does
    return static_cast<std::int32_t>(v);
  }
  std::int64_t v = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace pelvane
