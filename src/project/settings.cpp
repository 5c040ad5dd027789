// The distribution's settings: Tovarin.ini, section [TeXSystem], and the
// fontconfig location asked of kpsewhich.
#include "project/ini_text.h"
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

bool IsUtf16(const std::string& bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// Adds a key unless the file has it. The file is rewritten only by
// inserting the new line, so every other byte of the user's file stays as
// it was. Where that cannot be done (a UTF-16 file, whose encoding the
// system's profile write keeps; a folder that is not writable; a file
// another program holds open), the system's profile write does it. False
// when the file can be neither read nor written.
// Once a replace has left the user's settings under another name
// (`kept_at`), nothing more is written in this run: the system's write
// would make a new file of one key under the empty name, where the user
// is to put the settings back.
bool EnsureKey(Os& os, const std::string& ini, const std::string& key, const std::string& value,
               std::string& kept_at) {
  if (HasKey(os.stores, ini, key)) return true;
  if (!kept_at.empty()) return false;
  const std::unique_ptr<HeldLock> turn = os.stores.LockNamed(kIniLock, kIniLockBoundMs);
  if (HasKey(os.stores, ini, key)) return true;
  std::string bytes;
  if (os.files.FileExists(ini) && !os.stores.ReadFileBytes(ini, bytes)) return false;
  if (!IsUtf16(bytes)) {
    const Replacement replaced =
        os.stores.ReplaceFileBytes(ini, InsertProfileKey(bytes, kSection, key, value));
    if (replaced.status == Replacement::Status::Replaced) return true;
    if (replaced.status == Replacement::Status::KeptAside) {
      kept_at = replaced.kept_at;
      return false;
    }
  }
  return os.stores.WriteProfileKey(ini, kSection, key, value);
}

// The second line of the "Make Tovarin.ini at" message: what stands at
// that name, when something does. "Make" alone would send the user to
// make a file that is already there.
std::string WhyNotWritten(WriteBlock block) {
  switch (block) {
    case WriteBlock::ReadOnly: return "The file there is read-only.";
    case WriteBlock::HeldOpen: return "Another program holds the file there open.";
    case WriteBlock::Folder: return "There is a folder of that name, not a file.";
    case WriteBlock::Unknown: return "The file there cannot be written.";
    case WriteBlock::NoFile: break;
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
  if (Exists(candidate)) return candidate;
  return Expand(os_.programs.GetEnv("vesko_bin") + "\\Tovarin.ini");
}

void TTeX::StartFontConfigLookups() {
  if (!FontConfigFile.empty() || lookups_) return;
  lookups_.emplace();
  lookups_->path = os_.programs.StartCaptured(kPathQuery, kToolOutputBoundMs);
  // A first one that cannot start is reported before the second starts.
  if (IsRunning(lookups_->path)) {
    lookups_->file = os_.programs.StartCaptured(kFileQuery, kToolOutputBoundMs);
    lookups_->file_started = true;
  }
}

TTeXSystem TTeX::ReadTeXSystem() {
  TTeXSystem settings;
  if (ini_values_) {
    settings = *ini_values_;
  } else {
    const std::string ini = IniFileName();
    if (ReadIni(ini, settings)) ini_values_ = settings;
    else ShowIniTrouble(ini);
  }

  if (FontConfigFile.empty()) {
    // The two lookups run side by side; what they answer, and what is
    // shown or logged about them, comes in their order.
    StartFontConfigLookups();
    FontConfigLookups lookups = std::move(*lookups_);
    lookups_.reset();
    bool ended = false;
    const std::string path = CollectOutput(lookups.path, kPathQuery, ended);
    if (!lookups.file_started) {
      lookups.file = os_.programs.StartCaptured(kFileQuery, kToolOutputBoundMs);
    }
    std::string file;
    if (ended) {
      // The same tool would only cost the bound again: the second lookup
      // is ended unread, as if never made.
      if (IsRunning(lookups.file)) lookups.file.output->EndProgram();
    } else {
      bool file_ended = false;
      file = CollectOutput(lookups.file, kFileQuery, file_ended);
    }
    FontConfigFile = Trim(path) + "/" + Trim(file);
    settings.FontConfig = FontConfigFile;
  } else {
    settings.FontConfig = Exists(FontConfigFile) ? FontConfigFile : std::string();
  }
  settings.SystemName = "Marsilia";
  settings.SystemTitle = "Marsilia for Ombrage 2011";
  return settings;
}

bool TTeX::ReadIni(const std::string& ini, TTeXSystem& settings) {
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

  if (!EnsureKey(os_, ini, "userDefinedPDFViewer", "", ini_kept_at_)) return false;
  settings.userDefinedPDFViewer =
      os_.stores.ProfileString(ini, kSection, "userDefinedPDFViewer", "");

  if (!EnsureKey(os_, ini, "PDFCloseWhenMakePDF", "1", ini_kept_at_)) return false;
  settings.PDFCloseWhenMakePDF = ReadBool(os_.stores, ini, "PDFCloseWhenMakePDF", true);

  // Optional, and the user's to write: absent, it stays absent.
  settings.ForwardSearchCommand =
      os_.stores.ProfileString(ini, kSection, "ForwardSearchCommand", "");
  return true;
}

void TTeX::ShowIniTrouble(const std::string& ini) {
  // Every reading of the settings meets the same trouble; one modal
  // message per run is enough to tell it.
  if (ini_trouble_shown_) return;
  ini_trouble_shown_ = true;
  std::string text = "Make Tovarin.ini at " + ini;
  if (!ini_kept_at_.empty()) {
    text += "\r\nYour settings are now in " + ini_kept_at_ +
            ": Windows could not put the file back under its name. Rename it to Tovarin.ini.";
  } else {
    const std::string reason = WhyNotWritten(os_.stores.WhyNotWritable(ini));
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
  return CollectOutput(start, command_line, ended);
}

void TTeX::EndLookup(CaptureStart& start, const std::string& line) {
  start.output->EndProgram();
  // The settings are first read while the host is still being looked
  // for: the line then waits for the host's first report.
  if (HostWindow != 0) Log(line);
  else held_logs_.push_back(line);
}

std::string TTeX::CollectOutput(CaptureStart& start, const std::string& command_line, bool& ended) {
  ended = false;
  std::string result;
  if (start.status == CaptureStart::Status::PipeFailed) {
    os_.ui.PlainMessage("Fail to open pipe.");
    return std::string();
  }
  if (start.status == CaptureStart::Status::CreateFailed || !start.output) {
    os_.ui.PlainMessage("CreateProcess() failed: " + std::to_string(start.error));
    return std::string();
  }
  char chunk[512];
  for (;;) {
    const long count = start.output->Read(chunk, sizeof chunk);
    if (count == CapturedOutput::kTimedOut) {
      // A tool stopped on a prompt must not cost the forward search: what
      // it printed so far is used.
      EndLookup(start, command_line + " did not end within " +
                           std::to_string(kToolOutputBoundMs / 1000) +
                           " s; it was ended and its output so far is used");
      ended = true;
      return result;
    }
    if (count <= 0) break;
    // A chunk counts up to its first NUL byte; later chunks count again.
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(count) && chunk[length] != '\0') ++length;
    result.append(chunk, length);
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
