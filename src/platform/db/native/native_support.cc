// Helpers of the native packages (see native_support.h).
#include "platform/db/native/native_support.h"

#include <cstdlib>
#include <memory>

#include "platform/db/call/errors.h"
#include "platform/db/call/numbers_dates.h"

namespace vdb {

// Prepares with the session's current rights holder and binds each pair by name. It then steps
// until 1403, copying every column of each ready row. Any failing code is recorded through
// call.fail, so a routine can return it unchanged. *changed is read only after the last step, so
// it holds the count of the finished DML statement.
int native_run(NativeCall& call, NativeSession& session, std::string_view sql, std::initializer_list<NativeBind> binds,
               NativeRows* rows, std::int64_t* changed) {
  std::unique_ptr<NativeStatement> st;
  BackendError err;
  int rc = session.prepare(sql, &st, &err);
  if (rc != 0) return call.fail(rc, err.detail);
  for (const auto& [name, value] : binds) {
    rc = st->bind(name, value, &err);
    if (rc != 0) return call.fail(rc, err.detail);
  }
  for (;;) {
    rc = st->step(&err);
    if (rc == kNoData) break;
    if (rc != 0) return call.fail(rc, err.detail);
    if (rows != nullptr) {
      std::vector<Value> row;
      for (int i = 0; i < st->column_count(); ++i) row.push_back(st->column(i));
      rows->push_back(std::move(row));
    }
  }
  if (changed != nullptr) *changed = st->changes();
  return 0;
}

bool native_int_of(const Value& v, std::int64_t* out) {
  switch (v.kind) {
    case Value::kInt: *out = v.i; return true;
    // A real counts only when truncation loses nothing: 3.0 gives 3 and true, 3.5 gives 3 and
    // false.
    case Value::kReal: *out = static_cast<std::int64_t>(v.d); return static_cast<double>(*out) == v.d;
    case Value::kText: {
      char* end = nullptr;
      *out = std::strtoll(v.s.c_str(), &end, 10);
      // The whole text must be digits that strtoll consumes: "42" succeeds, while "42x" and ""
      // fail.
      return !v.s.empty() && end != nullptr && *end == '\0';
    }
    default: return false;
  }
}

std::string native_text_of(const Value& v) {
  switch (v.kind) {
    case Value::kInt: return std::to_string(v.i);
    case Value::kReal: return format_number(v.d);
    case Value::kText:
    case Value::kBlob: return v.s;
    default: return {};
  }
}

Value native_text(std::string s) {
  // An empty text becomes NULL, as the dialect treats it.
  if (s.empty()) return Value{};
  return text_value(std::move(s));
}

int native_caller_admin(NativeCall& call, NativeSession& session, bool* admin) {
  constexpr int kNoTable = 942;  // a view the caller may not read
  const std::string definer = session.definer();
  // Clearing the definer makes the probe prepare with the caller's own rights. The previous
  // definer is put back before any return.
  session.set_definer(std::string());
  std::unique_ptr<NativeStatement> st;
  BackendError err;
  const int rc = session.prepare("select count(*) from dba_objects where 1 = 0", &st, &err);
  session.set_definer(definer);
  *admin = rc == 0;
  // The query is only prepared, never run. Success means the caller may read dba_objects. A 942
  // means the caller is not an administrator, which is still an answer of 0. Any other code fails
  // the call.
  if (rc == 0 || rc == kNoTable) return 0;
  return call.fail(rc, err.detail);
}

}  // namespace vdb
