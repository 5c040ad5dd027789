// What a version-information query answered, taken out of the block it
// points into. Pure rules on bytes; the Windows layer supplies the block,
// where the answer starts and the length the query reported.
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

}  // namespace pelvane
