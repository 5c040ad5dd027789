// A small project on the fakes of every role: a host window, a work folder
// and helpers to bind and to read what the host received. Every fake
// writes into the one log `calls`, so a test sees the order across roles.
#pragma once

#include <memory>

#include "fake_dde.h"
#include "fake_files.h"
#include "fake_host_windows.h"
#include "fake_programs.h"
#include "fake_settings_stores.h"
#include "fake_user_interface.h"
#include "project/tex.h"

namespace pelvane::testing {

constexpr WindowHandle kHost = 0x1234;
constexpr const char* kCmd = "C:\\Windows\\system32\\cmd.exe";
constexpr const char* kExtractbb = "C:\\tl\\bin\\extractbb.exe";
// The endings of the log line for a program that is not started.
constexpr const char* kWhyInCmd =
    " is cmd or a batch file, and cmd would read & | < > ^ in the file names as commands";
constexpr const char* kWhyNotProgram = " is not an .exe or .com program";
constexpr const char* kWhyNotFound = " was not found on the search path";

class FakeProject {
 public:
  FakeProject() {
    windows.titles["Tovarin"] = kHost;
    files.cwd = "D:\\elsewhere";
    files.dirs.insert("D:\\elsewhere");
    programs.env["VESKO_BIN"] = "C:\\Marsilia\\bin";
    files.AddFile("C:\\Marsilia\\bin\\Tovarin.ini",
                  "[TeXSystem]\r\nuserDefinedPDFViewer=\r\n"
                  "PDFCloseWhenMakePDF=1\r\n");
    programs.captures["kpsewhich --var-value=FONTCONFIG_PATH"].chunks = {"c:/tl/conf\r\n"};
    programs.captures["kpsewhich --var-value=FONTCONFIG_FILE"].chunks = {"fonts.conf\r\n"};
    // The tools of the actions, where the program search finds them.
    programs.search_path["cmd"] = kCmd;
    programs.search_path["extractbb"] = kExtractbb;
    programs.search_path["dviout"] = "C:\\tl\\bin\\dviout.exe";
    programs.search_path["dviout.bat"] = "C:\\tl\\bin\\dviout.bat";
  }
  FakeProject(const FakeProject&) = delete;
  FakeProject& operator=(const FakeProject&) = delete;

  // A new object that reports to the host, as after host discovery.
  std::unique_ptr<TTeX> NewTeX() {
    auto tex = std::make_unique<TTeX>(os);
    tex->HostWindow = kHost;
    windows.sent.clear();
    return tex;
  }

  std::unique_ptr<TTeX> Bound(const std::string& file) {
    auto tex = NewTeX();
    tex->SetFile(file);
    return tex;
  }

  void SetViewer(const std::string& viewer) {
    files.AddFile("C:\\Marsilia\\bin\\Tovarin.ini", "[TeXSystem]\r\nuserDefinedPDFViewer=" +
                                                        viewer + "\r\nPDFCloseWhenMakePDF=1\r\n");
  }

  std::vector<std::string> Logs() const { return windows.SentTexts(kLogMessage); }

  CallLog calls;
  FakeFiles files{calls};
  FakePrograms programs{calls};
  FakeHostWindows windows{calls};
  FakeSettingsStores stores{calls, files};
  FakeDde dde{calls};
  FakeUserInterface ui{calls};
  Os os{files, programs, windows, stores, dde, ui};
};

}  // namespace pelvane::testing
