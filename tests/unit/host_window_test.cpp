// The version list of Tovarin.exe and the host window's title.
#include <gtest/gtest.h>

#include "front/host_window.h"
#include "project_fixture.h"

namespace pelvane::testing {
namespace {

const char kExe[] = "C:\\Marsilia\\bin\\Tovarin.exe";
const std::string kKorean = std::string("\x12\x04\xB0\x04", 4);
const std::string kEnglish = std::string("\x09\x04\xB0\x04", 4);

FakeOs::VersionResource Resource(const std::string& table,
                                 std::vector<std::pair<std::string, std::string>> values) {
  FakeOs::VersionResource r;
  r.size = 1676;
  r.values["\\VarFileInfo\\Translation"] = table;
  for (auto& [key, value] : values) r.values["\\StringFileInfo\\" + key] = value;
  return r;
}

class HostWindow : public ProjectTest {};

TEST_F(HostWindow, VersionListLayouts) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    bool present;
    FakeOs::VersionResource resource;
    Lines lines;
  };
  const Case cases[] = {
      {"no version resource", false, {}, Lines{"No version information found"}},
      {"no translation table", true, Resource("", {}), Lines{"VersionInfoSize = 1676", ""}},
      {"a partial translation entry", true, Resource("\x12\x04", {}),
       Lines{"VersionInfoSize = 1676", ""}},
      {"one translation", true,
       Resource(kKorean, {{"041204B0\\CompanyName", "Vesko"},
                          {"041204B0\\FileVersion", "3.1"},
                          {"041204B0\\FileDescription", ""},
                          {"041204B0\\Comments", "last"}}),
       Lines{"VersionInfoSize = 1676", "Translation=041204B0", "Vesko", "", "3.1", "last", "<EOL>"}},
      {"two translations", true,
       Resource(kKorean + kEnglish, {{"041204B0\\InternalName", "K"}, {"040904B0\\InternalName", "E"}}),
       Lines{"VersionInfoSize = 1676", "Translation=041204B0", "K", "<EOL>", "Translation=040904B0",
             "E", "<EOL>"}},
      {"lower-case hex digits in the table", true, Resource(std::string("\xab\x0c\xcd\x0e", 4), {}),
       Lines{"VersionInfoSize = 1676", "Translation=0CAB0ECD", "<EOL>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.versions.clear();
    if (c.present) os.versions[kExe] = c.resource;
    Lines list{"kept"};
    GetVersionInfo(os, kExe, list);
    Lines expected{"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(list, expected);
  }
}

TEST_F(HostWindow, FailedReadOfTheResourceEndsTheList) {
  os.versions[kExe] = Resource(kKorean, {});
  os.failing.insert("VersionInfo");
  std::vector<std::string> list;
  GetVersionInfo(os, kExe, list);
  EXPECT_EQ(list, std::vector<std::string>{"VersionInfoSize = 1676"});
}

TEST_F(HostWindow, TitleFromLinesFourAndSix) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    const char* title;  // "" when it cannot be formed
  };
  const std::string k = "041204B0\\";
  const Case cases[] = {
      {"five keys",
       {{k + "CompanyName", "C"}, {k + "FileDescription", "D"}, {k + "FileVersion", "3.1.4"},
        {k + "InternalName", "I"}, {k + "LegalCopyright", " 2011 Vesko"}},
       "Tovarin for Marsilia ver 3.1.4 (c) 2011 Vesko"},
      {"FileDescription missing: the values move up",
       {{k + "CompanyName", "C"}, {k + "FileVersion", "3.1.4"}, {k + "InternalName", "I"},
        {k + "LegalCopyright", "L"}},
       "Tovarin for Marsilia ver I (c)<EOL>"},
      {"FileDescription empty: positions stay",
       {{k + "CompanyName", "C"}, {k + "FileDescription", ""}, {k + "FileVersion", "3.1.4"},
        {k + "InternalName", "I"}, {k + "LegalCopyright", "L"}},
       "Tovarin for Marsilia ver 3.1.4 (c)L"},
      {"only three keys: too short", {{k + "CompanyName", "C"}, {k + "FileVersion", "3"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.versions[kExe] = Resource(kKorean, c.values);
    std::vector<std::string> list;
    GetVersionInfo(os, kExe, list);
    EXPECT_EQ(HostWindowTitle("Marsilia", list), c.title);
  }
}

TEST_F(HostWindow, FindHostWindowSetsTheHandleOnlyWhenFound) {
  const std::string k = "041204B0\\";
  os.versions[kExe] = Resource(kKorean, {{k + "CompanyName", "C"}, {k + "FileDescription", "D"},
                                         {k + "FileVersion", "3.1"}, {k + "InternalName", "I"},
                                         {k + "LegalCopyright", "V"}});
  os.windows.clear();
  os.windows["Tovarin for Marsilia ver 3.1 (c)V"] = kHost;
  TTeX tex(os);
  tex.WaitForTools = true;
  FindHostWindow(tex);
  EXPECT_EQ(tex.HostWindow, kHost);
  EXPECT_FALSE(tex.WaitForTools);
  // Settings were read (missing keys written, kpsewhich asked) before the lookup.
  EXPECT_EQ(os.CallsStartingWith("StartCaptured").size(), 2u);

  os.windows.clear();
  TTeX other(os);
  other.WaitForTools = true;
  FindHostWindow(other);
  EXPECT_EQ(other.HostWindow, 0u);
  EXPECT_FALSE(other.WaitForTools);
}

TEST_F(HostWindow, TooShortListLooksForNoWindow) {
  os.versions.clear();
  TTeX tex(os);
  tex.WaitForTools = true;
  FindHostWindow(tex);
  EXPECT_TRUE(os.CallsStartingWith("FindWindow").empty());
  EXPECT_EQ(tex.HostWindow, 0u);
  EXPECT_FALSE(tex.WaitForTools);
  EXPECT_EQ(os.CallsStartingWith("StartCaptured").size(), 2u);  // settings still read
}

}  // namespace
}  // namespace pelvane::testing
