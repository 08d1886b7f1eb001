// The package ZYNSYS.zyn_access (see native_zyn_access.h).
//
// The query functions are a process-wide list beside the native registry,
// which holds their routines: it says which names CAN_EXECUTE answers, and
// for whom.  A mutex keeps the list whole while a server's sessions read it.
#include "platform/db/native/native_zyn_access.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// The registered query functions: upper-case name -> the users who may
// call it (empty: everybody).
struct QueryFunctions {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>, std::less<>> users;
};

QueryFunctions& query_functions() {
  static QueryFunctions list;
  return list;
}

// The answer that refuses a call: it begins with a blank.
constexpr std::string_view kRefused = " not a query function this user may call";

int can_execute(NativeCall& call, NativeSession&) {
  if (call.size() != 2) return call.fail(kBlockUnsupported, "wrong number of arguments in call to CAN_EXECUTE");
  const std::string user = ascii_upper(native_text_of(call.in(0)));
  const std::string name = ascii_upper(native_text_of(call.in(1)));
  QueryFunctions& list = query_functions();
  bool allowed = false;
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    auto it = list.users.find(name);
    allowed = it != list.users.end() &&
              (it->second.empty() || std::find(it->second.begin(), it->second.end(), user) != it->second.end());
  }
  call.set_result(text_value(allowed ? name : std::string(kRefused)));
  return 0;
}

}  // namespace

void native_register_zyn_access(NativeRegistry& registry) {
  registry.add("ZYN_ACCESS.CAN_EXECUTE", can_execute, "ZYNSYS");
}

void native_add_query_function(NativeRegistry& registry, std::string_view name, NativeRoutine routine,
                               std::vector<std::string> users) {
  registry.add(name, std::move(routine));
  QueryFunctions& list = query_functions();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.users[ascii_upper(name)] = std::move(users);
}

}  // namespace vdb
