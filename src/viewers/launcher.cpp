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
  if (RunsInCmd(full)) {
    // cmd reads & | < > ^ in a file name as commands, whatever the quoting
    // of a batch file's arguments: only this program's own command lines
    // go to it.
    if (as != StartAs::CmdOrBatch) {
      start.status = ProgramStart::Status::Refused;
      start.why = found +
                  " is cmd or a batch file, and cmd would read & | < > ^ in the file names as "
                  "commands";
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
  if (request.As == StartAs::Document) return request.Program;
  const ProgramStart start = ResolveProgram(request.Program, request.As);
  if (start.status == ProgramStart::Status::Found) return QuoteIfSpaced(start.path);
  Log((request.What.empty() ? std::string("Tool") : request.What) + " not started: " + start.why);
  return std::string();
}

void TTeX::StartTool(const LaunchRequest& request) {
  // Started by its full path, so that neither the system's search nor the
  // shell can take another file of the same name from the project.
  const std::string program = ProgramForStart(request);
  if (program.empty()) return;
  if (request.What == "ForwardSearchCommand") ViewerCommandSent = true;
  if (request.Wait || WaitForTools) {
    RunAndWait(program, request.Parameters, kShowNormal, request);
  } else {
    os_.programs.ShellOpen(program, request.Parameters, WorkDir,
                           request.Show ? kShowNormal : kShowHide);
  }
  LogLaunch(request);
}

std::uint32_t TTeX::RunAndWait(const std::string& program, const std::string& parameters,
                               int show_command, const LaunchRequest& request) {
  std::unique_ptr<ChildProcess> child = os_.programs.StartProcess(
      program + " " + parameters, WorkDir, request.Show ? show_command : kShowHide);
  if (!child) return 0;
  // Wake for the tool's end and for messages alike: the next step follows
  // the end at once, and windows of this thread (DDE's among them) keep
  // answering while the tool runs. A failed wait ends it too, so that a
  // broken handle cannot hold the program forever.
  while (child->WaitForEndOrMessage() == ChildProcess::WaitResult::MessageWaiting) {
    os_.windows.DispatchPendingMessages();
  }
  return child->ExitCode();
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
