// The SyncTeX reader on small hand-made files. The pages expected for the
// viewer's search are those TeX Live's `synctex view` (1.21) gives for the
// same texts (tests/synctex/oracle_test.py checks it on real documents).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "synctex/input_names.h"
#include "synctex/synctex_reader.h"

namespace pelvane {
namespace synctex {
namespace {

// Builds small SyncTeX texts in memory, runs them through Read and checks the Summary that comes
// back: inputs, pages, the records around one line, the page a viewer would name and the problems
// met. Doc wraps content in a preamble and postamble, Sheet wraps records in one page, and Gzip
// compresses the text where a test wants that form. ReadText feeds the bytes through a
// MemorySource, and ViewPage reduces the Summary to a page number. The tests on failing reads and
// on the huge line call Read directly with source classes of their own.
std::string Doc(const std::string& content, const std::string& inputs = "Input:1:/d/./a.tex\n") {
  return "SyncTeX Version:1\n" + inputs +
         "Output:pdf\nMagnification:1000\nUnit:1\nX Offset:0\nY Offset:0\nContent:\n" + content +
         "Postamble:\nCount:1\n!10\nPost scriptum:\n";
}

std::string Gzip(const std::string& text) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Adding 16 to the window bits makes zlib write a gzip header and trailer around the data
  // instead of its own wrapper.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The whole stream has to fit in this buffer: deflate is called once with Z_FINISH and returns
  // Z_STREAM_END only when nothing is left to write.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the unused room off the end, so that no stray zero bytes follow the gzip data.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Summary ReadText(const std::string& bytes, std::uint32_t line, std::size_t chunk = 1 << 16,
                 const Limits& limits = Limits()) {
  MemorySource source(bytes, chunk);
  return Read(source, line, limits);
}

// The page `synctex view -i LINE:0:/d/./a.tex` names first, 0 for none.
int ViewPage(const std::string& bytes, std::uint32_t line) {
  Summary summary = ReadText(bytes, line);
  // The tag comes from ViewerTag rather than being fixed at 1, so a file read under several tags
  // is searched under the one the viewer uses.
  const TagAtLine* at = summary.AtTag(ViewerTag(summary.inputs, "/d/./a.tex"));
  return at && at->view_found ? at->view_page : 0;
}

std::string Sheet(int page, const std::string& records) {
  return "{" + std::to_string(page) + "\n[1,1:0,0:100,100,0\n" + records + "]\n}" +
         std::to_string(page) + "\n";
}

// A two-page book: line 3 on page 1, line 5 across pages 1 and 2 (a
// paragraph broken by the page), line 9 on page 2, and an input read
// between the pages.
const std::string kBook =
    Doc("!200\n" +
        Sheet(1,
              "(1,3:0,10:100,10,0\nx1,3:0,10\ng1,3:5,10\n$1,3:6,10\n)\n(1,5:0,20:100,10,0\n"
              "$1,5:1,20\nk1,5:2,20:3\n$1,5:7,20\n)\n") +
        "Input:2:/d/./b.tex\n" +
        Sheet(2,
              "(1,5:0,10:100,10,0\n$1,5:0,10\n)\n(2,4:0,20:100,10,0\n$2,4:0,20\n)\n"
              "(1,9:0,30:100,10,0\n$1,9:0,30\n)\n"));

TEST(SyncTeXReader, ReadsInputsPagesAndTheRecordsOfALine) {
  for (bool gzip : {false, true}) {
    // One byte at a time puts a read boundary inside every number and name, seven bytes shifts the
    // boundaries from record to record, and 64 KiB delivers the book in one piece. The result must
    // be the same for all three.
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(1) << 16}) {
      SCOPED_TRACE(std::string(gzip ? "gzip" : "plain") + " in chunks of " + std::to_string(chunk));
      Summary summary = ReadText(gzip ? Gzip(kBook) : kBook, 5, chunk);
      EXPECT_TRUE(summary.read);
      EXPECT_TRUE(summary.synctex);
      EXPECT_EQ(summary.version, 1);
      EXPECT_EQ(summary.format, gzip ? Format::kGzip : Format::kPlain);
      EXPECT_TRUE(summary.postamble);
      EXPECT_TRUE(summary.problems.empty());
      ASSERT_EQ(summary.inputs.size(), 2u);
      EXPECT_EQ(summary.inputs[0].tag, 1);
      EXPECT_EQ(summary.inputs[0].name, "/d/./a.tex");
      EXPECT_EQ(summary.inputs[1].tag, 2);
      EXPECT_EQ(summary.inputs[1].name, "/d/./b.tex");
      EXPECT_EQ(summary.pages, 2);
      // Counts the text after decompression, so the gzip and plain runs expect the same number.
      EXPECT_EQ(summary.text_bytes, kBook.size());

      const TagAtLine* a = summary.AtTag(1);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->last_line, 9u);
      EXPECT_EQ(a->at.line, 5u);
      EXPECT_EQ(a->at.pages, (std::vector<int>{1, 2}));
      EXPECT_EQ(a->at.first_page, 1);
      EXPECT_EQ(a->before.line, 3u);
      EXPECT_EQ(a->before.pages, (std::vector<int>{1}));
      EXPECT_EQ(a->after.line, 9u);
      EXPECT_EQ(a->after.pages, (std::vector<int>{2}));
      EXPECT_TRUE(a->view_found);
      EXPECT_EQ(a->view_page, 1);
      EXPECT_EQ(a->view_line, 5u);
      const TagAtLine* b = summary.AtTag(2);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->at.records, 0u);
      EXPECT_EQ(b->before.line, 4u);
      EXPECT_EQ(b->view_page, 2);
      EXPECT_EQ(b->view_line, 4u);
    }
  }
}

TEST(SyncTeXReader, WithoutALineGivesNoTags) {
  // The inputs are still collected; it is the per-tag results that depend on a line being asked
  // for.
  Summary summary = ReadText(kBook, 0);
  EXPECT_EQ(summary.inputs.size(), 2u);
  EXPECT_TRUE(summary.tags.empty());
}

// The viewer's search: which records it finds, under which line, and the
// lines it falls back to.
TEST(SyncTeXReader, NamesThePageOfTheViewersFirstResult) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::pair<std::uint32_t, int>> line_page;  // page 0: nothing found
  };
  const std::vector<Case> cases = {
      {"the lowest page of a line over two pages, whatever the file's order",
       Sheet(3, "$1,9:0,10\n") + Sheet(2, "$1,9:0,10\n"),
       {{9, 2}, {1, 2}}},
      {"a kern and glue ending a box take the line before them, where it is not found",
       Sheet(1, "(1,2:0,10:100,10,0\nx1,3:0,10\ng1,3:5,10\nk1,4:10,10:5\ng1,4:20,10\n)\n") +
           Sheet(2, "(1,4:0,10:100,10,0\n$1,4:0,10\n)\n"),
       {{4, 2}, {3, 1}}},
      {"a boundary first in a box takes the line of the node after it",
       Sheet(1, "(1,2:0,10:100,10,0\nx1,7:0,10\ng1,3:5,10\n)\n") +
           Sheet(2, "(1,7:0,10:100,10,0\n$1,7:0,10\n)\n"),
       {{7, 2}, {4, 1}}},
      {"a box's start is found under its line only when its first node has that line",
       Sheet(1, "(1,5:0,10:100,10,0\ng1,6:5,10\n)\n(1,8:0,10:100,10,0\n)\n") +
           Sheet(2, "(1,5:0,10:100,10,0\n$1,5:0,10\n)\n$1,8:0,10\n"),
       {{5, 2}, {6, 1}, {8, 1}}},
      {"an empty vbox counts only where nothing else is; void boxes never",
       "{1\n[1,3:0,0:100,100,0\n]\nh1,4:0,0:1,1,0\nv1,6:0,0:1,1,0\n}1\n" +
           Sheet(2, "$1,3:0,10\nh1,5:0,0:1,1,0\n"),
       {{3, 2}, {4, 2}, {5, 0}, {6, 0}}},
      {"an empty vbox alone is found", "{4\n[1,3:0,0:100,100,0\n]\n}4\n", {{3, 4}, {2, 4}}},
      {"the walk: the line after before the line before, at most 50 lines away",
       Sheet(1, "$1,10:0,10\n") + Sheet(2, "$1,12:0,10\n") + Sheet(3, "$1,80:0,10\n"),
       {{11, 2}, {9, 1}, {40, 2}, {70, 3}, {46, 3}, {100, 3}}},
      {"nothing within 50 lines",
       Sheet(1, "$1,1:0,10\n") + Sheet(2, "$1,200:0,10\n"),
       {{50, 1}, {51, 0}, {149, 0}, {150, 2}, {151, 2}}},
      {"lines below 1 are skipped without a try",
       "{1\n[1,70:0,0:100,100,0\n$1,70:0,10\n]\n}1\n",
       {{1, 1}, {2, 1}}},
      {"but the tries run out",
       "{1\n[1,120:0,0:100,100,0\n$1,120:0,10\n]\n}1\n",
       {{1, 0}, {100, 1}}},
      {"a form's records are on no page",
       "<1\n[1,1:0,0:100,100,0\n$1,20:0,10\n]\n>\n" + Sheet(1, "$1,21:0,10\n"),
       {{20, 1}}},
  };
  for (const Case& c : cases) {
    for (const auto& line_page : c.line_page) {
      SCOPED_TRACE(std::string(c.what) + ", line " + std::to_string(line_page.first));
      // Each pair reads the text afresh, so no search depends on the one before it.
      EXPECT_EQ(ViewPage(Doc(c.content), line_page.first), line_page.second);
    }
  }
}

TEST(SyncTeXReader, AFileReadTwiceIsSearchedUnderItsLastTag) {
  // Input 1 is named /d/./a.tex and input 2 /d/a.tex. Both count as the same file, since the ./
  // step makes no difference to the match.
  std::string text = Doc(Sheet(1, "$1,1:0,10\n") + "Input:2:/d/a.tex\n" +
                         "{2\n[2,1:0,0:100,100,0\n$2,1:0,10\n]\n}2\n");
  Summary summary = ReadText(text, 1);
  EXPECT_EQ(TagsOf(summary.inputs, "/d/a.tex"), (std::vector<int>{1, 2}));
  EXPECT_EQ(ViewerTag(summary.inputs, "/d/a.tex"), 2);
  EXPECT_EQ(ViewPage(text, 1), 2);
}

TEST(SyncTeXReader, RecordsBeforeTheirInputAreOnlyCounted) {
  Summary summary = ReadText(Doc("{1\n[3,1:0,0:1,1,0\n$3,1:0,10\n]\n}1\nInput:3:/d/c.tex\n"), 1);
  // Declaring input 3 afterwards does not bring its earlier records back: the tag has no result.
  EXPECT_EQ(summary.AtTag(3), nullptr);
  EXPECT_EQ(summary.records_without_input, 1u);  // the vbox is no searched record
}

TEST(SyncTeXReader, KeepsTheListOfPagesBounded) {
  std::string content;
  for (int page = 1; page <= 50; ++page) content += Sheet(page, "$1,2:0,10\n");
  Limits limits;
  limits.max_pages_kept = 10;
  Summary summary = ReadText(Doc(content), 2, 1 << 16, limits);
  const TagAtLine* a = summary.AtTag(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->at.pages.size(), 10u);
  // The count goes on past the limit, so only the list is shortened, and the viewer's page is
  // still right.
  EXPECT_EQ(a->at.page_count, 50u);
  EXPECT_EQ(a->view_page, 1);
}

// A source that fails, or yields generated bytes without holding them.
class GeneratedSource : public ByteSource {
 public:
  // The text is head, then count copies of fill, then tail; only head and tail take up memory.
  GeneratedSource(std::string head, char fill, std::uint64_t count, std::string tail)
      : head_(std::move(head)), fill_(fill), count_(count), tail_(std::move(tail)) {}
  long Read(char* buffer, std::size_t size) override {
    // Caps one read at 1 MiB, which also keeps the returned count well within a long of 32 bits.
    size = std::min<std::size_t>(size, 1 << 20);
    // A read stops at the border between two parts even if the buffer has room, so the caller must
    // accept short reads.
    if (at_ < head_.size()) return Copy(head_, at_, buffer, size);
    if (at_ < head_.size() + count_) {
      std::uint64_t left = head_.size() + count_ - at_;
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
      std::memset(buffer, fill_, n);
      at_ += n;
      return static_cast<long>(n);
    }
    // Once the tail is used up, Copy finds no bytes left and returns 0, which marks the end.
    return Copy(tail_, at_ - head_.size() - count_, buffer, size);
  }

 private:
  long Copy(const std::string& text, std::uint64_t from, char* buffer, std::size_t size) {
    // from must not lie past the end of text, or the subtraction would wrap. Read keeps to this
    // because at_ advances by exactly the number of bytes handed out.
    std::size_t n = std::min<std::size_t>(size, text.size() - static_cast<std::size_t>(from));
    std::memcpy(buffer, text.data() + from, n);
    at_ += n;
    return static_cast<long>(n);
  }
  std::string head_;
  char fill_;
  std::uint64_t count_;
  std::string tail_;
  // Position in the whole text, not in one part; 64 bits wide because the fill can pass 2 GiB.
  std::uint64_t at_ = 0;
};

class FailingSource : public ByteSource {
 public:
  // done_ is set from the member first_, not from the moved-from parameter, so first_ has to stay
  // declared before done_. An empty text makes the very first read fail.
  explicit FailingSource(std::string first) : first_(std::move(first)), done_(first_.empty()) {}
  long Read(char* buffer, std::size_t size) override {
    if (done_) return -1;
    done_ = true;
    // If the buffer is smaller than the text, the rest is dropped, since the next call already
    // fails.
    std::size_t n = std::min(size, first_.size());
    std::memcpy(buffer, first_.data(), n);
    return static_cast<long>(n);
  }

 private:
  std::string first_;
  bool done_;
};

// Keeps the order and any repeats, so a comparison with an expected list also catches a problem
// reported twice.
std::vector<Problem> ProblemsOf(const Summary& summary) {
  std::vector<Problem> problems;
  for (const Finding& finding : summary.problems) problems.push_back(finding.problem);
  return problems;
}

TEST(SyncTeXReader, NamesTheDamage) {
  const std::string gz = Gzip(kBook);
  std::string flipped = gz;
  // Starts after the 10-byte gzip header, so the data is still recognised as gzip and the damage
  // lies in the compressed part.
  for (std::size_t i = 12; i < 40 && i < flipped.size(); ++i)
    flipped[i] = static_cast<char>(~flipped[i]);
  // Cuts just before the close of page 1, which leaves the page open and removes the postamble.
  std::string cut_text = kBook.substr(0, kBook.find("}1\n"));
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Problem> problems;
    bool synctex;
  };
  // Two bad lines in one text, as in the case with nonsense and control bytes, still give a single
  // kGarbage. Dropping the last 4 bytes of a gzip file removes half of its 8-byte trailer: the
  // text is complete, yet the file counts as truncated.
  const std::vector<Case> cases = {
      {"empty", "", {Problem::kEmpty}, false},
      {"an empty gzip stream", Gzip(""), {Problem::kEmpty}, false},
      {"not SyncTeX", "%PDF-1.5\nstuff\n", {Problem::kNotSyncTeX}, false},
      {"not SyncTeX, compressed", Gzip("hello\n"), {Problem::kNotSyncTeX}, false},
      {"a plain file cut short", cut_text, {Problem::kTruncated}, true},
      {"a gzip file cut short", gz.substr(0, gz.size() / 2), {Problem::kTruncated}, true},
      {"a gzip file without its trailer", gz.substr(0, gz.size() - 4), {Problem::kTruncated}, true},
      {"damaged gzip data", flipped, {Problem::kBadGzip}, false},
      {"bytes after the gzip data", gz + "trailing", {Problem::kGarbage}, true},
      {"a line that is no record",
       Doc(Sheet(1, "$1,3:0,10\nnonsense\n") + "\x01\x02\n"),
       {Problem::kGarbage},
       true},
      {"a record with numbers missing", Doc(Sheet(1, "k1,3:0,10\n")), {Problem::kGarbage}, true},
      {"a number out of range", Doc(Sheet(1, "$1,99999999999:0,10\n")), {Problem::kGarbage}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Summary summary = ReadText(c.bytes, 3);
    EXPECT_TRUE(summary.read);
    EXPECT_EQ(ProblemsOf(summary), c.problems);
    EXPECT_EQ(summary.synctex, c.synctex);
    if (c.synctex && summary.Has(Problem::kTruncated)) {
      // What was read is still searched, as the viewer does.
      EXPECT_FALSE(summary.inputs.empty());
    }
  }
  // Damage past the start: what came before it is read.
  std::string long_text = Doc([] {
    std::string content;
    // With 400 pages, the middle of the compressed data lies well after the first complete pages.
    for (int page = 1; page <= 400; ++page)
      content += Sheet(page, "$1," + std::to_string(page) + ":0,10\n");
    return content;
  }());
  std::string long_gz = Gzip(long_text);
  for (std::size_t i = long_gz.size() / 2; i < long_gz.size() / 2 + 16; ++i) long_gz[i] = 'Z';
  Summary damaged = ReadText(long_gz, 3);
  EXPECT_TRUE(damaged.Has(Problem::kBadGzip));
  EXPECT_TRUE(damaged.synctex);
  EXPECT_FALSE(damaged.postamble);
  // Only bounds are checked, because how many pages come out before the damage is noticed depends
  // on how zlib packed the data.
  EXPECT_GT(damaged.pages, 0);
  EXPECT_LT(damaged.pages, 400);
  // Two gzip members make one text.
  Summary two = ReadText(Gzip(kBook.substr(0, 100)) + Gzip(kBook.substr(100)), 5);
  // The split at byte 100 falls inside the word Content: of the preamble, so the line must be
  // joined across the two members to be understood.
  EXPECT_TRUE(two.problems.empty());
  EXPECT_EQ(two.pages, 2);
}

TEST(SyncTeXReader, FindsTheDamageAtItsLine) {
  Summary summary = ReadText(Doc("{1\n[1,1:0,0:1,1,0\nnonsense\n]\n}1\n"), 1);
  ASSERT_EQ(summary.problems.size(), 1u);
  EXPECT_EQ(summary.problems[0].line, 11u);
  EXPECT_STREQ(ProblemName(summary.problems[0].problem), "synctex-garbage");
}

TEST(SyncTeXReader, AReadFailureIsNamed) {
  // 300 bytes reach past the preamble into the records of page 1, so the failure comes in the
  // middle of reading.
  FailingSource source(kBook.substr(0, 300));
  Summary summary = Read(source, 5);
  EXPECT_FALSE(summary.read);
  EXPECT_TRUE(summary.Has(Problem::kUnreadable));
  FailingSource gzip_source(Gzip(kBook).substr(0, 30));
  EXPECT_TRUE(Read(gzip_source, 5).Has(Problem::kUnreadable));
  FailingSource at_once("");
  EXPECT_TRUE(Read(at_once, 5).Has(Problem::kUnreadable));
}

// A line of more than 2 GiB without a newline, generated as it is read:
// skipped without being held, and what follows it is still read.
TEST(SyncTeXReader, SkipsAHugeLine) {
  std::string head = "SyncTeX Version:1\nInput:1:/d/./a.tex\nContent:\n";
  std::string tail = "\n" + Sheet(1, "$1,3:0,10\n") + "Postamble:\n";
  // Just over the largest signed 32-bit number, so a length or offset kept in an int would
  // overflow.
  const std::uint64_t huge = (std::uint64_t(1) << 31) + 12345;
  GeneratedSource source(head, 'x', huge, tail);
  Summary summary = Read(source, 3);
  // Skipped bytes count towards the text size as well.
  EXPECT_EQ(summary.text_bytes, head.size() + huge + tail.size());
  EXPECT_EQ(ProblemsOf(summary), (std::vector<Problem>{Problem::kLineTooLong}));
  EXPECT_TRUE(summary.postamble);
  ASSERT_NE(summary.AtTag(1), nullptr);
  EXPECT_EQ(summary.AtTag(1)->view_page, 1);
}

TEST(SyncTeXReader, StopsAtTheTextLimit) {
  // A small limit stands for the 4 GiB one: a gzip bomb stops there.
  Limits limits;
  limits.max_text_bytes = 1000;
  // A megabyte of equal bytes compresses to very little, so the gzip run shows that the limit
  // applies to the text and not to the file.
  const std::string text = "SyncTeX Version:1\n" + std::string(1 << 20, '\n');
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    Summary summary = ReadText(gzip ? Gzip(text) : text, 1, 1 << 16, limits);
    EXPECT_TRUE(summary.Has(Problem::kTooLarge));
    EXPECT_EQ(summary.text_bytes, 1000u);
  }
}

TEST(SyncTeXReader, KeepsInputsBounded) {
  std::string inputs;
  // The tags differ while the name stays the same, so the limit counts declarations, not distinct
  // files.
  for (int tag = 1; tag <= 20; ++tag) inputs += "Input:" + std::to_string(tag) + ":/d/f.tex\n";
  Limits limits;
  limits.max_inputs = 5;
  Summary summary = ReadText(Doc("", inputs), 0, 1 << 16, limits);
  EXPECT_EQ(summary.inputs.size(), 5u);
  EXPECT_EQ(summary.inputs_dropped, 15u);
}

}  // namespace
}  // namespace synctex
}  // namespace pelvane
