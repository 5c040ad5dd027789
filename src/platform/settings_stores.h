// Settings stores: INI files (through the profile functions, with the
// turns runs take at writing them), and the registry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_replace.h"

namespace pelvane {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// Which of the machine's registry views a read sees. On 64-bit Windows
// HKLM\Software has one view for 64-bit programs and one for 32-bit
// programs; a program sees its own unless it asks for the other, and a
// 64-bit viewer's installer writes into the 64-bit one. Where there is
// only one view (32-bit Windows) every choice reads it.
enum class RegistryView { Own, Of64BitPrograms, Of32BitPrograms };

struct RegistryText {
  enum class Status { Ok, Missing, NotText };
  Status status = Status::Missing;
  std::string value;        // as stored, never expanded
  bool expandable = false;  // REG_EXPAND_SZ: %variables% meant to be expanded
};

// Why a file cannot be written, as far as can be told from outside.
enum class WriteBlock {
  NoFile,    // nothing of that name (or its folder is missing)
  ReadOnly,  // a file with the read-only attribute
  HeldOpen,  // another program holds the file open without sharing it
  Folder,    // a folder of that name
  Unknown,   // a file that refuses to be opened for writing, for another reason
  // A file that opens for writing: nothing seen from outside stands in
  // the way.
  Opens,
  // A file with more than one name (hard links): a replace would leave the
  // other names with the old bytes, so it is not made.
  HardLinked,
  // Another program saved the file again after each of Pelvane's reads.
  Changing,
};

// What became of an edit of an INI file's bytes.
struct Replacement {
  enum class Status {
    Replaced,   // the new bytes are under the name
    Unneeded,   // the file as it stands needed no change; nothing was written
    Unchanged,  // the old file is whole, nothing was written, nothing is left behind
    // The name was left empty and could not be filled again: the new
    // bytes, the only whole copy of the file, are in `kept_at`.
    KeptAside,
  };
  Status status = Status::Unchanged;
  std::string kept_at;  // KeptAside: the full path of the file holding the new bytes
  // KeptAside: another program put a file under the name before ours
  // could be moved there.
  bool name_taken = false;
  // Unchanged: what stood in the way, when the edit found it out.
  std::optional<WriteBlock> block;
};

// A named lock shared by the processes of the session, held while alive.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

class SettingsStores {
 public:
  virtual ~SettingsStores() = default;
  virtual std::string ProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& fallback) = 0;
  virtual std::vector<std::string> ProfileKeys(const std::string& file,
                                               const std::string& section) = 0;
  // An INI file's bytes, whole (read, write and delete sharing); false
  // when it cannot be read.
  virtual bool ReadFileBytes(const std::string& name, std::string& bytes) = 0;
  // Edits an INI file's bytes by a whole replace (platform/file_replace.h's
  // EditInPlace): `edit` is given what the file holds and makes the new
  // bytes, which are written beside it under a name of this process's own
  // and put in its place keeping its attributes and security, once the
  // file has been read again and found as it was. A link keeps its
  // meaning: the file a symbolic link or a junction leads to is the one
  // edited, beside it, and the link stays; a file with more than one name
  // is not written. Nothing is ever written any other way: where the
  // replace cannot be made (a folder that is missing or not writable, a
  // read-only file, one another program holds open without delete
  // sharing), the file stays exactly as it was, and no temporary file is
  // left. KeptAside only when the system took the old file away and the
  // new one could not be put under its name.
  virtual Replacement EditFileBytes(const std::string& name, const BytesEdit& edit) = 0;
  // Looks (writing nothing) for the reason a file cannot be written.
  virtual WriteBlock WhyNotWritable(const std::string& name) = 0;
  // Waits at most `bound_ms` for the named lock under which runs take turns
  // at writing; nullptr when it was not had in that time.
  virtual std::unique_ptr<HeldLock> LockNamed(const std::string& name, std::uint32_t bound_ms) = 0;

  virtual RegistryText RegistryReadText(RegistryRoot root, const std::string& key,
                                        const std::string& value, RegistryView view) = 0;
  // Opens with KEY_ALL_ACCESS, creating the key when missing.
  virtual bool RegistryWriteDword(RegistryRoot root, const std::string& key,
                                  const std::string& value, std::uint32_t data) = 0;
};

}  // namespace pelvane
