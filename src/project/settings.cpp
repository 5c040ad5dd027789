// The distribution's settings: Tovarin.ini, section [TeXSystem], and the
// fontconfig location asked of kpsewhich.
#include <algorithm>

#include "project/ini_keys.h"
#include "project/tex.h"
#include "project/text.h"

#ifndef PELVANE_UPDATE_SERVER
#define PELVANE_UPDATE_SERVER "http://faq.marsilia.org"
#endif

namespace pelvane {
namespace {

const char kSection[] = "TeXSystem";
const char kPathQuery[] = "kpsewhich --var-value=FONTCONFIG_PATH";
const char kFileQuery[] = "kpsewhich --var-value=FONTCONFIG_FILE";

bool HasKey(SettingsStores& stores, const std::string& ini, const std::string& key) {
  for (const std::string& k : stores.ProfileKeys(ini, kSection)) {
    if (EqualsIgnoreCase(k, key)) return true;
  }
  return false;
}

// Runs started together may add the same keys to the same file: they
// take turns, and each looks again under the lock whether the key is
// still missing. A turn is short; after a wait this long the run goes on
// without one rather than failing.
const char kIniLock[] = "Pelvane.Tovarin.ini";
constexpr std::uint32_t kIniLockBoundMs = 5000;

// Adds the keys the system's reading of the file lacks, under the
// writers' turn, by one edit of the file's bytes that inserts their lines,
// in the file's encoding, so that every other byte of the user's file
// stays as it was. Nothing else ever writes the file: where that edit
// cannot be made (a folder that is not writable; a file another program
// holds open; a file with more than one name), the file stays as it is and
// false says so, with the reason in `block` when the edit found it.
// Once a replace has left the user's settings under another name
// (`kept_at`), nothing more is written in this run.
bool AddMissingKeys(Os& os, const std::string& ini, std::string& kept_at, bool& name_taken,
                    std::optional<WriteBlock>& block) {
  if (KeysNotRead(os.stores, ini).empty()) return true;
  if (!kept_at.empty()) return false;
  const std::unique_ptr<HeldLock> turn = os.stores.LockNamed(kIniLock, kIniLockBoundMs);
  // What is missing is decided again on the bytes each read of the edit
  // finds: another program's save since may hold the keys, or other lines.
  const Replacement replaced =
      os.stores.EditFileBytes(ini, [&os, &ini](const FileContent& current) {
        return WithKeysInserted(os.stores, ini, current,
                                KeysToInsert(current, KeysNotRead(os.stores, ini)));
      });
  switch (replaced.status) {
    case Replacement::Status::Replaced:
    case Replacement::Status::Unneeded: return true;
    case Replacement::Status::KeptAside:
      kept_at = replaced.kept_at;
      name_taken = replaced.name_taken;
      return false;
    case Replacement::Status::Unchanged: break;
  }
  block = replaced.block;
  return false;
}

// The second line of the "Make Tovarin.ini at" message: what stands at
// that name, when something does. "Make" alone would send the user to
// make a file that is already there.
std::string WhyNotWritten(WriteBlock block) {
  switch (block) {
    case WriteBlock::Opens: break;  // nothing seen stands in the way
    case WriteBlock::ReadOnly: return "The file there is read-only.";
    case WriteBlock::HeldOpen: return "Another program holds the file there open.";
    case WriteBlock::Folder: return "There is a folder of that name, not a file.";
    case WriteBlock::Unknown: return "The file there cannot be written.";
    case WriteBlock::NoFile: break;
    case WriteBlock::HardLinked:
      return "The file there has more than one name (a hard link); Pelvane writes none of them.";
    case WriteBlock::Changing:
      return "Another program saved the file there again each time Pelvane was about to add to "
             "it.";
  }
  return std::string();
}

// A boolean is stored as an integer; a value that is not one gives the
// default.
bool ReadBool(SettingsStores& stores, const std::string& ini, const std::string& key,
              bool fallback) {
  std::optional<std::int32_t> value = ParseInt32(stores.ProfileString(ini, kSection, key, ""));
  return value ? *value != 0 : fallback;
}

// "<name>.<digits>.pelvane-new", the name a replace gives the new bytes.
bool IsKeptAsideName(const std::string& entry, const std::string& name) {
  static const std::string kEnd = ".pelvane-new";
  if (entry.size() <= name.size() + 1 + kEnd.size()) return false;
  if (!EqualsIgnoreCase(entry.substr(0, name.size() + 1), name + ".") ||
      !EqualsIgnoreCase(entry.substr(entry.size() - kEnd.size()), kEnd)) {
    return false;
  }
  const std::string digits =
      entry.substr(name.size() + 1, entry.size() - kEnd.size() - name.size() - 1);
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A program path from a settings file: one with a folder part that is not
// a full path is taken against the folder of that file, never the current
// folder (binding made it the project's). A bare name stays for the
// program search, a full path as it is.
std::string ProgramOfSettings(TTeX& tex, const std::string& settings_file,
                              const std::string& program) {
  const std::string against = AgainstFolder(program, DirectoryPart(settings_file));
  return against == program ? program : tex.Expand(against);
}

// A start whose output is there to be read.
bool IsRunning(const CaptureStart& start) {
  return start.status == CaptureStart::Status::Started && start.output;
}

}  // namespace

std::string TTeX::IniFileName() {
  const std::string exe = Expand(os_.programs.ExecutablePath());
  std::string candidate;
  if (Contains(UpperAscii(exe), "TOVARIN")) {
    candidate = ChangeExtension(exe, ".ini");
  } else {
    candidate = DirectoryPart(exe) + "\\plugins\\config\\Tovarin.ini";
  }
  // A candidate whose settings a half-done replace left beside it is the
  // user's all the same.
  if (Exists(candidate) || !KeptAsideFor(candidate).empty()) return candidate;
  return InVeskoBin("Tovarin.ini");
}

const std::string& TTeX::VeskoBin() {
  if (!vesko_bin_) {
    // Joined to a backslash as the names in it always were: "C:" and the
    // unset variable name a drive's root.
    std::string full = os_.files.FullPath(os_.programs.GetEnv("VESKO_BIN") + "\\");
    if (!full.empty() && full.back() != '\\' && full.back() != '/') full += '\\';
    vesko_bin_ = full;
  }
  return *vesko_bin_;
}

std::string TTeX::InVeskoBin(const std::string& name) {
  const std::string& folder = VeskoBin();
  return folder.empty() ? std::string() : Expand(folder + name);
}

std::string TTeX::KeptAsideFor(const std::string& ini) {
  if (ini.empty() || os_.files.FileExists(ini)) return std::string();
  const auto look = [this, &ini]() {
    std::string newest;
    std::int64_t newest_age = -1;
    const std::string folder = DirectoryPart(ini);
    for (const DirEntry& entry :
         os_.files.FindFiles(ini + ".*.pelvane-new", kAttrHidden | kAttrSystem)) {
      if ((entry.attributes & kAttrDirectory) || !IsKeptAsideName(entry.name, NamePart(ini))) {
        continue;
      }
      const std::string path = JoinPath(folder, entry.name);
      const std::int64_t age = os_.files.FileAge(path);
      if (newest.empty() || age > newest_age) {
        newest = path;
        newest_age = age;
      }
    }
    return newest;
  };
  if (look().empty()) return std::string();
  // Another run adding a key to a new file writes its bytes under such a
  // name for a moment, holding the turn: what is there once the turn is
  // had is what a half-done replace left.
  const std::unique_ptr<HeldLock> turn = os_.stores.LockNamed(kIniLock, kIniLockBoundMs);
  if (os_.files.FileExists(ini)) return std::string();
  return look();
}

void TTeX::StartFontConfigLookups() {
  if (!FontConfigFile.empty() || lookups_) return;
  lookups_.emplace();
  lookups_->starting =
      os_.programs.StartCapturedAside({kPathQuery, kFileQuery}, kToolOutputBoundMs);
}

TTeXSystem TTeX::ReadTeXSystem() {
  TTeXSystem settings;
  if (ini_values_) {
    settings = *ini_values_;
  } else {
    const std::string ini = IniFileName();
    // The name is empty and a half-done replace of an earlier run left the
    // user's settings beside it: nothing may be made under the name, where
    // the user is to put them back.
    if (ini_kept_at_.empty()) ini_kept_at_ = KeptAsideFor(ini);
    const bool whole = ini_kept_at_.empty() && ReadIni(ini, settings, true);
    if (!ini_kept_at_.empty()) {
      // Until then they are read from where they are, and nothing is
      // written.
      settings = TTeXSystem();
      ReadIni(ini_kept_at_, settings, false);
      ini_values_ = settings;
      ShowIniTrouble(ini);
    } else if (whole) {
      ini_values_ = settings;
    } else {
      ShowIniTrouble(ini);
    }
  }

  if (FontConfigFile.empty() && lookups_) {
    // Started ahead by this run and collected after its work: nothing
    // waits for their answer, which is not known yet.
    settings.FontConfig.clear();
  } else if (FontConfigFile.empty()) {
    StartFontConfigLookups();
    CollectFontConfigLookups();
    settings.FontConfig = FontConfigFile;
  } else {
    settings.FontConfig = Exists(FontConfigFile) ? FontConfigFile : std::string();
  }
  settings.SystemName = "Marsilia";
  settings.SystemTitle = "Marsilia for Ombrage 2011";
  return settings;
}

bool TTeX::ReadIni(const std::string& ini, TTeXSystem& settings, bool add_missing) {
  // A name too long for a path: nothing may be read or written through an
  // empty name, which the profile functions take for another file.
  if (ini.empty()) return false;
  const std::string installed =
      os_.stores.ProfileString(ini, kSection, "InstalledSystem", "TeXLive");
  if (UpperAscii(installed) == "FERNLOCK") {
    settings.IsTeXLive = false;
    settings.UpdateURL = PELVANE_UPDATE_SERVER "/faq/Calvena/Update";
  } else {
    settings.IsTeXLive = true;
    settings.UpdateURL = PELVANE_UPDATE_SERVER "/faq/Marsilia";
  }
  settings.UpdateURL = os_.stores.ProfileString(ini, kSection, "UpdateURL", settings.UpdateURL);

  // Every value is read whatever adding the keys did: a key a read-only
  // file lacks must not hide the user's keys after it.
  bool whole = !add_missing;
  if (add_missing && !ini_refused_) {
    whole = AddMissingKeys(os_, ini, ini_kept_at_, ini_name_taken_, ini_block_);
    // A file that refused the edit refuses it again moments later: the
    // run's later readings only read it, and wait for no further tries.
    if (!whole && ini_kept_at_.empty() && os_.files.FileExists(ini)) ini_refused_ = true;
  }
  settings.userDefinedPDFViewer = ProgramOfSettings(
      *this, ini, os_.stores.ProfileString(ini, kSection, "userDefinedPDFViewer", ""));

  // A value the file holds is read; a key that is absent and could not be
  // added is not set, and the flag stays false, as before any reading.
  settings.PDFCloseWhenMakePDF = (whole || HasKey(os_.stores, ini, "PDFCloseWhenMakePDF")) &&
                                 ReadBool(os_.stores, ini, "PDFCloseWhenMakePDF", true);

  // Optional, and the user's to write: absent, it stays absent.
  settings.ForwardSearchCommand =
      os_.stores.ProfileString(ini, kSection, "ForwardSearchCommand", "");
  settings.ForwardSearchSetFocus =
      os_.stores.ProfileString(ini, kSection, "ForwardSearchSetFocus", "") != "0";
  return whole;
}

void TTeX::ShowIniTrouble(const std::string& ini) {
  // Every reading of the settings meets the same trouble; one modal
  // message per run is enough to tell it.
  if (ini_trouble_shown_) return;
  ini_trouble_shown_ = true;
  if (ini.empty()) {
    // The name is there to be read, shortened where it would bury the
    // message.
    const std::string& folder = VeskoBin();
    const std::string name = folder.empty() ? os_.programs.GetEnv("VESKO_BIN") + "\\Tovarin.ini"
                                            : folder + "Tovarin.ini";
    os_.ui.PlainMessage("Make Tovarin.ini at " + NameForReport(name) +
                        "\r\nThat name is too long for a path.");
    return;
  }
  if (!ini_kept_at_.empty() && (ini_name_taken_ || os_.files.FileExists(ini))) {
    // The name holds another version of the file: one another program
    // saved there meanwhile, or this run's edit of the bytes that a save,
    // now kept aside, came to replace. Renaming would replace it, and which
    // of the two the user wants is theirs to say.
    os_.ui.PlainMessage("Your settings are in " + ini_kept_at_ +
                        ": Windows could not put them back under the name " + ini +
                        ", which now holds another version of the file. Compare the two "
                        "files and keep the one you want under that name.");
    return;
  }
  std::string text = "Make Tovarin.ini at " + ini;
  if (!ini_kept_at_.empty()) {
    text += "\r\nYour settings are now in " + ini_kept_at_ +
            ": Windows could not put the file back under its name. Rename it to " + NamePart(ini) +
            ".";
  } else {
    // What the edit found stands in the way, else what a look finds.
    const std::string reason =
        WhyNotWritten(ini_block_ ? *ini_block_ : os_.stores.WhyNotWritable(ini));
    if (!reason.empty()) text += "\r\n" + reason;
  }
  os_.ui.PlainMessage(text);
}

std::string TTeX::CaptureOutput(const std::string& command_line) {
  bool ended = false;
  return CaptureOutput(command_line, ended);
}

std::string TTeX::CaptureOutput(const std::string& command_line, bool& ended) {
  CaptureStart start = os_.programs.StartCaptured(command_line, kToolOutputBoundMs);
  ReportFailedStart(start);
  return CollectOutput(start, command_line, ended);
}

void TTeX::ReportFailedStart(const CaptureStart& start) {
  if (start.status == CaptureStart::Status::PipeFailed) {
    os_.ui.PlainMessage("Fail to open pipe.");
  } else if (start.status == CaptureStart::Status::CreateFailed || !start.output) {
    os_.ui.PlainMessage("CreateProcess() failed: " + std::to_string(start.error));
  }
}

void TTeX::CollectFontConfigLookups() {
  if (!lookups_) return;
  // Moved out first: however this step ends, they end with it.
  FontConfigLookups lookups = std::move(*lookups_);
  lookups_.reset();
  if (lookups.starting) {
    std::vector<CaptureStart> starts = lookups.starting->Join();
    if (starts.size() > 0) lookups.path = std::move(starts[0]);
    if (starts.size() > 1) lookups.file = std::move(starts[1]);
  }
  // A start that failed is told now, after the work the user waits for.
  ReportFailedStart(lookups.path);
  ReportFailedStart(lookups.file);
  bool ended = false;
  const std::string path = CollectOutput(lookups.path, kPathQuery, ended);
  // The same tool would only cost the bound again: once the first is
  // ended, the second is taken only if it is done, or ended unread, as if
  // never made.
  std::string file;
  if (ended) {
    file = TakeIfDone(lookups.file);
  } else {
    bool file_ended = false;
    file = CollectOutput(lookups.file, kFileQuery, file_ended);
  }
  FontConfigFile = Trim(path) + "/" + Trim(file);
}

void TTeX::EndLookup(CaptureStart& start, const std::string& line) {
  start.output->EndProgram();
  // A lookup read before the host is known (a reading of the settings on
  // its own): the line then waits for the host's first report.
  if (HostWindow != 0) Log(line);
  else held_logs_.push_back(line);
}

namespace {

// A chunk counts up to its first NUL byte; later chunks count again. Past
// the cap the output is read and dropped: a full pipe does not stop the
// program, and the run's memory stays small.
void AppendChunk(std::string& result, const char* chunk, long count) {
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(count) && chunk[length] != '\0') ++length;
  if (result.size() < kMaxToolOutput) {
    result.append(chunk, (std::min)(length, kMaxToolOutput - result.size()));
  }
}

}  // namespace

std::string TTeX::TakeIfDone(CaptureStart& start) {
  if (!IsRunning(start)) return std::string();
  std::string result;
  char chunk[512];
  for (;;) {
    const long count = start.output->Read(chunk, sizeof chunk);
    if (count == CapturedOutput::kTimedOut) {
      start.output->EndProgram();
      return std::string();
    }
    if (count <= 0) break;
    AppendChunk(result, chunk, count);
  }
  if (!start.output->AwaitEnd()) start.output->EndProgram();
  return result;
}

std::string TTeX::CollectOutput(CaptureStart& start, const std::string& command_line, bool& ended) {
  ended = false;
  std::string result;
  // A start that failed is told by ReportFailedStart, apart.
  if (!IsRunning(start)) return std::string();
  char chunk[512];
  bool graced = false;
  for (;;) {
    const long count = start.output->Read(chunk, sizeof chunk);
    if (count == CapturedOutput::kTimedOut) {
      // At the bound. A program on its way out (its answer written, its
      // end a moment off) is given a short time to end: what it left in
      // its pipe is then read, and it is no program that hangs.
      if (!graced) {
        graced = true;
        if (start.output->AwaitEnd()) continue;
      }
      // A tool stopped on a prompt, or one that writes without end, must
      // not hold the run: what it printed so far is used.
      EndLookup(start, command_line + " did not end within " +
                           std::to_string(kToolOutputBoundMs / 1000) +
                           " s; it was ended and its output so far is used");
      ended = true;
      return result;
    }
    if (count <= 0) break;
    AppendChunk(result, chunk, count);
  }
  // Its output has ended, but the program (or what it started) may live on:
  // it is not left behind.
  if (!start.output->AwaitEnd()) {
    EndLookup(start, command_line + " did not end within " +
                         std::to_string(kToolOutputBoundMs / 1000) +
                         " s; it was ended and its output is used");
    ended = true;
  }
  return result;
}

}  // namespace pelvane
