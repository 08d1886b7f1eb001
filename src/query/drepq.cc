// The query side of the policy-level operations (see drepq.h).
#include "query/drepq.h"

#include <cstdio>
#include <cstring>

#include "index/dre.h"
#include "index/drep.h"
#include "kernel/druca.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "platform/db/vci.h"
#include "query/drpz.h"
#include "query/drr.h"
#include "query/drzs.h"

namespace {

// Word-list slot 0 (mode) and the mode of a query.
using DrepqWlMode = int (*)(void* wl, std::int32_t arg, std::int32_t mode);
constexpr int kDrepqWlMode = 0;
constexpr std::int32_t kDrepqWlQuery = 0;

constexpr std::size_t kDrepqBlockSize = 2000;     // the copy's block text
constexpr std::int16_t kDrepqSqeTextSize = 2048;  // a stored query's text asked from the engine
constexpr int kDrepqNoProcedure = 6550;           // the database: the procedure called is missing

// The copy of query results, run through the user's callback procedure.
constexpr const char* kDrepqCopyBlock =
    "DECLARE cid varchar2(30); x varchar2(1);BEGIN cid := :id; %(1)s.DR$CALLBACK('INSERT INTO '||:res|| "
    "'(%(2)s,SCORE,CONID) SELECT %(2)s,SCORE,:a1 FROM '||:src, cid,30,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x,0);END;";

void* comp(const DrdPolicy* p, std::uint32_t cls) { return p->comp[cls - 1].object; }
DreEngine* engine(const DrdPolicy* p) { return static_cast<DreEngine*>(comp(p, kDrdClassEngine)); }
DrlLexer* lexer(const DrdPolicy* p) { return static_cast<DrlLexer*>(comp(p, kDrdClassLexer)); }

bool is_null_text(const char* text) { return text == nullptr || std::strcmp(text, "NULL") == 0; }

// What one query operation makes for itself, released on every path:
// the default object, the parser and the result handler.
class QueryParts {
 public:
  explicit QueryParts(KernelHandle* kh) : kh_(kh) {}
  ~QueryParts() {
    if (handler != nullptr) static_cast<DrrHead*>(handler)->ops.destroy(handler);
    if (parser != nullptr) parser->ops.destroy(parser);
    if (defobj != nullptr) static_cast<DrucaObject*>(defobj)->free(static_cast<DrucaObject*>(defobj));
  }
  QueryParts(const QueryParts&) = delete;
  QueryParts& operator=(const QueryParts&) = delete;

  // Query mode of the lexer, the default object, the word list's query
  // mode and a parser set up with `flags` and the policy's components;
  // then the parse of `text`.  0; 1 with the error pushed.
  int parse(const DrdPolicy* p, std::uint16_t flags, const char* user, const char* sid, const char* text) {
    DrlLexer* lx = lexer(p);
    if (lx->ops.mode(lx, kDrlModeQuery) != 0) return 1;
    defobj = drucacreate(kh_, kh_->session_heap, 0);
    if (defobj == nullptr) return 1;
    void* wl = comp(p, kDrdClassWordList);
    if (drdslot<DrepqWlMode>(wl, kDrdClassWordList, kDrepqWlMode)(wl, 0, kDrepqWlQuery) != 0) return 1;
    parser = drpzcreate(kh_, kDrpzReady);
    if (parser == nullptr) return 1;
    if (parser->ops.setup(parser, flags, user, sid, wl, defobj, lx, comp(p, kDrdClassStopList), engine(p), 0) != 0)
      return 1;
    return parser->ops.parse(parser, text) != 0 ? 1 : 0;
  }

  void* defobj = nullptr;        // default object (class 15)
  DrpzParser* parser = nullptr;  // query parser (class 14)
  void* handler = nullptr;       // result handler (class 11)

 private:
  KernelHandle* kh_;  // kernel handle
};

// The structured view of one query, given back on every path.
struct StructView {
  explicit StructView(KernelHandle* handle) : kh(handle) {}
  ~StructView() { release(); }
  // Gives the view back (when one was made).  0; 1 with the error pushed.
  int release() {
    if (name[0] == '\0') return 0;
    const int rc = drzsviewfree(kh, name);
    name[0] = '\0';
    return rc;
  }
  KernelHandle* kh;
  char name[32] = {};            // the view's name, empty when none was made
  char restrict_table[64] = {};  // "user.view" as the engine reads it
};

// Copies `text` (null as "") into `dest` of `size` bytes, cut to fit.
// `text` may be `dest` itself (a caller passing the handle's own session
// id back), so the bytes are moved, not copied.
void keep(char* dest, std::size_t size, const char* text) {
  const char* from = text != nullptr ? text : "";
  const std::size_t n = strnlen(from, size - 1);
  std::memmove(dest, from, n);
  dest[n] = '\0';
}

// A handler of drepqry's kind, or null (with 10840 for an unknown kind).
void* make_handler(KernelHandle* kh, std::int32_t kind) {
  switch (kind) {
    case kDrrKindTable: return drrccreate(kh, kh->session_heap);
    case kDrrKindCount: return drrncreate(kh, kh->session_heap);
    case kDrrKindPieces: return drrpcreate(kh, kh->session_heap);
    case kDrrKindPage: return drrscreate(kh, kh->session_heap);
    default: break;
  }
  druepush(kh, 0, kDrepqErrKind, plat::kKindError, {plat::arg_int(kind)});
  return nullptr;
}

// The copy's block for `user` and `parts` key parts.  False when it does
// not fit its 2000 bytes.
bool copy_block(const char* user, std::int32_t parts, std::string* out) {
  const std::string cols = drepqkeycols(parts);
  std::string sql = kDrepqCopyBlock;
  for (std::size_t at = sql.find("%(1)s"); at != std::string::npos; at = sql.find("%(1)s", at + 1))
    sql.replace(at, 5, user);
  for (std::size_t at = sql.find("%(2)s"); at != std::string::npos; at = sql.find("%(2)s", at + 1))
    sql.replace(at, 5, cols);
  if (sql.size() >= kDrepqBlockSize) return false;
  *out = std::move(sql);
  return true;
}

// Runs the copy once: parse, binds, execute, commit.  The database's code
// (0 when it ran and committed).
int copy_once(KernelHandle* kh, const std::string& sql, const char* result, const char* source, std::int32_t conid) {
  DrepCursor c(kh);
  std::int32_t id = conid;
  int rc = c.status();
  if (rc == 0) rc = VPARSE(c.get(), sql.c_str());
  if (rc == 0)
    rc = VBNDRV(c.get(), ":res", -1, const_cast<char*>(result), static_cast<std::int32_t>(std::strlen(result) + 1),
                vci::kExtString);
  if (rc == 0)
    rc = VBNDRV(c.get(), ":src", -1, const_cast<char*>(source), static_cast<std::int32_t>(std::strlen(source) + 1),
                vci::kExtString);
  if (rc == 0) rc = VBNDRV(c.get(), ":id", -1, &id, sizeof id, vci::kExtInteger);
  if (rc == 0) rc = VEXN(c.get(), 1, 0);
  if (rc == 0 && vcicommit(kh->connection) != 0)
    rc = kh->connection->return_code != 0 ? kh->connection->return_code : 1;
  return rc;
}

// A query's beginning: the user and session kept in the handle and the
// policy loaded (*p).  0; 1.
int open_query(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, DrdPolicy** p) {
  keep(kh->query_user, sizeof kh->query_user, user);
  keep(kh->session_id, sizeof kh->session_id, sid);
  return drepopen(kh, policy_id, false, p);
}

// The parse of `text` into q, after what may have moved the state the
// query reads in: a to-table handler's bind (its delete opens the
// session's transaction, or its commit ends the read snapshot's) or a
// view's DDL.  The index rows and the key map are read in the state after
// it, so with `moved` the policy is loaded again first: when another
// session moved its index to its other table meanwhile (a two-table
// optimization) it is read again, and the parse's word-list reads see
// that state too.  0; 1.
int parse_query(KernelHandle* kh, std::int32_t policy_id, const char* text, bool moved, QueryParts* q, DrdPolicy** p) {
  if (moved && drepopen(kh, policy_id, false, p) != 0) return 1;
  return q->parse(*p, kDrpzFlagsQuery, kh->query_user, kh->session_id, text);
}

}  // namespace

std::string drepqkeycols(std::int32_t parts) {
  std::string out = "TEXTKEY";
  for (std::int32_t i = 2; i <= parts; ++i) out += ",TEXTKEY" + std::to_string(i);
  return out;
}

std::int32_t drepqkeyparts(const char* keycol) {
  std::int32_t n = 1;
  for (const char* c = keycol; c != nullptr && *c != '\0'; ++c)
    if (*c == ',') ++n;
  return n;
}

namespace {

// drepqry's work; `once` has a to-table handler commit its rows once, at
// the query's end (drrconce).
int run_query(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
              void* target, std::int32_t mode, std::int32_t conid, std::int32_t curid, std::int32_t kind,
              std::int32_t idflag, std::int32_t first, std::int32_t last, const char* view, bool once) {
  // Every read of the query (the word list, the index rows, the key map)
  // sees one state of the database, in one read transaction.
  vci::ReadSnapshot snapshot(kh->connection);
  DrdPolicy* p = nullptr;
  QueryParts q(kh);
  if (open_query(kh, user, sid, policy_id, &p) != 0) return 1;
  q.handler = make_handler(kh, kind);
  if (q.handler == nullptr) return 1;
  if (once && kind == kDrrKindTable) drrconce(q.handler);
  DreEngine* e = engine(p);
  // The Base engine's index keeps the ids of replaced and deleted
  // documents until it is optimized; a count by document id leaves them
  // out through the engine's text key map, as the hits by text key do.
  if (kind == kDrrKindCount && e->head.obj == kDreObjBase && drrnlive(q.handler, policy_id) != 0) return 1;
  auto* h = static_cast<DrrHead*>(q.handler);
  if (h->ops.bind(q.handler, target, mode, conid, curid, drepqkeyparts(p->keycol)) != 0) return 1;
  // A view restricts the hits to the keys of the rows its condition selects.
  StructView sv(kh);
  if (!is_null_text(view)) {
    if (drzsviewalloc(kh, kh->session_id, kh->query_user, p->owner, p->table, p->keycol, view, sv.name) != 0) return 1;
    std::snprintf(sv.restrict_table, sizeof sv.restrict_table, "%s.%s", kh->query_user, sv.name);
  }
  if (parse_query(kh, policy_id, text, kind == kDrrKindTable || sv.name[0] != '\0', &q, &p) != 0) return 1;
  e = engine(p);
  DrpzParser* pz = q.parser;
  const int rc =
      e->ops.query(e, pz, q.handler, comp(p, kDrdClassStopList), idflag, first, last == 0 ? -1 : last,
                   sv.name[0] != '\0' ? sv.restrict_table : nullptr, static_cast<std::int32_t>(pz->ops.maxdoc(pz)),
                   static_cast<std::int32_t>(pz->ops.firstdoc(pz)), static_cast<std::int32_t>(pz->ops.lastdoc(pz)));
  // The view goes first, so the query's own errors stay on top of any of its.
  return sv.release() != 0 ? 1 : rc;
}

}  // namespace

int drepqry(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text, void* target,
            std::int32_t mode, std::int32_t conid, std::int32_t curid, std::int32_t kind, std::int32_t idflag,
            std::int32_t first, std::int32_t last, const char* view) {
  return run_query(kh, user, sid, policy_id, text, target, mode, conid, curid, kind, idflag, first, last, view, false);
}

int drepqryonce(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
                const char* table, std::int32_t mode, std::int32_t conid, std::int32_t curid) {
  return run_query(kh, user, sid, policy_id, text, const_cast<char*>(table), mode, conid, curid, kDrrKindTable, 0, 0, 0,
                   nullptr, true);
}

namespace {

// What a rewritten statement writes of its own (its result tables, the
// registry's rows and their release) is scratch work: a crash ends the
// session that owns it, and the next use of the pool recovers the tables.
// So the transactions that begin while the statement is rewritten, run or
// released commit without waiting for the disk.  A transaction of the
// caller's that is open at the start (registering commits it) stays durable.
class ScratchWork {
 public:
  explicit ScratchWork(KernelHandle* kh) : kh_(kh) { vcidurable(kh_->connection, 0); }
  ~ScratchWork() { vcidurable(kh_->connection, 1); }
  ScratchWork(const ScratchWork&) = delete;
  ScratchWork& operator=(const ScratchWork&) = delete;

 private:
  KernelHandle* kh_;
};

}  // namespace

int drepsqlx(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor, const char* statement,
             std::int32_t mode, std::int32_t run_now, char* buffer, std::size_t capacity) {
  ScratchWork scratch(kh);
  return drzsrewrite(kh, user, session, cursor, statement, buffer, capacity, mode, run_now);
}

int drepsqlfin(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t query) {
  ScratchWork scratch(kh);
  return drzsrelease(kh, user, session, query);
}

int drepqhits(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
              void* handler, std::int32_t* limits, const char* view) {
  vci::ReadSnapshot snapshot(kh->connection);  // one state for every read, as in drepqry
  DrdPolicy* p = nullptr;
  QueryParts q(kh);
  if (open_query(kh, user, sid, policy_id, &p) != 0) return 1;
  // A view restricts the hits to the keys of the rows its condition
  // selects, as in drepqry.
  StructView sv(kh);
  if (!is_null_text(view)) {
    if (drzsviewalloc(kh, kh->session_id, kh->query_user, p->owner, p->table, p->keycol, view, sv.name) != 0) return 1;
    std::snprintf(sv.restrict_table, sizeof sv.restrict_table, "%s.%s", kh->query_user, sv.name);
  }
  if (parse_query(kh, policy_id, text, sv.name[0] != '\0', &q, &p) != 0) return 1;
  DrpzParser* pz = q.parser;
  limits[0] = static_cast<std::int32_t>(pz->ops.maxdoc(pz));
  limits[1] = static_cast<std::int32_t>(pz->ops.firstdoc(pz));
  limits[2] = static_cast<std::int32_t>(pz->ops.lastdoc(pz));
  DreEngine* e = engine(p);
  const int rc = e->ops.query(e, pz, handler, comp(p, kDrdClassStopList), 0, 0, -1,
                              sv.name[0] != '\0' ? sv.restrict_table : nullptr, 0, 0, 0);
  return sv.release() != 0 ? 1 : rc;
}

namespace {

// Parses `text` for the policy without running it; with `limits` (three
// values) also gives its MAX_DOC and FIRST_DOC values.  0; 1.
int parseonly(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
              std::int32_t* limits) {
  DrdPolicy* p = nullptr;
  if (drepopen(kh, policy_id, false, &p) != 0) return 1;
  DrlLexer* lx = lexer(p);
  if (lx->ops.mode(lx, kDrlModeQuery) != 0) return 1;
  QueryParts q(kh);
  q.parser = drpzcreate(kh, kDrpzReady);
  if (q.parser == nullptr) return 1;
  // No word list is given, so words with a wildcard, stem, fuzzy or
  // soundex modifier are checked as written, not expanded (the expansion
  // pass would refuse them for want of a word list).
  constexpr std::uint16_t flags = kDrpzFlagsParse & ~kDrpnExpand;
  if (q.parser->ops.setup(q.parser, flags, user, sid, nullptr, nullptr, lx, nullptr, engine(p), 0) != 0) return 1;
  if (q.parser->ops.parse(q.parser, text) != 0) return 1;
  if (limits != nullptr) {
    limits[0] = static_cast<std::int32_t>(q.parser->ops.maxdoc(q.parser));
    limits[1] = static_cast<std::int32_t>(q.parser->ops.firstdoc(q.parser));
    limits[2] = static_cast<std::int32_t>(q.parser->ops.lastdoc(q.parser));
  }
  return 0;
}

}  // namespace

int drepparse(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text) {
  return parseonly(kh, user, sid, policy_id, text, nullptr);
}

int drepqlimits(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
                std::int32_t* maxdoc, std::int32_t* first, std::int32_t* last) {
  std::int32_t limits[3] = {0, 0, 0};
  if (parseonly(kh, user, sid, policy_id, text, limits) != 0) return 1;
  *maxdoc = limits[0];
  *first = limits[1];
  *last = limits[2];
  return 0;
}

int drepsqe(KernelHandle* kh, const char* user, std::int32_t mode, std::int32_t policy_id, const char* sid,
            const char* name, const char* text, std::int32_t shared) {
  DrdPolicy* p = nullptr;
  if (drepopen(kh, policy_id, false, &p) != 0) return 1;
  if (mode < 0 || mode > 3) return 0;
  // A query names a stored query of at most 31 bytes (the parser refuses a
  // longer name with 50938): one stored under a longer name could never be
  // used, so it is refused with the parser's own message.
  if (mode == 0 && std::strlen(name) >= static_cast<std::size_t>(kDrpSqeNameSize))
    return druepush(kh, 0, kDrpSqeNameLong, plat::kKindWarning, {plat::arg_text(name)});
  // The shared form is the administrators' only: the session's rights
  // decide, not the caller's flag.
  std::int32_t privilege = 0;
  if (shared != 0 && (mode == 0 || mode == 1)) {
    bool admin = false;
    if (drepadmin(kh, &admin) != 0) return 1;
    privilege = admin ? 1 : 0;
  }
  DreEngine* e = engine(p);
  char stored[kDrepqSqeTextSize] = {};
  if (mode == 2) {
    if (e->ops.sqcheck(e, name, sid, stored, kDrepqSqeTextSize, "") != 0) return 1;
    text = stored;
  }
  QueryParts q(kh);
  if ((mode == 0 || mode == 2) && q.parse(p, kDrpzFlagsQuery, user, sid, text) != 0) return 1;
  switch (mode) {
    case 0: return e->ops.sqstore(e, name, sid, text, q.parser, privilege) != 0 ? 1 : 0;
    case 1: return e->ops.sqdrop(e, name, sid, privilege) != 0 ? 1 : 0;
    case 2: return e->ops.sqrefresh(e, name, sid, q.parser, 1) != 0 ? 1 : 0;
    default: return e->ops.sqpurge(e, sid) != 0 ? 1 : 0;
  }
}

int drepqtab(KernelHandle* kh, const char* user, const char* result, const char* source, std::int32_t kind,
             std::int32_t mode, std::int32_t conid, std::int32_t curid, std::int32_t parts) {
  if (kind != kDrepqTabResultTable) return druepush(kh, 0, kDrepqErrKind, plat::kKindError, {plat::arg_int(kind)});
  if (parts < 1 || parts > kDrepqMaxKeyParts)
    return druepush(kh, 0, kDrepqErrKeyParts, plat::kKindError, {plat::arg_int(parts)});
  // The user's name is part of the block's text, the table names reach
  // the callback's insert: only plain names go on.
  const bool copy = !is_null_text(source);
  for (const char* name : {result, copy ? source : "NULL", user}) {
    if (name == nullptr || !drudisname(name) || (name == user && std::strchr(name, '.') != nullptr))
      return druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(name != nullptr ? name : "")});
  }
  QueryParts q(kh);
  q.handler = drrccreate(kh, kh->session_heap);
  if (q.handler == nullptr) return 1;
  auto* h = static_cast<DrrHead*>(q.handler);
  if (h->ops.bind(q.handler, const_cast<char*>(result), mode, conid, curid, parts) != 0) return 1;
  if (!copy) return 0;
  std::string sql;
  if (!copy_block(user, parts, &sql))
    return druepushint(kh, 0, kDrgInternal, plat::kKindError, "drepq", __LINE__, {plat::arg_text(user)});
  int rc = copy_once(kh, sql, result, source, conid);
  if (rc == kDrepqNoProcedure) {
    if (drepcbinst(kh, user) != 0) {
      vcirollback(kh->connection);
      return 1;
    }
    rc = copy_once(kh, sql, result, source, conid);
  }
  if (rc == 0) return 0;
  druedb(kh, rc);
  vcirollback(kh->connection);
  return 1;
}
