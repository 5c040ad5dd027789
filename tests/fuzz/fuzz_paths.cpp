// Quoting and path rules, and the relative source path built from two
// arbitrary paths.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_project.h"
#include "front/args.h"
#include "project/ini_text.h"
#include "project/text.h"

namespace {

// The commands cmd makes of a line: outside double quotes & | < > end a
// command and ^ takes the next character as it is; inside, all is text.
// (cmd expands %name% and, where enabled, !name! even inside quotes: that
// changes an argument, never where the line is cut.)
std::vector<std::string> CmdCommands(const std::string& line) {
  std::vector<std::string> commands(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && c == '^' && i + 1 < line.size()) {
      commands.back() += line[++i];
      continue;
    }
    if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>')) {
      commands.emplace_back();
      continue;
    }
    if (c == '"') quoted = !quoted;
    commands.back() += c;
  }
  return commands;
}

// A name quoted for cmd, between a program and a second command, leaves
// the line cut where it was and comes back as one argument: the name as
// trimmed, without the double quotes no file name holds.
bool QuotedForCmdSplitsBack(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) return true;  // no file name holds these
  }
  // A name cmd would expand is refused, and only such a name.
  const bool expands = text.find_first_of("%!") != std::string::npos;
  const std::optional<std::string> for_cmd = pelvane::QuoteForCmd(text);
  if (!for_cmd || expands) return !for_cmd && expands;
  const std::vector<std::string> commands = CmdCommands("x " + *for_cmd + " & y");
  if (commands.size() != 2 || commands[1] != " y") return false;
  std::string name;
  for (char c : pelvane::Trim(text)) {
    if (c != '"') name += c;
  }
  const std::vector<std::string> args = pelvane::SplitCommandLine(commands[0]);
  if (name.empty())
    return args.size() <= 2 && args[0] == "x" && (args.size() == 1 || args[1].empty());
  return args == std::vector<std::string>{"x", name};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = pelvane::QuoteIfSpaced(text);
  if (quoted.size() > text.size() + 2) __builtin_trap();
  if (!QuotedForCmdSplitsBack(text)) __builtin_trap();
  pelvane::QuoteForDdeMacro(text);
  pelvane::DirectoryPart(text);
  pelvane::ChangeExtension(text, ".pdf");
  std::string machine;
  const bool network = pelvane::IsNetworkPath(text, machine);
  // A full path is on a drive or on a named machine, and a network path
  // never names a machine longer than itself.
  if (pelvane::IsFullyQualified(text) && !network && text.find(':') == std::string::npos) {
    __builtin_trap();
  }
  if (machine.size() > text.size()) __builtin_trap();
  pelvane::NamesDevice(text);

  // A path from the settings never leans on the current folder.
  const std::string against = pelvane::AgainstFolder(text, "C:\\Marsilia\\bin");
  if (against != text && !pelvane::IsFullyQualified(against)) __builtin_trap();
  // A key added to any file is held by it; the original bytes stay.
  const std::string inserted = pelvane::InsertProfileKey(text, "TeXSystem", "k", "v");
  if (inserted.size() <= text.size()) __builtin_trap();
  if (!pelvane::HoldsProfileKey(inserted, "TeXSystem", "k")) __builtin_trap();
  pelvane::KeysAfterUtf8Mark(text, "TeXSystem");
  const std::string cut_text = pelvane::CutVisibly(
      text, 64, [](const std::string& t, std::size_t at) { return (t[at] & 0x80) ? 2u : 1u; });
  if (cut_text.size() > 64 && cut_text != text) __builtin_trap();

  const std::size_t cut = text.find('|');
  pelvane::testing::FakeProject project;
  pelvane::TTeX tex(project.os);
  tex.SourceFile = text.substr(0, cut);
  tex.PDFFileName = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  const std::string relative = tex.RelativeSourcePath();
  if (relative.size() < 2 || relative.front() != '"' || relative.back() != '"') __builtin_trap();
  return 0;
}
