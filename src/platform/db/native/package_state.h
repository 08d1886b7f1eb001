// State a native package keeps for one session between its calls.
//
// A stored package on a server keeps package variables per session: one
// session's values are never seen by another, and they end with the
// session.  The native packages keep theirs here (the thesaurus dump's
// lines between DUMP_THESAURUS and the NEXT_DUMP_LINE calls): each session
// holds one PackageStates, reached through NativeSession::package_states(),
// and it goes with the session at log-off.  Nothing is shared between
// sessions, so no lock is needed: a session is used by one thread at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vdb {

// What one package keeps for one session; each package derives its own.
class PackageState {
 public:
  virtual ~PackageState() = default;
};

// The states of a session's packages, by package name ("ZYNSYS.ZYN_THS").
class PackageStates {
 public:
  // The state `package` keeps, or null when it keeps none.
  PackageState* find(std::string_view package) const {
    auto it = states_.find(package);
    return it == states_.end() ? nullptr : it->second.get();
  }

  // Sets the state `package` keeps; null drops it.
  void set(std::string_view package, std::unique_ptr<PackageState> state) {
    if (state == nullptr) {
      if (auto it = states_.find(package); it != states_.end()) states_.erase(it);
      return;
    }
    states_[std::string(package)] = std::move(state);
  }

  // Number of packages that keep a state.
  std::size_t size() const { return states_.size(); }

 private:
  std::map<std::string, std::unique_ptr<PackageState>, std::less<>> states_;  // by package name
};

}  // namespace vdb
