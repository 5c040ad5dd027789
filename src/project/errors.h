// The one kind of failure that no step handles: it travels to the entry,
// which reports it on standard error and ends the run with code 1.
#pragma once

#include <stdexcept>
#include <string>

namespace pelvane {

class Failure : public std::runtime_error {
 public:
  Failure(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

}  // namespace pelvane
