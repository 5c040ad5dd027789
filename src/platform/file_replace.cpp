#include "platform/file_replace.h"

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

}  // namespace pelvane
