// Replaces a file's bytes on the real Windows layer, with the ReplaceFile
// step playing one of its documented failures on the disk; the moves,
// deletes and pauses after it are the layer's own. Prints what the replace
// reported, so that a scenario can compare it and read the files itself.
//
//   replace_driver.exe <mode> <name> <new bytes> [<another program's bytes>]
//                      [--earlier <bytes>]
//   replace_driver.exe run <name> <bytes> <command line>
//
// The step, by mode (the old file is at <name> when it runs; the layer
// names a backup, as it does over every file):
//   1176             fails with 1176, moving nothing, as ReplaceFile does
//                    with a backup name when it could not move the new
//                    file in; every try;
//   1177-name-free   moves the old file to the backup name and fails with
//                    1177, as ReplaceFile does after it moved the old file
//                    there;
//   1177-name-taken  as 1177-name-free, and another program writes its
//                    bytes at <name>;
//   1177-held        as 1177-name-free, but another program holds the
//                    temporary file open without delete sharing until the
//                    replace has ended, so that no move of it can succeed;
//   1177-saved       as 1177-name-free, but another program saves <other
//                    bytes> in place first, in the instant before the
//                    ReplaceFile: the backup holds that save. Later calls
//                    are the layer's own ReplaceFile step, and the edit
//                    appends <new bytes> to what the file holds.
//
// With --earlier, an earlier run of this process id has left its kept
// settings, <bytes>, under the first name this run's temporary file could
// take: <name>.<this process's id>.pelvane-new, written before the replace.
//
// Standard output: "status=<Replaced|Unchanged|KeptAside> name_taken=<0|1>"
// and, on a second line, "kept_at=<the full name>" when kept aside; with
// --earlier, last, "earlier=<the earlier run's file>".
//
// run: starts <command line> (Pelvane) suspended, writes <bytes> to
// <name>.<its process id>.pelvane-new, the name an earlier run of that id
// left its kept settings under, lets it run to its end and prints
// "earlier=<that name>" and "code=<its exit code>".
//
// saves <rule> <file>: reads the settings as a run does (the Tovarin.ini
// VESKO_BIN names, its missing keys added, on the real layer), with
// another program's save played by rule: the file the name leads to is
// rewritten in place with the bytes <file> holds ("always",
// "instant-always" and "put-back": with "; save <n>" and a line end
// appended, n counting the saves). The rules:
//   once, always      right after an edit has made its bytes from what it
//                     read (before the last look), for the first edit or
//                     for every one;
//   instant, instant-always
//                     inside the replace step, just before ReplaceFile puts
//                     an edit's bytes over the file (after the last look),
//                     for the first edit or for every one;
//   put-back          just before the first ReplaceFile that puts a save
//                     found in a backup back (over the edit's bytes), and
//                     also in the instant before the first edit's
//                     ReplaceFile, so that there is such a put-back.
// Prints "saves=<n>" and "viewer=<the viewer setting read>".
//
// Exit code 0, or 2 on a wrong command line or a step that could not play
// its part (said on standard error).
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/win32/win32_system.h"
#include "project/tex.h"

#include <windows.h>

namespace {

bool WriteWhole(const std::string& name, const std::string& bytes) {
  HANDLE file =
      CreateFileA(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
                  written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

// The name of the file an earlier run of process `id` kept aside for
// `name`.
std::string EarlierKept(const std::string& name, DWORD id) {
  return name + "." + std::to_string(id) + ".pelvane-new";
}

// Starts `command_line` suspended, plants the earlier run's file under its
// id, and lets it run to its end.
int RunWithEarlierFile(const std::string& name, const std::string& bytes,
                       const std::string& command_line) {
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::string line = command_line;
  if (!CreateProcessA(NULL, &line[0], NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup,
                      &process)) {
    std::fprintf(stderr, "replace_driver: cannot start %s (%lu)\n", command_line.c_str(),
                 GetLastError());
    return 2;
  }
  const std::string earlier = EarlierKept(name, process.dwProcessId);
  if (!WriteWhole(earlier, bytes)) {
    std::fprintf(stderr, "replace_driver: cannot write %s (%lu)\n", earlier.c_str(),
                 GetLastError());
    TerminateProcess(process.hProcess, 2);
    WaitForSingleObject(process.hProcess, INFINITE);
    return 2;
  }
  ResumeThread(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::printf("earlier=%s\ncode=%lu\n", earlier.c_str(), code);
  return 0;
}

// Writes `bytes` over the file's content in place, as a program that
// saves through its own open file does.
bool SaveInPlace(const std::string& name, const std::string& bytes) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
                  written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

// The real layer's settings stores, with another program's save played
// after each edit has made its bytes from what it read.
class SavingStores final : public pelvane::SettingsStores {
 public:
  SavingStores(pelvane::SettingsStores& real, std::string rule, std::string bytes)
      : real_(real),
        rule_(std::move(rule)),
        always_(rule_ == "always" || rule_ == "instant-always"),
        numbered_(always_ || rule_ == "put-back"),
        bytes_(std::move(bytes)) {}
  int saves = 0;
  bool failed = false;

  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override {
    return real_.ProfileString(file, section, key, fallback);
  }
  std::vector<std::string> ProfileKeys(const std::string& file,
                                       const std::string& section) override {
    return real_.ProfileKeys(file, section);
  }
  bool ReadFileBytes(const std::string& name, std::string& bytes) override {
    return real_.ReadFileBytes(name, bytes);
  }
  pelvane::Replacement EditFileBytes(const std::string& name,
                                     const pelvane::BytesEdit& edit) override {
    if (rule_ == "once" || rule_ == "always") {
      return real_.EditFileBytes(name, [&](const pelvane::FileContent& current) {
        std::optional<std::string> edited = edit(current);
        if (edited && (always_ || saves == 0)) Save(name);
        return edited;
      });
    }
    // Played from inside the replace step, just before ReplaceFile: after
    // the last look at the file, which cannot see it.
    bool put_back_seen = false;
    return pelvane::EditBytesInPlace(
        name, edit,
        [&](const std::string& target, const std::string& temporary, const std::string& backup,
            bool exists) -> std::uint32_t {
          const bool of_an_edit = EndsWith(temporary, ".pelvane-new");
          bool save = false;
          if (exists && of_an_edit) save = always_ || saves == 0;
          if (exists && !of_an_edit && rule_ == "put-back" && !put_back_seen) {
            put_back_seen = true;
            save = true;
          }
          if (save) Save(target);
          return pelvane::ReplaceOnce(target, temporary, backup, exists);
        });
  }
  pelvane::WriteBlock WhyNotWritable(const std::string& name) override {
    return real_.WhyNotWritable(name);
  }
  std::unique_ptr<pelvane::HeldLock> LockNamed(const std::string& name,
                                               std::uint32_t bound_ms) override {
    return real_.LockNamed(name, bound_ms);
  }
  pelvane::RegistryText RegistryReadText(pelvane::RegistryRoot root, const std::string& key,
                                         const std::string& value,
                                         pelvane::RegistryView view) override {
    return real_.RegistryReadText(root, key, value, view);
  }
  bool RegistryWriteDword(pelvane::RegistryRoot root, const std::string& key,
                          const std::string& value, std::uint32_t data) override {
    return real_.RegistryWriteDword(root, key, value, data);
  }

 private:
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
  void Save(const std::string& name) {
    ++saves;
    const std::string bytes =
        numbered_ ? bytes_ + "; save " + std::to_string(saves) + "\r\n" : bytes_;
    if (!SaveInPlace(name, bytes)) failed = true;
  }

  pelvane::SettingsStores& real_;
  std::string rule_;
  bool always_;
  bool numbered_;
  std::string bytes_;
};

int ReadWithSaves(const std::string& mode, const std::string& bytes) {
  pelvane::Win32System system;
  SavingStores stores(system.stores, mode, bytes);
  const pelvane::Os os{system.files, system.programs, system.windows,
                       stores,       system.dde,      system.ui};
  pelvane::TTeX tex(os);
  const pelvane::TTeXSystem settings = tex.ReadTeXSystem();
  if (stores.failed) {
    std::fprintf(stderr, "replace_driver: a save could not be made (%lu)\n", GetLastError());
    return 2;
  }
  std::printf("saves=%d\nviewer=%s\n", stores.saves, settings.userDefinedPDFViewer.c_str());
  return 0;
}

const char* StatusName(pelvane::Replacement::Status status) {
  switch (status) {
    case pelvane::Replacement::Status::Replaced: return "Replaced";
    case pelvane::Replacement::Status::Unchanged: return "Unchanged";
    case pelvane::Replacement::Status::Unneeded: return "Unneeded";
    case pelvane::Replacement::Status::KeptAside: return "KeptAside";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 5 && std::string(argv[1]) == "run")
    return RunWithEarlierFile(argv[2], argv[3], argv[4]);
  const std::string rule = argc == 4 ? argv[2] : "";
  if (argc == 4 && std::string(argv[1]) == "saves" &&
      (rule == "once" || rule == "always" || rule == "instant" || rule == "instant-always" ||
       rule == "put-back")) {
    std::string bytes;
    pelvane::Win32SettingsStores reader;
    if (!reader.ReadFileBytes(argv[3], bytes)) {
      std::fprintf(stderr, "replace_driver: cannot read %s\n", argv[3]);
      return 2;
    }
    return ReadWithSaves(argv[2], bytes);
  }
  std::string earlier_bytes;
  bool earlier = false;
  if (argc >= 6 && std::string(argv[argc - 2]) == "--earlier") {
    earlier = true;
    earlier_bytes = argv[argc - 1];
    argc -= 2;
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: replace_driver <mode> <name> <new bytes> [<other bytes>] "
                 "[--earlier <bytes>]\n"
                 "       replace_driver run <name> <bytes> <command line>\n"
                 "       replace_driver saves <once|always|instant|instant-always|put-back> "
                 "<file>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string other = argc == 5 ? argv[4] : "";
  const std::string earlier_name = EarlierKept(argv[2], GetCurrentProcessId());
  if (earlier && !WriteWhole(earlier_name, earlier_bytes)) {
    std::fprintf(stderr, "replace_driver: cannot write %s\n", earlier_name.c_str());
    return 2;
  }
  const bool code_1177 = mode.compare(0, 4, "1177") == 0;
  const bool name_taken = mode == "1177-name-taken";
  const bool held = mode == "1177-held";
  const bool saved = mode == "1177-saved";
  if (!(mode == "1176" || mode == "1177-name-free" || name_taken || held || saved)) {
    std::fprintf(stderr, "replace_driver: unknown mode %s\n", mode.c_str());
    return 2;
  }
  bool played = true;
  int calls = 0;
  HANDLE holder = INVALID_HANDLE_VALUE;
  const pelvane::ReplaceOnceStep step = [&](const std::string& name, const std::string& temporary,
                                            const std::string& backup, bool) -> std::uint32_t {
    ++calls;
    if (saved && calls > 1) return pelvane::ReplaceOnce(name, temporary, backup, true);
    if (backup.empty()) played = false;
    if (saved) played = played && SaveInPlace(name, other);
    if (code_1177) {
      played = played && MoveFileExA(name.c_str(), backup.c_str(), 0) != FALSE;
    }
    if (name_taken) played = played && WriteWhole(name, other);
    if (held) {
      holder = CreateFileA(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
      played = played && holder != INVALID_HANDLE_VALUE;
    }
    return code_1177 ? ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 : ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  };
  const std::string bytes = argv[3];
  const pelvane::Replacement result = pelvane::EditBytesInPlace(
      argv[2],
      [&bytes, saved](const pelvane::FileContent& current) {
        return std::optional<std::string>(saved ? current.value_or("") + bytes : bytes);
      },
      step);
  if (holder != INVALID_HANDLE_VALUE) ::CloseHandle(holder);
  // After 1177 only moves follow; 1176 (nothing moved) is tried again
  // while the file may be held for a moment, five times. After the save,
  // the save's put-back and the edit made again on it follow.
  if (!played || calls != (saved ? 3 : code_1177 ? 1 : 5)) {
    std::fprintf(stderr, "replace_driver: the step could not play %s (calls=%d)\n", mode.c_str(),
                 calls);
    return 2;
  }
  std::printf("status=%s name_taken=%d\n", StatusName(result.status), result.name_taken ? 1 : 0);
  if (result.status == pelvane::Replacement::Status::KeptAside) {
    std::printf("kept_at=%s\n", result.kept_at.c_str());
  }
  if (earlier) std::printf("earlier=%s\n", earlier_name.c_str());
  return 0;
}
