// The cost of a new password hash by VLM_PWHASH_COST: the interactive
// limits unless the setting asks for a slower one.  A hash records its own
// limits ("m=<KiB>,t=<passes>"), which is what the cases read.
#include "platform/db/catalogue/password.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/env.h"

namespace {

TEST(PasswordCost, InteractiveByDefaultSlowerOnlyWhenAsked) {
  struct Case {
    std::optional<std::string> setting;  // VLM_PWHASH_COST, nullopt: unset
    const char* limits;                  // the limits the hash records
  };
  const Case cases[] = {
      {std::nullopt, "$m=65536,t=2,"},
      {"interactive", "$m=65536,t=2,"},
      {"moderate", "$m=262144,t=3,"},
      {"no-such-cost", "$m=65536,t=2,"},
  };
  support::ScopedEnv cost("VLM_PWHASH_COST");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    if (c.setting)
      cost.set(*c.setting);
    else
      cost.unset();
    const std::string hash = vdb::password_hash("pw", 2);
    EXPECT_NE(hash.find(c.limits), std::string::npos) << hash;
    EXPECT_TRUE(vdb::password_verify(hash, "pw", 2));
  }
}

}  // namespace
