// The cost of a new password hash by VLM_PWHASH_COST: the logon cost (2
// passes over 4 MiB) unless the setting asks for a slower one, or for the
// smallest ("test") in a build made for the test suite.  A hash records its
// own limits ("m=<KiB>,t=<passes>"), which is what the cases read; hashes
// of every cost verify whatever the setting is now.
#include "platform/db/catalogue/password.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/env.h"

namespace {

TEST(PasswordCost, LogonCostByDefaultSlowerOnlyWhenAsked) {
  struct Case {
    std::optional<std::string> setting;  // VLM_PWHASH_COST, nullopt: unset
    const char* limits;                  // the limits the hash records
  };
#ifdef DOVRANE_TEST_HASHES
  const char* const test = "$m=8,t=1,";  // the smallest, in a build made for the test suite
#else
  const char* const test = "$m=4096,t=2,";  // any other build takes it as an unknown value
#endif
  const Case cases[] = {
      {std::nullopt, "$m=4096,t=2,"},
      {"interactive", "$m=65536,t=2,"},
      {"moderate", "$m=262144,t=3,"},
      {"no-such-cost", "$m=4096,t=2,"},
      {"test", test},
  };
  support::ScopedEnv cost("VLM_PWHASH_COST");
  std::vector<std::string> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    if (c.setting)
      cost.set(*c.setting);
    else
      cost.unset();
    const std::string hash = vdb::password_hash("pw", 2);
    EXPECT_NE(hash.find(c.limits), std::string::npos) << hash;
    EXPECT_TRUE(vdb::password_verify(hash, "pw", 2));
    made.push_back(hash);
  }
  // A stored hash keeps its cost: under the default, hashes made at the
  // slower costs still verify, and a wrong password still fails them.
  cost.unset();
  for (const std::string& hash : made) {
    SCOPED_TRACE(hash);
    EXPECT_TRUE(vdb::password_verify(hash, "pw", 2));
    EXPECT_FALSE(vdb::password_verify(hash, "px", 2));
  }
}

}  // namespace
