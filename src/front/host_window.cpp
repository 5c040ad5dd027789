/*
 * Turns the version resource of Tovarin.exe and the system name from the settings into an exact
 * window title, then searches for that title. GetVersionInfo flattens the resource into a list of
 * lines that HostWindowTitle reads by position, so the two must change together. A failed read
 * leaves the list short, which gives an empty title and no search.
 */
#include "front/host_window.h"

#include <iterator>

namespace pelvane {
namespace {

// HostWindowTitle depends on this order: moving a key among the first five changes which lines it
// picks.
const char* const kVersionInfoKeys[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments",
};

}  // namespace

void GetVersionInfo(Files& files, const std::string& file_name, std::vector<std::string>& list) {
  static const std::vector<std::string> keys(std::begin(kVersionInfoKeys),
                                             std::end(kVersionInfoKeys));
  const VersionStrings version = files.ReadVersionStrings(file_name, keys);
  if (version.size == 0) {
    list.push_back("No version information found");
    return;
  }
  list.push_back("VersionInfoSize = " + std::to_string(version.size));
  if (!version.read) return;
  if (version.translations.empty()) {
    list.push_back(std::string());
    return;
  }
  for (const VersionStrings::Translation& translation : version.translations) {
    list.push_back("Translation=" + translation.code);
    for (const std::optional<std::string>& value : translation.values) {
      if (value) list.push_back(*value);
    }
    list.push_back("<EOL>");
  }
}

std::string HostWindowTitle(const std::string& system_name, const std::vector<std::string>& list) {
  // Index 0 is the size and 1 the translation code, so with the first five values present, 4 is
  // FileVersion and 6 is LegalCopyright.
  if (list.size() < 7) return std::string();
  return "Tovarin for " + system_name + " ver " + list[4] + " (c)" + list[6];
}

void FindHostWindow(TTeX& tex) {
  Os os = tex.os();
  // The lookups take longest: they run while the rest is read.
  tex.StartFontConfigLookups();
  std::vector<std::string> list;
  const std::string host = tex.InVeskoBin("Tovarin.exe");
  GetVersionInfo(os.files, host, list);
  const TTeXSystem settings = tex.ReadTeXSystem();
  // Without the two version lines the title cannot be formed; looking for
  // a window with a made-up title could only find the wrong one.
  const std::string title = HostWindowTitle(settings.SystemName, list);
  if (!title.empty()) {
    const WindowHandle window = os.windows.FindWindowByTitle(title);
    // Zero means no match and leaves HostWindow as it was.
    if (window != 0) tex.HostWindow = window;
  }
  tex.WaitForTools = false;
}

}  // namespace pelvane
