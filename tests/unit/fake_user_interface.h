// The recording fake of what the user sees: dialogs answered from a queue
// (or by their default button), message boxes, standard error, and a
// locale arranged by the test.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fake_common.h"
#include "platform/user_interface.h"

namespace pelvane::testing {

struct ShownDialog {
  DialogType type;
  DialogButtons buttons;
  std::u16string text;
  std::u16string caption;
};

class FakeUserInterface : public UserInterface {
 public:
  explicit FakeUserInterface(CallLog& calls) : calls_(calls) {}

  std::deque<int> answers;
  std::function<void()> while_shown;  // what happens while a dialog waits for its answer
  char decimal_separator = '.';
  // The ANSI code page's characters: 1252 (one byte each) or 949 (a lead
  // byte 0x81-0xFE starts a character of two bytes).
  unsigned code_page = 1252;
  LocalTime now{9, 5};
  std::vector<ShownDialog> dialogs;
  std::vector<std::string> plain_messages;
  std::vector<std::string> error_lines;

  void PlainMessage(const std::string& text) override;
  int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
             const std::u16string& caption) override;
  void WriteError(const std::string& line) override;
  std::u16string AnsiToUtf16(const std::string& text) override;
  std::size_t AnsiCharacterLength(const std::string& text, std::size_t at) override;
  char LocaleDecimalSeparator() override;
  LocalTime Now() override;

 private:
  CallLog& calls_;
};

}  // namespace pelvane::testing
