// Shows what the SyncTeX reader makes of a file, for the oracle tests and
// the benchmark:
//
//   synctex_page FILE NAME LINE...
//
// For each LINE: one line "view LINE PAGE VIEW_LINE" for the Input: name
// equivalent to NAME (the viewer's tag), or "view LINE none". Before them:
// the format, the problems, the inputs and the number of pages.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synctex/input_names.h"
#include "synctex/synctex_reader.h"

namespace {

class StdioSource : public pelvane::ByteSource {
 public:
  explicit StdioSource(std::FILE* file) : file_(file) {}
  ~StdioSource() override { std::fclose(file_); }
  long Read(char* buffer, std::size_t size) override {
    std::size_t got = std::fread(buffer, 1, size, file_);
    if (got == 0 && std::ferror(file_)) return -1;
    return static_cast<long>(got);
  }

 private:
  std::FILE* file_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace pelvane::synctex;
  if (argc < 3) {
    std::fprintf(stderr, "usage: synctex_page FILE NAME [LINE...]\n");
    return 2;
  }
  bool first = true;
  for (int i = 3; i < argc || (first && i == 3); ++i) {
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
      std::perror(argv[1]);
      return 1;
    }
    StdioSource source(file);
    std::uint32_t line =
        i < argc ? static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)) : 0;
    Summary summary = Read(source, line);
    if (first) {
      std::printf("format %s\n", summary.format == Format::kGzip ? "gzip" : "plain");
      std::printf("synctex %s\n", summary.synctex ? "yes" : "no");
      std::printf("postamble %s\n", summary.postamble ? "yes" : "no");
      std::printf("pages %d\n", summary.pages);
      for (const Finding& finding : summary.problems) {
        std::printf("problem %s %llu\n", ProblemName(finding.problem),
                    static_cast<unsigned long long>(finding.line));
      }
      for (const Input& input : summary.inputs)
        std::printf("input %d %s\n", input.tag, input.name.c_str());
      first = false;
    }
    if (i >= argc) break;
    int tag = ViewerTag(summary.inputs, argv[2]);
    const TagAtLine* at = summary.AtTag(tag);
    if (at && at->view_found) {
      std::printf("view %u %d %u\n", line, at->view_page, at->view_line);
    } else {
      std::printf("view %u none\n", line);
    }
  }
  return 0;
}
