// Win32 specific: this program (its environment, its instance marker) and
// the programs it starts, through the shell or win32_start.cpp, lists and
// terminates.
#include "platform/win32/win32_system.h"
#include "platform/program_search.h"
#include "platform/win32/win32_program.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <process.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace pelvane {
namespace win32_detail {
namespace {

// ExpandEnvironmentStringsA; the text as it is when that fails.
std::string ExpandedText(const std::string& text) {
  if (text.empty()) return text;
  std::string buffer(text.size() + 1024, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n =
        ExpandEnvironmentStringsA(text.c_str(), &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return text;
    // n counts the NUL (the ANSI call may count more than it wrote).
    if (n <= buffer.size()) return std::string(buffer.c_str());
    buffer.assign(n + 1, '\0');
  }
  return text;
}

// A function of shell32, which is loaded on first use: only the viewer
// actions need it, and loading it with what it brings (shlwapi, shcore) is
// a good part of the processor time a forward search spends on its own.
// Null when it cannot be had.
template <typename Function>
Function Shell32Function(const char* name) {
  static const HMODULE shell32 = [] {
    char folder[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) return HMODULE(NULL);
    // By its full path: never a shell32.dll of the current folder.
    return LoadLibraryA((std::string(folder, n) + "\\shell32.dll").c_str());
  }();
  if (shell32 == NULL) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(shell32, name)));
}

}  // namespace
}  // namespace win32_detail

namespace {

// The size of the buffer CreatePipe gives a pipe when asked for none,
// asked of the system once: an anonymous pipe is a named pipe, whose
// sizes GetNamedPipeInfo tells. 4096 where it cannot say.
DWORD DefaultPipeBuffer() {
  static const DWORD size = [] {
    HANDLE read_end = NULL, write_end = NULL;
    if (!CreatePipe(&read_end, &write_end, NULL, 0)) return DWORD(4096);
    DWORD in_size = 0;
    if (!GetNamedPipeInfo(read_end, NULL, NULL, &in_size, NULL)) in_size = 0;
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
    return in_size != 0 ? in_size : DWORD(4096);
  }();
  return size;
}

// A security descriptor whose list grants the current user alone every
// right; nothing else may open what it guards. Null when the user cannot
// be told (then nothing is made with it).
SECURITY_DESCRIPTOR* CurrentUserOnly() {
  // Made in place: the descriptor points into the list, the list holds a
  // copy of the user's SID.
  static struct Made {
    SECURITY_DESCRIPTOR descriptor;
    std::vector<std::uint8_t> user, acl;
    bool made = false;
  } made;
  static const bool tried = [] {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, NULL, 0, &size);
    made.user.assign(size != 0 ? size : 1, 0);
    const bool read =
        size != 0 && GetTokenInformation(token, TokenUser, made.user.data(), size, &size);
    ::CloseHandle(token);
    if (!read) return true;
    PSID sid = reinterpret_cast<TOKEN_USER*>(made.user.data())->User.Sid;
    if (!IsValidSid(sid)) return true;
    made.acl.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid), 0);
    ACL* acl = reinterpret_cast<ACL*>(made.acl.data());
    made.made = InitializeAcl(acl, static_cast<DWORD>(made.acl.size()), ACL_REVISION) &&
                AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                InitializeSecurityDescriptor(&made.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&made.descriptor, TRUE, acl, FALSE);
    return true;
  }();
  (void)tried;
  return made.made ? &made.descriptor : nullptr;
}

// Random bits from the system's source for a name nobody can guess:
// RtlGenRandom, looked up when first needed (the system may lack it, and a
// missing import would keep the program from starting), else
// BCryptGenRandom. False when the system gives none.
bool RandomBits(std::uint32_t (&bits)[4]) {
  using Generate = BOOLEAN(WINAPI*)(PVOID, ULONG);
  using BcryptGenerate = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
  static const Generate generate = [] {
    const HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
    return advapi32 == NULL ? Generate(nullptr)
                            : reinterpret_cast<Generate>(reinterpret_cast<void (*)()>(
                                  GetProcAddress(advapi32, "SystemFunction036")));
  }();
  if (generate != nullptr && generate(bits, sizeof bits)) return true;
  static const BcryptGenerate bcrypt_generate = [] {
    wchar_t folder[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return BcryptGenerate(nullptr);
    // By its full path: never a bcrypt.dll of the current folder.
    const HMODULE bcrypt = LoadLibraryW((std::wstring(folder, n) + L"\\bcrypt.dll").c_str());
    return bcrypt == NULL ? BcryptGenerate(nullptr)
                          : reinterpret_cast<BcryptGenerate>(reinterpret_cast<void (*)()>(
                                GetProcAddress(bcrypt, "BCryptGenRandom")));
  }();
  const ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
  return bcrypt_generate != nullptr && bcrypt_generate(NULL, reinterpret_cast<PUCHAR>(bits),
                                                       sizeof bits, kSystemPreferredRng) >= 0;
}

// A pipe for one program's output whose read end can be waited on with a
// bound: a named pipe of this process's own (CreatePipe makes the same
// kind, but without overlapped reads, which leaves only polling), with the
// buffer CreatePipe would give it, so that a program can write its answer
// and end while nobody reads. Its name holds random bits, it is taken only
// if nobody holds it (a taken one is tried again under another name), and
// only the current user may open it; only the write end is inheritable,
// for the child.
bool MakeOutputPipe(HANDLE& read_end, HANDLE& write_end) {
  static LONG serial = 0;
  SECURITY_ATTRIBUTES own;
  own.nLength = sizeof own;
  own.lpSecurityDescriptor = CurrentUserOnly();
  own.bInheritHandle = FALSE;
  if (own.lpSecurityDescriptor == NULL) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const DWORD buffer = DefaultPipeBuffer();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint32_t bits[4] = {};
    if (!RandomBits(bits)) return false;
    wchar_t name[128];
    std::swprintf(name, sizeof name / sizeof name[0],
                  L"\\\\.\\pipe\\Pelvane.%lu.%ld.%08lx%08lx%08lx%08lx",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<long>(InterlockedIncrement(&serial)),
                  static_cast<unsigned long>(bits[0]), static_cast<unsigned long>(bits[1]),
                  static_cast<unsigned long>(bits[2]), static_cast<unsigned long>(bits[3]));
    read_end = CreateNamedPipeW(
        name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, buffer,
        buffer, 0, &own);
    if (read_end == INVALID_HANDLE_VALUE) {
      // Someone else has that name: another one.
      if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY) continue;
      return false;
    }
    SECURITY_ATTRIBUTES inherit;
    inherit.nLength = sizeof inherit;
    inherit.lpSecurityDescriptor = NULL;
    inherit.bInheritHandle = TRUE;
    write_end =
        CreateFileW(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (write_end != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    ::CloseHandle(read_end);
    SetLastError(error);
    return false;
  }
  return false;
}

// A job that ends every process in it once its last handle is closed,
// this process's included (however it ends); NULL when it cannot be made.
HANDLE MakeKillingJob() {
  HANDLE job = CreateJobObjectW(NULL, NULL);
  if (job == NULL) return NULL;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  ZeroMemory(&limits, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return NULL;
  }
  return job;
}

// The bound of captured programs' output is wall time, one bound for the
// programs of one start call, counted from when this process first turns
// to any of their outputs (a read, or a wait for an end). Until then they
// run beside this process's other work and hold nothing up, however long
// that work takes (a dialog the user leaves open); from then on every
// millisecond counts, waiting or reading, so that neither a program that
// never ends nor one that writes without end can hold the process past
// it. Their reads are made on one thread, the one that joined the starts.
class Bound {
 public:
  explicit Bound(DWORD bound_ms) : bound_ms_(bound_ms) {}
  // What is left of it; the clock starts with the first call.
  DWORD Left() {
    if (!began_) {
      began_ = true;
      began_at_ = GetTickCount();
    }
    const DWORD spent = GetTickCount() - began_at_;
    return spent < bound_ms_ ? bound_ms_ - spent : 0;
  }

 private:
  DWORD bound_ms_;
  bool began_ = false;
  DWORD began_at_ = 0;
};

// A program whose output has ended is on its way out: it is given this
// long to be seen ended even when the bound is spent, so that one whose
// output ended a moment before the bound is not taken for one that hangs.
constexpr DWORD kEndGraceMs = 1000;
// How long a read of output that is already in the pipe may take.
constexpr DWORD kReadyReadMs = 100;

// The read end of a child's output pipe. It owns the child's handles and
// its job too, so that they live as long as the output is read and no
// longer; what still runs of the child's tree ends with it.
class PipeSource final : public CapturedOutput {
 public:
  PipeSource(HANDLE read_end, HANDLE read_done, HANDLE job, const PROCESS_INFORMATION& process,
             std::shared_ptr<Bound> bound)
      : read_end_(read_end),
        read_done_(read_done),
        job_(job),
        process_(process),
        bound_(std::move(bound)) {}
  ~PipeSource() override {
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) EndProgram();
    // With the job goes whatever the program started and left running.
    if (job_ != NULL) ::CloseHandle(job_);
    ::CloseHandle(read_end_);
    ::CloseHandle(read_done_);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  long Read(char* buffer, std::size_t size) override {
    const DWORD left = bound_->Left();
    if (left != 0) return ReadWithin(buffer, size, left);
    // Past the bound nothing is waited for. What is in the pipe is read:
    // a program that has ended left no more there than its buffer holds.
    // One that writes without end always has more, and gets no more than
    // that.
    DWORD available = 0;
    if (!PeekNamedPipe(read_end_, NULL, 0, NULL, &available, NULL)) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : kTimedOut;
    }
    const DWORD room = DefaultPipeBuffer();
    if (available == 0 || read_past_bound_ >= room) return kTimedOut;
    std::size_t most = (std::min)(static_cast<std::size_t>(available), size);
    most = (std::min)(most, static_cast<std::size_t>(room - read_past_bound_));
    const long count = ReadWithin(buffer, most, kReadyReadMs);
    if (count > 0) read_past_bound_ += static_cast<DWORD>(count);
    return count;
  }

  bool AwaitEnd() override {
    const DWORD left = bound_->Left();
    return WaitForSingleObject(process_.hProcess, left > kEndGraceMs ? left : kEndGraceMs) ==
           WAIT_OBJECT_0;
  }

  void EndProgram() override {
    // The job ends the whole tree; without one (the system refused to put
    // the program in it), the program alone.
    if (job_ == NULL || !TerminateJobObject(job_, 1)) TerminateProcess(process_.hProcess, 1);
  }

 private:
  // One read that waits at most `wait_ms`.
  long ReadWithin(char* buffer, std::size_t size, DWORD wait_ms) {
    const std::size_t most = static_cast<std::size_t>((std::numeric_limits<long>::max)());
    OVERLAPPED read = {};
    read.hEvent = read_done_;
    DWORD count = 0;
    if (!ReadFile(read_end_, buffer, static_cast<DWORD>(size < most ? size : most), NULL, &read)) {
      const DWORD error = GetLastError();
      // Every writer gone (the child and its children ended): the end.
      if (error == ERROR_BROKEN_PIPE) return 0;
      if (error != ERROR_IO_PENDING) return -1;
      if (WaitForSingleObject(read_done_, wait_ms) != WAIT_OBJECT_0) {
        // The read must be over before `read` goes. What it brought in the
        // meantime still counts, and every writer gone is an end, not a
        // program that hangs.
        CancelIo(read_end_);
        if (GetOverlappedResult(read_end_, &read, &count, TRUE)) {
          return count > 0 ? static_cast<long>(count) : kTimedOut;
        }
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : kTimedOut;
      }
    }
    if (!GetOverlappedResult(read_end_, &read, &count, FALSE)) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(count);
  }

  HANDLE read_end_;
  HANDLE read_done_;  // the event of the read under way
  HANDLE job_;        // NULL: the program runs outside one
  PROCESS_INFORMATION process_;
  std::shared_ptr<Bound> bound_;
  DWORD read_past_bound_ = 0;
};

// A start as the system made it: plain handles and codes, which alone
// pass from the starting thread to the reading one.
struct MadeStart {
  CaptureStart::Status status = CaptureStart::Status::CreateFailed;
  DWORD error = 0;
  HANDLE read_end = NULL, read_done = NULL, job = NULL;
  PROCESS_INFORMATION process = {};
};

MadeStart MakeStart(const std::string& command_line, const std::string& directory) {
  MadeStart made;
  HANDLE read_end = NULL, write_end = NULL;
  HANDLE read_done = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (read_done == NULL || !MakeOutputPipe(read_end, write_end)) {
    made.status = CaptureStart::Status::PipeFailed;
    made.error = GetLastError();
    if (read_done != NULL) ::CloseHandle(read_done);
    return made;
  }
  // The program and all it starts run in a job of their own, so that
  // ending it ends them all. It starts suspended, to be in the job before
  // it can start anything.
  HANDLE job = MakeKillingJob();
  win32_detail::StartRequest request;
  request.command_line = command_line;
  request.directory = directory;
  request.output = write_end;
  request.flags = DETACHED_PROCESS | (job != NULL ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION process;
  made.error = win32_detail::StartProgram(request, process);
  // Only the child may hold the write end, or the read would never end.
  ::CloseHandle(write_end);
  if (made.error != ERROR_SUCCESS) {
    if (job != NULL) ::CloseHandle(job);
    ::CloseHandle(read_end);
    ::CloseHandle(read_done);
    made.status = CaptureStart::Status::CreateFailed;
    return made;
  }
  if (job != NULL) {
    // A system without nested jobs refuses when this process is in a job
    // already: the program then runs alone, ended alone.
    if (!AssignProcessToJobObject(job, process.hProcess)) {
      ::CloseHandle(job);
      job = NULL;
    }
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
      // Left suspended it would hold its pipe open, and the reader, for
      // the whole bound: it is ended, and reported as not started.
      made.error = GetLastError();
      if (job == NULL || !TerminateJobObject(job, 1)) TerminateProcess(process.hProcess, 1);
      if (job != NULL) ::CloseHandle(job);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      ::CloseHandle(read_end);
      ::CloseHandle(read_done);
      made.status = CaptureStart::Status::CreateFailed;
      return made;
    }
  }
  made.status = CaptureStart::Status::Started;
  made.read_end = read_end;
  made.read_done = read_done;
  made.job = job;
  made.process = process;
  return made;
}

CaptureStart Taken(const MadeStart& made, const std::shared_ptr<Bound>& bound) {
  CaptureStart start;
  start.status = made.status;
  start.error = made.error;
  if (made.status == CaptureStart::Status::Started) {
    start.output.reset(
        new PipeSource(made.read_end, made.read_done, made.job, made.process, bound));
  }
  return start;
}

// The starts of StartCapturedAside. The thread is given its command lines
// and folder before it begins and writes only `made_`, which is read once
// the thread's handle is signalled (it has ended). The lookups' program is
// never cmd, so the starts there never set the environment.
class AsideStarts final : public CaptureStarts {
 public:
  AsideStarts(const std::vector<std::string>& command_lines, std::string directory, DWORD bound_ms)
      : command_lines_(command_lines),
        directory_(std::move(directory)),
        bound_(std::make_shared<Bound>(bound_ms)) {
    const std::uintptr_t thread = _beginthreadex(NULL, 0, &AsideStarts::Run, this, 0, NULL);
    thread_ = reinterpret_cast<HANDLE>(thread);
    // No thread to be had: the starts are made here and now.
    if (thread_ == NULL) Run(this);
  }
  ~AsideStarts() override {
    Wait();
    // Taken and dropped: what runs of them is ended.
    for (const MadeStart& made : made_) Taken(made, bound_);
  }
  AsideStarts(const AsideStarts&) = delete;
  AsideStarts& operator=(const AsideStarts&) = delete;

  std::vector<CaptureStart> Join() override {
    Wait();
    if (failed_) throw std::bad_alloc();
    std::vector<CaptureStart> starts;
    starts.reserve(made_.size());
    for (const MadeStart& made : made_) starts.push_back(Taken(made, bound_));
    made_.clear();
    return starts;
  }

 private:
  static unsigned __stdcall Run(void* self) {
    AsideStarts& starts = *static_cast<AsideStarts*>(self);
    try {
      starts.made_.reserve(starts.command_lines_.size());
      for (const std::string& line : starts.command_lines_) {
        starts.made_.push_back(MakeStart(line, starts.directory_));
      }
    } catch (...) {
      // Out of memory: the caller learns it at the join.
      starts.failed_ = true;
    }
    return 0;
  }
  void Wait() {
    if (thread_ == NULL) return;
    WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
    thread_ = NULL;
  }

  const std::vector<std::string> command_lines_;
  const std::string directory_;
  std::shared_ptr<Bound> bound_;
  std::vector<MadeStart> made_;
  bool failed_ = false;
  HANDLE thread_ = NULL;
};

class Win32ChildProcess final : public ChildProcess {
 public:
  explicit Win32ChildProcess(const PROCESS_INFORMATION& process) : process_(process) {}
  ~Win32ChildProcess() override {
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Win32ChildProcess(const Win32ChildProcess&) = delete;
  Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

  WaitResult WaitForEndOrMessage() override {
    // MWMO_INPUTAVAILABLE: without it only input that arrived since the
    // queue was last looked at wakes the wait, and a message left queued
    // by an earlier peek would sleep until the tool ends. The handle comes
    // first, so an ended tool is seen even with messages waiting.
    switch (MsgWaitForMultipleObjectsEx(1, &process_.hProcess, INFINITE, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE)) {
      case WAIT_OBJECT_0: return WaitResult::Ended;
      case WAIT_OBJECT_0 + 1: return WaitResult::MessageWaiting;
      default: return WaitResult::Failed;
    }
  }

  std::uint32_t ExitCode() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.hProcess, &code)) return 0xFFFFFFFFu;
    return code;
  }

 private:
  PROCESS_INFORMATION process_;
};

class Win32NamedMutex final : public NamedMutex {
 public:
  Win32NamedMutex(HANDLE mutex, bool already_existed)
      : mutex_(mutex), already_existed_(already_existed) {}
  ~Win32NamedMutex() override { ::CloseHandle(mutex_); }
  Win32NamedMutex(const Win32NamedMutex&) = delete;
  Win32NamedMutex& operator=(const Win32NamedMutex&) = delete;

  bool AlreadyExisted() const override { return already_existed_; }

 private:
  HANDLE mutex_;
  bool already_existed_;
};

}  // namespace

std::string Win32Programs::GetEnv(const std::string& name) {
  return win32_detail::EnvironmentValue(name);
}

std::string Win32Programs::ExpandEnvironment(const std::string& text) {
  return win32_detail::ExpandedText(text);
}

std::string Win32Programs::ExecutablePath() { return win32_detail::ModulePath(); }

std::unique_ptr<NamedMutex> Win32Programs::CreateNamedMutex(const std::string& name) {
  HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
  if (mutex == NULL) return nullptr;
  const bool already_existed = GetLastError() == ERROR_ALREADY_EXISTS;
  return std::unique_ptr<NamedMutex>(new Win32NamedMutex(mutex, already_existed));
}

std::string Win32Programs::SearchProgram(const std::string& name) {
  return pelvane::IsBareName(name) ? win32_detail::FindBareProgram(name, Starter::Shell) : name;
}

CaptureStart Win32Programs::StartCaptured(const std::string& command_line, std::uint32_t bound_ms) {
  return Taken(MakeStart(command_line, std::string()), std::make_shared<Bound>(bound_ms));
}

std::unique_ptr<CaptureStarts> Win32Programs::StartCapturedAside(
    const std::vector<std::string>& command_lines, std::uint32_t bound_ms) {
  // The folder of now: the caller may make another one current meanwhile.
  const std::string directory = win32_detail::GrowingText(
      MAX_PATH, [](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
  return std::unique_ptr<CaptureStarts>(new AsideStarts(command_lines, directory, bound_ms));
}

std::unique_ptr<ChildProcess> Win32Programs::StartProcess(const std::string& command_line,
                                                          const std::string& directory, int show,
                                                          std::uint32_t& error) {
  win32_detail::StartRequest request;
  request.command_line = command_line;
  request.directory = directory;
  request.show = show;
  request.flags = CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
  PROCESS_INFORMATION process;
  error = win32_detail::StartProgram(request, process);
  if (error != ERROR_SUCCESS) return nullptr;
  return std::unique_ptr<ChildProcess>(new Win32ChildProcess(process));
}

std::uint32_t Win32Programs::ShellOpen(const std::string& file, const std::string& parameters,
                                       const std::string& directory, int show) {
  std::string target = file;
  if (target.size() >= 2 && target[0] == '"' && target[target.size() - 1] == '"') {
    target = target.substr(1, target.size() - 2);
  }
  // The program comes resolved to its full path. A bare name would be
  // looked up by the shell in the directory given, the project's: it is
  // taken as every start takes it (cut as Windows cuts it), or not at all.
  if (pelvane::IsBareName(target)) {
    target = win32_detail::FindBareProgram(pelvane::CutAsWindows(target), Starter::Shell);
    if (target.empty()) return ERROR_FILE_NOT_FOUND;
  }
  if (pelvane::RunsInCmd(target)) {
    // What the shell's "open" does for cmd and a batch file ("%1" %*), made
    // here so that cmd gets its environment of its own (win32_program.h).
    win32_detail::StartRequest request;
    request.command_line = "\"" + target + "\"" + (parameters.empty() ? "" : " " + parameters);
    request.directory = directory;
    request.show = show;
    request.flags = CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
    PROCESS_INFORMATION process;
    const DWORD error = win32_detail::StartProgram(request, process);
    if (error != ERROR_SUCCESS) return error;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return ERROR_SUCCESS;
  }
  const auto shell_execute =
      win32_detail::Shell32Function<decltype(&ShellExecuteExA)>("ShellExecuteExA");
  if (shell_execute == nullptr) return ERROR_PROC_NOT_FOUND;
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  // No error box of the shell's own: a failure is this program's to tell.
  // NOASYNC: the run may end right after, before an asynchronous start.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = "open";
  info.lpFile = target.c_str();
  info.lpParameters = parameters.empty() ? NULL : parameters.c_str();
  info.lpDirectory = directory.empty() ? NULL : directory.c_str();
  info.nShow = show;
  if (shell_execute(&info)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

bool Win32Programs::IsDangerousType(const std::string& file) {
  using IsDangerous = BOOL(WINAPI*)(PCWSTR);
  static const IsDangerous is_dangerous = [] {
    wchar_t folder[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return IsDangerous(nullptr);
    // By its full path: never a shlwapi.dll of the current folder.
    const HMODULE shlwapi = LoadLibraryW((std::wstring(folder, n) + L"\\shlwapi.dll").c_str());
    return shlwapi == NULL ? IsDangerous(nullptr)
                           : reinterpret_cast<IsDangerous>(reinterpret_cast<void (*)()>(
                                 GetProcAddress(shlwapi, "AssocIsDangerous")));
  }();
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || file.find_first_of("\\/:", dot) != std::string::npos) {
    return false;
  }
  // Without the call the program's own list decides alone.
  if (is_dangerous == nullptr) return false;
  return is_dangerous(win32_detail::Utf16(file.substr(dot)).c_str()) != FALSE;
}

std::string Win32Programs::FindExecutableFor(const std::string& file) {
  char buffer[MAX_PATH + 1] = {0};
  const auto find_executable =
      win32_detail::Shell32Function<decltype(&FindExecutableA)>("FindExecutableA");
  if (find_executable == nullptr) return std::string();
  find_executable(file.c_str(), NULL, buffer);
  buffer[MAX_PATH] = '\0';
  return std::string(buffer);
}

std::vector<ProcessEntry> Win32Programs::ProcessSnapshot() {
  // The ANSI entry: UNICODE must not be defined for this file.
  static_assert(sizeof(PROCESSENTRY32().szExeFile[0]) == 1, "ANSI PROCESSENTRY32 expected");
  std::vector<ProcessEntry> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32 entry;
  ZeroMemory(&entry, sizeof entry);
  entry.dwSize = sizeof entry;
  if (Process32First(snapshot, &entry)) {
    do {
      ProcessEntry process;
      process.id = entry.th32ProcessID;
      process.exe_file = entry.szExeFile;
      processes.push_back(process);
      entry.dwSize = sizeof entry;
    } while (Process32Next(snapshot, &entry));
  }
  ::CloseHandle(snapshot);
  return processes;
}

bool Win32Programs::TerminateProcessById(ProcessId id) {
  // PROCESS_ALL_ACCESS as headers before Windows Vista define it: the
  // larger value of newer headers is refused by older systems.
  HANDLE process = OpenProcess(0x1F0FFF, TRUE, id);
  if (process == NULL) return false;
  const BOOL terminated = TerminateProcess(process, 0);
  ::CloseHandle(process);
  return terminated != FALSE;
}

}  // namespace pelvane
