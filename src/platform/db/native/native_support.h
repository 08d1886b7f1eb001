// Small helpers shared by the native packages of the option's server side
// (dispatcher, draserm, svcq, srcq): run one dialect statement with binds
// and collect its rows, read a value as an integer or a text.
//
// Every value reaches SQL as a bind, never formatted into the text.  A
// failure is recorded in the running call (NativeCall::fail), so a routine
// simply returns the code these helpers answer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/native/native_registry.h"

namespace vdb {

// One bind of a native statement: name (without ':') and value.
using NativeBind = std::pair<std::string_view, Value>;
// Rows of a query, each a vector of column values.
using NativeRows = std::vector<std::vector<Value>>;

// Runs `sql` with `binds`; for a query, collects its rows into *rows (when
// not null).  *changed (when not null) receives the rows a DML statement
// changed.  Answers 0, or the failing return code recorded in `call`.
int native_run(NativeCall& call, NativeSession& session, std::string_view sql, std::initializer_list<NativeBind> binds,
               NativeRows* rows = nullptr, std::int64_t* changed = nullptr);

// A value as an integer: false when it is NULL or not a whole number.
bool native_int_of(const Value& v, std::int64_t* out);

// A value as text (numbers as the dialect writes them); empty for NULL.
std::string native_text_of(const Value& v);

// The dialect's text value: NULL for an empty text.
Value native_text(std::string s);

// Whether the caller is an administrator: the kernel's rule (a user who may
// read dba_objects, which has no grant), checked with the caller's own
// rights, not the package owner's.  0 with *admin set; or the failing code
// recorded in `call`.
int native_caller_admin(NativeCall& call, NativeSession& session, bool* admin);

}  // namespace vdb
