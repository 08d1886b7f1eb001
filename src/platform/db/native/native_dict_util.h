// Small helpers shared by the dictionary packages (drdinte, dr_utl,
// dr_admin, dr_rewrite): checking and spelling names, the caller's rights.
// Statements run, and values are read, through the helpers of every native
// package (native_support.h).
//
// Every value reaches SQL as a bind; names that must be formatted into a
// statement are checked with dict_identifier() first and then quoted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"

namespace vdb {

// One row of a query's result.
using DictRow = std::vector<Value>;

// True when `name` is a plain identifier of the dialect: an ASCII letter
// followed by letters, digits, '_', '$' or '#', 30 bytes at most.  Such a
// name cannot carry anything but a name into a statement.
inline bool dict_identifier(std::string_view name) {
  if (name.empty() || name.size() > 30) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
  return true;
}

// `s` with ASCII letters upper-cased (an unquoted name as the dialect keeps it).
inline std::string dict_upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// `s` with ASCII letters lower-cased.
inline std::string dict_lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return l;
}

// `s` without leading and trailing blanks and tabs.
inline std::string dict_trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Runs the statements a package routine prepares with the caller's rights
// while it lives (the routine otherwise runs with its owner's rights).
class CallerRights {
 public:
  explicit CallerRights(NativeSession& session) : session_(session), previous_(session.definer()) {
    session_.set_definer(std::string());
  }
  ~CallerRights() { session_.set_definer(previous_); }
  CallerRights(const CallerRights&) = delete;
  CallerRights& operator=(const CallerRights&) = delete;

 private:
  NativeSession& session_;  // the routine's session
  std::string previous_;    // its definer before
};

}  // namespace vdb
