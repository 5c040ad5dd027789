// Reads a SyncTeX file as the check does, on the real Windows layer, and
// lets "a compile" move or delete the file while it is being read.
//
//   synctex_driver.exe <file> <line> <input name> [--move <from> <to>]... [--delete <name>]...
//
// Once the first bytes are read, each --move (MoveFileExA, no flags) and
// --delete (DeleteFileA) is made in the order given; the read then goes on
// with the bytes it opened.
//
// Standard output, one fact a line:
//   open=0 | open=<GetLastError code>
//   moved=1 | moved=0 error=<code>                (each --move)
//   deleted=1 | deleted=0 error=<code>            (each --delete)
//   format=<plain|gzip> postamble=<0|1> pages=<n> inputs=<n>
//   problem=<name>                                (each)
//   view=<page> line=<line> | view=none
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_shared_read.h"
#include "synctex/input_names.h"
#include "synctex/synctex_reader.h"

namespace {

struct Step {
  bool move;
  std::string from, to;
};

class SteppingSource final : public pelvane::ByteSource {
 public:
  SteppingSource(std::unique_ptr<pelvane::ByteSource> inner, std::vector<Step> steps)
      : inner_(std::move(inner)), steps_(std::move(steps)) {}
  long Read(char* buffer, std::size_t size) override {
    long got = inner_->Read(buffer, size < 4096 ? size : 4096);
    if (!done_) {
      done_ = true;
      for (const Step& step : steps_) {
        BOOL ok = step.move ? MoveFileExA(step.from.c_str(), step.to.c_str(), 0)
                            : DeleteFileA(step.from.c_str());
        if (ok) {
          std::printf("%s=1\n", step.move ? "moved" : "deleted");
        } else {
          std::printf("%s=0 error=%lu\n", step.move ? "moved" : "deleted", GetLastError());
        }
      }
    }
    return got;
  }

 private:
  std::unique_ptr<pelvane::ByteSource> inner_;
  std::vector<Step> steps_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace pelvane::synctex;
  std::vector<Step> steps;
  bool usage = argc < 4;
  for (int i = 4; i < argc && !usage; ++i) {
    std::string option = argv[i];
    if (option == "--move" && i + 2 < argc) {
      steps.push_back(Step{true, argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (option == "--delete" && i + 1 < argc) {
      steps.push_back(Step{false, argv[i + 1], ""});
      i += 1;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr,
                 "usage: synctex_driver <file> <line> <input name> [--move <from> <to>]... "
                 "[--delete <name>]...\n");
    return 2;
  }
  unsigned long error = 0;
  std::unique_ptr<pelvane::ByteSource> file = pelvane::OpenSharedForReading(argv[1], &error);
  std::printf("open=%lu\n", error);
  if (!file) return 0;
  SteppingSource source(std::move(file), steps);
  Summary summary = Read(source, static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  std::printf("format=%s postamble=%d pages=%d inputs=%u\n",
              summary.format == Format::kGzip ? "gzip" : "plain", summary.postamble ? 1 : 0,
              summary.pages, static_cast<unsigned>(summary.inputs.size()));
  for (const Finding& finding : summary.problems)
    std::printf("problem=%s\n", ProblemName(finding.problem));
  const TagAtLine* at = summary.AtTag(ViewerTag(summary.inputs, argv[3]));
  if (at && at->view_found) {
    std::printf("view=%d line=%u\n", at->view_page, at->view_line);
  } else {
    std::printf("view=none\n");
  }
  return 0;
}
