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

// UTF-16 text of a test literal (ASCII only) for comparisons.
std::u16string U16(const std::string& ascii);
std::string Narrow(const std::u16string& text);  // for messages; non-ASCII as \uXXXX

}  // namespace pelvane::testing
