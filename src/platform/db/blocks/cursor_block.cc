// Procedural blocks on a cursor (see cursor_block.h).
#include "platform/db/blocks/cursor_block.h"

#include <mutex>
#include <utility>

#include "platform/db/blocks/blocks.h"
#include "platform/db/call/ascii.h"
#include "platform/db/call/cursor.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/session.h"
#include "platform/db/catalogue/catalogue.h"
#include "platform/db/native/native_dispatcher.h"
#include "platform/db/native/native_dmlq.h"
#include "platform/db/native/native_dr_admin.h"
#include "platform/db/native/native_dr_rewrite.h"
#include "platform/db/native/native_dr_rtm.h"
#include "platform/db/native/native_draserm.h"
#include "platform/db/native/native_drdinte.h"
#include "platform/db/native/native_kernel_blocks.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_svcq.h"
#include "platform/db/native/native_zyn_access.h"
#include "platform/db/native/native_zyn_ths.h"
#include "platform/db/native/native_zyn_uda.h"
#include "platform/db/translator/ddl.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {
namespace {

// A bind name as the cursor keeps it: upper case, without its ':'.
std::string bind_name(std::string_view s) {
  if (!s.empty() && s[0] == ':') s.remove_prefix(1);
  return ascii_upper(s);
}

// The process's registry, filled once with every package that exists.
const NativeRegistry& registry() {
  static std::once_flag once;
  std::call_once(once, [] {
    native_register_zyn_ths(native_registry());
    native_register_zyn_uda(native_registry());
    native_register_zyn_access(native_registry());
    native_register_kernel_blocks(native_registry());
    native_register_drdinte(native_registry());
    native_register_dr_admin(native_registry());
    native_register_draserm(native_registry());
    native_register_dispatcher(native_registry());
    native_register_svcq(native_registry());
    native_register_dmlq(native_registry());
    native_register_dr_rtm(native_registry());
    native_register_dr_rewrite(native_registry());
  });
  return native_registry();
}

// True when every routine and template of the plan has a native routine.
bool routines_known(const BlockPlan& plan, const NativeRegistry& reg) {
  if (plan.templ != BlockTemplate::kNone) return reg.find_template(plan.templ) != nullptr;
  for (const BlockStep& s : plan.steps) {
    if (s.kind == StepKind::kCall && reg.resolve(s.name) == nullptr) return false;
    for (const BlockArg& a : s.args)
      if (a.kind == ArgKind::kConstant && reg.constant(a.text) == nullptr) return false;
  }
  return true;
}

// A dialect statement of a native routine.
class RoutineStatement final : public NativeStatement {
 public:
  RoutineStatement(vci::Session* s, StatementKind kind, Translation tr, std::unique_ptr<Statement> st)
      : s_(s), kind_(kind), tr_(std::move(tr)), st_(std::move(st)), generation_(s->generation) {}
  // The statement goes back to the session's cache for the next use of
  // its text, unless a schema change has been seen since it was had.
  ~RoutineStatement() override {
    if (!st_) return;
    st_->reset();
    if (generation_ == s_->generation) s_->statements.give(tr_.run_sql(), std::move(st_));
  }
  RoutineStatement(const RoutineStatement&) = delete;
  RoutineStatement& operator=(const RoutineStatement&) = delete;

  int bind(std::string_view name, const Value& v, BackendError* err) override {
    std::string n = bind_name(name);
    bool found = false;
    for (size_t i = 0; i < tr_.binds.size(); ++i)
      if (tr_.binds[i].name == n) {
        found = true;
        if (!st_->bind(static_cast<int>(i) + 1, v, err)) return err->code;
      }
    if (!found) {
      err->code = kBadBindName;
      err->detail = ":" + n;
      return kBadBindName;
    }
    return 0;
  }

  int step(BackendError* err) override {
    if (!st_) return kNoData;  // DDL ran at prepare
    // Changes, and FOR UPDATE queries (the write lock first), run in the
    // session's transaction.
    if ((kind_ == StatementKind::kDml || tr_.for_update) && !started_) {
      int rc = session_begin(s_);
      if (rc != 0) {
        err->code = rc;
        err->detail = s_->last_detail;
        return rc;
      }
    }
    started_ = true;
    Step r = st_->step(err);
    if (r == Step::kRow) return 0;
    if (r == Step::kDone) return kNoData;
    return err->code;
  }

  int column_count() const override { return st_ ? st_->column_count() : 0; }
  Value column(int i) const override { return st_ ? st_->column(i) : Value{}; }
  int column_type(int i) const override {
    int16_t type = 0;
    int32_t size = 0;
    if (!st_ || !st_->describe_column(i, &type, &size)) return 0;
    return type;
  }
  int64_t changes() const override { return st_ ? st_->changes() : 0; }
  void reset() override {
    if (st_) st_->reset();
    started_ = false;
  }

 private:
  vci::Session* s_;                // session the routine runs in
  StatementKind kind_;             // query, DML or DDL
  Translation tr_;                 // translated text and parameter slots
  std::unique_ptr<Statement> st_;  // the backend statement (null for DDL)
  uint64_t generation_;            // the session's statement generation when `st_` was had
  bool started_ = false;           // stepped since the last reset
};

// Makes a user the session's rights holder while it lives (the prepare of
// a routine's statement) and puts the previous one back on every way out.
class RightsGuard {
 public:
  RightsGuard(vci::Session* s, std::string user, bool admin)
      : s_(s), user_(std::exchange(s->rights_user, std::move(user))), admin_(std::exchange(s->rights_admin, admin)) {}
  ~RightsGuard() {
    s_->rights_user = std::move(user_);
    s_->rights_admin = admin_;
  }
  RightsGuard(const RightsGuard&) = delete;
  RightsGuard& operator=(const RightsGuard&) = delete;

 private:
  vci::Session* s_;   // the session
  std::string user_;  // rights holder before
  bool admin_;        // its administrator flag
};

class RoutineSession final : public NativeSession {
 public:
  explicit RoutineSession(vci::Session* s) : s_(s) {}

  int prepare(std::string_view sql, std::unique_ptr<NativeStatement>* out, BackendError* err) override {
    // Translation and DDL resolve names and check privileges for the rights
    // holder: the definer while one is set.  USER stays the session user.
    RightsGuard rights(s_, definer_.empty() ? s_->user : definer_, definer_.empty() ? s_->admin : definer_admin_);
    // A query or change translated before, under the catalogue as it is now
    // and for the same rights holder, is neither translated nor prepared
    // again: the session's statement cache serves the routines' statements
    // as it serves its cursors'.
    const CachedLookup cached = session_cache_find(s_, sql);
    if (cached.hit != nullptr) {
      const StatementKind kind = cached.hit->kind;
      Translation tr = cached.hit->tr;
      return ready(kind, std::move(tr), out, err);
    }
    std::vector<Token> toks;
    int rc = lex(sql, &toks);
    if (rc != 0) return err->code = rc;
    StatementKind kind = classify(toks);
    Translation tr;
    if (kind == StatementKind::kDdl) {
      rc = ddl_run(s_, toks);
      if (rc != 0) {
        err->detail = s_->last_detail;
        return err->code = rc;
      }
      *out = std::make_unique<RoutineStatement>(s_, kind, std::move(tr), nullptr);
      return 0;
    }
    if (kind != StatementKind::kQuery && kind != StatementKind::kDml) return err->code = kInvalidSql;
    rc = translate_dml(s_, toks, &tr);
    if (rc != 0) {
      err->detail = tr.detail;
      return err->code = rc;
    }
    session_cache_put(s_, cached, kind, tr);
    return ready(kind, std::move(tr), out, err);
  }

  int commit(BackendError* err) override {
    int rc = session_commit(s_);
    if (rc != 0) err->detail = s_->last_detail;
    return err->code = rc;
  }
  int rollback(BackendError* err) override {
    int rc = session_rollback(s_);
    if (rc != 0) err->detail = s_->last_detail;
    return err->code = rc;
  }
  int statement_begin(BackendError* err) override {
    StatementMark m;
    if (int rc = session_mark(s_, &m); rc != 0) {
      err->detail = s_->last_detail;
      return err->code = rc;
    }
    marks_.push_back(std::move(m));
    return 0;
  }
  int statement_end(bool undo, BackendError* err) override {
    if (marks_.empty()) return 0;
    const StatementMark m = std::move(marks_.back());
    marks_.pop_back();
    if (int rc = session_unmark(s_, m, undo); rc != 0) {
      err->detail = s_->last_detail;
      return err->code = rc;
    }
    return 0;
  }
  int resolve(const std::string& owner, const std::string& name, NativeObject* out, BackendError* err) override {
    // The rights holder's view of the name, as a statement prepared now has.
    ObjectRef ref;
    const std::string& holder = definer_.empty() ? s_->user : definer_;
    const bool admin = definer_.empty() ? s_->admin : definer_admin_;
    if (int rc = catalogue_resolve(*s_->conn, holder, admin, owner, name, Access::kRead, &ref); rc != 0) {
      err->detail = owner.empty() ? name : owner + "." + name;
      return err->code = rc;
    }
    *out = NativeObject{ref.owner, ref.name, ref.kind};
    return 0;
  }
  void set_definer(std::string owner) override {
    if (!owner.empty() && owner != looked_up_) {
      // An unknown owner is no administrator: it reaches what PUBLIC may.
      std::string hash;
      if (catalogue_user(*s_->conn, owner, &hash, &definer_admin_) != 0) definer_admin_ = false;
      looked_up_ = owner;
    }
    definer_ = std::move(owner);
  }
  std::string definer() const override { return definer_; }
  std::string user() const override { return s_->user; }
  int64_t audit_session_id() const override { return s_->audsid; }
  PackageStates& package_states() override { return s_->packages; }
  int change_queue(const std::string& owner, const std::string& table, const std::vector<std::string>& keys,
                   int64_t policy_id, bool install, BackendError* err) override {
    const std::string sql = s_->conn->dialect().change_triggers(internal_name(owner, table), keys, policy_id,
                                                                internal_name("ZYNSYS", "DR$PENDING"), install);
    // The triggers are a change of the session's transaction, made or
    // undone with the rest of the call, never committed on their own.
    if (int rc = session_begin(s_); rc != 0) {
      err->detail = s_->last_detail;
      return err->code = rc;
    }
    if (!s_->conn->exec(sql, err)) return err->code != 0 ? err->code : (err->code = 1);
    // They are objects of the schema, as a table is: the catalogue's
    // version moves, so that every session sees the policy they belong to
    // made or dropped (a policy cached by a long-lived session is read
    // again).
    if (!catalogue_bump_version(*s_->conn, err)) return err->code != 0 ? err->code : (err->code = 1);
    s_->version.known = false;  // this connection's own bump does not move its change count
    return 0;
  }
  int change_queue_present(const std::string& owner, const std::string& table, int64_t policy_id, bool* present,
                           BackendError* err) override {
    *present = false;
    std::unique_ptr<Statement> st =
        s_->conn->prepare(s_->conn->dialect().change_triggers_count(internal_name(owner, table), policy_id), err);
    if (!st) return err->code != 0 ? err->code : (err->code = 1);
    if (st->step(err) != Step::kRow) return err->code != 0 ? err->code : (err->code = 1);
    *present = st->column(0).kind == Value::kInt && st->column(0).i == 3;
    return 0;
  }

 private:
  // The statement of a translated query or change: an idle one of its
  // backend text from the session's cache, else one prepared now.
  int ready(StatementKind kind, Translation tr, std::unique_ptr<NativeStatement>* out, BackendError* err) {
    auto st = session_statement(s_, *s_->conn, s_->statements, &s_->statements_generation, tr.run_sql(), err);
    if (!st) return err->code;
    // A text that runs on its shape's statement: its literals, in the
    // parameters after the binds (a reset keeps them).
    for (size_t k = 0; k < tr.values.size(); ++k)
      if (!st->bind(static_cast<int>(tr.binds.size() + k) + 1, int_value(tr.values[k]), err)) return err->code;
    *out = std::make_unique<RoutineStatement>(s_, kind, std::move(tr), std::move(st));
    return 0;
  }

  vci::Session* s_;                   // the cursor's session
  std::vector<StatementMark> marks_;  // statement marks held, innermost last
  std::string definer_;               // the routine's definer; empty: the session user's rights
  std::string looked_up_;             // the user definer_admin_ was looked up for
  bool definer_admin_ = false;        // that user is an administrator
};

// The cursor's bind table as the block's variables.
class CursorBinds final : public BlockBinds {
 public:
  explicit CursorBinds(vci::Cursor* c) : c_(c) {}

  int read(std::string_view name, Value* out, BackendError* err) override {
    const Slot* s = slot(name);
    if (s == nullptr) return err->code = kNotAllBound;
    int rc = bind_read(*s, 0, 0, out);
    if (rc != 0) err->code = rc;
    return rc;
  }

  uint32_t array_capacity(std::string_view name) const override {
    const Slot* s = slot(name);
    return s != nullptr && s->max_count > 0 ? static_cast<uint32_t>(s->max_count) : 0;
  }

  int64_t scalar_room(std::string_view name) const override {
    const Slot* s = slot(name);
    if (s == nullptr || s->max_count > 0 || s->size < 0) return -1;
    switch (s->type) {
      case vci::kExtString: return s->size > 0 ? s->size - 1 : 0;
      case vci::kExtText:
      case vci::kExtChar:
      case vci::kExtLong:
      case vci::kExtLongRaw: return s->size;
      case vci::kExtLongVarchar:
      case vci::kExtLongVarraw: return s->size >= 4 ? s->size - 4 : 0;
      default: return -1;
    }
  }

  int write(std::string_view name, const Value& v, BackendError* err) override {
    const Slot* s = slot(name);
    if (s == nullptr) return err->code = kNotAllBound;
    Slot d = *s;
    d.rcodes = nullptr;
    int rc = define_write(d, 0, v);
    if (rc == kNullFetched && d.indicators != nullptr) rc = 0;  // the indicator says NULL
    if (rc != 0) err->code = rc;
    return rc;
  }

  int write_array(std::string_view name, std::span<const Value> elements, BackendError* err) override {
    const Slot* s = slot(name);
    if (s == nullptr) return err->code = kNotAllBound;
    Slot d = *s;
    d.rcodes = nullptr;
    int result = 0;
    size_t n = elements.size();
    if (d.max_count > 0 && n > static_cast<size_t>(d.max_count)) n = static_cast<size_t>(d.max_count);
    for (size_t i = 0; i < n; ++i) {
      int rc = define_write(d, i, elements[i]);
      if (rc == kNullFetched && d.indicators != nullptr) rc = 0;
      if (rc != 0 && result == 0) result = rc;
    }
    if (d.cur_count != nullptr) *d.cur_count = static_cast<uint32_t>(n);
    if (result != 0) err->code = result;
    return result;
  }

 private:
  const Slot* slot(std::string_view name) const {
    std::string n = bind_name(name);
    for (size_t i = 0; i < c_->tr.binds.size(); ++i)
      if (c_->tr.binds[i].name == n) return c_->bound[i] ? &c_->binds[i] : nullptr;
    return nullptr;
  }

  vci::Cursor* c_;  // the cursor whose binds these are
};

}  // namespace

int block_parse(vci::Cursor* c, std::string_view text) {
  auto plan = std::make_shared<BlockPlan>();
  std::string detail;
  int rc = parse_block(text, plan.get(), &detail);
  if (rc != 0) return session_fail(c->session, rc, detail);
  if (!routines_known(*plan, registry())) return session_fail(c->session, kBlockUnsupported, "unknown routine");
  c->tr = Translation{};
  c->tr.kind = StatementKind::kBlock;
  for (const std::string& b : plan->binds) c->tr.binds.push_back(BindSlot{b, 0});
  c->binds.assign(c->tr.binds.size(), Slot{});
  c->bound.assign(c->tr.binds.size(), false);
  c->plan = std::move(plan);
  return 0;
}

int block_execute(vci::Cursor* c) {
  RoutineSession session(c->session);
  CursorBinds binds(c);
  std::string detail;
  int rc = run_block(*c->plan, registry(), session, binds, &detail);
  if (rc != 0) return session_fail(c->session, rc, detail);
  c->area->rows_processed = 1;
  return 0;
}

}  // namespace vdb
