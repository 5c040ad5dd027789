// Reads a SyncTeX file (plain or gzip) in one streaming pass and keeps only
// what the check reports: the format, the damage found, the `Input:`
// lines, the number of pages and, for one asked line, where the records of
// each input lie. Pure logic on bytes: the caller opens the file and hands
// in a ByteSource; nothing is written, and memory stays bounded whatever
// the file's size (one line of text at most, plus what is kept).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace pelvane {
namespace synctex {

enum class Format {
  kPlain,  // no gzip signature: read as text
  kGzip,   // starts with the gzip signature 1F 8B (whatever the file's name)
};

// What can be wrong with a file. Each has a fixed name (ProblemName).
enum class Problem {
  kUnreadable,   // "synctex-unreadable": a read of the source failed
  kEmpty,        // "synctex-empty": no byte at all (or an empty gzip stream)
  kNotSyncTeX,   // "synctex-not-synctex": the first line is not "SyncTeX Version:..."
  kBadGzip,      // "synctex-bad-gzip": the compressed data is corrupt
  kLineTooLong,  // "synctex-line-too-long": a line longer than Limits::max_line
  kGarbage,      // "synctex-garbage": a line that is no SyncTeX line, or bytes after the gzip data
  kTruncated,    // "synctex-truncated": the file ends before its postamble, or its gzip data is cut
  kTooLarge,     // "synctex-too-large": more text than Limits::max_text_bytes (read stops there)
};

// "synctex-truncated" and the like: stable names for reports.
const char* ProblemName(Problem problem);
// One line of English saying what it means, for a report.
const char* ProblemText(Problem problem);

struct Finding {
  Problem problem;
  std::uint64_t line = 0;  // 1-based line of the (decompressed) text; 0 when none
};

struct Input {
  int tag = 0;
  std::string name;  // exactly as written after "Input:<tag>:"
};

// The records of one tag at one source line: the records the viewer
// searches (kerns, glues, rules, math, boundaries, empty vboxes and box
// starts), with the line numbers the viewer gives them.
struct LineRecords {
  std::uint64_t records = 0;  // 0: there is no such line
  std::uint32_t line = 0;     // the source line
  // The distinct pages holding records of it, ascending (at most
  // Limits::max_pages_kept of them; `page_count` counts them all).
  std::vector<int> pages;
  std::uint32_t page_count = 0;
  int first_page = 0;  // the page of its first record in the file
};

// What one tag's records say about the asked line.
struct TagAtLine {
  int tag = 0;
  std::uint32_t last_line = 0;  // the highest line of any record of the tag
  LineRecords at;               // records at the asked line itself
  LineRecords before;           // the nearest line below it that has records
  LineRecords after;            // the nearest line above it that has records
  // The page where `synctex view -i LINE:0:NAME` gives its first result,
  // and the line whose records give it (the asked line, or the nearest
  // line the viewer falls back to, up to 50 lines away); `view_found`
  // false when it finds nothing.
  bool view_found = false;
  int view_page = 0;
  std::uint32_t view_line = 0;
};

struct Limits {
  std::size_t max_line = 64 * 1024;        // longer lines are skipped: kLineTooLong
  std::size_t max_inputs = 100000;         // further Input: lines are counted, not kept
  std::size_t max_input_bytes = 16 << 20;  // nor kept past this many bytes of names
  std::size_t max_pages_kept = 1000;       // pages listed per LineRecords
  std::size_t max_pages_total = 1 << 20;   // pages listed in all LineRecords together
  std::uint64_t max_text_bytes = std::uint64_t(4) << 30;  // kTooLarge past it
};

struct Summary {
  bool read = false;     // the whole source was read (false: kUnreadable)
  bool synctex = false;  // the first line is "SyncTeX Version:<n>"
  int version = 0;       // <n> of that line
  Format format = Format::kPlain;
  bool postamble = false;            // a "Postamble:" line was reached
  std::vector<Finding> problems;     // each kind once, in the order met
  std::vector<Input> inputs;         // every Input: line, header and content alike, in order
  std::uint64_t inputs_dropped = 0;  // Input: lines past Limits::max_inputs / max_input_bytes
  int pages = 0;                     // sheets ("{n" ... "}n") in the content
  int last_page = 0;                 // the highest n of "{n"
  std::uint64_t bytes = 0;           // bytes read from the source
  std::uint64_t text_bytes = 0;      // bytes of text (decompressed)
  // One entry per tag that has records, ascending by tag (only when a line
  // was asked). Records are taken for a tag once its Input: line has been
  // read (TeX writes it before them); records before it are only counted.
  std::vector<TagAtLine> tags;
  std::uint64_t records_without_input = 0;

  bool Has(Problem problem) const;
  // The entry for `tag`; nullptr when the tag has no records.
  const TagAtLine* AtTag(int tag) const;
};

// Reads `source` to its end (or to the first read failure or corrupt
// compressed data) and summarises it. `line` is the source line asked
// about (1-based); 0 asks for no line (inputs, pages and problems only).
// Never throws for what the bytes hold; never waits beyond the source's
// own reads.
Summary Read(ByteSource& source, std::uint32_t line, const Limits& limits = Limits());

// A ByteSource over bytes in memory, for tests and the fuzzer.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t chunk = 1 << 16)
      : bytes_(std::move(bytes)), chunk_(chunk ? chunk : 1) {}
  long Read(char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

}  // namespace synctex
}  // namespace pelvane
