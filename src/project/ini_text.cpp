#include "project/ini_text.h"

#include <vector>

#include "project/text.h"

namespace pelvane {
namespace {

struct Line {
  std::size_t begin = 0;  // first byte
  std::size_t end = 0;    // one past the last byte before the line end
  std::size_t next = 0;   // first byte of the following line
};

// Lines end at CR LF, a lone LF or a lone CR, as the profile functions read them.
std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    Line line;
    line.begin = i;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    line.end = i;
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i < bytes.size() && bytes[i] == '\n' && (i == line.end || bytes[i - 1] == '\r')) ++i;
    line.next = i;
    lines.push_back(line);
  }
  return lines;
}

bool IsSection(const std::string& text, std::string& name) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  const std::size_t close = trimmed.find(']');
  name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

std::string LineEndOf(const std::string& bytes, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (line.next > line.end) return bytes.substr(line.end, line.next - line.end);
  }
  return "\r\n";
}

}  // namespace

std::string InsertProfileKey(const std::string& bytes, const std::string& section,
                             const std::string& key, const std::string& value) {
  const std::vector<Line> lines = SplitLines(bytes);
  const std::string eol = LineEndOf(bytes, lines);
  const std::string entry = key + "=" + value;

  bool in_section = false;
  bool found = false;
  std::size_t insert_after = 0;  // index of the section's last non-blank line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string text = bytes.substr(lines[i].begin, lines[i].end - lines[i].begin);
    std::string name;
    if (IsSection(text, name)) {
      if (in_section) break;  // the next section begins
      in_section = EqualsIgnoreCase(name, section);
      if (in_section) {
        found = true;
        insert_after = i;
      }
    } else if (in_section && !Trim(text).empty()) {
      insert_after = i;
    }
  }

  if (!found) {
    std::string out = bytes;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    return out + "[" + section + "]" + eol + entry + eol;
  }
  const Line& last = lines[insert_after];
  if (last.next == last.end) {
    // The section's last line ends the file without a line end.
    return bytes.substr(0, last.end) + eol + entry + bytes.substr(last.end);
  }
  return bytes.substr(0, last.next) + entry + eol + bytes.substr(last.next);
}

}  // namespace pelvane
