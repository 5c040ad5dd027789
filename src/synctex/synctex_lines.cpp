/*
 * Reads SyncTeX text one line at a time, moving from first line to preamble, content and
 * postamble. Each content record is checked for syntax and handed to the innermost open frame,
 * which holds back records whose numbers depend on what comes next. Once its numbers are settled,
 * Emit adds a record to the asked line or to the nearest line on either side that has records.
 * Lines must arrive in file order, because tags, the page and the open boxes carry over, and
 * Finish must come last to build the entry of each tag.
 */
#include "synctex/synctex_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pelvane {
namespace synctex {
namespace {

// The sheet's own frame takes one of these places; boxes opened beyond them are only counted.
constexpr std::size_t kMaxDepth = 4096;     // boxes in boxes kept apart
// A boundary past this number counts under its own numbers at once, which bounds what one frame
// holds.
constexpr std::size_t kMaxPendingX = 4096;  // boundaries waiting at once
constexpr int kViewTries = 100;             // lines the viewer tries

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A decimal integer with an optional sign, within int's range.
bool ParseInt(const char*& p, const char* end, long long& value) {
  // Works on a copy of the position, so a failure leaves both p and value as they were.
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '-' || *q == '+')) negative = *q++ == '-';
  if (q >= end || *q < '0' || *q > '9') return false;
  long long v = 0;
  while (q < end && *q >= '0' && *q <= '9') {
    v = v * 10 + (*q++ - '0');
    // One more than INT_MAX may pass, so that -2147483648 can still be formed below. Stopping here
    // also keeps v from overflowing, however many digits follow.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  // A positive 2147483648 gets through the loop and is refused here.
  if (v > INT_MAX || v < INT_MIN) return false;
  value = v;
  p = q;
  return true;
}

// A comma-separated group of integers; the count read, -1 when malformed.
int ParseGroup(const char*& p, const char* end) {
  int count = 0;
  for (;;) {
    long long ignored;
    // Each comma needs a number after it, so "100,200," is malformed. The position may have moved
    // by then; callers give up the whole line on -1.
    if (!ParseInt(p, end, ignored)) return -1;
    ++count;
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    return count;
  }
}

// "tag,line[,column]:h,v[:w[,h,d]]" after a record's type: the tag and line
// when the record is whole for its type, as the viewer's parser wants it.
bool ParseRecord(char type, const char* p, const char* end, int& tag, long long& line) {
  long long t, l, column;
  if (!ParseInt(p, end, t) || p >= end || *p++ != ',' || !ParseInt(p, end, l)) return false;
  if (p < end && *p == ',') {
    ++p;
    if (!ParseInt(p, end, column)) return false;
  }
  if (p >= end || *p++ != ':') return false;
  if (ParseGroup(p, end) != 2) return false;
  // Stays 0 when the record ends after its position: "g5,12:100,200" is whole that way, while
  // "k5,12:100,200" lacks its one size and is refused below.
  int second = 0;
  if (p < end) {
    if (*p++ != ':') return false;
    second = ParseGroup(p, end);
    if (second < 0) return false;
    // Later fields (none written today) are left alone.
    while (p < end && *p == ':') {
      ++p;
      if (ParseGroup(p, end) < 0) return false;
    }
    if (p != end) return false;
  }
  switch (type) {
    case '[':
    case '(':
    case 'v':
    case 'h':
    case 'r':
      if (second != 3) return false;
      break;
    case 'k':
      if (second != 1) return false;
      break;
    default: break;
  }
  // The results are written only here, so a refused record leaves the caller's tag and line alone.
  tag = static_cast<int>(t);
  line = l;
  return true;
}

}  // namespace

LineReader::LineReader(Summary& summary, std::uint32_t line, const Limits& limits)
    : summary_(summary), asked_(line), limits_(limits) {}

void LineReader::Add(Problem problem, std::uint64_t number) {
  if (!summary_.Has(problem)) summary_.problems.push_back(Finding{problem, number});
}

void LineReader::LineTooLong(std::uint64_t number) {
  lines_ = number;
  // A first line too long to keep cannot be recognised, so the text counts as not SyncTeX. Later
  // lines still arrive and pass through kIgnored without effect.
  if (section_ == Section::kFirst) {
    Add(Problem::kNotSyncTeX, number);
    section_ = Section::kIgnored;
    return;
  }
  Add(Problem::kLineTooLong, number);
}

bool LineReader::Line(const std::string& raw, std::uint64_t number) {
  lines_ = number;
  std::string::size_type size = raw.size();
  // With CRLF line ends a '\r' is left here, and it would spoil exact comparisons such as the one
  // with "Content:".
  if (size > 0 && raw[size - 1] == '\r') --size;
  const std::string text = size == raw.size() ? raw : raw.substr(0, size);
  switch (section_) {
    case Section::kFirst: {
      long long version = 0;
      const char* p = text.c_str() + std::strlen("SyncTeX Version:");
      if (!StartsWith(text, "SyncTeX Version:") ||
          !ParseInt(p, text.c_str() + text.size(), version)) {
        Add(Problem::kNotSyncTeX, number);
        section_ = Section::kIgnored;
        return false;
      }
      summary_.synctex = true;
      summary_.version = static_cast<int>(version);
      section_ = Section::kPreamble;
      return true;
    }
    case Section::kPreamble: Header(text, number); return true;
    case Section::kContent: Content(text, number); return true;
    // Still true after the postamble, so the source is read to its end and damage further on is
    // noticed.
    case Section::kPostamble:
    case Section::kIgnored: return true;
  }
  return true;
}

// False means malformed only. An input over the limits is counted and returns true, but if its tag
// has no state yet, records of that tag end up in records_without_input. "Input:3:a.tex" gives tag
// 3 and a name of 5 bytes.
bool LineReader::InputLine(const std::string& text) {
  const char* p = text.c_str() + std::strlen("Input:");
  const char* end = text.c_str() + text.size();
  long long tag;
  if (!ParseInt(p, end, tag) || p >= end || *p != ':') return false;
  ++p;
  std::size_t length = static_cast<std::size_t>(end - p);
  if (summary_.inputs.size() >= limits_.max_inputs ||
      input_bytes_ + length > limits_.max_input_bytes) {
    ++summary_.inputs_dropped;
    return true;
  }
  input_bytes_ += length;
  summary_.inputs.push_back(Input{static_cast<int>(tag), std::string(p, length)});
  // A tag declared twice keeps both names in the summary, but its records share one state.
  if (tags_.find(static_cast<int>(tag)) == tags_.end()) {
    // An index is stored, not a pointer, because states_ may move its elements when it grows.
    tags_.emplace(static_cast<int>(tag), states_.size());
    TagState state;
    state.tag = static_cast<int>(tag);
    states_.push_back(std::move(state));
  }
  return true;
}

void LineReader::Header(const std::string& text, std::uint64_t number) {
  if (StartsWith(text, "Input:")) {
    if (!InputLine(text)) Add(Problem::kGarbage, number);
  } else if (text == "Content:") {
    section_ = Section::kContent;
  } else if (text.empty() || text.find(':') == std::string::npos) {
    // Output:, Magnification:, Unit:, X Offset:, ... are "Name:value"; a
    // later version may add more of them.
    if (!text.empty()) Add(Problem::kGarbage, number);
  }
}

// A line that was understood returns from inside the switch; every break of the switch leads to
// the garbage report at the end.
void LineReader::Content(const std::string& text, std::uint64_t number) {
  if (text.empty()) return;
  const char* p = text.c_str() + 1;
  const char* end = text.c_str() + text.size();
  const char type = text[0];
  long long value = 0;
  switch (type) {
    case '{':
      if (!ParseInt(p, end, value) || p != end) break;
      // A sheet without its '}' ends here. This must happen before page_ changes, so that records
      // still held back count on their own page.
      if (in_sheet_) CloseSheet();
      in_sheet_ = true;
      page_ = static_cast<int>(value);
      ++summary_.pages;
      // The first sheet sets last_page whatever its number, so a file whose only sheet is -3
      // reports -3 and not the initial 0.
      if (summary_.pages == 1 || page_ > summary_.last_page) summary_.last_page = page_;
      frames_.assign(1, Frame());
      frames_[0].type = '{';
      // The sheet's frame has just replaced the frames of a form left open outside, so that form's
      // '>' must no longer clear them.
      form_outside_ = false;
      frames_[0].in_form = form_depth_ > 0;
      return;
    case '}':
      if (!ParseInt(p, end, value) || p != end) break;
      // The number after '}' has to be well formed but is not compared with page_.
      CloseSheet();
      return;
    case '<':
      if (!ParseInt(p, end, value) || p != end) break;
      // A form inside a sheet goes on using the sheet's frames; form_depth_ alone keeps its
      // records from being emitted.
      if (++form_depth_ == 1 && frames_.empty()) {
        // A form between sheets: its boxes are read apart, never on a page.
        frames_.assign(1, Frame());
        frames_[0].type = '<';
        form_outside_ = true;
      }
      return;
    case '>':
      if (p != end) break;
      if (form_depth_ > 0 && --form_depth_ == 0 && form_outside_) {
        frames_.clear();
        frames_over_ = 0;
        form_outside_ = false;
      }
      return;
    case '!': return;  // an anchor: the byte offset of what follows
    case 'c': return;  // a character record: nothing the search reads
    case ']':
    case ')':
      if (p != end) break;
      CloseBox(type == ']' ? '[' : '(');
      return;
    case '[':
    case '(':
    case 'v':
    case 'h':
    case 'k':
    case 'g':
    case 'r':
    case '$':
    case 'x': {
      Tlc tlc;
      if (!ParseRecord(type, p, end, tlc.tag, tlc.line)) break;
      if (frames_.empty() && frames_over_ == 0) break;  // outside a sheet
      // Uses the record's own numbers, before any renumbering, and covers void boxes and records
      // in forms too. The tag's max_line can therefore lie above every line that Emit counts.
      RegisterLine(tlc);
      if (type == '[' || type == '(') {
        OpenBox(type, tlc);
      } else {
        Record(type, tlc);
      }
      return;
    }
    case 'f': {
      if (!ParseInt(p, end, value) || p >= end || *p++ != ':' || ParseGroup(p, end) != 2 ||
          p != end) {
        break;
      }
      if (frames_.empty() || frames_over_ > 0) return;
      Frame& frame = frames_.back();
      CommitKernGlue(frame);
      Child(frame, Tlc{static_cast<int>(value), 0}, false);
      return;
    }
    default:
      if (StartsWith(text, "Input:")) {
        if (InputLine(text)) return;
      } else if (StartsWith(text, "Postamble:")) {
        if (in_sheet_) CloseSheet();
        summary_.postamble = true;
        section_ = Section::kPostamble;
        return;
      }
      break;
  }
  Add(Problem::kGarbage, number);
}

bool LineReader::Visible() const { return in_sheet_ && form_depth_ == 0; }

// Null for a tag without an input. The pointer holds only until InputLine adds another state.
LineReader::TagState* LineReader::State(int tag) {
  auto it = tags_.find(tag);
  return it == tags_.end() ? nullptr : &states_[it->second];
}

void LineReader::RegisterLine(Tlc tlc) {
  if (TagState* state = State(tlc.tag)) {
    state->max_line = std::max(state->max_line, tlc.line);
  }
}

void LineReader::ResetAgg(LineAgg& agg) {
  // The listed pages go back to the shared budget before the list is dropped; afterwards their
  // number would be lost and pages_kept_ could only grow.
  pages_kept_ -= agg.out.pages.size();
  agg = LineAgg();
}

void LineReader::AddTo(LineAgg& agg, long long line, bool box, bool reset) {
  // Set for the first record on this side or for a line nearer to the asked one; everything
  // gathered for the farther line is discarded.
  if (reset) {
    ResetAgg(agg);
    agg.present = true;
    agg.line = line;
    agg.out.line = static_cast<std::uint32_t>(line);
  }
  LineRecords& out = agg.out;
  if (out.records++ == 0) out.first_page = page_;
  if (box) {
    // The lowest page is kept, not the first met, since sheets need not come in ascending order.
    if (!agg.has_box || page_ < agg.min_box) agg.min_box = page_;
    agg.has_box = true;
  } else {
    if (!agg.has_plain || page_ < agg.min_plain) agg.min_plain = page_;
    agg.has_plain = true;
  }
  std::vector<int>& pages = out.pages;
  auto at = std::lower_bound(pages.begin(), pages.end(), page_);
  if (at != pages.end() && *at == page_) return;
  if (out.page_count > pages.size()) {
    // Some pages went unlisted: whether this one is new cannot be told.
    ++out.page_count;
    return;
  }
  ++out.page_count;
  // Either limit stops the listing but not the count, and page_count rising above pages.size() is
  // what marks the list as incomplete.
  if (pages.size() < limits_.max_pages_kept && pages_kept_ < limits_.max_pages_total) {
    pages.insert(at, page_);
    ++pages_kept_;
  }
}

void LineReader::Emit(Tlc tlc, bool box) {
  // Dropping negative lines here lets AddTo convert the line to an unsigned value without changing
  // it.
  if (!Visible() || asked_ == 0 || tlc.line < 0) return;
  TagState* state = State(tlc.tag);
  if (!state) {
    ++summary_.records_without_input;
    return;
  }
  const long long asked = asked_;
  if (tlc.line == asked) {
    AddTo(state->at, tlc.line, box, !state->at.present);
  } else if (tlc.line < asked) {
    if (!state->before.present || tlc.line >= state->before.line) {
      AddTo(state->before, tlc.line, box, !state->before.present || tlc.line > state->before.line);
    }
  } else if (!state->after.present || tlc.line <= state->after.line) {
    AddTo(state->after, tlc.line, box, !state->after.present || tlc.line < state->after.line);
  }
}

// A child appended to `frame` with the numbers `tlc`.
void LineReader::Child(Frame& frame, Tlc tlc, bool pending_x) {
  // Only the closing of an hbox asks for the first child's line, so other frames do not note it.
  if (!frame.has_child && frame.type == '(') {
    frame.first_known = !pending_x;
    frame.first_pending = pending_x;
    frame.first_line = tlc.line;
  }
  frame.has_child = true;
  frame.has_prev = true;
  frame.prev = tlc;
}

// A kern directly followed by glues, at the end of a horizontal box, takes
// the numbers of the node before the kern; the viewer finds such records
// under their first numbers only, so they count only where both agree.
void LineReader::CommitKernGlue(Frame& frame) {
  // Runs when anything but a glue follows the kern, because the pair is then not at the box's end
  // and both records keep their own numbers.
  if (frame.k_pending) Emit(frame.k, false);
  if (frame.g_pending) Emit(frame.g, false);
  frame.k_pending = frame.g_pending = false;
}

// Boundaries waiting in `frame` take the numbers of the node that follows.
void LineReader::ResolvePending(Frame& frame, Tlc tlc) {
  if (frame.pending_x.empty()) return;
  for (std::size_t i = 0; i < frame.pending_x.size(); ++i) Emit(tlc, false);
  if (frame.first_pending) {
    frame.first_pending = false;
    frame.first_known = true;
    frame.first_line = tlc.line;
  }
  if (frame.has_prev) frame.prev = tlc;
  frame.pending_x.clear();
}

// At a box's end, boundaries still waiting keep their own numbers.
void LineReader::FlushPending(Frame& frame) {
  for (const Tlc& x : frame.pending_x) Emit(x, false);
  if (frame.first_pending) {
    frame.first_pending = false;
    frame.first_known = true;
    // The list cannot be empty here: first_pending is set just after a boundary is pushed and is
    // cleared whenever the list is.
    frame.first_line = frame.pending_x.front().line;
  }
  frame.pending_x.clear();
}

void LineReader::Record(char type, Tlc tlc) {
  if (frames_over_ > 0) return;  // inside boxes nested past what is kept
  Frame& frame = frames_.back();
  switch (type) {
    case 'x': {
      CommitKernGlue(frame);
      // A boundary first in a horizontal box, or after such waiting ones,
      // carries the numbers of the node after it.
      bool wait = (frame.type == '(' && !frame.has_child) || !frame.pending_x.empty();
      if (wait && frame.pending_x.size() < kMaxPendingX) {
        frame.pending_x.push_back(tlc);
        Child(frame, tlc, true);
      } else {
        Emit(tlc, false);
        Child(frame, tlc, false);
      }
      return;
    }
    case 'k': {
      CommitKernGlue(frame);
      // Taken before ResolvePending and Child overwrite prev. If boundaries are waiting, they are
      // about to take the kern's numbers, so the node before the kern has those as well.
      Tlc before = frame.has_prev && frame.pending_x.empty() ? frame.prev : tlc;
      // With no node before it, the kern is compared with the box's tag and its own line, so only
      // a differing tag can make the two disagree.
      if (!frame.has_child && frame.type == '(') before = Tlc{frame.tlc.tag, tlc.line};
      ResolvePending(frame, tlc);
      Child(frame, tlc, false);
      frame.k_pending = true;
      frame.k = tlc;
      frame.k_prev = before;
      return;
    }
    case 'g':
      if (frame.k_pending) {
        // Only the last glue after a kern is held back; an earlier one is counted as soon as
        // another follows.
        if (frame.g_pending) Emit(frame.g, false);
        frame.g_pending = true;
        frame.g = tlc;
      } else {
        Emit(tlc, false);
      }
      ResolvePending(frame, tlc);
      Child(frame, tlc, false);
      return;
    case 'r':
    case '$':
      CommitKernGlue(frame);
      Emit(tlc, false);
      ResolvePending(frame, tlc);
      Child(frame, tlc, false);
      return;
    case 'v':
    case 'h':
      // Void boxes are not searched, but give their numbers on.
      CommitKernGlue(frame);
      ResolvePending(frame, tlc);
      Child(frame, tlc, false);
      return;
    default: return;
  }
}

// The enclosing frame learns of the new box as a child only in CloseBox, which passes on the box's
// numbers. Past the depth limit nothing but a counter changes.
void LineReader::OpenBox(char type, Tlc tlc) {
  if (frames_over_ > 0 || frames_.size() >= kMaxDepth) {
    ++frames_over_;
    return;
  }
  CommitKernGlue(frames_.back());
  Frame frame;
  frame.type = type;
  frame.in_form = form_depth_ > 0;
  frame.tlc = tlc;
  frames_.push_back(std::move(frame));
}

void LineReader::CloseBox(char type) {
  // Boxes past the limit left no type behind, so either closing mark takes one off the count.
  if (frames_over_ > 0) {
    --frames_over_;
    return;
  }
  if (frames_.size() < 2 || frames_.back().type != type) return;  // the viewer skips it too
  Frame& frame = frames_.back();
  if (type == '(') {
    // Must come before the start boundary is judged, since flushing may be what makes the first
    // child's line known.
    FlushPending(frame);
    if (frame.k_pending && frame.g_pending) {
      bool same = frame.k_prev.tag == frame.k.tag && frame.k_prev.line == frame.k.line;
      if (same) Emit(frame.k, false);
      if (frame.k_prev.tag == frame.g.tag && frame.k_prev.line == frame.g.line) {
        Emit(frame.g, false);
      }
      frame.k_pending = frame.g_pending = false;
    }
    CommitKernGlue(frame);
    // The box's start boundary: under the box's numbers, found only while
    // its first child has the box's line.
    if (!frame.first_known || frame.first_line == frame.tlc.line) Emit(frame.tlc, false);
  } else {
    CommitKernGlue(frame);
    FlushPending(frame);
    if (!frame.has_child) Emit(frame.tlc, true);  // only empty vboxes are searched
  }
  // Copied because pop_back destroys the frame that `frame` refers to.
  Tlc closed = frame.tlc;
  frames_.pop_back();
  Frame& outer = frames_.back();
  ResolvePending(outer, closed);
  Child(outer, closed, false);
}

// Passing each frame's own type means CloseBox cannot refuse it, so the loop ends; its first
// rounds use up frames_over_, if there are any. Boxes left open are thus closed as if their ends
// had been written.
void LineReader::CloseSheet() {
  while (frames_.size() > 1) CloseBox(frames_.back().type);
  if (!frames_.empty()) {
    CommitKernGlue(frames_[0]);
    FlushPending(frames_[0]);
  }
  frames_.clear();
  frames_over_ = 0;
  // Cleared last, because Emit drops every record once no sheet is open.
  in_sheet_ = false;
}

void LineReader::Finish() {
  // A text cut off inside a sheet still gives the records held back in its open boxes.
  if (in_sheet_) CloseSheet();
  if (lines_ == 0) {
    if (!summary_.Has(Problem::kUnreadable) && !summary_.Has(Problem::kBadGzip)) {
      Add(Problem::kEmpty, 0);
    }
    return;
  }
  // Text that was not recognised already has its finding, and a missing postamble would say
  // nothing more about it.
  if (!summary_.synctex) return;
  if (!summary_.postamble) Add(Problem::kTruncated, lines_);
  if (asked_ == 0) return;

  std::vector<TagState*> order;
  for (TagState& state : states_) {
    if (state.at.present || state.before.present || state.after.present) order.push_back(&state);
  }
  // AtTag searches the entries by bisection and depends on this order. The pointers stay valid
  // because states_ no longer grows.
  std::sort(order.begin(), order.end(),
            [](const TagState* a, const TagState* b) { return a->tag < b->tag; });
  for (TagState* state : order) {
    TagAtLine entry;
    entry.tag = state->tag;
    entry.last_line = state->max_line > 0 ? static_cast<std::uint32_t>(state->max_line) : 0;
    entry.at = state->at.out;
    entry.before = state->before.out;
    entry.after = state->after.out;
    // The viewer's walk: the asked line (at most the tag's last one), then
    // one line after, one before, two after, ..., never past the last line
    // (a step beyond it ends the walk), skipping lines below 1.
    long long max_line = state->max_line;
    long long line = asked_;
    if (line > max_line) line = max_line;
    long long offset = 1;
    for (int tries = kViewTries; tries-- > 0;) {
      if (line > max_line) break;
      // One line on each side is enough, because the walk moves outwards and meets the nearest
      // line with records before any farther one.
      const LineAgg* hit = nullptr;
      if (state->at.present && line == state->at.line) hit = &state->at;
      if (state->before.present && line == state->before.line) hit = &state->before;
      if (state->after.present && line == state->after.line) hit = &state->after;
      if (hit) {
        entry.view_found = true;
        // Empty vboxes decide the page only when the line has no other record, even if they lie on
        // an earlier page.
        entry.view_page = hit->has_plain ? hit->min_plain : hit->min_box;
        entry.view_line = static_cast<std::uint32_t>(hit->line);
        break;
      }
      line += offset;
      offset = offset < 0 ? -(offset - 1) : -(offset + 1);
      if (line <= 0) {
        line += offset;
        offset = offset < 0 ? -(offset - 1) : -(offset + 1);
      }
    }
    summary_.tags.push_back(std::move(entry));
  }
}

}  // namespace synctex
}  // namespace pelvane
