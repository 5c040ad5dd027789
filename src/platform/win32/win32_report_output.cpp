// Win32 specific: standard output for the check's report.
#include "platform/win32/win32_report_output.h"

#include <windows.h>

#include "platform/win32/win32_program.h"

namespace pelvane {

void Win32ReportOutput::Write(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == NULL || out == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = win32_detail::Utf16(text);
    // In pieces: a console write of one very large buffer can fail.
    const std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size(); at += kPiece) {
      const DWORD count = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
      DWORD written = 0;
      if (!WriteConsoleW(out, wide.data() + at, count, &written, NULL)) return;
    }
    return;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1 << 20));
    if (!WriteFile(out, text.data() + at, count, &written, NULL) || written == 0) return;
    at += written;
  }
}

}  // namespace pelvane
