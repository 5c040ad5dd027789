// The bounding-box pass decides from one listing of the working folder:
// the same images, the same order and the same extractbb starts as a
// search per kind of image with a lookup of each .bb and image by name.
#include <gtest/gtest.h>

#include "project/text.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

constexpr std::int64_t kImageAge = 5000;

// One entry of the working folder C:\w.
struct Entry {
  Entry(const char* name, std::int64_t age = kImageAge, std::uint32_t attributes = kAttrArchive,
        bool folder = false, const char* short_name = "", bool exact_name = true)
      : name(name),
        age(age),
        attributes(attributes),
        folder(folder),
        short_name(short_name),
        exact_name(exact_name) {}
  std::string name;
  std::int64_t age;
  std::uint32_t attributes;
  bool folder;
  std::string short_name;
  bool exact_name;
};

class BoxListing : public ProjectTest {
 protected:
  BoxListing() {
    files.AddFile("C:\\w\\thesis.tex", "");
    tex = Bound("C:\\w\\thesis.tex");
  }

  void Plant(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
      const std::string path = "C:\\w\\" + e.name;
      if (e.folder) {
        files.AddDir(path, kAttrDirectory | e.attributes);
        continue;
      }
      files.AddFile(path, "", e.age);
      FakeFiles::File& file = files.table[files.Normalize(path)];
      file.attributes = e.attributes;
      file.short_name = e.short_name;
      file.exact_name = e.exact_name;
    }
  }

  // The rule as the pass stated it before the listing: the system's search
  // for each kind, then the .bb and the image looked up by name.
  std::vector<std::string> ByLookups(const std::string& extension) {
    std::vector<std::string> names;
    const std::uint32_t every =
        kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory | kAttrArchive;
    for (const DirEntry& entry : files.FindFiles("*." + extension, every)) {
      const std::string box = BoundingBoxName(entry.name);
      if (tex->Exists(box) && files.FileAge(box) >= files.FileAge(entry.name)) continue;
      names.push_back(FileNameArgument(entry.name));
    }
    return names;
  }

  // The names of an extractbb parameter text, each as written there.
  static std::vector<std::string> NamesOf(std::string rest) {
    std::vector<std::string> names;
    while (!rest.empty()) {
      const bool quoted = rest[0] == '"';
      const std::size_t end = quoted ? rest.find('"', 1) + 1 : rest.find(' ');
      names.push_back(rest.substr(0, end));
      rest = rest.substr(end + 1);
    }
    return names;
  }

  // The names of each extractbb start, start by start.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs;
    for (const std::string& call : calls.StartingWith("StartProcess C:\\tl\\bin\\extractbb.exe ")) {
      const std::string rest =
          call.substr(std::string("StartProcess C:\\tl\\bin\\extractbb.exe ").size());
      runs.push_back(NamesOf(rest.substr(0, rest.find(" | dir="))));
    }
    return runs;
  }

  // The names each extractbb start got, in order, one start per kind here.
  std::vector<std::string> Started() const {
    std::vector<std::string> names;
    for (const std::vector<std::string>& run : Runs()) {
      names.insert(names.end(), run.begin(), run.end());
    }
    return names;
  }

  // Everything in C:\w but thesis.tex removed.
  void ClearFolder() {
    for (auto it = files.table.begin(); it != files.table.end();) {
      it = it->first == "C:\\w\\thesis.tex" ? std::next(it) : files.table.erase(it);
    }
    for (auto it = files.dirs.begin(); it != files.dirs.end();) {
      it = it->compare(0, 4, "C:\\w") == 0 && it->size() > 4 ? files.dirs.erase(it) : std::next(it);
    }
  }

  std::unique_ptr<TTeX> tex;
};

// Each row: a folder, the names extractbb gets (jpg, then png, then pdf).
struct Case {
  const char* what;
  std::vector<Entry> entries;
  std::vector<std::string> started;
  bool from_listing_alone;  // no lookup by name at all
};

const Entry kStale = {"stale.bb", kImageAge - 2};

TEST_F(BoxListing, SameStartsAsTheLookupsOfEachName) {
  const Case cases[] = {
      {"newer, equal, stale, missing",
       {{"newer.png"},
        {"newer.bb", kImageAge + 10},
        {"equal.png"},
        {"equal.bb", kImageAge},
        {"stale.png"},
        kStale,
        {"missing.png"},
        {"late.jpg"},
        {"late.bb", kImageAge - 100},
        {"doc.pdf"},
        {"doc.bb", kImageAge + 2}},
       {"late.jpg", "missing.png", "stale.png"},
       true},
      {"a .bb differing in case",
       {{"Case.png"}, {"CASE.BB", kImageAge}, {"lower.JPG"}, {"LOWER.bb", kImageAge - 2}},
       {"lower.JPG"},
       true},
      {"hidden, read-only and system .bb files count",
       {{"h.png"},
        {"h.bb", kImageAge, kAttrHidden},
        {"r.png"},
        {"r.bb", kImageAge, kAttrReadOnly},
        {"s.png"},
        {"s.bb", kImageAge, kAttrSystem | kAttrHidden},
        {"hs.png"},
        {"hs.bb", kImageAge - 2, kAttrHidden}},
       {"hs.png"},
       true},
      {"hidden and system images are images",
       {{"shy.jpg", kImageAge, kAttrHidden}, {"sys.pdf", kImageAge, kAttrSystem}},
       {"shy.jpg", "sys.pdf"},
       true},
      {"a .bb that is a folder, an image that is a folder",
       {{"dir.png"},
        {"dir.bb", 0, kAttrDirectory, true},
        {"shelf.jpg", 0, 0, true},
        {"shelf.bb", kImageAge},
        {"shelf2.jpg", 0, 0, true},
        {"both.jpg", 0, 0, true},
        {"both.bb", 0, kAttrDirectory, true}},
       {"both.jpg", "shelf2.jpg", "dir.png"},
       true},
      {"an 8.3 alias matches the search",
       {{"a.jpgx", kImageAge, kAttrArchive, false, "A~1.JPG"},
        {"photo.jpeg", kImageAge, kAttrArchive, false, "PHOTO~1.JPE"},
        {"b.pngs", kImageAge, kAttrArchive, false, "B~1.PNG"},
        {"b.bb", kImageAge}},
       {"a.jpgx"},
       true},
      {"blanks, several dots, no stem",
       {{"my fig.png"}, {"v.1.2.pdf"}, {"v.1.2.bb", kImageAge}, {".png"}},
       {".png", "\"my fig.png\""},
       true},
      {"a device name is never a file", {{"con.png"}, {"con.bb", kImageAge}}, {"con.png"}, true},
      {"a name that may be an alias is looked up",
       {{"AB~1.png"}, {"AB~1.bb", kImageAge}, {"CD~1.png"}},
       {"CD~1.png"},
       false},
      {"names outside ASCII are looked up",
       {{"\xB1\xD7\xB8\xB2.png"},
        {"\xB1\xD7\xB8\xB2.bb", kImageAge},
        {"\xB1\xD7.jpg"},
        {"plain.png"},
        {"plain.bb", kImageAge}},
       {"\xB1\xD7.jpg"},
       false},
      {"a name the code page cannot hold: the searches of before",
       {{"x?.png", kImageAge, kAttrArchive, false, "", false}, {"y.png"}, {"y.bb", kImageAge - 2}},
       {"x?.png", "y.png"},
       false},
      {"no image", {{"notes.bb"}, {"main.log"}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Plant(c.entries);
    std::vector<std::string> expected;
    for (const char* kind : {"jpg", "png", "pdf"}) {
      for (const std::string& name : ByLookups(kind)) expected.push_back(name);
    }
    EXPECT_EQ(expected, c.started) << "the rule itself";
    calls.clear();
    files.lookups = 0;
    for (const char* kind : {"jpg", "png", "pdf"}) tex->ExtractBoundingBoxes(kind);
    EXPECT_EQ(Started(), expected);
    EXPECT_EQ(files.lookups == 0, c.from_listing_alone) << files.lookups << " lookups";
  }
}

// Ten images of each kind, no stem shared, each with a .bb: every other
// one aged `odd_box`, the rest as old as their image.
std::vector<Entry> ThirtyImages(std::int64_t odd_box) {
  std::vector<Entry> entries;
  for (int i = 0; i < 30; ++i) {
    const std::string stem = "f" + std::to_string(i);
    const std::string image = stem + (i % 3 == 0 ? ".jpg" : i % 3 == 1 ? ".png" : ".pdf");
    const std::string box = stem + ".bb";
    entries.emplace_back(image.c_str());
    entries.emplace_back(box.c_str(), i % 2 ? odd_box : kImageAge);
  }
  return entries;
}

TEST_F(BoxListing, WithEveryBoxUpToDateTheFolderIsReadOnceAndNothingLookedUp) {
  Plant(ThirtyImages(kImageAge + 2));
  calls.clear();
  files.lookups = 0;
  tex->DoAction(MakeBB);
  EXPECT_EQ(calls.StartingWith("ListFolder"), std::vector<std::string>{"ListFolder C:\\w"});
  EXPECT_TRUE(calls.StartingWith("FindFiles").empty());
  EXPECT_EQ(files.lookups, 0u);
  EXPECT_TRUE(calls.StartingWith("StartProcess").empty());
}

TEST_F(BoxListing, APassThatStartedExtractbbHasTheFolderReadAgain) {
  // Stale images of every kind, no stem shared: the jpg pass and the png
  // pass each start extractbb, so the png and pdf passes read the folder
  // again; the passes look up nothing by name.
  Plant(ThirtyImages(kImageAge - 2));
  calls.clear();
  files.lookups = 0;
  tex->DoAction(MakeBB);
  EXPECT_EQ(calls.StartingWith("ListFolder").size(), 3u);
  EXPECT_TRUE(calls.StartingWith("FindFiles").empty());
  EXPECT_EQ(files.lookups, 0u);
  EXPECT_EQ(calls.StartingWith("StartProcess").size(), 3u);  // 5 stale of each kind
}

TEST_F(BoxListing, AfterTheQuestionAboutSubfoldersTheFolderIsReadAgain) {
  // The answer may come much later: an image added meanwhile is seen.
  files.AddDir("C:\\w\\figures");
  Plant({{"early.png"}});
  ui.answers = {kAnswerNo};
  ui.while_shown = [this] { files.AddFile("C:\\w\\late.png", "", kImageAge); };
  calls.clear();
  tex->DoAction(MakeBB);
  // Read before the question, after it, and after the png pass's run.
  EXPECT_EQ(calls.StartingWith("ListFolder").size(), 3u);
  EXPECT_EQ(Started(), (std::vector<std::string>{"early.png", "late.png"}));
}

TEST_F(BoxListing, APathLongerThanTheSystemsBufferIsLookedUp) {
  // Near the limit the lookups by name decide, as before: the listing
  // would find a file a lookup by that name cannot.
  const std::string deep = "C:\\w\\" + std::string(240, 'd');
  files.AddDir(deep);
  files.AddFile(deep + "\\thesis.tex", "");
  tex = Bound(deep + "\\thesis.tex");
  const std::string stem(12, 's');
  files.AddFile(deep + "\\" + stem + ".png", "", kImageAge);
  files.AddFile(deep + "\\" + stem + ".bb", "", kImageAge);
  files.AddFile(deep + "\\short.png", "", kImageAge);
  files.AddFile(deep + "\\short.bb", "", kImageAge);
  calls.clear();
  files.lookups = 0;
  tex->ExtractBoundingBoxes("png");
  EXPECT_TRUE(Started().empty());
  // 245 + 1 + 16 = 262: the long name's three lookups, and only those.
  EXPECT_EQ(files.lookups, 3u);
}

// extractbb as the real one works: a .bb beside each image it is given,
// written as it runs, so newer than any image here.
constexpr std::int64_t kWritten = kImageAge + 100;

class BoxPasses : public BoxListing {
 protected:
  BoxPasses() {
    programs.on_start = [this](const std::string& command_line, const std::string&) {
      const std::string program = std::string(kExtractbb) + " ";
      if (command_line.compare(0, program.size(), program) != 0) return;
      Extractbb(NamesOf(command_line.substr(program.size())));
    };
  }

  // One extractbb run over `names` as a batch carries them; the first run
  // also lets `added_while_running` appear in the folder.
  void Extractbb(const std::vector<std::string>& names) {
    for (std::string name : names) {
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
      if (name.compare(0, 2, ".\\") == 0) name = name.substr(2);
      files.AddFile("C:\\w\\" + BoundingBoxName(name), "", kWritten);
    }
    Plant(added_while_running);
    added_while_running.clear();
  }

  // The rule pass by pass: each kind's search and lookups by name made
  // when the pass runs, after the runs of the passes before it have ended;
  // the names in batches of 20.
  std::vector<std::vector<std::string>> ByTheRule() {
    std::vector<std::vector<std::string>> runs;
    for (const char* kind : {"jpg", "png", "pdf"}) {
      const std::vector<std::string> names = ByLookups(kind);
      for (std::size_t at = 0; at < names.size(); at += 20) {
        runs.emplace_back(names.begin() + at,
                          names.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(names.size(), at + std::size_t{20})));
        Extractbb(runs.back());
      }
    }
    return runs;
  }

  std::vector<Entry> added_while_running;
};

std::vector<Entry> Numbered(const char* prefix, int count, const char* extension) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(100 + i) + extension;
    entries.emplace_back(name.c_str());
  }
  return entries;
}

std::vector<std::string> NumberedNames(const char* prefix, int from, int to,
                                       const char* extension) {
  std::vector<std::string> names;
  for (int i = from; i < to; ++i) names.push_back(prefix + std::to_string(100 + i) + extension);
  return names;
}

TEST_F(BoxPasses, EachPassSeesTheBoxesTheEarlierPassesMade) {
  using RunList = std::vector<std::vector<std::string>>;
  struct PassCase {
    const char* what;
    std::vector<Entry> entries;
    std::vector<Entry> added;  // appear while the first run goes
    RunList runs;
  };
  std::vector<Entry> twenty_one_stems = Numbered("s", 21, ".jpg");
  for (const Entry& e : Numbered("s", 21, ".png")) twenty_one_stems.push_back(e);
  const PassCase cases[] = {
      {"one stem in every kind, and a png of its own",
       {{"Plot.jpg"}, {"Plot.png"}, {"Plot.pdf"}, {"Map.png"}},
       {},
       {{"Plot.jpg"}, {"Map.png"}}},
      {"stems differing in case",
       {{"a.JPG"}, {"A.png"}, {"B.PNG"}, {"b.pdf"}},
       {},
       {{"a.JPG"}, {"B.PNG"}}},
      {"a stale .bb made new by the jpg pass",
       {{"x.jpg"}, {"x.png"}, {"x.pdf"}, {"x.bb", kImageAge - 2}},
       {},
       {{"x.jpg"}}},
      {"a png newer than the .bb the jpg pass wrote",
       {{"y.jpg"}, {"y.png", kWritten + 2}},
       {},
       {{"y.jpg"}, {"y.png"}}},
      {"two batches of jpg make every png up to date",
       twenty_one_stems,
       {},
       {NumberedNames("s", 0, 20, ".jpg"), NumberedNames("s", 20, 21, ".jpg")}},
      {"images added while the first run goes",
       {{"first.jpg"}},
       {{"late.png"}, {"late.pdf"}, {"later.jpg"}},
       {{"first.jpg"}, {"late.png"}}},
      {"an option-like name and a leading blank across kinds",
       {{"-1.jpg"}, {"-1.png"}, {" s.png"}, {" s.pdf"}},
       {},
       {{".\\-1.jpg"}, {"\" s.png\""}}},
      {"a name the code page cannot hold: the searches of each pass",
       {{"q?.jpg", kImageAge, kAttrArchive, false, "", false}, {"q?.png"}, {"r.pdf"}},
       {},
       {{"q?.jpg"}, {"r.pdf"}}},
      {"nothing stale", {{"n.jpg"}, {"n.png"}, {"n.bb", kImageAge}}, {}, {}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Plant(c.entries);
    added_while_running = c.added;
    const RunList expected = ByTheRule();
    EXPECT_EQ(expected, c.runs) << "the rule itself";
    ClearFolder();
    Plant(c.entries);
    added_while_running = c.added;
    calls.clear();
    tex->RunExtractBB();
    EXPECT_EQ(Runs(), expected);
  }
}

// Names extractbb would read as options, or whose leading blank it would
// lose, reach it as the files they are; whether they are up to date is
// decided as for any name.
TEST_F(BoxPasses, NamesThatReadAsOptionsArePassedAsFiles) {
  struct NameCase {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> started;
  };
  const NameCase cases[] = {
      {"option-like and blank-led names, stale or without .bb",
       {{"-1.png"},
        {"--help.png"},
        {"--help.bb", kImageAge - 2},
        {" lead.png"},
        {"-a b.png"},
        {"plain.png"}},
       {".\\-1.png", ".\\--help.png", "\" lead.png\"", "\".\\-a b.png\"", "plain.png"}},
      {"up to date by the same rule",
       {{"-2.png"}, {"-2.bb", kImageAge}, {" up.png"}, {" up.bb", kImageAge + 2}},
       {}},
      {"through the system's searches too",
       {{"-3.png"}, {" s.png"}, {"w?.jpg", kImageAge, kAttrArchive, false, "", false}},
       {"w?.jpg", ".\\-3.png", "\" s.png\""}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Plant(c.entries);
    const std::vector<std::vector<std::string>> by_the_rule = ByTheRule();
    ClearFolder();
    Plant(c.entries);
    calls.clear();
    tex->RunExtractBB();
    std::vector<std::string> sorted_started = Started();
    std::vector<std::string> sorted_expected = c.started;
    std::sort(sorted_started.begin(), sorted_started.end());
    std::sort(sorted_expected.begin(), sorted_expected.end());
    EXPECT_EQ(sorted_started, sorted_expected);
    // And as the rule passes them: kind by kind, each in the system's
    // order, in the same starts.
    EXPECT_EQ(Runs(), by_the_rule);
  }
}

}  // namespace
}  // namespace pelvane::testing
