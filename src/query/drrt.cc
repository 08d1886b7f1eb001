// The result-table manager calls (drrt): allocate, release and recover
// result tables through the server package dr_rtm.
//
// Each call opens a cursor of its own on the connection, parses its block,
// binds, executes once and closes the cursor on every path after the open.
// An exception raised inside the package arrives as the database message of
// the failed execution; the call then pushes its own error (52005, 52006,
// 52007) on top.
#include <cstring>

#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "query/drr.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drr\\drrt";

constexpr const char* kAllocBlock =
    "BEGIN   dr_rtm.allocate(:session_id, :table_type, :tablename, :textkey_count); EXCEPTION   when "
    "dr_def.kestrel_error then drue.raise; END;";
constexpr const char* kFreeBlock =
    "BEGIN   dr_rtm.deallocate(:tablename); EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";
constexpr const char* kRecoverBlock =
    "BEGIN   dr_rtm.recover; EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";

// Opens the cursor and parses `block`.  0; 1 with the errors of the failing
// step pushed: with `dbmessage` the database message before 50800/50801
// (kind 3), and the cursor closed when it was opened.
int open_block(KernelHandle* kh, vci::CursorArea* cda, const char* block, bool dbmessage) {
  if (druoopn(cda, kh->connection) != 0) {
    if (dbmessage) return druedbint(kh, kDrgCursorOpen, plat::kKindSevere, kSrc, __LINE__, cda->return_code);
    return druepushint(kh, 0, kDrgCursorOpen, plat::kKindSevere, kSrc, __LINE__);
  }
  if (VPARSE(cda, block, -1, 0, 2) != 0) {
    const int code = cda->return_code;
    druocls(cda);
    if (dbmessage) return druedbint(kh, kDrgCursorParse, plat::kKindSevere, kSrc, __LINE__, code);
    return druepushint(kh, 0, kDrgCursorParse, plat::kKindSevere, kSrc, __LINE__);
  }
  return 0;
}

// A failed bind or execution: the database message, the cursor closed.
// Answers 1.
int run_failed(KernelHandle* kh, vci::CursorArea* cda) {
  druedb(kh, cda->return_code);
  druocls(cda);
  return 1;
}

}  // namespace

int drrtalloc(KernelHandle* kh, std::int32_t session, const char* type, char name[32], std::int32_t keys) {
  vci::CursorArea cda{};
  if (open_block(kh, &cda, kAllocBlock, true) != 0) return druepush(kh, 0, kDrrErrAlloc, plat::kKindError);
  const char* t = type != nullptr ? type : "";
  // The package receives no table name (null indicator) and writes one.
  std::int16_t indicator = -1;
  name[0] = '\0';
  int rc = VBNDRV(&cda, ":session_id", -1, &session, sizeof session, vci::kExtInteger);
  if (rc == 0)
    rc = VBNDRV(&cda, ":table_type", -1, const_cast<char*>(t), static_cast<std::int32_t>(std::strlen(t) + 1),
                vci::kExtString);
  if (rc == 0) rc = VBNDRV(&cda, ":tablename", -1, name, 32, vci::kExtString, -1, &indicator);
  if (rc == 0) rc = VBNDRV(&cda, ":textkey_count", -1, &keys, sizeof keys, vci::kExtInteger);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc != 0) {
    run_failed(kh, &cda);
    name[0] = '\0';
    return druepush(kh, 0, kDrrErrAlloc, plat::kKindError);
  }
  druocls(&cda);
  if (indicator == -1) name[0] = '\0';
  name[31] = '\0';
  return 0;
}

int drrtfree(KernelHandle* kh, const char* name) {
  vci::CursorArea cda{};
  if (open_block(kh, &cda, kFreeBlock, false) != 0) return druepush(kh, 0, kDrrErrFree, plat::kKindError);
  const char* n = name != nullptr ? name : "";
  int rc = VBNDRV(&cda, ":tablename", -1, const_cast<char*>(n), static_cast<std::int32_t>(std::strlen(n) + 1),
                  vci::kExtString);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc != 0) {
    run_failed(kh, &cda);
    return druepush(kh, 0, kDrrErrFree, plat::kKindError);
  }
  druocls(&cda);
  return 0;
}

int drrtrecover(KernelHandle* kh) {
  vci::CursorArea cda{};
  if (open_block(kh, &cda, kRecoverBlock, false) != 0) return druepush(kh, 0, kDrrErrRecover, plat::kKindError);
  if (VEXN(&cda, 1, 0) != 0) {
    run_failed(kh, &cda);
    return druepush(kh, 0, kDrrErrRecover, plat::kKindError);
  }
  druocls(&cda);
  return 0;
}
