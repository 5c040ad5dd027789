#include "project/text.h"

namespace pelvane {
namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool IsPathDelimiter(char c) { return c == '\\' || c == ':'; }

// Index of the last backslash or colon, or npos.
std::size_t LastDelimiter(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

// Index of the dot that starts the extension, or npos.
std::size_t ExtensionStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '.') return i - 1;
    if (IsPathDelimiter(c)) break;
  }
  return std::string::npos;
}

}  // namespace

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperChar(c);
  return text;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerChar(c);
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return UpperAscii(a) == UpperAscii(b);
}

std::string RemoveAll(const std::string& text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char x : text) {
    if (x != c) out.push_back(x);
  }
  return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos).append(to);
  }
  return out.append(text, pos, std::string::npos);
}

std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& from,
                                 const std::string& to) {
  if (from.empty()) return text;
  const std::string upper_text = UpperAscii(text);
  const std::string upper_from = UpperAscii(from);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = upper_text.find(upper_from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos).append(to);
  }
  return out.append(text, pos, std::string::npos);
}

std::string DirectoryPart(const std::string& path) {
  std::size_t last = LastDelimiter(path);
  if (last == std::string::npos) return std::string();
  std::size_t length = last + 1;
  if (last > 0 && path[last] == '\\' && !IsPathDelimiter(path[last - 1])) --length;
  return path.substr(0, length);
}

std::string NamePart(const std::string& path) {
  std::size_t last = LastDelimiter(path);
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string ExtensionOf(const std::string& path) {
  std::size_t dot = ExtensionStart(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
  std::size_t dot = ExtensionStart(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string QuoteIfSpaced(const std::string& text) {
  std::string trimmed = Trim(text);
  if (trimmed.find(' ') == std::string::npos) return trimmed;
  return '"' + trimmed + '"';
}

std::string QuoteForCmd(const std::string& text) {
  std::string trimmed = Trim(text);
  if (trimmed.find_first_of(" &|<>^()%!\"") == std::string::npos) return trimmed;
  // A double quote cannot occur in a Windows file name; drop any so the
  // quoting cannot be closed early.
  return '"' + RemoveAll(trimmed, '"') + '"';
}

std::string QuoteForDdeMacro(const std::string& path) {
  if (path.find_first_of(" \t()[],\"") == std::string::npos) return path;
  return '"' + ReplaceAll(path, "\"", "\"\"") + '"';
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
