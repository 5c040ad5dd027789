// Plays a PDF viewer's DDE server with the raw WM_DDE_* messages, the way
// SumatraPDF and Acrobat serve them, so that any DDE client can be tested
// against it. Built as SumatraPDF.exe and as acrobat.exe.
//
//   SumatraPDF.exe [--name <log name>] [anything]   service SUMATRA, topic control
//   acrobat.exe [--name <log name>] [--service <name>]   service AcroviewR10, topic Control
//
// --name: the log is <log name>.log and the ready file <log name>.ready
// (default: sumatra, acrobat), so that two servers of one kind keep apart.
// STANDIN_DDE_MODE:
//   normal, refuse (ignores WM_DDE_INITIATE), noack (takes executes
//   without ever acknowledging them);
//   hang-initiate: never returns from the first WM_DDE_INITIATE it gets,
//   whatever it names ("initiate ... hanging");
//   ack-hang: acknowledges an initiate of its names, then never returns;
//   ack-any-hang: acknowledges any initiate under its own names, then
//   never returns;
//   hang-execute: never returns from its first execute, once logged;
//   hang-registered: stops handling messages once it has registered;
//   slow: answers an initiate of its names STANDIN_DDE_SLOW_MS later.
// STANDIN_DDE_HANG_WHEN=<log file>|<text>: stops handling messages (logs
// "stopped") once that file of the log folder holds the text, looked at
// every 10 ms: a window that stops a moment before a client's initiate.
// STANDIN_DDE_REGISTER_AFTER_MS=N: waits for input at once, as a viewer
// that is still loading does, and serves DDE (makes its window) only N ms
// later; "registered" goes to the log then.
// Log lines: "start <command line>", "registered", "initiate service=<s>
// topic=<t> accepted|refused|hanging|slow", "exec <command>", "terminate",
// "stopped".
#include <windows.h>
#include <dde.h>

#include <cwchar>
#include <set>
#include <string>

#include "standin.h"

#ifndef STANDIN_DDE_SERVICE
#error \
    "STANDIN_DDE_SERVICE, STANDIN_DDE_TOPIC, STANDIN_DDE_NAME and STANDIN_DDE_CLASS are set by the build"
#endif

namespace {

std::wstring g_service = STANDIN_DDE_SERVICE;
const std::wstring g_topic = STANDIN_DDE_TOPIC;
std::wstring g_name = STANDIN_DDE_NAME;
std::wstring g_log = g_name + L".log";
std::wstring g_mode;
std::wstring g_hang_file;
std::string g_hang_text;
constexpr UINT_PTR kHangTimer = 1;
std::set<HWND> g_clients;

std::wstring AtomName(ATOM atom) {
  if (!atom) return L"";
  wchar_t name[256] = {};
  GlobalGetAtomNameW(atom, name, 256);
  return name;
}

// A zero atom asks for any service or topic.
bool Matches(ATOM atom, const std::wstring& wanted) {
  return atom == 0 || _wcsicmp(AtomName(atom).c_str(), wanted.c_str()) == 0;
}

// The text of a file of the log folder; "" while it does not exist.
std::string ReadLog(const std::wstring& name) {
  std::string text;
  HANDLE log = CreateFileW(standin::LogPath(name).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return text;
  char chunk[4096];
  DWORD count = 0;
  while (ReadFile(log, chunk, sizeof chunk, &count, nullptr) && count > 0)
    text.append(chunk, count);
  CloseHandle(log);
  return text;
}

[[noreturn]] void Hang() {
  for (;;) Sleep(INFINITE);
}

void OnInitiate(HWND server, HWND client, LPARAM lparam) {
  ATOM service = LOWORD(lparam), topic = HIWORD(lparam);
  const std::string names = "initiate service=" + standin::ToUtf8(AtomName(service)) +
                            " topic=" + standin::ToUtf8(AtomName(topic));
  if (g_mode == L"hang-initiate") {
    standin::AppendLine(g_log, names + " hanging");
    Hang();
  }
  bool ours = Matches(service, g_service) && Matches(topic, g_topic);
  if (!ours && g_mode != L"ack-any-hang") return;
  bool accept = g_mode != L"refuse";
  const bool slow = g_mode == L"slow";
  standin::AppendLine(g_log, names + (!accept ? " refused" : slow ? " slow" : " accepted"));
  if (!accept) return;
  if (slow) {
    Sleep(static_cast<DWORD>(
        std::wcstol(standin::Env(L"STANDIN_DDE_SLOW_MS", L"0").c_str(), nullptr, 10)));
  }
  // The acknowledging server makes the atoms; the client deletes them.
  ATOM our_service = GlobalAddAtomW(g_service.c_str());
  ATOM our_topic = GlobalAddAtomW(g_topic.c_str());
  g_clients.insert(client);
  SendMessageW(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(server),
               MAKELPARAM(our_service, our_topic));
  if (g_mode == L"ack-hang" || g_mode == L"ack-any-hang") Hang();
}

std::wstring ReadCommand(HWND client, HGLOBAL commands) {
  const void* data = GlobalLock(commands);
  if (!data) return L"";
  size_t size = GlobalSize(commands);
  std::wstring text;
  if (IsWindowUnicode(client)) {
    const wchar_t* wide = static_cast<const wchar_t*>(data);
    text.assign(wide, wcsnlen(wide, size / sizeof(wchar_t)));
  } else {
    const char* narrow = static_cast<const char*>(data);
    text = standin::FromCodePage(narrow, strnlen(narrow, size), CP_ACP);
  }
  GlobalUnlock(commands);
  return text;
}

void OnExecute(HWND server, HWND client, LPARAM lparam) {
  HGLOBAL commands = reinterpret_cast<HGLOBAL>(lparam);
  standin::AppendLine(g_log, "exec " + standin::ToUtf8(ReadCommand(client, commands)));
  if (g_mode == L"hang-execute") Hang();
  if (g_mode == L"noack") return;
  // The command memory goes back in the acknowledgement; the client frees it.
  LPARAM ack = PackDDElParam(WM_DDE_ACK, 0x8000, reinterpret_cast<UINT_PTR>(commands));
  if (!PostMessageW(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(server), ack)) {
    FreeDDElParam(WM_DDE_ACK, ack);
  }
}

void OnTerminate(HWND server, HWND client) {
  standin::AppendLine(g_log, "terminate");
  if (g_clients.erase(client)) {
    PostMessageW(client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(server), 0);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND client = reinterpret_cast<HWND>(wparam);
  switch (message) {
    case WM_DDE_INITIATE: OnInitiate(window, client, lparam); return 0;
    case WM_DDE_EXECUTE: OnExecute(window, client, lparam); return 0;
    case WM_DDE_TERMINATE: OnTerminate(window, client); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_TIMER:
      if (wparam == kHangTimer) {
        if (ReadLog(g_hang_file).find(g_hang_text) != std::string::npos) {
          standin::AppendLine(g_log, "stopped");
          Hang();
        }
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Top-level (not message-only): WM_DDE_INITIATE is broadcast to
// top-level windows. Without its window the server cannot serve: it gives
// up, saying why.
void Register(HINSTANCE instance) {
  HWND window = CreateWindowExW(0, STANDIN_DDE_CLASS, STANDIN_DDE_NAME, WS_OVERLAPPED, 0, 0, 100,
                                100, nullptr, nullptr, instance, nullptr);
  if (!window) standin::GiveUp(standin::Failed("CreateWindowExW", GetLastError()));
  if (!g_hang_file.empty()) SetTimer(window, kHangTimer, 10, nullptr);
  standin::AppendLine(g_log, "registered");
  standin::WriteReady(g_name, "");
  if (g_mode == L"hang-registered") Hang();
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  g_name = standin::Option(args, L"--name", g_name);
  g_log = g_name + L".log";
  standin::AppendLine(g_log, "start " + standin::ToUtf8(GetCommandLineW()));
  const std::wstring hang_when = standin::Env(L"STANDIN_DDE_HANG_WHEN", L"");
  const size_t bar = hang_when.find(L'|');
  if (bar != std::wstring::npos) {
    g_hang_file = hang_when.substr(0, bar);
    g_hang_text = standin::ToUtf8(hang_when.substr(bar + 1));
  }
  g_service = standin::Option(args, L"--service", g_service);
  g_mode = standin::Env(L"STANDIN_DDE_MODE", L"normal");

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = STANDIN_DDE_CLASS;
  if (!RegisterClassW(&window_class)) {
    standin::GiveUp(standin::Failed("RegisterClassW", GetLastError()));
  }

  const long register_after =
      std::wcstol(standin::Env(L"STANDIN_DDE_REGISTER_AFTER_MS", L"0").c_str(), nullptr, 10);
  // A thread timer: the message loop runs (the process is idle for input)
  // before there is any window to answer WM_DDE_INITIATE.
  if (register_after > 0) SetTimer(nullptr, 0, static_cast<UINT>(register_after), nullptr);
  else Register(window_class.hInstance);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
      KillTimer(nullptr, msg.wParam);
      Register(window_class.hInstance);
      continue;
    }
    DispatchMessageW(&msg);
  }
  return 0;
}
