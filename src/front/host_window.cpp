#include "front/host_window.h"

#include <cstdio>
#include <exception>

namespace pelvane {
namespace {

const char* const kVersionInfoKeys[] = {
    "CompanyName",    "FileDescription",  "FileVersion", "InternalName", "LegalCopyright",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments",
};

unsigned Little16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

}  // namespace

void GetVersionInfo(Os& os, const std::string& file_name, std::vector<std::string>& list) {
  try {
    const std::uint32_t size = os.VersionInfoSize(file_name);
    if (size == 0) {
      list.push_back("No version information found");
      return;
    }
    std::vector<std::uint8_t> block(size, 0);
    list.push_back("VersionInfoSize = " + std::to_string(size));
    if (!os.VersionInfo(file_name, block)) return;

    std::string table;
    if (!os.VersionQuery(block, "\\VarFileInfo\\Translation", table) || table.size() < 4) {
      list.push_back(std::string());
      return;
    }
    for (std::size_t entry = 0; entry < table.size() / 4; ++entry) {
      char code[9];
      std::snprintf(code, sizeof code, "%.4X%.4X", Little16(table, entry * 4),
                    Little16(table, entry * 4 + 2));
      list.push_back(std::string("Translation=") + code);
      for (const char* key : kVersionInfoKeys) {
        std::string value;
        if (os.VersionQuery(block, std::string("\\StringFileInfo\\") + code + "\\" + key, value)) {
          list.push_back(value);
        }
      }
      list.push_back("<EOL>");
    }
  } catch (const std::exception&) {
    list.push_back(std::string());
  }
}

std::string HostWindowTitle(const std::string& system_name, const std::vector<std::string>& list) {
  if (list.size() < 7) return std::string();
  return "Tovarin for " + system_name + " ver " + list[4] + " (c)" + list[6];
}

void FindHostWindow(TTeX& tex) {
  Os& os = tex.os();
  std::vector<std::string> list;
  const std::string host = tex.Expand(os.GetEnv("VESKO_BIN") + "\\Tovarin.exe");
  GetVersionInfo(os, host, list);
  const TTeXSystem settings = tex.ReadTeXSystem();
  // Without the two version lines the title cannot be formed; looking for
  // a window with a made-up title could only find the wrong one.
  const std::string title = HostWindowTitle(settings.SystemName, list);
  if (!title.empty()) {
    const WindowHandle window = os.FindWindowByTitle(title);
    if (window != 0) tex.HostWindow = window;
  }
  tex.WaitForTools = false;
}

}  // namespace pelvane
