// Holds of a policy (see drebihold.h).
#include "index/drebihold.h"

#include "kernel/drue.h"
#include "platform/db/vci.h"

namespace {

// Answer of a fetch past the last row.
constexpr int kNoRows = 1403;

// An ended hold row of the operation, or one whose session is gone,
// becomes this session's.
constexpr const char* kTakeOver =
    "update DR$TEXT_INDEX_LOG set txil_server_id = :me, txil_end_time = null where txil_pol_id = :p and "
    "txil_operation = :op and txil_oper_stage = 'S' and txil_run_seq = 0 and (txil_end_time is not null or "
    "txil_server_id not in (select audsid from v$session)) and rownum < 2";
constexpr const char* kInsert =
    "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, txil_server_id) "
    "values (:p, :op, 'S', 0, :me)";
// Another live session's hold.
constexpr const char* kHeld =
    "select txil_server_id, txil_operation from DR$TEXT_INDEX_LOG where txil_pol_id = :p and txil_oper_stage = "
    "'S' and txil_end_time is null and txil_server_id <> :me and txil_operation in ('C', 'M', 'O', 'D') and "
    "txil_server_id in (select audsid from v$session)";
constexpr const char* kEnd =
    "update DR$TEXT_INDEX_LOG set txil_end_time = sysdate where txil_pol_id = :p and txil_operation = :op and "
    "txil_oper_stage = 'S' and txil_server_id = :me and txil_end_time is null";

// One statement on a cursor of its own, closed with it.
class Statement {
 public:
  explicit Statement(KernelHandle* kh) { rc_ = VOPEN(&cda_, kh->connection); }
  ~Statement() {
    if (cda_.cursor != nullptr) VCLOSE(&cda_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parses `sql` and binds the names it holds of :p, :op and :me.
  Statement& prepare(const char* sql, std::int32_t* policy, char* operation, std::int32_t* me) {
    if (rc_ == 0) rc_ = VPARSE(&cda_, sql);
    if (rc_ == 0) rc_ = VBNDRV(&cda_, ":p", -1, policy, 4, vci::kExtInteger);
    if (rc_ == 0) rc_ = VBNDRV(&cda_, ":me", -1, me, 4, vci::kExtInteger);
    if (rc_ == 0 && operation != nullptr) rc_ = VBNDRV(&cda_, ":op", -1, operation, 1, vci::kExtText);
    return *this;
  }
  vci::CursorArea* get() { return &cda_; }
  int& rc() { return rc_; }

 private:
  vci::CursorArea cda_{};
  int rc_ = 0;  // the first failing call's code
};

// Writes this session's hold row: takes one over, else inserts one.
int write(KernelHandle* kh, std::int32_t policy, char operation, std::int32_t me) {
  Statement over(kh);
  over.prepare(kTakeOver, &policy, &operation, &me);
  if (over.rc() == 0) over.rc() = VEXN(over.get(), 1, 0);
  if (over.rc() != 0) return druedb(kh, over.rc());
  if (over.get()->rows_processed > 0) return 0;
  Statement insert(kh);
  insert.prepare(kInsert, &policy, &operation, &me);
  if (insert.rc() == 0) insert.rc() = VEXN(insert.get(), 1, 0);
  return insert.rc() != 0 ? druedb(kh, insert.rc()) : 0;
}

// Refuses with the holder's message when another live session holds the
// policy: 0 when none does; 1 with the message or the database's error.
int refuse_held(KernelHandle* kh, std::int32_t policy, std::int32_t me, const char* name) {
  std::int32_t holder = 0;
  char held[2] = {};
  Statement other(kh);
  other.prepare(kHeld, &policy, nullptr, &me);
  if (other.rc() == 0) other.rc() = VDEFIN(other.get(), 1, &holder, 4, vci::kExtInteger);
  if (other.rc() == 0) other.rc() = VDEFIN(other.get(), 2, held, sizeof held, vci::kExtString);
  if (other.rc() == 0) other.rc() = VEXFET(other.get(), 1);
  if (other.rc() == kNoRows) return 0;
  if (other.rc() != 0) return druedb(kh, other.rc());
  const int number = held[0] == kDrebiHoldIndex  ? kDrebiErrIndexing
                     : held[0] == kDrebiHoldSync ? kDrebiErrSyncing
                     : held[0] == kDrebiHoldDrop ? kDrebiErrDropping
                                                 : kDrebiErrHeld;
  return druepush(kh, 0, number, plat::kKindError, {plat::arg_text(name), plat::arg_int(holder)});
}

}  // namespace

int drebiheldelse(KernelHandle* kh, std::int32_t policy, const char* name) {
  return refuse_held(kh, policy, kh->audit_session_id, name);
}

int drebihold(KernelHandle* kh, std::int32_t policy, char operation, const char* name) {
  std::int32_t me = kh->audit_session_id;
  if (write(kh, policy, operation, me) != 0) return 1;
  return refuse_held(kh, policy, me, name);
}

int drebiunhold(KernelHandle* kh, std::int32_t policy, char operation) {
  std::int32_t me = kh->audit_session_id;
  Statement end(kh);
  end.prepare(kEnd, &policy, &operation, &me);
  if (end.rc() == 0) end.rc() = VEXN(end.get(), 1, 0);
  return end.rc() != 0 ? druedb(kh, end.rc()) : 0;
}
