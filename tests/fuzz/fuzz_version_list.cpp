// The version list of a host executable with an arbitrary translation
// table and values, and the window title built from it.
#include <cstdint>
#include <string>

#include "fake_files.h"
#include "front/host_window.h"
#include "platform/version_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\n');
  pelvane::testing::CallLog calls;
  pelvane::testing::FakeFiles files(calls);
  pelvane::testing::FakeFiles::VersionResource resource;
  resource.size = 1 + static_cast<std::uint32_t>(size);
  const std::vector<std::string> codes = pelvane::TranslationCodes(bytes.substr(0, cut));
  for (const std::string& code : codes) {
    if (code.size() != 8) __builtin_trap();
    std::map<std::string, std::string> values;
    if (cut != std::string::npos && code == "041204B0") {
      values["FileVersion"] = bytes.substr(cut + 1);
      values["CompanyName"] = "x";
    }
    resource.translations.emplace_back(code, values);
  }
  files.versions["C:\\Tovarin.exe"] = resource;
  std::vector<std::string> list;
  pelvane::GetVersionInfo(files, "C:\\Tovarin.exe", list);
  const std::string title = pelvane::HostWindowTitle("Marsilia", list);
  if (list.size() >= 7 && title.rfind("Tovarin for Marsilia ver ", 0) != 0) __builtin_trap();
  return 0;
}
