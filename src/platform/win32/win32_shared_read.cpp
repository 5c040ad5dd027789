// This file must contain only Win32 specific code.
#include "platform/win32/win32_shared_read.h"

#include <windows.h>

namespace pelvane {
namespace {

class SharedFileSource final : public ByteSource {
 public:
  explicit SharedFileSource(HANDLE file) : file_(file) {}
  ~SharedFileSource() override { ::CloseHandle(file_); }
  SharedFileSource(const SharedFileSource&) = delete;
  SharedFileSource& operator=(const SharedFileSource&) = delete;

  long Read(char* buffer, std::size_t size) override {
    // One ReadFile at most 1 MiB: the count returned must fit a long.
    DWORD ask = static_cast<DWORD>(size < (1u << 20) ? size : (1u << 20));
    DWORD count = 0;
    if (!ReadFile(file_, buffer, ask, &count, NULL)) return -1;
    return static_cast<long>(count);
  }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenSharedForReading(const std::string& name, unsigned long* error) {
  // FILE_SHARE_DELETE lets a compile rename or replace the file while it
  // is read; the handle keeps reading the data it opened.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return nullptr;
  }
  if (error) *error = 0;
  return std::unique_ptr<ByteSource>(new SharedFileSource(file));
}

}  // namespace pelvane
