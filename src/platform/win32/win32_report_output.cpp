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

std::string Win32ReportOutput::FromUtf8(const std::string& name) {
  if (name.empty()) return name;
  const int length = static_cast<int>(name.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, NULL, 0);
  if (n <= 0) return name;  // not UTF-8: the bytes as they are
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, &wide[0], n);
  // Each character on its own, so that one the code page lacks shows as
  // itself (\uXXXX), never as a look-alike or a question mark.
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const std::size_t count =
        (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
    char bytes[8];
    BOOL lossy = FALSE;
    const int made =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &wide[i], static_cast<int>(count), bytes,
                            sizeof bytes, NULL, &lossy);
    if (made > 0 && !lossy) {
      out.append(bytes, static_cast<std::size_t>(made));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      for (std::size_t k = 0; k < count; ++k) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
          out.push_back(kHex[(wide[i + k] >> shift) & 0xF]);
      }
    }
    i += count - 1;
  }
  return out;
}

}  // namespace pelvane
