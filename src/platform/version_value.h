// What a version-information query answered, taken out of the block it
// points into, and the codes of the translation table. Pure rules on
// bytes; the Windows layer supplies the block, where the answer starts and
// the length the query reported.
#pragma once

#include <cstdint>
#include <functional>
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

// The largest version block a program file can give. A version resource
// is one VS_VERSIONINFO structure, whose length is a 16-bit count: at most
// 65,535 bytes. The block GetFileVersionInfoSizeA sizes holds that
// resource and room for the system's copies of its strings in the other
// character width (at most as many bytes again, or twice as many for
// 8-bit text widened to UTF-16): four times the largest resource bounds
// every block a real resource can need. A larger reported size is a
// damaged resource (a 16-bit program's tiny resource has been seen to
// give 4 GB), and counts as no version information.
constexpr std::uint32_t kMostVersionBlock = 4 * 65536;

// Reads `size` bytes at `offset` of a file into `out`; false when the file
// holds fewer bytes there.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// Whether a program file's version resources lie inside the file: for a
// 32/64-bit program (PE) every RT_VERSION resource of its resource
// directory and the directory entries leading to it, for a 16-bit one (NE)
// every RT_VERSION entry of its resource table. A resource reaching past
// the end of the file, or a directory that cannot be read within it, makes
// it false: the system would read past the file's end. An address is
// looked for, as the system looks for it, in the section whose bytes in the
// file (SizeOfRawData from its start) hold it: one only in the loaded tail
// of a section is in none, and makes it false. Any other file (no
// MZ header, another format) is not looked into and gives true. Every
// offset and size taken from the file is checked against `file_size`
// before it is used; the walk visits a bounded number of entries.
bool VersionResourcesWithinFile(std::uint64_t file_size, const ReadAt& read);

// Whether a version block's structure lies within the block, as
// VerQueryValueA walks it: the root's length no larger than the block, and
// down to the values Pelvane asks for (the root, StringFileInfo and
// VarFileInfo, a string table, a string or Var) each node's length at least
// its header, its key ending inside it, and its children inside it. Both
// the 32-bit layout (UTF-16 keys after a type word) and the 16-bit one
// (8-bit keys, no type word) are known by the root's key
// "VS_VERSION_INFO"; a block that holds neither is not sound.
bool VersionTreeWithinBlock(const std::vector<std::uint8_t>& block);

// The codes of a translation table's entries, in order: each four-byte
// entry's language, then its code page (little-endian 16-bit values), as
// eight upper-case hexadecimal digits ("041204B0"). A partial entry at the
// end counts for nothing.
std::vector<std::string> TranslationCodes(const std::string& table);

}  // namespace pelvane
