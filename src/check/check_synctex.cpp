// The SyncTeX file's content, for the check's report: read once, in a
// stream, by the SyncTeX reader; the edited file looked up among its
// inputs by the viewer's own rule.
#include "check/check_report.h"
#include "project/text.h"
#include "synctex/input_names.h"
#include "synctex/synctex_reader.h"

namespace pelvane {
namespace {

// The list of pages can be shorter than `page_count`; the ellipsis then says that more pages
// exist. Singular or plural goes by `page_count`, not by the list: pages 3 and 4 with a count of 5
// give "pages 3, 4, ...", page 7 with a count of 1 gives "page 7".
std::string Pages(const synctex::LineRecords& records) {
  std::string text;
  for (int page : records.pages) text += (text.empty() ? "" : ", ") + std::to_string(page);
  if (records.page_count > records.pages.size()) text += ", ...";
  return (records.page_count == 1 ? "page " : "pages ") + text;
}

// The UTF-8 form of a UTF-16 text: TeX writes the names of its inputs in
// UTF-8, while this program's names are in the ANSI code page.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair and steps `i` over its second half, which would otherwise be
      // written again as a character of its own. 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // Two bytes: 0xE9 becomes 0xC3 0xA9, the upper bits in the first byte and the lower six in
      // the second.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Four bytes, reached just by a joined pair: 0x1F600 becomes 0xF0 0x9F 0x98 0x80.
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Near(const synctex::LineRecords& records) {
  return "line " + std::to_string(records.line) + " (" + Pages(records) + ")";
}

}  // namespace

SyncTeXFindings ReadSyncTeXContent(Os& os, ReportOutput& out, const SharedOpen& open_shared,
                                   const std::string& synctex_file, const std::string& edited,
                                   std::int32_t line) {
  SyncTeXFindings found;
  // Writes a finding with its source in brackets. The report shows the lines in the order of these
  // calls.
  const auto fact = [&found](const std::string& text, const std::string& from) {
    found.lines.push_back("  " + text + "  [" + from + "]");
  };
  // An opener that is not set counts the same as a file that cannot be opened.
  std::unique_ptr<ByteSource> source = open_shared ? open_shared(synctex_file) : nullptr;
  if (!source) {
    fact("Content: the file cannot be opened", "opening it for reading");
    found.problems.push_back({"synctex-damaged", true,
                              "Close what holds " + NamePart(synctex_file) +
                                  " open, or compile again with -synctex=1."});
    return found;
  }
  // A line of zero or less becomes 0, which stands for "no line asked": the edited file is still
  // looked up, but its records are not reported.
  const std::uint32_t asked = line > 0 ? static_cast<std::uint32_t>(line) : 0;
  // The line must be known before the reading starts, because the stream is read once and the
  // records near the line come out of the same summary.
  const synctex::Summary summary = synctex::Read(*source, asked);
  fact(std::string("Format: ") + (summary.format == synctex::Format::kGzip ? "gzip" : "plain text"),
       "its first bytes, not its name");
  if (summary.synctex) {
    // Names the reader dropped are counted too, so the number is that of the file and can exceed
    // the size of `summary.inputs`.
    fact("SyncTeX version " + std::to_string(summary.version) + ", " +
             std::to_string(summary.pages) + (summary.pages == 1 ? " page, " : " pages, ") +
             std::to_string(summary.inputs.size() + summary.inputs_dropped) +
             " Input: names, postamble " + (summary.postamble ? "there" : "missing"),
         "the file's content");
  }
  // Set by the findings that stop a jump. It ends the check early just when the content was not
  // recognised as SyncTeX either.
  bool unusable = false;
  for (const synctex::Finding& finding : summary.problems) {
    fact(std::string(synctex::ProblemName(finding.problem)) + ": " +
             synctex::ProblemText(finding.problem) +
             (finding.line ? " (line " + std::to_string(finding.line) + ")" : std::string()),
         "the file's content");
    // The finding is already in the report's lines; here it is decided whether it also becomes a
    // problem with advice.
    switch (finding.problem) {
      case synctex::Problem::kTruncated:
        found.problems.push_back(
            {"synctex-truncated", true,
             "Compile again with -synctex=1: the file ends before its postamble (a compile "
             "that stopped, a full disk, a copy cut short)."});
        unusable = true;
        break;
      case synctex::Problem::kLineTooLong:
      case synctex::Problem::kGarbage: break;  // a viewer reads past such a line
      // A kind of finding not named above counts as damage and stops the jump, and so will a new
      // kind until it gets a case of its own.
      default:
        found.problems.push_back({"synctex-damaged", true,
                                  std::string("Compile again with -synctex=1: ") +
                                      synctex::ProblemText(finding.problem)});
        unusable = true;
        break;
    }
  }
  // A damaged file that is still recognised goes on, so that the report can also tell about the
  // input and the line. The problems noted above stay in the result.
  if (!summary.synctex && unusable) return found;

  // The name as this program holds it, and as TeX writes it.
  std::string as_named = edited;
  // Tag 0 means that no input matches. The ANSI name is tried first and the UTF-8 form after it; a
  // name in plain ASCII is the same bytes in both, so the second try matters for other names.
  int tag = synctex::ViewerTag(summary.inputs, edited);
  if (tag == 0) {
    const std::string utf8 = Utf8(os.ui.AnsiToUtf16(edited));
    tag = synctex::ViewerTag(summary.inputs, utf8);
    if (tag != 0) as_named = utf8;
  }
  const std::string rule = "the viewer's rule: ASCII case, / and \\, ./";
  if (tag == 0) {
    fact("The edited file is not among the " + std::to_string(summary.inputs.size()) +
             " Input: names",
         rule);
    // No input matched, so the report shows how near the names come, which tells a moved project
    // from a file that was not compiled in.
    const std::vector<synctex::CloseInput> closest =
        synctex::ClosestInputs(summary.inputs, edited, DirectoryPart(synctex_file));
    // Three lines at most. The first of the list is also the one that the advice below names.
    for (std::size_t i = 0; i < closest.size() && i < 3; ++i) {
      const synctex::CloseInput& close = closest[i];
      std::string differs;
      for (synctex::Difference d : close.differences) {
        differs += (differs.empty() ? "" : ", ") + std::string(synctex::DifferenceText(d));
      }
      // A name can lead to the edited file and still fail the viewer's rule, which compares names;
      // "read as" shows this. Without a resolved path that part is left out.
      fact("Closest: Input:" + std::to_string(close.tag) + ":" + out.FromUtf8(close.name) + ": " +
               differs +
               (close.resolved.empty()
                    ? std::string()
                    : "; read as " + out.FromUtf8(close.resolved) +
                          (close.same_file ? ", the edited file" : ", another file")),
           "the file's Input: lines");
    }
    if (closest.empty()) {
      fact("No Input: name ends in " + NamePart(edited), "the file's Input: lines");
    }
    // The advice depends on the list: with no close name the wrong main file was compiled,
    // otherwise the names differ and a new compile has to bring them together.
    found.problems.push_back(
        {"not-in-synctex", true,
         closest.empty()
             ? "Compile the main file that inputs this one: its SyncTeX file does not name it."
             : "The SyncTeX file names it " + out.FromUtf8(closest[0].name) +
                   ": compile again where the project now is (not from another folder, "
                   "without -output-directory), so that the names match."});
    // Records are found by tag, so without one nothing can be said about the line.
    return found;
  }
  for (const synctex::Input& input : summary.inputs) {
    if (input.tag == tag) {
      fact("The edited file is Input:" + std::to_string(tag) + ":" + out.FromUtf8(input.name),
           rule);
      break;
    }
  }
  if (asked == 0) return found;
  // Null means no record for the whole input. An entry whose `at` has zero records means just that
  // the asked line has none, which is handled further down.
  const synctex::TagAtLine* at = summary.AtTag(tag);
  if (!at) {
    fact("Line " + std::to_string(asked) + ": the file has no record of this input at all",
         "the file's records");
    found.problems.push_back({"no-record-at-line", true,
                              "Nothing of this file reached the PDF: check that it is input, "
                              "and compile again."});
    return found;
  }
  if (at->at.records != 0) {
    fact("Line " + std::to_string(asked) + ": " + std::to_string(at->at.records) + " records, on " +
             Pages(at->at),
         "the file's records");
    // The page comes with the line it was taken from, since that need not be the asked one.
    if (at->view_found) {
      fact("The viewer shows page " + std::to_string(at->view_page) + " (from line " +
               std::to_string(at->view_line) + ")",
           "as synctex view finds it");
    }
    // Records at the line itself are the good case: no problem is added and the neighbours are not
    // looked at.
    return found;
  }
  std::string nearest;
  if (at->before.records) nearest = Near(at->before);
  if (at->after.records) nearest += (nearest.empty() ? "" : " and ") + Near(at->after);
  fact("Line " + std::to_string(asked) + ": no record" +
           (nearest.empty() ? std::string() : "; nearest with records: " + nearest),
       "the file's records");
  // SumatraPDF (3.3.3 and 3.4.6 tried) takes the next line below that has
  // records, however far, and never one above: a line after the file's
  // last record finds nothing. synctex view also looks above, within 50
  // lines, so the two can differ.
  if (at->after.records) {
    fact("The viewer shows page " + std::to_string(at->after.first_page) + " (from line " +
             std::to_string(at->after.line) + ", the next line with records)",
         "as SumatraPDF finds it");
    found.problems.push_back({"no-record-at-line", false,
                              "The viewer jumps to line " + std::to_string(at->after.line) +
                                  " instead (page " + std::to_string(at->after.first_page) +
                                  "): ask for a line of text for the exact place."});
  } else {
    fact("The viewer finds nothing: no line after it has records", "as SumatraPDF finds it");
    found.problems.push_back({"no-record-at-line", true,
                              "The viewer finds nothing from this line on (a line after the "
                              "document's text): ask for a line of the document's text."});
  }
  if (at->view_found && (!at->after.records || at->view_line != at->after.line)) {
    fact("synctex view takes line " + std::to_string(at->view_line) + " instead (page " +
             std::to_string(at->view_page) + ")",
         "as synctex view finds it");
  }
  return found;
}

}  // namespace pelvane
