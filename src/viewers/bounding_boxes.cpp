// extractbb over the project's images: batches of 20 names in the working
// directory, or one cmd loop over the whole tree.
#include <deque>

#include "project/tex.h"
#include "project/text.h"

namespace pelvane {
namespace {

constexpr int kBatchSize = 20;

}  // namespace

std::string BoundingBoxName(const std::string& name) { return ChangeExtension(name, ".bb"); }

void TTeX::RunExtractBB() {
  int subdirectories = 0;
  // With the directory bit alone the search skips hidden and system
  // entries, so hidden folders do not count.
  for (const DirEntry& entry : os_.files.FindFiles("*", kAttrDirectory)) {
    if (entry.name != "." && entry.name != ".." && (entry.attributes & kAttrDirectory)) {
      ++subdirectories;
    }
  }
  if (subdirectories > 0 &&
      os_.ui.Dialog(
          DialogType::Confirmation, DialogButtons::YesNo,
          u"\uD558\uC704 \uB514\uB809\uD1A0\uB9AC\uC758 \uADF8\uB9BC\uD654\uC77C\uC5D0\uB3C4 "
          u"xbb\uB97C \uC2E4\uD589\uD560\uAE4C\uC694?",
          u"Confirm") == kAnswerYes) {
    // cmd looks a program up in the current folder first, and the loop runs
    // in the project: name extractbb by the full path it would be started
    // from, so that a file the project holds can never be run instead;
    // quoted for cmd, whose line a folder name holding & or ^ would break.
    std::string extractbb = os_.programs.SearchProgram("extractbb");
    extractbb = extractbb.empty() ? "extractbb" : QuoteForCmd(extractbb);
    LaunchToolShown("", "cmd",
                    "/c for /r .\\ %I in (*.jpg *.pdf *.png) do " + extractbb + " -p \"%~fI\" ",
                    false);
    return;
  }
  ExtractBoundingBoxes("jpg");
  ExtractBoundingBoxes("png");
  ExtractBoundingBoxes("pdf");
}

void TTeX::ExtractBoundingBoxes(const std::string& extension) {
  std::deque<std::string> names;
  const std::uint32_t every_entry =
      kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory | kAttrArchive;
  for (const DirEntry& entry : os_.files.FindFiles("*." + extension, every_entry)) {
    const std::string box = BoundingBoxName(entry.name);
    if (Exists(box) && os_.files.FileAge(box) >= os_.files.FileAge(entry.name))
      continue;  // up to date
    names.push_back(QuoteIfSpaced(entry.name) + " ");
  }
  if (names.empty()) return;

  std::string batch;
  int count = 0;
  while (!names.empty()) {
    batch += names.front();
    names.pop_front();
    if (++count == kBatchSize) {
      LaunchTool("", "extractbb", batch, true, false, true);
      batch.clear();
      count = 0;
    }
  }
  // The last, partial batch runs in a shown console.
  if (batch > " ") LaunchToolShown("", "extractbb", batch, true);
}

}  // namespace pelvane
