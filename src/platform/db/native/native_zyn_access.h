// The package ZYNSYS.zyn_access as native routines of the embedded
// database: the guard a query's EXEC call passes before the kernel builds
// the call's block.
//
//   CAN_EXECUTE(user, name) -> answer
//     the name of the routine to call, when `name` (compared upper-cased)
//     is a registered query function that `user` may run; otherwise a text
//     that begins with a blank, which refuses the call.
//
// What the package computes is this project's own design.  The embedded
// database stores no users' code, so the functions a query may call are
// native routines that the program registers (native_add_query_function);
// the program ships none, and so refuses every EXEC.  A query function
// takes its parameters as texts and answers query text, which the kernel
// parses in the call's place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/native/native_registry.h"

namespace vdb {

// Registers ZYN_ACCESS.CAN_EXECUTE in registry.
void native_register_zyn_access(NativeRegistry& registry);

// Registers `routine` in registry under `name` ("[package.]routine", any
// case) as a function queries may call by EXEC: CAN_EXECUTE then answers
// the name upper-cased for each of `users` (upper case), or for every user
// when `users` is empty.  Registering a name again replaces it.  Fill it
// before the first block runs, as the registry.
void native_add_query_function(NativeRegistry& registry, std::string_view name, NativeRoutine routine,
                               std::vector<std::string> users = {});

}  // namespace vdb
