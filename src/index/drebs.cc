// The Base engine stored query manager (see drebs.h): store, drop, clear,
// evaluate, check and purge stored queries, and the results table's DDL.
//
// Every statement runs on a cursor of its own that is closed again on every
// path.  Values travel as binds (:cid, :qname, :sid, :qtext, :p, :outer,
// :first_doc, :query_result, :hwmark); only the names of the results table
// and of the columns, which the manager makes itself, are formatted into
// the texts.  A failing statement rolls the transaction back.
#include "index/drebs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "index/dreb.h"
#include "index/drebeval.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebs";
constexpr int kNoTable = 942;     // table or view does not exist
constexpr int kAppError = 20000;  // the server's application error
constexpr int kNoRows = 1403;     // no (further) row
constexpr std::size_t kDdlSize = 1024;

const char* const kSriColumns[] = {"query_name", "session_id", "first_doc"};
const char* const kSeiColumns[] = {"query_name", "session_id"};

// One bind: name, address, size, external type, indicator or null.
struct Bind {
  const char* name;
  const void* value;
  std::int32_t size;
  int type;
  std::int16_t* ind;
};

Bind text(const char* name, const char* value, std::int16_t* ind = nullptr) {
  return Bind{name, value, static_cast<std::int32_t>(std::strlen(value) + 1), vci::kExtString, ind};
}
Bind number(const char* name, const std::int32_t* value) { return Bind{name, value, 4, vci::kExtInteger, nullptr}; }

// One statement on a cursor of its own; the cursor is closed when it goes.
struct Stmt {
  vci::CursorArea cda{};
  bool open = false;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() {
    if (open) VCLOSE(&cda);
  }
  // Opens, parses and binds.  0, or the database code.
  int prepare(KernelHandle* kh, const std::string& sql, std::initializer_list<Bind> binds) {
    if (VOPEN(&cda, kh->connection) != 0) return cda.return_code != 0 ? cda.return_code : 1;
    open = true;
    if (VPARSE(&cda, sql.c_str()) != 0) return cda.return_code;
    for (const Bind& b : binds) {
      if (VBNDRV(&cda, b.name, -1, const_cast<void*>(b.value), b.size, b.type, -1, b.ind) != 0) return cda.return_code;
    }
    return 0;
  }
  // prepare, then one execute.  0, or the database code.
  int run(KernelHandle* kh, const std::string& sql, std::initializer_list<Bind> binds) {
    if (int rc = prepare(kh, sql, binds); rc != 0) return rc;
    return VEXN(&cda, 1) != 0 ? cda.return_code : 0;
  }
};

// 0 when bound; else 1 with 50600.
int unbound(DrebsManager* s, int line) {
  if (s->results.name != nullptr) return 0;
  return druepushint(s->kh, 0, kDrgInternal, plat::kKindError, kSrc, line,
                     {plat::arg_text("stored query manager not bound")});
}

// Rolls back and pushes the database's message for `code`.  Answers 1.
int failed(DrebsManager* s, int code) {
  vcirollback(s->kh->connection);
  return druedb(s->kh, code);
}

int commit(DrebsManager* s) {
  if (vcicommit(s->kh->connection) != 0) return failed(s, s->kh->connection->return_code);
  return 0;
}

const char* col(const DrebsManager* s, int i) { return s->sqecols[i].name; }
const char* rcol(const DrebsManager* s, int i) { return s->sqrcols[i].name; }

// "<query_name> = UPPER(:qname) AND <session_id> IN (:sid, 'SYSTEM')", the
// names of the SQE description (DR$SQE) or of the results table.
std::string findrow(const char* qname, const char* sid) {
  return std::string(qname) + " = UPPER(:qname) AND " + sid + " IN (:sid, 'SYSTEM')";
}
std::string findsqe(const DrebsManager* s) {
  return "POL_ID = :cid   AND " + findrow(col(s, kDrebsQname), col(s, kDrebsSid));
}

// ---- slots ----

int drebsbnd(DrebsManager* s, std::int32_t policy_id, DrdIter* attrs) {
  KernelHandle* kh = s->kh;
  s->policy_id = policy_id;
  s->attrs = attrs;
  s->results = DrudTable{};
  if (drdcname(kh, policy_id, "SQE", s->sqename, kDrebsNameSize) != 0 ||
      drdcname(kh, policy_id, "SEI", s->seiname, kDrebsNameSize) != 0 ||
      drdcname(kh, policy_id, "SQR", s->sqrname, kDrebsNameSize) != 0 ||
      drdcname(kh, policy_id, "SRI", s->sriname, kDrebsNameSize) != 0)
    return 1;
  s->sqecols[0] = DrudColumn{"varchar2(32) not null", "query_name", vci::kExtString};
  s->sqecols[1] = DrudColumn{"varchar2(32) not null", "session_id", vci::kExtString};
  s->sqecols[2] = DrudColumn{"varchar2(2000) not null", "query_text", vci::kExtString};
  s->sqecols[3] = DrudColumn{"date", "tstamp", vci::kExtString};
  s->sqecols[4] = DrudColumn{"number(38) default 0", "hwmark", vci::kExtUnsigned};
  s->sqecols[5] = DrudColumn{"number", "pol_id", vci::kExtInteger};
  s->sqecols[6] = DrudColumn{nullptr, nullptr, 0};
  s->sqe = DrudTable{s->sqename, nullptr, nullptr, nullptr, s->sqecols, 0};
  s->sqrcols[0] = DrudColumn{"varchar2(32) not null", "query_name", vci::kExtString};
  s->sqrcols[1] = DrudColumn{"varchar2(32) not null", "session_id", vci::kExtString};
  s->sqrcols[2] = DrudColumn{"number(38) not null", "first_doc", vci::kExtUnsigned};
  s->sqrcols[3] = DrudColumn{"long raw", "query_result", vci::kExtLongRaw};
  s->sqrcols[4] = DrudColumn{nullptr, nullptr, 0};
  s->sei = DrudIndex{s->seiname, 0, s->sqename, kSeiColumns, 2, nullptr, nullptr, nullptr};
  s->sri = DrudIndex{s->sriname, 1, s->sqrname, kSriColumns, 3, nullptr, nullptr, nullptr};
  s->results = DrudTable{s->sqrname, nullptr, nullptr, nullptr, s->sqrcols, 0};
  return 0;
}

// The clause text of attribute `code`, or null when the preference has none.
const char* clause(DrebsManager* s, std::int32_t code, std::string* keep) {
  const char* text = nullptr;
  if (s->attrs == nullptr || drdpvalue(s->attrs, 0, code, "", &text) != 0 || text == nullptr || text[0] == '\0')
    return nullptr;
  *keep = text;
  return keep->c_str();
}

int drebscrt(DrebsManager* s) {
  if (unbound(s, __LINE__) != 0) return 1;
  std::string keep[6];
  DrudTable t = s->results;
  t.tablespace = clause(s, kDrebAttrSqrClauses, &keep[0]);
  t.storage = clause(s, kDrebAttrSqrClauses + 1, &keep[1]);
  t.clause = clause(s, kDrebAttrSqrClauses + 2, &keep[2]);
  DrudIndex ix = s->sri;
  ix.tablespace = clause(s, kDrebAttrSriClauses, &keep[3]);
  ix.storage = clause(s, kDrebAttrSriClauses + 1, &keep[4]);
  ix.clause = clause(s, kDrebAttrSriClauses + 2, &keep[5]);
  char buf[kDdlSize];
  if (drudcrtab(s->kh, &t, buf, sizeof buf, 1) != 0) return 1;
  s->results.count = t.count;
  if (drudcridx(s->kh, &ix, 1) != 0) return 1;
  // The results are empty: each stored query of the policy is evaluated
  // again from the first document.  An index built again gives its ids
  // from the start, below the marks the queries reached in the old one.
  // A database made before owners could write the marks answers 942 to
  // an owner: its index is made as before.
  int rc = 0;
  {
    Stmt st;
    rc = st.run(s->kh, std::string("UPDATE DR$SQE SET ") + col(s, kDrebsMark) + " = 0 WHERE POL_ID = :cid",
                {number(":cid", &s->policy_id)});
  }
  return rc == 0 || rc == kNoTable ? commit(s) : failed(s, rc);
}

int drebsset(DrebsManager* s, std::uint32_t mark) {
  s->mark = mark;
  return 0;
}

int drebsstq(DrebsManager* s, const char* name, const char* sid, const char* qtext, std::int32_t shared) {
  if (unbound(s, __LINE__) != 0) return 1;
  const std::string sql = std::string("INSERT INTO DR$SQE (") + col(s, kDrebsQname) + ", " + col(s, kDrebsSid) + ", " +
                          col(s, kDrebsText) + ", " + col(s, kDrebsStamp) + ", " + col(s, kDrebsPolicy) +
                          ") VALUES (UPPER(:qname), :sid, :qtext, SYSDATE, :cid)";
  const char* owner = shared != 0 ? kDrebsShared : sid;
  for (int attempt = 0;; ++attempt) {
    int rc = 0;
    {
      Stmt st;
      rc = st.run(s->kh, sql,
                  {text(":qname", name), text(":sid", owner), text(":qtext", qtext), number(":cid", &s->policy_id)});
    }
    if (rc == 0) return commit(s);
    if (rc == kNoTable && attempt == 0) {
      vcirollback(s->kh->connection);
      if (drebscrt(s) != 0) return 1;
      continue;
    }
    if (rc == kAppError) {
      vcirollback(s->kh->connection);
      return druepush(s->kh, 0, kDrebsErrStore, plat::kKindError, {plat::arg_text(name)});
    }
    return failed(s, rc);
  }
}

int drebsdrq(DrebsManager* s, const char* name, const char* sid, std::int32_t privilege) {
  if (unbound(s, __LINE__) != 0) return 1;
  const std::string sql =
      "DECLARE SESSID VARCHAR2(32);BEGIN SELECT SESSION_ID INTO SESSID FROM DR$SQE WHERE " + findsqe(s) +
      "; IF SESSID = 'SYSTEM' AND :p = 0 THEN  RAISE_APPLICATION_ERROR(-20000, ''); END IF; DELETE FROM DR$SQE "
      "WHERE " +
      findsqe(s) + "; DELETE FROM " + s->results.name + " WHERE " + findrow(rcol(s, kDrebsQname), rcol(s, kDrebsSid)) +
      ";END;";
  int rc = 0;
  {
    Stmt st;
    rc = st.run(s->kh, sql,
                {number(":cid", &s->policy_id), text(":qname", name), text(":sid", sid), number(":p", &privilege)});
  }
  if (rc == 0) return commit(s);
  vcirollback(s->kh->connection);
  if (rc == kNoRows) return druepush(s->kh, 0, kDrebsErrNoQuery, plat::kKindError, {plat::arg_text(name)});
  if (rc == kAppError) return druepush(s->kh, 0, kDrebsErrShared, plat::kKindError, {plat::arg_text(name)});
  return druedb(s->kh, rc);
}

int drebsclr(DrebsManager* s, const char* name, const char* sid) {
  if (unbound(s, __LINE__) != 0) return 1;
  const std::string sql = std::string("BEGIN DELETE FROM ") + s->results.name + " WHERE " +
                          findrow(rcol(s, kDrebsQname), rcol(s, kDrebsSid)) + "; UPDATE DR$SQE SET " +
                          col(s, kDrebsMark) + " = 0 WHERE POL_ID = :cid   AND " + col(s, kDrebsQname) +
                          " = UPPER(:qname) AND " + col(s, kDrebsSid) + "  IN (:sid, 'SYSTEM');END;";
  int rc = 0;
  {
    Stmt st;
    rc = st.run(s->kh, sql, {text(":qname", name), text(":sid", sid), number(":cid", &s->policy_id)});
  }
  return rc == 0 ? commit(s) : failed(s, rc);
}

int drebspurge(DrebsManager* s, const char* sid) {
  if (unbound(s, __LINE__) != 0) return 1;
  const std::string r = std::string("s.") + rcol(s, kDrebsSid);
  const std::string q = std::string("s.") + col(s, kDrebsSid);
  const std::string sql = std::string("BEGIN DELETE FROM ") + s->results.name + " s WHERE " + r + " = :sid OR " + r +
                          " <> 'SYSTEM' AND  NOT EXISTS(SELECT * FROM V$SESSION WHERE AUDSID = " + r +
                          "); DELETE FROM DR$SQE s WHERE s.POL_ID = :cid    AND " + q + " = :sid OR " + q +
                          " <> 'SYSTEM' AND  NOT EXISTS(SELECT * FROM V$SESSION WHERE AUDSID = " + q + ");END;";
  int rc = 0;
  {
    Stmt st;
    rc = st.run(s->kh, sql, {text(":sid", sid), number(":cid", &s->policy_id)});
  }
  return rc == 0 ? commit(s) : failed(s, rc);
}

int drebschk(DrebsManager* s, const char* name, const char* sid, char* buf, std::int16_t size, const char* outer) {
  if (unbound(s, __LINE__) != 0) return 1;
  if (buf == nullptr || size < 1)
    return druepushint(s->kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__, {plat::arg_int(size)});
  // Two queries stored within one second have equal stamps: the one whose
  // row went in first is the older.
  const std::string q = col(s, kDrebsQname), stamp = col(s, kDrebsStamp);
  const std::string sql = std::string("SELECT ") + col(s, kDrebsText) +
                          " FROM DR$SQE q WHERE q.POL_ID = :cid   AND q." + q + " = UPPER(:qname) AND q." +
                          col(s, kDrebsSid) +
                          " IN (:sid, 'SYSTEM') AND (:outer IS NULL OR EXISTS (SELECT 1 FROM DR$SQE o WHERE "
                          "o.POL_ID = :cid   AND o." +
                          q + " = UPPER(:outer) AND (q." + stamp + " < o." + stamp + " OR q." + stamp + " = o." +
                          stamp + " AND q.ROWID < o.ROWID)))";
  std::int16_t outer_ind = outer == nullptr || outer[0] == '\0' ? -1 : 0;
  std::int16_t text_ind = 0;
  Stmt st;
  int rc = st.prepare(s->kh, sql,
                      {number(":cid", &s->policy_id), text(":qname", name), text(":sid", sid),
                       text(":outer", outer_ind < 0 ? "" : outer, &outer_ind)});
  buf[0] = '\0';
  if (rc == 0 && VDEFIN(&st.cda, 1, buf, size, vci::kExtString, -1, &text_ind) != 0) rc = st.cda.return_code;
  if (rc == 0 && VEXFET(&st.cda, 1) != 0) rc = st.cda.return_code;
  if (rc == kNoRows) {
    buf[0] = '\0';
    return druepush(s->kh, 0, kDrebsErrCheck, plat::kKindError, {plat::arg_text(name)});
  }
  if (rc != 0 && rc != 1406) return druedb(s->kh, rc);
  buf[size - 1] = '\0';
  if (text_ind < 0) buf[0] = '\0';
  return 0;
}

// ---- evaluation ----

// The row writer's state over one evaluation.
struct Writer {
  DrebsManager* s;       // the manager
  vci::CursorArea* cda;  // the prepared insert
  std::uint8_t* row;     // entries of the row being filled
  std::uint32_t used;    // bytes in `row`
  std::uint32_t first;   // id of the row's first entry (bound as :first_doc)
  std::uint32_t mark;    // the current mark: a hit beyond it ends the evaluation
  std::uint32_t length;  // bytes bound as :query_result
  int code;              // database code of a failed insert, else 0
};

// Ends the row with 4 zero bytes and inserts it.  0, or 1 with the code kept.
int flush(Writer* w) {
  std::memset(w->row + w->used, 0, 4);
  w->length = w->used + 4;
  if (VBNDRV(w->cda, ":query_result", -1, w->row, static_cast<std::int32_t>(w->length), vci::kExtLongRaw) != 0 ||
      VEXN(w->cda, 1) != 0) {
    w->code = w->cda->return_code != 0 ? w->cda->return_code : 1;
    return 1;
  }
  w->used = 0;
  return 0;
}

// The hit callback of an evaluation (drebswrt): 0 goes on, 2 stops, 1 fails.
int drebswrt(void* user, std::uint32_t doc, std::uint8_t score) {
  auto* w = static_cast<Writer*>(user);
  const bool beyond = doc > w->mark;
  if ((doc == 0 || w->used > kDrebsRowFull || beyond) && w->used > 0 && flush(w) != 0) return 1;
  if (beyond) return 2;
  if (doc == 0) return 0;
  if (w->used == 0) w->first = doc;
  std::uint8_t* e = w->row + w->used;
  e[0] = static_cast<std::uint8_t>(doc >> 24);
  e[1] = static_cast<std::uint8_t>(doc >> 16);
  e[2] = static_cast<std::uint8_t>(doc >> 8);
  e[3] = static_cast<std::uint8_t>(doc);
  e[4] = score;
  w->used += kDrebsEntry;
  return 0;
}

// Locks the query's row and reads its mark into *stored.  0 or the code.
int readmark(DrebsManager* s, Stmt& st, const char* name, const char* sid, std::uint32_t* stored) {
  const std::string sql =
      std::string("SELECT ") + col(s, kDrebsMark) + " FROM DR$SQE WHERE " + findsqe(s) + " FOR UPDATE";
  std::int16_t ind = 0;
  *stored = 0;
  int rc = st.prepare(s->kh, sql, {number(":cid", &s->policy_id), text(":qname", name), text(":sid", sid)});
  if (rc == 0 && VDEFIN(&st.cda, 1, stored, 4, vci::kExtUnsigned, -1, &ind) != 0) rc = st.cda.return_code;
  if (rc == 0 && VEXFET(&st.cda, 1) != 0) rc = st.cda.return_code;
  if (ind < 0) *stored = 0;
  return rc;
}

// Runs the tree from stored + 1 into the results table, then sets the mark.
int evaluate(DrebsManager* s, DryTree* tree, const char* name, const char* sid, std::uint32_t stored) {
  const std::string insert = std::string("INSERT INTO ") + s->results.name + " (" + rcol(s, kDrebsQname) + ", " +
                             rcol(s, kDrebsSid) + ", " + rcol(s, kDrebsFirst) + ", " + rcol(s, kDrebsResult) +
                             ") SELECT " + col(s, kDrebsQname) + ", " + col(s, kDrebsSid) +
                             ", :first_doc, :query_result FROM DR$SQE where pol_id =  :cid AND " +
                             findrow(col(s, kDrebsQname), col(s, kDrebsSid));
  auto* row = static_cast<std::uint8_t*>(drumget(s->kh, s->kh->heaps, s->heap, kDrebsRowMax, DRUM_HERE));
  if (row == nullptr) return vcirollback(s->kh->connection), 1;
  Writer w{s, nullptr, row, 0, 0, s->mark, 0, 0};
  int rc = 0;
  {
    Stmt st;
    rc = st.prepare(s->kh, insert,
                    {Bind{":first_doc", &w.first, 4, vci::kExtUnsigned, nullptr}, number(":cid", &s->policy_id),
                     text(":qname", name), text(":sid", sid)});
    w.cda = &st.cda;
    if (rc == 0) {
      const int hr = drebevalget()->hits(tree, stored + 1, drebswrt, &w);
      if (hr != 0 && hr != 2) rc = w.code != 0 ? w.code : -1;
    }
  }
  drumfree(s->kh, s->kh->heaps, s->heap, &row);
  if (rc == -1) return vcirollback(s->kh->connection), 1;  // the evaluation pushed its error
  if (rc != 0) return failed(s, rc);
  std::uint32_t mark = s->mark;
  const std::string update = std::string("UPDATE DR$SQE SET ") + col(s, kDrebsMark) + " = :hwmark WHERE " + findsqe(s);
  {
    Stmt st;
    rc = st.run(s->kh, update,
                {Bind{":hwmark", &mark, 4, vci::kExtUnsigned, nullptr}, number(":cid", &s->policy_id),
                 text(":qname", name), text(":sid", sid)});
  }
  return rc == 0 ? commit(s) : failed(s, rc);
}

int drebseval(DrebsManager* s, const char* name, const char* sid, void* engine, void* parser) {
  if (unbound(s, __LINE__) != 0) return 1;
  const DrebEval* ev = drebevalget();
  if (ev->create == nullptr)
    return druepush(s->kh, 0, kDrebErrMissing, plat::kKindError, {plat::arg_text("the text query")});
  std::uint32_t stored = 0;
  int rc = 0;
  {
    Stmt st;
    rc = readmark(s, st, name, sid, &stored);
  }
  if (rc != 0) return failed(s, rc);
  if (stored >= s->mark) {
    vcirollback(s->kh->connection);  // nothing new: the lock goes
    return 0;
  }
  DrebyIndex index{};
  if (drebindex(engine, &index) != 0) return vcirollback(s->kh->connection), 1;
  DryTree* tree = nullptr;
  if (ev->create(s->kh, s->heap, parser, &index, kDryModeIndex, nullptr, &tree) != 0)
    return vcirollback(s->kh->connection), 1;
  rc = evaluate(s, tree, name, sid, stored);
  if (ev->free(tree) != 0) rc = 1;
  return rc;
}

int drebsdrt(DrebsManager* s) {
  if (unbound(s, __LINE__) != 0) return 1;
  return druddrptab(s->kh, s->results.name);
}

int drebsfree(DrebsManager* s) {
  if (s == nullptr) return 0;
  KernelHandle* kh = s->kh;
  plat::Heap* heap = s->heap;
  s->results.name = nullptr;
  return drumfree(kh, kh->heaps, heap, &s);
}

}  // namespace

DrebsManager* drebscreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrebsManager>(kh, heap, [](DrebsManager& m) {
    m.tmpl = DrdTemplate{0, 0, "Base engine stored query manager"};
    m.bnd = drebsbnd;
    m.crt = drebscrt;
    m.set = drebsset;
    m.stq = drebsstq;
    m.drq = drebsdrq;
    m.clr = drebsclr;
    m.eval = drebseval;
    m.purge = drebspurge;
    m.chk = drebschk;
    m.drt = drebsdrt;
    m.free = drebsfree;
  });
}
