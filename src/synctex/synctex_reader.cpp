/*
 * Turns a byte source into a Summary by passing data through three stages in one pass. TextPump
 * reads chunks, picks plain or gzip from the first two bytes and inflates where needed;
 * LineSplitter cuts the text into numbered lines; LineReader interprets them. All stages write to
 * one Summary, and a false return travels back up to stop the reading early. Read runs the pump
 * first and finishes the reader afterwards, since only then is it known whether a postamble came.
 */
#include "synctex/synctex_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "synctex/synctex_lines.h"

namespace pelvane {
namespace synctex {

const char* ProblemName(Problem problem) {
  // Without a default label, compilers that check enum switches can warn when a new Problem has no
  // name here.
  switch (problem) {
    case Problem::kUnreadable: return "synctex-unreadable";
    case Problem::kEmpty: return "synctex-empty";
    case Problem::kNotSyncTeX: return "synctex-not-synctex";
    case Problem::kBadGzip: return "synctex-bad-gzip";
    case Problem::kLineTooLong: return "synctex-line-too-long";
    case Problem::kGarbage: return "synctex-garbage";
    case Problem::kTruncated: return "synctex-truncated";
    case Problem::kTooLarge: return "synctex-too-large";
  }
  return "synctex-unknown";
}

const char* ProblemText(Problem problem) {
  switch (problem) {
    case Problem::kUnreadable: return "the file could not be read to its end";
    case Problem::kEmpty: return "the file is empty";
    case Problem::kNotSyncTeX:
      return "the file is no SyncTeX file (its first line is not \"SyncTeX Version:\")";
    case Problem::kBadGzip: return "the file's compressed data is damaged";
    case Problem::kLineTooLong: return "the file holds a line far longer than TeX writes (skipped)";
    case Problem::kGarbage: return "the file holds lines that are no SyncTeX records (skipped)";
    case Problem::kTruncated:
      return "the file ends before its postamble: it was cut short or is still being written";
    case Problem::kTooLarge: return "the file holds more text than is read (the rest was not read)";
  }
  return "";
}

bool Summary::Has(Problem problem) const {
  for (const Finding& finding : problems) {
    if (finding.problem == problem) return true;
  }
  return false;
}

const TagAtLine* Summary::AtTag(int tag) const {
  // Needs the tags in ascending order, as LineReader::Finish leaves them. The pointer refers into
  // this summary and lasts only as long as its list is unchanged.
  auto it = std::lower_bound(tags.begin(), tags.end(), tag,
                             [](const TagAtLine& entry, int t) { return entry.tag < t; });
  return it != tags.end() && it->tag == tag ? &*it : nullptr;
}

long MemorySource::Read(char* buffer, std::size_t size) {
  // A small chunk_ forces short reads, so line ends and gzip signatures can fall across two of
  // them. At the end the count is 0, which callers take as the end of the data.
  std::size_t count = std::min({size, chunk_, bytes_.size() - at_});
  if (count > 0) std::memcpy(buffer, bytes_.data() + at_, count);
  at_ += count;
  return static_cast<long>(count);
}

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Splits text into lines, never holding more than `max_line` bytes of one;
// a longer line is reported and skipped to its newline.
class LineSplitter {
 public:
  LineSplitter(LineReader& reader, std::size_t max_line) : reader_(reader), max_line_(max_line) {
    line_.reserve(std::min<std::size_t>(max_line, 4096));
  }

  // Returns false once the reader wants no more text.
  bool Feed(const char* data, std::size_t size) {
    while (size > 0) {
      const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
      std::size_t part = newline ? static_cast<std::size_t>(newline - data) : size;
      if (!skipping_) {
        // A line of exactly max_line bytes is kept. With a limit of 8, "abcde" followed by "fghi"
        // in the next chunk makes 9 and is skipped. The newline does not count, but a '\r' does.
        if (line_.size() + part > max_line_) {
          skipping_ = true;
          line_.clear();
          // The line gets its number here, when it is found too long, so its newline later only
          // ends the skipping and does not count it again.
          reader_.LineTooLong(++number_);
        } else {
          line_.append(data, part);
        }
      }
      // The unfinished line stays in line_ and is continued by the next call.
      if (!newline) return true;
      if (skipping_) {
        skipping_ = false;
      } else {
        if (!reader_.Line(line_, ++number_)) return false;
        line_.clear();
      }
      data = newline + 1;
      size -= part + 1;
    }
    return true;
  }

  // The last line when the text does not end with a newline.
  void Finish() {
    // A skipped line was already reported, and an empty rest means that the text ended with a
    // newline.
    if (!skipping_ && !line_.empty()) reader_.Line(line_, ++number_);
  }

  std::uint64_t number() const { return number_; }

 private:
  LineReader& reader_;
  std::size_t max_line_;
  std::string line_;
  bool skipping_ = false;
  std::uint64_t number_ = 0;
};

// Feeds the splitter with the text of `source`, inflating gzip data.
class TextPump {
 public:
  TextPump(ByteSource& source, LineSplitter& lines, LineReader& reader, Summary& summary,
           const Limits& limits)
      : source_(source), lines_(lines), reader_(reader), summary_(summary), limits_(limits) {}

  void Run() {
    summary_.read = true;
    std::vector<char> input(kChunk);
    // The first two bytes decide the format.
    std::size_t have = 0;
    // A source may return a single byte per read, so this repeats until the signature can be
    // compared. A file of just one byte leaves the loop at its end and is read as plain text.
    while (have < 2) {
      long got = source_.Read(input.data() + have, input.size() - have);
      if (got < 0) return Fail();
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
      summary_.bytes += static_cast<std::uint64_t>(got);
    }
    if (have == 0) {
      reader_.Add(Problem::kEmpty, 0);
      return;
    }
    // The casts matter where char is signed: 0x8b would be negative there and never compare equal.
    if (have >= 2 && static_cast<unsigned char>(input[0]) == 0x1f &&
        static_cast<unsigned char>(input[1]) == 0x8b) {
      summary_.format = Format::kGzip;
      Inflate(input, have);
    } else {
      summary_.format = Format::kPlain;
      Plain(input, have);
    }
    lines_.Finish();
  }

 private:
  void Fail() {
    summary_.read = false;
    reader_.Add(Problem::kUnreadable, lines_.number());
  }

  // Hands text on; false when reading should stop.
  bool Text(const char* data, std::size_t size) {
    // Text that just reaches the limit is not too large. With a limit of 10, 8 bytes read and 5
    // more arriving, 2 are passed on and reading stops. The total never exceeds the limit, so the
    // subtraction cannot wrap.
    if (summary_.text_bytes + size > limits_.max_text_bytes) {
      size = static_cast<std::size_t>(limits_.max_text_bytes - summary_.text_bytes);
      summary_.text_bytes += size;
      lines_.Feed(data, size);
      reader_.Add(Problem::kTooLarge, lines_.number());
      return false;
    }
    summary_.text_bytes += size;
    return lines_.Feed(data, size);
  }

  void Plain(std::vector<char>& input, std::size_t have) {
    // Once Text says stop (not SyncTeX, too large), the rest is left unread.
    if (!Text(input.data(), have)) return;
    for (;;) {
      long got = source_.Read(input.data(), input.size());
      if (got < 0) return Fail();
      if (got == 0) break;
      summary_.bytes += static_cast<std::uint64_t>(got);
      if (!Text(input.data(), static_cast<std::size_t>(got))) return;
    }
  }

  void Inflate(std::vector<char>& input, std::size_t have) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer, instead
    // of a zlib wrapper.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
      reader_.Add(Problem::kBadGzip, 0);
      return;
    }
    std::vector<char> output(kChunk * 4);
    bool ended = false;  // a gzip member ended at the last inflate
    bool stop = false;
    z.next_in = reinterpret_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(have);
    for (;;) {
      if (z.avail_in == 0) {
        long got = source_.Read(input.data(), input.size());
        if (got < 0) {
          Fail();
          stop = true;
          break;
        }
        if (got == 0) break;
        summary_.bytes += static_cast<std::uint64_t>(got);
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(got);
      }
      if (ended) {
        // Another gzip member may follow; anything else is not gzip data.
        if (z.avail_in < 2 && PeekMore(z, input)) continue;
        if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
          // The reset leaves next_in and avail_in alone, so decoding goes on with the next
          // member's header.
          inflateReset(&z);
          ended = false;
        } else {
          reader_.Add(Problem::kGarbage, lines_.number());
          // The gzip data itself was complete, so the bytes after it must not also be reported as
          // a truncation.
          ended = true;
          break;
        }
      }
      z.next_out = reinterpret_cast<Bytef*>(output.data());
      z.avail_out = static_cast<uInt>(output.size());
      int status = inflate(&z, Z_NO_FLUSH);
      std::size_t made = output.size() - z.avail_out;
      // Text is passed on before the status is examined, so lines decoded just ahead of damaged
      // data still count.
      if (made > 0 && !Text(output.data(), made)) {
        stop = true;
        break;
      }
      if (status == Z_STREAM_END) {
        ended = true;
      } else if (status == Z_BUF_ERROR) {
        // No progress: more input is needed (or the output was full).
        if (z.avail_in != 0 && made == 0) {
          reader_.Add(Problem::kBadGzip, lines_.number());
          stop = true;
          break;
        }
      } else if (status != Z_OK) {
        reader_.Add(Problem::kBadGzip, lines_.number());
        stop = true;
        break;
      }
    }
    // Once the stream is set up, the loop is left by break and not by return, so zlib's memory is
    // released here in each case.
    inflateEnd(&z);
    // Input that ran out in the middle of a member is cut short; where stop is set, reading ended
    // for another reason.
    if (!stop && !ended) reader_.Add(Problem::kTruncated, lines_.number());
  }

  // After a member's end with fewer than two bytes left: reads on so that
  // a following member's signature can be seen. False at the end.
  bool PeekMore(z_stream& z, std::vector<char>& input) {
    std::size_t left = z.avail_in;
    // The byte still to be looked at moves to the front of the buffer, and the read fills in
    // behind it, so both signature bytes lie side by side.
    if (left == 1) input[0] = static_cast<char>(z.next_in[0]);
    long got = source_.Read(input.data() + left, input.size() - left);
    if (got <= 0) {
      if (left == 1) {
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = 1;
      }
      return false;
    }
    summary_.bytes += static_cast<std::uint64_t>(got);
    z.next_in = reinterpret_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(left + static_cast<std::size_t>(got));
    return true;
  }

  ByteSource& source_;
  LineSplitter& lines_;
  LineReader& reader_;
  Summary& summary_;
  const Limits& limits_;
};

}  // namespace

// The reader, splitter and pump hold references to the local summary and to the caller's limits,
// which must last for the whole call. The summary is complete only after reader.Finish.
Summary Read(ByteSource& source, std::uint32_t line, const Limits& limits) {
  Summary summary;
  LineReader reader(summary, line, limits);
  LineSplitter lines(reader, limits.max_line);
  TextPump pump(source, lines, reader, summary, limits);
  pump.Run();
  reader.Finish();
  return summary;
}

}  // namespace synctex
}  // namespace pelvane
