// What the recording fakes share: the one log of calls, written in order
// by every fake a test builds, and case-insensitive names.
#pragma once

#include <string>
#include <vector>

namespace pelvane::testing {

struct CallLog : std::vector<std::string> {
  std::vector<std::string> StartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : *this) {
      if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    }
    return out;
  }
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The bytes of a UTF-16LE file with its BOM, from ASCII text, and back.
std::string Utf16File(const std::string& ascii);
std::string FromUtf16File(const std::string& bytes);

// UTF-16 text of a test literal (ASCII only) for comparisons.
std::u16string U16(const std::string& ascii);
std::string Narrow(const std::u16string& text);  // for messages; non-ASCII as \uXXXX

}  // namespace pelvane::testing
