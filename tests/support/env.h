// One environment variable changed for a test and put back as it was (set
// to its old value, or unset) when the guard ends.
#pragma once

#include <optional>
#include <string>

namespace support {

// The VLM_PWHASH_COST that tests set for the users they make: the smallest
// cost in a build made for the test suite (DOVRANE_TEST_HASHES), where a
// logon then costs next to nothing; the default cost in any other.
inline constexpr const char* kTestHashCost = "test";

class ScopedEnv {
 public:
  // Remembers the variable's value now; changes nothing yet.
  explicit ScopedEnv(std::string name);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& value) const;
  void unset() const;

 private:
  std::string name_;                  // the variable
  std::optional<std::string> saved_;  // its value before, nullopt when unset
};

}  // namespace support
