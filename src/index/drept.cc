// The pipeline test of a policy (dreptest, see drep.h): one document read
// through the policy's datastore and filter, each stage written into a
// table of the caller's as one row of the output id.
#include <cstring>

#include "document/drga.h"
#include "document/drrd.h"
#include "document/drsx.h"
#include "index/dreb.h"
#include "index/drep.h"
#include "kernel/drdobj.h"
#include "kernel/druca.h"
#include "kernel/drue.h"
#include "lexer/drl.h"

namespace {

constexpr std::int32_t kDreptPiece = 2000;  // bytes copied per read
constexpr std::int32_t kDreptFilterTest = 2;  // the filter's mode during the test
using DreptWlMode = int (*)(void* wl, std::int32_t arg, std::int32_t mode);

bool given(const char* table) { return table != nullptr && std::strcmp(table, "NULL") != 0; }

// Copies the current document from `read` into a new row of `table`,
// seeking `seek` to the start before and after.  0; 1 with the error.
template <class Read, class Seek>
int copy(KernelHandle* kh, void* from, Read read, Seek seek, const char* table, std::int32_t outid) {
  DrrdWriter* w = drrdcreate(kh, kh->session_heap, 0);
  if (w == nullptr) return 1;
  int rc = drrdopen(w, table, outid);
  if (rc == 0) rc = seek(from, 0, 0);
  char buf[kDreptPiece];
  while (rc == 0) {
    std::int32_t n = 0;
    const int r = read(from, buf, kDreptPiece, &n);
    if (r == 2) break;
    if (r != 0) rc = 1;
    if (rc == 0 && n > 0) rc = drrdappend(w, buf, n);
  }
  if (rc == 0) rc = seek(from, 0, 0);
  if (rc != 0) {
    // Nothing of a failed copy is stored.
    w->done = 1;
  }
  if (drrdclose(w) != 0) rc = 1;
  return rc;
}

}  // namespace

int dreptest(KernelHandle* kh, const char* /*user*/, std::int32_t policy_id, const char* query, const char* key,
             std::int32_t outid, const DreptestTables* tables, const char* /*tags*/) {
  // The load with the word list last; a missing policy is a bare 1.
  const int before = druecount(kh);
  DrdPolicy* p = drdcpolicy(kh, policy_id);
  if (p == nullptr) {
    const DrdCache* cache = drdcache(kh);
    if (cache != nullptr && cache->policy_cur != nullptr && cache->policy_cur->return_code == 1403 && before == 0)
      drueclear(kh);
    return 1;
  }
  if (drepaccess(kh, p) != 0) return 1;
  if (drepload(kh, policy_id) != 0) return 1;
  auto* ds = static_cast<DrsxStore*>(p->comp[kDrdClassDatastore - 1].object);
  auto* f = static_cast<DrgaFilter*>(p->comp[kDrdClassFilter - 1].object);
  auto* lx = static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
  void* wl = p->comp[kDrdClassWordList - 1].object;

  // Step 1: the one key, the filter's test mode, the lexer's index mode.
  char keys[1][kDrsxKeySize] = {};
  std::strncpy(keys[0], key != nullptr ? key : "", kDrsxKeySize - 1);
  if (drdslot<DrsxOpenKeys>(ds, kDrdClassDatastore, 2)(ds, keys, 1) != 0) return 1;
  if (drdslot<DrgMode>(f, kDrdClassFilter, 6)(f, kDreptFilterTest) != 0) return 1;
  if (lx->ops.mode(lx, kDrlModeIndex) != 0) return 1;
  void* dflt = drucacreate(kh, kh->session_heap, 0);
  if (dflt == nullptr) return 1;
  int rc = drdslot<DreptWlMode>(wl, kDrdClassWordList, 0)(wl, 0, 0);

  // Step 2: the document.
  if (rc == 0) {
    std::int32_t op = 0;
    char* k = nullptr;
    const int r = lx->ops.start(lx, &op, &k);
    if (r == 2) rc = druepush(kh, 0, kDrepErrNoDocument, plat::kKindError, {plat::arg_int(policy_id)});
    else if (r != 0) rc = 1;
  }
  // Steps 3 and 4: the document as the datastore and as the filter give it.
  if (rc == 0 && given(tables->datastore))
    rc = copy(kh, ds, drdslot<DrsxRead>(ds, kDrdClassDatastore, 5), drdslot<DrsxSeek>(ds, kDrdClassDatastore, 6),
              tables->datastore, outid);
  if (rc == 0 && given(tables->filter))
    rc = copy(kh, f, drdslot<DrgRead>(f, kDrdClassFilter, 3), drdslot<DrgSeek>(f, kDrdClassFilter, 4), tables->filter,
              outid);
  // Steps 5 to 7: the query and its hits need the query side.
  if (rc == 0 && given(query)) rc = druepush(kh, 0, kDrebErrMissing, plat::kKindError, {plat::arg_text("the text query")});
  // Step 8: the filter's HTML form.
  if (rc == 0 && given(tables->html)) {
    DrrdWriter* w = drrdcreate(kh, kh->session_heap, 0);
    if (w == nullptr) rc = 1;
    if (rc == 0) rc = drrdopen(w, tables->html, outid);
    if (rc == 0) rc = drdslot<DrgHtml>(f, kDrdClassFilter, 7)(f, reinterpret_cast<DrgWriter*>(w));
    if (rc != 0 && w != nullptr) w->done = 1;
    if (w != nullptr && drrdclose(w) != 0) rc = 1;
  }
  // Step 9: the filter back to its normal mode.
  if (drdslot<DrgMode>(f, kDrdClassFilter, 6)(f, 0) != 0) rc = 1;
  drucafree(static_cast<DrucaObject*>(dflt));
  return rc;
}
