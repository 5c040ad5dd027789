// Plays the programs Pelvane only starts: writes down how it was started
// (current folder, show state, command line) to <name>.log, the name
// being its own executable's, lower case. Built as viewer, extractbb,
// dviout, FoxitReader and pdfplus.
//
// As extractbb it also writes, for every argument naming an existing file,
// a .bb file beside it. As foxitreader or pdfplus it stays running, a
// viewer kept open, until killed, and writes <name>.ready.
//
// When STANDIN_ENV_PROBE names an environment variable, it also appends
// "<variable>=<value>" (or "<variable> unset") to <name>-env.log, so that a
// test sees what environment the program was given.
#include <windows.h>

#include <string>

#include "standin.h"

namespace {

std::wstring BoundingBoxPath(const std::wstring& file) {
  size_t slash = file.find_last_of(L"\\/");
  size_t dot = file.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
    return file + L".bb";
  }
  return file.substr(0, dot) + L".bb";
}

void WriteBoundingBoxes(const std::vector<std::wstring>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty() || args[i][0] == L'-') continue;
    DWORD attributes = GetFileAttributesW(args[i].c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    HANDLE file = CreateFileW(BoundingBoxPath(args[i]).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    const char text[] = "%%BoundingBox: 0 0 10 10\r\n";
    DWORD written = 0;
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
  }
}

void StayOpen(const std::wstring& name) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"RecorderStandInViewer";
  RegisterClassW(&window_class);
  CreateWindowExW(0, window_class.lpszClassName, name.c_str(), WS_OVERLAPPED, 0, 0, 100, 100,
                  nullptr, nullptr, window_class.hInstance, nullptr);
  standin::WriteReady(name, "");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  const std::wstring name = standin::ExeBaseName();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

  standin::AppendLine(name + L".log", "cwd=" + standin::ToUtf8(standin::CurrentDirectory()) +
                                          "\tshow=" + std::to_string(show) +
                                          "\tcmd=" + standin::ToUtf8(GetCommandLineW()));
  const std::wstring probe = standin::Env(L"STANDIN_ENV_PROBE", L"");
  if (!probe.empty()) {
    const wchar_t kUnset[] = L"\x1";  // no value can be this
    const std::wstring value = standin::Env(probe.c_str(), kUnset);
    standin::AppendLine(
        name + L"-env.log",
        standin::ToUtf8(probe) + (value == kUnset ? " unset" : "=" + standin::ToUtf8(value)));
  }
  if (name == L"extractbb") WriteBoundingBoxes(standin::Arguments());
  if (name == L"foxitreader" || name == L"pdfplus") StayOpen(name);
  return 0;
}
