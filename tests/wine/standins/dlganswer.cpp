// Answers the modal dialogs other programs show, and writes down what
// each one said, so that a test can check a message box's words.
//
//   dlganswer.exe [--answer yes|no|ok]
//
// One line per dialog in dialogs.log:
//   caption=<caption>\ttext=<text>\tbuttons=<b1|b2...>\tanswer=<control id>
// Runs until killed.
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "standin.h"

namespace {

const DWORD kSettleMs = 100;  // lets the dialog finish building itself
// A dialog is read once it has its text and its buttons. A loaded machine
// may take seconds to build one; only a dialog still without them after
// this long is taken as it is (it may really have no text), well inside
// the scenarios' own wait for the answer.
const DWORD kIncompleteBoundMs = 10000;

struct Seen {
  DWORD first_tick;
};

std::wstring WindowText(HWND window) {
  int n = GetWindowTextLengthW(window);
  std::wstring text(n + 1, L'\0');
  n = GetWindowTextW(window, &text[0], n + 1);
  text.resize(n);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring DialogText(HWND dialog) {
  HWND item = GetDlgItem(dialog, 0xFFFF);
  return item ? WindowText(item) : std::wstring();
}

struct Button {
  int id;
  HWND window;
  std::wstring text;
};

std::vector<Button> Buttons(HWND dialog) {
  std::vector<Button> buttons;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(ClassName(child).c_str(), L"Button") == 0) {
      buttons.push_back({GetDlgCtrlID(child), child, WindowText(child)});
    }
  }
  return buttons;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
  if (ClassName(window) == L"#32770")
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

int WantedId(const std::wstring& answer) {
  if (answer == L"yes") return IDYES;
  if (answer == L"no") return IDNO;
  if (answer == L"ok") return IDOK;
  return 0;
}

// Reads and answers `dialog` once it looks complete; false while it does not yet.
bool TryAnswer(HWND dialog, DWORD age, int wanted_id) {
  if (age < kSettleMs) return false;
  std::wstring text = DialogText(dialog);
  std::vector<Button> buttons = Buttons(dialog);
  if ((text.empty() || buttons.empty()) && age < kIncompleteBoundMs) return false;

  std::string names;
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i) names += "|";
    names += standin::Escape(standin::ToUtf8(buttons[i].text));
  }
  const Button* chosen = buttons.empty() ? nullptr : &buttons.front();
  for (const Button& b : buttons) {
    if (wanted_id && b.id == wanted_id) chosen = &b;
  }
  int id = chosen ? chosen->id : (wanted_id ? wanted_id : IDOK);
  standin::AppendLine(L"dialogs.log",
                      "caption=" + standin::Escape(standin::ToUtf8(WindowText(dialog))) +
                          "\ttext=" + standin::Escape(standin::ToUtf8(text)) +
                          "\tbuttons=" + names + "\tanswer=" + std::to_string(id));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(chosen ? chosen->window : nullptr));
  return true;
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  int wanted_id = WantedId(standin::Option(args, L"--answer", L""));

  std::map<HWND, Seen> pending;
  std::set<HWND> answered;
  standin::WriteReady(L"dlganswer", "");
  for (;;) {
    std::vector<HWND> dialogs;
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    DWORD now = GetTickCount();
    // A closed dialog's handle may come back for a new one.
    std::set<HWND> alive(dialogs.begin(), dialogs.end());
    for (auto it = answered.begin(); it != answered.end();) {
      it = alive.count(*it) ? std::next(it) : answered.erase(it);
    }
    for (HWND dialog : dialogs) {
      if (answered.count(dialog)) continue;
      auto found = pending.emplace(dialog, Seen{now}).first;
      if (TryAnswer(dialog, now - found->second.first_tick, wanted_id)) {
        answered.insert(dialog);
        pending.erase(found);
      }
    }
    for (auto it = pending.begin(); it != pending.end();) {
      it = alive.count(it->first) ? std::next(it) : pending.erase(it);
    }
    Sleep(30);
  }
}
