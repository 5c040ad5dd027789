// A small project on the fake: a host window, a work folder and helpers
// to bind and to read what the host received.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fake_os.h"
#include "project/tex.h"

namespace pelvane::testing {

constexpr WindowHandle kHost = 0x1234;

class ProjectTest : public ::testing::Test {
 protected:
  ProjectTest() {
    os.windows["Tovarin"] = kHost;
    os.cwd = "D:\\elsewhere";
    os.dirs.insert("D:\\elsewhere");
    os.env["VESKO_BIN"] = "C:\\Marsilia\\bin";
    os.AddFile("C:\\Marsilia\\bin\\Tovarin.ini", "[TeXSystem]\r\nuserDefinedPDFViewer=\r\n"
                                                "PDFCloseWhenMakePDF=1\r\n");
    os.captures["kpsewhich --var-value=FONTCONFIG_PATH"] = {CaptureStart::Status::Started, 0,
                                                            {"c:/tl/conf\r\n"}};
    os.captures["kpsewhich --var-value=FONTCONFIG_FILE"] = {CaptureStart::Status::Started, 0,
                                                            {"fonts.conf\r\n"}};
  }

  // A new object that reports to the host, as after host discovery.
  std::unique_ptr<TTeX> NewTeX() {
    auto tex = std::make_unique<TTeX>(os);
    tex->HostWindow = kHost;
    os.sent.clear();
    return tex;
  }

  std::unique_ptr<TTeX> Bound(const std::string& file) {
    auto tex = NewTeX();
    tex->SetFile(file);
    return tex;
  }

  void SetViewer(const std::string& viewer) {
    os.AddFile("C:\\Marsilia\\bin\\Tovarin.ini", "[TeXSystem]\r\nuserDefinedPDFViewer=" + viewer +
                                                     "\r\nPDFCloseWhenMakePDF=1\r\n");
  }

  std::vector<std::string> Logs() const { return os.SentTexts(kLogMessage); }

  FakeOs os;
};

}  // namespace pelvane::testing
