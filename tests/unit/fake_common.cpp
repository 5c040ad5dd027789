/*
 * Compares names without regard to ASCII case and turns test text into UTF-16 and back.
 */
#include "fake_common.h"

#include <cstdio>

#include "project/text.h"

namespace pelvane::testing {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return LowerAscii(a) < LowerAscii(b);
}

std::string Utf16File(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string FromUtf16File(const std::string& bytes) {
  std::string out;
  // Starts after the two BOM bytes and keeps the low byte of each pair, so only ASCII survives the
  // round trip. An odd byte at the end is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) out.push_back(bytes[i]);
  return out;
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 128) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace pelvane::testing
