/*
 * Compares the input names of a SyncTeX file with an edited file's name and explains near misses,
 * by string work alone. ViewerForm is the common ground: two names are equal when their forms are,
 * and TagsOf, ViewerTag and SameInputName all rest on it. ClosestInputs serves the case where no
 * name matches: it picks inputs with the same file name, resolves each to a Windows path where it
 * can, collects the differences and sorts the result. Nothing is kept between calls.
 */
#include "synctex/input_names.h"

#include <algorithm>

namespace pelvane {
namespace synctex {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The viewer's form of a name: separators as '/', ASCII lower case, "./"
// components left out.
std::string ViewerForm(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    // The test looks at the output rather than the input, so repeated components vanish too:
    // "a/././b" gives "a/b". A ".." stays, since its first dot is not followed by a separator, and
    // doubled separators stay as well, so "a//b" and "a/b" remain different names.
    bool component_start = out.empty() || out.back() == '/';
    if (component_start && name[i] == '.' && i + 1 < name.size() && IsSeparator(name[i + 1])) {
      i += 2;
      continue;
    }
    out.push_back(IsSeparator(name[i]) ? '/' : Lower(name[i]));
    ++i;
  }
  return out;
}

std::string LastComponent(const std::string& name) {
  std::size_t at = name.find_last_of("/\\");
  std::string last = at == std::string::npos ? name : name.substr(at + 1);
  // A drive without any separator would otherwise stick to the file name: "C:v.tex" gives "v.tex".
  if (at == std::string::npos && last.size() >= 2 && last[1] == ':' && IsLetter(last[0])) {
    last = last.substr(2);
  }
  return last;
}

bool HasDrive(const std::string& name) {
  return name.size() >= 2 && IsLetter(name[0]) && name[1] == ':';
}

// "C:x" is not absolute, as it depends on the drive's current folder. Any leading separator is
// enough, so network and Unix-style names count.
bool IsAbsolute(const std::string& name) {
  return (HasDrive(name) && name.size() >= 3 && IsSeparator(name[2])) ||
         (!name.empty() && IsSeparator(name[0]));
}

// Yields one part more than there are separators, empty ones included, and so at least one even
// for an empty path. CommonFolders relies on this when it subtracts 1 from the size.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// `path` with "." and empty components left out and ".." taken back,
// never above its root; separators as '\'.
std::string Collapse(const std::string& path) {
  std::string root;
  std::string rest = path;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    root = "\\\\";
    rest = path.substr(2);
  } else if (HasDrive(path)) {
    root = path.substr(0, 2);
    rest = path.substr(2);
    // The separator goes into the root but also stays in `rest`, where it only yields an empty
    // component that the loop drops.
    if (!rest.empty() && IsSeparator(rest[0])) root += '\\';
  } else if (!path.empty() && IsSeparator(path[0])) {
    root = "\\";
  }
  std::vector<std::string> kept;
  for (const std::string& part : Components(rest)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the folder before it. With nothing left to remove it is dropped under a
      // root, so "C:\a\..\..\b" gives "C:\b", but kept in a relative path, so "a\..\..\b" gives
      // "..\b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (root.empty()) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = root;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\\';
    out += kept[i];
  }
  return out;
}

bool HasComponent(const std::string& name, const std::string& wanted) {
  for (const std::string& part : Components(name)) {
    if (part == wanted) return true;
  }
  return false;
}

// A component as the system writes a short 8.3 alias: "PROGRA~1", "LONGFI~2.TEX".
bool HasShortComponent(const std::string& name) {
  for (const std::string& part : Components(name)) {
    std::size_t tilde = part.find('~');
    if (tilde != std::string::npos && tilde > 0 && tilde + 1 < part.size() &&
        part[tilde + 1] >= '0' && part[tilde + 1] <= '9') {
      return true;
    }
  }
  return false;
}

// "/mnt/c/x", "/cygdrive/c/x", "/c/x" read as "C:\x"; "" for other names.
std::string WindowsFormOfUnixPath(const std::string& name) {
  std::vector<std::string> parts = Components(name);
  // parts[0] is the empty text before the leading '/'.
  std::size_t drive = 0;
  if (parts.size() > 3 && (parts[1] == "mnt" || parts[1] == "cygdrive")) {
    drive = 2;
  } else if (parts.size() > 2) {
    drive = 1;
  }
  if (drive == 0 || parts[drive].size() != 1 || !IsLetter(parts[drive][0])) return "";
  // Clearing this bit turns a lower-case ASCII letter into upper case; it is valid only because
  // the line above let nothing but letters through.
  std::string out(1, static_cast<char>(parts[drive][0] & ~0x20));
  out += ':';
  for (std::size_t i = drive + 1; i < parts.size(); ++i) out += "\\" + parts[i];
  return out;
}

// Counts matching folders from the file name upwards and stops at the first mismatch.
// "C:\doc\a\x.tex" and "C:\old\a\x.tex" share 1. A matching drive counts as well, while the empty
// part before a leading separator ends the count.
int CommonFolders(const std::string& a, const std::string& b) {
  std::vector<std::string> x = Components(ViewerForm(Collapse(a)));
  std::vector<std::string> y = Components(ViewerForm(Collapse(b)));
  int common = 0;
  // The last components are the file names, equal by choice.
  std::size_t i = x.size() - 1, j = y.size() - 1;
  while (i > 0 && j > 0) {
    --i;
    --j;
    if (x[i].empty() || x[i] != y[j]) break;
    ++common;
  }
  return common;
}

}  // namespace

bool SameInputName(const std::string& a, const std::string& b) {
  return ViewerForm(a) == ViewerForm(b);
}

// ViewerTag takes the last element, so the order of the inputs must be kept here.
std::vector<int> TagsOf(const std::vector<Input>& inputs, const std::string& name) {
  std::vector<int> tags;
  const std::string wanted = ViewerForm(name);
  for (const Input& input : inputs) {
    if (ViewerForm(input.name) == wanted) tags.push_back(input.tag);
  }
  return tags;
}

int ViewerTag(const std::vector<Input>& inputs, const std::string& name) {
  std::vector<int> tags = TagsOf(inputs, name);
  return tags.empty() ? 0 : tags.back();
}

// The texts are string literals, so the caller has nothing to free. The empty one answers a value
// outside the enumerators.
const char* DifferenceText(Difference difference) {
  switch (difference) {
    case Difference::kOtherFolder: return "another folder";
    case Difference::kDotDot: return "a path through \"..\"";
    case Difference::kRelativeName: return "a relative name, from another working folder";
    case Difference::kShortName: return "a short 8.3 name";
    case Difference::kUnixPath: return "a path of another system (Unix style)";
    case Difference::kSpelling: return "the same path written otherwise";
  }
  return "";
}

std::vector<CloseInput> ClosestInputs(const std::vector<Input>& inputs, const std::string& edited,
                                      const std::string& base_folder) {
  std::vector<CloseInput> found;
  const std::string file = ViewerForm(LastComponent(edited));
  // An edited path that ends in a separator has no file name to look for.
  if (file.empty()) return found;
  for (const Input& input : inputs) {
    if (ViewerForm(LastComponent(input.name)) != file) continue;
    if (SameInputName(input.name, edited)) continue;
    // One entry per name: the last tag, the one the viewer would search.
    auto same = std::find_if(found.begin(), found.end(), [&](const CloseInput& close) {
      return SameInputName(close.name, input.name);
    });
    // A repeated name only moves the tag on; everything else in the entry depends on the name and
    // would come out equivalent.
    if (same != found.end()) {
      same->tag = input.tag;
      continue;
    }
    CloseInput close;
    close.tag = input.tag;
    close.name = input.name;
    const std::string& name = input.name;
    std::string resolved;
    // One leading separator marks a Unix-style name; two mark a network path, which counts as
    // absolute and is used as it is. The conversion may give "", and the entry then has no
    // resolved path.
    if (!name.empty() && IsSeparator(name[0]) && !(name.size() > 1 && IsSeparator(name[1]))) {
      close.differences.push_back(Difference::kUnixPath);
      resolved = WindowsFormOfUnixPath(name);
    } else if (!IsAbsolute(name)) {
      close.differences.push_back(Difference::kRelativeName);
      resolved = base_folder.empty() ? "" : base_folder + "\\" + name;
    } else {
      resolved = name;
    }
    bool short_name = HasShortComponent(name);
    if (short_name) close.differences.push_back(Difference::kShortName);
    if (HasComponent(name, "..")) close.differences.push_back(Difference::kDotDot);
    if (!resolved.empty()) resolved = Collapse(resolved);
    close.resolved = resolved;
    // Both sides are collapsed, so ".." or doubled separators in either do not hide a match. With
    // the base "C:\doc", "..\doc\ch1.tex" resolves to "C:\doc\ch1.tex" and is the same file.
    close.same_file = !resolved.empty() && SameInputName(resolved, Collapse(edited));
    // A short alias cannot be expanded from its text, so a mismatch does not prove another folder
    // and none is claimed. The second branch is reached only for the same file with no reason
    // noted yet, such as "C:\doc\\ch1.tex". Together they make sure that each entry holds at least
    // one difference.
    if (!close.same_file && !short_name) {
      close.differences.push_back(Difference::kOtherFolder);
    } else if (close.differences.empty()) {
      close.differences.push_back(Difference::kSpelling);
    }
    // Without a resolved path the name as written still gives a folder count to sort by.
    close.common_folders = CommonFolders(resolved.empty() ? name : resolved, edited);
    found.push_back(close);
  }
  // The stable sort leaves entries that tie on both keys in the order of the file.
  std::stable_sort(found.begin(), found.end(), [](const CloseInput& a, const CloseInput& b) {
    if (a.same_file != b.same_file) return a.same_file;
    return a.common_folders > b.common_folders;
  });
  return found;
}

}  // namespace synctex
}  // namespace pelvane
