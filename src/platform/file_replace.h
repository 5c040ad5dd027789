// Putting a freshly written temporary file in the place of a file, and
// what to do after each failure ReplaceFile documents. A pure rule: the
// Windows layer supplies the steps, so that every documented code, those
// Wine never returns among them, is decided and tested on any host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelvane {

// The system's error codes the rule decides on (winerror.h values).
namespace replace_error {
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kLockViolation = 33;
// A move to the name found a file there.
constexpr std::uint32_t kFileExists = 80;
constexpr std::uint32_t kAlreadyExists = 183;
// ReplaceFile without a backup name: nothing was moved.
constexpr std::uint32_t kUnableToRemoveReplaced = 1175;
// The old file is gone; the new bytes are still under the temporary name.
constexpr std::uint32_t kUnableToMoveReplacement = 1176;
// The old file was moved to another name; the new bytes are still under
// the temporary name.
constexpr std::uint32_t kUnableToMoveReplacement2 = 1177;
}  // namespace replace_error

// The name of a temporary file beside `name`, by try: the process id
// first, then the id followed by a three-digit counter, each as
// "<name>.<digits>.pelvane-new". Only digits stand between the two dots,
// in every name tried and in the names of earlier runs (the id alone):
// that is how settings a half-done replace left are recognised.
std::string TemporaryName(const std::string& name, std::uint32_t process_id, int attempt);

// Names tried for a temporary file before the replace is given up.
constexpr int kTemporaryNameTries = 100;

// Creates the temporary file for `name` under a name no file holds:
// `create_new` creates the file it is given only when nothing of that name
// exists (CREATE_NEW), returning 0 or the system's error code. A name
// already held (80, 183) is passed over for the next; any other failure
// ends the tries. Returns the name made, "" when none was. A file found
// under a name is never opened, so an earlier run's file there (its kept
// settings, under the same process id) stays as it is.
std::string MakeTemporary(const std::string& name, std::uint32_t process_id,
                          const std::function<std::uint32_t(const std::string&)>& create_new);

struct ReplaceSteps {
  // Puts the temporary file in the name's place (ReplaceFile over an
  // existing file, a move to a free name): 0, or the system's error code.
  std::function<std::uint32_t()> replace;
  // Moves the temporary file to the name, never over a file there: 0, or
  // the system's error code.
  std::function<std::uint32_t()> move_to_name;
  std::function<void()> delete_temporary;
  // The wait between two tries.
  std::function<void()> pause;
};

enum class ReplaceEnd {
  Replaced,   // the new bytes are under the name; no temporary file is left
  Unchanged,  // the old file is whole; the temporary file was deleted
  KeptAside,  // the name may hold nothing; the temporary file holds the new bytes and stays
  // As KeptAside, but another program has put a file under the name since
  // the old one was taken away: that file is left as it is.
  KeptAsideNameTaken,
};

// Tries `replace` up to `tries` times while the old file is held for a
// moment (sharing, lock, access, 1175). After 1176 or 1177 the old name is
// empty and the temporary file is the only whole copy: it is moved to the
// name (up to `tries` times) and never deleted; a move that finds a file
// at the name stops the tries.
ReplaceEnd PutInPlace(const ReplaceSteps& steps, int tries);

// What a file holds: its bytes, or nothing when there is no file.
using FileContent = std::optional<std::string>;

// The change an edit makes: the bytes the file is to hold, given what it
// holds; nothing when it needs no change.
using BytesEdit = std::function<std::optional<std::string>(const FileContent& current)>;

struct EditSteps {
  // What the file holds now; false when it is there but cannot be read.
  std::function<bool(FileContent& current)> read;
  // Writes the bytes to a temporary file made new beside the file; false
  // when none could be made or written (nothing is left then).
  std::function<bool(const std::string& bytes)> write_temporary;
  // Puts the temporary file in the file's place (PutInPlace); `exists`: a
  // file was there when it was read.
  std::function<ReplaceEnd(bool exists)> put_in_place;
  std::function<void()> delete_temporary;
};

enum class EditEnd {
  Replaced,    // the edited bytes are under the name
  Unneeded,    // the file as it stands needs no change; nothing was written
  Unreadable,  // the file is there but could not be read; nothing was written
  NotWritten,  // no temporary file could be made beside it; nothing was written
  Unchanged,   // the replace was refused (PutInPlace); the old file is whole
  Changing,    // the file changed after every read of `tries`; nothing was written
  KeptAside,   // as PutInPlace's
  KeptAsideNameTaken,
};

// Edits a file by whole replace, never over bytes it has not read: the
// file is read, `edit` makes the new bytes, they are written beside it,
// and just before the replace the file is read again. When it no longer
// holds what was read (another program saved it meanwhile), the temporary
// file goes and the edit is made again on what it holds now, up to `tries`
// times. A file that appears where there was none is treated the same way.
EditEnd EditInPlace(const EditSteps& steps, const BytesEdit& edit, int tries);

}  // namespace pelvane
