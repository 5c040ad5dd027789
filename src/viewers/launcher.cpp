// Starting outside programs: the existence test of the file a tool is to
// show, the start (through the shell, or as an awaited child), the log line.
#include <cstdio>

#include "platform/program_search.h"
#include "project/tex.h"
#include "project/text.h"

namespace pelvane {
namespace {

std::string Unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

void TTeX::LaunchTool(const std::string& extension, const std::string& program,
                      const std::string& parameters, bool wait, bool show, bool log, StartAs as,
                      const std::string& what) {
  const LaunchRequest request{extension, program, parameters, wait, show, log, as, what};
  if (UpperAscii(extension) == "PDF") {
    if (Exists(PDFFileName)) StartTool(request);
    else MissingFileWarning(PDFFileName);
  } else if (extension.empty()) {
    StartTool(request);
  } else {
    const std::string candidate = ChangeExtension(FileName, "." + extension);
    if (Exists(candidate)) StartTool(request);
    else MissingFileWarning(candidate);
  }
}

void TTeX::LaunchToolShown(const std::string& extension, const std::string& program,
                           const std::string& parameters, bool wait, StartAs as,
                           const std::string& what) {
  LaunchTool(extension, program, parameters, wait, true, true, as, what);
}

ProgramStart TTeX::ResolveProgram(const std::string& program, StartAs as) {
  ProgramStart start;
  const std::string name = CutAsWindows(Unquoted(program));
  std::string full;
  if (Trim(name).empty()) {
    start.why = "no program is named";
    return start;
  }
  if (IsBareName(name)) {
    full = os_.programs.SearchProgram(name);
    if (full.empty()) {
      start.why = program + " was not found on the search path";
      return start;
    }
  } else if (!IsFullyQualified(name)) {
    // The current folder is the project's, where anything may have been put.
    start.why = program + " depends on the current folder";
    return start;
  } else {
    full = Expand(name);
    // A name without an extension is completed as the shell completes it.
    if (!full.empty() && ExtensionOf(full).empty()) {
      for (const char* extension : {".com", ".exe", ".bat", ".cmd"}) {
        if (Exists(full + extension)) {
          full += extension;
          break;
        }
      }
    }
    if (!Exists(full)) {
      start.why = program + " names no file";
      return start;
    }
  }
  const std::string found = full == Unquoted(program) ? program : program + " (" + full + ")";
  if (as == StartAs::Shortcut) {
    // Only the user's own shortcut, named by its full path, is opened so.
    if (!IsBareName(name) && EqualsIgnoreCase(ExtensionOf(full), ".lnk")) {
      start.status = ProgramStart::Status::Found;
      start.path = full;
      return start;
    }
    as = StartAs::Program;
  }
  if (RunsInCmd(full)) {
    // cmd reads & | < > ^ in a file name as commands, whatever the quoting
    // of a batch file's arguments: only command lines whose every name is
    // quoted for cmd go to it.
    if (as != StartAs::CmdOrBatch) {
      start.status = ProgramStart::Status::Refused;
      start.why = found +
                  " is cmd or a batch file, and cmd would read & | < > ^ in the file names as "
                  "commands";
      return start;
    }
    if (full.find_first_of("%!") != std::string::npos) {
      start.status = ProgramStart::Status::Refused;
      start.why = found + " holds % or !, which cmd would read as part of a variable";
      return start;
    }
  } else if (!IsProgramFile(full)) {
    // What the shell runs through another program (a .pif, a shortcut, a
    // script) is not a program of its own.
    start.status = ProgramStart::Status::Refused;
    start.why = found + " is not an .exe or .com program";
    return start;
  }
  start.status = ProgramStart::Status::Found;
  start.path = full;
  return start;
}

std::string TTeX::ProgramForStart(const LaunchRequest& request) {
  const std::string what = request.What.empty() ? std::string("Tool") : request.What;
  if (request.As == StartAs::Document) {
    // The shell runs a file of a type that runs as a program, and a magic
    // comment may name any file as the main one: only documents go to it.
    const std::string file = CutAsWindows(Unquoted(request.Program));
    if (RunsAsProgramType(file) || os_.programs.IsDangerousType(file)) {
      NotStarted(what, request.Program + " is of a type that runs as a program");
      return std::string();
    }
    // CreateProcess runs any program file whatever its name says, and
    // opens no document: a document is never awaited.
    if (request.Wait || WaitForTools) {
      NotStarted(what, request.Program + " is a document, which only the shell opens, unawaited");
      return std::string();
    }
    return request.Program;
  }
  const ProgramStart start = ResolveProgram(request.Program, request.As);
  if (start.status == ProgramStart::Status::Found) return QuoteIfSpaced(start.path);
  NotStarted(what, start.why);
  return std::string();
}

namespace {

// Why the system did not start a program, from its error code.
std::string StartFailure(const std::string& program, std::uint32_t error) {
  const std::string code = " (error " + std::to_string(error) + ")";
  switch (error) {
    case 2:
    case 3: return program + " was not found by the system" + code;
    case 5: return program + " may not be run" + code;
    case 11:
    case 193:
    case 216: return program + " is not a program the system can run" + code;
    case 1155: return "no program is associated with " + program + code;
    default: return program + " could not be started" + code;
  }
}

}  // namespace

void TTeX::StartTool(const LaunchRequest& request) {
  // Started by its full path, so that neither the system's search nor the
  // shell can take another file of the same name from the project.
  const std::string program = ProgramForStart(request);
  if (program.empty()) return;
  std::uint32_t error = 0;
  if (request.Wait || WaitForTools) {
    if (!RunAndWait(program, request.Parameters, kShowNormal, request, error)) {
      NotStarted(request.What.empty() ? "Tool" : request.What, StartFailure(program, error));
      return;
    }
  } else {
    error = os_.programs.ShellOpen(program, request.Parameters, WorkDir,
                                   request.Show ? kShowNormal : kShowHide);
    if (error != 0) {
      NotStarted(request.What.empty() ? "Tool" : request.What, StartFailure(program, error));
      return;
    }
  }
  // Only a start that happened is reported as one.
  if (request.What == "ForwardSearchCommand") ViewerCommandSent = true;
  LogLaunch(request);
}

bool TTeX::RunAndWait(const std::string& program, const std::string& parameters, int show_command,
                      const LaunchRequest& request, std::uint32_t& error) {
  std::unique_ptr<ChildProcess> child = os_.programs.StartProcess(
      program + " " + parameters, WorkDir, request.Show ? show_command : kShowHide, error);
  if (!child) return false;
  // Wake for the tool's end and for messages alike: the next step follows
  // the end at once, and windows of this thread (DDE's among them) keep
  // answering while the tool runs. A failed wait ends it too, so that a
  // broken handle cannot hold the program forever.
  while (child->WaitForEndOrMessage() == ChildProcess::WaitResult::MessageWaiting) {
    os_.windows.DispatchPendingMessages();
  }
  child->ExitCode();
  return true;
}

void TTeX::LogLaunch(const LaunchRequest& request) {
  if (!request.Log) return;
  const LocalTime now = os_.ui.Now();
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour, now.minute);
  std::string line = std::string(time) + " > " + request.Program + " " + request.Parameters;
  // The host's log shows what cmd was asked to run, not the cmd switch.
  if (Contains(line, "cmd /c ") || Contains(line, "cmd /k ")) line.erase(line.find("cmd"), 7);
  Log(line);
}

void TTeX::NotStarted(const std::string& what, const std::string& why) {
  const std::string line = what + " not started: " + why;
  Log(line);
  os_.ui.Dialog(DialogType::Warning, DialogButtons::Ok, os_.ui.AnsiToUtf16(line), u"Warning");
}

std::optional<std::string> TTeX::ForCmd(const std::string& name, const std::u16string& not_done,
                                        const std::string& what) {
  std::optional<std::string> quoted = QuoteForCmd(name);
  if (quoted) return quoted;
  const std::size_t at = name.find_first_of("%!");
  const std::u16string mark(1, static_cast<char16_t>(name[at]));
  Log(what + " not started: cmd would read the " + name[at] + " in " + name +
      " as part of a variable");
  os_.ui.Dialog(
      DialogType::Warning, DialogButtons::Ok,
      not_done + u": cmd would read the " + mark + u" in the name \"" + os_.ui.AnsiToUtf16(name) +
          u"\" as part of a variable. Rename the file so that its name holds no " + mark + u".",
      u"Warning");
  return std::nullopt;
}

void TTeX::MissingFileWarning(const std::string& path) {
  // The path is converted from the ANSI code page and the Korean words
  // come from their own UTF-16 text, so the warning reads right whatever
  // the system's code page.
  os_.ui.Dialog(DialogType::Warning, DialogButtons::Ok,
                os_.ui.AnsiToUtf16(path) + u" \uD30C\uC77C\uC774 \uC5C6\uC2B5\uB2C8\uB2E4.",
                u"Warning");
}

std::string TTeX::FindViewerFor(const std::string& file) {
  return QuoteIfSpaced(os_.programs.FindExecutableFor(file));
}

}  // namespace pelvane
