// Which of a SyncTeX file's `Input:` names stands for an edited file, by
// the rule the viewer applies, and, where none does, which names come
// closest and why they differ. Windows path rules on bytes: they run on any
// host and never touch the disk.
#pragma once

#include <string>
#include <vector>

#include "synctex/synctex_reader.h"

namespace pelvane {
namespace synctex {

// The viewer's equivalence of an Input: name and a file name: ASCII letters
// equal whatever their case, '/' equal to '\', and "./" (at the start or
// after a separator, any number of times) left out. Nothing else: no ".."
// resolved, no relative name made absolute, no short name expanded.
bool SameInputName(const std::string& a, const std::string& b);

// The tags of the inputs equivalent to `name`, in the file's order. A file
// read twice has two tags.
std::vector<int> TagsOf(const std::vector<Input>& inputs, const std::string& name);
// The one tag the viewer searches for `name`: the last equivalent input's
// (as `synctex view` does for a file read twice); 0 when none.
int ViewerTag(const std::vector<Input>& inputs, const std::string& name);

enum class Difference {
  kOtherFolder,   // the same file name in another folder
  kDotDot,        // the name goes through ".."
  kRelativeName,  // a relative name: from another working folder than the PDF's
  kShortName,     // a folder or file written as a short 8.3 name ("PROGRA~1")
  kUnixPath,      // a path of another system: "/mnt/c/...", "/c/...", "/home/..."
  kSpelling,      // the same path written otherwise (doubled separators)
};

// "another folder", "a path through ..", ... : a few words for a report.
const char* DifferenceText(Difference difference);

struct CloseInput {
  int tag = 0;
  std::string name;                     // as written in the file
  std::vector<Difference> differences;  // at least one, most telling first
  // The name read the way its difference suggests (".." resolved, a
  // relative name taken from `base_folder`, "/mnt/c/x" as "C:\x"); "" when
  // no such reading applies.
  std::string resolved;
  bool same_file = false;  // `resolved` is the edited file (by SameInputName)
  int common_folders = 0;  // folders shared with the edited file, counted from the name
};

// For an edited file that no Input: name stands for: the inputs whose last
// component is the edited file's own name (ASCII case), closest first (the
// ones that resolve to it, then by common folders, then file order).
// `edited` is the edited file's full path ("C:\doc\ch1.tex"); `base_folder`
// the folder relative names are taken from (the PDF's, where TeX ran).
std::vector<CloseInput> ClosestInputs(const std::vector<Input>& inputs, const std::string& edited,
                                      const std::string& base_folder);

}  // namespace synctex
}  // namespace pelvane
