// Sends one WM_COPYDATA to the window with a given title, as Pelvane
// reports to its host; lets the tests check the host stand-in alone.
//
//   copydata.exe <title> <kind> <text> [--nul] [--wparam N] [--timeout ms]
//
// The text (UTF-8 on the command line) goes in the ANSI code page; --nul
// counts a terminating NUL in cbData. Prints the window's answer.
// Exit code: 0 answered TRUE, 1 no such window, 2 no answer in time,
// 3 answered FALSE, 4 bad arguments.
#include <windows.h>

#include <cstdio>
#include <string>

#include "standin.h"

int main() {
  auto args = standin::Arguments();
  std::vector<std::wstring> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--wparam" || args[i] == L"--timeout") {
      ++i;
    } else if (args[i].compare(0, 2, L"--") != 0) {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) {
    printf("usage: copydata <title> <kind> <text> [--nul] [--wparam N] [--timeout ms]\n");
    return 4;
  }
  HWND window = FindWindowW(nullptr, positional[0].c_str());
  if (!window) {
    printf("no window\n");
    return 1;
  }
  std::string text = standin::ToCodePage(positional[2], CP_ACP);
  DWORD size = static_cast<DWORD>(text.size() + (standin::Flag(args, L"--nul") ? 1 : 0));

  COPYDATASTRUCT data = {};
  data.dwData = wcstoul(positional[1].c_str(), nullptr, 10);
  data.cbData = size;
  data.lpData = size ? &text[0] : nullptr;
  WPARAM wparam = static_cast<WPARAM>(standin::OptionNumber(args, L"--wparam", 0));
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG, standin::OptionNumber(args, L"--timeout", 5000),
                           &answer)) {
    printf("no answer\n");
    return 2;
  }
  printf("answer=%lu\n", static_cast<unsigned long>(answer));
  return answer ? 0 : 3;
}
