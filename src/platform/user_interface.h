// What the user sees and sets: dialogs, the error stream, and the user's
// locale (code page, decimal separator, local time).
#pragma once

#include <cstddef>
#include <string>

namespace pelvane {

enum class DialogType { Information, Warning, Error, Confirmation };
enum class DialogButtons { Ok, Yes, YesNo };
enum DialogAnswer : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

struct LocalTime {
  int hour = 0;
  int minute = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual void PlainMessage(const std::string& text) = 0;  // MessageBoxA, OK
  virtual int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
                     const std::u16string& caption) = 0;
  // One line on standard error.
  virtual void WriteError(const std::string& line) = 0;
  virtual std::u16string AnsiToUtf16(const std::string& text) = 0;
  // The byte count (at least 1) of the ANSI character that starts at
  // `text[at]`: 2 for a lead byte of a double-byte code page followed by
  // its second byte, up to 4 in UTF-8, else 1.
  virtual std::size_t AnsiCharacterLength(const std::string& text, std::size_t at) = 0;
  // The user's locale decimal separator (GetLocaleInfo LOCALE_SDECIMAL).
  virtual char LocaleDecimalSeparator() = 0;
  virtual LocalTime Now() = 0;
};

}  // namespace pelvane
