// Reads each file's version block as Pelvane does (the file's resources
// checked against its size, GetFileVersionInfoSizeA/GetFileVersionInfoA,
// the block's tree checked against the block) and says what it got:
//
//   version_block_check.exe <file>...
//
// One line per file: "<file>\t" then "block <size>" (read), "size <size>"
// (the size was reported, the block could not be read) or "none" (no
// version information, or a damaged one). Exit code 0.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/win32/win32_program.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<std::uint8_t> block;
    std::uint32_t size = 0;
    pelvane::win32_detail::SystemVersionBlock(argv[i], size, block);
    if (size == 0) {
      std::printf("%s\tnone\n", argv[i]);
    } else {
      std::printf("%s\t%s %u\n", argv[i], block.empty() ? "size" : "block",
                  static_cast<unsigned>(size));
    }
  }
  return 0;
}
