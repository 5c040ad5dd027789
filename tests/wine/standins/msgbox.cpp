// Shows one message box and writes down the button that closed it, so
// that the tests can check the dialog answerer on its own.
//
//   msgbox.exe <caption> <text> [--type ok|yesno|okcancel] [--ansi]
//
// "\n" in the text stands for a line break. --ansi shows it through
// MessageBoxA in the ANSI code page. Logs "result=<id>" to msgbox.log.
#include <windows.h>

#include <string>

#include "standin.h"

namespace {

std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'n') {
      out += L'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

UINT BoxType(const std::wstring& name) {
  if (name == L"yesno") return MB_YESNO;
  if (name == L"okcancel") return MB_OKCANCEL;
  return MB_OK;
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  if (args.size() < 3) return 4;
  std::wstring caption = args[1];
  std::wstring text = Unescape(args[2]);
  UINT type = BoxType(standin::Option(args, L"--type", L"ok")) | MB_ICONINFORMATION;
  int result;
  if (standin::Flag(args, L"--ansi")) {
    result = MessageBoxA(nullptr, standin::ToCodePage(text, CP_ACP).c_str(),
                         standin::ToCodePage(caption, CP_ACP).c_str(), type);
  } else {
    result = MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
  }
  standin::AppendLine(L"msgbox.log", "result=" + std::to_string(result));
  return 0;
}
