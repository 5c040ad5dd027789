// Win32 specific: one DDEML client conversation, shaped like the Delphi
// VCL's TDdeClientConv (link, execute, close; a service application
// started when no server answers).
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_program.h"

#include <windows.h>
#include <ddeml.h>

#include <vector>

namespace pelvane {
namespace {

// Bounds for a service application that was started because no server
// answered: ready for input, then registered as a DDE service.
constexpr DWORD kInputIdleBoundMs = 10000;
// Counted from before the program is started, so the wait for input idle uses it up: idle after 2
// s leaves about 3 s of retries, idle after 6 s leaves just the one attempt made right after the
// start.
constexpr DWORD kRegisterBoundMs = 5000;
constexpr DWORD kRetryStepMs = 100;

// DDEML requires a callback even from a client. Completions of asynchronous transactions arrive
// here too and are dropped, so a macro's outcome is not reported back.
HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  return 0;
}

class Win32DdeConversation final : public DdeConversation {
 public:
  explicit Win32DdeConversation(bool unicode) : unicode_(unicode) {
    const UINT result = unicode_ ? DdeInitializeW(&instance_, ClientCallback, APPCMD_CLIENTONLY, 0)
                                 : DdeInitializeA(&instance_, ClientCallback, APPCMD_CLIENTONLY, 0);
    // Zero marks a failed start; SetLink, OpenLink and the destructor test for it before using
    // DDEML.
    if (result != DMLERR_NO_ERROR) instance_ = 0;
  }

  ~Win32DdeConversation() override {
    // The conversation and the names belong to the instance, so they go before it is
    // uninitialised.
    CloseLink();
    FreeNames();
    if (instance_ != 0) DdeUninitialize(instance_);
  }

  Win32DdeConversation(const Win32DdeConversation&) = delete;
  Win32DdeConversation& operator=(const Win32DdeConversation&) = delete;

  void SetServiceApplication(const std::string& command_line) override {
    service_application_ = command_line;
  }

  bool SetLink(const std::string& service, const std::string& topic) override {
    // The old link is gone even when the new one fails.
    CloseLink();
    FreeNames();
    if (instance_ == 0) return false;
    service_ = MakeName(service);
    topic_ = MakeName(topic);
    if (Connect()) return true;
    if (service_application_.empty()) return false;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    const DWORD started = GetTickCount();
    if (!StartServiceApplication()) return false;
    if (Connect()) return true;
    // A fresh server may register its service a little after it is idle.
    while (GetTickCount() - started < kRegisterBoundMs) {
      ::Sleep(kRetryStepMs);
      if (Connect()) return true;
    }
    // The names stay, so a later OpenLink can still connect, without starting the program again.
    return false;
  }

  bool OpenLink() override {
    if (conversation_ != NULL) return true;
    return instance_ != 0 && Connect();
  }

  bool ExecuteMacro(const std::string& macro, bool /*wait*/) override {
    if (conversation_ == NULL) return false;
    HDDEDATA issued = NULL;
    if (unicode_) {
      std::wstring wide = win32_detail::Utf16(macro);
      // The terminating NUL is part of the data sent, and the length is in bytes: a
      // three-character macro gives 8 bytes here, 4 in the ANSI branch.
      wide.push_back(L'\0');
      issued = DdeClientTransaction(
          reinterpret_cast<LPBYTE>(&wide[0]), static_cast<DWORD>(wide.size() * sizeof(wchar_t)),
          conversation_, 0, CF_UNICODETEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, NULL);
    } else {
      std::vector<char> bytes(macro.begin(), macro.end());
      bytes.push_back('\0');
      issued = DdeClientTransaction(reinterpret_cast<LPBYTE>(bytes.data()),
                                    static_cast<DWORD>(bytes.size()), conversation_, 0, CF_TEXT,
                                    XTYP_EXECUTE, TIMEOUT_ASYNC, NULL);
    }
    // True means the transaction was issued, not that the server carried out the macro.
    return issued != NULL;
  }

  void CloseLink() override {
    if (conversation_ != NULL) {
      DdeDisconnect(conversation_);
      conversation_ = NULL;
    }
  }

 private:
  HSZ MakeName(const std::string& name) {
    if (unicode_) {
      const std::wstring wide = win32_detail::Utf16(name);
      return DdeCreateStringHandleW(instance_, wide.c_str(), CP_WINUNICODE);
    }
    return DdeCreateStringHandleA(instance_, name.c_str(), CP_WINANSI);
  }

  void FreeNames() {
    if (service_ != NULL) DdeFreeStringHandle(instance_, service_);
    if (topic_ != NULL) DdeFreeStringHandle(instance_, topic_);
    // Cleared so that a second call, from SetLink or the destructor, does not free them twice.
    service_ = NULL;
    topic_ = NULL;
  }

  bool Connect() {
    // DdeConnect takes a null name as a wildcard and could reach an unrelated server.
    if (service_ == NULL || topic_ == NULL) return false;
    // Overwrites the handle, so callers make sure that no conversation is open.
    conversation_ = DdeConnect(instance_, service_, topic_, NULL);
    return conversation_ != NULL;
  }

  // Started once per SetLink, minimised and not activated, so that the
  // user's window keeps the focus.
  bool StartServiceApplication() {
    win32_detail::StartRequest request;
    request.command_line = service_application_;
    request.show = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION process;
    if (win32_detail::StartProgram(request, process) != ERROR_SUCCESS) return false;
    ::CloseHandle(process.hThread);
    // The result is ignored: after a timeout or failure SetLink tries to connect anyway.
    WaitForInputIdle(process.hProcess, kInputIdleBoundMs);
    ::CloseHandle(process.hProcess);
    return true;
  }

  bool unicode_;
  DWORD instance_ = 0;
  HSZ service_ = NULL;
  HSZ topic_ = NULL;
  HCONV conversation_ = NULL;
  std::string service_application_;
};

}  // namespace

std::unique_ptr<DdeConversation> Win32Dde::NewConversation(bool unicode) {
  return std::unique_ptr<DdeConversation>(new Win32DdeConversation(unicode));
}

}  // namespace pelvane
