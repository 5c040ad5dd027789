// Binding a source file whose first lines are arbitrary bytes.
#include <cstdint>
#include <string>

#include "fake_os.h"
#include "project/tex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelvane::testing::FakeOs os;
  os.AddFile("C:\\work\\ch\\a.tex", std::string(reinterpret_cast<const char*>(data), size));
  os.AddFile("C:\\work\\main.tex", "% !TEX program = xelatex\n");
  os.AddFile("C:\\work\\out.pdf", "");
  pelvane::TTeX tex(os);
  tex.SetFile("C:\\work\\ch\\a.tex");
  // A magic comment naming the PDF shows it and leaves FileName as it was
  // (empty); anything else binds to a real file.
  if (tex.FileName.size() > pelvane::kMaxFullPath) __builtin_trap();
  if (tex.FileName.empty() && os.CallsStartingWith("DdeNew").empty()) __builtin_trap();
  if (tex.CompileMode > 2) __builtin_trap();
  return 0;
}
