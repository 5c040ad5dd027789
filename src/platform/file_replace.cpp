#include "platform/file_replace.h"

#include <cstdio>

namespace pelvane {
namespace {

bool HeldForAMoment(std::uint32_t error) {
  return error == replace_error::kSharingViolation || error == replace_error::kAccessDenied ||
         error == replace_error::kLockViolation || error == replace_error::kUnableToRemoveReplaced;
}

bool LeftTheNameEmpty(std::uint32_t error) {
  return error == replace_error::kUnableToMoveReplacement ||
         error == replace_error::kUnableToMoveReplacement2;
}

}  // namespace

std::string TemporaryName(const std::string& name, std::uint32_t process_id, int attempt,
                          const std::string& ending) {
  std::string number = std::to_string(process_id);
  if (attempt > 0) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%03d", attempt);
    number += counter;
  }
  return name + "." + number + ending;
}

std::string MakeTemporary(const std::string& name, std::uint32_t process_id,
                          const std::function<std::uint32_t(const std::string&)>& create_new,
                          const std::string& ending) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::string temporary = TemporaryName(name, process_id, attempt, ending);
    const std::uint32_t error = create_new(temporary);
    if (error == 0) return temporary;
    if (error != replace_error::kFileExists && error != replace_error::kAlreadyExists) break;
  }
  return std::string();
}

ReplaceEnd PutInPlace(const ReplaceSteps& steps, int tries) {
  for (int attempt = 1;; ++attempt) {
    const std::uint32_t error = steps.replace();
    if (error == 0) return ReplaceEnd::Replaced;
    // With a backup name, 1176 leaves both files under their names.
    const bool nothing_moved =
        steps.with_backup && error == replace_error::kUnableToMoveReplacement;
    if (LeftTheNameEmpty(error) && !nothing_moved) break;
    if (!(HeldForAMoment(error) || nothing_moved) || attempt >= tries) {
      if (!steps.keep_source) steps.delete_temporary();
      return ReplaceEnd::Unchanged;
    }
    steps.pause();
  }
  // A virus scanner that opened the fresh file is the usual cause: it lets
  // go of it soon.
  for (int attempt = 1;; ++attempt) {
    const std::uint32_t error = steps.move_to_name();
    if (error == 0) return ReplaceEnd::Replaced;
    // Another program saved its own file there meanwhile: no later try
    // can succeed, and that file is not ours to move aside.
    if (error == replace_error::kFileExists || error == replace_error::kAlreadyExists) {
      return ReplaceEnd::KeptAsideNameTaken;
    }
    if (attempt >= tries) return ReplaceEnd::KeptAside;
    steps.pause();
  }
}

namespace {

enum class Settled { Done, EditAgain, KeptAside, KeptAsideNameTaken };

// After a put of `put` over a file that held `expected` (nothing: the name
// was empty), which ended `end`: looks at what the put displaced, and puts
// another program's save found there back, until a put displaced nothing
// but what was expected.
Settled Settle(const EditSteps& steps, FileContent expected, std::string put, ReplaceEnd end,
               int tries) {
  for (int put_backs = 0;; ++put_backs) {
    FileContent displaced;
    if (!steps.read_backup(displaced)) {
      // Never deleted unread: it may hold a save.
      steps.keep_backup();
      return Settled::KeptAsideNameTaken;
    }
    // No backup where a file was replaced leaves nothing to compare, and
    // nothing there to keep.
    if (!displaced || displaced == expected) {
      if (displaced) steps.delete_backup();
      switch (end) {
        case ReplaceEnd::Replaced: return put_backs == 0 ? Settled::Done : Settled::EditAgain;
        case ReplaceEnd::KeptAside: return Settled::KeptAside;
        case ReplaceEnd::KeptAsideNameTaken:
        case ReplaceEnd::Unchanged: return Settled::KeptAsideNameTaken;
      }
    }
    // Another program saved the file in the instant before this put: its
    // save, the newest, is the backup. The file the put left under its
    // own name (1177, then no move) holds older bytes.
    if (end != ReplaceEnd::Replaced) steps.delete_temporary();
    // A file another program put at the emptied name is not ours to put a
    // save over; nor is the name, once the tries are used up.
    if (end == ReplaceEnd::KeptAsideNameTaken || put_backs >= tries) {
      steps.keep_backup();
      return end == ReplaceEnd::KeptAside ? Settled::KeptAside : Settled::KeptAsideNameTaken;
    }
    const bool over_a_file = end == ReplaceEnd::Replaced;
    expected = over_a_file ? FileContent(put) : FileContent();
    put = *displaced;
    end = steps.put_back(over_a_file);
    // Refused: the save stays under its backup name, kept aside.
    if (end == ReplaceEnd::Unchanged) {
      return over_a_file ? Settled::KeptAsideNameTaken : Settled::KeptAside;
    }
  }
}

}  // namespace

EditEnd EditInPlace(const EditSteps& steps, const BytesEdit& edit, int tries) {
  for (int attempt = 1; attempt <= tries; ++attempt) {
    FileContent current;
    if (!steps.read(current)) return EditEnd::Unreadable;
    const std::optional<std::string> edited = edit(current);
    if (!edited) return EditEnd::Unneeded;
    if (!steps.write_temporary(*edited)) return EditEnd::NotWritten;
    // The last look before the replace: the bytes the edit was made on
    // must be the ones about to be replaced.
    FileContent again;
    if (!steps.read(again)) {
      steps.delete_temporary();
      return EditEnd::Unreadable;
    }
    if (again != current) {
      steps.delete_temporary();
      continue;
    }
    const ReplaceEnd end = steps.put_in_place(current.has_value());
    if (current && end != ReplaceEnd::Unchanged) {
      // What the replace displaced tells whether a save landed after the
      // look.
      switch (Settle(steps, current, *edited, end, tries)) {
        case Settled::Done: return EditEnd::Replaced;
        case Settled::EditAgain: continue;
        case Settled::KeptAside: return EditEnd::KeptAside;
        case Settled::KeptAsideNameTaken: return EditEnd::KeptAsideNameTaken;
      }
    }
    switch (end) {
      case ReplaceEnd::Replaced: return EditEnd::Replaced;
      case ReplaceEnd::KeptAside: return EditEnd::KeptAside;
      case ReplaceEnd::KeptAsideNameTaken: return EditEnd::KeptAsideNameTaken;
      case ReplaceEnd::Unchanged: break;
    }
    // A new file's move never goes over one: a file that appeared at the
    // name since the look is edited in its turn.
    FileContent after;
    if (current || !steps.read(after) || !after) return EditEnd::Unchanged;
  }
  return EditEnd::Changing;
}

}  // namespace pelvane
