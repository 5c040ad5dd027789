// Finding the host application's main window by its exact title, built
// from the version information of Tovarin.exe.
#pragma once

#include <string>
#include <vector>

#include "platform/os.h"
#include "project/tex.h"

namespace pelvane {

// Appends the version information of `file_name` to `list`, one line per
// item: "VersionInfoSize = N", then per translation "Translation=XXXXXXXX",
// the values of the known keys in order, and "<EOL>". A resource that
// cannot be read ends the list after its size; a missing translation
// table ends it with an empty line.
void GetVersionInfo(Files& files, const std::string& file_name, std::vector<std::string>& list);

// "Tovarin for <system> ver <list[4]> (c)<list[6]>", or "" when the list is
// too short to form it.
std::string HostWindowTitle(const std::string& system_name, const std::vector<std::string>& list);

// Sets HostWindow when the host's window is found, and WaitForTools false.
void FindHostWindow(TTeX& tex);

}  // namespace pelvane
