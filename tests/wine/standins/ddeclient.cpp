// A DDEML client that sends one execute, the way a program drives a PDF
// viewer: connect, XTYP_EXECUTE, disconnect.
//
//   ddeclient.exe <service> <topic> <command> [--unicode] [--timeout ms]
//
// Without --unicode it is an ANSI client (DdeInitializeA, CF_TEXT, the
// command in the ANSI code page); with it, DdeInitializeW and
// CF_UNICODETEXT. Without --timeout the execute is sent TIMEOUT_ASYNC and
// the conversation dropped at once. Prints what happened on stdout.
// Exit code: 0 sent, 2 no server answered, 3 the transaction failed,
// 4 bad arguments or DDEML failed to start.
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <string>

#include "standin.h"

namespace {

HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  return nullptr;
}

int Send(DWORD instance, HCONV conversation, const void* data, DWORD size, UINT format,
         long timeout_ms) {
  DWORD result = 0;
  DWORD timeout = timeout_ms < 0 ? TIMEOUT_ASYNC : static_cast<DWORD>(timeout_ms);
  HDDEDATA done =
      DdeClientTransaction(static_cast<LPBYTE>(const_cast<void*>(data)), size, conversation,
                           nullptr, format, XTYP_EXECUTE, timeout, &result);
  if (!done) {
    printf("transaction failed error=0x%x\n", DdeGetLastError(instance));
    return 3;
  }
  printf("sent\n");
  return 0;
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  std::vector<std::wstring> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--timeout") {
      ++i;
    } else if (args[i].compare(0, 2, L"--") != 0) {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) {
    printf("usage: ddeclient <service> <topic> <command> [--unicode] [--timeout ms]\n");
    return 4;
  }
  const bool unicode = standin::Flag(args, L"--unicode");
  const long timeout_ms = standin::OptionNumber(args, L"--timeout", -1);

  DWORD instance = 0;
  UINT status = unicode ? DdeInitializeW(&instance, Callback, APPCMD_CLIENTONLY, 0)
                        : DdeInitializeA(&instance, Callback, APPCMD_CLIENTONLY, 0);
  if (status != DMLERR_NO_ERROR) {
    printf("DdeInitialize failed 0x%x\n", status);
    return 4;
  }

  HSZ service, topic;
  std::string ansi_service, ansi_topic, ansi_command;
  if (unicode) {
    service = DdeCreateStringHandleW(instance, positional[0].c_str(), CP_WINUNICODE);
    topic = DdeCreateStringHandleW(instance, positional[1].c_str(), CP_WINUNICODE);
  } else {
    ansi_service = standin::ToCodePage(positional[0], CP_ACP);
    ansi_topic = standin::ToCodePage(positional[1], CP_ACP);
    service = DdeCreateStringHandleA(instance, ansi_service.c_str(), CP_WINANSI);
    topic = DdeCreateStringHandleA(instance, ansi_topic.c_str(), CP_WINANSI);
  }

  int code = 2;
  HCONV conversation = DdeConnect(instance, service, topic, nullptr);
  if (!conversation) {
    printf("connect failed error=0x%x\n", DdeGetLastError(instance));
  } else {
    printf("connected\n");
    const std::wstring& command = positional[2];
    if (unicode) {
      code = Send(instance, conversation, command.c_str(),
                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)), CF_UNICODETEXT,
                  timeout_ms);
    } else {
      ansi_command = standin::ToCodePage(command, CP_ACP);
      code = Send(instance, conversation, ansi_command.c_str(),
                  static_cast<DWORD>(ansi_command.size() + 1), CF_TEXT, timeout_ms);
    }
    DdeDisconnect(conversation);
  }
  DdeFreeStringHandle(instance, service);
  DdeFreeStringHandle(instance, topic);
  DdeUninitialize(instance);
  fflush(stdout);
  return code;
}
