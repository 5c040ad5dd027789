// Adding a key to the bytes of an INI file without touching any other
// byte: comments, blank lines, spacing, line ends, the order of every
// section and the file's encoding stay exactly as the user left them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelvane {

// How the system's profile functions read a file that begins with the
// UTF-8 byte-order mark (EF BB BF): as a mark, so that a section header
// right after it is one; or as three bytes of the first line, so that
// such a header is none. Microsoft documents neither, and systems differ.
enum class MarkReading { Mark, PartOfFirstLine };

// Returns `bytes` with the line "key=value" added at the end of the first
// `section` (found without regard to ASCII case) that the system reads,
// or with the section and the line appended when the file has none. The
// new lines end the way the file's first line does (CR LF when it has
// none). A UTF-16 file (little- or big-endian, with its mark) gets the
// lines in UTF-16; every byte of the file is kept, an odd last one too.
std::string InsertProfileKey(const std::string& bytes, const std::string& section,
                             const std::string& key, const std::string& value,
                             MarkReading reading = MarkReading::Mark);

// Whether a section named `section` holds `key` in any reading of the
// file: every section of that name counts, the one right after a UTF-8
// mark too, in the file's encoding.
bool HoldsProfileKey(const std::string& bytes, const std::string& section, const std::string& key);

// The keys of the `section` whose header follows a UTF-8 mark at the very
// start of the file; nothing when the file does not begin so.
std::optional<std::vector<std::string>> KeysAfterUtf8Mark(const std::string& bytes,
                                                          const std::string& section);

}  // namespace pelvane
