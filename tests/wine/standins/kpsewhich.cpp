// Plays TeX's kpsewhich for the variable queries Pelvane makes.
//
//   kpsewhich.exe --var-value=FONTCONFIG_PATH | --var-value=FONTCONFIG_FILE
//
// Every call appends its command line to kpsewhich.log. The answers come
// from STANDIN_FONTCONFIG_PATH / STANDIN_FONTCONFIG_FILE; STANDIN_KPSE_MODE
// bends the output: normal, nul (value, NUL, "TRAILING"), large (100000
// 'x' ahead of the value, more than a pipe holds), nothing, hang (the value,
// then it waits for ever, as a tool stopped on a prompt), together (it
// answers only once the query for the other variable has started too: each
// sets an event of its own at its start and waits for the other's, at most
// 10 s, the run's bound; kpsewhich-together.log says which), after (it
// answers only once the log file named by STANDIN_KPSE_AFTER, given as
// "<file>|<text>", holds that text STANDIN_KPSE_AFTER_COUNT times (default
// 1), looked for at most STANDIN_KPSE_AFTER_MS, default 10000; then it
// waits STANDIN_KPSE_DELAY_MS more, default 0; kpsewhich-after.log says
// whether the line came), floods
// (it writes lines without end, and ends only when nobody reads its output
// any more), slow (the value and its
// line end in pieces of 7 bytes, 40 ms apart; with STANDIN_KPSE_LARGE=1
// after 100000 'x' in pieces of 1000), closes-and-hangs (the value, then it
// closes its standard output and error and waits for ever),
// closes-then-ends (it closes its standard output and error at once, and
// ends 200 ms later, as a program on its way out), child-holds
// (it starts a copy of itself that keeps the output open and waits for
// ever, writes the value and ends; the copy writes its process id to
// kpsewhich-child.log; the copy is started by the program's first code, a
// TLS callback, which then writes "started early" there too, so that a
// kpsewhich not held suspended until it is in its job would leave it
// outside), late (the value STANDIN_KPSE_DELAY_MS after its start).
// After writing its value, every mode that ends waits STANDIN_KPSE_LINGER_MS
// (default 0) before it does, its output still open.
// Each setting may be given for one query alone: STANDIN_KPSE_MODE_FONTCONFIG_FILE
// (and so on, the variable's name after an underscore) comes before
// STANDIN_KPSE_MODE, so that one lookup can answer while the other hangs.
#include <windows.h>

#include <cstdio>
#include <cwchar>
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

std::string ReadLog(const std::wstring& name) {
  std::string text;
  HANDLE log = CreateFileW(standin::LogPath(name).c_str(), GENERIC_READ,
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
  return text;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// Whether the log `name` holds `text` `times` times, looked for every 20 ms
// for at most `bound_ms`.
bool LogHolds(const std::wstring& name, const std::string& text, size_t times, DWORD bound_ms) {
  const DWORD began = GetTickCount();
  for (;;) {
    if (Occurrences(ReadLog(name), text) >= times) return true;
    if (GetTickCount() - began >= bound_ms) return false;
    Sleep(20);
  }
}

// The event a lookup of `variable` sets at its start: one per variable
// and per scenario (its log folder is in the name).
HANDLE StartedEvent(const std::wstring& variable) {
  std::wstring name = L"Local\\pelvane-kpsewhich-" + variable + L"-" + standin::LogPath(L"");
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] == L'\\') name[i] = L'/';
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) {
    std::fprintf(stderr, "kpsewhich: cannot make the event %ls: error %lu\n", name.c_str(),
                 GetLastError());
  }
  return event;
}

// The other lookup has started: its event is set, at most 10 s from now.
bool OtherStarted(const std::wstring& variable, const std::wstring& other) {
  HANDLE mine = StartedEvent(variable);
  HANDLE theirs = StartedEvent(other);
  if (mine == nullptr || theirs == nullptr) return false;
  SetEvent(mine);
  const bool started = WaitForSingleObject(theirs, 10000) == WAIT_OBJECT_0;
  // Held open until this one ends, so that the other still finds it set.
  return started;
}

// The setting `name` for the query of `variable`: `name`_`variable` when
// set, else `name`, else `fallback`.
std::wstring Setting(const wchar_t* name, const std::wstring& variable,
                     const std::wstring& fallback) {
  const std::wstring own = std::wstring(name) + L"_" + variable;
  const std::wstring value = standin::Env(own.c_str(), L"");
  return value.empty() ? standin::Env(name, fallback) : value;
}

DWORD SettingMs(const wchar_t* name, const std::wstring& variable, const wchar_t* fallback) {
  return static_cast<DWORD>(std::wcstoul(Setting(name, variable, fallback).c_str(), nullptr, 10));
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

// The child-holds copy is started by this program's first code of its own:
// a TLS callback, which the loader runs before the C run time starts and
// long before main. Only system calls are made here (the run time is not
// up yet). A kpsewhich that Pelvane did not hold suspended until it was in
// its job may so have made its copy outside the job.
bool early_holder_started = false;

bool EarlyHolderWanted() {
  const wchar_t* line = GetCommandLineW();
  if (wcsstr(line, L"--hold-output") != nullptr) return false;
  wchar_t mode[64] = {};
  const wchar_t* own = wcsstr(line, L"FONTCONFIG_FILE") != nullptr
                           ? L"STANDIN_KPSE_MODE_FONTCONFIG_FILE"
                           : L"STANDIN_KPSE_MODE_FONTCONFIG_PATH";
  DWORD n = GetEnvironmentVariableW(own, mode, 64);
  if (n == 0 || n >= 64) n = GetEnvironmentVariableW(L"STANDIN_KPSE_MODE", mode, 64);
  return n > 0 && n < 64 && wcscmp(mode, L"child-holds") == 0;
}

void NTAPI EarlyHolder(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_PROCESS_ATTACH || !EarlyHolderWanted()) return;
  wchar_t self[MAX_PATH + 32];
  const DWORD n = GetModuleFileNameW(nullptr, self + 1, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  self[0] = L'"';
  wcscpy(self + 1 + n, L"\" --hold-output");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, self, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  early_holder_started = true;
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK kpsewhich_early_holder = EarlyHolder;

int main() {
  auto args = standin::Arguments();
  if (standin::Flag(args, L"--hold-output")) {
    standin::AppendLine(L"kpsewhich-child.log", std::to_string(GetCurrentProcessId()));
    Sleep(INFINITE);
  }
  std::wstring variable = QueriedVariable(args);
  std::wstring mode = Setting(L"STANDIN_KPSE_MODE", variable, L"normal");
  // At once: the copy must be made before Pelvane could put this program
  // in its job, were it not started suspended.
  const bool holder_started = mode == L"child-holds" && (early_holder_started || StartHolder());
  if (early_holder_started) standin::AppendLine(L"kpsewhich-child.log", "started early");
  standin::AppendLine(L"kpsewhich.log", standin::ToUtf8(GetCommandLineW()));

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

  const DWORD linger_ms = SettingMs(L"STANDIN_KPSE_LINGER_MS", variable, L"0");
  if (mode == L"nothing") return 0;
  if (mode == L"together") {
    const std::wstring other =
        variable == L"FONTCONFIG_PATH" ? L"FONTCONFIG_FILE" : L"FONTCONFIG_PATH";
    standin::AppendLine(
        L"kpsewhich-together.log",
        standin::ToUtf8(variable) +
            (OtherStarted(variable, other) ? " answered with the other running" : " alone"));
  }
  if (mode == L"late") Sleep(SettingMs(L"STANDIN_KPSE_DELAY_MS", variable, L"0"));
  if (mode == L"after") {
    const std::wstring after = Setting(L"STANDIN_KPSE_AFTER", variable, L"");
    const size_t bar = after.find(L'|');
    if (bar == std::wstring::npos) {
      std::fprintf(stderr, "kpsewhich: STANDIN_KPSE_AFTER is not <file>|<text>\n");
      return 4;
    }
    const DWORD bound = SettingMs(L"STANDIN_KPSE_AFTER_MS", variable, L"10000");
    const size_t times = SettingMs(L"STANDIN_KPSE_AFTER_COUNT", variable, L"1");
    const bool came =
        LogHolds(after.substr(0, bar), standin::ToUtf8(after.substr(bar + 1)), times, bound);
    Sleep(SettingMs(L"STANDIN_KPSE_DELAY_MS", variable, L"0"));
    standin::AppendLine(L"kpsewhich-after.log",
                        standin::ToUtf8(variable) +
                            (came ? " answered after the line" : " answered without the line"));
  }
  if (mode == L"floods") {
    const std::string line = "x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x-x\r\n";
    std::string block;
    while (block.size() < 4096) block += line;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
      DWORD written = 0;
      if (!WriteFile(out, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) {
        return 0;
      }
    }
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
  } else if (mode == L"closes-then-ends") {
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    Sleep(200);
  } else if (mode == L"child-holds") {
    if (!holder_started) return 3;
    WriteOut(bytes + "\r\n");
  } else if (mode == L"large") {
    WriteOut(std::string(100000, 'x') + bytes + "\r\n");
  } else {
    WriteOut(bytes + "\r\n");
  }
  Sleep(linger_ms);
  return 0;
}
