// Steps at which a program of a test build kills itself (see killstep.h).
#include "platform/core/killstep.h"

#ifdef DOVRANE_TEST_KILLS
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace plat {

#ifdef DOVRANE_TEST_KILLS
namespace {

// The step of VLM_TEST_KILL and the pass at which the process dies; no
// step when the setting is unset or not "NAME:N" with N > 0.
struct Target {
  std::string name;
  long nth = 0;
  std::atomic<long> passed{0};
};

Target* target() {
  static Target* const t = []() -> Target* {
    const char* s = std::getenv("VLM_TEST_KILL");
    const char* colon = s != nullptr ? std::strrchr(s, ':') : nullptr;
    if (colon == nullptr || colon == s) return nullptr;
    char* end = nullptr;
    const long nth = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || nth <= 0) return nullptr;
    auto* made = new Target;
    made->name.assign(s, colon);
    made->nth = nth;
    return made;
  }();
  return t;
}

}  // namespace

void killstep(const char* name) {
  Target* t = target();
  if (t == nullptr || t->name != name) return;
  if (t->passed.fetch_add(1) + 1 == t->nth) kill(getpid(), SIGKILL);
}
#else
void killstep(const char*) {}
#endif

}  // namespace plat
