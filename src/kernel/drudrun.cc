// The statement runner and the DDL builders: drudrun, drudcrtab, drudcridx,
// drudcrseq, drudcrsyn, the drops and drudtrunc (see drud.h).
//
// A builder appends its pieces into one buffer through the formatter; a
// piece that does not fit fails the whole statement (50100), so a cut text
// never reaches the database.  Creating an object whose name is taken is
// told apart from other failures by drudrun's done flag: the server
// answers 955 at parse and nothing runs.
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drud.h"
#include "kernel/drud_internal.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/core/file.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dru\\drud";

// Server answers at parse that mean "nothing was done" rather than failure.
constexpr int kDrudNameTaken = 955;    // name already used
constexpr int kDrudNoObject = 942;     // table, view, index or synonym missing
constexpr int kDrudNoSequence = 2289;  // sequence missing

// Sizes of the statement buffers of the builders that own theirs.
constexpr std::size_t kDrudIndexSize = 256;
constexpr std::size_t kDrudDropTableSize = 128;
constexpr std::size_t kDrudDropSize = 64;

// Refuses a name that is not a plain [owner.]name (50610).  Answers 0 or 1.
int checkname(KernelHandle* kh, const char* name) {
  if (name != nullptr && drudisname(name)) return 0;
  return druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(name != nullptr ? name : "")});
}

// Pushes internal error 50600 (kind 0) for a description that cannot be
// built.  Answers 1.
int misuse(KernelHandle* kh, int line) { return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, line); }

// Runs a create statement.  A failing table or index create pushes the
// database's text and 10538 ("table" or "index", the name); `what` null
// pushes nothing further.
int runcreate(KernelHandle* kh, const char* sql, std::uint8_t* done, const char* what, const char* name) {
  if (what == nullptr) return drudrun(kh, sql, done, nullptr);
  int code = 0;
  if (drudrun(kh, sql, done, &code) == 0) return 0;
  if (code != 0) druedb(kh, code);  // a parse failure left the code, not the text
  return druepush(kh, 0, kDrudCreateFailed, plat::kKindError, {plat::arg_text(what), plat::arg_text(name)});
}

// Creates with `sql`; when the name is taken, fails with 50606 or, with
// replace, drops the old object (`drop`) and runs the statement again.
int createorreplace(KernelHandle* kh, const char* sql, const char* name, std::uint8_t replace, const char* what,
                    int (*drop)(KernelHandle*, const char*)) {
  std::uint8_t done = 0;
  if (runcreate(kh, sql, &done, what, name) != 0) return 1;
  if (done == 0 && replace == 1) {
    if (drop(kh, name) != 0) return 1;
    if (runcreate(kh, sql, &done, what, name) != 0) return 1;
  }
  if (done == 0) return druepushint(kh, 0, kDrudNameUsed, plat::kKindError, kSrc, __LINE__, {plat::arg_text(name)});
  return 0;
}

// Runs "<tmpl> name" in a buffer of `size` bytes; a missing object is no
// failure.
int dropobject(KernelHandle* kh, const char* tmpl, const char* name, std::size_t size) {
  if (checkname(kh, name) != 0) return 1;
  char sql[kDrudDropTableSize];
  DrudBuilder b(kh, sql, size, kSrc);
  b.add(tmpl, {plat::arg_text(name)});
  if (b.finish(__LINE__) != 0) return 1;
  std::uint8_t done = 0;
  return drudrun(kh, sql, &done, nullptr);
}

// " tablespace %s", " storage (%s)" and " %s" for the clauses that are set.
void addclauses(DrudBuilder& b, const char* tablespace, const char* storage, const char* clause) {
  if (tablespace != nullptr) b.add(" tablespace %s", {plat::arg_text(tablespace)});
  if (storage != nullptr) b.add(" storage (%s)", {plat::arg_text(storage)});
  if (clause != nullptr) b.add(" %s", {plat::arg_text(clause)});
}

}  // namespace

void drudclauses(DrdIter* attrs, std::int32_t code, const char** tablespace, const char** storage,
                 const char** clause) {
  *tablespace = *storage = *clause = nullptr;
  if (attrs == nullptr) return;
  drdpvalue(attrs, 0, code, nullptr, tablespace);
  drdpvalue(attrs, 0, code + 1, nullptr, storage);
  drdpvalue(attrs, 0, code + 2, nullptr, clause);
}

bool drudisname(const char* name) {
  if (name == nullptr) return false;
  const char* p = name;
  for (int part = 0; part < 2; ++part) {
    const char* start = p;
    if (*p == '"') {
      ++p;
      while (*p != '\0' && *p != '"') {
        if (*p == ':' || static_cast<unsigned char>(*p) < 0x20) return false;  // never a bind, never a control
        ++p;
      }
      if (*p != '"' || p - start - 1 < 1 || p - start - 1 > 30) return false;
      ++p;
    } else {
      auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
      if (!letter(*p)) return false;
      while (letter(*p) || (*p >= '0' && *p <= '9') || *p == '_' || *p == '$' || *p == '#') ++p;
      if (p - start > 30) return false;
    }
    if (*p == '\0') return true;
    if (*p != '.') return false;
    ++p;
  }
  return false;
}

int drudrun(KernelHandle* kh, const char* sql, std::uint8_t* done, int* rcode) {
  vci::CursorArea cda{};
  if (druoopn(&cda, kh->connection) != 0)
    return druedbint(kh, kDrgCursorOpen, plat::kKindError, kSrc, __LINE__, cda.return_code);
  if (VPARSE(&cda, sql, -1, 0, 2) != 0) {
    const int code = cda.return_code;
    if (code == kDrudNameTaken || code == kDrudNoObject || code == kDrudNoSequence) {
      *done = 0;
    } else {
      dracnprintraw(kh, plat::file_service().std_out(), 1,
                    "Failed to parse generated SQL...\n\n\"%s\"\n\nVelmor Error: %d\n\n",
                    {plat::arg_text(sql), plat::arg_int(code)});
      if (rcode != nullptr) {
        *rcode = code;
      } else {
        druedbint(kh, kDrgCursorParse, plat::kKindError, kSrc, __LINE__, code);
      }
      druocls(&cda);
      return 1;
    }
  } else {
    *done = 1;
    if (VEXN(&cda, 1, 0) != 0) {
      druedb(kh, cda.return_code);
      druocls(&cda);
      return 1;
    }
  }
  if (druocls(&cda) != 0) return druedb(kh, cda.return_code);
  return 0;
}

int drudcrtab(KernelHandle* kh, DrudTable* t, char* buf, std::size_t size, std::uint8_t replace) {
  if (t->columns == nullptr || t->columns[0].name == nullptr) return misuse(kh, __LINE__);
  if (checkname(kh, t->name) != 0) return 1;
  DrudBuilder b(kh, buf, size, kSrc);
  b.add("create table %s ", {plat::arg_text(t->name)});
  std::int32_t n = 0;
  for (const DrudColumn* c = t->columns; c->name != nullptr; ++c, ++n) {
    if (checkname(kh, c->name) != 0) return 1;
    b.add("%s%s %s", {plat::arg_text(n == 0 ? "(" : ","), plat::arg_text(c->name), plat::arg_text(c->type)});
  }
  t->count = n;
  b.add(")");
  addclauses(b, t->tablespace, t->storage, t->clause);
  if (b.finish(__LINE__) != 0) return 1;
  return createorreplace(kh, buf, t->name, replace, "table", druddrptab);
}

int drudcridx(KernelHandle* kh, const DrudIndex* ix, std::uint8_t replace) {
  if (ix->count < 1 || ix->columns == nullptr) return misuse(kh, __LINE__);
  if (checkname(kh, ix->name) != 0 || checkname(kh, ix->table) != 0) return 1;
  char sql[kDrudIndexSize];
  DrudBuilder b(kh, sql, sizeof sql, kSrc);
  b.add("create %s index %s on %s ",
        {plat::arg_text(ix->unique ? "unique" : ""), plat::arg_text(ix->name), plat::arg_text(ix->table)});
  for (int i = 0; i < ix->count; ++i) {
    if (checkname(kh, ix->columns[i]) != 0) return 1;
    b.add("%s%s", {plat::arg_text(i == 0 ? "(" : ","), plat::arg_text(ix->columns[i])});
  }
  b.add(")");
  addclauses(b, ix->tablespace, ix->storage, ix->clause);
  if (b.finish(__LINE__) != 0) return 1;
  return createorreplace(kh, sql, ix->name, replace, "index", druddrpidx);
}

int drudcrseq(KernelHandle* kh, const char* name, DrudSequence seq) {
  if (checkname(kh, name) != 0) return 1;
  char sql[kDrudIndexSize];
  DrudBuilder b(kh, sql, sizeof sql, kSrc);
  b.add("create sequence %s", {plat::arg_text(name)});
  if (seq.increment != 0) b.add(" increment by %d", {plat::arg_int(seq.increment)});
  if (seq.minimum <= seq.start && seq.start <= seq.maximum) b.add(" start with %ld", {plat::arg_int(seq.start)});
  if (seq.minimum < seq.maximum)
    b.add(" minvalue %ld maxvalue %ld", {plat::arg_int(seq.minimum), plat::arg_int(seq.maximum)});
  if (seq.cycle) b.add(" cycle");
  if (seq.cache >= 1) b.add(" cache %ld", {plat::arg_int(seq.cache)});
  if (seq.order) b.add(" order");
  if (b.finish(__LINE__) != 0) return 1;
  return createorreplace(kh, sql, name, seq.replace, nullptr, druddrpseq);
}

int drudcrsyn(KernelHandle* kh, const char* target, const char* synonym, std::uint8_t replace) {
  if (target == nullptr || synonym == nullptr || target[0] == '\0' || synonym[0] == '\0') return misuse(kh, __LINE__);
  if (checkname(kh, synonym) != 0 || checkname(kh, target) != 0) return 1;
  char sql[kDrudIndexSize];
  DrudBuilder b(kh, sql, sizeof sql, kSrc);
  b.add("create synonym %s for %s", {plat::arg_text(synonym), plat::arg_text(target)});
  if (b.finish(__LINE__) != 0) return 1;
  return createorreplace(kh, sql, synonym, replace, nullptr, druddrpsyn);
}

int druddrptab(KernelHandle* kh, const char* name) { return dropobject(kh, "drop table %s", name, kDrudDropTableSize); }

int drudtrunc(KernelHandle* kh, const char* name) {
  return dropobject(kh, "truncate table %s", name, kDrudDropTableSize);
}

int druddrpseq(KernelHandle* kh, const char* name) { return dropobject(kh, "drop sequence %s", name, kDrudDropSize); }

int druddrpidx(KernelHandle* kh, const char* name) { return dropobject(kh, "drop index %s", name, kDrudDropSize); }

int druddrpsyn(KernelHandle* kh, const char* name) { return dropobject(kh, "drop synonym %s", name, kDrudDropSize); }
