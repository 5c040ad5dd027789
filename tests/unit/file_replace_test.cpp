// The rule that puts a new INI file in place, for each failure ReplaceFile
// documents, on a simulated folder: what ends up under the name, what is
// left behind.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "platform/file_replace.h"

namespace pelvane {
namespace {

constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kAlreadyExists = 183;
constexpr std::uint32_t kInvalidParameter = 87;

// The name, the temporary file beside it and the name ReplaceFile moves the
// old file to on 1177; each step does what the system documents.
struct Folder {
  std::optional<std::string> name{"old"};
  std::optional<std::string> temporary{"new"};
  std::optional<std::string> moved_aside;
  std::vector<std::uint32_t> replace_errors;  // one per try; 0 once used up
  int move_failures = 0;                      // tries of the move that fail
  // Another program saves a file under the emptied name before the move;
  // the move then fails with this code.
  std::optional<std::uint32_t> other_saves_with;
  int replaces = 0, moves = 0, pauses = 0;

  ReplaceSteps Steps() {
    ReplaceSteps steps;
    steps.replace = [this]() -> std::uint32_t {
      const std::uint32_t error =
          replaces < static_cast<int>(replace_errors.size()) ? replace_errors[replaces] : 0;
      ++replaces;
      if (!name) return kFileNotFound;
      if (error == 0) {
        name = temporary;
        temporary.reset();
      } else if (error == replace_error::kUnableToMoveReplacement) {
        name.reset();
      } else if (error == replace_error::kUnableToMoveReplacement2) {
        moved_aside = name;
        name.reset();
      }
      if (other_saves_with && !name) name = "other's";
      return error;
    };
    steps.move_to_name = [this]() -> std::uint32_t {
      ++moves;
      if (name) return other_saves_with.value_or(kAlreadyExists);
      if (move_failures > 0) {
        --move_failures;
        return replace_error::kSharingViolation;
      }
      name = temporary;
      temporary.reset();
      return 0;
    };
    steps.delete_temporary = [this]() { temporary.reset(); };
    steps.pause = [this]() { ++pauses; };
    return steps;
  }
};

TEST(PutInPlace, EachDocumentedFailureWithTheRecoveryWorkingOrNot) {
  using replace_error::kSharingViolation;
  using replace_error::kUnableToMoveReplacement;
  using replace_error::kUnableToMoveReplacement2;
  using replace_error::kUnableToRemoveReplaced;
  const std::uint32_t k1175 = kUnableToRemoveReplaced, k1176 = kUnableToMoveReplacement,
                      k1177 = kUnableToMoveReplacement2;
  constexpr int kTries = 5;
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> replace_errors;
    int move_failures;
    ReplaceEnd end;
    std::optional<std::string> under_name, temporary, moved_aside;
    int replaces;
    int moves;  // tries of the move to the name
  };
  const Case cases[] = {
      {"replaced at once", {}, 0, ReplaceEnd::Replaced, "new", none, none, 1, 0},
      {"1175, then replaced", {k1175, k1175}, 0, ReplaceEnd::Replaced, "new", none, none, 3, 0},
      {"1175 every time",
       {k1175, k1175, k1175, k1175, k1175},
       0,
       ReplaceEnd::Unchanged,
       "old",
       none,
       none,
       kTries,
       0},
      {"1176, the move works", {k1176}, 0, ReplaceEnd::Replaced, "new", none, none, 1, 1},
      {"1176, the move works on its third try",
       {k1176},
       2,
       ReplaceEnd::Replaced,
       "new",
       none,
       none,
       1,
       3},
      {"1176, the move never works",
       {k1176},
       99,
       ReplaceEnd::KeptAside,
       none,
       "new",
       none,
       1,
       kTries},
      {"1177, the move works", {k1177}, 0, ReplaceEnd::Replaced, "new", none, "old", 1, 1},
      {"1177, the move never works",
       {k1177},
       99,
       ReplaceEnd::KeptAside,
       none,
       "new",
       "old",
       1,
       kTries},
      {"1175, then 1176, the move never works",
       {k1175, k1176},
       99,
       ReplaceEnd::KeptAside,
       none,
       "new",
       none,
       2,
       kTries},
      {"held open for a moment",
       {kSharingViolation},
       0,
       ReplaceEnd::Replaced,
       "new",
       none,
       none,
       2,
       0},
      {"held open all along", std::vector<std::uint32_t>(kTries, kSharingViolation), 0,
       ReplaceEnd::Unchanged, "old", none, none, kTries, 0},
      // A range of the old file locked for a moment, or its delete refused
      // for a moment (a scanner that has it open): tried again as well.
      {"locked for a moment",
       {replace_error::kLockViolation, replace_error::kLockViolation},
       0,
       ReplaceEnd::Replaced,
       "new",
       none,
       none,
       3,
       0},
      {"access refused for a moment",
       {replace_error::kAccessDenied},
       0,
       ReplaceEnd::Replaced,
       "new",
       none,
       none,
       2,
       0},
      {"access refused all along", std::vector<std::uint32_t>(kTries, replace_error::kAccessDenied),
       0, ReplaceEnd::Unchanged, "old", none, none, kTries, 0},
      {"a failure no wait mends",
       {kFileNotFound},
       0,
       ReplaceEnd::Unchanged,
       "old",
       none,
       none,
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.replace_errors = c.replace_errors;
    folder.move_failures = c.move_failures;
    EXPECT_EQ(PutInPlace(folder.Steps(), kTries), c.end);
    EXPECT_EQ(folder.name, c.under_name);
    EXPECT_EQ(folder.temporary, c.temporary);
    EXPECT_EQ(folder.moved_aside, c.moved_aside);
    // ReplaceFile is not tried again over an empty name: it would fail
    // for the missing file, and that failure must not cost the new bytes.
    EXPECT_EQ(folder.replaces, c.replaces);
    // Every try the rule allows is made before the new bytes are left aside.
    EXPECT_EQ(folder.moves, c.moves);
    EXPECT_EQ(folder.pauses, folder.replaces - 1 + (folder.moves > 0 ? folder.moves - 1 : 0));
  }
}

// Between the replace that emptied the name and the move, another program
// saved its own file there: no try can succeed, the tries stop, and
// neither file is lost.
TEST(PutInPlace, ANameTakenByAnotherProgramStopsTheTries) {
  constexpr int kTries = 5;
  constexpr std::uint32_t kFileExists = replace_error::kFileExists;
  for (const std::uint32_t replace_code :
       {replace_error::kUnableToMoveReplacement, replace_error::kUnableToMoveReplacement2}) {
    for (const std::uint32_t move_code : {kFileExists, kAlreadyExists}) {
      SCOPED_TRACE(std::to_string(replace_code) + ", then " + std::to_string(move_code));
      Folder folder;
      folder.replace_errors = {replace_code};
      folder.other_saves_with = move_code;
      EXPECT_EQ(PutInPlace(folder.Steps(), kTries), ReplaceEnd::KeptAsideNameTaken);
      EXPECT_EQ(folder.name, std::optional<std::string>("other's"));
      EXPECT_EQ(folder.temporary, std::optional<std::string>("new"));
      EXPECT_EQ(folder.moves, 1);
      EXPECT_EQ(folder.pauses, 0);
    }
  }
}

// The temporary file is made under the first name no file holds, never
// over one: an earlier run's file under the same process id (its kept
// settings) keeps its bytes, and a failure that is no clash ends the tries.
TEST(MakeTemporary, TheFirstFreeNameIsMadeAndNoFileIsOpened) {
  const std::string ini = "C:\\bin\\Tovarin.ini";
  struct Case {
    const char* name;
    std::map<std::string, std::uint32_t> refusing;  // name -> the error its creation gives
    std::string made;                               // "": none
    int tries;
  };
  const std::string first = ini + ".4242.pelvane-new";
  const std::string second = ini + ".4242001.pelvane-new";
  const std::string third = ini + ".4242002.pelvane-new";
  const Case cases[] = {
      {"a free name", {}, first, 1},
      {"an earlier run's file under the id", {{first, replace_error::kFileExists}}, second, 2},
      {"two names held, one as 183",
       {{first, replace_error::kFileExists}, {second, replace_error::kAlreadyExists}},
       third,
       3},
      {"a failure that is no clash", {{first, replace_error::kAccessDenied}}, "", 1},
      {"every name held", {}, "", kTemporaryNameTries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool every_name_held = c.tries == kTemporaryNameTries;
    std::vector<std::string> tried;
    const std::string made =
        MakeTemporary(ini, 4242, [&](const std::string& candidate) -> std::uint32_t {
          tried.push_back(candidate);
          if (every_name_held) return replace_error::kFileExists;
          const auto refused = c.refusing.find(candidate);
          return refused == c.refusing.end() ? 0 : refused->second;
        });
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(tried.size(), static_cast<std::size_t>(c.tries));
    // Every name tried is another, each of the form the kept settings are
    // known by: digits alone between the name and ".pelvane-new".
    for (std::size_t i = 0; i < tried.size(); ++i) {
      EXPECT_EQ(tried[i], TemporaryName(ini, 4242, static_cast<int>(i)));
      const std::string digits =
          tried[i].substr(ini.size() + 1, tried[i].size() - ini.size() - 1 - 12);
      EXPECT_EQ(tried[i].compare(tried[i].size() - 12, 12, ".pelvane-new"), 0) << tried[i];
      EXPECT_FALSE(digits.empty());
      EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << tried[i];
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(tried[i], tried[j]);
    }
  }
}

// The edit of a file by whole replace, on a simulated file: another
// program's saves land between the read and the replace; what the name
// holds at the end, and whether a temporary file is left.
TEST(EditInPlace, ASaveBeforeTheReplaceIsEditedInItsTurn) {
  constexpr int kTries = 3;
  const std::optional<std::string> none;
  enum class Put { Works, Refused, RefusedAsAFileAppeared, KeptAside };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // before the edit
    std::vector<std::string> saves;   // one per write of the new bytes, before the check
    bool unreadable, unreadable_at_check, no_temporary, needs_no_change;
    Put put;
    EditEnd end;
    std::optional<std::string> after;  // what the name holds
    int edits;                         // the edits made
  };
  const Case cases[] = {
      {"a new file", none, {}, false, false, false, false, Put::Works, EditEnd::Replaced, "+k", 1},
      {"edited", "a", {}, false, false, false, false, Put::Works, EditEnd::Replaced, "a+k", 1},
      {"saved once before the replace",
       "a",
       {"b"},
       false,
       false,
       false,
       false,
       Put::Works,
       EditEnd::Replaced,
       "b+k",
       2},
      {"saved twice",
       "a",
       {"b", "c"},
       false,
       false,
       false,
       false,
       Put::Works,
       EditEnd::Replaced,
       "c+k",
       3},
      // The last save stays whole; nothing of the edit is written.
      {"saved before every replace",
       "a",
       {"b", "c", "d"},
       false,
       false,
       false,
       false,
       Put::Works,
       EditEnd::Changing,
       "d",
       kTries},
      {"made while a new one was written",
       none,
       {"b"},
       false,
       false,
       false,
       false,
       Put::Works,
       EditEnd::Replaced,
       "b+k",
       2},
      {"made after the look, before the move",
       none,
       {},
       false,
       false,
       false,
       false,
       Put::RefusedAsAFileAppeared,
       EditEnd::Replaced,
       "theirs+k",
       2},
      {"no change needed",
       "a",
       {},
       false,
       false,
       false,
       true,
       Put::Works,
       EditEnd::Unneeded,
       "a",
       1},
      {"unreadable", "a", {}, true, false, false, false, Put::Works, EditEnd::Unreadable, "a", 0},
      {"unreadable at the look before the replace",
       "a",
       {},
       false,
       true,
       false,
       false,
       Put::Works,
       EditEnd::Unreadable,
       "a",
       1},
      {"no temporary file",
       "a",
       {},
       false,
       false,
       true,
       false,
       Put::Works,
       EditEnd::NotWritten,
       "a",
       1},
      // Not tried again: a refused replace is refused again.
      {"the replace is refused",
       "a",
       {},
       false,
       false,
       false,
       false,
       Put::Refused,
       EditEnd::Unchanged,
       "a",
       1},
      {"kept aside",
       "a",
       {},
       false,
       false,
       false,
       false,
       Put::KeptAside,
       EditEnd::KeptAside,
       none,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> file = c.file, temporary;
    int reads = 0, writes = 0, edits = 0;
    bool first_put = true;
    EditSteps steps;
    steps.read = [&](FileContent& current) {
      ++reads;
      // The second read of each try is the look before the replace.
      if (c.unreadable || (c.unreadable_at_check && reads == 2)) return false;
      current = file;
      return true;
    };
    steps.write_temporary = [&](const std::string& bytes) {
      if (c.no_temporary) return false;
      temporary = bytes;
      if (writes < static_cast<int>(c.saves.size())) file = c.saves[writes];
      ++writes;
      return true;
    };
    steps.delete_temporary = [&]() { temporary.reset(); };
    // This folder keeps no backup (the rows with one are below).
    steps.read_backup = [](FileContent& displaced) {
      displaced.reset();
      return true;
    };
    steps.delete_backup = []() {};
    steps.keep_backup = []() {};
    steps.put_back = [](bool) { return ReplaceEnd::Unchanged; };
    steps.put_in_place = [&](bool exists) {
      EXPECT_EQ(exists, file.has_value());
      const Put put = first_put ? c.put : Put::Works;
      first_put = false;
      switch (put) {
        case Put::Works: file = temporary; break;
        case Put::RefusedAsAFileAppeared: file = "theirs"; [[fallthrough]];
        case Put::Refused: temporary.reset(); return ReplaceEnd::Unchanged;
        case Put::KeptAside: file.reset(); return ReplaceEnd::KeptAside;
      }
      temporary.reset();
      return ReplaceEnd::Replaced;
    };
    const BytesEdit edit = [&](const FileContent& current) -> std::optional<std::string> {
      ++edits;
      if (c.needs_no_change) return std::nullopt;
      return current.value_or("") + "+k";
    };
    EXPECT_EQ(EditInPlace(steps, edit, kTries), c.end);
    EXPECT_EQ(file, c.after);
    EXPECT_EQ(edits, c.edits);
    // A temporary file stays only where the new bytes are the only copy.
    EXPECT_EQ(temporary.has_value(), c.end == EditEnd::KeptAside);
  }
}

// A folder on which ReplaceFile names a backup: each put is PutInPlace
// on steps that do what the system documents for each code, and another
// program saves the file at the moments a row names.
struct BackupDisk {
  FileContent name{"a"};
  std::map<std::string, std::string> files;  // every other name in the folder
  std::string source;                        // the file the next put moves
  std::string backup;                        // the last put's backup
  int temporaries = 0, backups = 0, calls = 0;
  std::vector<std::uint32_t> replace_errors;  // one per ReplaceFile call; 0 once used up
  int move_failures = 0;                      // moves to the name that fail (sharing)
  bool name_taken_at_move = false;            // another program's file there first
  // Another program's saves, in order; "" for none at that moment: after
  // an edit's bytes are written (before the look), just before a
  // ReplaceFile of an edit's bytes, just before one that puts a save back.
  std::vector<std::string> look_saves, instant_saves, put_back_saves;
  std::size_t looks = 0, instants = 0, put_backs = 0;
  std::string newest;  // the last save made

  void SaveFrom(const std::vector<std::string>& saves, std::size_t& next) {
    if (next < saves.size() && !saves[next].empty()) {
      name = saves[next];
      newest = saves[next];
    }
    ++next;
  }

  std::uint32_t Move() {
    if (name_taken_at_move && !name) name = "theirs";
    if (name) return kAlreadyExists;
    if (move_failures > 0) {
      --move_failures;
      return replace_error::kSharingViolation;
    }
    name = files[source];
    files.erase(source);
    return 0;
  }

  ReplaceEnd Put(bool over_a_file, bool keep_source) {
    backup = over_a_file ? "backup" + std::to_string(++backups) : "";
    ReplaceSteps steps;
    steps.replace = [this, over_a_file]() -> std::uint32_t {
      const std::uint32_t error =
          calls < static_cast<int>(replace_errors.size()) ? replace_errors[calls] : 0;
      ++calls;
      // A move to the free name, as the layer makes it.
      if (!over_a_file) return Move();
      if (source.compare(0, 4, "temp") == 0) {
        SaveFrom(instant_saves, instants);
      } else {
        SaveFrom(put_back_saves, put_backs);
      }
      if (!name) return kFileNotFound;
      if (error == 0) {
        files[backup] = *name;
        name = files[source];
        files.erase(source);
      } else if (error == replace_error::kUnableToMoveReplacement2) {
        files[backup] = *name;
        name.reset();
      }
      return error;
    };
    steps.move_to_name = [this]() { return Move(); };
    steps.delete_temporary = [this]() { files.erase(source); };
    steps.pause = []() {};
    steps.with_backup = over_a_file;
    steps.keep_source = keep_source;
    const ReplaceEnd end = PutInPlace(steps, 5);
    if (end == ReplaceEnd::Unchanged) backup.clear();
    return end;
  }

  EditSteps Steps() {
    EditSteps steps;
    steps.read = [this](FileContent& current) {
      current = name;
      return true;
    };
    steps.write_temporary = [this](const std::string& bytes) {
      source = "temp" + std::to_string(++temporaries);
      files[source] = bytes;
      SaveFrom(look_saves, looks);
      return true;
    };
    steps.delete_temporary = [this]() { files.erase(source); };
    steps.put_in_place = [this](bool exists) { return Put(exists, false); };
    steps.read_backup = [this](FileContent& displaced) {
      displaced.reset();
      if (!backup.empty()) displaced = files.at(backup);
      return true;
    };
    steps.delete_backup = [this]() {
      files.erase(backup);
      backup.clear();
    };
    steps.keep_backup = [this]() {
      source = backup;
      backup.clear();
    };
    steps.put_back = [this](bool over_a_file) {
      source = backup;
      return Put(over_a_file, true);
    };
    return steps;
  }
};

// The edit of a file by whole replace where ReplaceFile keeps what it
// displaced under a backup name: another program's save at each moment
// (before the last look, in the instant between it and the replace,
// between the replace and the put-back, every time) and each documented
// failure of each replace. The newest save is never lost: it is under the
// name (edited, or as saved) or, told, in the one file kept beside it; the
// edit's bytes never stay where they displaced a save.
TEST(EditInPlace, ASaveInTheInstantBeforeTheReplaceIsPutBackAndEdited) {
  constexpr int kTries = 3;
  const std::uint32_t k1175 = replace_error::kUnableToRemoveReplaced,
                      k1176 = replace_error::kUnableToMoveReplacement,
                      k1177 = replace_error::kUnableToMoveReplacement2;
  const std::vector<std::uint32_t> k1175x5(5, k1175), k1176x5(5, k1176);
  const std::optional<std::string> none;
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::vector<std::string> look_saves, instant_saves, put_back_saves;
    std::vector<std::uint32_t> replace_errors;
    int move_failures;
    bool name_taken_at_move;
    EditEnd end;
    std::optional<std::string> after;  // under the name
    Files left;                        // every other file
  };
  const std::vector<std::uint32_t> ok;
  const Case cases[] = {
      {"no save", {}, {}, {}, ok, 0, false, EditEnd::Replaced, "a+k", {}},
      {"a save before the look", {"s1"}, {}, {}, ok, 0, false, EditEnd::Replaced, "s1+k", {}},
      {"a save in the instant before the replace",
       {},
       {"s1"},
       {},
       ok,
       0,
       false,
       EditEnd::Replaced,
       "s1+k",
       {}},
      {"a save in the instant, holding the key",
       {},
       {"s1+k"},
       {},
       ok,
       0,
       false,
       EditEnd::Unneeded,
       "s1+k",
       {}},
      {"a save in the instant on the second edit",
       {"s1"},
       {"s2"},
       {},
       ok,
       0,
       false,
       EditEnd::Replaced,
       "s2+k",
       {}},
      {"a save between the replace and the put-back",
       {},
       {"s1"},
       {"s2"},
       ok,
       0,
       false,
       EditEnd::Replaced,
       "s2+k",
       {}},
      // The tries run out with the newest save under the name, as saved.
      {"a save before every look",
       {"s1", "s2", "s3"},
       {},
       {},
       ok,
       0,
       false,
       EditEnd::Changing,
       "s3",
       {}},
      {"a save in the instant every time",
       {},
       {"s1", "s2", "s3"},
       {},
       ok,
       0,
       false,
       EditEnd::Changing,
       "s3",
       {}},
      // Every put-back displaces a newer save: the newest stays in its
      // backup, told; the name holds the one before it, never the edit.
      {"a save before every put-back",
       {},
       {"s1"},
       {"s2", "s3", "s4"},
       ok,
       0,
       false,
       EditEnd::KeptAsideNameTaken,
       "s3",
       {{"backup4", "s4"}}},
      // The edit's own replace fails.
      {"1175 every time", {}, {}, {}, k1175x5, 0, false, EditEnd::Unchanged, "a", {}},
      {"1176, nothing moved, every time",
       {},
       {},
       {},
       k1176x5,
       0,
       false,
       EditEnd::Unchanged,
       "a",
       {}},
      {"1176 once", {}, {}, {}, {k1176}, 0, false, EditEnd::Replaced, "a+k", {}},
      {"1177, the move works", {}, {}, {}, {k1177}, 0, false, EditEnd::Replaced, "a+k", {}},
      {"1177, the move never works",
       {},
       {},
       {},
       {k1177},
       99,
       false,
       EditEnd::KeptAside,
       none,
       {{"temp1", "a+k"}}},
      {"1177, the name taken",
       {},
       {},
       {},
       {k1177},
       0,
       true,
       EditEnd::KeptAsideNameTaken,
       "theirs",
       {{"temp1", "a+k"}}},
      {"1177 after a save in the instant",
       {},
       {"s1"},
       {},
       {k1177},
       0,
       false,
       EditEnd::Replaced,
       "s1+k",
       {}},
      {"1177 after a save in the instant, the moves never work",
       {},
       {"s1"},
       {},
       {k1177},
       99,
       false,
       EditEnd::KeptAside,
       none,
       {{"backup1", "s1"}}},
      {"1177 after a save in the instant, the name taken",
       {},
       {"s1"},
       {},
       {k1177},
       0,
       true,
       EditEnd::KeptAsideNameTaken,
       "theirs",
       {{"backup1", "s1"}}},
      // The put-back fails: the save stays, told, in its backup.
      {"the put-back: 1175 every time",
       {},
       {"s1"},
       {},
       {0, k1175, k1175, k1175, k1175, k1175},
       0,
       false,
       EditEnd::KeptAsideNameTaken,
       "a+k",
       {{"backup1", "s1"}}},
      {"the put-back: 1176 every time",
       {},
       {"s1"},
       {},
       {0, k1176, k1176, k1176, k1176, k1176},
       0,
       false,
       EditEnd::KeptAsideNameTaken,
       "a+k",
       {{"backup1", "s1"}}},
      {"the put-back: a failure no wait mends",
       {},
       {"s1"},
       {},
       {0, kInvalidParameter},
       0,
       false,
       EditEnd::KeptAsideNameTaken,
       "a+k",
       {{"backup1", "s1"}}},
      {"the put-back: 1177, the move works",
       {},
       {"s1"},
       {},
       {0, k1177},
       0,
       false,
       EditEnd::Replaced,
       "s1+k",
       {}},
      {"the put-back: 1177, the move never works",
       {},
       {"s1"},
       {},
       {0, k1177},
       99,
       false,
       EditEnd::KeptAside,
       none,
       {{"backup1", "s1"}}},
      {"the put-back: 1177, the name taken",
       {},
       {"s1"},
       {},
       {0, k1177},
       0,
       true,
       EditEnd::KeptAsideNameTaken,
       "theirs",
       {{"backup1", "s1"}}},
      // The edit after a put-back is refused: the save stays as saved.
      {"the edit after a put-back: 1175 every time",
       {},
       {"s1"},
       {},
       {0, 0, k1175, k1175, k1175, k1175, k1175},
       0,
       false,
       EditEnd::Unchanged,
       "s1",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupDisk disk;
    disk.look_saves = c.look_saves;
    disk.instant_saves = c.instant_saves;
    disk.put_back_saves = c.put_back_saves;
    disk.replace_errors = c.replace_errors;
    disk.move_failures = c.move_failures;
    disk.name_taken_at_move = c.name_taken_at_move;
    const BytesEdit edit = [](const FileContent& current) -> std::optional<std::string> {
      const std::string bytes = current.value_or("");
      if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "+k") == 0) return std::nullopt;
      return bytes + "+k";
    };
    EXPECT_EQ(EditInPlace(disk.Steps(), edit, kTries), c.end);
    EXPECT_EQ(disk.name, c.after);
    EXPECT_EQ(disk.files, c.left);
    // The file kept aside is the one the steps name last.
    if (c.end == EditEnd::KeptAside || c.end == EditEnd::KeptAsideNameTaken) {
      ASSERT_EQ(c.left.size(), 1u);
      EXPECT_EQ(disk.source, c.left.begin()->first);
    }
    if (!disk.newest.empty()) {
      bool survives = disk.name == disk.newest || disk.name == disk.newest + "+k" ||
                      disk.newest.find("+k") != std::string::npos;
      for (const auto& file : disk.files) survives = survives || file.second == disk.newest;
      EXPECT_TRUE(survives) << "the newest save, " << disk.newest;
    }
  }
}

}  // namespace
}  // namespace pelvane
