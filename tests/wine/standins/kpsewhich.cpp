// Plays TeX's kpsewhich for the variable queries Pelvane makes.
//
//   kpsewhich.exe --var-value=FONTCONFIG_PATH | --var-value=FONTCONFIG_FILE
//
// Every call appends its command line to kpsewhich.log. The answers come
// from STANDIN_FONTCONFIG_PATH / STANDIN_FONTCONFIG_FILE; STANDIN_KPSE_MODE
// bends the output: normal, nul (value, NUL, "TRAILING"), large (100000
// 'x' ahead of the value, more than a pipe holds), nothing, hang (the value,
// then it waits for ever, as a tool stopped on a prompt), together (it
// answers only once the query for the other variable has started too, or
// after 5 s; kpsewhich-together.log says which), slow (the value and its
// line end in pieces of 7 bytes, 40 ms apart; with STANDIN_KPSE_LARGE=1
// after 100000 'x' in pieces of 1000), closes-and-hangs (the value, then it
// closes its standard output and error and waits for ever), child-holds
// (it starts a copy of itself that keeps the output open and waits for
// ever, writes the value and ends; the copy writes its process id to
// kpsewhich-child.log).
#include <windows.h>

#include <string>

#include "standin.h"

namespace {

// Accepts the spellings kpsewhich does: one or two dashes, '=' or a
// separate argument.
std::wstring QueriedVariable(const std::vector<std::wstring>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    for (const wchar_t* prefix : {L"--var-value", L"-var-value"}) {
      std::wstring p = prefix;
      if (args[i] == p && i + 1 < args.size()) return args[i + 1];
      if (args[i].compare(0, p.size() + 1, p + L"=") == 0) return args[i].substr(p.size() + 1);
    }
  }
  return L"";
}

void WriteOut(const std::string& bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

// Whether kpsewhich.log holds a call for `variable`, looked for every
// 20 ms for at most 5 s.
bool CalledFor(const std::wstring& variable) {
  const std::string wanted = "=" + standin::ToUtf8(variable);
  for (int waited = 0; waited <= 5000; waited += 20) {
    std::string text;
    HANDLE log = CreateFileW(standin::LogPath(L"kpsewhich.log").c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
      char chunk[4096];
      DWORD count = 0;
      while (ReadFile(log, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        text.append(chunk, count);
      }
      CloseHandle(log);
    }
    if (text.find(wanted) != std::string::npos) return true;
    Sleep(20);
  }
  return false;
}

void WriteSlowly(const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    WriteOut(bytes.substr(at, piece));
    Sleep(40);
  }
}

// A copy of this program that inherits the output and keeps it open.
bool StartHolder() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring line = L"\"" + std::wstring(self, n) + L"\" --hold-output";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int main() {
  auto args = standin::Arguments();
  if (standin::Flag(args, L"--hold-output")) {
    standin::AppendLine(L"kpsewhich-child.log", std::to_string(GetCurrentProcessId()));
    Sleep(INFINITE);
  }
  standin::AppendLine(L"kpsewhich.log", standin::ToUtf8(GetCommandLineW()));
  std::wstring variable = QueriedVariable(args);

  std::wstring value;
  if (variable == L"FONTCONFIG_PATH") {
    value = standin::Env(L"STANDIN_FONTCONFIG_PATH", L"c:/texlive/2011/texmf-var/fonts/conf");
  } else if (variable == L"FONTCONFIG_FILE") {
    value = standin::Env(L"STANDIN_FONTCONFIG_FILE", L"fonts.conf");
  } else {
    return 1;
  }
  // kpsewhich speaks the ANSI code page.
  std::string bytes = standin::ToCodePage(value, CP_ACP);

  std::wstring mode = standin::Env(L"STANDIN_KPSE_MODE", L"normal");
  if (mode == L"nothing") return 0;
  if (mode == L"together") {
    const std::wstring other =
        variable == L"FONTCONFIG_PATH" ? L"FONTCONFIG_FILE" : L"FONTCONFIG_PATH";
    standin::AppendLine(L"kpsewhich-together.log",
                        standin::ToUtf8(variable) +
                            (CalledFor(other) ? " answered with the other running" : " alone"));
  }
  if (mode == L"nul") {
    WriteOut(bytes + std::string(1, '\0') + "TRAILING");
  } else if (mode == L"hang") {
    WriteOut(bytes + "\r\n");
    Sleep(INFINITE);
  } else if (mode == L"slow") {
    if (standin::Env(L"STANDIN_KPSE_LARGE", L"") == L"1") {
      WriteSlowly(std::string(100000, 'x'), 1000);
    }
    WriteSlowly(bytes + "\r\n", 7);
  } else if (mode == L"closes-and-hangs") {
    WriteOut(bytes + "\r\n");
    // Both may be the one handle: the second close then fails, harmlessly.
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    Sleep(INFINITE);
  } else if (mode == L"child-holds") {
    if (!StartHolder()) return 3;
    WriteOut(bytes + "\r\n");
  } else if (mode == L"large") {
    WriteOut(std::string(100000, 'x') + bytes + "\r\n");
  } else {
    WriteOut(bytes + "\r\n");
  }
  return 0;
}
