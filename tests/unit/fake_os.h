// The recording fake of the OS layer: files, windows, INI files, registry,
// DDE servers and dialogs held in memory. Every call is written down in
// order in `calls`; operations named in `failing` fail.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os.h"

namespace pelvane::testing {

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct SentMessage {
  WindowHandle window;
  std::uint32_t kind;
  std::string bytes;  // as sent, NUL included
  std::uint32_t bound_ms = 0;
  std::string text() const { return bytes.substr(0, bytes.size() - 1); }
};

struct ShownDialog {
  DialogType type;
  DialogButtons buttons;
  std::u16string text;
  std::u16string caption;
};

struct FakeDdeServer {
  bool refuse = false;
  std::vector<std::string> macros;
  std::vector<bool> unicode;  // per macro: sent in a Unicode conversation
};

class FakeOs : public Os {
 public:
  struct File {
    std::string bytes;
    std::int64_t age = 1000;
    std::uint32_t attributes = kAttrArchive;
    bool locked_for_writing = false;  // another program has it open for writing
    bool read_only = false;
    long fail_read_after = -1;        // a read past this many bytes fails
  };
  struct Capture {
    CaptureStart::Status status = CaptureStart::Status::Started;
    std::uint32_t error = 0;
    std::vector<std::string> chunks;  // as the pipe delivers them
    bool never_ends = false;          // after the chunks, reads time out
  };
  struct Child {
    int messages_before_end = 0;  // waits that wake for a message before the end is seen
    bool wait_fails = false;      // the wait that would see the end fails instead
    std::uint32_t exit_code = 0;
  };

  // --- state a test arranges ---
  std::string cwd = "C:\\";
  std::map<std::string, std::string, CaseLess> env;
  std::string exe_path = "C:\\Program Files\\Pelvane\\Pelvane.exe";
  std::map<std::string, File, CaseLess> files;   // full path -> file
  std::set<std::string, CaseLess> dirs;          // full paths
  std::set<std::string> failing;                 // operation names that fail
  std::map<std::string, Capture> captures;       // command line -> output
  std::map<std::string, Child> children;         // command line -> child behaviour
  std::map<std::string, std::string, CaseLess> associations;  // file -> program
  std::map<std::string, std::string, CaseLess> search_path;   // bare name -> full path
  std::vector<ProcessEntry> processes;
  std::set<ProcessId> unkillable;
  std::map<std::string, WindowHandle> windows;   // title -> handle
  std::set<WindowHandle> hung_windows;
  std::map<WindowHandle, int> busy_windows;      // times out on this many sends, then answers
  struct VersionResource {
    std::uint32_t size = 0;
    std::map<std::string, std::string> values;   // sub-block -> bytes
  };
  std::map<std::string, VersionResource, CaseLess> versions;
  std::map<std::string, RegistryText, CaseLess> registry;  // "ROOT\key\value"
  std::map<std::string, FakeDdeServer, CaseLess> dde_servers;  // "SERVICE|topic"
  std::map<std::string, std::string> service_apps;  // command line -> server it brings up
  std::deque<int> dialog_answers;
  std::function<void()> on_lock;                 // runs as a named lock is taken
  char decimal_separator = '.';
  LocalTime now{9, 5};

  // --- what the program did ---
  std::vector<std::string> calls;
  std::vector<SentMessage> sent;
  std::vector<ShownDialog> dialogs;
  std::vector<std::string> plain_messages;
  std::vector<std::string> error_lines;
  std::map<std::string, std::uint32_t, CaseLess> written_dwords;
  std::set<std::string> live_mutexes;
  std::size_t bytes_read = 0;

  // --- arranging helpers ---
  void AddFile(const std::string& path, const std::string& bytes = "", std::int64_t age = 1000);
  void AddDir(const std::string& path, std::uint32_t attributes = kAttrDirectory);
  void AddDdeServer(const std::string& service, const std::string& topic);
  FakeDdeServer* Server(const std::string& service, const std::string& topic);
  std::string Normalize(const std::string& name) const;
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  std::vector<std::string> SentTexts(std::uint32_t kind) const;
  std::vector<std::string> SentTexts() const;  // every kind, "kind:text"

  // --- Os ---
  std::string FullPath(const std::string& name) override;
  bool FileExists(const std::string& name) override;
  bool SetCurrentDir(const std::string& dir) override;
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::int64_t FileAge(const std::string& name) override;
  std::vector<DirEntry> FindFiles(const std::string& pattern, std::uint32_t mask) override;
  std::string GetEnv(const std::string& name) override;
  std::string ExpandEnvironment(const std::string& text) override;
  std::string ExecutablePath() override;
  std::string SearchProgram(const std::string& name) override;
  CaptureStart StartCaptured(const std::string& command_line, std::uint32_t bound_ms) override;
  std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                             const std::string& directory, int show) override;
  void ShellOpen(const std::string& file, const std::string& parameters,
                 const std::string& directory, int show) override;
  std::string FindExecutableFor(const std::string& file) override;
  std::vector<ProcessEntry> ProcessSnapshot() override;
  bool TerminateProcessById(ProcessId id) override;
  WindowHandle FindWindowByTitle(const std::string& title) override;
  SendResult SendCopyData(WindowHandle window, std::uint32_t kind, const std::string& bytes,
                          std::uint32_t bound_ms) override;
  void DispatchPendingMessages() override;
  void Sleep(std::uint32_t milliseconds) override;
  LocalTime Now() override;
  std::uint32_t VersionInfoSize(const std::string& file) override;
  bool VersionInfo(const std::string& file, std::vector<std::uint8_t>& block) override;
  bool VersionQuery(const std::vector<std::uint8_t>& block, const std::string& sub_block,
                    std::string& value) override;
  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override;
  std::vector<std::string> ProfileKeys(const std::string& file, const std::string& section) override;
  bool ReadFileBytes(const std::string& name, std::string& bytes) override;
  bool ReplaceFileBytes(const std::string& name, const std::string& bytes) override;
  bool WriteProfileKey(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override;
  std::unique_ptr<HeldLock> LockNamed(const std::string& name, std::uint32_t bound_ms) override;
  RegistryText RegistryReadText(RegistryRoot root, const std::string& key,
                                const std::string& value) override;
  bool RegistryWriteDword(RegistryRoot root, const std::string& key, const std::string& value,
                          std::uint32_t data) override;
  std::unique_ptr<DdeConversation> NewDdeConversation(bool unicode) override;
  void PlainMessage(const std::string& text) override;
  int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
             const std::u16string& caption) override;
  std::u16string AnsiToUtf16(const std::string& text) override;
  char LocaleDecimalSeparator() override;
  std::uint64_t CreateNamedMutex(const std::string& name, bool& already_existed) override;
  void CloseHandle(std::uint64_t handle) override;
  void WriteError(const std::string& line) override;

  static std::string RegistryPath(RegistryRoot root, const std::string& key,
                                  const std::string& value);

 private:
  bool Fails(const std::string& op) const { return failing.count(op) != 0; }
  void AddParents(const std::string& full);
  std::map<std::uint64_t, std::string> mutex_handles_;
  std::uint64_t next_handle_ = 100;
};

// The bytes of a UTF-16LE file with its BOM, from ASCII text, and back.
std::string Utf16File(const std::string& ascii);
std::string FromUtf16File(const std::string& bytes);

// UTF-16 text of a test literal (ASCII only) for comparisons.
std::u16string U16(const std::string& ascii);
std::string Narrow(const std::u16string& text);  // for messages; non-ASCII as \uXXXX

}  // namespace pelvane::testing
