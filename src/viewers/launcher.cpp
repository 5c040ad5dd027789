// Starting outside programs: the existence test of the file a tool is to
// show, the start (through the shell, or as an awaited child), the log line.
#include <cstdio>

#include "project/tex.h"
#include "project/text.h"

namespace pelvane {

void TTeX::LaunchTool(const std::string& extension, const std::string& program,
                      const std::string& parameters, bool wait, bool show, bool log) {
  const LaunchRequest request{extension, program, parameters, wait, show, log};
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
                           const std::string& parameters, bool wait) {
  LaunchTool(extension, program, parameters, wait, true, true);
}

void TTeX::StartTool(const LaunchRequest& request) {
  if (request.Wait || WaitForTools) {
    RunAndWait(request.Program, request.Parameters, kShowNormal, request);
  } else {
    os_.programs.ShellOpen(request.Program, request.Parameters, WorkDir,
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
