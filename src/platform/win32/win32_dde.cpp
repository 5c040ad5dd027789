// Win32 specific: one DDE client conversation, shaped like the Delphi
// VCL's TDdeClientConv (link, execute, close; a service application
// started when no server answers), spoken with the WM_DDE_* messages
// themselves so that no step can wait on another program without a bound.
//
// Why not DDEML: DdeConnect broadcasts WM_DDE_INITIATE and takes no
// timeout; Microsoft documents none for it, nor for DdeDisconnect, which
// waits for the server's terminate, nor for DdeUninitialize, which
// "terminates any conversations currently open". One window on the desktop
// that stops handling its messages (a DDE server or not), or a server that
// hangs in an execute, may hold any of them for ever. A thread of our own
// around them would leave a thread stuck inside user32 at the end of the
// run, with whatever locks it holds.
//
// Why not SendMessageTimeout to each window: SMTO_ABORTIFHUNG only passes
// over a window the system already counts as hung; one that stopped just
// before would cost its whole timeout, and each such window once more.
//
// So: WM_DDE_INITIATE goes to every top-level window by SendMessageCallback,
// which is documented to return at once for a window of another thread and
// to report, through the callback, when that window has handled it. A
// server answers by sending WM_DDE_ACK to our window, which we handle
// while we wait; WM_DDE_EXECUTE and WM_DDE_TERMINATE are posted, as they
// are documented to be. Every wait is ours, and each takes its time from
// one clock per conversation (platform/dde_bounds.h).
#include "platform/dde_bounds.h"
#include "platform/win32/win32_program.h"
#include "platform/win32/win32_system.h"

#include <windows.h>
#include <dde.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace pelvane {
namespace {

constexpr wchar_t kClassW[] = L"PelvaneDdeClientW";
constexpr char kClassA[] = "PelvaneDdeClientA";
// The longest one wait for messages lasts before the state is looked at
// again: a reply that wakes no wait is still seen.
constexpr DWORD kPollMs = 20;

class Win32DdeConversation;

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// The conversations alive, by the id their initiates carry: a callback
// for an initiate may arrive after its conversation has ended.
std::map<ULONG_PTR, Win32DdeConversation*>& LiveConversations() {
  static std::map<ULONG_PTR, Win32DdeConversation*> live;
  return live;
}

// Every message of the thread, so that sent messages (a server's
// acknowledgement) and the initiates' callbacks are handled.
void HandlePendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DispatchMessageW(&msg);
  }
}

void WaitForMessages(DWORD ms) {
  MsgWaitForMultipleObjectsEx(0, NULL, std::min(ms, kPollMs), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

std::string AtomText(ATOM atom) {
  char name[256] = {};
  const UINT n = GlobalGetAtomNameA(atom, name, sizeof name);
  return std::string(name, n);
}

// A posted WM_DDE_ACK (the answer to an execute): the command memory comes
// back in it and is ours to free.
void FreeExecuteAck(LPARAM lparam) {
  UINT_PTR status = 0, commands = 0;
  if (UnpackDDElParam(WM_DDE_ACK, lparam, &status, &commands)) {
    FreeDDElParam(WM_DDE_ACK, lparam);
    if (commands != 0) GlobalFree(reinterpret_cast<HGLOBAL>(commands));
  }
}

class Win32DdeConversation final : public DdeConversation, private DdeLinkSteps {
 public:
  explicit Win32DdeConversation(bool unicode) : unicode_(unicode) {
    static ULONG_PTR next_id = 1;
    id_ = next_id++;
    LiveConversations()[id_] = this;
    window_ = MakeWindow();
  }

  ~Win32DdeConversation() override {
    CloseLink();
    if (window_ != NULL) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    LiveConversations().erase(id_);
    FreeNames();
  }

  Win32DdeConversation(const Win32DdeConversation&) = delete;
  Win32DdeConversation& operator=(const Win32DdeConversation&) = delete;

  void SetServiceApplication(const std::string& command_line) override {
    service_application_ = command_line;
  }

  bool SetLink(const std::string& service, const std::string& topic) override {
    CloseLink();
    FreeNames();
    if (window_ == NULL) return false;
    service_ = service;
    topic_ = topic;
    if (unicode_) {
      service_atom_ = GlobalAddAtomW(win32_detail::Utf16(service).c_str());
      topic_atom_ = GlobalAddAtomW(win32_detail::Utf16(topic).c_str());
    } else {
      service_atom_ = GlobalAddAtomA(service.c_str());
      topic_atom_ = GlobalAddAtomA(topic.c_str());
    }
    if (service_atom_ == 0 || topic_atom_ == 0) return false;
    return LinkWithinBound(*this, clock_, !service_application_.empty());
  }

  bool OpenLink() override {
    if (partner_ != NULL) return true;
    if (window_ == NULL || service_atom_ == 0) return false;
    clock_.Start(Now());
    return Initiate(clock_.Wait(Now(), kDdeInitiateRoundMs));
  }

  // Posted, not awaited: the server acknowledges an execute only once it
  // has carried it out, and nothing here reads that answer.
  bool ExecuteMacro(const std::string& macro, bool /*wait*/) override {
    if (partner_ == NULL) return false;
    std::vector<char> bytes;
    if (ExecuteAsUnicode(unicode_, IsWindowUnicode(window_) != FALSE,
                         IsWindowUnicode(partner_) != FALSE)) {
      std::wstring wide = win32_detail::Utf16(macro);
      wide.push_back(L'\0');
      const char* begin = reinterpret_cast<const char*>(wide.data());
      bytes.assign(begin, begin + wide.size() * sizeof(wchar_t));
    } else {
      bytes.assign(macro.begin(), macro.end());
      bytes.push_back('\0');
    }
    HGLOBAL commands = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
    if (commands == NULL) return false;
    void* data = GlobalLock(commands);
    if (data == NULL) {
      GlobalFree(commands);
      return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(commands);
    if (!PostMessageW(partner_, WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(window_),
                      reinterpret_cast<LPARAM>(commands))) {
      GlobalFree(commands);
      return false;
    }
    return true;
  }

  // The terminate is posted; the server's own terminate, which confirms it,
  // is waited for within the bound. A server that never confirms only
  // finds our window gone when it does.
  void CloseLink() override {
    if (partner_ == NULL) return;
    closing_ = true;
    if (PostMessageW(partner_, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window_), 0)) {
      clock_.Start(Now());
      WaitUntil([this] { return partner_terminated_; }, clock_.Wait(Now(), kDdeTerminateWaitMs));
    }
    partner_ = NULL;
    partner_terminated_ = false;
    closing_ = false;
  }

  // A window that handled our initiate.
  void InitiateHandled(HWND window) { outstanding_.erase(window); }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32DdeConversation*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const HWND from = reinterpret_cast<HWND>(wparam);
    switch (message) {
      case WM_DDE_ACK:
        if (self != nullptr) {
          self->OnAck(from, lparam);
        } else if (InSendMessage()) {
          GlobalDeleteAtom(LOWORD(lparam));
          GlobalDeleteAtom(HIWORD(lparam));
        } else {
          FreeExecuteAck(lparam);
        }
        return 0;
      case WM_DDE_TERMINATE:
        if (self != nullptr) self->OnTerminate(from);
        return 0;
    }
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wparam, lparam)
                                   : DefWindowProcA(window, message, wparam, lparam);
  }

  static void CALLBACK InitiateDone(HWND window, UINT, ULONG_PTR id, LRESULT) {
    auto live = LiveConversations().find(id);
    if (live != LiveConversations().end()) live->second->InitiateHandled(window);
  }

 private:
  // DdeLinkSteps
  std::uint32_t Now() override { return GetTickCount(); }
  bool Connected() override { return partner_ != NULL; }

  // Sends WM_DDE_INITIATE to every top-level window that does not still
  // hold one of ours, then waits until a server acknowledged, every window
  // asked has handled it, or `wait_ms` passed.
  bool Initiate(std::uint32_t wait_ms) override {
    if (partner_ != NULL) return true;
    std::vector<HWND> windows;
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    std::vector<HWND> asked;
    const LPARAM names = MAKELPARAM(service_atom_, topic_atom_);
    for (HWND window : windows) {
      if (window == window_ || outstanding_.count(window)) continue;
      outstanding_.insert(window);
      const BOOL sent =
          unicode_
              ? SendMessageCallbackW(window, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(window_),
                                     names, &InitiateDone, id_)
              : SendMessageCallbackA(window, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(window_),
                                     names, &InitiateDone, id_);
      if (!sent) {
        outstanding_.erase(window);
        continue;
      }
      asked.push_back(window);
      if (partner_ != NULL) break;  // a window of this thread answered at once
    }
    const DWORD started = Now();
    for (;;) {
      HandlePendingMessages();
      std::size_t unanswered = 0;
      for (HWND window : asked) {
        if (!outstanding_.count(window)) continue;
        // A window destroyed before it handled the initiate never will.
        if (!IsWindow(window)) {
          outstanding_.erase(window);
          continue;
        }
        ++unanswered;
      }
      const DWORD waited = Now() - started;
      const InitiateState state = InitiateRound(partner_ != NULL, unanswered, waited, wait_ms);
      if (state != InitiateState::Waiting) return state == InitiateState::Connected;
      WaitForMessages(wait_ms - waited);
    }
  }

  // Started minimised and not activated, so that the user's window keeps
  // the focus; then waited for, within `wait_ms`, until ready for input,
  // handling our messages meanwhile.
  bool StartServer(std::uint32_t wait_ms) override {
    win32_detail::StartRequest request;
    request.command_line = service_application_;
    request.show = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION process;
    if (win32_detail::StartProgram(request, process) != ERROR_SUCCESS) return false;
    ::CloseHandle(process.hThread);
    const DWORD started = Now();
    for (;;) {
      const DWORD waited = Now() - started;
      if (waited >= wait_ms) break;
      const DWORD result =
          WaitForInputIdle(process.hProcess, std::min<DWORD>(kPollMs, wait_ms - waited));
      if (result != WAIT_TIMEOUT) break;  // ready, or a program without input to wait for
      HandlePendingMessages();
      if (partner_ != NULL) break;
    }
    ::CloseHandle(process.hProcess);
    return true;
  }

  void Pause(std::uint32_t ms) override {
    WaitUntil([this] { return partner_ != NULL; }, ms);
  }

  template <typename Done>
  void WaitUntil(Done done, DWORD wait_ms) {
    const DWORD started = Now();
    for (;;) {
      HandlePendingMessages();
      if (done()) return;
      const DWORD waited = Now() - started;
      if (waited >= wait_ms) return;
      WaitForMessages(wait_ms - waited);
    }
  }

  void OnAck(HWND from, LPARAM lparam) {
    if (!InSendMessage()) {
      // Posted: the answer to an execute, ours now or of an earlier link.
      FreeExecuteAck(lparam);
      return;
    }
    // Sent: the answer to an initiate, with atoms the server made for us
    // to delete. The first server that answers under the names we asked
    // for is the partner; any other conversation is ended at once.
    const ATOM service = LOWORD(lparam), topic = HIWORD(lparam);
    const bool ours = AcknowledgesLink(service_, topic_, service != 0 ? AtomText(service) : "",
                                       topic != 0 ? AtomText(topic) : "");
    if (service != 0) GlobalDeleteAtom(service);
    if (topic != 0) GlobalDeleteAtom(topic);
    if (ours && partner_ == NULL && !closing_) {
      partner_ = from;
      return;
    }
    PostMessageW(from, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window_), 0);
  }

  void OnTerminate(HWND from) {
    if (from != partner_) return;  // one we ended: its confirmation
    if (closing_) {
      partner_terminated_ = true;
      return;
    }
    // The server ended the conversation: it is answered, as documented.
    PostMessageW(from, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window_), 0);
    partner_ = NULL;
  }

  // A message-only window: it takes part in no broadcast of its own.
  HWND MakeWindow() {
    HINSTANCE instance = GetModuleHandleW(NULL);
    HWND window = NULL;
    if (unicode_) {
      static const bool registered = [instance] {
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = &WindowProc;
        window_class.hInstance = instance;
        window_class.lpszClassName = kClassW;
        return RegisterClassW(&window_class) != 0;
      }();
      if (registered) {
        window =
            CreateWindowExW(0, kClassW, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, instance, NULL);
      }
    } else {
      static const bool registered = [instance] {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = &WindowProc;
        window_class.hInstance = instance;
        window_class.lpszClassName = kClassA;
        return RegisterClassA(&window_class) != 0;
      }();
      if (registered) {
        window = CreateWindowExA(0, kClassA, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, instance, NULL);
      }
    }
    if (window != NULL) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
  }

  // A window that still holds one of our initiates may find these names
  // gone when it comes to it: it then answers no one.
  void FreeNames() {
    if (service_atom_ != 0) GlobalDeleteAtom(service_atom_);
    if (topic_atom_ != 0) GlobalDeleteAtom(topic_atom_);
    service_atom_ = 0;
    topic_atom_ = 0;
  }

  bool unicode_;
  ULONG_PTR id_ = 0;
  HWND window_ = NULL;
  std::string service_application_;
  std::string service_;
  std::string topic_;
  ATOM service_atom_ = 0;
  ATOM topic_atom_ = 0;
  HWND partner_ = NULL;
  bool partner_terminated_ = false;
  bool closing_ = false;
  // Windows asked to initiate that have not handled it yet.
  std::set<HWND> outstanding_;
  DdeClock clock_;
};

}  // namespace

std::unique_ptr<DdeConversation> Win32Dde::NewConversation(bool unicode) {
  return std::unique_ptr<DdeConversation>(new Win32DdeConversation(unicode));
}

}  // namespace pelvane
