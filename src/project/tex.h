// TTeX: the TeX project object. One per run; every action of the program
// works on it. It holds the project's file names, the host window that
// receives the reports and the fontconfig cache, and carries the viewer
// and tool actions. All texts are ANSI byte strings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace pelvane {

// The two kpsewhich lookups of the settings, started together at the
// run's beginning, away from its path, and collected after its work.
struct FontConfigLookups {
  std::unique_ptr<CaptureStarts> starting;  // until the collect joins them
  CaptureStart path, file;
};

// The settings of the TeX distribution. The first whole reading of a run
// is kept (TTeX::ReadTeXSystem); each caller gets its own copy.
struct TTeXSystem {
  bool IsTeXLive = false;
  std::string UpdateURL;
  std::string SystemName;
  std::string SystemTitle;
  std::string userDefinedPDFViewer;
  bool PDFCloseWhenMakePDF = false;
  std::string FontConfig;
  // The user's own forward-search command line; read, never written.
  // Blank: the forward search goes by userDefinedPDFViewer.
  std::string ForwardSearchCommand;
  // ForwardSearchSetFocus; read, never written. Only "0" clears it: the
  // forward search then leaves the focus where it is (the editor).
  bool ForwardSearchSetFocus = true;
};

// Kinds of the WM_COPYDATA reports to the host.
enum MessageKind : std::int32_t { kLogMessage = 10, kFileMessage = 20, kCompileModeMessage = 30 };

// Codes of DoAction.
enum ActionCode : std::uint8_t {
  OpenTeX = 0,
  ViewDVI = 1,
  ViewPDF = 2,
  ClosePDF = 3,
  ViewPS = 4,
  MakeBB = 5,
  NotYetAvailable = 6,
  MakeIndex = 7,
};

// The number of leading lines of a TeX file searched for magic comments.
constexpr int MagicLines = 5;

// How long one report may wait for the host window before it is given up.
constexpr std::uint32_t kHostReplyBoundMs = 5000;
// All the waits for a host that does not answer, over a run: one bound for
// the report that finds it busy, and half a bound more in which a host
// that was busy for a moment can answer again and get the later reports.
constexpr std::uint32_t kHostWaitBudgetMs = kHostReplyBoundMs + kHostReplyBoundMs / 2;

// How long a tool whose output is read (kpsewhich) may take. A query
// answers in well under a second, a cold start behind a virus scan in a
// few; one that has not ended by then waits on something (a prompt) that
// will not come, and is ended.
constexpr std::uint32_t kToolOutputBoundMs = 10000;
// What is kept of such a tool's output: far more than any path it answers.
constexpr std::size_t kMaxToolOutput = 64 * 1024;

// Full paths longer than this do not fit the system's path buffer; such a
// path is treated as naming no file.
constexpr std::size_t kMaxFullPath = 259;

// A name in a report or a message is cut where it would bury it (a magic
// comment's value may run to 64 KiB), and the cut shows.
constexpr std::size_t kMaxNameInReport = 1024;

struct FolderListing;

// What the launcher is given to start, and the rule it starts it by.
enum class StartAs : std::uint8_t {
  // A program: found by the program search (never in the project's
  // folder, nor the current one), started by its full path; an .exe or a
  // .com file only.
  Program,
  // cmd or a batch file that this program runs on purpose (the index
  // batch, the subfolder loop, dviout.bat) or that the user configured by
  // its full path as the viewer, found and started as a program; every
  // name on its command line quoted for cmd (TTeX::ForCmd).
  CmdOrBatch,
  // A file of the project, handed to the program associated with it, when
  // its type does not run as a program; never awaited.
  Document,
  // A shortcut (.lnk) the user configured by its full path as the viewer,
  // opened by the shell.
  Shortcut,
};

// Where the start rule leads a program name: to the full path it is
// started from, or to why it is not started.
struct ProgramStart {
  enum class Status { Found, NotFound, Refused };
  Status status = Status::NotFound;
  std::string path;  // Found: the full path
  std::string why;   // otherwise: the name as written and the reason
};

class TTeX {
 public:
  explicit TTeX(Os os);
  virtual ~TTeX() = default;
  TTeX(const TTeX&) = delete;
  TTeX& operator=(const TTeX&) = delete;

  // --- fields ---
  std::string FileName;
  std::string QuotedFileName;
  std::string BaseName;
  std::string WorkDir;
  std::string PDFFileName;
  std::string SourceFile;
  std::uint8_t CompileMode = 0;
  WindowHandle HostWindow = 0;
  bool WaitForTools = false;
  std::string FontConfigFile;
  // ShowPDF sent the viewer its forward search (the DDE command, or the
  // user's command started).
  bool ViewerCommandSent = false;

  // --- host channel ---
  // Every report of the program goes through here; 0 as target means the
  // object's HostWindow.
  virtual void SendMessage_COPYDATA(WindowHandle target_window, std::int32_t kind,
                                    const std::string& text);

  // --- binding ---
  void SetFile(const std::string& file_name);
  std::string QuoteIfSpaced(const std::string& text) const;

  // --- settings ---
  std::string IniFileName();
  // Starts the two kpsewhich lookups that fill FontConfigFile, side by
  // side, on a thread of their own, at the run's beginning. Nothing the
  // user waits for waits on them, their starts included: the run collects
  // them after its work (CollectFontConfigLookups), and until then a
  // reading of the settings gives an empty FontConfig.
  void StartFontConfigLookups();
  // Waits for the starts, shows a start that failed ("Fail to open pipe.",
  // "CreateProcess() failed: N"), once per lookup, reads the answers within
  // the one bound of their output (see CapturedOutput), ends what of them
  // still runs, reports a lookup ended at the bound to the host, and sets
  // FontConfigFile. Nothing when none were started.
  void CollectFontConfigLookups();
  // Without lookups started ahead, the first reading of an object makes
  // them there and then.
  TTeXSystem ReadTeXSystem();
  // `ended` tells whether the tool had to be ended at the bound. The tool
  // is not left running: its output read, it is awaited within the bound.
  // At most kMaxToolOutput bytes of the output are kept.
  std::string CaptureOutput(const std::string& command_line);
  std::string CaptureOutput(const std::string& command_line, bool& ended);
  // The output of a program already started by StartCaptured, read to its
  // end or the bound; a start that failed gives "" (ReportFailedStart
  // tells the user).
  std::string CollectOutput(CaptureStart& start, const std::string& command_line, bool& ended);
  // "Fail to open pipe." or "CreateProcess() failed: N" for a start that
  // failed; nothing for one that runs.
  void ReportFailedStart(const CaptureStart& start);

  // --- tool launcher ---
  // `what` names the start in the line that says why a program was not
  // started ("ForwardSearchCommand"); "" names it "Tool".
  void LaunchTool(const std::string& extension, const std::string& program,
                  const std::string& parameters, bool wait, bool show, bool log,
                  StartAs as = StartAs::Program, const std::string& what = std::string());
  void LaunchToolShown(const std::string& extension, const std::string& program,
                       const std::string& parameters, bool wait, StartAs as = StartAs::Program,
                       const std::string& what = std::string());
  // The rule every program start follows: `program` (quotes around it go)
  // is cut as Windows cuts a name, a bare name is looked up by the program
  // search, a path must be a full one naming a file (a name without an
  // extension completed as the shell completes it), and the file found
  // must be an .exe or a .com (with `as` CmdOrBatch, cmd or a batch file
  // too, one whose path holds no % or !; with `as` Shortcut, a .lnk named
  // by its full path).
  ProgramStart ResolveProgram(const std::string& program, StartAs as);
  // `name` as one name on a cmd command line (QuoteForCmd). A name
  // holding % or ! is refused: the host is told, as for every start that
  // is not made, that `what` was not started, and the user gets a warning
  // that begins with `not_done` ("The index was not made") and asks to
  // rename it.
  std::optional<std::string> ForCmd(const std::string& name, const std::u16string& not_done,
                                    const std::string& what);
  std::string FindViewerFor(const std::string& file);

  // --- forward search ---
  void ShowPDF(std::uint8_t mode, std::int32_t line, std::int32_t column);
  void SumatraForwardSearch(std::int32_t line, std::int32_t column);
  // Starts the user's ForwardSearchCommand, its placeholders filled in.
  void CommandForwardSearch(const std::string& command_template, std::int32_t line,
                            std::int32_t column);
  std::string RelativeSourcePath();
  std::string SumatraExe();

  // --- viewer actions ---
  void DoAction(std::uint8_t code);
  void AdobeOpen();
  void AdobeClose();
  void TerminateByName(const std::string& name_fragment);
  void RunExtractBB();
  // One kind of image, the working folder read for it alone.
  void ExtractBoundingBoxes(const std::string& extension);
  // Whether it started extractbb.
  bool ExtractBoundingBoxes(const FolderListing& listing, const std::string& extension);

  Os os() const { return os_; }

  // Full path of `name` against the current directory; "" for "" and for
  // a path that does not fit kMaxFullPath.
  std::string Expand(const std::string& name);
  bool Exists(const std::string& name);
  // `name` cut visibly to kMaxNameInReport bytes, between two characters
  // of the ANSI code page.
  std::string NameForReport(const std::string& name);
  // VESKO_BIN as a full folder path ending in a backslash, made once, at
  // its first use, against the folder the run started in (binding takes
  // it before it changes folder): an unset variable names that drive's
  // root. "" when the system cannot expand it.
  const std::string& VeskoBin();
  // The full path of `name` in VeskoBin(); "" when there is none or the
  // path does not fit kMaxFullPath.
  std::string InVeskoBin(const std::string& name);

 private:
  struct LaunchRequest {
    std::string Extension, Program, Parameters;
    bool Wait = false, Show = false, Log = false;
    StartAs As = StartAs::Program;
    std::string What;
  };

  void Log(const std::string& text) { SendMessage_COPYDATA(0, kLogMessage, text); }

  // The [TeXSystem] values, adding the keys the file lacks; false when a
  // key could not be added (every value is read all the same).
  // `add_missing` clear: read only, for the settings a half-done replace
  // left under another name.
  bool ReadIni(const std::string& ini, TTeXSystem& settings, bool add_missing);
  // The newest "<ini>.<digits>.pelvane-new" beside `ini` when nothing stands
  // at `ini` itself: the user's settings, left there by a half-done
  // replace. "" when there is none.
  std::string KeptAsideFor(const std::string& ini);
  // Ends a lookup's program at the bound and tells the host `line`.
  void EndLookup(CaptureStart& start, const std::string& line);
  // The output of a lookup read once the bound is spent: taken when the
  // program has ended and left all of it, else "" and the program ended.
  std::string TakeIfDone(CaptureStart& start);
  // Whether `code` reads the settings (and so, without lookups ahead,
  // makes them).
  static bool ReadsSettings(std::uint8_t code);
  void RunAction(std::uint8_t code);
  // ShowPDF's search by the settings, the lookups left to its caller.
  void SearchForward(std::int32_t line, std::int32_t column);
  // "Make Tovarin.ini at", once per run, with what stands in the way.
  void ShowIniTrouble(const std::string& ini);

  void SetSourceFile(const std::string& file_name);
  std::string GuessMainFile(const std::string& file_name, std::vector<std::string>& lines);
  void DetectCompileMode(const std::vector<std::string>& lines);

  void StartTool(const LaunchRequest& request);
  // False, with the system's error code, when the child cannot be
  // created; its exit code is not used.
  bool RunAndWait(const std::string& program, const std::string& parameters, int show_command,
                  const LaunchRequest& request, std::uint32_t& error);
  // The program as StartTool hands it to the system, or "" when the start
  // rule refuses it (the host is told why).
  std::string ProgramForStart(const LaunchRequest& request);
  void LogLaunch(const LaunchRequest& request);
  void MissingFileWarning(const std::string& path);
  // A start the user asked for that is not made: "<what> not started:
  // <why>" to the host, and the same words in a warning to the user, who
  // may have no host window to read it in.
  void NotStarted(const std::string& what, const std::string& why);
  // The Adobe program the PDF's association names, by the start rule, as
  // the DDE conversation's service application; "" with `why` when the
  // rule refuses it (or with `why` empty when there is none).
  std::string AdobeServiceApplication(std::string& why);

  void ClosePDFAction();
  // One conversation with Adobe Reader/Acrobat: "[DocOpen(pdf)][command(pdf)]".
  void AdobeMacro(const std::string& command);

  Os os_;
  // Per window, what remains of kHostWaitBudgetMs.
  std::map<WindowHandle, std::uint32_t> host_wait_left_;
  // Log reports made before a host was known, sent ahead of its first one.
  std::vector<std::string> held_logs_;
  bool ini_trouble_shown_ = false;
  // Tovarin.ini's values as the first whole reading of the run found them:
  // later readings take them from here instead of asking the system for
  // each key again. A reading that failed is made again next time (the
  // user may have made the file meanwhile).
  std::optional<TTeXSystem> ini_values_;
  // Lookups started and not yet collected.
  std::optional<FontConfigLookups> lookups_;
  // Where a half-done replace, in this run or an earlier one, left the
  // user's settings; no INI write follows in this run once it is set.
  std::string ini_kept_at_;
  // A file stood at the INI's name again when the replace ended.
  bool ini_name_taken_ = false;
  // What stood in the way of adding the missing keys, when the edit found
  // it out.
  std::optional<WriteBlock> ini_block_;
  // Tovarin.ini refused the edit in this run: it is not tried again.
  bool ini_refused_ = false;
  std::optional<std::string> vesko_bin_;
};

// Reads the first `max_lines` lines of a file: splits at CR LF, lone CR and
// lone LF; a NUL byte ends the text. Reads no further than those lines
// need. Each kept line is cut at kMaxMagicLineBytes. False when the file
// cannot be opened or read; `lines` keeps what was read before.
constexpr std::size_t kMaxMagicLineBytes = 64 * 1024;
bool ReadLeadingLines(Files& files, const std::string& file_name, int max_lines,
                      std::vector<std::string>& lines);

// The Adobe DDE service named after the registered Acrobat version.
std::string ReadAcrobatVersion(SettingsStores& stores);
std::string AcrobatDdeService(SettingsStores& stores, UserInterface& ui);
// `name` with its extension replaced by ".bb".
std::string BoundingBoxName(const std::string& name);

}  // namespace pelvane
