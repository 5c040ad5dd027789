// The version list of a host executable with an arbitrary translation
// table and values, the window title built from it, and the value taken
// out of a version block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_files.h"
#include "front/host_window.h"
#include "platform/version_value.h"

namespace {

unsigned Little16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Each code names its table entry: language then code page, in hex.
void CheckCodes(const std::string& table, const std::vector<std::string>& codes) {
  if (codes.size() != table.size() / 4) __builtin_trap();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string& code = codes[i];
    if (code.size() != 8 || code.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      __builtin_trap();
    }
    if (std::strtoul(code.substr(0, 4).c_str(), nullptr, 16) != Little16(table, i * 4) ||
        std::strtoul(code.substr(4).c_str(), nullptr, 16) != Little16(table, i * 4 + 2)) {
      __builtin_trap();
    }
  }
}

// A value never reaches outside its block, and a string stops at its NUL.
void CheckValue(const std::string& bytes) {
  if (bytes.size() < 3) return;
  const std::size_t offset = static_cast<unsigned char>(bytes[0]);
  const std::uint32_t length = static_cast<unsigned char>(bytes[1]);
  const bool is_string = bytes[2] & 1;
  const std::vector<std::uint8_t> block(bytes.begin() + 3, bytes.end());
  const std::string value = pelvane::VersionValue(block, offset, length, is_string);
  if (offset >= block.size()) {
    if (!value.empty()) __builtin_trap();
    return;
  }
  if (value.size() > block.size() - offset) __builtin_trap();
  if (value != std::string(block.begin() + offset, block.begin() + offset + value.size())) {
    __builtin_trap();
  }
  if (is_string) {
    const std::size_t nul = value.find('\0');
    const bool ends_at_block = offset + value.size() == block.size();
    if (nul != std::string::npos || (!ends_at_block && block[offset + value.size()] != 0)) {
      __builtin_trap();
    }
  } else if (value.size() != std::min<std::size_t>(length, block.size() - offset)) {
    __builtin_trap();
  }
}

// A damaged program file: no read outside the file, and a tree found
// within a block stays within it when room follows the block.
void CheckDamagedFile(const std::string& bytes) {
  const pelvane::ReadAt read = [&bytes](std::uint64_t offset, void* out, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) __builtin_trap();
    std::memcpy(out, bytes.data() + offset, size);
    return true;
  };
  pelvane::VersionResourcesWithinFile(bytes.size(), read);
  std::vector<std::uint8_t> block(bytes.begin(), bytes.end());
  if (pelvane::VersionTreeWithinBlock(block)) {
    block.resize(block.size() * 2 + 8, 0);
    if (!pelvane::VersionTreeWithinBlock(block)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckValue(bytes);
  CheckDamagedFile(bytes);
  const std::size_t cut = bytes.find('\n');
  const std::string table = bytes.substr(0, cut);
  pelvane::testing::CallLog calls;
  pelvane::testing::FakeFiles files(calls);
  pelvane::testing::FakeFiles::VersionResource resource;
  resource.size = 1 + static_cast<std::uint32_t>(size);
  const std::vector<std::string> codes = pelvane::TranslationCodes(table);
  CheckCodes(table, codes);
  // The list the host's version resource gives, written out: its size,
  // then per translation its code, the values present in key order and
  // an end mark; an empty line for an empty translation table.
  std::vector<std::string> expected = {"VersionInfoSize = " + std::to_string(resource.size)};
  if (codes.empty()) expected.push_back("");
  for (const std::string& code : codes) {
    std::map<std::string, std::string> values;
    expected.push_back("Translation=" + code);
    if (cut != std::string::npos && code == "041204B0") {
      values["FileVersion"] = bytes.substr(cut + 1);
      values["CompanyName"] = "x";
      expected.push_back("x");
      expected.push_back(bytes.substr(cut + 1));
    }
    expected.push_back("<EOL>");
    resource.translations.emplace_back(code, values);
  }
  files.versions["C:\\Tovarin.exe"] = resource;
  std::vector<std::string> list;
  pelvane::GetVersionInfo(files, "C:\\Tovarin.exe", list);
  if (list != expected) __builtin_trap();
  // The title is made only from a list long enough to hold both lines, and
  // then holds them where they belong.
  const std::string title = pelvane::HostWindowTitle("Marsilia", list);
  if (list.size() < 7) {
    if (!title.empty()) __builtin_trap();
  } else if (title != "Tovarin for Marsilia ver " + list[4] + " (c)" + list[6]) {
    __builtin_trap();
  }
  return 0;
}
