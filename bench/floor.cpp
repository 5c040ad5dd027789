// The least a forward search can cost: only the outside work the command
// cannot avoid, with none of its own logic. Pelvane's time and memory are
// read against this program's, so that what Wine and the other processes
// cost is not counted against Pelvane.
//
//   floor.exe [chapter.tex line column]   (the arguments are only accepted)
//
// It starts kpsewhich twice through a pipe and reads its answer to the
// end, looks for the host's window by title, and sends one asynchronous
// Unicode DDE execute to SUMATRA/control.
//
//   floor.exe --together [chapter.tex line column]
//
// The same, with both kpsewhich lookups started before either is read:
// the least a forward search can cost at all.
//
//   floor.exe --no-lookups [chapter.tex line column]
//
// Only the host's window and the DDE execute, without kpsewhich: what the
// two lookups cost, read against the runs above.
//
//   floor.exe [--together | --no-lookups] ... --command TEXT
//
// Any of these, sending TEXT (in the ANSI code page) as the DDE command
// instead of a fixed one: for a real viewer, which carries the command out.
//
//   floor.exe --list
//
// The least a bounding-box pass with nothing to do can cost: the current
// folder listed once, every entry with its attributes and time.
//
//   floor.exe --lookups --list
//
// Both kpsewhich lookups at once, then the folder listed once: the least
// an action's pass with nothing to do can cost, with the lookups every
// action makes before its work.
//
//   floor.exe --starts list.txt
//
// The least a pass of awaited tools can cost: each line of the list,
// "<show>\t<command line>", is started the way Pelvane starts an awaited
// tool (a new console, that show state) and waited for with a plain
// blocking wait before the next line is started.
#include <windows.h>
#include <ddeml.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The title the host stand-in's version resource makes; finding it by a
// fixed string leaves out the version-resource reading Pelvane does.
const char kHostTitle[] = "Tovarin for Marsilia ver 3.1.4.159 (c)2009-2011 Vesko Soft";

// A kpsewhich lookup started, its output not yet read.
struct Lookup {
  HANDLE read_end = NULL;
  PROCESS_INFORMATION process = {};
  bool started = false;
};

Lookup StartLookup(const char* arguments) {
  Lookup lookup;
  char program[MAX_PATH];
  if (SearchPathA(NULL, "kpsewhich.exe", NULL, MAX_PATH, program, NULL) == 0) return lookup;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE write_end = NULL;
  if (!CreatePipe(&lookup.read_end, &write_end, &inherit, 0)) return lookup;
  // The read end stays here, out of a second lookup started meanwhile.
  SetHandleInformation(lookup.read_end, HANDLE_FLAG_INHERIT, 0);
  std::string line = std::string("\"") + program + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  lookup.started = CreateProcessA(NULL, &line[0], NULL, NULL, TRUE, DETACHED_PROCESS, NULL, NULL,
                                  &startup, &lookup.process) != FALSE;
  // Only the child may hold the write end, or the read would never end.
  CloseHandle(write_end);
  return lookup;
}

std::string ReadLookup(Lookup& lookup) {
  std::string result;
  if (lookup.started) {
    char chunk[512];
    DWORD count = 0;
    while (ReadFile(lookup.read_end, chunk, sizeof chunk, &count, NULL) && count > 0) {
      result.append(chunk, count);
    }
    WaitForSingleObject(lookup.process.hProcess, INFINITE);
    CloseHandle(lookup.process.hThread);
    CloseHandle(lookup.process.hProcess);
  }
  if (lookup.read_end != NULL) CloseHandle(lookup.read_end);
  return result;
}

std::string CaptureOutput(const char* arguments) {
  Lookup lookup = StartLookup(arguments);
  return ReadLookup(lookup);
}

int ListFolder() {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(L"*", &data);
  if (find == INVALID_HANDLE_VALUE) return 1;
  unsigned long long entries = 0, times = 0;
  do {
    ++entries;
    times += data.ftLastWriteTime.dwLowDateTime + data.dwFileAttributes;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries > 2 && times != 0 ? 0 : 1;
}

HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  return 0;
}

bool SendExecute(const std::wstring& command) {
  DWORD instance = 0;
  if (DdeInitializeW(&instance, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
    return false;
  }
  HSZ service = DdeCreateStringHandleW(instance, L"SUMATRA", CP_WINUNICODE);
  HSZ topic = DdeCreateStringHandleW(instance, L"control", CP_WINUNICODE);
  bool sent = false;
  HCONV conversation = DdeConnect(instance, service, topic, NULL);
  if (conversation != NULL) {
    std::wstring data = command;
    data.push_back(L'\0');
    sent = DdeClientTransaction(reinterpret_cast<LPBYTE>(&data[0]),
                                static_cast<DWORD>(data.size() * sizeof(wchar_t)), conversation, 0,
                                CF_UNICODETEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, NULL) != NULL;
    DdeDisconnect(conversation);
  }
  DdeFreeStringHandle(instance, service);
  DdeFreeStringHandle(instance, topic);
  DdeUninitialize(instance);
  return sent;
}

int RunStarts(const char* list) {
  std::ifstream in(list, std::ios::binary);
  if (!in) return 1;
  // Read whole first, so that the file is not what the starts wait on.
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  bool all = !lines.empty();
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return 1;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(std::atoi(line.substr(0, tab).c_str()));
    std::string command = line.substr(tab + 1);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE,
                        NULL, NULL, &startup, &process)) {
      all = false;
      continue;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return all ? 0 : 1;
}

std::wstring Widen(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
  if (size <= 1) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], size);
  wide.resize(static_cast<std::size_t>(size - 1));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  // A command of the same shape and length as Pelvane's, unless given.
  std::wstring command =
      L"[ForwardSearch(\"Z:\\bench\\thesis\\thesis.pdf\",\"chapters/intro.tex\",120,4,0,1)]";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--command") == 0) command = Widen(argv[i + 1]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--starts") == 0) return RunStarts(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return ListFolder();
  if (argc == 3 && std::strcmp(argv[1], "--lookups") == 0 && std::strcmp(argv[2], "--list") == 0) {
    Lookup path_lookup = StartLookup("--var-value=FONTCONFIG_PATH");
    Lookup file_lookup = StartLookup("--var-value=FONTCONFIG_FILE");
    const bool answered = !ReadLookup(path_lookup).empty() && !ReadLookup(file_lookup).empty();
    return answered ? ListFolder() : 1;
  }
  std::string path, file;
  if (argc >= 2 && std::strcmp(argv[1], "--no-lookups") == 0) {
    path = file = "-";
  } else if (argc >= 2 && std::strcmp(argv[1], "--together") == 0) {
    Lookup path_lookup = StartLookup("--var-value=FONTCONFIG_PATH");
    Lookup file_lookup = StartLookup("--var-value=FONTCONFIG_FILE");
    path = ReadLookup(path_lookup);
    file = ReadLookup(file_lookup);
  } else {
    path = CaptureOutput("--var-value=FONTCONFIG_PATH");
    file = CaptureOutput("--var-value=FONTCONFIG_FILE");
  }
  HWND host = FindWindowA(NULL, kHostTitle);
  const bool sent = SendExecute(command);
  return (!path.empty() && !file.empty() && host != NULL && sent) ? 0 : 1;
}
