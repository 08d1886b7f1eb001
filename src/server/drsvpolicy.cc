// The policy commands of the server program: index, sync, drop and test.
//
// Each names a policy as "[owner.]name" (the session user's own when no
// owner is given), finds its id in the dictionary and runs the
// policy-level operations of the indexing engine (index/drep.h).  A policy
// that does not exist and a policy the session user may not use (neither
// its owner nor an administrator) give the same error, 50607 with the name
// as written, and nothing runs.  Each command ends with a commit when it
// succeeded and a rollback when it failed.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "index/dre.h"
#include "index/drebihold.h"
#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "query/drept.h"
#include "server/drsv.h"

namespace {

constexpr std::size_t kDrsvNamePart = 31;  // one part of a policy name: 30 bytes and the NUL

// A cursor for one statement, closed on every path.
class Statement {
 public:
  explicit Statement(KernelHandle* kh) { open_ = VOPEN(&cda_, kh->connection) == 0; }
  ~Statement() {
    if (open_) VCLOSE(&cda_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  vci::CursorArea* get() { return &cda_; }
  // The result of the open (0 when open).
  int status() const { return open_ ? 0 : cda_.return_code != 0 ? cda_.return_code : 1012; }

 private:
  vci::CursorArea cda_{};  // the statement
  bool open_ = false;      // VOPEN succeeded
};

int no_policy(KernelHandle* kh, const char* name) {
  return druepush(kh, 0, kDrepErrNoPolicy, plat::kKindError, {plat::arg_text(name)});
}

// Splits "[owner.]name" into upper-case parts; false when either part is
// not a plain identifier.
bool split(const char* text, char (&owner)[kDrsvNamePart], char (&name)[kDrsvNamePart]) {
  owner[0] = '\0';
  const char* dot = std::strchr(text, '.');
  std::string o = dot != nullptr ? std::string(text, static_cast<std::size_t>(dot - text)) : std::string();
  std::string n = dot != nullptr ? std::string(dot + 1) : std::string(text);
  auto plain = [](std::string& s) {
    if (s.empty() || s.size() >= kDrsvNamePart || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char& ch : s) {
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '$' && ch != '#') return false;
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return true;
  };
  if (dot != nullptr && !plain(o)) return false;
  if (!plain(n)) return false;
  std::snprintf(owner, sizeof owner, "%s", o.c_str());
  std::snprintf(name, sizeof name, "%s", n.c_str());
  return true;
}

// The id of policy `text` into *id, checked for the session user.  0; 1
// with 50607 (the name) or the database's error.
int resolve(KernelHandle* kh, const char* text, std::int32_t* id) {
  char owner[kDrsvNamePart];
  char name[kDrsvNamePart];
  if (!split(text, owner, name)) return no_policy(kh, text);
  std::int16_t ind = 0;
  int rc = 0;
  {
    // Closed before the policy is loaded: a cursor left open holds its
    // read connection, and the loading would open another.
    Statement st(kh);
    std::int16_t oind = owner[0] == '\0' ? -1 : 0;
    rc = st.status();
    if (rc == 0)
      rc = VPARSE(st.get(), "select pol_id from dr$policy where pol_name = :n and pol_owner = nvl(:o, user)");
    if (rc == 0) rc = VBNDRV(st.get(), ":n", -1, name, sizeof name, vci::kExtString);
    if (rc == 0) rc = VBNDRV(st.get(), ":o", -1, owner, sizeof owner, vci::kExtString, -1, &oind);
    if (rc == 0) rc = VDEFIN(st.get(), 1, id, sizeof *id, vci::kExtInteger, -1, &ind);
    if (rc == 0) rc = VEXN(st.get(), 1, 0);
    if (rc == 0) rc = VFETCH(st.get());
  }
  if (rc == 1403 || (rc == 0 && ind == -1)) return no_policy(kh, text);
  if (rc != 0) return druedb(kh, rc);
  // A policy this session cached before, whose index another session has
  // moved to its other table since, is read again: the command's reads
  // and writes go to the table the index is in now.
  if (drepfresh(kh, *id) != 0) return 1;
  // Someone else's policy answers as a missing one, under the name given.
  DrdPolicy* p = drdcpolicy(kh, *id);
  if (p == nullptr) return 1;
  if (drepaccess(kh, p) != 0) {
    if (!druefind(kh, kDrepErrNoPolicy)) return 1;
    drueclear(kh);
    return no_policy(kh, text);
  }
  return 0;
}

// Whether policy `id` has an index: its text key map table exists (begin
// index makes it with the index table, drop removes both).  An engine
// that keeps no index (the NOOP ENGINE) always has what it needs.  0 when
// it has; 1 with 11447 (the name as written) when it has none, or with
// the database's error.
int indexed(KernelHandle* kh, std::int32_t id, const char* text) {
  bool has = true;
  if (drepindexed(kh, id, &has) != 0) return 1;
  if (!has) return druepush(kh, 0, static_cast<int>(DrsvError::kNoIndex), plat::kKindError, {plat::arg_text(text)});
  return 0;
}

// The next run sequence of the policy: one more than any in its index log.
int runseq(KernelHandle* kh, std::int32_t id, std::int32_t* seq) {
  Statement st(kh);
  std::int16_t ind = 0;
  int rc = st.status();
  if (rc == 0)
    rc = VPARSE(st.get(), "select nvl(max(txil_run_seq), 0) + 1 from DR$TEXT_INDEX_LOG where txil_pol_id = :p");
  if (rc == 0) rc = VBNDRV(st.get(), ":p", -1, &id, sizeof id, vci::kExtInteger);
  if (rc == 0) rc = VDEFIN(st.get(), 1, seq, sizeof *seq, vci::kExtInteger, -1, &ind);
  if (rc == 0) rc = VEXN(st.get(), 1, 0);
  if (rc == 0) rc = VFETCH(st.get());
  return rc != 0 ? druedb(kh, rc) : 0;
}

// Runs the block `sql` once with the binds :p (policy id) and :n (a
// number it answers, not kept) where it names them.  0; 1 with the
// database's error.
int exec(KernelHandle* kh, const char* sql, std::int32_t id) {
  Statement st(kh);
  std::int32_t n = 0;
  int rc = st.status();
  if (rc == 0) rc = VPARSE(st.get(), sql);
  if (rc == 0 && std::strstr(sql, ":n") != nullptr) rc = VBNDRV(st.get(), ":n", -1, &n, sizeof n, vci::kExtInteger);
  if (rc == 0 && std::strstr(sql, ":p") != nullptr) rc = VBNDRV(st.get(), ":p", -1, &id, sizeof id, vci::kExtInteger);
  if (rc == 0) rc = VEXN(st.get(), 1, 0);
  return rc != 0 ? druedb(kh, rc) : 0;
}

// Takes the policy's queued keys (dmlq.take_pending: with those a session
// that died had taken) and this session's hold of it for `operation`, in
// one transaction, not committed; another session's hold is read first,
// without the write lock, so that the run is refused at once rather than
// after waiting for a lock the holder's run keeps within a batch.  0; 1
// with the error, nothing taken.
int takequeue(KernelHandle* kh, std::int32_t id, char operation, const char* text) {
  if (drebiheldelse(kh, id, text) != 0) return 1;
  if (exec(kh, "begin :n := dmlq.take_pending(:p); end;", id) == 0 && drebihold(kh, id, operation, text) == 0) return 0;
  vcirollback(kh->connection);
  return 1;
}

// After a run that took the queue failed: rolls its work back, gives the
// keys back to the queue (dmlq.requeue) and ends the hold.  Always 1.
int givequeue(KernelHandle* kh, std::int32_t id, char operation) {
  vcirollback(kh->connection);
  if (exec(kh, "begin dmlq.requeue; end;", id) == 0 && drebiunhold(kh, id, operation) == 0 &&
      vcicommit(kh->connection) != 0)
    druedb(kh, kh->connection->return_code);
  return 1;
}

// index P: the policy's hold (index/drebihold.h), then begin, populate
// and end of a full index.  The hold is committed before the begin
// touches anything and ended when the run ends, in the command's last
// commit; a run that failed ends it after its rollback.  Another session's
// index, sync or two-table optimization of the policy refuses the run
// before anything changed.
//
// The run reads every row of the table as committed when it starts, so
// the changes queued until then are in it: dmlq.take_pending takes them
// in the hold's transaction (before the run reads anything) and dmlq.done
// clears them with the run's end.  Left queued, the next sync indexed
// each of those documents again (after a load into a table whose policy
// already existed: the whole table), leaving the first copies dead in
// the index.  Changes committed after the hold stay queued for the next
// sync.  A run that fails gives its keys back to the queue
// (dmlq.requeue); one whose session dies leaves them to the policy's next
// sync, as a sync's own do.
int index(KernelHandle* kh, std::int32_t id, const char* text) {
  std::int32_t seq = 0;
  if (runseq(kh, id, &seq) != 0 || takequeue(kh, id, kDrebiHoldIndex, text) != 0) return 1;
  if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  if (drepbegx(kh, 1, id, seq, 'C') == 0 && dreppopx(kh, id, 1, 1, seq, 'C') == 0 && drependx(kh, id, seq, 'C') == 0 &&
      exec(kh, "begin dmlq.done; end;", id) == 0)
    return drebiunhold(kh, id, kDrebiHoldIndex);
  return givequeue(kh, id, kDrebiHoldIndex);
}

// sync P: dmlq.take_pending moves the policy's queued keys (with those a
// session that died had taken) under this session's id, the change run
// indexes them, and dmlq.done clears them.  The queue's routines run with
// their owner's rights, so a plain policy owner may use them; they take
// only the caller's own policy, or any policy for an administrator.
//
// The change run commits on its way (id reservations, removed documents,
// write-outs), so a failure cannot simply roll back: the run undoes what
// it committed (its index rows and key mappings; index/dreup.h), and the
// keys go back to the queue (dmlq.requeue), so the policy's index, key map
// and queue are as before the sync.  A server that dies mid-run leaves its
// keys under its session id; the next sync of the policy takes them again.
//
// The sync holds the policy (index/drebihold.h) from its taking of the
// keys to their end: the hold is written in the transaction of
// take_pending, which holds the database's write lock, and commits with
// it (takequeue); it ends with dmlq.done or dmlq.requeue.  Another
// session's full index, sync or two-table optimization of the policy
// refuses the sync, whose keys then stay queued.
int sync(KernelHandle* kh, std::int32_t id, const char* text) {
  if (indexed(kh, id, text) != 0 || takequeue(kh, id, kDrebiHoldSync, text) != 0) return 1;
  // The policy was read before the hold: a two-table optimization that
  // ended between the two has moved the index to its other table since.
  if (drepfresh(kh, id) == 0 && dreppopm(kh, id) == 0 && exec(kh, "begin dmlq.done; end;", id) == 0 &&
      drebiunhold(kh, id, kDrebiHoldSync) == 0)
    return 0;
  return givequeue(kh, id, kDrebiHoldSync);
}

// drop P: the policy's hold (index/drebihold.h) for the drop's length, so
// the index is never dropped under another session's index, sync or
// two-table optimization of the policy (that run would fail on a missing
// table and leave its log behind), and no such run starts while the drop
// runs.  The hold ends in the command's last commit; a drop that failed
// ends it after its rollback.
int drop(KernelHandle* kh, std::int32_t id, const char* text) {
  std::int32_t seq = 0;
  if (runseq(kh, id, &seq) != 0 || drebiheldelse(kh, id, text) != 0) return 1;
  if (drebihold(kh, id, kDrebiHoldDrop, text) != 0) return 1;
  if (drepdrpx(kh, id, seq) == 0) return drebiunhold(kh, id, kDrebiHoldDrop);
  vcirollback(kh->connection);
  if (drebiunhold(kh, id, kDrebiHoldDrop) == 0 && vcicommit(kh->connection) != 0)
    druedb(kh, kh->connection->return_code);
  return 1;
}

// An option's table name, or "NULL" (the step is skipped) when not given.
const char* table(const char* name) { return name[0] != '\0' ? name : "NULL"; }

// test P KEY [DATASTORE-TABLE [FILTER-TABLE]] [-query TEXT] [-highlight T]
// [-markup T [-tags START,END]] [-html T]: the pipeline on one document.
// The tag text's first part is the parser's, which the command leaves
// empty: -tags START,END become its second and third parts.
int test(KernelHandle* kh, const DrsvRun* run, std::int32_t id) {
  DreptestTables tables{run->noperands > 2 ? run->operands[2] : "NULL", run->noperands > 3 ? run->operands[3] : "NULL",
                        table(run->highlight), table(run->html), table(run->markup)};
  const bool query = run->given[static_cast<int>(DrsvOption::kQueryText)] != 0;
  const std::string tags = run->tags[0] != '\0' ? std::string(",") + run->tags : std::string("NULL");
  if (dreptest(kh, run->login, id, query ? run->query : "NULL", run->operands[1], 1, &tables, tags.c_str()) != 0) {
    // A bare failure (nothing pushed) still tells the user something.
    if (druecount(kh) == 0) druepush(kh, 0, kDrepErrNoPolicy, plat::kKindError, {plat::arg_text(run->operands[0])});
    return 1;
  }
  if (run->verbose) dracnprint(kh, kh->out, "Document %(1)s tested\n", {plat::arg_text(run->operands[1])});
  return 0;
}

}  // namespace

int drsvpolicy(KernelHandle* kh, DrsvRun* run) {
  const bool is_test = run->command == DrsvCommand::kTest;
  const int least = is_test ? 2 : 1;
  const int most = is_test ? 4 : 1;
  if (run->noperands < least || run->noperands > most)
    return druepush(kh, 0, static_cast<int>(DrsvError::kOperands), plat::kKindError,
                    {plat::arg_text(run->word),
                     plat::arg_text(is_test ? "a policy, a text key and up to two table names" : "one policy")});
  std::int32_t id = 0;
  if (resolve(kh, run->operands[0], &id) != 0) return 1;
  int rc = 1;
  switch (run->command) {
    case DrsvCommand::kIndex: rc = index(kh, id, run->operands[0]); break;
    case DrsvCommand::kSync: rc = sync(kh, id, run->operands[0]); break;
    case DrsvCommand::kDrop: rc = drop(kh, id, run->operands[0]); break;
    case DrsvCommand::kTest: rc = test(kh, run, id); break;
    case DrsvCommand::kLoad: rc = drsvload(kh, id); break;
    default: break;
  }
  if (rc == 0) {
    if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
    if (run->verbose)
      dracnprint(kh, kh->out, "%(1)s %(2)s done\n", {plat::arg_text(run->word), plat::arg_text(run->operands[0])});
  } else {
    vcirollback(kh->connection);
  }
  return rc;
}

int drsvresolve(KernelHandle* kh, const char* text, std::int32_t* id) {
  if (resolve(kh, text, id) != 0) return 1;
  return indexed(kh, *id, text);
}

int drsvpolicyid(KernelHandle* kh, const char* text, std::int32_t* id) { return resolve(kh, text, id); }
