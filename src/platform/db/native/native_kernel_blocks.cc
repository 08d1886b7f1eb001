// Template routines of the kernel's own procedural code (see
// native_kernel_blocks.h).
#include "platform/db/native/native_kernel_blocks.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_dr_rtm.h"
#include "platform/db/native/native_registry.h"

namespace vdb {
namespace {

using StatementPtr = std::unique_ptr<NativeStatement>;

// The name in hole n as a quoted dialect name ("OWNER"."TABLE"); the parts
// passed the recogniser's identifier check and keep their case here.
std::string hole_name(const BlockPlan& plan, int n) {
  const BlockHole* h = plan.hole(n);
  std::string out;
  if (h == nullptr || h->names.empty()) return out;
  for (const std::string& part : h->names[0].parts) {
    if (!out.empty()) out += '.';
    out += '"' + part + '"';
  }
  return out;
}

// The value the block holds for bind `name` (NULL when it has none).
Value bind_value(const NativeCall& call, const char* name) {
  const NativeArg* a = call.find(name);
  return a ? a->in : Value{};
}

// A value read as a number (texts parsed; NULL and others as 0).
double number_of(const Value& v) {
  switch (v.kind) {
    case Value::kInt: return static_cast<double>(v.i);
    case Value::kReal: return v.d;
    case Value::kText: return std::strtod(v.s.c_str(), nullptr);
    default: return 0;
  }
}

// Prepares every statement of a routine before any of them runs; the first
// failure (a table the user cannot reach, a missing column) is the block's.
int prepare_all(NativeCall& call, NativeSession& session, const std::vector<std::string>& sql,
                std::vector<StatementPtr>* out) {
  for (const std::string& text : sql) {
    BackendError err;
    StatementPtr st;
    int rc = session.prepare(text, &st, &err);
    if (rc != 0) return call.fail(rc, err.detail);
    out->push_back(std::move(st));
  }
  return 0;
}

// Binds the named block values into st (names without ':').
int bind_all(NativeCall& call, NativeStatement& st, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    BackendError err;
    if (int rc = st.bind(name, bind_value(call, name), &err); rc != 0) return call.fail(rc, err.detail);
  }
  return 0;
}

// Runs a DML statement to its end.
int run_dml(NativeCall& call, NativeStatement& st) {
  BackendError err;
  int rc = st.step(&err);
  while (rc == 0) rc = st.step(&err);
  if (rc != kNoData) return call.fail(rc, err.detail);
  st.reset();
  return 0;
}

// Drops a stored query expression and its results; a shared ('SYSTEM')
// query only when :p is not 0 (else 20000); 1403 when there is none.
int drop_stored_query(NativeCall& call, NativeSession& session) {
  const BlockPlan& p = *call.plan();
  const std::string cond = hole_name(p, 2) + " = UPPER(:qname) AND " + hole_name(p, 3) + " IN (:sid, 'SYSTEM')";
  std::vector<StatementPtr> st;
  if (int rc = prepare_all(call, session,
                           {"SELECT SESSION_ID FROM DR$SQE WHERE POL_ID = :cid AND " + cond,
                            "DELETE FROM DR$SQE WHERE POL_ID = :cid AND " + cond,
                            "DELETE FROM " + hole_name(p, 4) + " WHERE " + hole_name(p, 5) + " = UPPER(:qname) AND " +
                                hole_name(p, 6) + " IN (:sid, 'SYSTEM')"},
                           &st);
      rc != 0)
    return rc;
  for (auto& s : st)
    if (int rc = bind_all(call, *s, {"QNAME", "SID"}); rc != 0) return rc;
  for (int i : {0, 1})
    if (int rc = bind_all(call, *st[static_cast<size_t>(i)], {"CID"}); rc != 0) return rc;
  BackendError err;
  int rc = st[0]->step(&err);
  if (rc == kNoData) return call.fail(kNoData, "no such stored query");
  if (rc != 0) return call.fail(rc, err.detail);
  Value sessid = st[0]->column(0);
  rc = st[0]->step(&err);
  if (rc == 0) return call.fail(1422, "stored query");
  if (rc != kNoData) return call.fail(rc, err.detail);
  if (sessid.kind == Value::kText && sessid.s == "SYSTEM" && number_of(bind_value(call, "P")) == 0)
    return call.raise_application_error(20000, "");
  if ((rc = run_dml(call, *st[1])) != 0) return rc;
  return run_dml(call, *st[2]);
}

// Empties a stored query's results and sets its high-water mark to 0.
int clear_stored_query(NativeCall& call, NativeSession& session) {
  const BlockPlan& p = *call.plan();
  std::vector<StatementPtr> st;
  if (int rc = prepare_all(call, session,
                           {"DELETE FROM " + hole_name(p, 1) + " WHERE " + hole_name(p, 2) + " = UPPER(:qname) AND " +
                                hole_name(p, 3) + " IN (:sid, 'SYSTEM')",
                            "UPDATE DR$SQE SET " + hole_name(p, 7) + " = 0 WHERE POL_ID = :cid AND " + hole_name(p, 5) +
                                " = UPPER(:qname) AND " + hole_name(p, 6) + " IN (:sid, 'SYSTEM')"},
                           &st);
      rc != 0)
    return rc;
  if (int rc = bind_all(call, *st[0], {"QNAME", "SID"}); rc != 0) return rc;
  if (int rc = bind_all(call, *st[1], {"QNAME", "SID", "CID"}); rc != 0) return rc;
  if (int rc = run_dml(call, *st[0]); rc != 0) return rc;
  return run_dml(call, *st[1]);
}

// Removes the stored queries (and results) of this session and of every
// session that is gone.  The conditions keep the kernel's precedence: "a
// OR b AND NOT EXISTS (...)".
int purge_stored_queries(NativeCall& call, NativeSession& session) {
  const BlockPlan& p = *call.plan();
  const std::string c2 = "s." + hole_name(p, 2), c4 = "s." + hole_name(p, 4);
  std::vector<StatementPtr> st;
  if (int rc = prepare_all(call, session,
                           {"DELETE FROM " + hole_name(p, 1) + " s WHERE " + c2 + " = :sid OR " + c2 +
                                " <> 'SYSTEM' AND NOT EXISTS(SELECT * FROM V$SESSION WHERE AUDSID = " + c2 + ")",
                            "DELETE FROM DR$SQE s WHERE s.POL_ID = :cid AND " + c4 + " = :sid OR " + c4 +
                                " <> 'SYSTEM' AND NOT EXISTS(SELECT * FROM V$SESSION WHERE AUDSID = " + c4 + ")"},
                           &st);
      rc != 0)
    return rc;
  if (int rc = bind_all(call, *st[0], {"SID"}); rc != 0) return rc;
  if (int rc = bind_all(call, *st[1], {"SID", "CID"}); rc != 0) return rc;
  if (int rc = run_dml(call, *st[0]); rc != 0) return rc;
  return run_dml(call, *st[1]);
}

// Reserves :size_required document ids from the free row with the fewest
// ids ('F', contiguous), under the write lock: an 'R' row for this session
// takes them, the free row moves up; commits.  20001 when that row has too
// few ids; nothing happens when there is no free row.
int reserve_doc_ids(NativeCall& call, NativeSession& session) {
  const std::string table = hole_name(*call.plan(), 1);
  std::vector<StatementPtr> st;
  if (int rc = prepare_all(
          call, session,
          {"select rowid, idcount, contiguous, data from " + table +
               " where ltype = 'F' and contiguous = 1 order by idcount asc for update",
           "insert into " + table +
               " (sid, ltype, contiguous, idcount, data) values (userenv('SESSIONID'), 'R', :contiguous, "
               ":size_required, :data)",
           "update " + table +
               " set ltype = 'F', idcount = (idcount - :size_required), data = data + :size_required where rowid = "
               ":free_row"},
          &st);
      rc != 0)
    return rc;
  BackendError err;
  int rc = st[0]->step(&err);
  if (rc == 0) {
    Value row = st[0]->column(0), idcount = st[0]->column(1), contiguous = st[0]->column(2), data = st[0]->column(3);
    st[0]->reset();
    Value size = bind_value(call, "SIZE_REQUIRED");
    if (!(number_of(idcount) > number_of(size))) return call.raise_application_error(20001, "run out of doc id");
    const struct {
      NativeStatement* st;  // statement to bind into
      const char* name;     // bind name
      const Value* v;       // its value
    } binds[] = {{st[1].get(), "CONTIGUOUS", &contiguous},
                 {st[1].get(), "DATA", &data},
                 {st[1].get(), "SIZE_REQUIRED", &size},
                 {st[2].get(), "SIZE_REQUIRED", &size},
                 {st[2].get(), "FREE_ROW", &row}};
    for (const auto& b : binds)
      if ((rc = b.st->bind(b.name, *b.v, &err)) != 0) return call.fail(rc, err.detail);
    if ((rc = run_dml(call, *st[1])) != 0 || (rc = run_dml(call, *st[2])) != 0) return rc;
    if ((rc = call.set(call.index_of("ACTUAL"), size)) != 0 ||
        (rc = call.set(call.index_of("ALLOCATED_LIST"), data)) != 0 ||
        (rc = call.set(call.index_of("CONTIGUOUS_LIST"), contiguous)) != 0)
      return rc;
  } else if (rc != kNoData) {
    return call.fail(rc, err.detail);
  }
  rc = session.commit(&err);
  return rc == 0 ? 0 : call.fail(rc, err.detail);
}

// True when text is a table name of one or two plain identifiers
// ("DR$RT_0001", "SCOTT.RESULTS"): the only form the callback insert takes
// from its binds.
bool plain_table_name(const std::string& text) {
  size_t start = 0;
  int parts = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 30 || !std::isalpha(static_cast<unsigned char>(part[0]))) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#')) return false;
    if (++parts > 2) return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

// The insert a user's callback runs for the result table of a query: rows
// of :src (the key columns of hole 2, SCORE) into :res with CONID = :id.
// Both table names come as values: they must be plain names, and they are
// resolved for the session user like any table of a statement (942).
int callback_insert(NativeCall& call, NativeSession& session) {
  const BlockHole* keys = call.plan()->hole(2);
  std::string list;
  for (const QualifiedName& k : keys->names) {
    if (k.parts.size() != 1) return call.fail(kBlockUnsupported, "key column list");
    list += (list.empty() ? "\"" : ", \"") + k.parts[0] + "\"";
  }
  Value res = bind_value(call, "RES"), src = bind_value(call, "SRC");
  if (res.kind != Value::kText || src.kind != Value::kText || !plain_table_name(res.s) || !plain_table_name(src.s))
    return call.fail(kInvalidTableName, "result or source table name");
  const std::string insert =
      "INSERT INTO " + res.s + " (" + list + ", SCORE, CONID) SELECT " + list + ", SCORE, :a1 FROM " + src.s;
  std::vector<StatementPtr> st;
  if (int rc = prepare_all(call, session, {insert}, &st); rc != 0) return rc;
  BackendError err;
  if (int rc = st[0]->bind("A1", bind_value(call, "ID"), &err); rc != 0) return call.fail(rc, err.detail);
  return run_dml(call, *st[0]);
}

// Releases the result tables of the selected DR$CONTAINS rows: the
// conditions of hole 1 (on the row's user, session and query id only)
// select the rows as the session user reads them, so only the session's
// own rows are reached; each distinct table goes back through
// DR_RTM.DEALLOCATE, which refuses another session's table.
int release_result_tables(NativeCall& call, NativeSession& session) {
  const BlockHole* where = call.plan()->hole(1);
  std::string sql = "SELECT DISTINCT con_restab FROM DR$CONTAINS";
  std::vector<Value> values;
  for (const BlockCondition& c : where->conditions) {
    if (c.column != "CON_USERNAME" && c.column != "CON_SESSION" && c.column != "CON_QUERYID")
      return call.fail(kBlockUnsupported, "release condition on " + c.column);
    sql += (values.empty() ? " WHERE " : " AND ") + c.column + " = :c" + std::to_string(values.size());
    values.push_back(c.value.kind == ArgKind::kNumber ? int_value(std::atoll(c.value.text.c_str()))
                                                      : text_value(c.value.text));
  }
  std::vector<StatementPtr> st;
  if (int rc = prepare_all(call, session, {sql}, &st); rc != 0) return rc;
  BackendError err;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (int rc = st[0]->bind("c" + std::to_string(i), values[i], &err); rc != 0) return call.fail(rc, err.detail);
  std::vector<std::string> tables;
  int rc = 0;
  while ((rc = st[0]->step(&err)) == 0) tables.push_back(st[0]->column(0).s);
  if (rc != kNoData) return call.fail(rc, err.detail);
  for (const std::string& t : tables)
    if ((rc = native_dr_rtm_deallocate(call, session, t)) != 0) return rc;
  return 0;
}

}  // namespace

void native_register_kernel_blocks(NativeRegistry& registry) {
  registry.add_template(BlockTemplate::kDropStoredQuery, drop_stored_query);
  registry.add_template(BlockTemplate::kClearStoredQuery, clear_stored_query);
  registry.add_template(BlockTemplate::kPurgeStoredQueries, purge_stored_queries);
  registry.add_template(BlockTemplate::kReserveDocIds, reserve_doc_ids);
  registry.add_template(BlockTemplate::kCallbackInsert, callback_insert);
  registry.add_template(BlockTemplate::kReleaseResultTables, release_result_tables);
}

}  // namespace vdb
