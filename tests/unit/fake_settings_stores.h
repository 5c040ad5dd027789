// The recording fake of the settings stores: INI files read from the fake
// drive as the profile functions read them (the first section of a name
// only) and edited by the replace rule of platform/file_replace.h, and a
// registry in memory. Operations named in `failing` fail
// ("ReplaceFileBytes": the replace step).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fake_common.h"
#include "fake_files.h"
#include "platform/settings_stores.h"

namespace pelvane::testing {

class FakeSettingsStores : public SettingsStores {
 public:
  FakeSettingsStores(CallLog& calls, FakeFiles& files) : calls_(calls), files_(files) {}

  // "ROOT\key\value"; a read in a chosen view has its own entries, with
  // ROOT(64) or ROOT(32), apart from those of the program's own view.
  std::map<std::string, RegistryText, CaseLess> registry;
  std::map<std::string, std::uint32_t, CaseLess> written_dwords;
  std::set<std::string> failing;
  std::function<void()> on_lock;  // runs as a named lock is taken
  // ReplaceFileBytes ends as when the system took the old file away and
  // the new one could not be put under its name.
  bool replace_keeps_aside = false;
  // With replace_keeps_aside: another program put a file under the name
  // (these bytes) before the new one could be moved there.
  std::optional<std::string> name_taken_with;
  std::function<void()> after_replace;  // runs as a replace ends
  // Runs once the edited bytes are written beside the file, before it is
  // read again for the replace: another program's save in between.
  std::function<void()> before_check;
  // This run's process id: the first name its temporary files are tried
  // under.
  std::uint32_t process_id = 77;
  // The profile reading takes a UTF-8 byte-order mark for one (else for
  // three bytes of the first line).
  bool reads_utf8_mark = false;

  static std::string RegistryPath(RegistryRoot root, const std::string& key,
                                  const std::string& value, RegistryView view = RegistryView::Own);

  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override;
  std::vector<std::string> ProfileKeys(const std::string& file,
                                       const std::string& section) override;
  bool ReadFileBytes(const std::string& name, std::string& bytes) override;
  Replacement EditFileBytes(const std::string& name, const BytesEdit& edit) override;
  WriteBlock WhyNotWritable(const std::string& name) override;
  std::unique_ptr<HeldLock> LockNamed(const std::string& name, std::uint32_t bound_ms) override;
  RegistryText RegistryReadText(RegistryRoot root, const std::string& key, const std::string& value,
                                RegistryView view) override;
  bool RegistryWriteDword(RegistryRoot root, const std::string& key, const std::string& value,
                          std::uint32_t data) override;

 private:
  bool Fails(const std::string& op) const { return failing.count(op) != 0; }
  CallLog& calls_;
  FakeFiles& files_;
};

}  // namespace pelvane::testing
