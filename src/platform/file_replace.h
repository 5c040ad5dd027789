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
// Nothing was moved.
constexpr std::uint32_t kUnableToRemoveReplaced = 1175;
// Without a backup name: the old file is gone, the new bytes are still
// under the temporary name. With one: nothing was moved.
constexpr std::uint32_t kUnableToMoveReplacement = 1176;
// The old file was moved to another name (the backup name, when one was
// given); the new bytes are still under the temporary name.
constexpr std::uint32_t kUnableToMoveReplacement2 = 1177;
}  // namespace replace_error

// The name of a temporary file beside `name`, by try: the process id
// first, then the id followed by a three-digit counter, each as
// "<name>.<digits>.pelvane-new". Only digits stand between the two dots,
// in every name tried and in the names of earlier runs (the id alone):
// that is how settings a half-done replace left are recognised.
std::string TemporaryName(const std::string& name, std::uint32_t process_id, int attempt,
                          const std::string& ending = ".pelvane-new");

// The ending of the backup names a replace gives the file it displaces
// ("<name>.<digits>.pelvane-old"): not the kept settings' ending, so that
// a backup is never read as settings a half-done replace left.
constexpr char kBackupEnding[] = ".pelvane-old";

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
                          const std::function<std::uint32_t(const std::string&)>& create_new,
                          const std::string& ending = ".pelvane-new");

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
  // `replace` names a backup (ReplaceFile's lpBackupFileName): 1176 then
  // leaves both files under their names, and is tried again like 1175.
  bool with_backup = false;
  // The file put in place is another program's save: never deleted, not
  // even when the replace is refused.
  bool keep_source = false;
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
// moment (sharing, lock, access, 1175; 1176 with a backup name). After
// 1176 without a backup name or 1177 the old name is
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
  // When a file was there, the replace names a backup made under a fresh
  // name, which then holds what the replace displaced.
  std::function<ReplaceEnd(bool exists)> put_in_place;
  // Deletes the file the last put moved (the temporary file, or a save put
  // back), when it is still under its own name.
  std::function<void()> delete_temporary;
  // What the last put's backup holds: nothing when it made none (a move to
  // a free name); false when it cannot be read.
  std::function<bool(FileContent& displaced)> read_backup;
  std::function<void()> delete_backup;
  // The backup goes back in the name's place: PutInPlace on it, over the
  // file there (`over_a_file`, again with a fresh backup) or to the empty
  // name, and never deleted (ReplaceSteps::keep_source). From then on it is
  // the file the later steps name as moved.
  std::function<ReplaceEnd(bool over_a_file)> put_back;
  // The backup stays where it is, as the file that holds the settings: the
  // later steps name it as the file moved (and as the one kept aside).
  std::function<void()> keep_backup;
};

enum class EditEnd {
  Replaced,    // the edited bytes are under the name
  Unneeded,    // the file as it stands needs no change; nothing was written
  Unreadable,  // the file is there but could not be read; nothing was written
  NotWritten,  // no temporary file could be made beside it; nothing was written
  Unchanged,   // the replace was refused (PutInPlace); the old file is whole
  Changing,    // the file changed after every read of `tries`; nothing was written
  // As PutInPlace's; the file kept is the one the steps last named as
  // moved (the temporary file, or a backup holding another program's save).
  KeptAside,
  KeptAsideNameTaken,
};

// Edits a file by whole replace, never over bytes it has not read: the
// file is read, `edit` makes the new bytes, they are written beside it,
// and just before the replace the file is read again. When it no longer
// holds what was read (another program saved it meanwhile), the temporary
// file goes and the edit is made again on what it holds now, up to `tries`
// times. A file that appears where there was none is treated the same way.
//
// A save in the instant between that look and the replace is seen after
// it: the replace keeps what it displaced under a backup name, and a
// backup that differs from the bytes the edit was made on holds another
// program's save. It is put back in the name's place (again with a backup,
// so that a save over the new bytes meanwhile is seen the same way, up to
// `tries` times) and the edit is made again on it. The edit's bytes never
// stay where they displaced a save: when the tries run out the name holds
// the newest save (Changing), and a save that cannot be put back stays
// under its backup name, as the file kept aside (KeptAsideNameTaken when
// the name holds a file, KeptAside when it is empty).
EditEnd EditInPlace(const EditSteps& steps, const BytesEdit& edit, int tries);

}  // namespace pelvane
