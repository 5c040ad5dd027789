// The keys Pelvane adds to Tovarin.ini's [TeXSystem] when they are
// missing, and the decision of which are: apart from the writing, so that
// a reading that writes nothing can tell what a run would add.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/settings_stores.h"

namespace pelvane {

struct IniKey {
  std::string key;
  std::string value;
};

// userDefinedPDFViewer (empty) and PDFCloseWhenMakePDF ("1"), in the order
// they are added.
const std::vector<IniKey>& KeysAddedWhenMissing();

// The keys of KeysAddedWhenMissing that the system's reading of `ini`
// (its first [TeXSystem] section) does not list.
std::vector<IniKey> KeysNotRead(SettingsStores& stores, const std::string& ini);

// Of `missing`, the ones adding would write into `bytes` (nothing: no file
// yet): a key the file holds where the system's reading may not see it (a
// later [TeXSystem] section, or the one right after a UTF-8 mark) is left
// alone, as adding it would add it again at every run.
std::vector<IniKey> KeysToInsert(const std::optional<std::string>& bytes,
                                 const std::vector<IniKey>& missing);

// `bytes` with `keys` inserted where the system reads them, every other
// byte kept; nothing when `keys` is empty. Asks the system how it reads a
// UTF-8 mark (see ini_text.h).
std::optional<std::string> WithKeysInserted(SettingsStores& stores, const std::string& ini,
                                            const std::optional<std::string>& bytes,
                                            const std::vector<IniKey>& keys);

}  // namespace pelvane
