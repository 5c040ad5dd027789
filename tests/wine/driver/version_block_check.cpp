// Reads each file's version block both ways, the quick one Pelvane uses
// and the system's GetFileVersionInfoSizeA/GetFileVersionInfoA, and says
// whether they agree, byte for byte and in the size:
//
//   version_block_check.exe <file>...
//
// One line per file: "<file>\tquick <size>|none\tsystem <size>|none\t"
// then "same" or "DIFFERENT" (where the quick reading found a block) or
// "system only" or "none". Exit code 0 when no file reads differently.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32_program.h"

int main(int argc, char** argv) {
  int different = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::uint8_t> quick, system;
    std::uint32_t system_size = 0;
    const bool has_quick = pelvane::win32_detail::QuickVersionBlock(argv[i], quick);
    const bool has_system = pelvane::win32_detail::SystemVersionBlock(argv[i], system_size, system);
    const char* verdict = has_system ? "system only" : "none";
    if (has_quick) {
      const bool same = has_system && quick == system && system_size == quick.size();
      verdict = same ? "same" : "DIFFERENT";
      if (!same) ++different;
    }
    std::printf("%s\tquick %s\tsystem %s\t%s\n", argv[i],
                has_quick ? std::to_string(quick.size()).c_str() : "none",
                has_system ? std::to_string(system_size).c_str() : "none", verdict);
  }
  return different == 0 ? 0 : 1;
}
