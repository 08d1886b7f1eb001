// Environment variables saved and restored around a test.
#include "support/env.h"

#include <stdlib.h>

#include <utility>

namespace support {

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  // Only a set variable fills saved_, so the destructor can tell an empty value from an unset one.
  if (const char* v = getenv(name_.c_str())) saved_ = v;
}

ScopedEnv::~ScopedEnv() {
  // Overwrite flag 1 replaces whatever set() left.
  if (saved_)
    setenv(name_.c_str(), saved_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void ScopedEnv::set(const std::string& value) const { setenv(name_.c_str(), value.c_str(), 1); }

void ScopedEnv::unset() const { unsetenv(name_.c_str()); }

}  // namespace support
