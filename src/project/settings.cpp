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

bool HasKey(SettingsStores& stores, const std::string& ini, const std::string& key) {
  for (const std::string& k : stores.ProfileKeys(ini, kSection)) {
    if (EqualsIgnoreCase(k, key)) return true;
  }
  return false;
}

// Adds a key unless the file has it. The file is rewritten only by
// inserting the new line, so every other byte of the user's file stays as
// it was. False when the file cannot be read or written.
bool EnsureKey(Os& os, const std::string& ini, const std::string& key, const std::string& value) {
  if (HasKey(os.stores, ini, key)) return true;
  std::string bytes;
  if (os.files.FileExists(ini) && !os.stores.ReadFileBytes(ini, bytes)) return false;
  return os.stores.ReplaceFileBytes(ini, InsertProfileKey(bytes, kSection, key, value));
}

// A boolean is stored as an integer; a value that is not one gives the
// default.
bool ReadBool(SettingsStores& stores, const std::string& ini, const std::string& key,
              bool fallback) {
  std::optional<std::int32_t> value = ParseInt32(stores.ProfileString(ini, kSection, key, ""));
  return value ? *value != 0 : fallback;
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

TTeXSystem TTeX::ReadTeXSystem() {
  TTeXSystem settings;
  if (!ReadIni(IniFileName(), settings)) {
    os_.ui.PlainMessage("Make Tovarin.ini at " + IniFileName());
  }

  if (FontConfigFile.empty()) {
    const std::string path = Trim(CaptureOutput("kpsewhich --var-value=FONTCONFIG_PATH"));
    const std::string file = Trim(CaptureOutput("kpsewhich --var-value=FONTCONFIG_FILE"));
    FontConfigFile = path + "/" + file;
    settings.FontConfig = FontConfigFile;
  } else {
    settings.FontConfig = Exists(FontConfigFile) ? FontConfigFile : std::string();
  }
  settings.SystemName = "Marsilia";
  settings.SystemTitle = "Marsilia for Ombrage 2011";
  return settings;
}

bool TTeX::ReadIni(const std::string& ini, TTeXSystem& settings) {
  const std::string installed = os_.stores.ProfileString(ini, kSection, "InstalledSystem", "TeXLive");
  if (UpperAscii(installed) == "FERNLOCK") {
    settings.IsTeXLive = false;
    settings.UpdateURL = PELVANE_UPDATE_SERVER "/faq/Calvena/Update";
  } else {
    settings.IsTeXLive = true;
    settings.UpdateURL = PELVANE_UPDATE_SERVER "/faq/Marsilia";
  }
  settings.UpdateURL = os_.stores.ProfileString(ini, kSection, "UpdateURL", settings.UpdateURL);

  if (!EnsureKey(os_, ini, "userDefinedPDFViewer", "")) return false;
  settings.userDefinedPDFViewer = os_.stores.ProfileString(ini, kSection, "userDefinedPDFViewer", "");

  if (!EnsureKey(os_, ini, "PDFCloseWhenMakePDF", "1")) return false;
  settings.PDFCloseWhenMakePDF = ReadBool(os_.stores, ini, "PDFCloseWhenMakePDF", true);
  return true;
}

std::string TTeX::CaptureOutput(const std::string& command_line) {
  std::string result;
  CaptureStart start = os_.programs.StartCaptured(command_line);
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
    if (count <= 0) break;
    // A chunk counts up to its first NUL byte; later chunks count again.
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(count) && chunk[length] != '\0') ++length;
    result.append(chunk, length);
  }
  return result;
}

}  // namespace pelvane
