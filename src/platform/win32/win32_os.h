// The Win32 implementation of the operating-system seam. Each operation
// is the real API call with the flags Pelvane needs, nothing more; the
// decisions stay with the callers. Only the .cpp files beside this header
// include <windows.h>; this header does not, so it may be included from
// anywhere. (Member names avoid the A/W macros of <windows.h>.)
#pragma once

#include "platform/os.h"

namespace pelvane {

class Win32Os final : public Os {
 public:
  // files and directories (win32_os.cpp)
  std::string FullPath(const std::string& name) override;
  bool FileExists(const std::string& name) override;
  bool SetCurrentDir(const std::string& dir) override;
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::int64_t FileAge(const std::string& name) override;
  std::vector<DirEntry> FindFiles(const std::string& pattern,
                                  std::uint32_t attribute_mask) override;

  // environment and the running program (win32_os.cpp)
  std::string GetEnv(const std::string& name) override;
  std::string ExpandEnvironment(const std::string& text) override;
  std::string ExecutablePath() override;

  // processes (win32_process.cpp)
  std::string SearchProgram(const std::string& name) override;
  CaptureStart StartCaptured(const std::string& command_line, std::uint32_t bound_ms) override;
  std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                             const std::string& directory,
                                             int show) override;
  void ShellOpen(const std::string& file, const std::string& parameters,
                 const std::string& directory, int show) override;
  std::string FindExecutableFor(const std::string& file) override;
  std::vector<ProcessEntry> ProcessSnapshot() override;
  bool TerminateProcessById(ProcessId id) override;

  // windows and messages (win32_os.cpp)
  WindowHandle FindWindowByTitle(const std::string& title) override;
  SendResult SendCopyData(WindowHandle window, std::uint32_t kind,
                          const std::string& bytes, std::uint32_t bound_ms) override;
  void DispatchPendingMessages() override;
  void Sleep(std::uint32_t milliseconds) override;
  LocalTime Now() override;

  // version information (win32_os.cpp)
  std::uint32_t VersionInfoSize(const std::string& file) override;
  bool VersionInfo(const std::string& file, std::vector<std::uint8_t>& block) override;
  bool VersionQuery(const std::vector<std::uint8_t>& block,
                    const std::string& sub_block, std::string& value) override;

  // profile (INI) functions (win32_os.cpp)
  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override;
  std::vector<std::string> ProfileKeys(const std::string& file,
                                       const std::string& section) override;
  bool ReadFileBytes(const std::string& name, std::string& bytes) override;
  bool ReplaceFileBytes(const std::string& name, const std::string& bytes) override;
  bool WriteProfileKey(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override;
  std::unique_ptr<HeldLock> LockNamed(const std::string& name, std::uint32_t bound_ms) override;

  // registry (win32_os.cpp)
  RegistryText RegistryReadText(RegistryRoot root, const std::string& key,
                                const std::string& value) override;
  bool RegistryWriteDword(RegistryRoot root, const std::string& key,
                          const std::string& value, std::uint32_t data) override;

  // DDE (win32_dde.cpp)
  std::unique_ptr<DdeConversation> NewDdeConversation(bool unicode) override;

  // dialogs (win32_dialog.cpp; PlainMessage and AnsiToUtf16 in win32_os.cpp)
  void PlainMessage(const std::string& text) override;
  int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
             const std::u16string& caption) override;
  std::u16string AnsiToUtf16(const std::string& text) override;
  char LocaleDecimalSeparator() override;

  // the instance marker (win32_os.cpp)
  std::uint64_t CreateNamedMutex(const std::string& name, bool& already_existed) override;
  void CloseHandle(std::uint64_t handle) override;

  // standard error (win32_os.cpp)
  void WriteError(const std::string& line) override;
};

}  // namespace pelvane
