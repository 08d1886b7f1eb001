// Policy-level operations (see drep.h): loading a policy's components with
// the access check, and the operations that drive its engine.
#include "index/drep.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "document/drga.h"
#include "document/drrd.h"
#include "document/drsx.h"
#include "index/dre.h"
#include "kernel/drdobj.h"
#include "kernel/druca.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "platform/db/vci.h"

namespace {

constexpr std::size_t kDrepUserSize = 31;  // a user name: 30 bytes and the NUL

// Word-list slots and their types.
using DrepWlMode = int (*)(void* wl, std::int32_t arg, std::int32_t mode);
using DrepWlPopulate = int (*)(void* wl);
using DrepWlClose = int (*)(void* wl, std::int32_t code);
constexpr int kDrepWlMode = 0;
constexpr int kDrepWlPopulate = 3;
constexpr int kDrepWlClose = 6;

// Word-list modes the operations set.
constexpr std::int32_t kDrepWlIndex = 1;
constexpr std::int32_t kDrepWlEnd = 2;
constexpr std::int32_t kDrepWlDrop = 4;
constexpr std::int32_t kDrepWlChanges = 5;

// The session user's name (upper case) into user.  The database layer
// answers it from the session without a statement (it never changes while
// the session is logged on).  0; 1 with the database's error.
int session_user(KernelHandle* kh, char (&user)[kDrepUserSize]) {
  const int rc = vcisessionuser(kh->connection, user, sizeof user);
  if (rc != 0) return druedb(kh, rc);
  return 0;
}

// Whether the session user is an administrator: only administrators see
// the view of every schema's objects (others get 942 for it).  0 with
// *admin set; 1 with the database's error for anything but 942.
int session_admin(KernelHandle* kh, bool* admin) {
  DrepCursor c(kh);
  int rc = c.open() ? 0 : c->return_code;
  if (rc == 0) rc = VPARSE(c.get(), "select count(*) from dba_objects where 1 = 0");
  *admin = rc == 0;
  if (rc == 0 || rc == 942) return 0;
  return druedb(kh, rc);
}

int no_policy(KernelHandle* kh, std::int32_t id) {
  return druepush(kh, 0, kDrepErrNoPolicy, plat::kKindError, {plat::arg_int(id)});
}

// The component of class `cls` of the policy (made before by the load).
void* comp(const DrdPolicy* p, std::uint32_t cls) { return p->comp[cls - 1].object; }

// Makes the component of class `cls`; 10831 when its maker left the stack empty.
int get(KernelHandle* kh, DrdPolicy* p, std::uint32_t cls) {
  const int before = druecount(kh);
  if (drdobjget(kh, kh->session_heap, p, cls) == 0) return 0;
  if (druecount(kh) == before)
    druepush(kh, 0, kDrepErrComponent, plat::kKindError,
             {plat::arg_int(static_cast<std::int32_t>(cls)), plat::arg_int(p->id)});
  return 1;
}

// The policy record of `id` into *out: 0 with the record, or with null
// when the dictionary has no such policy (the cache's entries for the
// missing row are taken off again when the stack was empty before); 1 when
// the dictionary could not be read (its error stays).
int find(KernelHandle* kh, std::int32_t id, DrdPolicy** out) {
  const int before = druecount(kh);
  *out = drdcpolicy(kh, id);
  if (*out != nullptr) return 0;
  const DrdCache* cache = drdcache(kh);
  const bool missing = cache != nullptr && cache->policy_cur != nullptr && cache->policy_cur->return_code == 1403;
  if (!missing) return 1;
  if (before == 0) drueclear(kh);
  return 0;
}

// The components an operation makes, in the order they are made: every
// class for the operations that read documents (index and sync, from their
// begin to their end), and for the others only what they use (the lexer
// for a query text, the stop list, the engine): a query, an optimize, a
// drop or a truncate never binds the datastore or the filter, whose bind
// may need what only reading documents needs (the programs of a chaining
// filter, a folder, a proxy).  When an operation that reads documents
// later makes the filter, the factory binds the lexer made before to it.
constexpr std::uint32_t kDrepEvery[] = {kDrdClassDatastore, kDrdClassFilter, kDrdClassLexer, kDrdClassStopList,
                                        kDrdClassEngine};
constexpr std::uint32_t kDrepNoDocuments[] = {kDrdClassLexer, kDrdClassStopList, kDrdClassEngine};

// The common beginning: the policy record, the access check, then the
// components of classes 1, 3, 4, 6, 7 (without `documents` 4, 6, 7) and
// (with `wordlist`) 5.  A missing policy pushes 50607 when `push_missing`,
// else answers a bare 1.
int load(KernelHandle* kh, std::int32_t id, bool wordlist, bool push_missing, DrdPolicy** out, bool documents = true) {
  *out = nullptr;
  DrdPolicy* p = nullptr;
  if (find(kh, id, &p) != 0) return 1;
  if (p == nullptr) return push_missing ? no_policy(kh, id) : 1;
  if (drepaccess(kh, p) != 0) return 1;
  for (std::uint32_t cls :
       documents ? std::span<const std::uint32_t>(kDrepEvery) : std::span<const std::uint32_t>(kDrepNoDocuments))
    if (get(kh, p, cls) != 0) return 1;
  if (wordlist && get(kh, p, kDrdClassWordList) != 0) return 1;
  *out = p;
  return 0;
}

// The handle's cached record of policy `id`, or null when it has none.
DrdPolicy* cached_policy(KernelHandle* kh, std::int32_t id) {
  DrdCache* cache = drdcache(kh);
  if (cache == nullptr || cache->policies == nullptr) return nullptr;
  const std::uint32_t key = static_cast<std::uint32_t>(id);
  void* elem = nullptr;
  druhfind(cache->policies, &key, &elem);
  return static_cast<DrdPolicy*>(elem);
}

// The policy's row as the dictionary holds it now, with its index suffix
// ('1' without a row of its own, as the policy select reads it), once for
// each of its preferences (class position and id; null when it has none).
constexpr const char* kDrepRow =
    "select pol_name, pol_owner, nvl(pol_tablename, 'UNDEFINED'), nvl(pol_text_expr, 'UNDEFINED'), "
    "nvl(pol_key_name, 'UNDEFINED'), nvl(txi_suffix, '1'), ppr_position, ppr_pre_id "
    "from dr$text_index, dr$policy_preference, dr$policy "
    "where txi_pol_id(+) = pol_id and ppr_pol_id(+) = pol_id and pol_id = :p";

// Whether the dictionary holds cached policy `p` as it was read: its row
// (names, table, text and key columns, index suffix) and its preferences
// (a class without one has its default, whose id is the class number).
// One statement.  0 with *same set; 1 with the database's error.
int as_cached(KernelHandle* kh, const DrdPolicy* p, bool* same) {
  *same = false;
  std::int32_t policy = p->id;
  char name[kDrdNameSize] = {};
  char owner[kDrdNameSize] = {};
  char table[kDrdNameSize] = {};
  char column[kDrdColumnSize] = {};
  char keycol[kDrdKeySize] = {};
  char suffix[kDrdNameSize] = {};
  std::int32_t position = 0;
  std::int32_t pref = 0;
  std::int16_t position_ind = 0;
  std::int16_t pref_ind = 0;
  DrepCursor c(kh);
  int rc = c.status();
  if (rc == 0) rc = VPARSE(c.get(), kDrepRow);
  if (rc == 0) rc = VBNDRV(c.get(), ":p", -1, &policy, sizeof policy, vci::kExtInteger);
  if (rc == 0) rc = VDEFIN(c.get(), 1, name, sizeof name, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 2, owner, sizeof owner, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 3, table, sizeof table, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 4, column, sizeof column, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 5, keycol, sizeof keycol, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 6, suffix, sizeof suffix, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 7, &position, sizeof position, vci::kExtInteger, -1, &position_ind);
  if (rc == 0) rc = VDEFIN(c.get(), 8, &pref, sizeof pref, vci::kExtInteger, -1, &pref_ind);
  if (rc == 0) rc = VEXN(c.get(), 1, 0);
  std::int32_t ids[kDrdClasses];
  for (int i = 0; i < kDrdClasses; ++i) ids[i] = i + 1;
  bool found = false;
  while (rc == 0 && (rc = VFETCH(c.get())) == 0) {
    found = true;
    if (position_ind != -1 && pref_ind != -1 && position >= 0 && position < kDrdClasses && pref != 0)
      ids[position] = pref;
  }
  if (rc != 1403) return druedb(kh, rc);
  if (!found) return 0;  // dropped
  if (std::strcmp(name, p->name) != 0 || std::strcmp(owner, p->owner) != 0 || std::strcmp(table, p->table) != 0 ||
      std::strcmp(column, p->column) != 0 || std::strcmp(keycol, p->keycol) != 0 || std::strcmp(suffix, p->suffix) != 0)
    return 0;
  for (int i = 0; i < kDrdClasses; ++i)
    if (p->comp[i].pref_id != ids[i]) return 0;
  *same = true;
  return 0;
}

// A policy the session cached for an earlier operation may have changed
// in the dictionary since: another session's two-table optimization moves
// its index to the other table (a new suffix), or the policy was dropped,
// or dropped and made again under the same id.  When the dictionary no
// longer holds it as cached, the policy leaves the cache, so that the load
// reads it again (or finds it gone).  Each of those changes moves the
// catalogue's version (the move's new suffix moves it through the
// triggers on dr$text_index; a policy's making and dropping add and
// remove its change-queue triggers), so while
// the version stays where the policy was last confirmed nothing is read.
// Called at the beginning of an operation, while none of the policy's
// components is in use.  0; 1 with the database's error.
int stale_table(KernelHandle* kh, std::int32_t id) {
  DrdPolicy* cached = cached_policy(kh, id);
  if (cached == nullptr) return 0;  // not cached: the load reads it
  std::uint64_t version = 0;
  if (vcicatalogue(kh->connection, &version) != 0) version = 0;  // unknown: read the row
  if (version != 0 && version == cached->confirmed) return 0;
  bool same = false;
  if (as_cached(kh, cached, &same) != 0) return 1;
  if (!same) return drdmdrop(kh, id);
  cached->confirmed = version;
  return 0;
}

DreEngine* engine(const DrdPolicy* p) { return static_cast<DreEngine*>(comp(p, kDrdClassEngine)); }
DrlLexer* lexer(const DrdPolicy* p) { return static_cast<DrlLexer*>(comp(p, kDrdClassLexer)); }
DrsxStore* datastore(const DrdPolicy* p) { return static_cast<DrsxStore*>(comp(p, kDrdClassDatastore)); }
DrgaFilter* filter(const DrdPolicy* p) { return static_cast<DrgaFilter*>(comp(p, kDrdClassFilter)); }

int wlmode(const DrdPolicy* p, std::int32_t mode) {
  void* wl = comp(p, kDrdClassWordList);
  return drdslot<DrepWlMode>(wl, kDrdClassWordList, kDrepWlMode)(wl, 0, mode);
}

}  // namespace

int drepaccess(KernelHandle* kh, const DrdPolicy* policy) {
  char user[kDrepUserSize] = {};
  if (session_user(kh, user) != 0) return 1;
  if (std::strcmp(user, policy->owner) == 0) return 0;
  bool admin = false;
  if (session_admin(kh, &admin) != 0) return 1;
  return admin ? 0 : no_policy(kh, policy->id);
}

int drepadmin(KernelHandle* kh, bool* admin) { return session_admin(kh, admin); }

int drepindexed(KernelHandle* kh, std::int32_t policy_id, bool* indexed) {
  *indexed = true;
  const DrdPolicy* p = drdcpolicy(kh, policy_id);
  if (p == nullptr) return 1;
  std::int32_t cls = 0;
  std::int32_t obj = 0;
  if (drdpclass(kh, p->comp[kDrdClassEngine - 1].pref_id, &cls, &obj) == 0 &&
      static_cast<std::uint32_t>(obj) != kDreObjBase)
    return 0;
  char table[kDrdNameSize * 2];
  if (drdcname(kh, policy_id, "KTB", table, sizeof table) != 0) return 1;
  char* dot = std::strchr(table, '.');
  if (dot == nullptr)
    return druepushint(kh, 0, kDrgInternal, plat::kKindError, "drep", __LINE__, {plat::arg_text(table)});
  *dot = '\0';
  char* owner = table;
  char* name = dot + 1;
  DrepCursor c(kh);
  std::int32_t n = 0;
  int rc = c.status();
  if (rc == 0) rc = VPARSE(c.get(), "select count(*) from all_objects where owner = :o and object_name = :n");
  if (rc == 0)
    rc = VBNDRV(c.get(), ":o", -1, owner, static_cast<std::int32_t>(std::strlen(owner) + 1), vci::kExtString);
  if (rc == 0) rc = VBNDRV(c.get(), ":n", -1, name, static_cast<std::int32_t>(std::strlen(name) + 1), vci::kExtString);
  if (rc == 0) rc = VDEFIN(c.get(), 1, &n, sizeof n, vci::kExtInteger);
  if (rc == 0) rc = VEXN(c.get(), 1, 0);
  if (rc == 0) rc = VFETCH(c.get());
  if (rc != 0) return druedb(kh, rc);
  *indexed = n != 0;
  return 0;
}

int drepopen(KernelHandle* kh, std::int32_t policy_id, bool push_missing, DrdPolicy** out) {
  if (stale_table(kh, policy_id) != 0) return 1;
  return load(kh, policy_id, true, push_missing, out, false);
}

int drepfresh(KernelHandle* kh, std::int32_t policy_id) { return stale_table(kh, policy_id); }

int drepload(KernelHandle* kh, std::int32_t policy_id) {
  DrdPolicy* p = nullptr;
  return load(kh, policy_id, true, true, &p);
}

int drepbegx(KernelHandle* kh, std::int32_t nservers, std::int32_t policy_id, std::int32_t run_seq, char letter) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.begin(e, nservers, run_seq, letter) != 0 ? 1 : 0;
}

int drependx(KernelHandle* kh, std::int32_t policy_id, std::int32_t run_seq, char letter) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p) != 0) return 1;
  DreEngine* e = engine(p);
  if (e->ops.end(e, run_seq, letter) != 0) return 1;
  if (get(kh, p, kDrdClassWordList) != 0) return 1;
  void* wl = comp(p, kDrdClassWordList);
  if (drdslot<DrepWlPopulate>(wl, kDrdClassWordList, kDrepWlPopulate)(wl) != 0) return 1;
  return wlmode(p, kDrepWlEnd) != 0 ? 1 : 0;
}

int dreppopx(KernelHandle* kh, std::int32_t policy_id, std::int32_t nservers, std::int32_t server, std::int32_t run_seq,
             char letter) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, true, true, &p) != 0) return 1;
  DrsxStore* ds = datastore(p);
  if (drdslot<DrsxOpen>(ds, kDrdClassDatastore, 0)(ds, nservers, server, letter, run_seq) != 0) return 1;
  DrgaFilter* f = filter(p);
  if (drdslot<DrgMode>(f, kDrdClassFilter, 6)(f, 1) != 0) return 1;
  DrlLexer* lx = lexer(p);
  if (lx->ops.mode(lx, kDrlModeIndex) != 0) return 1;
  if (wlmode(p, kDrepWlIndex) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.populate(e, lx, comp(p, kDrdClassWordList), comp(p, kDrdClassStopList), run_seq, server, letter) != 0
             ? 1
             : 0;
}

int drepdrpx(KernelHandle* kh, std::int32_t policy_id, std::int32_t run_seq) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p, false) != 0) return 1;
  DreEngine* e = engine(p);
  if (e->ops.drop(e, run_seq) != 0) return 1;
  if (get(kh, p, kDrdClassWordList) != 0) return 1;
  if (wlmode(p, kDrepWlDrop) != 0) return 1;
  return dreprel(kh, policy_id);
}

int dreptrnx(KernelHandle* kh, std::int32_t policy_id) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p, false) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.truncate(e);
}

int drepbnox(KernelHandle* kh, std::int32_t policy_id, std::int32_t nservers, std::int32_t second) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p, false) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.optbegin(e, nservers, second);
}

int drepoptx(KernelHandle* kh, std::int32_t policy_id, std::int32_t mode, std::int32_t nservers, std::int32_t server,
             std::int32_t threshold) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p, false) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.optimize(e, mode, nservers, server, threshold) != 0 ? 1 : 0;
}

int drepenox(KernelHandle* kh, std::int32_t policy_id, std::int32_t mode) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, false, true, &p, false) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.optend(e, mode);
}

int dreppopm(KernelHandle* kh, std::int32_t policy_id) {
  DrdPolicy* p = nullptr;
  if (load(kh, policy_id, true, true, &p) != 0) return 1;
  DrsxStore* ds = datastore(p);
  if (drdslot<DrsxOpenDml>(ds, kDrdClassDatastore, 1)(ds) != 0) return 1;
  DrlLexer* lx = lexer(p);
  if (lx->ops.mode(lx, kDrlModeIndex) != 0) return 1;
  if (wlmode(p, kDrepWlChanges) != 0) return 1;
  DreEngine* e = engine(p);
  return e->ops.populate(e, lx, comp(p, kDrdClassWordList), comp(p, kDrdClassStopList), 0, 0, 'M');
}

int drepcbinst(KernelHandle* kh, const char* user) {
  char me[kDrepUserSize] = {};
  if (session_user(kh, me) != 0) return 1;
  std::string want(user != nullptr ? user : "");
  for (char& ch : want) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (want != me) return druepush(kh, 0, kDrepErrOtherUser, plat::kKindError, {plat::arg_text(want.c_str())});
  static constexpr const char* kBlock =
      "DECLARE n number;BEGIN select count(*) into n from dba_objects where owner = :usrnam and object_name = "
      "'DR$CALLBACK' and       object_type = 'PROCEDURE'; if n = 0 then DR_UTL.INSTALL_CALLBACK(:usrnam); end "
      "if;END;";
  DrepCursor c(kh);
  int rc = c.open() ? 0 : c->return_code;
  if (rc == 0) rc = VPARSE(c.get(), kBlock);
  if (rc == 0) rc = VBNDRV(c.get(), ":usrnam", -1, me, static_cast<std::int32_t>(sizeof me), vci::kExtString);
  if (rc == 0) rc = VEXN(c.get(), 1, 0);
  return rc != 0 ? druedb(kh, rc) : 0;
}

int dreptdoc(KernelHandle* kh, std::int32_t n, std::int32_t* lengths, char* buf, std::size_t size) {
  std::size_t need = 0;
  char text[64];
  for (std::int32_t i = 0; i < n; ++i)
    need += static_cast<std::size_t>(std::snprintf(text, sizeof text, kDrepTestText, i));
  if (need > size)
    return druepush(kh, 0, kDrepErrTestSize, plat::kKindError, {plat::arg_int(static_cast<std::int32_t>(size))});
  std::size_t at = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const int len = std::snprintf(text, sizeof text, kDrepTestText, i);
    std::memcpy(buf + at, text, static_cast<std::size_t>(len));
    lengths[i] = len;
    at += static_cast<std::size_t>(len);
  }
  return 0;
}

int dreprel(KernelHandle* kh, std::int32_t policy_id) {
  if (DrdPolicy* p = cached_policy(kh, policy_id); p != nullptr) drdobjrel(kh, p);
  return 0;
}

int drepreset(KernelHandle* kh, std::int32_t policy_id, std::int32_t code) {
  DrdPolicy* p = nullptr;
  if (find(kh, policy_id, &p) != 0 || p == nullptr) return 1;
  if (drepaccess(kh, p) != 0) return 1;
  if (void* ds = comp(p, kDrdClassDatastore);
      ds != nullptr && drdslot<DrsxClose>(ds, kDrdClassDatastore, 8)(ds, code) != 0)
    return 1;
  if (void* f = comp(p, kDrdClassFilter); f != nullptr && drdslot<DrgClose>(f, kDrdClassFilter, 9)(f, code) != 0)
    return 1;
  if (auto* lx = static_cast<DrlLexer*>(comp(p, kDrdClassLexer)); lx != nullptr && lx->ops.reset(lx, code) != 0)
    return 1;
  if (void* wl = comp(p, kDrdClassWordList);
      wl != nullptr && drdslot<DrepWlClose>(wl, kDrdClassWordList, kDrepWlClose)(wl, code) != 0)
    return 1;
  return 0;
}
