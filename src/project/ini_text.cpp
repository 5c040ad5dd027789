/*
 * Edits and queries INI text as raw code units, so whatever is not inserted passes through
 * unchanged. The public functions pick the encoding from the leading mark, strip that mark, and
 * run the same templates over bytes or UTF-16 units; the insertion then puts the mark back in
 * front. The templates split the text into offset ranges, classify each line as header, key or
 * blank, and cut the original text at those offsets. No state is kept between calls, so a caller
 * that must not add a key twice has to ask HoldsProfileKey first.
 */
#include "project/ini_text.h"

#include <type_traits>

namespace pelvane {
namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

bool StartsWith(const std::string& bytes, const char* prefix, std::size_t size) {
  return bytes.size() >= size && bytes.compare(0, size, prefix, size) == 0;
}

bool HasUtf8Mark(const std::string& bytes) { return StartsWith(bytes, kUtf8Mark, 3); }

enum class Encoding { Bytes, Utf16Le, Utf16Be };

// Goes by the mark alone: a UTF-8 mark, or no mark, gives Bytes. A file shorter than two bytes is
// Bytes too, because StartsWith checks the size first.
Encoding EncodingOf(const std::string& bytes) {
  if (StartsWith(bytes, "\xFF\xFE", 2)) return Encoding::Utf16Le;
  if (StartsWith(bytes, "\xFE\xFF", 2)) return Encoding::Utf16Be;
  return Encoding::Bytes;
}

// The code units of a text: bytes, or UTF-16 units.
template <typename Unit>
using Text = std::basic_string<Unit>;

template <typename Unit>
unsigned Code(Unit c) {
  // Going through the unsigned type keeps a byte such as 0xE9 at 233. Where char is signed it
  // would otherwise be negative and pass the "<= 32" test in TrimUnits as a blank.
  return static_cast<unsigned>(static_cast<typename std::make_unsigned<Unit>::type>(c));
}

template <typename Unit>
Text<Unit> Widen(const std::string& ascii) {
  Text<Unit> out;
  // Each byte becomes one unit of the same value, which is right for ASCII text; no code page is
  // applied.
  for (char c : ascii) out.push_back(static_cast<Unit>(static_cast<unsigned char>(c)));
  return out;
}

template <typename Unit>
Text<Unit> TrimUnits(const Text<Unit>& text) {
  // Every unit up to 32 counts as blank, so tabs and control characters go as well as spaces. Text
  // of blanks alone gives an empty result.
  std::size_t begin = 0, end = text.size();
  while (begin < end && Code(text[begin]) <= 32) ++begin;
  while (end > begin && Code(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

template <typename Unit>
bool SameIgnoringCase(const Text<Unit>& a, const Text<Unit>& b) {
  if (a.size() != b.size()) return false;
  // Folds A to Z only, whatever the locale; any other unit must match exactly.
  const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(Code(a[i])) != lower(Code(b[i]))) return false;
  }
  return true;
}

// Offsets into the text that was split, valid only for that same text. next equals end only on a
// last line that has no line end.
struct Line {
  std::size_t begin = 0;  // first unit
  std::size_t end = 0;    // one past the last unit before the line end
  std::size_t next = 0;   // first unit of the following line
};

// Lines end at CR LF, a lone LF or a lone CR, as the profile functions read them.
template <typename Unit>
std::vector<Line> SplitLines(const Text<Unit>& text) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    Line line;
    line.begin = i;
    while (i < text.size() && Code(text[i]) != '\r' && Code(text[i]) != '\n') ++i;
    line.end = i;
    // CR and a following LF are taken as one line end: "a\r\nb" gives begin 0, end 1, next 3 for
    // its first line. Text ending in a line end yields no extra empty line.
    if (i < text.size() && Code(text[i]) == '\r') ++i;
    if (i < text.size() && Code(text[i]) == '\n' && (i == line.end || Code(text[i - 1]) == '\r')) {
      ++i;
    }
    line.next = i;
    lines.push_back(line);
  }
  return lines;
}

template <typename Unit>
Text<Unit> LineText(const Text<Unit>& text, const Line& line) {
  return text.substr(line.begin, line.end - line.begin);
}

template <typename Unit>
bool IsSection(const Text<Unit>& line, Text<Unit>& name) {
  const Text<Unit> trimmed = TrimUnits(line);
  if (trimmed.empty() || Code(trimmed[0]) != '[') return false;
  // A header without "]" is still a header, named by the rest of the line. Text after the first
  // "]" is ignored, so "[ A ] x" names "A".
  std::size_t close = 1;
  while (close < trimmed.size() && Code(trimmed[close]) != ']') ++close;
  name = TrimUnits(trimmed.substr(1, close - 1));
  return true;
}

// The key a line of a section names: the text before its "=", or the
// whole line when it has none; nothing for a blank line.
template <typename Unit>
bool KeyOf(const Text<Unit>& line, Text<Unit>& key) {
  const Text<Unit> trimmed = TrimUnits(line);
  if (trimmed.empty()) return false;
  // The first "=" decides: "a = b=c" gives "a", and "=x" gives an empty key but still returns
  // true.
  std::size_t equals = 0;
  while (equals < trimmed.size() && Code(trimmed[equals]) != '=') ++equals;
  key = TrimUnits(trimmed.substr(0, equals));
  return true;
}

template <typename Unit>
Text<Unit> LineEndOf(const Text<Unit>& text, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (line.next > line.end) return text.substr(line.end, line.next - line.end);
  }
  return Widen<Unit>("\r\n");
}

template <typename Unit>
Text<Unit> Insert(const Text<Unit>& text, const Text<Unit>& section, const Text<Unit>& entry) {
  const std::vector<Line> lines = SplitLines(text);
  const Text<Unit> eol = LineEndOf(text, lines);

  bool in_section = false;
  bool found = false;
  // Blank lines closing a section stay below the new entry: adding y=2 to "[A]\nx=1\n\n[B]\n"
  // stops at index 1 and gives "[A]\nx=1\ny=2\n\n[B]\n".
  std::size_t insert_after = 0;  // index of the section's last non-blank line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Text<Unit> line = LineText(text, lines[i]);
    Text<Unit> name;
    if (IsSection(line, name)) {
      if (in_section) break;  // the next section begins
      in_section = SameIgnoringCase(name, section);
      if (in_section) {
        found = true;
        // Starting at the header itself gives a section with no lines of its own a place for the
        // entry.
        insert_after = i;
      }
    } else if (in_section && !TrimUnits(line).empty()) {
      insert_after = i;
    }
  }

  if (!found) {
    Text<Unit> out = text;
    // Without this the new header would be glued to an unfinished last line and not be read as a
    // header. An empty file gets no leading line end.
    if (!out.empty() && Code(out.back()) != '\n' && Code(out.back()) != '\r') out += eol;
    return out + Widen<Unit>("[") + section + Widen<Unit>("]") + eol + entry + eol;
  }
  const Line& last = lines[insert_after];
  if (last.next == last.end) {
    // The section's last line ends the file without a line end.
    return text.substr(0, last.end) + eol + entry + text.substr(last.end);
  }
  return text.substr(0, last.next) + entry + eol + text.substr(last.next);
}

// Whether a section named `section`, any of them, holds `key`.
template <typename Unit>
bool Holds(const Text<Unit>& text, const Text<Unit>& section, const Text<Unit>& key) {
  bool in_section = false;
  for (const Line& line : SplitLines(text)) {
    const Text<Unit> content = LineText(text, line);
    Text<Unit> name, found;
    if (IsSection(content, name)) {
      // Set anew at each header rather than stopping after the first match, so later sections of
      // the same name are searched too, unlike in Insert.
      in_section = SameIgnoringCase(name, section);
    } else if (in_section && KeyOf(content, found) && SameIgnoringCase(found, key)) {
      return true;
    }
  }
  return false;
}

// UTF-16 units of the bytes after a two-byte mark; an odd last byte is
// handed back apart.
std::u16string Units(const std::string& bytes, bool big_endian, std::string& odd) {
  std::u16string units;
  // Skips the mark, so at least two bytes are required, which EncodingOf has ensured. With five
  // bytes, bytes 2 and 3 make one unit and byte 4 goes to odd.
  std::size_t i = 2;
  for (; i + 1 < bytes.size(); i += 2) {
    const unsigned first = static_cast<unsigned char>(bytes[i]);
    const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(
        static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first));
  }
  odd = bytes.substr(i);
  return units;
}

// Reverses Units for the same byte order; the mark and the odd byte are left for the caller to put
// back.
std::string Bytes(const std::u16string& units, bool big_endian) {
  std::string out;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out.push_back(big_endian ? high : low);
    out.push_back(big_endian ? low : high);
  }
  return out;
}

}  // namespace

std::string InsertProfileKey(const std::string& bytes, const std::string& section,
                             const std::string& key, const std::string& value,
                             MarkReading reading) {
  const std::string entry = key + "=" + value;
  const Encoding encoding = EncodingOf(bytes);
  if (encoding != Encoding::Bytes) {
    const bool big_endian = encoding == Encoding::Utf16Be;
    std::string odd;
    const std::u16string units = Units(bytes, big_endian, odd);
    const std::u16string inserted = Insert(units, Widen<char16_t>(section), Widen<char16_t>(entry));
    return bytes.substr(0, 2) + Bytes(inserted, big_endian) + odd;
  }
  if (HasUtf8Mark(bytes) && reading == MarkReading::Mark) {
    return bytes.substr(0, 3) + Insert(bytes.substr(3), section, entry);
  }
  // Also taken for a marked file read as PartOfFirstLine: the first line then starts with 0xEF,
  // not "[", so a header there is passed over and a later section is used or a new one appended.
  return Insert(bytes, section, entry);
}

bool HoldsProfileKey(const std::string& bytes, const std::string& section, const std::string& key) {
  const Encoding encoding = EncodingOf(bytes);
  if (encoding != Encoding::Bytes) {
    std::string odd;
    return Holds(Units(bytes, encoding == Encoding::Utf16Be, odd), Widen<char16_t>(section),
                 Widen<char16_t>(key));
  }
  // With the mark skipped every section counts, the first one too: the
  // reading that takes the mark for text sees a subset of these.
  return Holds(HasUtf8Mark(bytes) ? bytes.substr(3) : bytes, section, key);
}

std::optional<std::vector<std::string>> KeysAfterUtf8Mark(const std::string& bytes,
                                                          const std::string& section) {
  if (!HasUtf8Mark(bytes)) return std::nullopt;
  const std::string text = bytes.substr(3);
  const std::vector<Line> lines = SplitLines(text);
  std::string name;
  // The header must be on the first line itself; a blank line after the mark gives nullopt. A
  // matching header with no keys gives an empty list instead.
  if (lines.empty() || !IsSection(LineText(text, lines[0]), name) ||
      !SameIgnoringCase(name, section)) {
    return std::nullopt;
  }
  std::vector<std::string> keys;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string line = LineText(text, lines[i]);
    std::string key;
    if (IsSection(line, name)) break;
    if (KeyOf(line, key)) keys.push_back(key);
  }
  return keys;
}

}  // namespace pelvane
