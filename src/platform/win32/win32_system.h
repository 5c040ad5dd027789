// The Win32 implementation of each role of platform/os.h, one file per
// role. Each operation is the real API call with the flags Pelvane needs,
// nothing more; the decisions stay with the callers. Only the .cpp files
// beside this header include <windows.h>; this header does not, so it may
// be included from anywhere. (Member names avoid the A/W macros of
// <windows.h>.)
#pragma once

#include "platform/os.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pelvane {

// win32_files.cpp
class Win32Files final : public Files {
 public:
  std::string FullPath(const std::string& name) override;
  bool FileExists(const std::string& name) override;
  bool SetCurrentDir(const std::string& dir) override;
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::int64_t FileAge(const std::string& name) override;
  std::vector<DirEntry> FindFiles(const std::string& pattern,
                                  std::uint32_t attribute_mask) override;
  std::vector<FolderEntry> ListFolder() override;
  VersionStrings ReadVersionStrings(const std::string& file,
                                    const std::vector<std::string>& keys) override;
};

// win32_programs.cpp; every start goes through win32_start.cpp
class Win32Programs final : public Programs {
 public:
  std::string GetEnv(const std::string& name) override;
  std::string ExpandEnvironment(const std::string& text) override;
  std::string ExecutablePath() override;
  std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) override;
  std::string SearchProgram(const std::string& name) override;
  CaptureStart StartCaptured(const std::string& command_line, std::uint32_t bound_ms) override;
  std::unique_ptr<CaptureStarts> StartCapturedAside(const std::vector<std::string>& command_lines,
                                                    std::uint32_t bound_ms) override;
  std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                             const std::string& directory, int show,
                                             std::uint32_t& error) override;
  std::uint32_t ShellOpen(const std::string& file, const std::string& parameters,
                          const std::string& directory, int show) override;
  bool IsDangerousType(const std::string& file) override;
  std::string FindExecutableFor(const std::string& file) override;
  std::vector<ProcessEntry> ProcessSnapshot() override;
  bool TerminateProcessById(ProcessId id) override;
};

// win32_host_windows.cpp
class Win32HostWindows final : public HostWindows {
 public:
  WindowHandle FindWindowByTitle(const std::string& title) override;
  SendResult SendCopyData(WindowHandle window, std::uint32_t kind, const std::string& bytes,
                          std::uint32_t bound_ms) override;
  void DispatchPendingMessages() override;
};

// win32_settings_stores.cpp
class Win32SettingsStores final : public SettingsStores {
 public:
  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override;
  std::vector<std::string> ProfileKeys(const std::string& file,
                                       const std::string& section) override;
  bool ReadFileBytes(const std::string& name, std::string& bytes) override;
  Replacement EditFileBytes(const std::string& name, const BytesEdit& edit) override;
  WriteBlock WhyNotWritable(const std::string& name) override;
  std::unique_ptr<HeldLock> LockNamed(const std::string& name, std::uint32_t bound_ms) override;
  RegistryText RegistryReadText(RegistryRoot root, const std::string& key, const std::string& value,
                                RegistryView view) override;
  bool RegistryWriteDword(RegistryRoot root, const std::string& key, const std::string& value,
                          std::uint32_t data) override;
};

// EditFileBytes with the step that puts a file in the place of another
// supplied by the caller: the file the name leads to is read, edited, the
// new bytes written to a file made new under the first free name of
// platform/file_replace.h's TemporaryName beside it
// (`<file>.<process id>.pelvane-new` when free), and put in place by the
// rules of that header (EditInPlace, PutInPlace), with `replace_once` as
// the step and this layer's own reads, move, delete and pause.
// `replace_once` puts `temporary` in the place of `name`; over a file
// (`exists`) it names `backup` (a name no file holds, beside it, ending in
// kBackupEnding) as ReplaceFile's backup name; it returns 0 or the
// system's error code. It also puts back a save found in a backup, the
// backup then being `temporary`. EditFileBytes passes its ReplaceFile
// step; a test program passes one that plays ReplaceFile's documented
// failures, or another program's save, on a real disk.
using ReplaceOnceStep = std::function<std::uint32_t(
    const std::string& name, const std::string& temporary, const std::string& backup, bool exists)>;
Replacement EditBytesInPlace(const std::string& name, const BytesEdit& edit,
                             const ReplaceOnceStep& replace_once);
// The step EditFileBytes passes: ReplaceFile over a file, once its delete
// access has been had, a move to a free name.
std::uint32_t ReplaceOnce(const std::string& name, const std::string& temporary,
                          const std::string& backup, bool exists);

// win32_dde.cpp
class Win32Dde final : public Dde {
 public:
  std::unique_ptr<DdeConversation> NewConversation(bool unicode) override;
};

// win32_user_interface.cpp; the own dialog in win32_dialog.cpp
class Win32UserInterface final : public UserInterface {
 public:
  void PlainMessage(const std::string& text) override;
  int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
             const std::u16string& caption) override;
  void WriteError(const std::string& line) override;
  std::u16string AnsiToUtf16(const std::string& text) override;
  std::size_t AnsiCharacterLength(const std::string& text, std::size_t at) override;
  char LocaleDecimalSeparator() override;
  LocalTime Now() override;
};

// Every role on the real system.
struct Win32System {
  Win32Files files;
  Win32Programs programs;
  Win32HostWindows windows;
  Win32SettingsStores stores;
  Win32Dde dde;
  Win32UserInterface ui;
  Os os() { return Os{files, programs, windows, stores, dde, ui}; }
};

}  // namespace pelvane
