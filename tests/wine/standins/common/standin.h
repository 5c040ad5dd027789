// Shared plumbing of the test stand-ins: text conversions, arguments, and
// the log and ready files through which the tests watch them.
//
// Every stand-in writes its events as UTF-8 lines into the folder named by
// PELVANE_TEST_LOG_DIR. A line is written whole with one append, so a test
// that polls the file never sees half an event.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
std::wstring FromCodePage(const char* bytes, size_t size, UINT code_page);
std::string ToCodePage(const std::wstring& text, UINT code_page);

// The program's arguments as the system split them, the program's own
// name first.
std::vector<std::wstring> Arguments();
// The value following `--name`, or `fallback` when the option is absent.
std::wstring Option(const std::vector<std::wstring>& args, const wchar_t* name,
                    const std::wstring& fallback);
bool Flag(const std::vector<std::wstring>& args, const wchar_t* name);
long OptionNumber(const std::vector<std::wstring>& args, const wchar_t* name, long fallback);

std::wstring Env(const wchar_t* name, const std::wstring& fallback);
// The executable's file name in lower case, without ".exe".
std::wstring ExeBaseName();
std::wstring CurrentDirectory();

std::wstring LogPath(const std::wstring& file_name);
// Appends `line` and a line feed to the log file `file_name`, in turn with
// every other stand-in that writes into the same log folder. A line that
// cannot be written gives up (GiveUp): a lost line would read as something
// the program under test did not do.
void AppendLine(const std::wstring& file_name, const std::string& line);
// Writes `<name>.ready` holding `content`; it appears complete or not at
// all. Gives up when it cannot be written.
void WriteReady(const std::wstring& name, const std::string& content);

// Ends the stand-in with code kGaveUp after saying why: on stderr and in
// `<name>-<process id>.gave-up` in the log folder, which fails the scenario
// whoever started the stand-in. Every stand-in that cannot play its part
// says so this way: one that ends without a word was not run at all.
constexpr int kGaveUp = 70;
[[noreturn]] void GiveUp(const std::string& why);
// `what` and the text of error `error` (a GetLastError value).
std::string Failed(const std::string& what, DWORD error);

std::string Hex(const void* data, size_t size);
// Shows CR, LF, tab and backslash as \r, \n, \t and \\ so that a text
// stays on its line and inside its tab-separated field.
std::string Escape(const std::string& text);

}  // namespace standin
