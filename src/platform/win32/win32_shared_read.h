// Opening a file for reading while others may write, rename or delete it:
// a SyncTeX file that a compile replaces during the read.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

namespace pelvane {

// CreateFileA with FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
// for sequential reading. nullptr when it cannot be opened; `error`, when
// given, receives GetLastError's code then (0 on success).
std::unique_ptr<ByteSource> OpenSharedForReading(const std::string& name,
                                                 unsigned long* error = nullptr);

}  // namespace pelvane
