// Small helpers shared by the dictionary packages (drdinte, dr_utl,
// dr_admin): running a dialect statement with binds and reading values.
//
// Every value reaches SQL as a bind; names that must be formatted into a
// statement are checked with dict_identifier() first and then quoted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/errors.h"
#include "platform/db/native_registry.h"

namespace vdb {

// One row of a query's result.
using DictRow = std::vector<Value>;

// A bind of a dictionary statement: name (without ':') and value.
using DictBind = std::pair<std::string_view, Value>;

// Runs `sql` with `binds` and collects the rows of a query into *rows (a
// DML statement gives none).  Answers 0, or the failing return code with
// the failure recorded in `call`.
inline int dict_run(NativeCall& call, NativeSession& session, std::string_view sql,
                    std::initializer_list<DictBind> binds, std::vector<DictRow>* rows = nullptr) {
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
    if (rc == kNoData) return 0;
    if (rc != 0) return call.fail(rc, err.detail);
    if (rows != nullptr) {
      DictRow row;
      for (int i = 0; i < st->column_count(); ++i) row.push_back(st->column(i));
      rows->push_back(std::move(row));
    }
  }
}

// A value as an integer; false when it is NULL or not a whole number.
inline bool dict_int(const Value& v, std::int64_t* out) {
  switch (v.kind) {
    case Value::kInt:
      *out = v.i;
      return true;
    case Value::kReal:
      *out = static_cast<std::int64_t>(v.d);
      return static_cast<double>(*out) == v.d;
    case Value::kText: {
      if (v.s.empty()) return false;
      char* end = nullptr;
      *out = std::strtoll(v.s.c_str(), &end, 10);
      return end != nullptr && *end == '\0';
    }
    default:
      return false;
  }
}

// A value as text; empty for NULL.
inline std::string dict_text(const Value& v) {
  switch (v.kind) {
    case Value::kInt:
      return std::to_string(v.i);
    case Value::kReal: {
      std::int64_t i = 0;
      if (dict_int(v, &i)) return std::to_string(i);
      return std::to_string(v.d);
    }
    case Value::kText:
    case Value::kBlob:
      return v.s;
    default:
      return {};
  }
}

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

}  // namespace vdb
