// Quoting and path rules, and the relative source path built from two
// arbitrary paths.
#include <cstdint>
#include <string>

#include "fake_project.h"
#include "project/ini_text.h"
#include "project/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = pelvane::QuoteIfSpaced(text);
  if (quoted.size() > text.size() + 2) __builtin_trap();
  const std::string cmd = pelvane::QuoteForCmd(text);
  if (cmd.size() >= 2 && cmd.front() == '"' &&
      cmd.substr(1, cmd.size() - 2).find('"') != std::string::npos) {
    __builtin_trap();  // a quote inside would end the quoting early
  }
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
