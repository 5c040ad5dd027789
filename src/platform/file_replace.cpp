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

std::string TemporaryName(const std::string& name, std::uint32_t process_id, int attempt) {
  std::string number = std::to_string(process_id);
  if (attempt > 0) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%03d", attempt);
    number += counter;
  }
  return name + "." + number + ".pelvane-new";
}

std::string MakeTemporary(const std::string& name, std::uint32_t process_id,
                          const std::function<std::uint32_t(const std::string&)>& create_new) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::string temporary = TemporaryName(name, process_id, attempt);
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
    if (LeftTheNameEmpty(error)) break;
    if (!HeldForAMoment(error) || attempt >= tries) {
      steps.delete_temporary();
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
    switch (steps.put_in_place(current.has_value())) {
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
