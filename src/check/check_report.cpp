// The check: a forward search run dry, and the report of what it would do.
#include "check/check_report.h"

#include <cstdio>
#include <set>

#include "check/synctex_beside.h"
#include "front/host_window.h"
#include "front/run.h"
#include "project/magic_comments.h"
#include "project/tex.h"
#include "project/text.h"
#include "viewers/forward_search_command.h"

namespace pelvane {
namespace {

using Kind = DryEvent::Kind;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Collects the report as whole lines; Text joins them once at the end. Callers pass text as it is,
// without line ends and without escaping, since both are added there.
class Report {
 public:
  void Section(const std::string& title) {
    // The blank line goes between sections, so it is left out when nothing has been written yet.
    if (!lines_.empty()) lines_.push_back(std::string());
    lines_.push_back(title);
  }
  // One fact, and where it came from.
  void Fact(const std::string& fact, const std::string& from = std::string()) {
    lines_.push_back("  " + fact + (from.empty() ? std::string() : "  [" + from + "]"));
  }
  void Line(const std::string& text) { lines_.push_back(text); }
  // Control characters (a file name or a magic comment may hold an escape
  // sequence for the terminal) are shown as \xNN, never passed on.
  std::string Text() const {
    // Line ends are added after the escaping, so a CR or LF inside a fact shows as \x0D or \x0A
    // and cannot begin a line of its own.
    std::string text;
    for (const std::string& line : lines_) {
      for (char c : line) {
        // With a signed char, bytes from 0x80 up would be negative and pass for control
        // characters. As unsigned they go through unchanged, while an escape byte 0x1B gives 1 and
        // 11 as its halves and shows as \x1B.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          static const char kHex[] = "0123456789ABCDEF";
          text += "\\x";
          text.push_back(kHex[byte >> 4]);
          text.push_back(kHex[byte & 15]);
        } else {
          text.push_back(c);
        }
      }
      text += "\r\n";
    }
    return text;
  }

 private:
  std::vector<std::string> lines_;
};

// Keeps one entry for each name, the first one: a later call with the same name is dropped
// together with its flag and its advice. The order of calls therefore decides which advice is
// shown, as for viewer-not-found, which both the start events and the host messages can add.
void Add(std::vector<FoundProblem>& problems, const std::string& name, bool stops,
         const std::string& todo) {
  for (const FoundProblem& p : problems) {
    if (p.name == name) return;
  }
  problems.push_back({name, stops, todo});
}

// A PDF of `name` in a folder below `folder`, two levels deep at most, as
// a build folder (-output-directory, latexmk's) holds it.
std::string PdfBelow(Files& files, const std::string& folder, const std::string& name) {
  // Searches breadth first: the first round tests the folders directly in `folder`, the second
  // those inside them. A PDF one level down is thus found before one two levels down.
  std::vector<std::string> level = {folder};
  std::size_t looked = 0;
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<std::string> next;
    for (const std::string& dir : level) {
      for (const DirEntry& entry :
           files.FindFiles(JoinPath(dir, "*"), kAttrDirectory | kAttrHidden)) {
        // The entries . and .. would lead back to the same folder or above it.
        if (!(entry.attributes & kAttrDirectory) || entry.name == "." || entry.name == "..") {
          continue;
        }
        // The count runs over both levels together. At the 201st folder the search gives up with
        // an empty string, the same answer as for no PDF, so a huge tree cannot hold up the check.
        if (++looked > 200) return std::string();
        const std::string sub = JoinPath(dir, entry.name);
        const std::string candidate = JoinPath(sub, name);
        if (files.FileExists(candidate)) return candidate;
        next.push_back(sub);
      }
    }
    level.swap(next);
  }
  return std::string();
}

std::string Unquoted(const std::string& text) { return RemoveAll(text, '"'); }

// The text of line `number` (1-based) of a file, cut at `limit` bytes;
// false when the file has fewer lines or cannot be read. Reads up to that
// line and keeps nothing else, whatever the file's size.
bool LineOf(Files& files, const std::string& name, std::int32_t number, std::size_t limit,
            std::string& text) {
  // `text` is appended to and not cleared, so the caller passes an empty string.
  std::unique_ptr<ByteSource> source = files.OpenForReading(name);
  if (!source || number < 1) return false;
  std::int64_t line = 1;
  bool after_cr = false;
  char buffer[65536];
  for (;;) {
    const long count = source->Read(buffer, sizeof buffer);
    if (count < 0) return false;
    if (count == 0) return line == number;  // the last line, without a line end
    for (long i = 0; i < count; ++i) {
      const char c = buffer[i];
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        if (line == number) return true;
        // Past the limit the bytes are dropped, but reading goes on to the line's end, so a long
        // line is still found.
        ++line;
      } else if (line == number && text.size() < limit) {
        text.push_back(c);
      }
    }
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// What of a line of the document a report shows.
constexpr std::size_t kShownLine = 300;

std::string Shown(Os& os, const std::string& text) {
  UserInterface& ui = os.ui;
  return CutVisibly(text, kShownLine, [&ui](const std::string& t, std::size_t at) {
    return ui.AnsiCharacterLength(t, at);
  });
}

}  // namespace

// Decodes a time packed in the DOS form, the date in the upper 16 bits and the time in the lower.
// A time part of 0x6C2A gives hour 13, minute 33 and 10 units of two seconds, so 13:33:20. Seconds
// are always even, and a negative age, a file without a time, gives an empty string.
std::string AgeText(std::int64_t age) {
  if (age < 0) return std::string();
  const unsigned date = static_cast<unsigned>(age >> 16) & 0xFFFF;
  const unsigned time = static_cast<unsigned>(age) & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

// Runs the search on the dry layer first, then turns its recorded events into the report, section
// by section. Two layers are in use and must not be mixed up: `os` goes only to TTeX, so that
// whatever the run would do is recorded, while `real` serves the check's own reads, which would
// otherwise show up as the run's. Problems gather along the way, and the exit code comes from them
// at the end.
int RunCheck(Os& real, ReportOutput& out, const SharedOpen& open_shared,
             const CheckRequest& request) {
  Report report;
  std::vector<FoundProblem> problems;
  std::vector<std::string> retry;
  DryRun dry(real);
  Os os = dry.os();

  report.Line(VersionLine() + ": a forward search checked; nothing was written, started or sent.");

  // --- the request ---
  report.Section("Request");
  report.Fact("As given: " + Quote(request.given) + ", line " + std::to_string(request.line) +
                  ", column " + std::to_string(request.column),
              "the command line");
  // An empty, overlong or device name counts as a file that does not exist. The device test comes
  // before the file test, so a device name is never passed on to it.
  std::string file = request.given.empty() ? std::string() : real.files.FullPath(request.given);
  if (file.size() > kMaxFullPath) file.clear();
  const bool exists = !file.empty() && !NamesDevice(file) && real.files.FileExists(file);
  report.Fact("File: " + (file.empty() ? std::string("(none)") : file) +
                  (exists ? ": exists" : ": does not exist"),
              "the argument made a full path against " + real.files.FullPath("."));
  if (!exists) {
    // Without the file no TTeX is made, so the sections from the main file to the host are left
    // out and the result is no-tex-file with exit code 3.
    Add(problems, "no-tex-file", true,
        "Name an existing TeX file: a run shows its usage dialog and does nothing else.");
  } else if (request.line > 0) {
    std::string text;
    // Kept a little longer than shown, so that the cut shows.
    if (LineOf(real.files, file, request.line, kShownLine + 8, text)) {
      report.Fact("Line " + std::to_string(request.line) + ": " + Quote(Shown(real, Trim(text))),
                  "the file");
    } else {
      report.Fact("Line " + std::to_string(request.line) + ": the file has no such line",
                  "the file");
    }
  }

  std::unique_ptr<TTeX> tex;
  // The number of events recorded when ShowAtLine calls back. Events below this index are reported
  // as binding's, those from it on as the search for the viewer and its start. It stays 0 if the
  // callback is not reached.
  std::size_t after_binding = 0;
  if (exists) {
    // The run's own sequence, on the dry layer.
    tex = std::make_unique<TTeX>(os);
    ShowAtLine(*tex, file, request.line, request.column,
               [&] { after_binding = dry.events().size(); });
  }
  // A copy, taken as soon as the run is over. The report goes on to call methods of `tex`, which
  // record further events in `dry`; these must not be listed or counted as the run's.
  const std::vector<DryEvent> events = dry.events();
  std::vector<std::string> logs;
  for (const DryEvent& e : events) {
    if (e.kind == Kind::HostMessage && e.number == kLogMessage) logs.push_back(e.detail);
  }

  if (tex) {
    // --- the main file ---
    report.Section("Main file");
    std::vector<std::string> leading;
    ReadLeadingLines(real.files, file, MagicLines, leading);
    int deciding = -1, program_line = -1;
    std::string named;
    for (std::size_t i = 0; i < leading.size(); ++i) {
      if (const auto value = MainFileComment(leading[i])) {
        deciding = static_cast<int>(i);
        named = *value;
      }
      if (ProgramComment(leading[i])) program_line = static_cast<int>(i);
    }
    if (deciding >= 0) {
      report.Fact("Magic comment: line " + std::to_string(deciding + 1) + " " +
                      Quote(Shown(real, Trim(leading[deciding]))) + " names " +
                      Quote(Shown(real, named)),
                  "the first " + std::to_string(MagicLines) + " lines of the file");
    } else {
      report.Fact("Magic comment: none naming a main file in the first " +
                      std::to_string(MagicLines) + " lines",
                  "the file");
    }
    // A comment that names the edited file itself changes nothing, so the file is then given as
    // the source and not the comment.
    report.Fact("Main file: " + tex->FileName,
                deciding >= 0 && !EqualsIgnoreCase(tex->FileName, file) ? "the magic comment"
                                                                        : "the edited file itself");
    for (const std::string& log : logs) {
      // Matched by the opening words of the messages: if their wording changes where they are
      // sent, the facts vanish here without an error.
      if (StartsWith(log, "Set main project file") || StartsWith(log, "Cannot find main project") ||
          StartsWith(log, "Error when guessing")) {
        report.Fact("A run tells the host: " + log, "binding");
      }
    }
    static const char* const kModes[] = {"latex", "pdflatex", "xelatex"};
    if (program_line >= 0) {
      // The comment is parsed again, which must give a value, since `program_line` was set from
      // the same line. The remainder keeps the mode within the three names.
      report.Fact("Program: " + *ProgramComment(leading[program_line]) + " (compile mode " +
                      kModes[tex->CompileMode % 3] + ")",
                  "line " + std::to_string(program_line + 1) + " " +
                      Quote(Shown(real, Trim(leading[program_line]))));
    } else {
      report.Fact("Program: none named; compile mode latex", "no !TEX program line");
    }

    // --- the PDF ---
    report.Section("PDF");
    const std::string pdf = tex->PDFFileName;
    // Quotes are taken out because the path is used for file calls here, and is quoted anew for
    // the commands to try by hand.
    const std::string edited = Unquoted(tex->SourceFile);
    const bool pdf_exists = !pdf.empty() && real.files.FileExists(pdf);
    const std::int64_t pdf_age = pdf_exists ? real.files.FileAge(pdf) : -1;
    if (pdf.empty()) {
      report.Fact(
          "PDF: none: the edited file names a PDF as the main file, which binding "
          "shows as it is",
          "binding");
    } else {
      report.Fact("PDF: " + pdf, "the main file with .pdf");
    }
    if (pdf.empty()) {
      // Nothing more to look for.
    } else if (pdf_exists) {
      report.Fact("Exists: yes, written " + AgeText(pdf_age), "the file's time");
      const std::int64_t edited_age = real.files.FileAge(edited);
      // The date sits above the time in the packed value, so comparing the numbers compares the
      // times. Two saves within the same two seconds are equal, which counts as not after the PDF.
      if (edited_age > pdf_age) {
        report.Fact("The edited file was saved " + AgeText(edited_age) + ", after the PDF",
                    "the file's time");
        Add(problems, "edited-after-pdf", false,
            "Compile again: the PDF does not hold what was saved since.");
      } else {
        report.Fact("The edited file was saved " + AgeText(edited_age) + ", not after the PDF",
                    "the file's time");
      }
    } else {
      report.Fact("Exists: no", "the file test");
      // A PDF found in a subfolder changes only the advice; the problem stays no-pdf, because the
      // run looks beside the main file.
      const std::string below = PdfBelow(real.files, tex->WorkDir, NamePart(pdf));
      std::string todo = "Compile the main file to " + NamePart(pdf) + " beside it.";
      if (!below.empty()) {
        report.Fact("A PDF of that name lies below the main file's folder: " + below,
                    "the folders below " + tex->WorkDir);
        todo = "The PDF is made in " + DirectoryPart(below) +
               " (-output-directory, or latexmk's build folder): compile it beside the main "
               "file, or have it copied there with its SyncTeX file.";
      }
      Add(problems, "no-pdf", true, todo);
    }

    // --- SyncTeX ---
    report.Section("SyncTeX");
    // Filled only from a finished file, so a file still being written is reported but its content
    // is never read.
    std::string synctex_file;
    if (pdf_exists) {
      const SyncTeXBeside beside = LookBesidePdf(real.files, pdf);
      if (!beside.finished.empty()) {
        synctex_file = beside.finished;
        report.Fact("File: " + beside.finished + ", written " + AgeText(beside.finished_age) +
                        (beside.cause == SyncTeXBeside::Cause::Older ? ": older than the PDF"
                                                                     : ": not older than the PDF"),
                    "beside the PDF");
        if (!beside.other.empty()) {
          report.Fact("Also there: " + beside.other + " (a viewer reads only one of the two)",
                      "beside the PDF");
        }
      } else {
        report.Fact("File: none (" + NamePart(ChangeExtension(pdf, ".synctex.gz")) + " or " +
                        NamePart(ChangeExtension(pdf, ".synctex")) + ")",
                    "beside the PDF");
      }
      // Independent of the finished file: both may be there and both are then shown, while `cause`
      // alone decides which problem is added.
      if (!beside.busy.empty()) {
        report.Fact("Busy: " + beside.busy + ", written " + AgeText(beside.busy_age) +
                        ": a compile is writing it, or one that failed left it",
                    "beside the PDF");
      }
      switch (beside.cause) {
        case SyncTeXBeside::Cause::Missing:
          Add(problems, "no-synctex", true,
              "Compile with -synctex=1 (in the host's compile settings, or latexmk's $pdflatex).");
          break;
        case SyncTeXBeside::Cause::Busy:
          Add(problems, "synctex-busy", true,
              "Wait for the compile to end; if none runs, delete " + NamePart(beside.busy) +
                  " and compile again.");
          break;
        case SyncTeXBeside::Cause::Older:
          Add(problems, "synctex-older-than-pdf", false,
              "Compile again with -synctex=1: the PDF was made since without it.");
          break;
        case SyncTeXBeside::Cause::Fine: break;
      }
      // Also needs the edited file's name, which is what the content is searched for. The lines
      // found come with their own layout and go in as they are; the problems go through Add, so
      // names already present are not repeated.
      if (!synctex_file.empty() && !edited.empty()) {
        const SyncTeXFindings found =
            ReadSyncTeXContent(real, out, open_shared, synctex_file, edited, request.line);
        for (const std::string& line : found.lines) report.Line(line);
        for (const FoundProblem& p : found.problems) Add(problems, p.name, p.stops, p.todo);
      }
    } else {
      report.Fact("Not looked for: there is no PDF", "");
    }

    // --- the viewer ---
    report.Section("Viewer");
    const TTeXSystem settings = tex->ReadTeXSystem();
    const ForwardSearchBy by = ForwardSearchOf(settings);
    if (pdf.empty()) {
      report.Fact("Nothing would be shown: the edited file names a PDF, shown while binding",
                  "binding");
    } else if (by == ForwardSearchBy::Command) {
      report.Fact("Forward search by ForwardSearchCommand: " + settings.ForwardSearchCommand,
                  "Tovarin.ini [TeXSystem]");
    } else if (by == ForwardSearchBy::Sumatra) {
      report.Fact("Forward search by SumatraPDF's DDE ForwardSearch",
                  "userDefinedPDFViewer=" + settings.userDefinedPDFViewer + " names SumatraPDF");
    } else {
      report.Fact(settings.userDefinedPDFViewer.empty()
                      ? std::string("No forward search: the PDF is opened in Adobe Reader or "
                                    "Acrobat by DDE, at its first page")
                      : "No forward search: the PDF is opened in " + settings.userDefinedPDFViewer +
                            ", without a jump",
                  "userDefinedPDFViewer does not name SumatraPDF, no ForwardSearchCommand");
      Add(problems, "no-forward-search", false,
          "Set userDefinedPDFViewer to SumatraPDF, or ForwardSearchCommand to a viewer's "
          "forward-search command line.");
    }
    bool places_title = false;
    // The registry reads and .exe file tests after binding, in the order made, are the run's
    // search for a viewer. The heading is written with the first of them, so it does not appear
    // over an empty list.
    for (std::size_t i = after_binding; i < events.size(); ++i) {
      const DryEvent& e = events[i];
      if (e.kind == Kind::Registry ||
          (e.kind == Kind::FileTest && EqualsIgnoreCase(ExtensionOf(e.what), ".exe"))) {
        if (!places_title) report.Fact("Places looked, in order:", "the run's own search");
        places_title = true;
        report.Line("    " + e.what + ": " +
                    (e.kind == Kind::Registry ? e.detail : (e.found ? "exists" : "no file")));
      }
    }
    // Both are settled by this whole loop before the messages below are judged: they tell whether
    // the run still reaches some viewer after refusing one.
    bool executed = false, started_viewer = false;
    std::string service_application;
    for (std::size_t i = after_binding; i < events.size(); ++i) {
      const DryEvent& e = events[i];
      switch (e.kind) {
        case Kind::ServiceApplication:
          service_application = e.what;
          report.Fact("Program: " + e.what, "started when no viewer answers");
          break;
        case Kind::DdeConnect: {
          // The event holds service and topic joined by a bar, as in "SUMATRA|control". Without a
          // bar both parts would be the whole text, since npos + 1 wraps round to 0.
          std::string service = e.what.substr(0, e.what.find('|'));
          std::string topic = e.what.substr(e.what.find('|') + 1);
          report.Fact("DDE service " + service + ", topic " + topic + ": " +
                          (e.found ? "a viewer answers now" : "no viewer answers now"),
                      "asked by connecting, no command sent");
          break;
        }
        case Kind::Start:
          if (e.detail == "captured") break;  // the lookups: in the settings
          // When the command opens with its program's full path in quotes, the place found is not
          // repeated. Taking two characters more than the path has covers the two quotes: for a
          // path of 8 characters the first 10 are taken, and without their quotes they equal it.
          report.Fact(
              std::string("A run would start: ") + e.what + " (" + e.detail + ")" +
                  (e.found ? (e.resolved == Unquoted(e.what.substr(0, e.resolved.size() + 2))
                                  ? std::string()
                                  : ", its program found at " + e.resolved)
                           : ": its program would not be found"),
              "the run's start");
          if (e.found) started_viewer = true;
          else
            Add(problems, "viewer-not-found", true,
                "Install the viewer, or set userDefinedPDFViewer to its full path.");
          break;
        case Kind::DdeExecute:
          executed = true;
          report.Fact("A run would send: " + e.detail,
                      "DDE execute to " + e.what.substr(0, e.what.find('|')));
          break;
        case Kind::Dialog:
          report.Fact("A run would show: " + e.what + ": " + e.detail, "a dialog");
          break;
        default: break;
      }
    }
    for (const std::string& log : logs) {
      // The message has a setting's name before this text and the program with the reason after
      // it. The text is 14 characters long, which is the 14 added to `at` below; the two must
      // change together.
      const std::size_t at = log.find(" not started: ");
      if (at == std::string::npos) continue;
      report.Fact("A run tells the host: " + log, "the start rule");
      const bool refused = Contains(log, " is cmd or a batch file") ||
                           Contains(log, " is not an .exe or .com program");
      // A refused program stops the jump only if nothing else was started or sent a command.
      // Otherwise the search still arrives, in another viewer, and the problem is a warning.
      const bool other_used = executed || started_viewer;
      if (refused) {
        Add(problems, "viewer-refused", !other_used,
            other_used ? "Another viewer is used instead: set " + log.substr(0, at) +
                             " to a program (.exe), not " + log.substr(at + 14)
                       : "Set " + log.substr(0, at) + " to a program (.exe).");
      } else {
        Add(problems, "viewer-not-found", true,
            "Set " + log.substr(0, at) + " to the full path of an installed program.");
      }
    }
    for (const std::string& log : logs) {
      if (StartsWith(log, "SyncTeX: "))
        report.Fact("A run tells the host: " + log, "after the command");
    }
    // The viewer's own command line, to try by hand.
    if (by == ForwardSearchBy::Sumatra && !pdf.empty()) {
      // With no program recorded the bare name is offered. A recorded one is cut before its own
      // -reuse-instance, because the option is added again in the line built below.
      std::string program = service_application.empty() ? "SumatraPDF.exe" : service_application;
      const std::size_t option = program.find(" -reuse-instance");
      if (option != std::string::npos) program = program.substr(0, option);
      retry.push_back(program + " -reuse-instance -forward-search " + Quote(edited) + " " +
                      std::to_string(request.line) + " " + Quote(pdf));
    } else {
      // For any other viewer the commands the run would start are offered as they stand. Captured
      // starts are lookups and show nothing, so they are left out.
      for (std::size_t i = after_binding; i < events.size(); ++i) {
        if (events[i].kind == Kind::Start && events[i].detail != "captured") {
          retry.push_back(events[i].what);
        }
      }
    }
    if (!pdf.empty()) {
      // Put first: this asks the synctex tool itself, so it tells a fault in the SyncTeX data from
      // one in the viewer.
      retry.insert(retry.begin(), "synctex view -i " + std::to_string(request.line) + ":" +
                                      std::to_string(request.column) + ":" + Quote(edited) +
                                      " -o " + Quote(pdf));
    }

    // --- the settings ---
    report.Section("Settings");
    // The number of events before the call, so that the file tests IniFileName makes can be told
    // from the earlier ones. This needs the live list in `dry`, as the copy in `events` ended with
    // the run.
    const std::size_t before_ini = dry.events().size();
    const std::string ini = tex->IniFileName();
    std::set<std::string> passed;
    for (std::size_t i = before_ini; i < dry.events().size(); ++i) {
      const DryEvent& e = dry.events()[i];
      // What was tested and not found, apart from the path finally chosen, is a place passed over.
      // Each is shown once, whatever its letter case.
      if (e.kind == Kind::FileTest && !e.found && !EqualsIgnoreCase(e.what, ini) &&
          passed.insert(UpperAscii(e.what)).second) {
        report.Fact("Passed over: " + e.what, "no such file");
      }
    }
    const bool ini_exists = real.files.FileExists(ini);
    report.Fact("Tovarin.ini: " + ini + (ini_exists ? "" : ": does not exist"),
                "beside the program, else VESKO_BIN");
    // Ordered without regard to ASCII letter case, so a key written twice in different case is
    // shown once, and the test for absent keys below finds a key however it is written.
    std::set<std::string, bool (*)(const std::string&, const std::string&)> seen(
        [](const std::string& a, const std::string& b) { return UpperAscii(a) < UpperAscii(b); });
    for (const std::string& key : real.stores.ProfileKeys(ini, "TeXSystem")) {
      if (!seen.insert(key).second) continue;
      report.Fact("[TeXSystem] " + key + "=" + real.stores.ProfileString(ini, "TeXSystem", key, ""),
                  "Tovarin.ini");
    }
    // Whether the run recorded a write to this file decides what is said of an absent key: that a
    // run would add it, or that it could not.
    bool ini_written = false;
    for (const DryEvent& e : events) {
      if (e.kind == Kind::FileWrite && EqualsIgnoreCase(e.what, ini)) ini_written = true;
    }
    for (const char* key : {"userDefinedPDFViewer", "PDFCloseWhenMakePDF"}) {
      if (seen.count(key)) continue;
      report.Fact(std::string("[TeXSystem] ") + key + ": absent" +
                      (ini_written ? std::string("; a run would add ") + key + "=" +
                                         (std::string(key) == "PDFCloseWhenMakePDF" ? "1" : "")
                                   : std::string("; a run could not add it")),
                  "Tovarin.ini");
    }
    // A variable read several times in the run is shown once, with the answer of its first read.
    std::set<std::string> env_seen;
    for (const DryEvent& e : events) {
      if (e.kind != Kind::Environment || !env_seen.insert(UpperAscii(e.what)).second) continue;
      report.Fact("Environment " + e.what + (e.found ? "=" + e.detail : std::string(": unset")),
                  "read by the run");
    }
    // Those read for the viewer are among the places looked, above.
    std::set<std::string> registry_seen;
    // Stops at the end of binding, as the later reads are already under the viewer's places. The
    // second bound keeps the index inside the copied list.
    for (std::size_t i = 0; i < after_binding && i < events.size(); ++i) {
      const DryEvent& e = events[i];
      if (e.kind != Kind::Registry || !registry_seen.insert(e.what).second) continue;
      report.Fact("Registry " + e.what + ": " + e.detail, "read by the run");
    }
    if (places_title) report.Fact("Registry values read for the viewer: the places looked, above");
    for (const DryEvent& e : events) {
      if (e.kind == Kind::Start && e.detail == "captured") {
        report.Fact(
            "A run would run: " + e.what + (e.found ? "" : " (its program would not be found)"),
            "the fontconfig lookup; not run by the check");
      }
    }
    {
      // Looks beside the program first and searches further only when it is not there.
      std::string kpsewhich =
          JoinPath(DirectoryPart(real.programs.ExecutablePath()), "kpsewhich.exe");
      if (!real.files.FileExists(kpsewhich))
        kpsewhich = real.programs.SearchProgram("kpsewhich.exe");
      report.Fact("kpsewhich: " + (kpsewhich.empty() ? std::string("not found") : kpsewhich),
                  "beside this program, the system folders and PATH; not run");
    }

    // --- the host ---
    report.Section("Host");
    const std::string host = tex->InVeskoBin("Tovarin.exe");
    std::vector<std::string> version;
    GetVersionInfo(real.files, host, version);
    const bool host_exists = real.files.FileExists(host);
    report.Fact("Tovarin.exe: " + host + (host_exists ? "" : ": does not exist"), "VESKO_BIN");
    // The list may come back short when no version can be read, so its size is tested before the
    // fifth string is used.
    if (version.size() > 4) report.Fact("Version: " + version[4], "its version resource");
    else report.Fact("Version: none readable", "its version resource");
    const std::string title = HostWindowTitle(settings.SystemName, version);
    if (!title.empty()) report.Fact("Window title: " + Quote(title), "the version resource");
    report.Fact(std::string("Window: ") + (tex->HostWindow != 0 ? "there" : "not there"),
                "looked up by its title");
    if (tex->HostWindow == 0) {
      // The advice depends on the title: without one there was nothing to look the window up by,
      // so the host's folder is what to set; with one, the host is just not running.
      Add(problems, "no-host-window", false,
          title.empty() ? "Set VESKO_BIN to the folder of Tovarin.exe: the reports reach no one."
                        : "Start Tovarin: the run's reports reach no one without its window.");
    }
    // Counts host messages of every number, not only the log texts gathered in `logs`.
    std::size_t messages = 0;
    for (const DryEvent& e : events) messages += e.kind == Kind::HostMessage ? 1 : 0;
    report.Fact("A run would send the host " + std::to_string(messages) + " reports",
                "the run's reports");
  }

  // --- problems ---
  report.Section("Problems");
  if (problems.empty()) report.Fact("none");
  for (const FoundProblem& p : problems) {
    report.Fact(p.name + (p.stops ? " (stops the jump): " : " (warning): ") + p.todo);
  }
  if (!retry.empty()) {
    report.Section("To try by hand");
    for (const std::string& command : retry) report.Fact(command);
  }
  // A stopping problem sets 3 whatever came before, and a warning raises only 0 to 2, so the order
  // of problems does not matter. For edited-after-pdf, no-synctex and no-host-window the code goes
  // 0, 2, 3 and stays 3.
  int code = kCheckOk;
  std::string result = "Result:";
  for (const FoundProblem& p : problems) {
    result += " " + p.name;
    if (p.stops) code = kCheckStopped;
    else if (code == kCheckOk) code = kCheckWarnings;
  }
  if (problems.empty()) result += " ok";
  report.Line(std::string());
  // The last line, not indented as facts are: the names in the order they were added, as in
  // "Result: edited-after-pdf no-host-window", or "Result: ok".
  report.Line(result);
  out.Write(report.Text());
  return code;
}

}  // namespace pelvane
