// The version list of Tovarin.exe and the host window's title.
#include <gtest/gtest.h>

#include "fake_files.h"
#include "front/host_window.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

// Checks how the host window is found. GetVersionInfo turns a program's version resource into a
// flat list of lines, HostWindowTitle picks two of them by position to form a title, and
// FindHostWindow looks for a window of that title and puts its handle into the TTeX. The first two
// run directly on a FakeFiles, the last on the fixture's fake files and windows.
const char kExe[] = "C:\\Marsilia\\bin\\Tovarin.exe";
using Values = std::map<std::string, std::string>;

// The size is fixed because the list shows it: the expected line "VersionInfoSize = 1676" comes
// from here.
FakeFiles::VersionResource Resource(std::vector<std::pair<std::string, Values>> translations) {
  FakeFiles::VersionResource r;
  r.size = 1676;
  r.translations = std::move(translations);
  return r;
}

class HostWindow : public ProjectTest {};

TEST(HostVersionList, VersionListLayouts) {
  CallLog calls;
  FakeFiles files(calls);
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    bool present;
    FakeFiles::VersionResource resource;
    Lines lines;
  };
  // It does have a translation, so a list that stops after the size line can only come from the
  // unreadable flag.
  FakeFiles::VersionResource unreadable = Resource({{"041204B0", {}}});
  unreadable.unreadable = true;
  // Values is a sorted map with Comments first, yet "last" is expected last: the lines follow
  // GetVersionInfo's own key order. An empty value still takes a line, an absent key takes none.
  const Case cases[] = {
      {"no version resource", false, {}, Lines{"No version information found"}},
      // A failed read of the resource ends the list.
      {"unreadable resource", true, unreadable, Lines{"VersionInfoSize = 1676"}},
      // A table too short for one entry gives no translation either.
      {"no translation table", true, Resource({}), Lines{"VersionInfoSize = 1676", ""}},
      {"one translation", true,
       Resource({{"041204B0",
                  {{"CompanyName", "Vesko"},
                   {"FileVersion", "3.1"},
                   {"FileDescription", ""},
                   {"Comments", "last"}}}}),
       Lines{"VersionInfoSize = 1676", "Translation=041204B0", "Vesko", "", "3.1", "last",
             "<EOL>"}},
      {"two translations", true,
       Resource({{"041204B0", {{"InternalName", "K"}}}, {"040904B0", {{"InternalName", "E"}}}}),
       Lines{"VersionInfoSize = 1676", "Translation=041204B0", "K", "<EOL>", "Translation=040904B0",
             "E", "<EOL>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.versions.clear();
    if (c.present) files.versions[kExe] = c.resource;
    // The line already there shows that GetVersionInfo appends and does not clear the list.
    Lines list{"kept"};
    GetVersionInfo(files, kExe, list);
    Lines expected{"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(list, expected);
  }
}

TEST(HostVersionList, TitleFromLinesFourAndSix) {
  CallLog calls;
  FakeFiles files(calls);
  struct Case {
    const char* name;
    Values values;
    const char* title;  // "" when it cannot be formed
  };
  const Case cases[] = {
      {"five keys",
       {{"CompanyName", "C"},
        {"FileDescription", "D"},
        {"FileVersion", "3.1.4"},
        {"InternalName", "I"},
        {"LegalCopyright", " 2011 Vesko"}},
       "Tovarin for Marsilia ver 3.1.4 (c) 2011 Vesko"},
      {"FileDescription missing: the values move up",
       {{"CompanyName", "C"},
        {"FileVersion", "3.1.4"},
        {"InternalName", "I"},
        {"LegalCopyright", "L"}},
       "Tovarin for Marsilia ver I (c)<EOL>"},
      {"FileDescription empty: positions stay",
       {{"CompanyName", "C"},
        {"FileDescription", ""},
        {"FileVersion", "3.1.4"},
        {"InternalName", "I"},
        {"LegalCopyright", "L"}},
       "Tovarin for Marsilia ver 3.1.4 (c)L"},
      {"only three keys: too short", {{"CompanyName", "C"}, {"FileVersion", "3"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.versions[kExe] = Resource({{"041204B0", c.values}});
    std::vector<std::string> list;
    GetVersionInfo(files, kExe, list);
    EXPECT_EQ(HostWindowTitle("Marsilia", list), c.title);
  }
}

TEST_F(HostWindow, FindHostWindowSetsTheHandleOnlyWhenFound) {
  files.versions[kExe] = Resource({{"041204B0",
                                    {{"CompanyName", "C"},
                                     {"FileDescription", "D"},
                                     {"FileVersion", "3.1"},
                                     {"InternalName", "I"},
                                     {"LegalCopyright", "V"}}}});
  windows.titles.clear();
  windows.titles["Tovarin for Marsilia ver 3.1 (c)V"] = kHost;
  TTeX tex(os);
  // Set beforehand so that the check below shows FindHostWindow clearing it.
  tex.WaitForTools = true;
  FindHostWindow(tex);
  EXPECT_EQ(tex.HostWindow, kHost);
  EXPECT_FALSE(tex.WaitForTools);
  // Settings were read (kpsewhich started first, missing keys written)
  // before the window is looked for; kpsewhich's answers are not waited
  // for here (the run collects them after its work).
  std::vector<std::string> order;  // each step once, in the order it came
  for (const std::string& call : calls) {
    for (const char* step : {"ProfileString", "StartCaptured", "ReadCaptured", "FindWindow"}) {
      // Only a repeat of the step just before is dropped, so a step that came back after another
      // would be listed twice and fail the comparison.
      if (call.rfind(step, 0) == 0 && (order.empty() || order.back() != step)) {
        order.push_back(step);
      }
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"StartCaptured", "ProfileString", "FindWindow"}));
  EXPECT_EQ(calls.StartingWith("StartCaptured").size(), 2u);

  // The title can still be formed here, but no window bears it.
  windows.titles.clear();
  TTeX other(os);
  other.WaitForTools = true;
  FindHostWindow(other);
  EXPECT_EQ(other.HostWindow, 0u);
  EXPECT_FALSE(other.WaitForTools);
}

TEST_F(HostWindow, TooShortListLooksForNoWindow) {
  files.versions.clear();
  TTeX tex(os);
  tex.WaitForTools = true;
  FindHostWindow(tex);
  EXPECT_TRUE(calls.StartingWith("FindWindow").empty());
  EXPECT_EQ(tex.HostWindow, 0u);
  EXPECT_FALSE(tex.WaitForTools);
  EXPECT_EQ(calls.StartingWith("StartCaptured").size(), 2u);  // settings still read
}

}  // namespace
}  // namespace pelvane::testing
