// What a version-information query answered, taken out of the block it
// points into, and the codes of the translation table. Pure rules on
// bytes; the Windows layer supplies the block, where the answer starts and
// the length the query reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelvane {

// A string value runs from `offset` to its terminating NUL, never past the
// end of `block`: the length the query reports is counted in characters,
// and for double-byte text that is fewer than the ANSI bytes, so it cannot
// bound the text. Any other value (the translation table) is `length`
// bytes, cut at the end of the block. An offset outside the block gives "".
std::string VersionValue(const std::vector<std::uint8_t>& block, std::size_t offset,
                         std::uint32_t length, bool is_string);

// The buffer GetFileVersionInfoA fills from a program's version resource
// (`resource`, `size` bytes, as LoadResource gives it), and of the size
// GetFileVersionInfoSizeA reports for it: twice the resource and four
// bytes more. The resource stands at the start and "FE2X" right after the
// length the structure gives itself, when that fits; the rest is zero, the
// room where VerQueryValueA keeps its ANSI copies of strings. Empty for a
// resource too short to hold the length or too large for that size.
std::vector<std::uint8_t> VersionBlock(const std::uint8_t* resource, std::size_t size);

// The codes of a translation table's entries, in order: each four-byte
// entry's language, then its code page (little-endian 16-bit values), as
// eight upper-case hexadecimal digits ("041204B0"). A partial entry at the
// end counts for nothing.
std::vector<std::string> TranslationCodes(const std::string& table);

}  // namespace pelvane
