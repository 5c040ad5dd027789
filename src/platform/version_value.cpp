#include "platform/version_value.h"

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

}  // namespace pelvane
