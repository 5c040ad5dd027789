/*
 * Imitates profile files, whole-file edits, named locks and the registry with tables in memory.
 * File contents live in the table of the file fake, under normalized names, so an edit made here
 * is what that fake holds afterwards. Profile reads parse the stored bytes anew at each call, so
 * they see the latest edit. EditFileBytes supplies the single steps of an edit and leaves their
 * order to EditInPlace, then turns its end into a Replacement. Test hooks run between the steps,
 * to let a file change at an awkward moment.
 */
#include "fake_settings_stores.h"

#include "platform/file_replace.h"
#include "project/text.h"

namespace pelvane::testing {
namespace {

class FakeLock : public HeldLock {
 public:
  FakeLock(std::string name, std::vector<std::string>* calls)
      : name_(std::move(name)), calls_(calls) {}
  // The lock is held as long as this object lives, so the place of this entry in the log shows
  // which calls ran under the lock.
  ~FakeLock() override { calls_->push_back("Unlock " + name_); }

 private:
  std::string name_;
  std::vector<std::string>* calls_;
};

// Bytes shorter than the mark, an empty file included, compare unequal and are taken as they are.
bool IsUtf16File(const std::string& bytes) { return bytes.compare(0, 2, "\xFF\xFE") == 0; }

// The profile functions' reading of a file: lines end at CR LF, LF or a
// lone CR; names match without regard to case; a UTF-16 file is read as
// text.
std::vector<std::string> SplitLines(const std::string& bytes, bool reads_utf8_mark = false) {
  std::string text = IsUtf16File(bytes) ? FromUtf16File(bytes) : bytes;
  // Unless the caller asks for it, the mark is not taken off here and the three bytes stay at the
  // front of the first line.
  if (reads_utf8_mark && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line end, so the LF is skipped; otherwise an empty line would follow
      // each line. "a\rb\r\nc" gives a, b and c.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // A last line without a line end still counts, while a line end at the close of the file adds no
  // empty line.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

bool SectionHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return false;
  // What follows the bracket is ignored: "[ A ] note" gives "A". The name is written only when the
  // line is a header.
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  // The first equals sign divides the line, so a value may hold more of them: k="a=b" gives the
  // key k and the value a=b.
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  // As the profile functions do: one pair of surrounding quotes goes.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

}  // namespace

// The fallback stands for a missing file, one held open, a missing section or a missing key. A key
// with nothing after its equals sign is found, though, and gives an empty string. If a key is
// there twice, the first one wins.
std::string FakeSettingsStores::ProfileString(const std::string& file, const std::string& section,
                                              const std::string& key, const std::string& fallback) {
  calls_.push_back("ProfileString " + section + " " + key);
  auto it = files_.table.find(files_.Normalize(file));
  if (it == files_.table.end() || it->second.held_open) return fallback;
  bool in_section = false;
  for (const std::string& line : SplitLines(it->second.bytes, reads_utf8_mark)) {
    std::string name, k, v;
    // Headers are tested first, as a line such as "[x]=1" would pass as a key line too.
    if (SectionHeader(line, name)) {
      if (in_section) break;  // the first section of the name alone
      in_section = EqualsIgnoreCase(name, section);
    } else if (in_section && KeyLine(line, k, v) && EqualsIgnoreCase(k, key)) {
      // A longer value is cut to its first 2047 bytes; the fallback is returned uncut.
      return v.substr(0, 2047);
    }
  }
  return fallback;
}

// Gives the keys in file order, with duplicates kept. A missing file, one held open and a missing
// section all give an empty list. Unlike ProfileString, this leaves nothing in the call log.
std::vector<std::string> FakeSettingsStores::ProfileKeys(const std::string& file,
                                                         const std::string& section) {
  std::vector<std::string> keys;
  auto it = files_.table.find(files_.Normalize(file));
  if (it == files_.table.end() || it->second.held_open) return keys;
  bool in_section = false;
  for (const std::string& line : SplitLines(it->second.bytes, reads_utf8_mark)) {
    std::string name, k, v;
    if (SectionHeader(line, name)) {
      if (in_section) break;  // the first section of the name alone
      in_section = EqualsIgnoreCase(name, section);
    } else if (in_section && KeyLine(line, k, v)) {
      keys.push_back(k);
    }
  }
  return keys;
}

bool FakeSettingsStores::ReadFileBytes(const std::string& name, std::string& bytes) {
  calls_.push_back("ReadFileBytes " + name);
  auto it = files_.table.find(files_.Normalize(name));
  // The end test has to come first, as the others look into the entry. On failure the caller's
  // bytes are left as they were.
  if (it == files_.table.end() || files_.dirs.count(it->first) || it->second.held_open ||
      Fails("ReadFileBytes"))
    return false;
  bytes = it->second.bytes;
  return true;
}

Replacement FakeSettingsStores::EditFileBytes(const std::string& name, const BytesEdit& edit) {
  calls_.push_back("EditFileBytes " + name);
  Replacement result;
  const std::string full = files_.Normalize(name);
  // A folder, a read-only file and a hard-linked one are refused before any step runs, so no
  // temporary is made for them. A file held open is left to the read and replace steps, which look
  // again each time they run.
  if (files_.dirs.count(full)) {
    result.block = WriteBlock::Folder;
    return result;
  }
  {
    auto it = files_.table.find(full);
    if (it != files_.table.end() && it->second.read_only) {
      result.block = WriteBlock::ReadOnly;
      return result;
    }
    if (it != files_.table.end() && it->second.links > 1) {
      result.block = WriteBlock::HardLinked;
      return result;
    }
  }
  // These three carry state from one step to the next. The steps capture them by reference, which
  // holds because EditInPlace is called before this method returns.
  std::string temporary;
  FileContent backup;
  std::int64_t age = 1000;
  // The system's layer's steps, on the fake drive; the rule is the
  // program's own.
  EditSteps steps;
  steps.read = [&](FileContent& current) {
    current.reset();
    auto it = files_.table.find(full);
    // A missing file is a good read without content, which keeps a file yet to be made apart from
    // one that cannot be read.
    if (it == files_.table.end()) return true;
    if (it->second.held_open || Fails("ReadFileBytes")) return false;
    current = it->second.bytes;
    // Remembered so that the file put in place keeps the age of the one it replaces; a new file
    // gets 1000.
    age = it->second.age;
    return true;
  };
  steps.write_temporary = [&](const std::string& bytes) {
    if (!files_.dirs.count(DirectoryPart(full))) return false;
    // As the system's layer does: the bytes go to a file made new beside
    // the name, never over one there.
    temporary = MakeTemporary(full, process_id,
                              [this, &bytes](const std::string& candidate) -> std::uint32_t {
                                // Folders count as taken too, and the answer kFileExists tells
                                // MakeTemporary that this candidate cannot be used.
                                const std::string at = files_.Normalize(candidate);
                                if (files_.table.count(at) || files_.dirs.count(at)) {
                                  return replace_error::kFileExists;
                                }
                                files_.AddFile(at, bytes, 1000);
                                return 0;
                              });
    if (temporary.empty()) return false;
    // Runs once the new bytes are in the temporary and before the replace, so a test can change
    // the file in between.
    if (before_check) before_check();
    return true;
  };
  steps.delete_temporary = [&]() { files_.table.erase(temporary); };
  steps.put_in_place = [&](bool) {
    calls_.push_back("ReplaceFileBytes " + name);
    ReplaceEnd end = ReplaceEnd::Replaced;
    auto it = files_.table.find(full);
    if (Fails("ReplaceFileBytes") || (it != files_.table.end() && it->second.held_open)) {
      // A refused replace leaves the name as it was and takes the temporary away, so nothing
      // remains of the attempt.
      files_.table.erase(temporary);
      end = ReplaceEnd::Unchanged;
    } else if (replace_keeps_aside) {
      // The old file is gone and the new bytes stay under the temporary name, whose path is
      // reported as kept_at. With name_taken_with set, another file has meanwhile taken the name.
      files_.table.erase(full);
      files_.table[temporary].age = age;
      end = ReplaceEnd::KeptAside;
      if (name_taken_with) {
        files_.AddFile(full, *name_taken_with, age);
        end = ReplaceEnd::KeptAsideNameTaken;
      }
    } else {
      // The order matters: the new bytes are copied out before their entry is erased, and the old
      // ones go to backup before AddFile writes over them. Without an old file, backup is not set
      // here.
      const std::string bytes = files_.table[temporary].bytes;
      files_.table.erase(temporary);
      if (it != files_.table.end()) backup = it->second.bytes;
      files_.AddFile(full, bytes, age);
    }
    // Runs after each of the ends above, a refused replace included.
    if (after_replace) after_replace();
    return end;
  };
  // What the replace displaced, as the system's layer keeps it under a
  // backup name; a save put back goes in the name's place the same way.
  steps.read_backup = [&](FileContent& displaced) {
    // Without content when the replace displaced no file.
    displaced = backup;
    return true;
  };
  steps.delete_backup = [&]() { backup.reset(); };
  steps.keep_backup = [&]() {
    // temporary now names the backup file, so that kept_at leads to the displaced bytes instead of
    // the erased temporary.
    temporary = full + ".1.pelvane-old";
    files_.AddFile(temporary, backup.value_or(""), age);
    backup.reset();
  };
  steps.put_back = [&](bool) {
    auto it = files_.table.find(full);
    // Taken before AddFile overwrites it, as the two change places: with B under the name and A in
    // backup, the name ends with A and backup with B.
    const FileContent displaced =
        it == files_.table.end() ? FileContent() : FileContent(it->second.bytes);
    files_.AddFile(full, backup.value_or(""), age);
    backup = displaced;
    return ReplaceEnd::Replaced;
  };
  switch (EditInPlace(steps, edit, 3)) {
    case EditEnd::Replaced: result.status = Replacement::Status::Replaced; break;
    case EditEnd::Unneeded: result.status = Replacement::Status::Unneeded; break;
    case EditEnd::Unreadable: result.block = WriteBlock::HeldOpen; break;
    // Told by a look at the name afterwards (a missing folder is none).
    case EditEnd::NotWritten: break;
    case EditEnd::Unchanged: break;
    case EditEnd::Changing: result.block = WriteBlock::Changing; break;
    case EditEnd::KeptAside:
    case EditEnd::KeptAsideNameTaken:
      result.status = Replacement::Status::KeptAside;
      result.kept_at = temporary;
      // Looked up in the table rather than taken from the end, so one branch serves both ends and
      // the answer tells how things stand now.
      result.name_taken = files_.table.count(full) != 0;
      break;
  }
  return result;
}

// The first reason that applies is the answer, so a file both read-only and held open is ReadOnly.
// The tests below the lookup need an entry, which is why NoFile comes before them.
WriteBlock FakeSettingsStores::WhyNotWritable(const std::string& name) {
  calls_.push_back("WhyNotWritable " + name);
  const std::string full = files_.Normalize(name);
  if (files_.dirs.count(full)) return WriteBlock::Folder;
  auto it = files_.table.find(full);
  if (it == files_.table.end()) return WriteBlock::NoFile;
  if (it->second.read_only) return WriteBlock::ReadOnly;
  if (it->second.held_open) return WriteBlock::HeldOpen;
  if (it->second.links > 1) return WriteBlock::HardLinked;
  // A file the replace refuses refuses a write-open too, unless the test
  // says it opens.
  return Fails("ReplaceFileBytes") && !Fails("WriteOpenSucceeds") ? WriteBlock::Unknown
                                                                  : WriteBlock::Opens;
}

// The number passed in is not used: the lock is given or refused at once, without waiting. on_lock
// runs before that is decided, so it runs for a refused lock as well.
std::unique_ptr<HeldLock> FakeSettingsStores::LockNamed(const std::string& name, std::uint32_t) {
  calls_.push_back("LockNamed " + name);
  if (on_lock) on_lock();
  if (Fails("LockNamed")) return nullptr;
  return std::make_unique<FakeLock>(name, &calls_);
}

std::string FakeSettingsStores::RegistryPath(RegistryRoot root, const std::string& key,
                                             const std::string& value, RegistryView view) {
  // Both arrays are indexed by the enumerators' numbers, so they have to stay in the order of
  // RegistryRoot and RegistryView.
  const char* names[] = {"HKCR", "HKCU", "HKLM"};
  const char* views[] = {"", "(64)", "(32)"};
  // One leading backslash is dropped, so "\Software\X" and "Software\X" name the same entry. With
  // root HKCU, value Path and the first view, both give "HKCU\Software\X\Path"; the second view
  // makes it "HKCU(64)\Software\X\Path".
  std::string k = key.size() && key[0] == '\\' ? key.substr(1) : key;
  return std::string(names[static_cast<int>(root)]) + views[static_cast<int>(view)] + "\\" + k +
         "\\" + value;
}

RegistryText FakeSettingsStores::RegistryReadText(RegistryRoot root, const std::string& key,
                                                  const std::string& value, RegistryView view) {
  const std::string path = RegistryPath(root, key, value, view);
  calls_.push_back("RegistryReadText " + path);
  // A test has to plant its text under the path exactly as RegistryPath builds it, view mark
  // included. A path not planted gives a default RegistryText.
  auto it = registry.find(path);
  return it == registry.end() ? RegistryText{} : it->second;
}

bool FakeSettingsStores::RegistryWriteDword(RegistryRoot root, const std::string& key,
                                            const std::string& value, std::uint32_t data) {
  const std::string path = RegistryPath(root, key, value);
  calls_.push_back("RegistryWriteDword " + path + "=" + std::to_string(data));
  if (Fails("RegistryWriteDword")) return false;
  // Writes go to a table of their own, so RegistryReadText does not see them. A failing write is
  // in the log with its data but leaves this table unchanged.
  written_dwords[path] = data;
  return true;
}

}  // namespace pelvane::testing
