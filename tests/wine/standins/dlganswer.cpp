// Answers the modal dialogs other programs show, and writes down what
// each one said, so that a test can check a message box's words.
//
//   dlganswer.exe [--answer yes|no|ok] [--layout [--font <face> --points <n>]]
//                 [--hold-ms <n>]
//
// --hold-ms leaves each dialog unanswered that long after it is first seen
// (a user who takes time to answer).
//
// Only shown dialogs are read and answered, and only their shown buttons
// listed. One line per dialog in dialogs.log:
//   caption=<caption>\ttext=<text>\tbuttons=<b1|b2...>\tanswer=<control id>
// With --layout it first writes down, once the dialog is shown, where its
// controls lie and how much room its text (control 0xFFFF) needs, in
// layout.log (sizes in physical pixels, rectangles in client coordinates):
//   caption=<caption>\tdpi=<n>\twindow_dpi=<n>\tawareness=<n>\tclient=<w>,<h>
//     \ttext_needs=<w>,<h>\tcontrols=<id>:<class>:<left>,<top>,<right>,<bottom>;...
// dpi is the system's, as a DPI-aware program sees it; window_dpi what
// GetDpiForWindow says of the dialog (Wine 8 says 96 of a per-monitor
// aware window at any scale; -1 where the system lacks the call);
// awareness the dialog window's DPI awareness (0 unaware, 1 system, 2 per
// monitor; -1 where the system cannot say). The text's room is measured
// with the font the dialog's template names (default MS Shell Dlg, 8
// points) at the system's DPI, wrapped at the control's width as the
// static control wraps it. One monitor is assumed: with several, a
// per-monitor aware dialog follows its own monitor's DPI.
// Runs until killed.
#include <windows.h>

#include <initializer_list>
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

// The buttons the user sees: a message box may be built with more and
// hide or remove the ones its type does not show.
std::vector<Button> Buttons(HWND dialog) {
  std::vector<Button> buttons;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child) && _wcsicmp(ClassName(child).c_str(), L"Button") == 0) {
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

DWORD hold_ms = 0;

// Reads and answers `dialog` once it looks complete; false while it does
// not yet. `age` counts from when it was first seen shown: a dialog is
// built before it is shown, and read only then.
bool TryAnswer(HWND dialog, DWORD age, int wanted_id) {
  if (age < kSettleMs || age < hold_ms) return false;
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

// --layout ---------------------------------------------------------------

struct LayoutOptions {
  bool on = false;
  std::wstring font;
  int points = 8;
};

// The system's DPI functions, where it has them (Windows 10 1607 on).
using DpiForWindow = UINT(WINAPI*)(HWND);
using WindowDpiContext = HANDLE(WINAPI*)(HWND);
using AwarenessOfContext = int(WINAPI*)(HANDLE);
using SetProcessDpiContext = BOOL(WINAPI*)(HANDLE);
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

template <typename F>
F User32(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Sizes are read in physical pixels only by a process that is DPI aware
// itself: an unaware one would be given scaled ones.
void BecomeDpiAware() {
  auto set_context = User32<SetProcessDpiContext>("SetProcessDpiAwarenessContext");
  if (!set_context || !set_context(kPerMonitorAwareV2)) SetProcessDPIAware();
}

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int WindowDpi(HWND window) {
  auto for_window = User32<DpiForWindow>("GetDpiForWindow");
  return for_window ? static_cast<int>(for_window(window)) : -1;
}

int DialogAwareness(HWND dialog) {
  auto context = User32<WindowDpiContext>("GetWindowDpiAwarenessContext");
  auto awareness = User32<AwarenessOfContext>("GetAwarenessFromDpiAwarenessContext");
  if (!context || !awareness) return -1;
  return awareness(context(dialog));
}

std::string Numbers(std::initializer_list<long> values) {
  std::string out;
  for (long value : values) {
    if (!out.empty()) out += ",";
    out += std::to_string(value);
  }
  return out;
}

// The room the static control's text needs at the control's width.
SIZE TextNeeds(HWND text_control, int dpi, const LayoutOptions& options) {
  RECT control;
  GetClientRect(text_control, &control);
  LOGFONTW face = {};
  face.lfHeight = -MulDiv(options.points, dpi, 72);
  face.lfCharSet = DEFAULT_CHARSET;
  face.lfQuality = PROOF_QUALITY;
  lstrcpynW(face.lfFaceName, options.font.c_str(), LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&face);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring text = WindowText(text_control);
  RECT room = {0, 0, control.right - control.left, 0};
  DrawTextW(dc, text.c_str(), -1, &room,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return SIZE{room.right - room.left, room.bottom - room.top};
}

// Writes the dialog's layout once it is shown with its text; false while
// it is not yet.
bool WriteLayout(HWND dialog, const LayoutOptions& options) {
  HWND text_control = GetDlgItem(dialog, 0xFFFF);
  if (!IsWindowVisible(dialog) || !text_control || GetWindowTextLengthW(text_control) == 0) {
    return false;
  }
  const int dpi = SystemDpi();
  RECT client;
  GetClientRect(dialog, &client);
  std::string controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    if (!controls.empty()) controls += ";";
    controls += std::to_string(GetDlgCtrlID(child)) + ":" + standin::ToUtf8(ClassName(child)) +
                ":" + Numbers({rect.left, rect.top, rect.right, rect.bottom});
  }
  const SIZE needs = TextNeeds(text_control, dpi, options);
  standin::AppendLine(
      L"layout.log",
      "caption=" + standin::Escape(standin::ToUtf8(WindowText(dialog))) +
          "\tdpi=" + std::to_string(dpi) + "\twindow_dpi=" + std::to_string(WindowDpi(dialog)) +
          "\tawareness=" + std::to_string(DialogAwareness(dialog)) +
          "\tclient=" + Numbers({client.right, client.bottom}) +
          "\ttext_needs=" + Numbers({needs.cx, needs.cy}) + "\tcontrols=" + controls);
  return true;
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  int wanted_id = WantedId(standin::Option(args, L"--answer", L""));
  LayoutOptions layout;
  layout.on = standin::Flag(args, L"--layout");
  layout.font = standin::Option(args, L"--font", L"MS Shell Dlg");
  layout.points = static_cast<int>(standin::OptionNumber(args, L"--points", 8));
  if (layout.on) BecomeDpiAware();
  hold_ms = static_cast<DWORD>(standin::OptionNumber(args, L"--hold-ms", 0));

  std::map<HWND, Seen> pending;
  std::set<HWND> answered;
  std::set<HWND> laid_out;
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
    for (auto it = laid_out.begin(); it != laid_out.end();) {
      it = alive.count(*it) ? std::next(it) : laid_out.erase(it);
    }
    for (HWND dialog : dialogs) {
      if (answered.count(dialog)) continue;
      // An answer closes the dialog: its layout is read before.
      if (layout.on && !laid_out.count(dialog)) {
        if (!WriteLayout(dialog, layout)) continue;
        laid_out.insert(dialog);
      }
      if (!IsWindowVisible(dialog)) continue;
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
