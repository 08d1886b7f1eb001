// Work partitions and the index log: drudstatus, drudclaim, drudlogins,
// drudlogupd (see drud.h).
//
// A partition table (named by the caller, checked as a plain name) holds
// rows LOWVAL, HIGHVAL, STATUS ('F' free, 'I' in progress, 'C' complete)
// and SERVER; a server claims one free row of its own at a time and
// completes it.  DR$TEXT_INDEX_LOG holds one row per run of an index stage
// per server, keyed by (policy, operation, stage, run, server).  Every
// value travels as a bind; each call parses its statement on a cursor of
// its own, taken from the caller's heap, and frees it on every path.
#include <cstring>

#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dru\\drudlog";

// Size of the formatted partition statements.
constexpr std::size_t kDrudPartSize = 2000;
// Width of the range texts, and the padding of the high value.
constexpr int kDrudRangeWidth = 64;
constexpr int kDrudRangePad = 255;
// Buffers of the document text keys: 64 characters for the first document,
// 256 for the last, with the terminator.
constexpr std::size_t kDrudFirstKey = 65;
constexpr std::size_t kDrudLastKey = 257;
// Answer of a fetch past the last row.
constexpr int kDrudNoRows = 1403;

// The five key binds of a log row; answers the failing bind's code or 0.
int bindkey(vci::CursorArea* cda, const DrudLog* log) {
  if (VBNDRV(cda, ":cid", -1, const_cast<std::int32_t*>(&log->policy), 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":oper", -1, const_cast<char*>(&log->operation), 1, vci::kExtText) != 0 ||
      VBNDRV(cda, ":stage", -1, const_cast<char*>(&log->stage), 1, vci::kExtText) != 0 ||
      VBNDRV(cda, ":rseq", -1, const_cast<std::int32_t*>(&log->run), 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":svr", -1, const_cast<std::int32_t*>(&log->server), 4, vci::kExtInteger) != 0)
    return cda->return_code;
  return 0;
}

// Executes the parsed statement once and, with `commit`, commits.  Pushes
// the database's text on failure.  Answers 0 or 1.
int runonce(KernelHandle* kh, vci::CursorArea* cda, bool commit) {
  if (VEXN(cda, 1, 0) != 0) return druedb(kh, cda->return_code);
  if (commit && vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  return 0;
}

// The statements of the log events.
constexpr const char* kLogEnd =
    "UPDATE DR$TEXT_INDEX_LOG SET TXIL_END_TIME = SYSDATE WHERE txil_pol_id = :cid and txil_operation = :oper "
    "and txil_oper_stage = :stage and txil_run_seq = :rseq and txil_server_id = :svr";
constexpr const char* kLogFirst =
    "UPDATE DR$TEXT_INDEX_LOG SET TXIL_FIRST_DOC = :fdoc                            , TXIL_DOC_SELECTED_CNT = "
    ":dsel WHERE txil_pol_id = :cid and txil_operation = :oper and txil_oper_stage = :stage and txil_run_seq = "
    ":rseq and txil_server_id = :svr";
constexpr const char* kLogLast =
    "UPDATE DR$TEXT_INDEX_LOG SET TXIL_LAST_DOC = :ldoc                            , TXIL_DOC_PROCESSED_CNT =     "
    "                           TXIL_DOC_PROCESSED_CNT + :dproc                            , TXIL_MID_FLUSH_FLAG "
    "= 'N' WHERE txil_pol_id = :cid and txil_operation = :oper and txil_oper_stage = :stage and txil_run_seq = "
    ":rseq and txil_server_id = :svr";
constexpr const char* kLogFlush =
    "UPDATE DR$TEXT_INDEX_LOG SET TXIL_MID_FLUSH_FLAG = 'Y' WHERE txil_pol_id = :cid and txil_operation = :oper "
    "and txil_oper_stage = :stage and txil_run_seq = :rseq and txil_server_id = :svr";
constexpr const char* kLogInsert =
    "INSERT INTO DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, txil_server_id) "
    "values (:cid, :oper, :stage, :rseq, :svr)";

}  // namespace

int drudstatus(KernelHandle* kh, plat::Heap* heap, const char* table, const char* status, std::int32_t server) {
  if (!drudisname(table)) return druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(table)});
  char sql[kDrudPartSize];
  if (drufmt(kh->formatter, sql, sizeof sql,
             "UPDATE %s SET STATUS = :osts WHERE STATUS = :ists AND SERVER = :svr AND ROWNUM < 2",
             {plat::arg_text(table)}) < 0)
    return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
  char newstatus = status[0];
  char oldstatus = std::strcmp(status, "C") == 0 ? 'I' : 'F';
  vci::CursorArea* cda = nullptr;
  if (druoprs(kh, heap, sql, &cda) != 0) return 1;
  int rc = 0;
  if (VBNDRV(cda, ":osts", -1, &newstatus, 1, vci::kExtText) != 0 ||
      VBNDRV(cda, ":ists", -1, &oldstatus, 1, vci::kExtText) != 0 ||
      VBNDRV(cda, ":svr", -1, &server, 4, vci::kExtInteger) != 0) {
    rc = druedb(kh, cda->return_code);
  } else {
    rc = runonce(kh, cda, true);
  }
  druofree(kh, heap, &cda);
  return rc;
}

int drudclaim(KernelHandle* kh, plat::Heap* heap, const char* table, char* low, char* high, std::int32_t server) {
  if (drudstatus(kh, heap, table, "I", server) != 0) return 1;
  char sql[kDrudPartSize];
  if (drufmt(kh->formatter, sql, sizeof sql,
             "SELECT LOWVAL, RPAD(HIGHVAL,%d,CHR(%d)) FROM %s WHERE STATUS = 'I' AND SERVER = :svr AND ROWNUM < 2",
             {plat::arg_int(kDrudRangeWidth), plat::arg_int(kDrudRangePad), plat::arg_text(table)}) < 0)
    return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
  vci::CursorArea* cda = nullptr;
  if (druoprs(kh, heap, sql, &cda) != 0) return 1;
  int rc = 0;
  if (VBNDRV(cda, ":svr", -1, &server, 4, vci::kExtInteger) != 0 ||
      VDEFIN(cda, 1, low, kDrudRangeWidth + 1, vci::kExtString) != 0 ||
      VDEFIN(cda, 2, high, kDrudRangeWidth + 1, vci::kExtString) != 0) {
    rc = druedb(kh, cda->return_code);
  } else if (VEXFET(cda, 1) != 0) {
    rc = cda->return_code == kDrudNoRows ? 2 : druedb(kh, cda->return_code);
  }
  druofree(kh, heap, &cda);
  return rc;
}

int drudlogins(KernelHandle* kh, plat::Heap* heap, const DrudLog* log) {
  if (log->operation == 'N') return 0;
  vci::CursorArea* cda = nullptr;
  if (druoprs(kh, heap, kLogInsert, &cda) != 0) return 1;
  int rc = bindkey(cda, log) != 0 ? druedb(kh, cda->return_code) : runonce(kh, cda, true);
  druofree(kh, heap, &cda);
  return rc;
}

int drudlogupd(KernelHandle* kh, plat::Heap* heap, const DrudLog* log) {
  if (log->operation == 'N') return 0;
  const char* sql = nullptr;
  switch (log->event) {
    case 'E': sql = kLogEnd; break;
    case 'F': sql = kLogFirst; break;
    case 'L': sql = kLogLast; break;
    case 'Y': sql = kLogFlush; break;
    default: return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
  }
  // The keys go in as bounded copies, cut at a whole character.
  char first[kDrudFirstKey] = {};
  char last[kDrudLastKey] = {};
  std::int32_t count = log->count;
  vci::CursorArea* cda = nullptr;
  if (druoprs(kh, heap, sql, &cda) != 0) return 1;
  bool bound = bindkey(cda, log) == 0;
  if (bound && log->event == 'F') {
    langcopy(kh->lang, first, sizeof first, log->key != nullptr ? log->key : "");
    bound = VBNDRV(cda, ":fdoc", -1, first, sizeof first, vci::kExtString) == 0 &&
            VBNDRV(cda, ":dsel", -1, &count, 4, vci::kExtInteger) == 0;
  } else if (bound && log->event == 'L') {
    langcopy(kh->lang, last, sizeof last, log->key != nullptr ? log->key : "");
    bound = VBNDRV(cda, ":ldoc", -1, last, sizeof last, vci::kExtString) == 0 &&
            VBNDRV(cda, ":dproc", -1, &count, 4, vci::kExtInteger) == 0;
  }
  int rc = !bound ? druedb(kh, cda->return_code) : runonce(kh, cda, log->event != 'Y');
  druofree(kh, heap, &cda);
  return rc;
}
