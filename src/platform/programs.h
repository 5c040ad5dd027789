// Programs: this one (its path, its environment, its instance marker) and
// those it starts, captures, waits for, searches, lists and terminates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace pelvane {

using ProcessId = std::uint32_t;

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
// The bound given at the start is wall time, shared by the programs of one
// start call (StartCaptured, StartCapturedAside), and counted from the
// first time this process reads or awaits the output of any of them: until
// then they run beside its other work (a dialog left open, a tool it waits
// for) and hold nothing up; from then on every millisecond counts, waiting
// or reading. Another call's programs have a bound of their own. Past the
// bound, Read no longer waits: it gives what the pipe already holds, up to
// what a pipe's buffer holds (all that a program that has ended can have
// left there), then 0 once every writer is gone and kTimedOut while the
// output is still open (also when there is more: a program that writes
// without end cannot hold the caller).
// The program runs with everything it starts as one tree: ending it ends
// them all. Destroying this object ends what of the tree still runs, so
// that no way out of a run leaves a program behind.
class CapturedOutput : public ByteSource {
 public:
  static constexpr long kTimedOut = -2;
  // After the output has ended: waits, within what is left of the bound,
  // for the program itself to end. False when it still runs at the bound.
  // A program whose output has just ended is on its way out: it is given
  // a short time to be seen ended even when the bound is spent.
  virtual bool AwaitEnd() = 0;
  // Ends the program and everything it started, for one that did not end
  // within the bound.
  virtual void EndProgram() = 0;
};

// The outcome of starting a program whose output is captured.
struct CaptureStart {
  enum class Status { Started, PipeFailed, CreateFailed };
  Status status = Status::CreateFailed;
  std::uint32_t error = 0;                 // the system's code for a failed start
  std::unique_ptr<CapturedOutput> output;  // read end; the child's stdout+stderr
};

// Programs being started for their output on a thread of this process's
// own, so that the caller goes on with its work while the system sets them
// up (a start can take a tenth of a second, far more behind a virus scan).
// Nothing is shared with that thread but what it is given at the call and
// what Join reads once the thread has ended.
class CaptureStarts {
 public:
  // Waits for the starts still under way, then ends what of their
  // programs runs.
  virtual ~CaptureStarts() = default;
  // Waits until every start has been made (each takes what the system's
  // process start takes) and gives their outcomes, in the order of the
  // command lines; a later call gives none.
  virtual std::vector<CaptureStart> Join() = 0;
};

struct ProcessEntry {
  ProcessId id = 0;
  std::string exe_file;  // file name of the executable, as the snapshot gives it
};

// A named mutex other processes can see, held until this object goes.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Another process had created it first.
  virtual bool AlreadyExisted() const = 0;
};

enum ShowCommand : int { kShowHide = 0, kShowNormal = 1 };

class Programs {
 public:
  virtual ~Programs() = default;
  virtual std::string GetEnv(const std::string& name) = 0;  // "" when unset
  // ExpandEnvironmentStringsA: %NAME% of a set variable is replaced, any
  // other text stays as it is.
  virtual std::string ExpandEnvironment(const std::string& text) = 0;
  virtual std::string ExecutablePath() = 0;
  // Not owned; nullptr when it cannot be created.
  virtual std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) = 0;

  // Where a program named by a bare name is taken from when started, by
  // the one search of every start: the running program's own folder, the
  // system folders, the PATH entries, then App Paths; never the current
  // directory. "" when it is found nowhere.
  virtual std::string SearchProgram(const std::string& name) = 0;
  // Started detached, its standard output and error into one pipe whose
  // reading is bounded by `bound_ms` (see CapturedOutput). Returns once
  // the program runs: several may run side by side, each read afterwards
  // (the output is the collect step), and none holds another's pipe. A
  // program that cannot be made to run is ended and reported CreateFailed.
  virtual CaptureStart StartCaptured(const std::string& command_line, std::uint32_t bound_ms) = 0;
  // The same starts, made one after the other on a thread of their own in
  // the caller's current folder of now; they share one bound.
  virtual std::unique_ptr<CaptureStarts> StartCapturedAside(
      const std::vector<std::string>& command_lines, std::uint32_t bound_ms) = 0;
  // Started in a new console; nullptr when it cannot start, with the
  // system's error code in `error`.
  virtual std::unique_ptr<ChildProcess> StartProcess(const std::string& command_line,
                                                     const std::string& directory, int show,
                                                     std::uint32_t& error) = 0;
  // Opened by the shell ("open"), showing no error box of its own: 0 when
  // it was started, else the system's error code.
  virtual std::uint32_t ShellOpen(const std::string& file, const std::string& parameters,
                                  const std::string& directory, int show) = 0;
  // The system's judgement of a file's type (AssocIsDangerous): true when
  // opening such a file may run code.
  virtual bool IsDangerousType(const std::string& file) = 0;
  // The program the shell associates with a file; "" when it names none.
  virtual std::string FindExecutableFor(const std::string& file) = 0;
  virtual std::vector<ProcessEntry> ProcessSnapshot() = 0;
  // Opens with PROCESS_ALL_ACCESS as headers before Windows Vista define it
  // (0x1F0FFF, which every Windows grants) and terminates with code 0.
  virtual bool TerminateProcessById(ProcessId id) = 0;
};

}  // namespace pelvane
