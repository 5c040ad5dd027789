// Settings stores: INI files through the profile functions, and the
// registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelvane {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

struct RegistryText {
  enum class Status { Ok, Missing, NotText };
  Status status = Status::Missing;
  std::string value;
};

class SettingsStores {
 public:
  virtual ~SettingsStores() = default;
  virtual std::string ProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& fallback) = 0;
  virtual std::vector<std::string> ProfileKeys(const std::string& file,
                                               const std::string& section) = 0;
  // An INI file's bytes, whole (read and write sharing); false when it
  // cannot be read.
  virtual bool ReadFileBytes(const std::string& name, std::string& bytes) = 0;
  // Replaces an INI file's bytes in one step (written beside it, then
  // moved over it), so that a failure leaves the old file whole. Fails
  // when the folder is missing or the file is read-only.
  virtual bool ReplaceFileBytes(const std::string& name, const std::string& bytes) = 0;

  virtual RegistryText RegistryReadText(RegistryRoot root, const std::string& key,
                                        const std::string& value) = 0;
  // Opens with KEY_ALL_ACCESS, creating the key when missing.
  virtual bool RegistryWriteDword(RegistryRoot root, const std::string& key,
                                  const std::string& value, std::uint32_t data) = 0;
};

}  // namespace pelvane
