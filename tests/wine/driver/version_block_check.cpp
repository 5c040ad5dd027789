// Reads each file's version block as Pelvane does (the file's resources
// checked against its size, GetFileVersionInfoSizeA/GetFileVersionInfoA,
// the block's tree checked against the block) and says what it got:
//
//   version_block_check.exe <file>...
//
// One line per file: "<file>\t" then "block <size>" (read), "size <size>"
// (the size was reported, the block could not be read) or "none" (no
// version information, or a damaged one). Exit code 0.
//
//   version_block_check.exe --reported <file>...
//
// One line per file: "<file>\treported <n>", the size
// GetFileVersionInfoSizeA reports for it, unchecked (0 for none).
#include <cstdint>
#include <cstdio>
#include <vector>

#include <cstring>

#include "platform/win32/win32_program.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--reported") == 0) {
    for (int i = 2; i < argc; ++i) {
      DWORD handle = 0;
      std::printf("%s\treported %lu\n", argv[i],
                  static_cast<unsigned long>(GetFileVersionInfoSizeA(argv[i], &handle)));
    }
    return 0;
  }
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
