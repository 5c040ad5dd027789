// Win32 specific: message boxes, standard error and the user's locale.
// Pelvane's own dialog is in win32_dialog.cpp.
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_program.h"

#include <windows.h>

namespace pelvane {

void Win32UserInterface::PlainMessage(const std::string& text) {
  MessageBoxA(NULL, text.c_str(), "Pelvane", MB_OK);
}

std::u16string Win32UserInterface::AnsiToUtf16(const std::string& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");
  const std::wstring wide = win32_detail::Utf16(text);
  return std::u16string(wide.begin(), wide.end());
}

std::size_t Win32UserInterface::AnsiCharacterLength(const std::string& text, std::size_t at) {
  if (at >= text.size()) return 1;
  const BYTE lead = static_cast<BYTE>(text[at]);
  const std::size_t left = text.size() - at;
  // UTF-8 as the ANSI code page: IsDBCSLeadByteEx knows double-byte code
  // pages only.
  if (GetACP() == CP_UTF8) {
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF7) length = 4;
    else if (lead >= 0xE0) length = lead <= 0xEF ? 3 : 1;
    else if (lead >= 0xC0) length = 2;
    std::size_t n = 1;
    while (n < length && n < left && (static_cast<BYTE>(text[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  }
  return IsDBCSLeadByteEx(CP_ACP, lead) && left >= 2 && text[at + 1] != '\0' ? 2 : 1;
}

char Win32UserInterface::LocaleDecimalSeparator() {
  // '.' when the locale gives no answer, as the C and VCL defaults are.
  char buffer[8] = {0};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) <= 0 ||
      buffer[0] == '\0') {
    return '.';
  }
  return buffer[0];
}

LocalTime Win32UserInterface::Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime time;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  return time;
}

void Win32UserInterface::WriteError(const std::string& line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == NULL || error == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
}

}  // namespace pelvane
