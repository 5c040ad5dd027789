// The dry run's roles: each read handed to the real layer (and the ones a
// report names written down), each change written down and answered as
// the real layer answers a success.
#include "check/dry_run.h"

#include "platform/program_search.h"
#include "project/text.h"

namespace pelvane {
namespace {

using Kind = DryEvent::Kind;

// The short names that registry tools use. A value outside the listed roots gives "?", so the
// report line still forms.
std::string RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot: return "HKCR";
    case RegistryRoot::CurrentUser: return "HKCU";
    case RegistryRoot::LocalMachine: return "HKLM";
  }
  return "?";
}

// The text starts with a space because it is put straight behind the place; the program's own view
// adds nothing.
std::string ViewName(RegistryView view) {
  switch (view) {
    case RegistryView::Own: return "";
    case RegistryView::Of64BitPrograms: return " [64-bit view]";
    case RegistryView::Of32BitPrograms: return " [32-bit view]";
  }
  return "";
}

// Root and key are joined by one backslash whether or not the key brings its own: `Software\App`
// and `\Software\App` both give `HKCU\Software\App`. An empty value name is a key's default value
// and is written so.
std::string RegistryPlace(RegistryRoot root, const std::string& key, const std::string& value) {
  std::string place = RootName(root);
  if (key.empty() || key[0] != '\\') place += '\\';
  place += key;
  return place + " " + (value.empty() ? std::string("(default)") : value);
}

// Passes each call to the real layer and writes down just the existence tests. It holds
// references, so the run and the real layer must outlive it.
class DryFiles final : public Files {
 public:
  DryFiles(DryRun& run, Files& real) : run_(run), real_(real) {}
  std::string FullPath(const std::string& name) override { return real_.FullPath(name); }
  bool FileExists(const std::string& name) override {
    const bool exists = real_.FileExists(name);
    run_.Record({Kind::FileTest, name, "", 0, exists});
    return exists;
  }
  // The current folder is this process's own: changing it changes nothing
  // outside, and the decisions after binding rely on it.
  bool SetCurrentDir(const std::string& dir) override { return real_.SetCurrentDir(dir); }
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override {
    return real_.OpenForReading(name);
  }
  std::int64_t FileAge(const std::string& name) override { return real_.FileAge(name); }
  std::vector<DirEntry> FindFiles(const std::string& pattern, std::uint32_t mask) override {
    return real_.FindFiles(pattern, mask);
  }
  std::vector<FolderEntry> ListFolder() override { return real_.ListFolder(); }
  VersionStrings ReadVersionStrings(const std::string& file,
                                    const std::vector<std::string>& keys) override {
    return real_.ReadVersionStrings(file, keys);
  }

 private:
  DryRun& run_;
  Files& real_;
};

// Output that has ended at once: nothing was started to write it.
class EndedOutput final : public CapturedOutput {
 public:
  // Zero bytes mean the end of the output, so a caller that reads until the end stops at once with
  // empty text.
  long Read(char*, std::size_t) override { return 0; }
  bool AwaitEnd() override { return true; }
  void EndProgram() override {}
};

// The status and the output go together: a caller that sees a started program goes on to read from
// `output`, so it must be there.
CaptureStart EndedCapture() {
  CaptureStart start;
  start.status = CaptureStart::Status::Started;
  start.output = std::make_unique<EndedOutput>();
  return start;
}

// Starts that were never made, each given as made with output ended.
class MadeStarts final : public CaptureStarts {
 public:
  explicit MadeStarts(std::vector<CaptureStart> starts) : starts_(std::move(starts)) {}
  // Moves the starts out, so it is to be called once.
  std::vector<CaptureStart> Join() override { return std::move(starts_); }

 private:
  std::vector<CaptureStart> starts_;
};

// Ends at the first wait with exit code 0, so a caller that waits in a loop leaves it at once and
// takes the program as successful.
class EndedChild final : public ChildProcess {
 public:
  WaitResult WaitForEndOrMessage() override { return WaitResult::Ended; }
  std::uint32_t ExitCode() override { return 0; }
};

// Questions about the system get the real answer. Starts, terminations and the mutex are written
// down and answered here, so the real layer does not hear of them.
class DryPrograms final : public Programs {
 public:
  DryPrograms(DryRun& run, Programs& real) : run_(run), real_(real) {}
  std::string GetEnv(const std::string& name) override {
    const std::string value = real_.GetEnv(name);
    // A variable that is not set and one that is empty look alike here: both are recorded as not
    // found.
    run_.Record({Kind::Environment, name, value, 0, !value.empty()});
    return value;
  }
  std::string ExpandEnvironment(const std::string& text) override {
    return real_.ExpandEnvironment(text);
  }
  std::string ExecutablePath() override { return real_.ExecutablePath(); }
  // No mutex is made, not even for a moment, so another running copy of the program cannot notice
  // the dry run. The caller gets null.
  std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) override {
    run_.Record({Kind::Mutex, name, "", 0, false});
    return nullptr;
  }
  std::string SearchProgram(const std::string& name) override { return real_.SearchProgram(name); }
  CaptureStart StartCaptured(const std::string& command_line, std::uint32_t) override {
    // Whether the program could be found stands in the event alone. The caller is told that it
    // started in either case, so the run goes on and the report can show the later steps.
    run_.Record(run_.StartEvent(command_line, "captured"));
    return EndedCapture();
  }
  std::unique_ptr<CaptureStarts> StartCapturedAside(const std::vector<std::string>& command_lines,
                                                    std::uint32_t) override {
    std::vector<CaptureStart> starts;
    // One start for each command line, in the order given, so that a caller can match the results
    // to its lines by position.
    for (const std::string& command_line : command_lines) {
      run_.Record(run_.StartEvent(command_line, "captured"));
      starts.push_back(EndedCapture());
    }
    return std::make_unique<MadeStarts>(std::move(starts));
  }
  std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                             const std::string& directory, int,
                                             std::uint32_t& error) override {
    // The folder is not entered or tested; it appears just in the event's text.
    run_.Record(run_.StartEvent(command_line, "console, in " + directory));
    error = 0;
    return std::make_unique<EndedChild>();
  }
  std::uint32_t ShellOpen(const std::string& file, const std::string& parameters,
                          const std::string& directory, int) override {
    const std::string command_line = file + " " + parameters;
    // The file and its parameters are joined so that the start can be looked up and shown like the
    // others. The answer is 0 whatever the lookup finds.
    run_.Record(run_.StartEvent(command_line, "shell, in " + directory));
    return 0;
  }
  bool IsDangerousType(const std::string& file) override { return real_.IsDangerousType(file); }
  std::string FindExecutableFor(const std::string& file) override {
    return real_.FindExecutableFor(file);
  }
  std::vector<ProcessEntry> ProcessSnapshot() override { return real_.ProcessSnapshot(); }
  bool TerminateProcessById(ProcessId id) override {
    // The process keeps running although the answer is true, so a later `ProcessSnapshot`, which
    // is real, can still list it.
    run_.Record({Kind::Termination, std::to_string(id), "", 0, false});
    return true;
  }

 private:
  DryRun& run_;
  Programs& real_;
};

// The search for a window is real, and its result decides how a message to that window is
// answered. The messages themselves are not sent.
class DryHostWindows final : public HostWindows {
 public:
  DryHostWindows(DryRun& run, HostWindows& real) : run_(run), real_(real) {}
  WindowHandle FindWindowByTitle(const std::string& title) override {
    const WindowHandle window = real_.FindWindowByTitle(title);
    run_.Record({Kind::WindowSearch, title, "", 0, window != 0});
    return window;
  }
  SendResult SendCopyData(WindowHandle window, std::uint32_t kind, const std::string& bytes,
                          std::uint32_t) override {
    std::string text = bytes;
    // The bytes may end in a zero that closes the text for the receiver. One such byte is taken
    // off the copy, to keep it out of the report.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    run_.Record({Kind::HostMessage, std::to_string(window), text, kind, window != 0});
    // Handle 0 is what a failed search returns, so it fails here too. Another handle counts as
    // delivered without asking the window.
    return window != 0 ? SendResult::Delivered : SendResult::Failed;
  }
  // No window of this thread has anything to do in a dry run.
  void DispatchPendingMessages() override {}

 private:
  DryRun& run_;
  HostWindows& real_;
};

// Holds nothing, so letting go of it releases nothing; callers still get an object and not null.
class NoLock final : public HeldLock {};

// Reads see the real files and registry, writes are just recorded. A later read therefore does not
// see an earlier write of the same dry run: a second edit of a file starts again from what the
// disk holds.
class DryStores final : public SettingsStores {
 public:
  DryStores(DryRun& run, SettingsStores& real) : run_(run), real_(real) {}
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
  // The edit a run would make, made on what the file holds now and written
  // down instead of written; where a run could not write (the file read-only,
  // held open, a folder, more than one name), nothing is recorded and the
  // reason is given as a run would meet it.
  Replacement EditFileBytes(const std::string& name, const BytesEdit& edit) override {
    Replacement result;
    // Asked first but reported late: an edit that changes nothing is "unneeded" even on a
    // read-only file, and a block counts just when there is something to write.
    const WriteBlock block = real_.WhyNotWritable(name);
    FileContent current;
    // With no file `current` stays as it was made, so the edit can tell a missing file from an
    // empty one.
    if (block != WriteBlock::NoFile) {
      std::string bytes;
      if (!real_.ReadFileBytes(name, bytes)) {
        result.block = WriteBlock::HeldOpen;
        return result;
      }
      current = bytes;
    }
    const std::optional<std::string> made = edit(current);
    // No value from the edit means that the content is already as wanted.
    if (!made) {
      result.status = Replacement::Status::Unneeded;
      return result;
    }
    // Two answers let the write go ahead: the file opens, or there is none yet and the write would
    // create it.
    if (block != WriteBlock::NoFile && block != WriteBlock::Opens) {
      result.block = block;
      return result;
    }
    // The event carries the whole new content, not just the part that changed.
    run_.Record({Kind::FileWrite, name, *made, 0, false});
    result.status = Replacement::Status::Replaced;
    return result;
  }
  WriteBlock WhyNotWritable(const std::string& name) override { return real_.WhyNotWritable(name); }
  // The turn is for writers; a run that writes nothing takes none.
  std::unique_ptr<HeldLock> LockNamed(const std::string&, std::uint32_t) override {
    return std::make_unique<NoLock>();
  }
  RegistryText RegistryReadText(RegistryRoot root, const std::string& key, const std::string& value,
                                RegistryView view) override {
    const RegistryText text = real_.RegistryReadText(root, key, value, view);
    // Just the text for the report is replaced. The caller gets the real result with its status,
    // so "absent" can't be mistaken for a value.
    std::string shown = text.value;
    if (text.status == RegistryText::Status::Missing) shown = "absent";
    if (text.status == RegistryText::Status::NotText) shown = "not text";
    run_.Record({Kind::Registry, RegistryPlace(root, key, value) + ViewName(view), shown, 0,
                 text.status == RegistryText::Status::Ok});
    return text;
  }
  bool RegistryWriteDword(RegistryRoot root, const std::string& key, const std::string& value,
                          std::uint32_t data) override {
    // The number is written in decimal: data 0x10 shows as "16".
    run_.Record(
        {Kind::RegistryWrite, RegistryPlace(root, key, value), std::to_string(data), 0, false});
    return true;
  }

 private:
  DryRun& run_;
  SettingsStores& real_;
};

// A conversation that connects for real (a connect sends the server no
// command: it only asks who serves the service), never starts the service
// application, and writes the executes down.
class DryConversation final : public DdeConversation {
 public:
  DryConversation(DryRun& run, std::unique_ptr<DdeConversation> real)
      : run_(run), real_(std::move(real)) {}
  // Kept here and not handed to the real conversation, which could otherwise start the application
  // itself. It has to be set before `SetLink`, which decides by it.
  void SetServiceApplication(const std::string& command_line) override {
    service_application_ = command_line;
    run_.Record({Kind::ServiceApplication, command_line, "", 0, false});
  }
  bool SetLink(const std::string& service, const std::string& topic) override {
    // Set before the outcome is known, because both the connect and the later executes are
    // recorded under it.
    place_ = service + "|" + topic;
    // The real conversation has no service application: it starts nothing.
    linked_ = real_ && real_->SetLink(service, topic);
    run_.Record({Kind::DdeConnect, place_, "", 0, linked_});
    // A server that answers makes a start needless, so the application is considered just after a
    // failed connect.
    if (linked_) return true;
    if (service_application_.empty()) return false;
    const DryEvent start = run_.StartEvent(service_application_, "DDE service application");
    const bool starts = start.found;
    run_.Record(start);
    // Once started, the viewer is taken to answer, as a real run would
    // find it; one that cannot be started leaves no conversation.
    pretended_ = starts;
    return starts;
  }
  bool OpenLink() override {
    // `linked_` is set just when there is a real conversation, so no test for null is needed here.
    if (linked_) return real_->OpenLink();
    return pretended_;
  }
  bool ExecuteMacro(const std::string& macro, bool) override {
    if (!linked_ && !pretended_) return false;
    // The last field tells the two cases apart: true when a real server is connected, false when
    // the application would first have to start. The macro is not sent in either.
    run_.Record({Kind::DdeExecute, place_, macro, 0, linked_});
    return true;
  }
  void CloseLink() override {
    if (real_) real_->CloseLink();
    // Both flags go, so an execute after closing is refused until `SetLink` succeeds again.
    linked_ = pretended_ = false;
  }

 private:
  DryRun& run_;
  std::unique_ptr<DdeConversation> real_;
  std::string service_application_, place_;
  bool linked_ = false, pretended_ = false;
};

// Each conversation wraps a new real one of the asked kind, and they all write to the same run,
// which keeps their events in one sequence with those of the other roles.
class DryDde final : public Dde {
 public:
  DryDde(DryRun& run, Dde& real) : run_(run), real_(real) {}
  std::unique_ptr<DdeConversation> NewConversation(bool unicode) override {
    return std::make_unique<DryConversation>(run_, real_.NewConversation(unicode));
  }

 private:
  DryRun& run_;
  Dde& real_;
};

std::string Narrow(UserInterface& ui, const std::u16string& text) {
  (void)ui;
  // Dialog texts are UTF-16; the report is ANSI. ASCII passes; anything
  // else is written as \uXXXX, which every code page holds.
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
  return out;
}

// Messages and dialogs are recorded and not shown, so a dry run does not stop to wait for a user.
// Error lines, text conversion and the clock stay real.
class DryUserInterface final : public UserInterface {
 public:
  DryUserInterface(DryRun& run, UserInterface& real) : run_(run), real_(real) {}
  void PlainMessage(const std::string& text) override {
    // This text is ANSI already and goes in as it is; the texts of `Dialog` have to pass through
    // `Narrow`.
    run_.Record({Kind::Dialog, "message", text, 0, false});
  }
  int Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
             const std::u16string& caption) override {
    (void)type;
    run_.Record({Kind::Dialog, Narrow(real_, caption), Narrow(real_, text), 0, false});
    // Nobody answers: the safe answer, which lets nothing go ahead.
    return buttons == DialogButtons::YesNo
               ? kAnswerNo
               : (buttons == DialogButtons::Yes ? kAnswerYes : kAnswerOk);
  }
  void WriteError(const std::string& line) override { real_.WriteError(line); }
  std::u16string AnsiToUtf16(const std::string& text) override { return real_.AnsiToUtf16(text); }
  std::size_t AnsiCharacterLength(const std::string& text, std::size_t at) override {
    return real_.AnsiCharacterLength(text, at);
  }
  char LocaleDecimalSeparator() override { return real_.LocaleDecimalSeparator(); }
  LocalTime Now() override { return real_.Now(); }

 private:
  DryRun& run_;
  UserInterface& real_;
};

}  // namespace

// Holds one wrapper for each role, so that they live and end together. The wrappers share the run,
// where their events meet, and each one gets its own part of the real layer.
struct DryRun::Roles {
  Roles(DryRun& run, Os real)
      : files(run, real.files),
        programs(run, real.programs),
        windows(run, real.windows),
        stores(run, real.stores),
        dde(run, real.dde),
        ui(run, real.ui) {}
  DryFiles files;
  DryPrograms programs;
  DryHostWindows windows;
  DryStores stores;
  DryDde dde;
  DryUserInterface ui;
};

// The wrappers receive the run while it is still being built. That works because their
// constructors just store the reference; they must not record or look up anything there.
DryRun::DryRun(Os real) : real_(real), roles_(std::make_unique<Roles>(*this, real)) {}
// Defined here because `Roles` must be a complete type where its `unique_ptr` is destroyed.
DryRun::~DryRun() = default;

// The result refers to the wrappers inside this object, so it must not be used after the `DryRun`
// is gone.
Os DryRun::os() {
  return Os{roles_->files,  roles_->programs, roles_->windows,
            roles_->stores, roles_->dde,      roles_->ui};
}

// True for the kinds a real run would do and this one just wrote down. Kinds not listed, such as
// lookups and a DDE connect, give false, so a new kind that changes something must be added here.
bool DryRun::HeldBack(DryEvent::Kind kind) {
  switch (kind) {
    case Kind::FileWrite:
    case Kind::RegistryWrite:
    case Kind::Start:
    case Kind::HostMessage:
    case Kind::DdeExecute:
    case Kind::Dialog:
    case Kind::Termination:
    case Kind::Mutex: return true;
    default: return false;
  }
}

// `found` follows from `resolved`, so an event with a path always counts as found.
DryEvent DryRun::StartEvent(const std::string& command_line, const std::string& how) {
  DryEvent event{Kind::Start, command_line, how, 0, false};
  event.resolved = WouldStart(command_line);
  event.found = !event.resolved.empty();
  return event;
}

// Gives the path of the program the line would start, or an empty text when there is none. It asks
// the real layer directly: through the dry roles these lookups would show up in the report as file
// tests of the run.
std::string DryRun::WouldStart(const std::string& command_line) {
  // The program as a process start cuts it from the line.
  std::string program;
  const std::string line = Trim(command_line);
  // A quoted path may hold spaces: `"C:\My Tools\view.exe" -x` gives `C:\My Tools\view.exe`.
  // Without a closing quote the rest of the line is taken.
  if (!line.empty() && line[0] == '"') {
    const std::size_t end = line.find('"', 1);
    program = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    // Without quotes the first space ends the name, so `view -page 3` gives `view`; with no space
    // the whole line is the name.
    program = line.substr(0, line.find(' '));
  }
  if (program.empty()) return std::string();
  // A name with a folder is tested just as written: no extension is added and no other place is
  // searched.
  if (!IsBareName(program)) return real_.files.FileExists(program) ? program : std::string();
  // A bare name without an extension gets ".exe", so `view` is looked for as `view.exe` while
  // `view.com` stays as it is.
  const std::string name = ExtensionOf(program).empty() ? program + ".exe" : program;
  // Beside this program first, as a process start looks.
  const std::string beside = JoinPath(DirectoryPart(real_.programs.ExecutablePath()), name);
  if (real_.files.FileExists(beside)) return beside;
  return real_.programs.SearchProgram(name);
}

}  // namespace pelvane
