// The recording fake of the programs: this one's path, environment and
// instance marker, and the programs it starts, captures, lists and
// terminates, each arranged by its command line. Operations named in
// `failing` fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_common.h"
#include "platform/programs.h"

namespace pelvane::testing {

// The clock and bound of one start call's programs.
struct FakeBound {
  std::uint32_t bound_ms = 0;
  std::uint32_t now = 0;
  std::uint32_t Left() const { return now < bound_ms ? bound_ms - now : 0; }
};

class FakePrograms : public Programs {
 public:
  // A program whose output is read, on a clock of its start call's own:
  // 0 is the first read or await of any program of the call, and the
  // call's bound_ms is its bound. A read waits (the clock moves) for what
  // comes within the bound; past it, it gives what is already there, else
  // the end when the output has ended, else kTimedOut.
  struct Capture {
    CaptureStart::Status status = CaptureStart::Status::Started;
    std::uint32_t error = 0;
    std::vector<std::string> chunks;  // as the pipe delivers them
    bool never_ends = false;          // after the chunks, the output stays open
    bool lingers = false;             // its output ends, but the program runs on
    // It writes without end: the chunks over and over, until the reader has
    // taken kFloodBytes (the bound, as it passes while the reads never
    // wait); then reads time out.
    bool floods = false;
    // When each chunk is in the pipe, in ms on the clock (none: at 0); the
    // output ends with the last of them.
    std::vector<std::uint32_t> at_ms;
    // When its output ends, if later than the last chunk.
    std::uint32_t closes_at_ms = 0;
    // The program ends this long after its output.
    std::uint32_t ends_after_ms = 0;
  };
  // What an await past the bound still gives a program (CapturedOutput).
  static constexpr std::uint32_t kEndGraceMs = 1000;
  static constexpr std::size_t kFloodBytes = 1024 * 1024;
  struct Child {
    int messages_before_end = 0;  // waits that wake for a message before the end is seen
    bool wait_fails = false;      // the wait that would see the end fails instead
    std::uint32_t exit_code = 0;
  };

  explicit FakePrograms(CallLog& calls) : calls_(calls) {}

  std::map<std::string, std::string, CaseLess> env;
  std::string exe_path = "C:\\Program Files\\Pelvane\\Pelvane.exe";
  std::set<std::string> live_mutexes;
  std::map<std::string, Capture> captures;                    // command line -> output
  std::map<std::string, Child> children;                      // command line -> behaviour
  std::map<std::string, std::string, CaseLess> associations;  // file -> program
  std::map<std::string, std::string, CaseLess> search_path;   // bare name -> full path
  std::vector<ProcessEntry> processes;
  std::set<ProcessId> unkillable;
  std::set<std::string> failing;  // "StartProcess" and "ShellOpen" fail with error 193
  // Extensions (".exe", any case) the system's AssocIsDangerous refuses.
  std::set<std::string, CaseLess> dangerous_types;
  // Runs as a captured output is read (it may throw, as a run's failure).
  std::function<void(const std::string& command_line)> on_capture_read;
  // StartCapturedAside's starts are made only at the join, as by a system
  // slow to set programs up: what the caller did meanwhile did not wait.
  bool hold_starts = false;
  // The bound of each start call, in order.
  std::vector<std::uint32_t> bounds;
  // Programs started for output that have neither ended nor been ended.
  std::multiset<std::string> running;
  int live_captures = 0;            // captured outputs not yet released
  std::size_t bytes_delivered = 0;  // by every captured output
  // What a started program does before StartProcess returns (writes its
  // files, say); given the command line and the folder.
  std::function<void(const std::string&, const std::string&)> on_start;

  std::string GetEnv(const std::string& name) override;
  std::string ExpandEnvironment(const std::string& text) override;
  std::string ExecutablePath() override;
  std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) override;
  std::string SearchProgram(const std::string& name) override;
  CaptureStart StartCaptured(const std::string& command_line, std::uint32_t bound_ms) override;
  std::unique_ptr<CaptureStarts> StartCapturedAside(const std::vector<std::string>& command_lines,
                                                    std::uint32_t bound_ms) override;
  // One start on the clock `bound` (see Capture).
  CaptureStart StartOn(const std::string& command_line, std::shared_ptr<FakeBound> bound);
  std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                             const std::string& directory, int show,
                                             std::uint32_t& error) override;
  std::uint32_t ShellOpen(const std::string& file, const std::string& parameters,
                          const std::string& directory, int show) override;
  bool IsDangerousType(const std::string& file) override;
  std::string FindExecutableFor(const std::string& file) override;
  std::vector<ProcessEntry> ProcessSnapshot() override;
  bool TerminateProcessById(ProcessId id) override;

 private:
  CallLog& calls_;
};

}  // namespace pelvane::testing
