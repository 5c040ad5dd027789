// The version list of a host executable with an arbitrary translation
// table and values, and the window title built from it.
#include <cstdint>
#include <string>

#include "fake_os.h"
#include "front/host_window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\n');
  pelvane::testing::FakeOs os;
  pelvane::testing::FakeOs::VersionResource resource;
  resource.size = 1 + static_cast<std::uint32_t>(size);
  resource.values["\\VarFileInfo\\Translation"] = bytes.substr(0, cut);
  if (cut != std::string::npos) {
    resource.values["\\StringFileInfo\\041204B0\\FileVersion"] = bytes.substr(cut + 1);
    resource.values["\\StringFileInfo\\041204B0\\CompanyName"] = "x";
  }
  os.versions["C:\\Tovarin.exe"] = resource;
  std::vector<std::string> list;
  pelvane::GetVersionInfo(os, "C:\\Tovarin.exe", list);
  const std::string title = pelvane::HostWindowTitle("Marsilia", list);
  if (list.size() >= 7 && title.rfind("Tovarin for Marsilia ver ", 0) != 0) __builtin_trap();
  return 0;
}
