// DDL statements of the dialect (see ddl.h).
//
// A declared type becomes the dialect's internal type and size (ColumnDef,
// kept in the catalogue); the backend spells the column's declaration and
// its check from those (SqlDialect::column_type, column_check), and the
// primary key that ALTER TABLE adds (SqlDialect::add_primary_key).
#include "platform/db/translator/ddl.h"

#include <cstdlib>

#include "platform/db/call/errors.h"
#include "platform/db/call/session.h"
#include "platform/db/catalogue/catalogue.h"
#include "platform/db/translator/translate.h"

namespace vdb {
namespace {

// Walks the significant tokens of a statement.
class Tokens {
 public:
  explicit Tokens(const std::vector<Token>& t) : t_(t), i_(next_significant(t, 0)) {}
  const Token& peek() const { return t_[i_]; }
  const Token& peek2() const { return t_[next_significant(t_, i_ + 1)]; }
  const Token& take() {
    const Token& t = t_[i_];
    if (t.kind != Token::kEnd) i_ = next_significant(t_, i_ + 1);
    return t;
  }
  bool kw(std::string_view w) {
    if (!is_kw(peek(), w)) return false;
    take();
    return true;
  }
  bool op(std::string_view o) {
    if (!is_op(peek(), o)) return false;
    take();
    return true;
  }
  bool at_end() {
    op(";");
    return peek().kind == Token::kEnd;
  }

 private:
  const std::vector<Token>& t_;  // the statement
  size_t i_;                     // current significant token
};

// A name as written: [owner.]name.
struct QName {
  std::string owner;  // empty when not written
  std::string name;   // the object name
};

int take_name(Tokens& k, std::string* out) {
  const Token& t = k.peek();
  if (t.kind != Token::kIdent && t.kind != Token::kQuoted) return kInvalidIdentifier;
  std::string n = name_of(t);
  if (n.size() > 30) return kIdentifierTooLong;
  if (n.find('"') != std::string::npos || n.find('.') != std::string::npos) return kInvalidIdentifier;
  k.take();
  *out = n;
  return 0;
}

int take_qname(Tokens& k, QName* q) {
  int rc = take_name(k, &q->name);
  if (rc != 0) return rc;
  if (k.op(".")) {
    q->owner = q->name;
    rc = take_name(k, &q->name);
    if (rc != 0) return rc;
  }
  if (is_op(k.peek(), "@")) return kRemoteDb;
  return 0;
}

// The schema a new object goes to: one's own, or any for administrators.
int target_schema(vci::Session* s, const QName& q, std::string* owner) {
  *owner = q.owner.empty() ? s->rights_user : q.owner;
  if (*owner != s->rights_user && !s->rights_admin) return kNoPrivilege;
  if (*owner != s->rights_user && *owner != "PUBLIC") {
    std::string h;
    bool a;
    if (catalogue_user(*s->conn, *owner, &h, &a) != 0) return 1918;
  }
  return 0;
}

// Reads "(n)" after a type name; `required` false lets it be absent.
int take_size(Tokens& k, int32_t* n, bool required, int32_t dflt) {
  if (!k.op("(")) {
    if (required) return kMissingLeftParen;
    *n = dflt;
    return 0;
  }
  const Token& t = k.take();
  if (t.kind != Token::kNumber) return kInvalidSql;
  *n = std::atoi(std::string(t.text).c_str());
  k.kw("BYTE") || k.kw("CHAR");
  if (k.op(",")) {  // scale of NUMBER(p, s)
    if (k.take().kind != Token::kNumber) return kInvalidSql;
  }
  if (!k.op(")")) return kMissingRightParen;
  if (*n <= 0) return kInvalidSql;
  return 0;
}

// Parses a column type into `d` (type, size, declared text).
int take_type(Tokens& k, ColumnDef* d) {
  const Token& t = k.peek();
  if (t.kind != Token::kIdent) return kBadDatatype;
  std::string w = t.upper;
  k.take();
  int32_t n = 0;
  int rc = 0;
  if (w == "VARCHAR2" || w == "VARCHAR" || w == "NVARCHAR2") {
    rc = take_size(k, &n, true, 0);
    d->type = 1;
    d->size = n;
    d->declared = w + "(" + std::to_string(n) + ")";
  } else if (w == "CHAR" || w == "CHARACTER") {
    rc = take_size(k, &n, false, 1);
    d->type = 96;
    d->size = n;
    d->declared = "CHAR(" + std::to_string(n) + ")";
  } else if (w == "NUMBER" || w == "INTEGER" || w == "INT" || w == "SMALLINT" || w == "FLOAT" || w == "DECIMAL") {
    if (is_op(k.peek(), "(")) rc = take_size(k, &n, true, 0);
    d->type = 2;
    d->size = 22;
    d->declared = n ? w + "(" + std::to_string(n) + ")" : w;
  } else if (w == "DATE") {
    d->type = 12;
    d->size = 7;
    d->declared = "DATE";
  } else if (w == "RAW") {
    rc = take_size(k, &n, true, 0);
    d->type = 23;
    d->size = n;
    d->declared = "RAW(" + std::to_string(n) + ")";
  } else if (w == "LONG") {
    if (k.kw("RAW")) {
      d->type = 24;
      d->declared = "LONG RAW";
    } else {
      d->type = 8;
      d->declared = "LONG";
    }
    d->size = 0;
  } else {
    return kBadDatatype;
  }
  return rc;
}

// Copies a DEFAULT expression: tokens up to ',' or ')' at its own level, or
// a column constraint word.
std::string take_default(Tokens& k) {
  std::string text;
  int depth = 0;
  for (;;) {
    const Token& t = k.peek();
    if (t.kind == Token::kEnd) break;
    if (depth == 0 && (is_op(t, ",") || is_op(t, ")") || is_kw(t, "NOT") || is_kw(t, "NULL") || is_kw(t, "PRIMARY") ||
                       is_kw(t, "UNIQUE") || is_kw(t, "CONSTRAINT")))
      break;
    if (is_op(t, "(")) ++depth;
    if (is_op(t, ")")) --depth;
    if (t.kind == Token::kBind) break;  // no binds in DDL
    text += t.kind == Token::kString && t.text == "''" ? std::string("NULL") : std::string(t.text);
    text += ' ';
    k.take();
  }
  return text;
}

// Reads a size of a storage option: a number, optionally followed by K, M
// or G.
bool take_size_value(Tokens& k) {
  if (k.take().kind != Token::kNumber) return false;
  k.kw("K") || k.kw("M") || k.kw("G");
  return true;
}

// The options of "storage (...)"; anything else is refused with 922.
int take_storage(Tokens& k) {
  if (!k.op("(")) return kMissingLeftParen;
  while (!k.op(")")) {
    const Token& t = k.take();
    bool ok;
    if (is_kw(t, "INITIAL") || is_kw(t, "NEXT")) {
      ok = take_size_value(k);
    } else if (is_kw(t, "MINEXTENTS") || is_kw(t, "PCTINCREASE") || is_kw(t, "FREELISTS")) {
      ok = k.take().kind == Token::kNumber;
    } else if (is_kw(t, "MAXEXTENTS")) {
      ok = k.kw("UNLIMITED") || k.take().kind == Token::kNumber;
    } else if (is_kw(t, "FREELIST")) {
      ok = k.kw("GROUPS") && k.take().kind == Token::kNumber;
    } else if (is_kw(t, "OPTIMAL")) {
      ok = k.kw("NULL") || take_size_value(k);
    } else if (is_kw(t, "BUFFER_POOL")) {
      ok = k.kw("KEEP") || k.kw("RECYCLE") || k.kw("DEFAULT");
    } else {
      ok = false;
    }
    if (!ok) return kInvalidOption;
  }
  return 0;
}

// The physical clauses accepted after a table's or an index's column list;
// each is checked against this fixed list of forms and dropped (the backend
// has no such settings).  Anything else is refused with 922, never passed
// on: preference texts end up here.
int take_clauses(Tokens& k) {
  while (!k.at_end()) {
    const Token& t = k.take();
    if (is_kw(t, "TABLESPACE")) {
      std::string n;
      if (take_name(k, &n) != 0) return kInvalidOption;
    } else if (is_kw(t, "STORAGE")) {
      int rc = take_storage(k);
      if (rc != 0) return rc;
    } else if (is_kw(t, "FREELISTS") || is_kw(t, "PCTFREE") || is_kw(t, "PCTUSED") || is_kw(t, "INITRANS") ||
               is_kw(t, "MAXTRANS") || is_kw(t, "FREELIST")) {
      if (is_kw(t, "FREELIST") && !k.kw("GROUPS")) return kInvalidOption;
      if (k.take().kind != Token::kNumber) return kInvalidOption;
    } else if (is_kw(t, "PARALLEL") || is_kw(t, "COMPRESS")) {
      if (k.peek().kind == Token::kNumber) k.take();
    } else if (is_kw(t, "COMPUTE")) {
      if (!k.kw("STATISTICS")) return kInvalidOption;
    } else if (is_kw(t, "LOGGING") || is_kw(t, "NOLOGGING") || is_kw(t, "CACHE") || is_kw(t, "NOCACHE") ||
               is_kw(t, "NOPARALLEL") || is_kw(t, "NOCOMPRESS") || is_kw(t, "NOSORT") || is_kw(t, "REVERSE")) {
      continue;
    } else {
      return kInvalidOption;
    }
  }
  return 0;
}

// The object `q` names in the namespace of its kind, for DROP.
int find_own(vci::Session* s, const QName& q, const char* ns, ObjectRef* o) {
  std::string owner = q.owner.empty() ? s->rights_user : q.owner;
  if (catalogue_lookup(*s->conn, owner, q.name, ns, o) != 0) return kNoTable;
  if (owner != s->rights_user && !s->rights_admin) return kNoTable;  // not visible as droppable
  return 0;
}

// Reads the name of an object to make: its owner (the session's schema
// when none is written) must be one the session may create in, and the
// name must be free among the objects of `kind` ("T", "I").  0, or the
// code (kNameUsed when taken); the detail names the object.
int take_new_name(vci::Session* s, Tokens& k, const char* kind, QName* q, std::string* owner, BackendError* err) {
  int rc = take_qname(k, q);
  if (rc != 0) return rc;
  if ((rc = target_schema(s, *q, owner)) != 0) return rc;
  err->detail = *owner + "." + q->name;
  return catalogue_lookup(*s->conn, *owner, q->name, kind, nullptr) == 0 ? kNameUsed : 0;
}

// Reads the name of an existing object; the detail names it as written.
int take_existing_name(Tokens& k, QName* q, BackendError* err) {
  int rc = take_qname(k, q);
  if (rc != 0) return rc;
  err->detail = q->owner.empty() ? q->name : q->owner + "." + q->name;
  return 0;
}

int create_table(vci::Session* s, Tokens& k, BackendError* err) {
  const SqlDialect& dialect = s->conn->dialect();
  QName q;
  std::string owner;
  int rc = take_new_name(s, k, "T", &q, &owner, err);
  if (rc != 0) return rc;
  if (!k.op("(")) return kMissingLeftParen;
  std::vector<ColumnDef> cols;
  std::string body;
  std::vector<std::string> table_constraints;
  bool has_pk = false;
  do {
    if (is_kw(k.peek(), "PRIMARY") || is_kw(k.peek(), "UNIQUE") || is_kw(k.peek(), "CONSTRAINT")) {
      if (k.kw("CONSTRAINT")) {
        std::string cname;
        if ((rc = take_name(k, &cname)) != 0) return rc;
      }
      bool pk = k.kw("PRIMARY");
      if (pk && !k.kw("KEY")) return kMissingKeyword;
      if (!pk && !k.kw("UNIQUE")) return kMissingKeyword;
      if (!k.op("(")) return kMissingLeftParen;
      std::string list;
      do {
        std::string c;
        if ((rc = take_name(k, &c)) != 0) return rc;
        list += (list.empty() ? "" : ", ") + quote_ident(c);
      } while (k.op(","));
      if (!k.op(")")) return kMissingRightParen;
      if (pk && has_pk) return kSecondPrimaryKey;
      has_pk = has_pk || pk;
      table_constraints.push_back(std::string(pk ? "PRIMARY KEY (" : "UNIQUE (") + list + ")");
      continue;
    }
    ColumnDef d;
    if ((rc = take_name(k, &d.name)) != 0) return rc;
    for (const ColumnDef& c : cols)
      if (c.name == d.name) return 957;  // duplicate column name
    if ((rc = take_type(k, &d)) != 0) return rc;
    std::string col = quote_ident(d.name) + " " + dialect.column_type(d.type, d.size);
    std::string extra;
    for (;;) {
      if (k.kw("DEFAULT")) {
        std::string e = take_default(k);
        if (e.empty()) return kMissingKeyword;
        extra += " DEFAULT (" + e + ")";
      } else if (k.kw("NOT")) {
        if (!k.kw("NULL")) return 908;
        d.nullable = false;
      } else if (k.kw("NULL")) {
        d.nullable = true;
      } else if (k.kw("PRIMARY")) {
        if (!k.kw("KEY")) return kMissingKeyword;
        if (has_pk) return kSecondPrimaryKey;
        has_pk = true;
        d.nullable = false;
        extra += " PRIMARY KEY";
      } else if (k.kw("UNIQUE")) {
        extra += " UNIQUE";
      } else {
        break;
      }
    }
    if (!d.nullable) col += " NOT NULL";
    col += extra;
    if (std::string check = dialect.column_check(d.name, d.type, d.size); !check.empty()) col += " " + check;
    body += (body.empty() ? "" : ", ") + col;
    cols.push_back(d);
  } while (k.op(","));
  if (!k.op(")")) return kMissingRightParen;
  if (cols.empty()) return kInvalidSql;
  if ((rc = take_clauses(k)) != 0) return rc;
  for (const std::string& c : table_constraints) body += ", " + c;
  std::string sql = "CREATE TABLE " + quote_ident(internal_name(owner, q.name)) + " (" + body + ")";
  if (!s->conn->exec(sql, err)) return err->code;
  ObjectRef o{owner, q.name, "TABLE", "", ""};
  if (!catalogue_add_object(*s->conn, o, err) || !catalogue_add_columns(*s->conn, owner, q.name, cols, err))
    return err->code ? err->code : kInternal;
  // A primary key is remembered, so that ALTER TABLE ADD PRIMARY KEY answers 2260.
  if (has_pk && !catalogue_add_object(*s->conn, ObjectRef{owner, q.name, "PRIMARY KEY", owner, q.name}, err))
    return err->code ? err->code : kInternal;
  return 0;
}

// ALTER TABLE t ADD [CONSTRAINT c] PRIMARY KEY (cols): a unique index
// "OWNER.T#PK" and the refusal of NULL in its columns (1400), as the
// backend spells them.  A table has one primary key: a second answers 2260.
int alter_table(vci::Session* s, Tokens& k, BackendError* err) {
  if (!k.kw("TABLE")) return kInvalidOption;
  QName q;
  int rc = take_existing_name(k, &q, err);
  if (rc != 0) return rc;
  ObjectRef o;
  if (find_own(s, q, "T", &o) != 0 || o.kind != "TABLE") return kNoTable;
  if (!k.kw("ADD")) return kInvalidOption;
  if (k.kw("CONSTRAINT")) {
    std::string cname;
    if ((rc = take_name(k, &cname)) != 0) return rc;
  }
  if (!k.kw("PRIMARY") || !k.kw("KEY")) return kInvalidOption;
  if (!k.op("(")) return kMissingLeftParen;
  std::vector<ColumnDef> cols = catalogue_columns(*s->conn, o.owner, o.name);
  std::vector<std::string> key;
  std::string nulls;
  do {
    std::string c;
    if ((rc = take_name(k, &c)) != 0) return rc;
    bool known = false;
    for (const ColumnDef& d : cols) known = known || d.name == c;
    if (!known) {
      err->detail = c;
      return kInvalidIdentifier;
    }
    key.push_back(c);
    nulls += (nulls.empty() ? "" : " OR ") + quote_ident(c) + " IS NULL";
  } while (k.op(","));
  if (!k.op(")")) return kMissingRightParen;
  if ((rc = take_clauses(k)) != 0) return rc;
  if (catalogue_lookup(*s->conn, o.owner, o.name, "K", nullptr) == 0) return kSecondPrimaryKey;
  const SqlDialect& dialect = s->conn->dialect();
  const std::string table = internal_name(o.owner, o.name);
  // Rows already there must qualify: no NULL (1400), no duplicate (1, from
  // the unique index).
  auto probe =
      s->conn->prepare("SELECT 1 FROM " + quote_ident(table) + " WHERE " + nulls + " " + dialect.limit(1), err);
  if (!probe) return err->code;
  Step st = probe->step(err);
  if (st == Step::kError) return err->code;
  if (st == Step::kRow) return kNullNotAllowed;
  probe.reset();
  if (!s->conn->exec(dialect.add_primary_key(table, table + "#PK", key, o.owner + "." + o.name), err)) return err->code;
  return catalogue_add_object(*s->conn, ObjectRef{o.owner, o.name, "PRIMARY KEY", o.owner, o.name}, err) ? 0
                                                                                                         : err->code;
}

// Reads a whole number with an optional sign.
bool take_signed(Tokens& k, int64_t* v) {
  bool neg = k.op("-");
  if (!neg) k.op("+");
  const Token& t = k.peek();
  if (t.kind != Token::kNumber || std::string(t.text).find_first_of(".eE") != std::string::npos) return false;
  k.take();
  *v = std::strtoll(std::string(t.text).c_str(), nullptr, 10);
  if (neg) *v = -*v;
  return true;
}

// The clauses of CREATE SEQUENCE, each at most once; anything else is 922.
int take_sequence(Tokens& k, SequenceDef* d) {
  while (!k.at_end()) {
    bool ok = true;
    if (k.kw("INCREMENT")) {
      ok = k.kw("BY") && take_signed(k, &d->increment) && d->increment != 0;
    } else if (k.kw("START")) {
      ok = k.kw("WITH") && take_signed(k, &d->start);
    } else if (k.kw("MINVALUE")) {
      ok = d->has_min = take_signed(k, &d->minvalue);
    } else if (k.kw("MAXVALUE")) {
      ok = d->has_max = take_signed(k, &d->maxvalue);
    } else if (k.kw("NOMINVALUE")) {
      d->has_min = false;
    } else if (k.kw("NOMAXVALUE")) {
      d->has_max = false;
    } else if (k.kw("CYCLE")) {
      d->cycle = true;
    } else if (k.kw("NOCYCLE")) {
      d->cycle = false;
    } else if (k.kw("CACHE")) {
      ok = take_signed(k, &d->cache);
    } else if (k.kw("NOCACHE")) {
      d->cache = 0;
    } else if (k.kw("ORDER")) {
      d->order = true;
    } else if (k.kw("NOORDER")) {
      d->order = false;
    } else {
      ok = false;
    }
    if (!ok) return kInvalidOption;
  }
  return 0;
}

// The page cache a new index's keys are sorted under, KiB.  The backend
// sorts them in pieces as large as the page cache, each in memory, and
// merges the pieces: pieces of one or two MiB stay in the processor's
// caches, and an index over an indexing run's rows builds in about two
// thirds of the time it takes in one piece of 64 MiB, which takes fewer
// steps but waits on memory at most of them.
constexpr int32_t kIndexSortKib = 2048;

// Runs the backend's CREATE INDEX `sql`; a session whose page cache is
// larger than kIndexSortKib (a server's) sorts under that size and then
// has its own cache back.  False with `err` set.
//
// The sort runs on the session's own thread.  Threads of the backend that
// sort the pieces while the table is read on, and merge them, made the
// unique index over an indexing run's rows (100,000 documents) a tenth
// faster with two free cores and took half as much processor time again
// (0.36 s -> 0.56 s), and gained no time where the cores were busy: an
// index run is held to its processor time.
bool build_index(vci::Session* s, const std::string& sql, BackendError* err) {
  const bool smaller = s->cache_kib > kIndexSortKib;
  if (smaller && !s->conn->set_cache_size(kIndexSortKib, err)) return false;
  bool ok = s->conn->exec(sql, err);
  BackendError back;
  if (smaller && !s->conn->set_cache_size(s->cache_kib, ok ? err : &back)) ok = false;
  return ok;
}

int create_index(vci::Session* s, Tokens& k, bool unique, BackendError* err) {
  QName q, tq;
  std::string owner;
  int rc = take_new_name(s, k, "I", &q, &owner, err);
  if (rc != 0) return rc;
  if (!k.kw("ON")) return 969;
  if ((rc = take_qname(k, &tq)) != 0) return rc;
  ObjectRef table;
  rc = catalogue_resolve(*s->conn, s->rights_user, s->rights_admin, tq.owner, tq.name, Access::kIndex, &table);
  if (rc != 0) {
    err->detail = tq.owner.empty() ? tq.name : tq.owner + "." + tq.name;
    return kNoTable;
  }
  if (!k.op("(")) return kMissingLeftParen;
  std::string list;
  do {
    std::string c;
    if ((rc = take_name(k, &c)) != 0) return rc;
    list += (list.empty() ? "" : ", ") + quote_ident(c);
    if (k.kw("DESC"))
      list += " DESC";
    else
      k.kw("ASC");
  } while (k.op(","));
  if (!k.op(")")) return kMissingRightParen;
  if ((rc = take_clauses(k)) != 0) return rc;
  std::string sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                    quote_ident(internal_index_name(owner, q.name)) + " ON " +
                    quote_ident(internal_name(table.owner, table.name)) + " (" + list + ")";
  if (!build_index(s, sql, err)) return err->code;
  ObjectRef o{owner, q.name, "INDEX", table.owner, table.name};
  return catalogue_add_object(*s->conn, o, err) ? 0 : err->code;
}

int create_named(vci::Session* s, Tokens& k, bool is_public, const char* kind, BackendError* err) {
  QName q;
  int rc = take_qname(k, &q);
  if (rc != 0) return rc;
  std::string owner;
  if (is_public) {
    if (!s->rights_admin) return kNoPrivilege;
    if (!q.owner.empty()) return kInvalidSql;
    owner = "PUBLIC";
  } else if ((rc = target_schema(s, q, &owner)) != 0) {
    return rc;
  }
  err->detail = owner + "." + q.name;
  if (catalogue_lookup(*s->conn, owner, q.name, "T", nullptr) == 0) return kNameUsed;
  ObjectRef o{owner, q.name, kind, "", ""};
  if (std::string(kind) == "SYNONYM") {
    if (!k.kw("FOR")) return kMissingKeyword;
    QName t;
    if ((rc = take_qname(k, &t)) != 0) return rc;
    o.target_owner = t.owner.empty() ? s->rights_user : t.owner;
    o.target_name = t.name;
    if (!k.at_end()) return kNotEnded;
  } else {
    // A sequence's settings are kept; no statement of the system reads one.
    SequenceDef d;
    if ((rc = take_sequence(k, &d)) != 0) return rc;
    if (!catalogue_add_sequence(*s->conn, owner, q.name, d, err)) return err->code;
  }
  return catalogue_add_object(*s->conn, o, err) ? 0 : err->code;
}

int drop(vci::Session* s, Tokens& k, BackendError* err) {
  bool is_public = k.kw("PUBLIC");
  const Token& what = k.take();
  QName q;
  int rc = take_existing_name(k, &q, err);
  if (rc != 0) return rc;
  ObjectRef o;
  if (is_kw(what, "TABLE")) {
    if (find_own(s, q, "T", &o) != 0 || o.kind != "TABLE") return kNoTable;
    if (k.kw("CASCADE")) k.kw("CONSTRAINTS");
    k.kw("PURGE");
    if (!k.at_end()) return kNotEnded;
    if (!s->conn->exec("DROP TABLE " + quote_ident(internal_name(o.owner, o.name)), err)) return err->code;
  } else if (is_kw(what, "INDEX")) {
    if (find_own(s, q, "I", &o) != 0) return kNoTable;
    if (!s->conn->exec("DROP INDEX " + quote_ident(internal_index_name(o.owner, o.name)), err)) return err->code;
  } else if (is_kw(what, "SEQUENCE")) {
    if (find_own(s, q, "T", &o) != 0 || o.kind != "SEQUENCE") return kNoSequence;
    if (!catalogue_drop_sequence(*s->conn, o.owner, o.name, err)) return err->code;
  } else if (is_kw(what, "SYNONYM")) {
    if (is_public) {
      if (!s->rights_admin) return kNoPrivilege;
      q.owner = "PUBLIC";
    }
    if (find_own(s, q, "T", &o) != 0 || o.kind != "SYNONYM") return kNoTable;
  } else {
    return kInvalidSql;
  }
  return catalogue_drop_object(*s->conn, o, err) ? 0 : err->code;
}

int truncate(vci::Session* s, Tokens& k, BackendError* err) {
  if (!k.kw("TABLE")) return 966;
  QName q;
  int rc = take_existing_name(k, &q, err);
  if (rc != 0) return rc;
  ObjectRef o;
  if (catalogue_resolve(*s->conn, s->rights_user, s->rights_admin, q.owner, q.name, Access::kDelete, &o) != 0)
    return kNoTable;
  if (!k.at_end()) return kNotEnded;
  // Truncating deletes every row the session may delete: in a table whose
  // rows belong to different users, an ordinary user's own.
  const std::string table = quote_ident(internal_name(o.owner, o.name));
  const std::string own = own_rows_condition(s, o, table);
  return s->conn->exec("DELETE FROM " + table + (own.empty() ? "" : " WHERE " + own), err) ? 0 : err->code;
}

// The "p[, p...] ON object" of GRANT and REVOKE: the privileges named and
// the caller's own table or view.  0, or the statement's error.
int privileges_on(vci::Session* s, Tokens& k, std::vector<std::string>* privs, ObjectRef* o, BackendError* err) {
  do {
    const Token& t = k.take();
    if (!(is_kw(t, "SELECT") || is_kw(t, "INSERT") || is_kw(t, "UPDATE") || is_kw(t, "DELETE") || is_kw(t, "ALL")))
      return kInvalidSql;
    privs->push_back(t.upper);
    if (t.upper == "ALL") k.kw("PRIVILEGES");
  } while (k.op(","));
  if (!k.kw("ON")) return 969;
  QName q;
  if (const int rc = take_existing_name(k, &q, err); rc != 0) return rc;
  if (find_own(s, q, "T", o) != 0 || (o->kind != "TABLE" && o->kind != "VIEW")) return kNoTable;
  return 0;
}

int grant(vci::Session* s, Tokens& k, BackendError* err) {
  std::vector<std::string> privs;
  ObjectRef o;
  int rc = privileges_on(s, k, &privs, &o, err);
  if (rc != 0) return rc;
  if (!k.kw("TO")) return 946;
  do {
    std::string grantee;
    if ((rc = take_name(k, &grantee)) != 0) return rc;
    for (const std::string& p : privs)
      if (!catalogue_grant(*s->conn, o, grantee, p, err)) return err->code;
  } while (k.op(","));
  return k.at_end() ? 0 : kNotEnded;
}

// REVOKE p[, p...] ON object FROM user[, user...]: takes back what GRANT
// recorded, each privilege from each user; one that was not granted
// (a single privilege of a grant of ALL among them) answers 1927 and
// the statement takes back nothing.
int revoke(vci::Session* s, Tokens& k, BackendError* err) {
  std::vector<std::string> privs;
  ObjectRef o;
  int rc = privileges_on(s, k, &privs, &o, err);
  if (rc != 0) return rc;
  if (!k.kw("FROM")) return 923;
  do {
    std::string grantee;
    if ((rc = take_name(k, &grantee)) != 0) return rc;
    for (const std::string& p : privs) {
      bool held = false;
      if (!catalogue_revoke(*s->conn, o, grantee, p, &held, err)) return err->code;
      if (!held) return 1927;
    }
  } while (k.op(","));
  return k.at_end() ? 0 : kNotEnded;
}

int dispatch(vci::Session* s, const std::vector<Token>& toks, BackendError* err) {
  Tokens k(toks);
  if (k.kw("CREATE")) {
    bool is_public = k.kw("PUBLIC");
    if (k.kw("SYNONYM")) return create_named(s, k, is_public, "SYNONYM", err);
    if (is_public) return 1703;
    if (k.kw("TABLE")) return create_table(s, k, err);
    bool unique = k.kw("UNIQUE");
    if (k.kw("INDEX")) return create_index(s, k, unique, err);
    if (unique) return 968;
    if (k.kw("SEQUENCE")) return create_named(s, k, false, "SEQUENCE", err);
    return kInvalidSql;
  }
  if (k.kw("DROP")) return drop(s, k, err);
  if (k.kw("ALTER")) return alter_table(s, k, err);
  if (k.kw("TRUNCATE")) return truncate(s, k, err);
  if (k.kw("GRANT")) return grant(s, k, err);
  if (k.kw("REVOKE")) return revoke(s, k, err);
  err->detail = std::string(k.peek().text);
  return kInvalidSql;
}

}  // namespace

int ddl_run(vci::Session* s, const std::vector<Token>& toks) {
  return session_ddl(s, [&](BackendError* err) {
    err->detail.clear();
    int rc = dispatch(s, toks, err);
    return rc;
  });
}

}  // namespace vdb
