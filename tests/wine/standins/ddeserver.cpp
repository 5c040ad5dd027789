// Plays a PDF viewer's DDE server with the raw WM_DDE_* messages, the way
// SumatraPDF and Acrobat serve them, so that any DDE client can be tested
// against it. Built as SumatraPDF.exe and as acrobat.exe.
//
//   SumatraPDF.exe [anything]        service SUMATRA, topic control
//   acrobat.exe [--service <name>]   service AcroviewR10, topic Control
//
// STANDIN_DDE_MODE: normal, refuse (ignores WM_DDE_INITIATE), noack
// (takes executes without ever acknowledging them).
// STANDIN_DDE_REGISTER_AFTER_MS=N: waits for input at once, as a viewer
// that is still loading does, and serves DDE (makes its window) only N ms
// later; "registered" goes to the log then.
// Log lines: "start <command line>", "registered", "initiate service=<s>
// topic=<t> accepted|refused", "exec <command>", "terminate".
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
const std::wstring g_log = std::wstring(STANDIN_DDE_NAME) + L".log";
std::wstring g_mode;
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

void OnInitiate(HWND server, HWND client, LPARAM lparam) {
  ATOM service = LOWORD(lparam), topic = HIWORD(lparam);
  bool ours = Matches(service, g_service) && Matches(topic, g_topic);
  if (!ours) return;
  bool accept = g_mode != L"refuse";
  standin::AppendLine(g_log, "initiate service=" + standin::ToUtf8(AtomName(service)) +
                                 " topic=" + standin::ToUtf8(AtomName(topic)) +
                                 (accept ? " accepted" : " refused"));
  if (!accept) return;
  // The acknowledging server makes the atoms; the client deletes them.
  ATOM our_service = GlobalAddAtomW(g_service.c_str());
  ATOM our_topic = GlobalAddAtomW(g_topic.c_str());
  g_clients.insert(client);
  SendMessageW(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(server),
               MAKELPARAM(our_service, our_topic));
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
  standin::AppendLine(g_log, "registered");
  standin::WriteReady(STANDIN_DDE_NAME, "");
}

}  // namespace

int main() {
  standin::AppendLine(g_log, "start " + standin::ToUtf8(GetCommandLineW()));
  auto args = standin::Arguments();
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
