/*
 * Answers operating system calls from containers a test fills in beforehand, and writes most of
 * them as text lines into one shared list, calls, so that a test can check their order. Paths go
 * through Normalize before they touch files or dirs, so relative, mixed-slash and dotted spellings
 * of a name reach the same entry. Objects handed out for reading, captured output, locks, child
 * processes and DDE conversations keep plain pointers back into the fake, so the fake must outlive
 * them. Writes go back into the same file map that reads, searches and profile lookups use, so a
 * later call sees what an earlier one changed.
 */
#include "fake_os.h"

#include <algorithm>
#include <cstdio>

#include "project/ini_text.h"
#include "project/text.h"

namespace pelvane::testing {
namespace {

// Hands out arranged chunks through the usual read contract: a positive count for data, 0 at the
// end, -1 for a failure. A fail_after below zero turns the failure off, and a null counter turns
// the counting off.
class StringSource : public ByteSource {
 public:
  StringSource(std::vector<std::string> chunks, std::size_t* counter, long fail_after)
      : chunks_(std::move(chunks)), counter_(counter), fail_after_(fail_after) {}
  long Read(char* buffer, std::size_t size) override {
    // A loop rather than a single step, so that empty chunks are skipped; otherwise one would give
    // a count of 0 and look like the end of the data.
    while (index_ < chunks_.size() && offset_ >= chunks_[index_].size()) {
      ++index_;
      offset_ = 0;
    }
    if (index_ >= chunks_.size()) return 0;
    // The end is tested before the failure, so a limit equal to or beyond the data never fails.
    // With the chunk "abcdef", a limit of 4 and reads of 3 bytes, the results are 3, 1 and then
    // -1.
    if (fail_after_ >= 0 && delivered_ >= static_cast<std::size_t>(fail_after_)) return -1;
    // One read never crosses into the next chunk, so callers get short counts just where the test
    // split the data.
    std::size_t n = std::min(size, chunks_[index_].size() - offset_);
    if (fail_after_ >= 0) n = std::min(n, static_cast<std::size_t>(fail_after_) - delivered_);
    std::copy_n(chunks_[index_].data() + offset_, n, buffer);
    offset_ += n;
    delivered_ += n;
    if (counter_) *counter_ += n;
    return static_cast<long>(n);
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t index_ = 0, offset_ = 0, delivered_ = 0;
  std::size_t* counter_;
  long fail_after_;
};

class FakeCapture : public CapturedOutput {
 public:
  FakeCapture(const FakeOs::Capture& capture, std::string command_line,
              std::vector<std::string>* calls)
      : source_(capture.chunks, nullptr, -1), never_ends_(capture.never_ends),
        command_line_(std::move(command_line)), calls_(calls) {}
  long Read(char* buffer, std::size_t size) override {
    // The limit of -1 passed to the source means no read failure here. With never_ends_ set, the 0
    // at the end becomes kTimedOut, and so does every read after it.
    const long n = source_.Read(buffer, size);
    return n == 0 && never_ends_ ? kTimedOut : n;
  }
  void EndProgram() override { calls_->push_back("EndProgram " + command_line_); }

 private:
  StringSource source_;
  bool never_ends_;
  std::string command_line_;
  std::vector<std::string>* calls_;
};

// Holding the lock is shown purely by its lifetime: the destructor writes the Unlock line, so its
// place in calls tells what was done while the lock was held.
class FakeLock : public HeldLock {
 public:
  FakeLock(std::string name, std::vector<std::string>* calls)
      : name_(std::move(name)), calls_(calls) {}
  ~FakeLock() override { calls_->push_back("Unlock " + name_); }

 private:
  std::string name_;
  std::vector<std::string>* calls_;
};

class FakeChild : public ChildProcess {
 public:
  FakeChild(FakeOs::Child behaviour, std::vector<std::string>* calls)
      : behaviour_(behaviour), calls_(calls) {}
  WaitResult WaitForEndOrMessage() override {
    calls_->push_back("WaitForEndOrMessage");
    // The count is taken from this object's own copy, so a second start of the same command line
    // begins afresh. With messages_before_end at 2, the first two waits return MessageWaiting and
    // the third gives the end or the failure.
    if (behaviour_.messages_before_end-- > 0) return WaitResult::MessageWaiting;
    return behaviour_.wait_fails ? WaitResult::Failed : WaitResult::Ended;
  }
  std::uint32_t ExitCode() override { return behaviour_.exit_code; }

 private:
  FakeOs::Child behaviour_;
  std::vector<std::string>* calls_;
};

// One conversation, whose state is server_: SetLink sets it, OpenLink and ExecuteMacro depend on
// it, and CloseLink clears it. The pointer leads into the fake's dde_servers map, whose elements
// stay in place when others are added.
class FakeConversation : public DdeConversation {
 public:
  FakeConversation(FakeOs* os, bool unicode) : os_(os), unicode_(unicode) {}
  ~FakeConversation() override { os_->calls.push_back("DdeRelease"); }
  void SetServiceApplication(const std::string& command_line) override {
    app_ = command_line;
    os_->calls.push_back("DdeServiceApplication " + command_line);
  }
  // Looks for the server, and if none accepts and a service application was set, starts that
  // application and looks once more. With service_apps mapping "app.exe" to "SVC|Top" and no such
  // server yet, SetLink("SVC", "Top") misses, creates the entry, finds it and returns true.
  bool SetLink(const std::string& service, const std::string& topic) override {
    os_->calls.push_back("DdeSetLink " + service + " " + topic);
    server_ = os_->Server(service, topic);
    // A refusing server counts as absent, so it too leads to the application being started.
    if (server_ && server_->refuse) server_ = nullptr;
    if (!server_ && !app_.empty()) {
      os_->calls.push_back("DdeStartServiceApp " + app_);
      auto brings = os_->service_apps.find(app_);
      if (brings != os_->service_apps.end() && !os_->dde_servers.count(brings->second)) {
        // The subscript alone creates the server, with refuse false and no macros. It may be a
        // different server from the one asked for, which is why the lookup below uses the
        // requested names again.
        os_->dde_servers[brings->second];
      }
      server_ = os_->Server(service, topic);
      if (server_ && server_->refuse) server_ = nullptr;
    }
    return server_ != nullptr;
  }
  bool OpenLink() override {
    os_->calls.push_back("DdeOpenLink");
    // Reports what SetLink found, so it is false before any SetLink and after CloseLink.
    return server_ != nullptr;
  }
  bool ExecuteMacro(const std::string& macro, bool wait) override {
    // The attempt is recorded before the link is checked, so calls shows macros that reached no
    // server, while the server's own list holds just those that did.
    os_->calls.push_back(std::string("DdeExecute ") + (unicode_ ? "unicode " : "ansi ") + macro +
                         (wait ? "" : " nowait"));
    if (!server_) return false;
    server_->macros.push_back(macro);
    // Kept in step with macros: entry i here tells how macro i was sent.
    server_->unicode.push_back(unicode_);
    return true;
  }
  // Only the link is dropped; the server and the macros it received stay in the fake for the test
  // to inspect.
  void CloseLink() override {
    os_->calls.push_back("DdeCloseLink");
    server_ = nullptr;
  }

 private:
  FakeOs* os_;
  bool unicode_;
  std::string app_;
  FakeDdeServer* server_ = nullptr;
};

// compare clips its range to the string, so files shorter than two bytes are simply not UTF-16.
bool IsUtf16File(const std::string& bytes) { return bytes.compare(0, 2, "\xFF\xFE") == 0; }

// The profile functions' reading of a file: lines end at CR LF, LF or a
// lone CR; names match without regard to case; a UTF-16 file is read as
// text.
std::vector<std::string> SplitLines(const std::string& bytes) {
  const std::string text = IsUtf16File(bytes) ? FromUtf16File(bytes) : bytes;
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Steps over the LF of a CR LF pair so that it doesn't produce an extra empty line.
      // "a\r\n\rb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Keeps a last line that has no line end, while a file that does end in one gets no empty line
  // added.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// Takes the text between the opening bracket and the first closing one, and ignores whatever
// follows it. name is written only when the result is true, and "[]" is a header with an empty
// name.
bool SectionHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  // The first equals sign divides the line, so "a=b=c" has the key "a" and the value "b=c".
  // Section headers must be tested before this, since "[x=y]" would also pass as a key line.
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  // As the profile functions do: one pair of surrounding quotes goes.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

}  // namespace

// Comparing lowered copies makes two spellings that differ only in ASCII case the same key, so
// maps and sets using this order find either one and hold a single entry for both.
bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return LowerAscii(a) < LowerAscii(b);
}

std::string Utf16File(const std::string& ascii) {
  // The byte order mark comes first, then each character as its low byte and a zero high byte: "A"
  // becomes FF FE 41 00.
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string FromUtf16File(const std::string& bytes) {
  std::string out;
  // Starts after the two mark bytes, which the caller must have checked for, and keeps the low
  // byte of each unit. The high byte is dropped, so only units below 256 survive, and an odd byte
  // at the end is ignored.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) out.push_back(bytes[i]);
  return out;
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 128) {
      out.push_back(static_cast<char>(c));
    } else {
      // Six characters and the closing NUL need seven bytes, as a 16-bit unit never takes more
      // than four hex digits.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// Makes each folder above a path exist, so tests needn't add them one by one. The length test ends
// the walk at a drive root such as C:\, whatever DirectoryPart gives for a root.
void FakeOs::AddParents(const std::string& full) {
  for (std::string dir = DirectoryPart(full); !dir.empty(); dir = DirectoryPart(dir)) {
    dirs.insert(dir);
    if (dir.size() <= 3) break;
  }
}

void FakeOs::AddFile(const std::string& path, const std::string& bytes, std::int64_t age) {
  const std::string full = Normalize(path);
  // An existing entry is reused, so just its bytes and age change; attributes, read_only and the
  // other settings stay. ReplaceFileBytes and WriteProfileKey depend on this when they rewrite a
  // file.
  File& f = files[full];
  f.bytes = bytes;
  f.age = age;
  AddParents(full);
}

void FakeOs::AddDir(const std::string& path, std::uint32_t attributes) {
  const std::string full = Normalize(path);
  dirs.insert(full);
  // A folder with special attributes therefore sits in both files and dirs. Code that must tell
  // files from folders checks dirs as well.
  if (attributes != kAttrDirectory) files[full].attributes = attributes;  // remembered for searches
  AddParents(full);
}

void FakeOs::AddDdeServer(const std::string& service, const std::string& topic) {
  // Naming the key creates a default server if there is none and leaves an existing one as it is.
  dde_servers[service + "|" + topic];
}

FakeDdeServer* FakeOs::Server(const std::string& service, const std::string& topic) {
  auto it = dde_servers.find(service + "|" + topic);
  return it == dde_servers.end() ? nullptr : &it->second;
}

// Splits a path into a root and a rest, then rebuilds the rest without empty, "." and ".." parts.
// With cwd "C:\work", the name "../a/./b.txt" gets the root "C:\" and the rest
// "work\..\a\.\b.txt", and comes out as "C:\a\b.txt".
std::string FakeOs::Normalize(const std::string& name) const {
  std::string path = ReplaceAll(name, "/", "\\");
  // As the system does: a \\?\ path is taken as written; a network or
  // device path keeps its first two parts as its root.
  if (path.compare(0, 4, "\\\\?\\") == 0) return path;
  std::string root, rest;
  if (path.compare(0, 2, "\\\\") == 0) {
    const std::size_t server_end = path.find('\\', 2);
    const std::size_t share_end =
        server_end == std::string::npos ? server_end : path.find('\\', server_end + 1);
    // Without a backslash after the share there is nothing to resolve. Otherwise the root runs
    // through that backslash, so ".." can't climb out of the share: "\\srv\share\x\..\..\y" gives
    // "\\srv\share\y".
    if (share_end == std::string::npos) return path;
    root = path.substr(0, share_end + 1);
    rest = path.substr(share_end + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2) + "\\";
    rest = path.size() > 2 && path[2] == '\\' ? path.substr(3) : path.substr(2);
  } else if (!path.empty() && path[0] == '\\') {
    root = cwd.substr(0, 2) + "\\";
    rest = path.substr(1);
  } else if (cwd.compare(0, 2, "\\\\") == 0) {
    // The joined path starts with two backslashes, so the second pass takes one of the branches
    // above and the recursion goes one level deep.
    return Normalize(cwd + "\\" + path);
  } else {
    root = cwd.substr(0, 3);
    rest = cwd.substr(3) + "\\" + path;
  }
  std::vector<std::string> parts;
  std::string part;
  // Must be worked out before the extra backslash is added below. Testing path as well as rest
  // matters for an empty name, where the backslash comes from joining it to cwd and not from the
  // caller.
  const bool trailing = !rest.empty() && rest.back() == '\\' && !path.empty() && path.back() == '\\';
  // The loop stores a part when it meets a backslash, so this one makes it store the last part
  // too.
  rest.push_back('\\');
  for (char c : rest) {
    if (c != '\\') {
      part.push_back(c);
      continue;
    }
    if (part == "..") {
      // At the root there is nothing to remove, so further ".." parts are dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
  if (trailing && !parts.empty()) out += "\\";
  return out;
}

std::vector<std::string> FakeOs::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

std::vector<std::string> FakeOs::SentTexts(std::uint32_t kind) const {
  std::vector<std::string> out;
  for (const SentMessage& m : sent) {
    if (m.kind == kind) out.push_back(m.text());
  }
  return out;
}

std::vector<std::string> FakeOs::SentTexts() const {
  std::vector<std::string> out;
  for (const SentMessage& m : sent) out.push_back(std::to_string(m.kind) + ":" + m.text());
  return out;
}

std::string FakeOs::FullPath(const std::string& name) {
  calls.push_back("FullPath " + name);
  // An empty name is turned away here because Normalize would resolve it to the current directory.
  if (name.empty() || Fails("FullPath")) return std::string();
  return Normalize(name);
}

bool FakeOs::FileExists(const std::string& name) {
  if (name.empty()) return false;
  const std::string full = Normalize(name);
  return files.count(full) != 0 && dirs.count(full) == 0;
}

bool FakeOs::SetCurrentDir(const std::string& dir) {
  calls.push_back("SetCurrentDir " + dir);
  if (dir.empty() || Fails("SetCurrentDir")) return false;
  const std::string full = Normalize(dir);
  // A path of three characters or fewer, such as "D:\", is accepted without having been added. On
  // failure cwd keeps its old value.
  if (!dirs.count(full) && full.size() > 3) return false;
  cwd = full;
  return true;
}

std::unique_ptr<ByteSource> FakeOs::OpenForReading(const std::string& name) {
  calls.push_back("OpenForReading " + name);
  auto it = files.find(Normalize(name));
  if (it == files.end() || it->second.locked_for_writing || Fails("OpenForReading")) return nullptr;
  // The source gets a copy of the bytes as a single chunk, so a file replaced while being read
  // still yields its old content. bytes_read adds up over all files opened this way.
  return std::make_unique<StringSource>(std::vector<std::string>{it->second.bytes}, &bytes_read,
                                        it->second.fail_read_after);
}

std::int64_t FakeOs::FileAge(const std::string& name) {
  auto it = files.find(Normalize(name));
  return it == files.end() ? -1 : it->second.age;
}

std::vector<DirEntry> FakeOs::FindFiles(const std::string& pattern, std::uint32_t mask) {
  calls.push_back("FindFiles " + pattern + " " + std::to_string(mask));
  // These four attributes hide an entry unless the mask asks for them; others, such as archive,
  // never do. An entry needs all of its hiding bits allowed, so a hidden folder stays out when the
  // mask names only directories.
  const std::uint32_t exclude = ~mask & (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory);
  const std::string folder = Normalize(DirectoryPart(pattern).empty() ? cwd : DirectoryPart(pattern));
  // Apart from a bare "*", a pattern is matched by extension alone, without regard to case:
  // "x*.ini" also lists y.INI.
  const std::string wanted = UpperAscii(ExtensionOf(NamePart(pattern)));
  std::vector<DirEntry> out;
  auto consider = [&](const std::string& full, std::uint32_t attributes) {
    // Keeps direct children of the folder only. The length test shuts out the folder itself,
    // should a root be given as its own parent.
    if (!EqualsIgnoreCase(DirectoryPart(full), folder) || full.size() <= folder.size()) return;
    const std::string name = NamePart(full);
    if (NamePart(pattern) != "*" && UpperAscii(ExtensionOf(name)) != wanted) return;
    if ((attributes & exclude) == 0) out.push_back({name, attributes});
  };
  // The two dot entries appear when directories are asked for with "*", but not at a drive root,
  // whose path is three characters long.
  if (NamePart(pattern) == "*" && (exclude & kAttrDirectory) == 0 && folder.size() > 3) {
    out.push_back({".", kAttrDirectory});
    out.push_back({"..", kAttrDirectory});
  }
  for (const std::string& d : dirs) {
    auto attrs = files.count(d) ? files.at(d).attributes | kAttrDirectory : kAttrDirectory;
    consider(d, attrs);
  }
  for (const auto& [path, file] : files) {
    // Folders with remembered attributes were listed by the loop above and would otherwise appear
    // twice.
    if (!dirs.count(path)) consider(path, file.attributes);
  }
  return out;
}

std::string FakeOs::GetEnv(const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// Replaces each %name% that is set and leaves unknown ones as written. Inserted values aren't
// scanned again, and a percent sign without a partner ends the search, so "100%" comes back
// unchanged.
std::string FakeOs::ExpandEnvironment(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    const auto it = env.find(text.substr(open + 1, close - open - 1));
    out += text.substr(i, open - i);
    if (it != env.end()) {
      out += it->second;
      i = close + 1;
    } else {
      // Only the opening sign is passed over, so the closing sign of an unknown name may open the
      // next one. With A set to 1, "%x%A%" gives "%x1".
      out += '%';
      i = open + 1;
    }
  }
  return out + text.substr(i);
}

std::string FakeOs::ExecutablePath() { return exe_path; }

std::string FakeOs::SearchProgram(const std::string& name) {
  auto it = search_path.find(name);
  return it == search_path.end() ? std::string() : it->second;
}

CaptureStart FakeOs::StartCaptured(const std::string& command_line, std::uint32_t) {
  calls.push_back("StartCaptured " + command_line);
  CaptureStart start;
  auto it = captures.find(command_line);
  // A command line must match an arranged one exactly; any other behaves like a program that can't
  // be found.
  if (it == captures.end()) {
    start.status = CaptureStart::Status::CreateFailed;
    start.error = 2;  // the program is not on the search path
    return start;
  }
  start.status = it->second.status;
  start.error = it->second.error;
  if (start.status == CaptureStart::Status::Started) {
    start.output = std::make_unique<FakeCapture>(it->second, command_line, &calls);
  }
  return start;
}

std::unique_ptr<ChildProcess> FakeOs::StartProcess(const std::string& command_line,
                                                   const std::string& directory, int show) {
  calls.push_back("StartProcess " + command_line + " | dir=" + directory +
                  " | show=" + std::to_string(show));
  if (Fails("StartProcess")) return nullptr;
  auto it = children.find(command_line);
  // A command line that wasn't arranged gets a default child, which ends at the first wait with
  // exit code 0.
  return std::make_unique<FakeChild>(it == children.end() ? Child{} : it->second, &calls);
}

void FakeOs::ShellOpen(const std::string& file, const std::string& parameters,
                       const std::string& directory, int show) {
  calls.push_back("ShellOpen " + file + " | " + parameters + " | dir=" + directory +
                  " | show=" + std::to_string(show));
}

std::string FakeOs::FindExecutableFor(const std::string& file) {
  calls.push_back("FindExecutable " + file);
  auto it = associations.find(file);
  return it == associations.end() ? std::string() : it->second;
}

std::vector<ProcessEntry> FakeOs::ProcessSnapshot() {
  calls.push_back("ProcessSnapshot");
  return processes;
}

bool FakeOs::TerminateProcessById(ProcessId id) {
  calls.push_back("Terminate " + std::to_string(id));
  // An unkillable process stays in the list. For any other id the result is true, even if no
  // process has it.
  if (unkillable.count(id)) return false;
  processes.erase(std::remove_if(processes.begin(), processes.end(),
                                 [id](const ProcessEntry& p) { return p.id == id; }),
                  processes.end());
  return true;
}

WindowHandle FakeOs::FindWindowByTitle(const std::string& title) {
  calls.push_back("FindWindow " + title);
  auto it = windows.find(title);
  return it == windows.end() ? 0 : it->second;
}

Os::SendResult FakeOs::SendCopyData(WindowHandle window, std::uint32_t kind,
                                    const std::string& bytes, std::uint32_t bound_ms) {
  calls.push_back("SendCopyData " + std::to_string(window) + " " + std::to_string(kind));
  // Stored before the outcome is known, so sent also holds messages that timed out or failed.
  sent.push_back({window, kind, bytes, bound_ms});
  if (hung_windows.count(window)) return SendResult::TimedOut;
  // Each timed-out send uses up one count: a window set to 2 times out twice and answers the third
  // send. A hung window is handled before this and never uses up its count.
  auto busy = busy_windows.find(window);
  if (busy != busy_windows.end() && busy->second > 0) {
    --busy->second;
    return SendResult::TimedOut;
  }
  // Only a nonzero handle that some title maps to can answer, so sending to an unknown window
  // gives Failed.
  for (const auto& w : windows) {
    if (w.second == window && window != 0) return SendResult::Delivered;
  }
  return SendResult::Failed;
}

void FakeOs::DispatchPendingMessages() { calls.push_back("DispatchPendingMessages"); }
// No time passes; the wait is just written down.
void FakeOs::Sleep(std::uint32_t ms) { calls.push_back("Sleep " + std::to_string(ms)); }
LocalTime FakeOs::Now() { return now; }

std::uint32_t FakeOs::VersionInfoSize(const std::string& file) {
  auto it = versions.find(file);
  return it == versions.end() ? 0 : it->second.size;
}

bool FakeOs::VersionInfo(const std::string& file, std::vector<std::uint8_t>& block) {
  if (Fails("VersionInfo") || !versions.count(file)) return false;
  block.assign(file.begin(), file.end());  // the fake's block names its file
  return true;
}

bool FakeOs::VersionQuery(const std::vector<std::uint8_t>& block, const std::string& sub_block,
                          std::string& value) {
  // Turns the block back into the file name that VersionInfo stored in it, so a block from
  // elsewhere finds nothing unless it spells a known file.
  auto it = versions.find(std::string(block.begin(), block.end()));
  if (it == versions.end()) return false;
  auto v = it->second.values.find(sub_block);
  if (v == it->second.values.end()) return false;
  value = v->second;
  return true;
}

std::string FakeOs::ProfileString(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& fallback) {
  calls.push_back("ProfileString " + section + " " + key);
  auto it = files.find(Normalize(file));
  if (it == files.end()) return fallback;
  bool in_section = false;
  for (const std::string& line : SplitLines(it->second.bytes)) {
    std::string name, k, v;
    if (SectionHeader(line, name)) {
      // Set anew at each header, so a section that appears twice is read as one, and the first
      // matching key in file order wins.
      in_section = EqualsIgnoreCase(name, section);
    } else if (in_section && KeyLine(line, k, v) && EqualsIgnoreCase(k, key)) {
      // Returns at most 2047 characters. A key that is present with an empty value gives an empty
      // string, not the fallback.
      return v.substr(0, 2047);
    }
  }
  return fallback;
}

std::vector<std::string> FakeOs::ProfileKeys(const std::string& file, const std::string& section) {
  std::vector<std::string> keys;
  auto it = files.find(Normalize(file));
  if (it == files.end()) return keys;
  bool in_section = false;
  for (const std::string& line : SplitLines(it->second.bytes)) {
    // Keys come in file order with the spelling they have there, and a repeated key is listed each
    // time.
    std::string name, k, v;
    if (SectionHeader(line, name)) in_section = EqualsIgnoreCase(name, section);
    else if (in_section && KeyLine(line, k, v)) keys.push_back(k);
  }
  return keys;
}

bool FakeOs::ReadFileBytes(const std::string& name, std::string& bytes) {
  calls.push_back("ReadFileBytes " + name);
  auto it = files.find(Normalize(name));
  if (it == files.end() || dirs.count(it->first) || Fails("ReadFileBytes")) return false;
  bytes = it->second.bytes;
  return true;
}

bool FakeOs::ReplaceFileBytes(const std::string& name, const std::string& bytes) {
  calls.push_back("ReplaceFileBytes " + name);
  const std::string full = Normalize(name);
  // As on a real disk, the folder must already exist; this write doesn't create it.
  if (Fails("ReplaceFileBytes") || !dirs.count(DirectoryPart(full))) return false;
  auto it = files.find(full);
  if (it != files.end() && it->second.read_only) return false;
  // A rewritten file keeps its age and a new one gets 1000, so code that compares ages sees no
  // change unless the test sets one.
  const std::int64_t age = it == files.end() ? 1000 : it->second.age;
  AddFile(full, bytes, age);
  return true;
}

bool FakeOs::WriteProfileKey(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& value) {
  calls.push_back("WriteProfileKey " + file + " " + section + " " + key);
  const std::string full = Normalize(file);
  if (Fails("WriteProfileKey") || !dirs.count(DirectoryPart(full))) return false;
  auto it = files.find(full);
  if (it != files.end() && it->second.read_only) return false;
  const std::string old = it == files.end() ? std::string() : it->second.bytes;
  // The system writes the file in place, keeping its encoding.
  const bool utf16 = IsUtf16File(old);
  const std::string updated =
      InsertProfileKey(utf16 ? FromUtf16File(old) : old, section, key, value);
  // UTF-16 text was decoded for the insertion and is encoded again here with its mark. A new file
  // starts from empty text and so is written as plain bytes.
  AddFile(full, utf16 ? Utf16File(updated) : updated, it == files.end() ? 1000 : it->second.age);
  return true;
}

std::unique_ptr<HeldLock> FakeOs::LockNamed(const std::string& name, std::uint32_t) {
  calls.push_back("LockNamed " + name);
  // Runs before the failure check and before the lock is handed over, so a test can change files,
  // or make this very lock fail, as another program might while the caller waits.
  if (on_lock) on_lock();
  if (Fails("LockNamed")) return nullptr;
  return std::make_unique<FakeLock>(name, &calls);
}

std::string FakeOs::RegistryPath(RegistryRoot root, const std::string& key,
                                 const std::string& value) {
  // Indexed by the numeric value of root, so the order here must follow that of RegistryRoot.
  const char* names[] = {"HKCR", "HKCU", "HKLM"};
  // Drops one leading backslash, so "\Software\X" and "Software\X" name the same entry.
  std::string k = key.size() && key[0] == '\\' ? key.substr(1) : key;
  return std::string(names[static_cast<int>(root)]) + "\\" + k + "\\" + value;
}

RegistryText FakeOs::RegistryReadText(RegistryRoot root, const std::string& key,
                                      const std::string& value) {
  const std::string path = RegistryPath(root, key, value);
  calls.push_back("RegistryReadText " + path);
  auto it = registry.find(path);
  return it == registry.end() ? RegistryText{} : it->second;
}

bool FakeOs::RegistryWriteDword(RegistryRoot root, const std::string& key,
                                const std::string& value, std::uint32_t data) {
  const std::string path = RegistryPath(root, key, value);
  calls.push_back("RegistryWriteDword " + path + "=" + std::to_string(data));
  if (Fails("RegistryWriteDword")) return false;
  // Written numbers are kept apart from registry, so RegistryReadText doesn't return them.
  written_dwords[path] = data;
  return true;
}

std::unique_ptr<DdeConversation> FakeOs::NewDdeConversation(bool unicode) {
  calls.push_back(std::string("DdeNew ") + (unicode ? "unicode" : "ansi"));
  return std::make_unique<FakeConversation>(this, unicode);
}

void FakeOs::PlainMessage(const std::string& text) {
  calls.push_back("PlainMessage " + text);
  plain_messages.push_back(text);
}

int FakeOs::Dialog(DialogType type, DialogButtons buttons, const std::u16string& text,
                   const std::u16string& caption) {
  calls.push_back("Dialog " + Narrow(text));
  dialogs.push_back({type, buttons, text, caption});
  // Arranged answers are used up in order, one per dialog. Once they run out, the answer follows
  // the buttons: Ok for Ok, Yes for Yes, and No for anything else.
  if (!dialog_answers.empty()) {
    int answer = dialog_answers.front();
    dialog_answers.pop_front();
    return answer;
  }
  return buttons == DialogButtons::Ok ? kAnswerOk : buttons == DialogButtons::Yes ? kAnswerYes
                                                                                  : kAnswerNo;
}

std::u16string FakeOs::AnsiToUtf16(const std::string& text) {
  std::u16string out;
  // The cast stops bytes above 127 from being sign-extended where char is signed: E9 becomes 00E9
  // rather than FFE9.
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

char FakeOs::LocaleDecimalSeparator() { return decimal_separator; }

std::uint64_t FakeOs::CreateNamedMutex(const std::string& name, bool& already_existed) {
  calls.push_back("CreateNamedMutex " + name);
  if (Fails("CreateNamedMutex")) return 0;
  // Must be looked up before the insert below, which would make every name seem to exist already.
  // When creation fails, the result is 0 and already_existed is left untouched.
  already_existed = live_mutexes.count(name) != 0;
  live_mutexes.insert(name);
  mutex_handles_[next_handle_] = name;
  return next_handle_++;
}

void FakeOs::CloseHandle(std::uint64_t handle) {
  calls.push_back("CloseHandle " + std::to_string(handle));
}

void FakeOs::WriteError(const std::string& line) { error_lines.push_back(line); }

}  // namespace pelvane::testing
