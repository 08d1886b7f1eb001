// The server program's optimize command: `optimize P [-mode N]
// [-threshold T]` runs one optimization of policy P's index as server 1
// of 1: begin (drepbnox, only the two-table modes make the alternate
// table), optimize (drepoptx) and end (drepenox).
//
//   mode 1  garbage collection of the deleted documents' postings
//   mode 2  in-place compaction of the words whose rows are worth merging
//           (-threshold, percent; outside 1 to 99 the engine takes 50)
//   mode 3  compaction into the other index table
//   mode 4  as 3, dropping the deleted documents' postings
//   mode 5  in-place compaction dropping them (the default)
//
// The two-table modes copy the current table once.  From their begin to
// their switch the policy is held (an index-log row with the session's
// audit id, index/drebihold.h): the hold is refused while another session
// runs a full index, a sync or a two-table optimization of the policy; a
// write-out of another session meanwhile fails with 11491 rather than land
// in the table the switch drops, and the hold dies with its session.  The
// switch sets dr$text_index.txi_suffix to the other number in one commit
// with the end of the hold, drops the old table (and its index) and drops
// the policy from this session's cache, so its next operation names the
// new table.
#include <cstdio>
#include <cstring>

#include "index/drebi.h"
#include "index/drebihold.h"
#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "platform/db/vci.h"
#include "server/drsv.h"

namespace {

// Makes sure the policy has its row in dr$text_index (the suffix '1' it
// has without one), then sets its suffix to `suffix` ("" leaves it).  No
// commit.  0; 1 with the database's error (1031 for a session that may not
// write the dictionary).
int setsuffix(KernelHandle* kh, std::int32_t id, const char* suffix) {
  static constexpr const char* kRow =
      "insert into dr$text_index (txi_pol_id, txi_suffix) select :p, '1' from dual where not exists "
      "(select 1 from dr$text_index where txi_pol_id = :p)";
  static constexpr const char* kSet = "update dr$text_index set txi_suffix = nvl(:s, txi_suffix) where txi_pol_id = :p";
  char s[4] = {};
  std::snprintf(s, sizeof s, "%s", suffix);
  std::int16_t sind = s[0] == '\0' ? -1 : 0;
  for (const char* sql : {kRow, kSet}) {
    vci::CursorArea cda{};
    int rc = VOPEN(&cda, kh->connection);
    if (rc == 0) rc = VPARSE(&cda, sql);
    if (rc == 0) rc = VBNDRV(&cda, ":p", -1, &id, 4, vci::kExtInteger);
    if (rc == 0 && sql == kSet) rc = VBNDRV(&cda, ":s", -1, s, sizeof s, vci::kExtString, -1, &sind);
    if (rc == 0) rc = VEXN(&cda, 1, 0);
    if (cda.cursor != nullptr) VCLOSE(&cda);
    if (rc != 0) return druedb(kh, rc);
  }
  return 0;
}

// The index log's hold row of this session (index/drebi.h).
DrudLog holdrow(KernelHandle* kh, std::int32_t id) {
  DrudLog log{};
  log.policy = id;
  log.operation = kDrebiHoldOperation;
  log.stage = kDrebiHoldStage;
  log.run = 0;
  log.server = kh->audit_session_id;
  return log;
}

// A two-table optimization: hold, begin, optimize, end, switch.
int twotable(KernelHandle* kh, std::int32_t id, const char* text, std::int32_t mode) {
  char suffix[kDrdNameSize] = {};
  if (drdcsuffix(kh, id, suffix) != 0) return 1;
  const char old = suffix[0] == '2' ? '2' : '1';
  const char other[2] = {old == '1' ? '2' : '1', '\0'};
  // The dictionary must take the switch before any work is done; another
  // session's hold is read before that first write (index/drebihold.h).
  if (drebiheldelse(kh, id, text) != 0 || setsuffix(kh, id, "") != 0) return 1;
  // Taken under the write lock, refused while another session indexes,
  // syncs or optimizes the policy so (index/drebihold.h).
  if (drebihold(kh, id, kDrebiHoldOperation, text) != 0) return 1;
  if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  DrudLog hold = holdrow(kh, id);
  if (drepbnox(kh, id, 1, 0) != 0 || drepoptx(kh, id, mode, 1, 1, 0) != 0 || drepenox(kh, id, mode) != 0) return 1;
  char table[kDrdNameSize * 2];
  const char number[5] = {'I', '1', 'T', old, '\0'};
  if (drdcname(kh, id, number, table, sizeof table) != 0) return 1;
  if (setsuffix(kh, id, other) != 0) return 1;
  hold.event = 'E';
  if (drudlogupd(kh, kh->request_heap, &hold) != 0) return 1;  // commits the switch with the end of the hold
  drdmdrop(kh, id);
  return druddrptab(kh, table);
}

}  // namespace

int drsvoptimize(KernelHandle* kh, DrsvRun* run) {
  if (run->noperands != 1)
    return druepush(kh, 0, static_cast<int>(DrsvError::kOperands), plat::kKindError,
                    {plat::arg_text(run->word), plat::arg_text("one policy")});
  const std::int32_t mode = run->mode != 0 ? run->mode : kDrsvModeDefault;
  std::int32_t id = 0;
  int rc = drsvresolve(kh, run->operands[0], &id);
  if (rc == 0) {
    if (mode == 3 || mode == 4) {
      rc = twotable(kh, id, run->operands[0], mode);
    } else {
      rc = drepoptx(kh, id, mode, 1, 1, run->threshold);
      if (rc == 0) rc = drepenox(kh, id, mode);
    }
  }
  if (rc == 0) {
    if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
    if (run->verbose)
      dracnprint(kh, kh->out, "%(1)s %(2)s done\n", {plat::arg_text(run->word), plat::arg_text(run->operands[0])});
    return 0;
  }
  vcirollback(kh->connection);
  return 1;
}
