// Binding a source file whose first lines are arbitrary bytes.
#include <cstdint>
#include <string>

#include "fake_project.h"
#include "project/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelvane::testing::FakeProject project;
  project.files.AddFile("C:\\work\\ch\\a.tex",
                        std::string(reinterpret_cast<const char*>(data), size));
  project.files.AddFile("C:\\work\\main.tex", "% !TEX program = xelatex\n");
  project.files.AddFile("C:\\work\\out.pdf", "");
  pelvane::TTeX tex(project.os);
  tex.SetFile("C:\\work\\ch\\a.tex");
  // A magic comment naming the PDF shows it and leaves FileName as it was
  // (empty); anything else binds to a file the drive holds, never a PDF,
  // and the PDF beside it is the one shown later.
  const std::string& bound = tex.FileName;
  if (bound.size() > pelvane::kMaxFullPath) __builtin_trap();
  if (bound.empty()) {
    if (project.calls.StartingWith("DdeNew").empty()) __builtin_trap();
  } else {
    if (project.files.table.count(bound) == 0) __builtin_trap();
    if (pelvane::UpperAscii(pelvane::ExtensionOf(bound)) == ".PDF") __builtin_trap();
    if (tex.PDFFileName != pelvane::ChangeExtension(bound, ".pdf")) __builtin_trap();
  }
  if (tex.CompileMode > 2) __builtin_trap();
  return 0;
}
