/*
 * Stands in for the system's program services: answers come from maps and sets a test fills, and
 * no real program is started. StartCaptured and StartCapturedAside each make one clock with its
 * bound, and StartOn looks up the command line and hands that clock to the output object, whose
 * reads and awaits move it forward. The objects handed out point back into this fake or its call
 * log, so both have to outlive them. Calls that are logged are logged before their failure is
 * decided, so a refused call shows in the log too.
 */
#include "fake_programs.h"

#include <algorithm>

#include "fake_files.h"

namespace pelvane::testing {
namespace {

class FakeChild : public ChildProcess {
 public:
  FakeChild(FakePrograms::Child behaviour, std::vector<std::string>* calls)
      : behaviour_(behaviour), calls_(calls) {}
  WaitResult WaitForEndOrMessage() override {
    calls_->push_back("WaitForEndOrMessage");
    // The count drops at each wait: with messages_before_end 2, two waits report a message and the
    // third sees the end. Further waits see that same end again, since the count stays below zero.
    if (behaviour_.messages_before_end-- > 0) return WaitResult::MessageWaiting;
    return behaviour_.wait_fails ? WaitResult::Failed : WaitResult::Ended;
  }
  std::uint32_t ExitCode() override { return behaviour_.exit_code; }

 private:
  FakePrograms::Child behaviour_;
  std::vector<std::string>* calls_;
};

// Destroyed while its program runs, it ends it, as the system's does; that
// end is written down apart from one the caller asks for.
class FakeCapture : public CapturedOutput {
 public:
  FakeCapture(const FakePrograms::Capture& capture, std::string command_line,
              FakePrograms& programs, std::vector<std::string>* calls,
              std::shared_ptr<FakeBound> bound)
      : capture_(capture),
        command_line_(std::move(command_line)),
        programs_(programs),
        calls_(calls),
        bound_(std::move(bound)) {
    // A multiset, so two programs with one command line are two entries here.
    programs_.running.insert(command_line_);
    ++programs_.live_captures;
  }
  ~FakeCapture() override {
    if (running_) {
      calls_->push_back("EndedAtRelease " + command_line_);
      Stopped();
    }
    --programs_.live_captures;
  }
  long Read(char* buffer, std::size_t size) override {
    // The log gets one entry for the whole output, however many reads drain it, while the hook
    // below runs at each read. The hook comes before a chunk is taken, so if it throws, no bytes
    // are consumed or counted.
    if (!read_) calls_->push_back("ReadCaptured " + command_line_);
    read_ = true;
    if (programs_.on_capture_read) programs_.on_capture_read(command_line_);
    if (capture_.floods) return Flood(buffer, size);
    if (chunk_ < capture_.chunks.size()) {
      if (!Reached(At(chunk_))) return kTimedOut;
      const std::string& chunk = capture_.chunks[chunk_];
      // A chunk larger than the buffer goes out in pieces: with size 4, "abcdef" gives "abcd"
      // (offset_ 4), then "ef", after which chunk_ moves on and offset_ is 0 again. Two chunks are
      // never joined in one read.
      const std::size_t n = std::min(size, chunk.size() - offset_);
      chunk.copy(buffer, n, offset_);
      offset_ += n;
      if (offset_ == chunk.size()) ++chunk_, offset_ = 0;
      programs_.bytes_delivered += n;
      return static_cast<long>(n);
    }
    if (capture_.never_ends) {
      // The reader waits out its bound for output that does not come. The max keeps a clock that
      // an await has already moved past the bound from going back.
      bound_->now = std::max(bound_->now, bound_->bound_ms);
      return kTimedOut;
    }
    // 0 tells the reader that the output has ended, so it is given only once the clock reaches
    // that moment; until then the read times out.
    return Reached(OutputEnd()) ? 0 : kTimedOut;
  }
  bool AwaitEnd() override {
    // The wait is what is left of the bound, but at least the grace. With bound 5000 and the clock
    // at 4800, 200 is left, so the wait is 1000: a program ending at 5500 is seen to end and the
    // clock stands at 5500, while one ending at 6000 gives false with the clock at 5800. After
    // false the program still counts as running, until EndProgram or the destructor stops it.
    const std::uint32_t wait = std::max(bound_->Left(), FakePrograms::kEndGraceMs);
    if (capture_.lingers || capture_.never_ends || capture_.floods ||
        OutputEnd() + capture_.ends_after_ms > bound_->now + wait) {
      bound_->now += wait;
      return false;
    }
    bound_->now = std::max(bound_->now, OutputEnd() + capture_.ends_after_ms);
    Stopped();
    return true;
  }
  void EndProgram() override {
    calls_->push_back("EndProgram " + command_line_);
    Stopped();
  }

 private:
  std::uint32_t At(std::size_t chunk) const {
    return chunk < capture_.at_ms.size() ? capture_.at_ms[chunk] : 0;
  }
  std::uint32_t OutputEnd() const {
    // The last chunk counts by its place, not by the largest time, so at_ms is meant to rise:
    // {100, 300} with closes_at_ms 200 gives 300.
    return std::max(capture_.closes_at_ms,
                    capture_.chunks.empty() ? 0 : At(capture_.chunks.size() - 1));
  }
  // Whether what comes at `at` is there: already, or within the bound
  // (the read waits for it); past the bound the clock stands at it.
  bool Reached(std::uint32_t at) {
    // With bound 500 and the clock at 100, a chunk due at 300 moves the clock to 300 and is there;
    // one due at 500 or 600 moves it to 500 and times out. The one due at 500 is then found by the
    // next read, as the clock already stands at its time.
    if (at <= bound_->now) return true;
    if (at < bound_->bound_ms) {
      bound_->now = at;
      return true;
    }
    bound_->now = std::max(bound_->now, bound_->bound_ms);
    return false;
  }
  long Flood(char* buffer, std::size_t size) {
    // The clock stands still while the flood is delivered, so a reader that watches only the time
    // takes the full amount. The test comes before the copy, so the last read can pass kFloodBytes
    // by less than one buffer.
    if (flooded_ >= FakePrograms::kFloodBytes || capture_.chunks.empty()) {
      bound_->now = std::max(bound_->now, bound_->bound_ms);
      return kTimedOut;
    }
    // Here chunk_ only counts up and the remainder picks the chunk: with two chunks, a chunk_ of 5
    // gives the second.
    const std::string& chunk = capture_.chunks[chunk_ % capture_.chunks.size()];
    const std::size_t n = std::min(size, chunk.size() - offset_);
    chunk.copy(buffer, n, offset_);
    offset_ += n;
    if (offset_ == chunk.size()) ++chunk_, offset_ = 0;
    flooded_ += n;
    programs_.bytes_delivered += n;
    return static_cast<long>(n);
  }
  void Stopped() {
    // An end can be noted by an await, by EndProgram and by the destructor; only the first one
    // counts, so the find below always has an entry to give.
    if (!running_) return;
    running_ = false;
    // Erasing through the iterator takes out one entry; erasing by the command line would also
    // drop other running programs started with the same one.
    programs_.running.erase(programs_.running.find(command_line_));
  }

  FakePrograms::Capture capture_;
  std::size_t chunk_ = 0, offset_ = 0;
  std::size_t flooded_ = 0;
  bool read_ = false;
  bool running_ = true;
  std::string command_line_;
  FakePrograms& programs_;
  std::vector<std::string>* calls_;
  // Shared by the outputs of one start call: a read that waits on one of them moves the time for
  // the others as well.
  std::shared_ptr<FakeBound> bound_;
};

// Made at once, or at the join with hold_starts.
class FakeStarts : public CaptureStarts {
 public:
  FakeStarts(FakePrograms& programs, std::vector<std::string> command_lines,
             std::shared_ptr<FakeBound> bound, bool held)
      : programs_(programs), command_lines_(std::move(command_lines)), bound_(std::move(bound)) {
    if (!held) Make();
  }
  std::vector<CaptureStart> Join() override {
    // made_ stays set, so a further join starts nothing again. The starts are moved out, which
    // hands the outputs, and with them the end of their programs, to the caller.
    if (!made_) Make();
    return std::move(starts_);
  }

 private:
  void Make() {
    made_ = true;
    for (const std::string& line : command_lines_) {
      starts_.push_back(programs_.StartOn(line, bound_));
    }
  }
  FakePrograms& programs_;
  // Own copies, as held starts read them only at the join, when the caller's list may be gone.
  std::vector<std::string> command_lines_;
  std::shared_ptr<FakeBound> bound_;
  std::vector<CaptureStart> starts_;
  bool made_ = false;
};

class FakeMutex : public NamedMutex {
 public:
  FakeMutex(std::string name, bool already_existed, CallLog& calls)
      : name_(std::move(name)), already_existed_(already_existed), calls_(calls) {}
  ~FakeMutex() override { calls_.push_back("CloseMutex " + name_); }
  bool AlreadyExisted() const override { return already_existed_; }

 private:
  std::string name_;
  bool already_existed_;
  CallLog& calls_;
};

}  // namespace

std::string FakePrograms::GetEnv(const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// Replaces %name% where env has the name. With A=x, "50%A%" gives "50x". An unknown name keeps its
// text, and its closing percent sign may open the next name: "%no%A%" gives "%nox".
std::string FakePrograms::ExpandEnvironment(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    // Without an opening sign the search stops here: open + 1 would wrap to 0 and find a sign that
    // was already handled.
    const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    const auto it = env.find(text.substr(open + 1, close - open - 1));
    out += text.substr(i, open - i);
    if (it != env.end()) {
      out += it->second;
      i = close + 1;
    } else {
      out += '%';
      i = open + 1;
    }
  }
  return out + text.substr(i);
}

std::string FakePrograms::ExecutablePath() { return exe_path; }

std::unique_ptr<NamedMutex> FakePrograms::CreateNamedMutex(const std::string& name) {
  calls_.push_back("CreateNamedMutex " + name);
  if (failing.count("CreateNamedMutex")) return nullptr;
  // Asked before the insert, after which the name would always be found. A test plays an earlier
  // instance by putting the name into live_mutexes itself.
  const bool already_existed = live_mutexes.count(name) != 0;
  live_mutexes.insert(name);
  return std::make_unique<FakeMutex>(name, already_existed, calls_);
}
std::string FakePrograms::SearchProgram(const std::string& name) {
  auto it = search_path.find(name);
  return it == search_path.end() ? std::string() : it->second;
}

CaptureStart FakePrograms::StartCaptured(const std::string& command_line, std::uint32_t bound_ms) {
  bounds.push_back(bound_ms);
  auto bound = std::make_shared<FakeBound>();
  bound->bound_ms = bound_ms;
  return StartOn(command_line, bound);
}

std::unique_ptr<CaptureStarts> FakePrograms::StartCapturedAside(
    const std::vector<std::string>& command_lines, std::uint32_t bound_ms) {
  // One entry for the call, not one for each command line, and made now even when the starts are
  // held until the join.
  bounds.push_back(bound_ms);
  auto bound = std::make_shared<FakeBound>();
  bound->bound_ms = bound_ms;
  return std::make_unique<FakeStarts>(*this, command_lines, bound, hold_starts);
}

CaptureStart FakePrograms::StartOn(const std::string& command_line,
                                   std::shared_ptr<FakeBound> bound) {
  calls_.push_back("StartCaptured " + command_line);
  CaptureStart start;
  auto it = captures.find(command_line);
  // A command line no test arranged fails as a missing program would, so a misspelt one shows up
  // as CreateFailed. The match is on the exact text.
  if (it == captures.end()) {
    start.status = CaptureStart::Status::CreateFailed;
    start.error = 2;  // the program is not on the search path
    return start;
  }
  start.status = it->second.status;
  start.error = it->second.error;
  // Only a started program gets an output; with another status, output stays null and error
  // carries the arranged code. The arrangement is not used up, so the same line can be started
  // again.
  if (start.status == CaptureStart::Status::Started) {
    start.output =
        std::make_unique<FakeCapture>(it->second, command_line, *this, &calls_, std::move(bound));
  }
  return start;
}

std::unique_ptr<ChildProcess> FakePrograms::StartProcess(const std::string& command_line,
                                                         const std::string& directory, int show,
                                                         std::uint32_t& error) {
  calls_.push_back("StartProcess " + command_line + " | dir=" + directory +
                   " | show=" + std::to_string(show));
  error = 0;
  // Decided before on_start runs, so a program that fails to start leaves none of its effects
  // behind.
  if (failing.count("StartProcess")) {
    error = 193;  // ERROR_BAD_EXE_FORMAT
    return nullptr;
  }
  if (on_start) on_start(command_line, directory);
  auto it = children.find(command_line);
  // A program without an arrangement ends at the first wait, with exit code 0.
  return std::make_unique<FakeChild>(it == children.end() ? Child{} : it->second, &calls_);
}

std::uint32_t FakePrograms::ShellOpen(const std::string& file, const std::string& parameters,
                                      const std::string& directory, int show) {
  calls_.push_back("ShellOpen " + file + " | " + parameters + " | dir=" + directory +
                   " | show=" + std::to_string(show));
  return failing.count("ShellOpen") ? 193 : 0;
}

bool FakePrograms::IsDangerousType(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  // The last dot counts only if no separator or colon follows it: "setup.exe" is looked up as
  // ".exe", while in "C:\a.b\run" the dot belongs to a folder and the file has no type.
  return dot != std::string::npos && file.find_first_of("\\/:", dot) == std::string::npos &&
         dangerous_types.count(file.substr(dot)) != 0;
}

std::string FakePrograms::FindExecutableFor(const std::string& file) {
  calls_.push_back("FindExecutable " + file);
  // The key is the whole file text as passed, not its extension; an empty result means no program
  // was found.
  auto it = associations.find(file);
  return it == associations.end() ? std::string() : it->second;
}

std::vector<ProcessEntry> FakePrograms::ProcessSnapshot() {
  calls_.push_back("ProcessSnapshot");
  return processes;
}

bool FakePrograms::TerminateProcessById(ProcessId id) {
  calls_.push_back("Terminate " + std::to_string(id));
  // An unkillable program stays in the list, so later snapshots still show it. An id that is not
  // listed counts as terminated.
  if (unkillable.count(id)) return false;
  processes.erase(std::remove_if(processes.begin(), processes.end(),
                                 [id](const ProcessEntry& p) { return p.id == id; }),
                  processes.end());
  return true;
}

}  // namespace pelvane::testing
