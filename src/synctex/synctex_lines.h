// The line-by-line half of the reader: what each line of SyncTeX text
// means, which records the viewer's search can find and under which line
// (it renumbers some of them), and, for the asked line, where they lie.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "synctex/synctex_reader.h"

namespace pelvane {
namespace synctex {

class LineReader {
 public:
  LineReader(Summary& summary, std::uint32_t line, const Limits& limits);

  // One line of text, without its newline. False: read no further.
  bool Line(const std::string& text, std::uint64_t number);
  void LineTooLong(std::uint64_t number);
  // A problem found (each kind is kept once, at its first line).
  void Add(Problem problem, std::uint64_t number);
  // The end of the text: completes the summary.
  void Finish();

 private:
  struct Tlc {
    int tag = 0;
    long long line = 0;
  };
  // What is kept of one line's records.
  struct LineAgg {
    bool present = false;
    long long line = 0;
    bool has_plain = false;  // records that are not boxes
    int min_plain = 0;
    bool has_box = false;
    int min_box = 0;
    LineRecords out;
  };
  struct TagState {
    int tag = 0;
    long long max_line = 0;
    LineAgg at, before, after;
  };
  // An open box (or the sheet itself at the bottom of the stack).
  struct Frame {
    char type = 0;  // '{' sheet, '[' vbox, '(' hbox
    bool in_form = false;
    Tlc tlc;
    bool has_child = false;
    bool first_known = false;  // hbox: the line of its first child is known
    bool first_pending = false;
    long long first_line = 0;
    bool has_prev = false;  // the last child's numbers, for the kern rule
    Tlc prev;
    std::vector<Tlc> pending_x;  // boundaries waiting for the next node's numbers
    bool k_pending = false;
    Tlc k, k_prev;
    bool g_pending = false;
    Tlc g;
  };

  void Header(const std::string& text, std::uint64_t number);
  void Content(const std::string& text, std::uint64_t number);
  bool InputLine(const std::string& text);
  void Record(char type, Tlc tlc);
  void OpenBox(char type, Tlc tlc);
  void CloseBox(char type);
  void CloseSheet();
  void CommitKernGlue(Frame& frame);
  void ResolvePending(Frame& frame, Tlc tlc);
  void FlushPending(Frame& frame);
  void Child(Frame& frame, Tlc tlc, bool pending_x);
  void Emit(Tlc tlc, bool box);
  void RegisterLine(Tlc tlc);
  TagState* State(int tag);
  void AddTo(LineAgg& agg, long long line, bool box, bool reset);
  void ResetAgg(LineAgg& agg);
  bool Visible() const;

  Summary& summary_;
  std::uint32_t asked_;
  const Limits& limits_;
  enum class Section {
    kFirst,
    kPreamble,
    kContent,
    kPostamble,
    kIgnored
  } section_ = Section::kFirst;
  std::uint64_t lines_ = 0;
  std::size_t input_bytes_ = 0;
  std::unordered_map<int, std::size_t> tags_;  // tag -> index in states_
  std::vector<TagState> states_;
  std::vector<Frame> frames_;
  std::uint64_t frames_over_ = 0;  // boxes opened past the depth kept
  bool in_sheet_ = false;
  int page_ = 0;
  int form_depth_ = 0;
  bool form_outside_ = false;  // the frames are a form's, outside any sheet
  std::size_t pages_kept_ = 0;
};

}  // namespace synctex
}  // namespace pelvane
