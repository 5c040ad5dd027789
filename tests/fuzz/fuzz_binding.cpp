// Binding a source file whose first lines are arbitrary bytes.
#include <cstdint>
#include <string>

#include "fake_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelvane::testing::FakeProject project;
  project.files.AddFile("C:\\work\\ch\\a.tex",
                        std::string(reinterpret_cast<const char*>(data), size));
  project.files.AddFile("C:\\work\\main.tex", "% !TEX program = xelatex\n");
  project.files.AddFile("C:\\work\\out.pdf", "");
  pelvane::TTeX tex(project.os);
  tex.SetFile("C:\\work\\ch\\a.tex");
  // A magic comment naming the PDF shows it and leaves FileName as it was
  // (empty); anything else binds to a real file.
  if (tex.FileName.size() > pelvane::kMaxFullPath) __builtin_trap();
  if (tex.FileName.empty() && project.calls.StartingWith("DdeNew").empty()) __builtin_trap();
  if (tex.CompileMode > 2) __builtin_trap();
  return 0;
}
