// Which Input: name stands for the edited file, and how the others differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synctex/input_names.h"

namespace pelvane {
namespace synctex {
namespace {

// Two names are the same input when they differ only in ASCII case, slash direction and "."
// segments. A dot counts only as a whole segment: "/./" goes, also when repeated or leading, while
// "x." and ".tex" keep theirs.
TEST(SyncTeXInputNames, TheViewersEquivalence) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\doc\\ch1.tex", "c:/DOC/ch1.TEX", true},
      {"C:/doc/./ch1.tex", "C:\\doc\\ch1.tex", true},
      {"C:/doc/././ch1.tex", "C:/doc/ch1.tex", true},
      {"./ch1.tex", "ch1.tex", true},
      {".\\sub\\ch1.tex", "sub/ch1.tex", true},
      {"C:/doc/sub/../ch1.tex", "C:/doc/ch1.tex", false},  // no ".." taken back
      {"C:/doc//ch1.tex", "C:/doc/ch1.tex", false},
      {"ch1.tex", "C:/doc/ch1.tex", false},  // no relative name made absolute
      {"C:/doc/x./ch1.tex", "C:/doc/x/ch1.tex", false},
      {"C:/doc/.tex", "C:/doc/tex", false},
      {"C:/\xc9t\xe9/a.tex", "C:/\xe9T\xc9/a.tex", false},  // ASCII case only
      {"C:/PROGRA~1/a.tex", "C:/Program Files/a.tex", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(SameInputName(c.a, c.b), c.same);
    // Swapped arguments must give the same answer, so a rule applied to one side only would fail
    // here.
    EXPECT_EQ(SameInputName(c.b, c.a), c.same);
  }
}

TEST(SyncTeXInputNames, TagsOfAName) {
  const std::vector<Input> inputs = {{1, "C:/doc/./main.tex"},
                                     {2, "C:/doc/./ch1.tex"},
                                     {3, "C:/doc/ch1.tex"},
                                     {4, "C:/doc/ch2.tex"}};
  // One file can be listed under several tags. Both spellings of ch1.tex match, and the tags come
  // in input order.
  EXPECT_EQ(TagsOf(inputs, "c:\\doc\\CH1.tex"), (std::vector<int>{2, 3}));
  // Of the matching tags 2 and 3 the last one is taken.
  EXPECT_EQ(ViewerTag(inputs, "c:\\doc\\CH1.tex"), 3);
  // 0 means that no input has this name.
  EXPECT_EQ(ViewerTag(inputs, "C:\\doc\\ch3.tex"), 0);
}

TEST(SyncTeXInputNames, ClosestInputsAndWhatDiffers) {
  const std::vector<Input> inputs = {
      {1, "C:/proj/./main.tex"},
      {2, "C:/proj/build/chapters/intro.tex"},
      {3, "C:/proj/chapters/../chapters/intro.tex"},
      {4, "chapters/intro.tex"},
      {5, "../other/chapters/intro.tex"},
      {6, "C:/PROJEC~1/chapters/intro.tex"},
      {7, "/mnt/c/proj/chapters/intro.tex"},
      {8, "/home/u/proj/chapters/intro.tex"},
      {9, "/c/proj/chapters/intro.tex"},
      {10, "C:/proj//chapters/intro.tex"},
      {11, "C:/proj/chapters/INTRO.TEX"},        // the edited file itself: not listed
      {12, "C:/proj/build/chapters/intro.tex"},  // the same name again: its last tag
      {13, "C:/proj/chapters/intro.bak"},
  };
  using D = Difference;
  // An empty resolved means that no Windows path could be formed, as for /home/u, which names no
  // drive; same_file is then false.
  struct Expected {
    int tag;
    std::vector<Difference> differences;
    const char* resolved;
    bool same_file;
  };
  // Names that resolve to the edited file come first, then those sharing more folders with it: 8
  // shares proj and chapters, the last three only chapters. Input 12 stands before 5 because its
  // name first appears as tag 2.
  const std::vector<Expected> expected = {
      {3, {D::kDotDot}, "C:\\proj\\chapters\\intro.tex", true},
      {4, {D::kRelativeName}, "C:\\proj\\chapters\\intro.tex", true},
      {7, {D::kUnixPath}, "C:\\proj\\chapters\\intro.tex", true},
      {9, {D::kUnixPath}, "C:\\proj\\chapters\\intro.tex", true},
      {10, {D::kSpelling}, "C:\\proj\\chapters\\intro.tex", true},
      {8, {D::kUnixPath, D::kOtherFolder}, "", false},
      {12, {D::kOtherFolder}, "C:\\proj\\build\\chapters\\intro.tex", false},
      {5, {D::kRelativeName, D::kDotDot, D::kOtherFolder}, "C:\\other\\chapters\\intro.tex", false},
      {6, {D::kShortName}, "C:\\PROJEC~1\\chapters\\intro.tex", false},
  };
  // The last argument is the folder relative names start from: "../other" taken from C:\proj gives
  // C:\other.
  std::vector<CloseInput> closest =
      ClosestInputs(inputs, "C:\\proj\\chapters\\intro.tex", "C:\\proj");
  // Stops the test on a wrong count, since the loop indexes both lists.
  ASSERT_EQ(closest.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(closest[i].name);
    EXPECT_EQ(closest[i].tag, expected[i].tag);
    EXPECT_EQ(closest[i].differences, expected[i].differences);
    EXPECT_EQ(closest[i].resolved, expected[i].resolved);
    EXPECT_EQ(closest[i].same_file, expected[i].same_file);
  }
  EXPECT_EQ(closest[0].common_folders, 3);  // C:, proj, chapters
  // Folders are counted back from the file name: chapters matches, then build against proj ends
  // the count, though C: and proj also match from the front.
  EXPECT_EQ(closest[6].common_folders, 1);  // chapters
}

TEST(SyncTeXInputNames, NothingCloseForAnotherFileName) {
  const std::vector<Input> inputs = {{1, "C:/proj/./main.tex"}};
  EXPECT_TRUE(ClosestInputs(inputs, "C:\\proj\\intro.tex", "C:\\proj").empty());
  // A path ending in a backslash has no file name, so nothing can be close to it.
  EXPECT_TRUE(ClosestInputs(inputs, "C:\\proj\\", "C:\\proj").empty());
  EXPECT_STREQ(DifferenceText(Difference::kShortName), "a short 8.3 name");
}

}  // namespace
}  // namespace synctex
}  // namespace pelvane
