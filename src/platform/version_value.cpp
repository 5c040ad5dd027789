#include "platform/version_value.h"

#include <algorithm>
#include <cstdio>

namespace pelvane {

std::string VersionValue(const std::vector<std::uint8_t>& block, std::size_t offset,
                         std::uint32_t length, bool is_string) {
  if (offset >= block.size()) return std::string();
  const std::size_t room = block.size() - offset;
  std::size_t n = 0;
  if (is_string) {
    while (n < room && block[offset + n] != 0) ++n;
  } else {
    n = length < room ? length : room;
  }
  return std::string(reinterpret_cast<const char*>(block.data()) + offset, n);
}

std::vector<std::uint8_t> VersionBlock(const std::uint8_t* resource, std::size_t size) {
  // The reported size is a 32-bit count.
  constexpr std::size_t kMostResource = (0xFFFFFFFFu - 4) / 2;
  if (resource == nullptr || size < 2 || size > kMostResource) return {};
  std::vector<std::uint8_t> block(size * 2 + 4, 0);
  std::copy(resource, resource + size, block.begin());
  const std::size_t length = resource[0] | (static_cast<std::size_t>(resource[1]) << 8);
  static const std::uint8_t kSignature[4] = {'F', 'E', '2', 'X'};
  if (length + sizeof kSignature <= block.size()) {
    std::copy(kSignature, kSignature + sizeof kSignature, block.begin() + length);
  }
  return block;
}

std::vector<std::string> TranslationCodes(const std::string& table) {
  const auto little16 = [&table](std::size_t at) {
    return static_cast<unsigned char>(table[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(table[at + 1])) << 8);
  };
  std::vector<std::string> codes;
  for (std::size_t entry = 0; entry < table.size() / 4; ++entry) {
    char code[9];
    std::snprintf(code, sizeof code, "%.4X%.4X", little16(entry * 4), little16(entry * 4 + 2));
    codes.push_back(code);
  }
  return codes;
}

}  // namespace pelvane
