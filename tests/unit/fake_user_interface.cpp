/*
 * Shows nothing: messages and dialogs are kept in lists for the test to read, and the locale
 * answers come from plain fields.
 */
#include "fake_user_interface.h"

namespace pelvane::testing {

void FakeUserInterface::PlainMessage(const std::string& text) {
  calls_.push_back("PlainMessage " + text);
  plain_messages.push_back(text);
}

int FakeUserInterface::Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
                              const std::u16string& caption) {
  calls_.push_back("Dialog " + Narrow(text));
  dialogs.push_back({type, buttons, text, caption});
  // The dialog is recorded before this hook and its answer taken after it, so the hook can inspect
  // `dialogs` and still queue the answer.
  if (while_shown) while_shown();
  if (!answers.empty()) {
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return buttons == DialogButtons::Ok    ? kAnswerOk
         : buttons == DialogButtons::Yes ? kAnswerYes
                                         : kAnswerNo;
}

// Widens each byte by itself whatever `code_page` says: 0xE9 becomes U+00E9.
std::u16string FakeUserInterface::AnsiToUtf16(const std::string& text) {
  std::u16string out;
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

std::size_t FakeUserInterface::AnsiCharacterLength(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const bool double_byte = code_page == 949 && lead >= 0x81 && lead <= 0xFE;
  // A lead byte at the very end has no partner and counts as one, so a caller stepping by this
  // length stays within the text.
  return double_byte && at + 1 < text.size() ? 2 : 1;
}

char FakeUserInterface::LocaleDecimalSeparator() { return decimal_separator; }

LocalTime FakeUserInterface::Now() { return now; }

void FakeUserInterface::WriteError(const std::string& line) { error_lines.push_back(line); }

}  // namespace pelvane::testing
