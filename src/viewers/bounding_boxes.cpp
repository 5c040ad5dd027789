// extractbb over the project's images: batches of 20 names in the working
// directory, or one cmd loop over the whole tree.
#include <algorithm>
#include <deque>
#include <unordered_map>

#include "project/tex.h"
#include "project/text.h"

namespace pelvane {

// The working folder read once, and what the decisions need of it.
struct FolderListing {
  std::vector<FolderEntry> entries;
  // The folder's full path; "" when it could not be had.
  std::string folder;
  // Every name is the entry's own; otherwise the searches and lookups of
  // each image are left to the system, as they were before the listing.
  bool exact = true;
  // Every .bb in the folder has a plain ASCII name. A name outside ASCII
  // may equal another in the system's caseless comparison by rules of its
  // own (a dotless i, a long s), which ASCII upper case cannot repeat.
  bool boxes_ascii = true;
  // The first entry of each name, as written and in ASCII upper case.
  std::unordered_map<std::string, std::size_t> by_name, by_upper_name;
};

namespace {

constexpr int kBatchSize = 20;

bool IsAscii(const std::string& name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The search "*.<extension>" finds a name by its extension, or by the
// extension of its 8.3 alias ("photo.jpeg2" as "PHOTO~1.JPE" is no jpg,
// "a.jpgx" as "A~1.JPG" is one).
bool HasExtension(const std::string& name, const std::string& upper_extension) {
  return !name.empty() && UpperAscii(ExtensionOf(name)) == upper_extension;
}

FolderListing ListWorkingFolder(Files& files) {
  FolderListing listing;
  listing.entries = files.ListFolder();
  listing.folder = files.FullPath(".");
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const FolderEntry& entry = listing.entries[i];
    if (!entry.exact) listing.exact = false;
    if (HasExtension(entry.name, ".BB") && !IsAscii(entry.name)) listing.boxes_ascii = false;
    listing.by_name.emplace(entry.name, i);
    listing.by_upper_name.emplace(UpperAscii(entry.name), i);
  }
  return listing;
}

// The entry a lookup of `name` in the folder finds: the one of that exact
// name, else the first whose name differs only in case.
const FolderEntry* Find(const FolderListing& listing, const std::string& name) {
  auto it = listing.by_name.find(name);
  if (it == listing.by_name.end()) {
    it = listing.by_upper_name.find(UpperAscii(name));
    if (it == listing.by_upper_name.end()) return nullptr;
  }
  return &listing.entries[it->second];
}

}  // namespace

std::string BoundingBoxName(const std::string& name) { return ChangeExtension(name, ".bb"); }

void TTeX::RunExtractBB() {
  FolderListing listing = ListWorkingFolder(os_.files);
  int subdirectories = 0;
  // Hidden and system folders do not count, as a search for folders alone
  // leaves them out.
  for (const FolderEntry& entry : listing.entries) {
    if ((entry.attributes & kAttrDirectory) &&
        (entry.attributes & (kAttrHidden | kAttrSystem | kAttrVolume)) == 0) {
      ++subdirectories;
    }
  }
  if (subdirectories > 0) {
    if (os_.ui.Dialog(
            DialogType::Confirmation, DialogButtons::YesNo,
            u"\uD558\uC704 \uB514\uB809\uD1A0\uB9AC\uC758 \uADF8\uB9BC\uD654\uC77C\uC5D0\uB3C4 "
            u"xbb\uB97C \uC2E4\uD589\uD560\uAE4C\uC694?",
            u"Confirm") == kAnswerYes) {
      // cmd looks a program up in the current folder first, and the loop runs
      // in the project: extractbb goes by the rule of every start, named by
      // the full path it would be started from, so that a file the project
      // holds can never be run instead; quoted for cmd, whose line a folder
      // name holding & or ^ would break. The images' names come from the
      // loop's variable, which cmd does not read again.
      const ProgramStart extractbb = ResolveProgram("extractbb", StartAs::Program);
      if (extractbb.status != ProgramStart::Status::Found) {
        NotStarted("Tool", extractbb.why);
        return;
      }
      const std::optional<std::string> program =
          ForCmd(extractbb.path, u"The bounding boxes were not made", "Tool");
      if (!program) return;
      LaunchToolShown("", "cmd",
                      "/c for /r .\\ %I in (*.jpg *.pdf *.png) do " + *program + " -p \"%~fI\" ",
                      false, StartAs::CmdOrBatch);
      return;
    }
    // The answer may have taken a while, and images may have come or
    // changed meanwhile: the pass reads the folder as it is now.
    listing = ListWorkingFolder(os_.files);
  }
  // Every image of a stem maps to the same .bb, and each pass waits for
  // its extractbb runs: after a pass that started one, the folder holds new
  // .bb files (and maybe new images), so the next pass reads it again. A
  // pass that started nothing changed nothing, and its listing still holds.
  bool started = false;
  for (const char* kind : {"jpg", "png", "pdf"}) {
    if (started) listing = ListWorkingFolder(os_.files);
    started = ExtractBoundingBoxes(listing, kind);
  }
}

void TTeX::ExtractBoundingBoxes(const std::string& extension) {
  ExtractBoundingBoxes(ListWorkingFolder(os_.files), extension);
}

bool TTeX::ExtractBoundingBoxes(const FolderListing& listing, const std::string& extension) {
  std::deque<std::string> names;
  // Up to date: a .bb that is a file (hidden or read-only ones too) and
  // not older than the image, as the system looks both up by name.
  auto looked_up = [this](const std::string& name, const std::string& box) {
    return Exists(box) && os_.files.FileAge(box) >= os_.files.FileAge(name);
  };
  if (!listing.exact) {
    // A name the ANSI calls cannot give exactly: the system's search and
    // lookups decide, as they would for the name it stands for.
    const std::uint32_t every_entry =
        kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory | kAttrArchive;
    for (const DirEntry& entry : os_.files.FindFiles("*." + extension, every_entry)) {
      if (!looked_up(entry.name, BoundingBoxName(entry.name))) {
        names.push_back(FileNameArgument(entry.name) + " ");
      }
    }
  } else {
    const std::string wanted = "." + UpperAscii(extension);
    for (const FolderEntry& entry : listing.entries) {
      if (!HasExtension(entry.name, wanted) && !HasExtension(entry.short_name, wanted)) continue;
      const std::string box = BoundingBoxName(entry.name);
      // A path longer than the system's buffer, a name whose caseless
      // comparison is the system's own, or one that could be another
      // file's 8.3 alias ("~"): looked up as before.
      const std::size_t longest = std::max(entry.name.size(), box.size());
      const bool from_listing =
          !listing.folder.empty() && listing.folder.size() + 1 + longest <= kMaxFullPath &&
          IsAscii(entry.name) && listing.boxes_ascii && entry.name.find('~') == std::string::npos;
      bool up_to_date;
      if (!from_listing) {
        up_to_date = looked_up(entry.name, box);
      } else if (NamesDevice(box)) {
        up_to_date = false;
      } else {
        const FolderEntry* found = Find(listing, box);
        up_to_date = found != nullptr && (found->attributes & kAttrDirectory) == 0 &&
                     found->age >= entry.age;
      }
      if (!up_to_date) names.push_back(FileNameArgument(entry.name) + " ");
    }
  }
  if (names.empty()) return false;

  std::string batch;
  int count = 0;
  while (!names.empty()) {
    batch += names.front();
    names.pop_front();
    if (++count == kBatchSize) {
      LaunchTool("", "extractbb", batch, true, false, true);
      batch.clear();
      count = 0;
    }
  }
  // The last, partial batch runs in a shown console.
  if (batch > " ") LaunchToolShown("", "extractbb", batch, true);
  return true;
}

}  // namespace pelvane
