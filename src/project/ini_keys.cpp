#include "project/ini_keys.h"

#include "project/ini_text.h"
#include "project/text.h"

namespace pelvane {
namespace {

const char kSection[] = "TeXSystem";

// Whether the system reads the section header right after a UTF-8 mark
// as one. Told by what it answers: when that section has keys and the
// system lists none of them, the mark is text of the first line to it. A
// section without keys tells nothing; the key then goes into it, where
// the next run finds it either way.
MarkReading MarkReadingOf(SettingsStores& stores, const std::string& ini,
                          const std::string& bytes) {
  const std::optional<std::vector<std::string>> marked = KeysAfterUtf8Mark(bytes, kSection);
  if (!marked || marked->empty()) return MarkReading::Mark;
  for (const std::string& seen : stores.ProfileKeys(ini, kSection)) {
    for (const std::string& key : *marked) {
      if (EqualsIgnoreCase(seen, key)) return MarkReading::Mark;
    }
  }
  return MarkReading::PartOfFirstLine;
}

}  // namespace

const std::vector<IniKey>& KeysAddedWhenMissing() {
  static const std::vector<IniKey> keys = {{"userDefinedPDFViewer", ""},
                                           {"PDFCloseWhenMakePDF", "1"}};
  return keys;
}

std::vector<IniKey> KeysNotRead(SettingsStores& stores, const std::string& ini) {
  const std::vector<std::string> listed = stores.ProfileKeys(ini, kSection);
  std::vector<IniKey> missing;
  for (const IniKey& wanted : KeysAddedWhenMissing()) {
    bool found = false;
    for (const std::string& key : listed) found = found || EqualsIgnoreCase(key, wanted.key);
    if (!found) missing.push_back(wanted);
  }
  return missing;
}

std::vector<IniKey> KeysToInsert(const std::optional<std::string>& bytes,
                                 const std::vector<IniKey>& missing) {
  std::vector<IniKey> keys;
  for (const IniKey& key : missing) {
    if (!bytes || !HoldsProfileKey(*bytes, kSection, key.key)) keys.push_back(key);
  }
  return keys;
}

std::optional<std::string> WithKeysInserted(SettingsStores& stores, const std::string& ini,
                                            const std::optional<std::string>& bytes,
                                            const std::vector<IniKey>& keys) {
  if (keys.empty()) return std::nullopt;
  std::string edited = bytes.value_or(std::string());
  const MarkReading reading = MarkReadingOf(stores, ini, edited);
  for (const IniKey& key : keys) {
    edited = InsertProfileKey(edited, kSection, key.key, key.value, reading);
  }
  return edited;
}

}  // namespace pelvane
