// Adding a key to the bytes of an INI file without touching any other
// byte: comments, blank lines, spacing, line ends and the order of every
// section stay exactly as the user left them.
#pragma once

#include <string>

namespace pelvane {

// Returns `bytes` with the line "key=value" added at the end of
// `section` (found without regard to ASCII case), or with the section
// and the line appended when the file has no such section. The new lines
// end the way the file's first line does (CR LF when it has none).
std::string InsertProfileKey(const std::string& bytes, const std::string& section,
                             const std::string& key, const std::string& value);

}  // namespace pelvane
