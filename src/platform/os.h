// The operating-system seam. Every call Pelvane makes into Windows goes
// through this interface, so that the program's logic never sees
// <windows.h> and can be tested on any host against a recording fake.
//
// Texts are byte strings in the ANSI code page unless the type says
// UTF-16 (std::u16string). Each operation is small and does one API's
// job; decisions belong to the callers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelvane {

using WindowHandle = std::uint64_t;  // 0: no window
using ProcessId = std::uint32_t;

// A source of bytes: an opened file or the read end of a pipe.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes. Returns the count read; 0 at the end;
  // -1 when the read fails.
  virtual long Read(char* buffer, std::size_t size) = 0;
};

// A child process started for waiting on.
class ChildProcess {
 public:
  enum class WaitResult { Ended, MessageWaiting, Failed };
  virtual ~ChildProcess() = default;
  // Blocks until the child ends or a message for this thread is waiting
  // (one queued before the call counts too), whichever comes first; the
  // end wins when both are there. The messages are left in the queue.
  virtual WaitResult WaitForEndOrMessage() = 0;
  virtual std::uint32_t ExitCode() = 0;
};

// The read end of a started program's output (its stdout and stderr).
// Reads wait no longer than the bound given at the start, counted from
// the start: past it, Read returns kTimedOut while the output is still
// open, so that a program that never ends cannot hold the caller.
class CapturedOutput : public ByteSource {
 public:
  static constexpr long kTimedOut = -2;
  // Terminates the program, for one that did not end within the bound.
  virtual void EndProgram() = 0;
};

// The outcome of starting a program whose output is captured.
struct CaptureStart {
  enum class Status { Started, PipeFailed, CreateFailed };
  Status status = Status::CreateFailed;
  std::uint32_t error = 0;                  // GetLastError() of a failed start
  std::unique_ptr<CapturedOutput> output;   // read end; the child's stdout+stderr
};

// A named lock shared by the processes of the session, held while alive.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// One client conversation with a DDE server, in the manner of the
// classic client-conversation component: a service application that is
// started when no server answers, a link, executes, close.
class DdeConversation {
 public:
  virtual ~DdeConversation() = default;
  virtual void SetServiceApplication(const std::string& command_line) = 0;
  // Closes any open link and connects at once. When no server answers and
  // a service application is set, starts it minimised without activation,
  // waits (bounded) until it is ready for input and connects once more.
  // Returns whether a conversation is open.
  virtual bool SetLink(const std::string& service, const std::string& topic) = 0;
  // Connects when no conversation is open; returns whether one is open.
  virtual bool OpenLink() = 0;
  // Sends `macro` with its terminating zero as one asynchronous
  // XTYP_EXECUTE transaction. A Unicode conversation sends it as UTF-16
  // converted from the ANSI code page. Returns whether it was issued.
  virtual bool ExecuteMacro(const std::string& macro, bool wait) = 0;
  virtual void CloseLink() = 0;
};

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

struct RegistryText {
  enum class Status { Ok, Missing, NotText };
  Status status = Status::Missing;
  std::string value;        // as stored, never expanded
  bool expandable = false;  // REG_EXPAND_SZ: %variables% meant to be expanded
};

enum class DialogType { Information, Warning, Error, Confirmation };
enum class DialogButtons { Ok, Yes, YesNo };
enum DialogAnswer : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

struct DirEntry {
  std::string name;
  std::uint32_t attributes = 0;
};

enum FileAttribute : std::uint32_t {
  kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4,
  kAttrVolume = 8, kAttrDirectory = 16, kAttrArchive = 32,
};

struct ProcessEntry {
  ProcessId id = 0;
  std::string exe_file;  // file name of the executable, as the snapshot gives it
};

struct LocalTime {
  int hour = 0;
  int minute = 0;
};

enum ShowCommand : int { kShowHide = 0, kShowNormal = 1 };

class Os {
 public:
  virtual ~Os() = default;

  // --- files and directories ---
  // GetFullPathNameA; "" for "" and when the system cannot expand it.
  virtual std::string FullPath(const std::string& name) = 0;
  // An existing file that is not a directory.
  virtual bool FileExists(const std::string& name) = 0;
  virtual bool SetCurrentDir(const std::string& dir) = 0;
  // Opens for reading with read sharing only; nullptr when it cannot.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& name) = 0;
  // Last-write time as local DOS date and time (two-second steps); -1 when
  // the file is missing.
  virtual std::int64_t FileAge(const std::string& name) = 0;
  // FindFirstFile/FindNextFile over `pattern`, keeping the entries the
  // attribute mask admits (the classic search-record rule).
  virtual std::vector<DirEntry> FindFiles(const std::string& pattern,
                                          std::uint32_t attribute_mask) = 0;

  // --- environment and the running program ---
  virtual std::string GetEnv(const std::string& name) = 0;  // "" when unset
  // ExpandEnvironmentStringsA: %NAME% of a set variable is replaced, any
  // other text stays as it is.
  virtual std::string ExpandEnvironment(const std::string& text) = 0;
  virtual std::string ExecutablePath() = 0;

  // --- processes ---
  // Where a program named by a bare name is taken from when started: the
  // system folders and the PATH entries, never the current directory.
  // "" when it is found nowhere.
  virtual std::string SearchProgram(const std::string& name) = 0;
  // Starts a program without a console, its output going to a pipe whose
  // reads end `bound_ms` after the start (see CapturedOutput).
  virtual CaptureStart StartCaptured(const std::string& command_line,
                                     std::uint32_t bound_ms) = 0;
  // CreateProcessA in a new console; nullptr when it cannot start.
  virtual std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                                     const std::string& directory,
                                                     int show) = 0;
  virtual void ShellOpen(const std::string& file, const std::string& parameters,
                         const std::string& directory, int show) = 0;
  // FindExecutableA; "" when the shell names none.
  virtual std::string FindExecutableFor(const std::string& file) = 0;
  virtual std::vector<ProcessEntry> ProcessSnapshot() = 0;
  // Opens with the full classic rights and terminates with code 0.
  virtual bool TerminateProcessById(ProcessId id) = 0;

  // --- windows and messages ---
  virtual WindowHandle FindWindowByTitle(const std::string& title) = 0;
  // WM_COPYDATA with wParam 0; `bytes` are sent as they are (the caller
  // adds the NUL). The wait for the receiver is bounded by `bound_ms`.
  enum class SendResult { Delivered, Failed, TimedOut };
  virtual SendResult SendCopyData(WindowHandle window, std::uint32_t kind,
                                  const std::string& bytes, std::uint32_t bound_ms) = 0;
  virtual void DispatchPendingMessages() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual LocalTime Now() = 0;

  // --- version information ---
  virtual std::uint32_t VersionInfoSize(const std::string& file) = 0;
  virtual bool VersionInfo(const std::string& file, std::vector<std::uint8_t>& block) = 0;
  // VerQueryValueA on a block; `value` receives the answer's bytes (for a
  // string, up to its NUL).
  virtual bool VersionQuery(const std::vector<std::uint8_t>& block,
                            const std::string& sub_block, std::string& value) = 0;

  // --- profile (INI) functions ---
  virtual std::string ProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& fallback) = 0;
  virtual std::vector<std::string> ProfileKeys(const std::string& file,
                                               const std::string& section) = 0;
  // A file's bytes, whole (read and write sharing); false when it cannot
  // be read.
  virtual bool ReadFileBytes(const std::string& name, std::string& bytes) = 0;
  // Replaces a file's bytes in one step (written beside it under a name of
  // this process's own, then put in its place keeping its attributes and
  // security), so that a failure leaves the old file whole and no
  // temporary file behind. Fails when the folder is missing or not
  // writable, the file is read-only, or another program holds it open
  // without delete sharing.
  virtual bool ReplaceFileBytes(const std::string& name, const std::string& bytes) = 0;
  // WritePrivateProfileStringA: the system's own write of one key, which
  // keeps the file's encoding and rewrites it in place.
  virtual bool WriteProfileKey(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& value) = 0;
  // Waits at most `bound_ms` for the named lock; nullptr when it was not
  // had in that time.
  virtual std::unique_ptr<HeldLock> LockNamed(const std::string& name,
                                              std::uint32_t bound_ms) = 0;

  // --- registry ---
  virtual RegistryText RegistryReadText(RegistryRoot root, const std::string& key,
                                        const std::string& value) = 0;
  // Opens with KEY_ALL_ACCESS, creating the key when missing.
  virtual bool RegistryWriteDword(RegistryRoot root, const std::string& key,
                                  const std::string& value, std::uint32_t data) = 0;

  // --- DDE ---
  virtual std::unique_ptr<DdeConversation> NewDdeConversation(bool unicode) = 0;

  // --- dialogs ---
  virtual void PlainMessage(const std::string& text) = 0;  // MessageBoxA, OK
  virtual int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
                     const std::u16string& caption) = 0;
  virtual std::u16string AnsiToUtf16(const std::string& text) = 0;
  // The user's locale decimal separator (GetLocaleInfo LOCALE_SDECIMAL).
  virtual char LocaleDecimalSeparator() = 0;

  // --- the instance marker ---
  // CreateMutexA(no attributes, not owned, name); 0 on failure.
  virtual std::uint64_t CreateNamedMutex(const std::string& name, bool& already_existed) = 0;
  virtual void CloseHandle(std::uint64_t handle) = 0;

  // --- standard error ---
  virtual void WriteError(const std::string& line) = 0;
};

}  // namespace pelvane
