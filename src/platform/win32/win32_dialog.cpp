// Win32 specific: Pelvane's own message dialog. A MessageBox cannot have a
// single Yes button, so the dialog is built from an in-memory template,
// laid out like a message box: the system icon, the text in a static
// control with id 0xFFFF (where tools read a message box's text), and the
// buttons centred below. Its class is the standard dialog class "#32770".
#include "platform/win32/win32_system.h"

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be UTF-16");

namespace pelvane {
namespace {

constexpr WORD kIconId = 0x0014;  // as in the system's message box
constexpr WORD kTextId = 0xFFFF;  // as in the system's message box

// Layout, in dialog units (converted with MapDialogRect).
constexpr int kMarginDlu = 7;
constexpr int kGapDlu = 7;  // icon to text, text to buttons
constexpr int kButtonWidthDlu = 50;
constexpr int kButtonHeightDlu = 14;
constexpr int kButtonGapDlu = 4;

// The manifest asks for Common Controls 6; registering its classes makes
// the buttons of this dialog the themed ones. comctl32 is loaded here, on
// the first dialog, rather than imported: most runs show none, and loading
// it (with its theme support) at every start is a measurable share of a
// forward search. By its bare name, so that the manifest's redirection to
// version 6 applies, from the system folder only. Without it the dialog
// still works, with classic buttons.
void RegisterThemedControls() {
  static const bool registered = [] {
    const HMODULE comctl32 = LoadLibraryExW(L"comctl32.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (comctl32 == NULL) return false;
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init = reinterpret_cast<InitFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(comctl32, "InitCommonControlsEx")));
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    return init(&controls) != FALSE;
  }();
  (void)registered;
}

struct Button {
  WORD id;
  const wchar_t* label;
};

struct DialogState {
  DialogType type;
  std::vector<Button> buttons;
  int cancel_answer;
  const wchar_t* text;
  const wchar_t* caption;
};

// An in-memory DLGTEMPLATE: header, then items, each DWORD-aligned.
class TemplateBuilder {
 public:
  void Header(DWORD style, DWORD ex_style, WORD items, const wchar_t* font, WORD points) {
    Dword(style);
    Dword(ex_style);
    words_.push_back(items);
    for (int i = 0; i < 4; ++i) words_.push_back(0);  // x, y, cx, cy: set at init
    words_.push_back(0);                              // no menu
    words_.push_back(0);                              // the standard dialog class
    words_.push_back(0);                              // caption: set at init
    words_.push_back(points);
    Text(font);
  }

  void Item(DWORD style, WORD id, WORD class_atom, const wchar_t* text) {
    if (words_.size() % 2 != 0) words_.push_back(0);
    Dword(style);
    Dword(0);
    for (int i = 0; i < 4; ++i) words_.push_back(0);  // placed at init
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(class_atom);
    Text(text);
    words_.push_back(0);  // no creation data
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Text(const wchar_t* text) {
    for (; *text != L'\0'; ++text) words_.push_back(static_cast<WORD>(*text));
    words_.push_back(0);
  }

  std::vector<WORD> words_;  // new[]-allocated, so DWORD-aligned at its start
};

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

int DluToPixelsX(HWND dialog, int dlu) {
  RECT rect = {0, 0, dlu, 0};
  MapDialogRect(dialog, &rect);
  return rect.right;
}

int DluToPixelsY(HWND dialog, int dlu) {
  RECT rect = {0, 0, 0, dlu};
  MapDialogRect(dialog, &rect);
  return rect.bottom;
}

LPCWSTR SystemIcon(DialogType type) {
  switch (type) {
    case DialogType::Information: return MAKEINTRESOURCEW(32516);   // IDI_INFORMATION
    case DialogType::Warning: return MAKEINTRESOURCEW(32515);       // IDI_WARNING
    case DialogType::Error: return MAKEINTRESOURCEW(32513);         // IDI_ERROR
    case DialogType::Confirmation: return MAKEINTRESOURCEW(32514);  // IDI_QUESTION
  }
  return MAKEINTRESOURCEW(32516);
}

SIZE MeasureText(HWND dialog, const wchar_t* text, int max_width, UINT flags) {
  HDC dc = GetDC(dialog);
  HGDIOBJ old_font =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  RECT rect = {0, 0, max_width, 0};
  DrawTextW(dc, text, -1, &rect, DT_CALCRECT | DT_NOPREFIX | flags);
  SelectObject(dc, old_font);
  ReleaseDC(dialog, dc);
  SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
  return size;
}

void Layout(HWND dialog, const DialogState& state) {
  RECT work;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    SetRect(&work, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  }
  const int margin_x = DluToPixelsX(dialog, kMarginDlu);
  const int margin_y = DluToPixelsY(dialog, kMarginDlu);
  const int gap_x = DluToPixelsX(dialog, kGapDlu);
  const int gap_y = DluToPixelsY(dialog, kGapDlu);
  const int button_w = DluToPixelsX(dialog, kButtonWidthDlu);
  const int button_h = DluToPixelsY(dialog, kButtonHeightDlu);
  const int button_gap = DluToPixelsX(dialog, kButtonGapDlu);
  const int icon_w = GetSystemMetrics(SM_CXICON);
  const int icon_h = GetSystemMetrics(SM_CYICON);

  // The same breaking rules as the static control (SS_LEFT | SS_EDITCONTROL).
  const int max_text_w = (work.right - work.left) * 3 / 5;
  const SIZE text =
      MeasureText(dialog, state.text, max_text_w, DT_WORDBREAK | DT_EXPANDTABS | DT_EDITCONTROL);
  const SIZE caption = MeasureText(dialog, state.caption, 0, DT_SINGLELINE);

  const int text_x = margin_x + icon_w + gap_x;
  const int body_h = text.cy > icon_h ? text.cy : icon_h;
  const int count = static_cast<int>(state.buttons.size());
  const int row_w = count * button_w + (count - 1) * button_gap;

  int client_w = text_x + text.cx + margin_x;
  if (row_w + 2 * margin_x > client_w) client_w = row_w + 2 * margin_x;
  // Room for the caption beside the close box.
  const int caption_w = caption.cx + 2 * GetSystemMetrics(SM_CXSIZE) + 2 * margin_x;
  if (caption_w > client_w) client_w = caption_w;
  const int row_y = margin_y + body_h + gap_y;
  const int client_h = row_y + button_h + margin_y;

  MoveWindow(GetDlgItem(dialog, kIconId), margin_x, margin_y, icon_w, icon_h, FALSE);
  MoveWindow(GetDlgItem(dialog, kTextId), text_x, margin_y + (body_h - text.cy) / 2, text.cx,
             text.cy, FALSE);
  int x = (client_w - row_w) / 2;
  for (const Button& button : state.buttons) {
    MoveWindow(GetDlgItem(dialog, button.id), x, row_y, button_w, button_h, FALSE);
    x += button_w + button_gap;
  }

  RECT frame = {0, 0, client_w, client_h};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  const int left = work.left + ((work.right - work.left) - w) / 2;
  const int top = work.top + ((work.bottom - work.top) - h) / 2;
  SetWindowPos(dialog, HWND_TOPMOST, left, top, w, h, 0);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      const DialogState& state = *reinterpret_cast<const DialogState*>(lparam);
      SetWindowTextW(dialog, state.caption);
      SetDlgItemTextW(dialog, kTextId, state.text);
      SendDlgItemMessageW(dialog, kIconId, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(NULL, SystemIcon(state.type))), 0);
      Layout(dialog, state);
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, state.buttons.front().id));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      const DialogState* state =
          reinterpret_cast<const DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (state == nullptr) return FALSE;
      const WORD id = LOWORD(wparam);
      if (id == IDCANCEL) {  // Escape, or the close box
        EndDialog(dialog, state->cancel_answer);
        return TRUE;
      }
      for (const Button& button : state->buttons) {
        if (button.id == id) {
          EndDialog(dialog, id);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_CLOSE: {
      const DialogState* state =
          reinterpret_cast<const DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (state != nullptr) EndDialog(dialog, state->cancel_answer);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

int Win32UserInterface::Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
                               const std::u16string& caption) {
  DialogState state;
  state.type = type;
  switch (buttons) {
    case DialogButtons::Ok:
      state.buttons.push_back(Button{IDOK, L"OK"});
      state.cancel_answer = IDOK;
      break;
    case DialogButtons::Yes:
      state.buttons.push_back(Button{IDYES, L"&Yes"});
      state.cancel_answer = IDYES;
      break;
    case DialogButtons::YesNo:
    default:
      state.buttons.push_back(Button{IDYES, L"&Yes"});
      state.buttons.push_back(Button{IDNO, L"&No"});
      state.cancel_answer = IDNO;
      break;
  }
  state.text = reinterpret_cast<const wchar_t*>(text.c_str());
  state.caption = reinterpret_cast<const wchar_t*>(caption.c_str());

  TemplateBuilder builder;
  builder.Header(DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION |
                     WS_SYSMENU,
                 WS_EX_TOPMOST, static_cast<WORD>(2 + state.buttons.size()), L"MS Shell Dlg", 8);
  builder.Item(WS_CHILD | WS_VISIBLE | SS_ICON, kIconId, kStaticClass, L"");
  builder.Item(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kTextId,
               kStaticClass, L"");
  bool first = true;
  for (const Button& button : state.buttons) {
    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (first ? WS_GROUP | BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    builder.Item(style, button.id, kButtonClass, button.label);
    first = false;
  }

  RegisterThemedControls();

  const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(NULL), builder.Get(), NULL,
                                                 DialogProc, reinterpret_cast<LPARAM>(&state));
  if (answer != IDOK && answer != IDYES && answer != IDNO) return state.cancel_answer;
  return static_cast<int>(answer);
}

}  // namespace pelvane
