// The SyncTeX reader on any bytes, plain or gzip, cut into chunks of any
// size: no crash, no hang, and a summary that holds together.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synctex/input_names.h"
#include "synctex/synctex_reader.h"

namespace {

// The macro passes the condition's own text and the line of its use, which a plain function would
// not see, so the message on stderr names the check that failed before abort ends the run.
#define Check(condition) CheckAt(condition, #condition, __LINE__)
void CheckAt(bool condition, const char* what, int line) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_synctex.cpp:%d: %s\n", line, what);
  std::abort();
}

// Strictly ascending: a neighbouring pair with a >= b fails, so a page listed twice, as in {3, 3},
// fails too. Empty and one-page lists pass.
bool Sorted(const std::vector<int>& pages) {
  return std::adjacent_find(pages.begin(), pages.end(), [](int a, int b) { return a >= b; }) ==
         pages.end();
}

void CheckLine(const pelvane::synctex::LineRecords& records) {
  Check(Sorted(records.pages));
  // The kept list may be shorter than the count, because max_pages_kept cuts it at 4 here.
  Check(records.page_count >= records.pages.size());
  Check(records.records >= records.page_count);
  if (records.records == 0) Check(records.pages.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelvane::synctex;
  if (size < 2) return 0;
  // The first two bytes choose the chunk size and the line asked.
  std::size_t chunk = 1 + data[0] % 64;
  std::uint32_t line = data[1] % 40;
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  Limits limits;
  limits.max_line = 200;
  limits.max_inputs = 8;
  limits.max_pages_kept = 4;
  limits.max_text_bytes = 1 << 20;
  MemorySource source(bytes, chunk);
  Summary summary = Read(source, line, limits);

  Check(summary.inputs.size() <= 8);
  Check(summary.bytes <= bytes.size());
  Check(summary.text_bytes <= limits.max_text_bytes);
  // In a plain file the text is the bytes themselves, so the two totals agree unless a limit
  // stopped the reading.
  if (summary.format == Format::kPlain && !summary.Has(Problem::kTooLarge)) {
    Check(summary.text_bytes == summary.bytes);
  }
  if (line == 0) Check(summary.tags.empty());
  for (std::size_t i = 0; i < summary.tags.size(); ++i) {
    const TagAtLine& tag = summary.tags[i];
    if (i > 0) Check(summary.tags[i - 1].tag < tag.tag);
    CheckLine(tag.at);
    CheckLine(tag.before);
    CheckLine(tag.after);
    if (tag.at.records > 0) Check(tag.at.line == line);
    if (tag.before.records > 0) Check(tag.before.line < line);
    if (tag.after.records > 0) Check(tag.after.line > line);
    if (tag.view_found) {
      // view_line is matched against the asked line, then against the record before it, and must
      // otherwise be the one after. The page has to be among the kept ones only when the list
      // holds them all.
      const LineRecords* found = tag.view_line == line              ? &tag.at
                                 : tag.view_line == tag.before.line ? &tag.before
                                                                    : &tag.after;
      Check(found->records > 0 && found->line == tag.view_line);
      Check(found->pages.size() < found->page_count ||
            std::find(found->pages.begin(), found->pages.end(), tag.view_page) !=
                found->pages.end());
    }
  }
  for (const Input& input : summary.inputs) {
    // Tag 0 is the viewer's "none": an input written with it is never found.
    Check(ViewerTag(summary.inputs, input.name) == TagsOf(summary.inputs, input.name).back());
    for (const CloseInput& close : ClosestInputs(summary.inputs, input.name, "C:\\base")) {
      Check(!close.differences.empty());
      Check(!SameInputName(close.name, input.name));
    }
  }
  return 0;
}
