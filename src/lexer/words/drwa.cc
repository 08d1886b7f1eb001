// The word list component (drwa): creation and opening, its settings, the
// word table's DDL by mode, closing and freeing, and the error report of
// its database steps.  Adding words and filling the table are in
// drwapop.cc.
//
// Opening reads the preference's ten attributes into the settings,
// clamping the numeric ones into their ranges (with warnings 10704 and
// 10705 when a value was changed), and makes the two word expanders once:
// the stem expander (drwasinit) and, when its module registered an init,
// the fuzzy expander.  The word table's name and clauses come from the
// preference; the name must be a plain [owner.]name, written as the
// quoted "OWNER"."NAME" in the owner's schema when it names none, and the
// clauses reach the DDL only, where the database takes its fixed list of
// clause forms.
//
// DDL runs one statement per cursor.  Making the policy's own table, key
// and indexes takes "name in use" (955) and "key exists" (2260) as done,
// and dropping its table takes "no such table" (942) as done, so every
// mode can run again over a table in any state.  A named table the policy
// did not make is never changed: making it refuses a name in use that its
// register lacks, and dropping passes over such a name (drwa.h).
#include "lexer/words/drwa.h"

#include <atomic>
#include <cstring>
#include <string>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "lexer/words/drwaf.h"
#include "lexer/words/drwas.h"
#include "platform/core/file.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drw\\drwa";

// The registered fuzzy expander init.
std::atomic<DrwaFuzzyInit> g_fuzzy{nullptr};

constexpr std::size_t kDrwaStmt = 1024;    // room of a formatted statement
constexpr std::size_t kDrwaMsgText = 900;  // room of the database's message text
constexpr int kDrwaNameUsed = 955;         // the name is in use
constexpr int kDrwaKeyThere = 2260;        // the table has a primary key
constexpr int kDrwaMissing = 942;          // no such table

// The answers a DDL statement takes as done (bits).
constexpr unsigned kOkNameUsed = 1;
constexpr unsigned kOkKeyThere = 2;
constexpr unsigned kOkMissing = 4;

DrwaWordList* self(void* wl) { return static_cast<DrwaWordList*>(wl); }

int failed(KernelHandle* kh, int line) { return druepushint(kh, 0, kDrwaErrFailed, 2, kSrc, line); }

bool tolerated(int code, unsigned ok) {
  return (code == kDrwaNameUsed && (ok & kOkNameUsed) != 0) || (code == kDrwaKeyThere && (ok & kOkKeyThere) != 0) ||
         (code == kDrwaMissing && (ok & kOkMissing) != 0);
}

// One attribute clamped into [lo, hi]; with `report` warnings 10704 and
// 10705 when the stored value differs from `given` (compared in full, or in
// its low byte with `lowbyte`).
std::int32_t clamp(KernelHandle* kh, const DrdAttr* a, std::int32_t lo, std::int32_t hi, bool lowbyte, int report) {
  const std::int32_t given = a->number;
  const std::int32_t stored = given < lo ? lo : given > hi ? hi : given;
  const std::int32_t compared = lowbyte ? static_cast<std::int32_t>(static_cast<std::uint8_t>(given)) : given;
  if (report && stored != compared) {
    druepush(kh, 0, kDrwaWarnRange, plat::kKindWarning,
             {plat::arg_text("Word List"), plat::arg_text(a->name), plat::arg_int(lo), plat::arg_int(hi)});
    druepush(kh, 0, kDrwaWarnValue, plat::kKindWarning,
             {plat::arg_text("Word List"), plat::arg_text(a->name), plat::arg_int(given)});
  }
  return stored;
}

// Reads the preference's attributes into `s`.  0; 1 with the error pushed.
int readattrs(KernelHandle* kh, std::int32_t pref, DrwaSettings* s, int report) {
  DrdIter* it = nullptr;
  if (drdpopen(kh, pref, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    switch (a->code) {
      case 1:
        langcopy(kh->lang, s->table, sizeof s->table, a->text);
        s->named = 1;
        break;
      case 2: langcopy(kh->lang, s->table_clause, sizeof s->table_clause, a->text); break;
      case 3: langcopy(kh->lang, s->index_clause, sizeof s->index_clause, a->text); break;
      case 4: s->width = clamp(kh, a, 6, 64, false, report); break;
      case 5: s->groups = clamp(kh, a, 3, 10, false, report); break;
      case 6: s->language = clamp(kh, a, 1, 10, false, report); break;
      case 7: s->attr7 = clamp(kh, a, 1, 10, false, report); break;
      case 8: s->attr8 = static_cast<std::uint8_t>(clamp(kh, a, 0, 1, true, report)); break;
      case 9: s->soundex = static_cast<std::uint8_t>(clamp(kh, a, 0, 1, true, report)); break;
      case 10: s->fuzzy = clamp(kh, a, 1, 2, true, report); break;
      default: rc = druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__, {plat::arg_int(a->code)});
    }
  }
  drdpclose(it);
  // The name goes into DDL: only a plain [owner.]name is taken.
  if (rc == 0 && !drudisname(s->table))
    rc = druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(s->table)});
  return rc;
}

// Makes the expander of entry `entry` with `init` unless it exists.
template <class Init>
int makeexpander(DrwaWordList* wl, int entry, Init init) {
  if (wl->expanders[entry] != nullptr) return 0;
  KernelHandle* kh = wl->kh;
  auto* ex = static_cast<DrwaExpander*>(drumalloc(kh, kh->heaps, wl->heap, 1, sizeof(DrwaExpander), DRUM_HERE));
  if (ex == nullptr) return 1;
  if (init(ex) != 0) {
    drumfree(kh, kh->heaps, wl->heap, &ex);
    return 1;
  }
  wl->expanders[entry] = ex;
  return 0;
}

// Copies one part of a plain name (drudisname) at *p as the database
// keeps it: a quoted part as written, an unquoted one upper-cased.  *p
// moves past it.
void namepart(const char** p, std::string* out) {
  const char* c = *p;
  out->clear();
  if (*c == '"') {
    for (++c; *c != '"'; ++c) *out += *c;
    ++c;
  } else {
    for (; *c != '\0' && *c != '.'; ++c) *out += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
  }
  *p = c;
}

// Rewrites the preference's table name (a plain name) as "OWNER"."NAME",
// in the schema of `owner` when it names none, and notes whether it lies
// in another schema.  0; 1 with 50610 pushed when the result is no plain
// name (an owner that cannot be quoted) or does not fit.
int qualify(KernelHandle* kh, DrwaSettings* s, const char* owner) {
  const char* p = s->table;
  std::string schema;
  std::string name;
  namepart(&p, &name);
  if (*p == '.') {
    ++p;
    schema = name;
    namepart(&p, &name);
  } else {
    schema = owner;
  }
  const std::string quoted = "\"" + schema + "\".\"" + name + "\"";
  if (schema.find('"') != std::string::npos || quoted.size() >= sizeof s->table || !drudisname(quoted.c_str()))
    return druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(quoted.c_str())});
  std::memcpy(s->table, quoted.c_str(), quoted.size() + 1);
  s->outside = schema != owner ? 1 : 0;
  return 0;
}

// Runs one DDL statement on a cursor of its own; the answers in `ok`
// count as success.  0; 2 with nothing pushed when the answer is `quiet`
// (not 0); else 1 with 51007 pushed and the report run.
int runstmt(DrwaWordList* wl, const char* sql, unsigned ok, int quiet = 0) {
  KernelHandle* kh = wl->kh;
  vci::CursorArea cda;
  if (druoopn(&cda, wl->lda) != 0) return drwadberr(wl, &cda, "cannot open cursor data area...\n", __LINE__);
  int rc = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0 && !tolerated(cda.return_code, ok)) {
    if (quiet != 0 && cda.return_code == quiet) {
      rc = 2;
    } else {
      drwasay(kh, " cannot parse query %s\n", {plat::arg_text(sql)});
      rc = drwadberr(wl, &cda, "", __LINE__);
    }
  } else if (cda.return_code == 0 && VEXN(&cda, 1, 0) != 0 && !tolerated(cda.return_code, ok)) {
    rc = quiet != 0 && cda.return_code == quiet ? 2 : drwadberr(wl, &cda, "cursor execute problem \n", __LINE__);
  }
  if (druocls(&cda) != 0) {
    drwasay(kh, "!!!!!druocls failed\n");
    rc = 1;
  }
  return rc;
}

// Formats `tmpl` with `args` into buf (kDrwaStmt bytes).  0; 1 with 50600.
int format(DrwaWordList* wl, char* buf, const char* tmpl, std::initializer_list<plat::Arg> args) {
  if (drufmt(wl->kh->formatter, buf, kDrwaStmt, tmpl, args) < 0)
    return druepushint(wl->kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text(tmpl)});
  return 0;
}

// Runs `sql` on a cursor of its own with :n bound to the word table's
// name; with `count` it defines the one column into it and fetches the
// one row.  0; 2 with nothing pushed when a table it names does not exist
// (942) and `count` is given; else 1 with 51007 pushed and the report run.
int runname(DrwaWordList* wl, const char* sql, std::int32_t* count) {
  KernelHandle* kh = wl->kh;
  vci::CursorArea cda;
  if (druoopn(&cda, wl->lda) != 0) return drwadberr(wl, &cda, "cannot open cursor data area...\n", __LINE__);
  int rc = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0) {
    if (count != nullptr && cda.return_code == kDrwaMissing) {
      rc = 2;
    } else {
      drwasay(kh, " cannot parse query %s\n", {plat::arg_text(sql)});
      rc = drwadberr(wl, &cda, "", __LINE__);
    }
  } else if (VBNDRV(&cda, ":n", -1, wl->settings.table, static_cast<std::int32_t>(kDrwaText), vci::kExtString) != 0 ||
             (count != nullptr && VDEFIN(&cda, 1, count, sizeof *count, vci::kExtInteger) != 0)) {
    rc = drwadberr(wl, &cda, "*cursor bind problem \n", __LINE__);
  } else if ((count != nullptr ? VEXFET(&cda, 1, 1) : VEXN(&cda, 1, 0)) != 0) {
    rc = count != nullptr && cda.return_code == kDrwaMissing
             ? 2
             : drwadberr(wl, &cda, "cursor execute problem \n", __LINE__);
  }
  if (druocls(&cda) != 0) {
    drwasay(kh, "!!!!!druocls failed\n");
    rc = 1;
  }
  return rc;
}

// Whether the policy's register holds the word table's name (a register
// that does not exist holds none).  0 with *listed set; 1 with the error
// pushed.
int registered(DrwaWordList* wl, bool* listed) {
  char sql[kDrwaStmt];
  std::int32_t count = 0;
  *listed = false;
  if (format(wl, sql, "select count(*) from %(1)s where name = :n", {plat::arg_text(wl->settings.registry)}) != 0)
    return 1;
  const int rc = runname(wl, sql, &count);
  if (rc == 1) return 1;
  *listed = rc == 0 && count > 0;
  return 0;
}

// Enters the word table's name in the policy's register, made when
// missing, and commits.  0; 1 with the error pushed.
int enlist(DrwaWordList* wl) {
  char sql[kDrwaStmt];
  int rc = format(wl, sql, "create table %(1)s (name VARCHAR2(%(2)s))",
                  {plat::arg_text(wl->settings.registry), plat::arg_int(static_cast<std::int32_t>(kDrwaText))});
  if (rc == 0) rc = runstmt(wl, sql, kOkNameUsed);
  if (rc == 0) rc = format(wl, sql, "insert into %(1)s (name) values (:n)", {plat::arg_text(wl->settings.registry)});
  if (rc == 0) rc = runname(wl, sql, nullptr);
  if (rc == 0 && vcicommit(wl->lda) != 0) {
    drwasay(wl->kh, "commit problem \n");
    rc = druepushint(wl->kh, 0, kDrwaErrDatabase, 2, kSrc, __LINE__, {plat::arg_int(wl->lda->return_code)});
  }
  return rc;
}

// Whether the word list may make or change its word table.  The default
// name always (*listed true); a named table must lie in the owner's schema
// (51026 pushed), and *listed tells whether the register holds it.  0 or
// 1.
int claim(DrwaWordList* wl, bool* listed) {
  *listed = true;
  const DrwaSettings& s = wl->settings;
  if (!s.named) return 0;
  if (s.outside)
    return druepush(wl->kh, 0, kDrwaErrOutside, plat::kKindError,
                    {plat::arg_text(s.table), plat::arg_text(wl->policy->owner)});
  return registered(wl, listed);
}

// Pushes 51027 for the named word table: it is not the policy's.  1.
int notmade(DrwaWordList* wl) {
  return druepush(wl->kh, 0, kDrwaErrNotMade, plat::kKindError, {plat::arg_text(wl->settings.table)});
}

// Makes the word table.  A named table the register lacks must be new
// (a name in use gives 51027) and goes into the register once made.
int createtable(DrwaWordList* wl, bool listed) {
  const DrwaSettings& s = wl->settings;
  char sql[kDrwaStmt];
  char part[kDrwaStmt];
  int rc =
      format(wl, sql, "CREATE TABLE %(1)s (word VARCHAR2(%(2)s), ", {plat::arg_text(s.table), plat::arg_int(s.width)});
  for (int n = 1; rc == 0 && n <= s.groups; ++n) {
    rc = format(wl, part, "group%(1)s VARCHAR(%(2)s)", {plat::arg_int(n), plat::arg_int(s.width)});
    if (rc == 0 && std::strlen(sql) + std::strlen(part) + 2 < kDrwaStmt) {
      std::strcat(sql, part);
      if (n < s.groups) std::strcat(sql, ", ");
    }
  }
  if (rc == 0 && std::strlen(sql) + std::strlen(s.table_clause) + 2 >= kDrwaStmt)
    rc = druepushint(wl->kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text(s.table_clause)});
  if (rc == 0) {
    std::strcat(sql, ")");
    std::strcat(sql, s.table_clause);
    rc = runstmt(wl, sql, listed ? kOkNameUsed : 0, listed ? 0 : kDrwaNameUsed);
    if (rc == 2) return notmade(wl);
  }
  if (rc == 0 && !listed && enlist(wl) != 0) {
    // Not entered: the table goes again, so that it is never left behind
    // as one the policy would not own.
    char drop[kDrwaStmt];
    if (format(wl, drop, "drop table %(1)s", {plat::arg_text(s.table)}) == 0) runstmt(wl, drop, kOkMissing);
    rc = 1;
  }
  if (rc != 0) {
    drwasay(wl->kh, "failure to create table \n");
    druepush(wl->kh, 0, kDrwaErrTable, 2, {plat::arg_text(s.table_clause)});
  }
  return rc;
}

// Writes the name of group n's index into buf.
int indexname(DrwaWordList* wl, int n, char* buf) {
  return format(wl, buf, "%s.DR_%.2d_GRP_%d_I1I",
                {plat::arg_text(wl->policy->owner), plat::arg_int(wl->policy->id), plat::arg_int(n)});
}

int createindexes(DrwaWordList* wl) {
  const DrwaSettings& s = wl->settings;
  char sql[kDrwaStmt];
  char name[kDrwaStmt];
  int rc = format(wl, sql, "alter table %(1)s add primary key (word)", {plat::arg_text(s.table)});
  if (rc == 0) rc = runstmt(wl, sql, kOkKeyThere);
  for (int n = 1; rc == 0 && n <= s.groups; ++n) {
    rc = indexname(wl, n, name);
    if (rc == 0 && !drudisname(name)) rc = druepush(wl->kh, 0, kDrudBadName, 2, {plat::arg_text(name)});
    if (rc == 0)
      rc = format(wl, sql, "CREATE INDEX %(1)s ON %(2)s (group%(3)s) %(4)s",
                  {plat::arg_text(name), plat::arg_text(s.table), plat::arg_int(n), plat::arg_text(s.index_clause)});
    if (rc == 0) rc = runstmt(wl, sql, kOkNameUsed);
  }
  if (rc != 0) {
    drwasay(wl->kh, "failure to create index \n");
    druepush(wl->kh, 0, kDrwaErrIndex, 2, {plat::arg_text(s.index_clause)});
  }
  return rc;
}

// Drops the word table when it is the policy's: the default name, or a
// named one the register holds; then the register.  A table already gone
// (942) counts as dropped.
int droptable(DrwaWordList* wl) {
  const DrwaSettings& s = wl->settings;
  char sql[kDrwaStmt];
  bool listed = !s.named;
  int rc = s.named && !s.outside ? registered(wl, &listed) : 0;
  if (rc == 0 && listed) {
    rc = format(wl, sql, "drop table %(1)s", {plat::arg_text(s.table)});
    if (rc == 0) rc = runstmt(wl, sql, kOkMissing);
  }
  if (rc == 0 && s.named) {
    rc = format(wl, sql, "drop table %(1)s", {plat::arg_text(s.registry)});
    if (rc == 0) rc = runstmt(wl, sql, kOkMissing);
  }
  if (rc != 0) {
    drwasay(wl->kh, "failure to drop table \n");
    druepush(wl->kh, 0, kDrwaErrDrop, 2, {plat::arg_text(s.index_clause)});
  }
  return rc;
}

// Whether the last group's index exists.  The query looks in the schema
// ZYNSYS, as the dictionary's own objects do: for a policy of another
// owner it finds nothing, and the caller's DDL then runs again, answered
// as "already there".  0 with *present set; 1 on failure.
int checkindex(DrwaWordList* wl, bool* present) {
  KernelHandle* kh = wl->kh;
  char sql[kDrwaStmt];
  if (format(wl, sql,
             "select object_name from all_objects where object_name = 'DR_%.2d_GRP_%d_I1I' and owner = 'ZYNSYS'",
             {plat::arg_int(wl->policy->id), plat::arg_int(wl->settings.groups)}) != 0)
    return 1;
  vci::CursorArea cda;
  if (druoopn(&cda, wl->lda) != 0) return drwadberr(wl, &cda, "cannot open cursor data area...\n", __LINE__);
  int rc = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0) {
    drwasay(kh, " cannot parse query %s\n", {plat::arg_text(sql)});
    rc = drwadberr(wl, &cda, "", __LINE__);
  } else if (VDEFIN(&cda, 1, wl->check, sizeof wl->check, vci::kExtText, -1, nullptr, nullptr, -1, -1,
                    &wl->check_len) != 0) {
    rc = drwadberr(wl, &cda, "*cursor bind problem \n", __LINE__);
  } else {
    const int f = VEXFET(&cda, 1, 1);
    if (f == 0)
      *present = true;
    else if (f == 4 || f == 1403)
      *present = false;
    else
      rc = drwadberr(wl, &cda, "cursor fetch problem \n", __LINE__);
  }
  if (druocls(&cda) != 0) {
    drwasay(kh, "!!!!!druocls failed\n");
    rc = 1;
  }
  return rc;
}

}  // namespace

void drwafuzzyreg(DrwaFuzzyInit init) { g_fuzzy.store(init); }

void drwasay(KernelHandle* kh, const char* tmpl, std::initializer_list<plat::Arg> args) {
  dracnprint(kh, plat::file_service().std_err(), tmpl, args);
}

void drwaevci(KernelHandle* kh, vci::LogonArea* lda, const vci::CursorArea* cda) {
  char text[kDrwaMsgText] = {};
  const int n = vcimsgtext(lda, static_cast<std::int16_t>(cda->return_code), text, sizeof text);
  const char* call = druocallname(cda->function_code);
  // The handle's stream (a log file) gets its copy; when it is standard
  // error, or there is none, the copy below is the only one.
  if (kh->out != nullptr && kh->out != plat::file_service().std_err()) {
    dracnprint(kh, kh->out, "\n\n%(1)s %(2)s", {plat::arg_text("drwaevci"), plat::arg_text(text)});
    dracnprint(kh, kh->out, "Processing VCI function %(1)s\n", {plat::arg_text(call)});
  }
  drwasay(kh, "\n\n%.*s", {plat::arg_int(n < 0 ? 0 : n), plat::arg_text(text)});
  drwasay(kh, "Processing VCI function %s\n", {plat::arg_text(call)});
}

int drwadberr(DrwaWordList* wl, const vci::CursorArea* cda, const char* line, int srcline) {
  KernelHandle* kh = wl->kh;
  if (line != nullptr && line[0] != '\0') drwasay(kh, "%s", {plat::arg_text(line)});
  druepushint(kh, 0, kDrwaErrDatabase, 2, kSrc, srcline, {plat::arg_int(cda->return_code)});
  drwaevci(kh, wl->lda, cda);
  return 1;
}

int drwaoinit(KernelHandle* kh, DrwaWordList* wl, std::int32_t pref, DrdPolicy* policy, DrwaSettings* s, int report) {
  wl->pref = pref;
  wl->policy = policy;
  *s = DrwaSettings{};
  int rc = 0;
  // "%(2)s.DR_%.5d_I1W", "%(2)s.DR_%.5d_I1T" and the register
  // "%(2)s.DR_%.5d_WLT": the id in five digits.
  char id[16];
  std::snprintf(id, sizeof id, "%.5d", policy->id);
  if ((drufmt(kh->formatter, s->table, sizeof s->table, "%(2)s.DR_%(1)s_I1W",
              {plat::arg_text(id), plat::arg_text(policy->owner)}) < 0 ||
       drufmt(kh->formatter, s->index_table, sizeof s->index_table, "%(2)s.DR_%(1)s_I1T",
              {plat::arg_text(id), plat::arg_text(policy->owner)}) < 0 ||
       drufmt(kh->formatter, s->registry, sizeof s->registry, "%(2)s.DR_%(1)s_WLT",
              {plat::arg_text(id), plat::arg_text(policy->owner)}) < 0))
    rc = druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text(policy->owner)});
  s->width = 64;
  s->groups = 3;
  s->language = 1;
  s->attr7 = 2;
  s->fuzzy = 1;
  // What the word list stands on: the engine (the fuzzy expander reads
  // it), made with the lexer and stop list it is bound to.  The datastore
  // and filter are not needed: a query never makes them, and an indexing
  // run has made them before it makes the word list.
  const std::uint32_t classes[] = {kDrdClassLexer, kDrdClassStopList, kDrdClassEngine};
  for (std::uint32_t cls : classes) {
    if (rc == 0 && drdobjget(kh, kh->session_heap, policy, cls) != 0) rc = 1;
  }
  if (rc == 0) rc = readattrs(kh, pref, s, report);
  if (rc == 0 && s->named) rc = qualify(kh, s, policy->owner);
  if (rc == 0) {
    if (DrwaFuzzyInit fuzzy = g_fuzzy.load(); fuzzy != nullptr) {
      void* engine = policy->comp[kDrdClassEngine - 1].object;
      rc = makeexpander(wl, kDrwaFuzzy, [&](DrwaExpander* ex) { return fuzzy(kh, ex, engine, s->fuzzy); });
    }
  }
  if (rc == 0) rc = makeexpander(wl, kDrwaStem, [&](DrwaExpander* ex) { return drwasinit(kh, ex, 0, s->language); });
  if (rc != 0) return failed(kh, __LINE__);
  return 0;
}

void* drwacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, DrdPolicy* policy) {
  if (pref == 0) {
    druepush(kh, 0, kDrwaErrCreate, 2);
    return nullptr;
  }
  auto* wl = drdobjnew<DrwaWordList>(kh, heap, [kh](DrwaWordList& w) {
    w.head = DrdWordListTemplate{DrdTemplate{kDrdClassWordList, 1, nullptr}, 0};
    w.ops = DrwaOps{drwamode, drwaprefs, drwaadd, drwapopulate, drwaexp, drwaw2r, drwaclose, drwafree};
    w.lda = kh->connection;
    w.open = 0;
  });
  if (wl == nullptr) return nullptr;
  if (drwaoinit(kh, wl, pref, policy, &wl->settings, 1) != 0) {
    drwasay(kh, "failed to construct preference\n");
    druepush(kh, 0, kDrwaErrCreate, 2);
    for (DrwaExpander*& ex : wl->expanders) {
      if (ex == nullptr) continue;
      ex->destroy(ex);
      drumfree(kh, kh->heaps, heap, &ex);
    }
    drumfree(kh, kh->heaps, heap, &wl);
    return nullptr;
  }
  return wl;
}

int drwaprefs(void* p, std::int32_t pref, DrdPolicy* policy) {
  DrwaWordList* wl = self(p);
  if (drwaoinit(wl->kh, wl, pref, policy, &wl->settings, 1) != 0) {
    drwasay(wl->kh, "failed to construct preference\n");
    return 1;
  }
  return 0;
}

int drwamode(void* p, std::int32_t arg, std::int32_t mode) {
  DrwaWordList* wl = self(p);
  KernelHandle* kh = wl->kh;
  wl->head.mode = mode;
  if (wl->pref == 0) {
    drwasay(kh, "cannot initialize wordlist \n");
    return druepush(kh, 0, kDrwaErrNoPref, 2);
  }
  wl->arg = arg;
  wl->lda = kh->connection;
  wl->request_heap = kh->request_heap;
  if (!wl->settings.soundex) {
    wl->open = 1;
    if (mode == kDrwaModeAdd) wl->head.mode = 0;
    return 0;
  }
  int rc = 0;
  bool listed = true;
  switch (mode) {
    case kDrwaModeCreate:
      rc = claim(wl, &listed);
      if (rc == 0) rc = createtable(wl, listed);
      break;
    case kDrwaModeFinish:
      rc = claim(wl, &listed);
      if (rc == 0 && !listed) rc = notmade(wl);
      if (rc == 0) rc = createindexes(wl);
      if (rc == 0) wl->open = 1;
      break;
    case kDrwaModeDrop:
      wl->open = 1;
      rc = drwaclose(wl, 2);
      if (rc == 0) rc = droptable(wl);
      wl->open = 0;
      break;
    default:
      if (!wl->open) {
        bool present = false;
        rc = claim(wl, &listed);
        if (rc == 0) rc = checkindex(wl, &present);
        if (rc == 0 && !present) {
          rc = createtable(wl, listed);
          if (rc == 0) rc = createindexes(wl);
        }
        if (rc == 0) wl->open = 1;
      }
      break;
  }
  if (rc != 0) {
    drwasay(kh, "call failed\n");
    return failed(kh, __LINE__);
  }
  return 0;
}

int drwaclose(void* p, std::int32_t code) {
  DrwaWordList* wl = self(p);
  if (!wl->open) return druepush(wl->kh, 0, kDrwaErrNotOpen, 2);
  if (code != 2) return 0;
  const int pop = drwapopfree(wl);
  return drwaqfree(wl) | pop;
}

int drwafree(void* p) {
  DrwaWordList* wl = self(p);
  KernelHandle* kh = wl->kh;
  if (wl->open && drwaclose(wl, 2) != 0) {
    drwasay(kh, "failed to clean up cursors\n");
    return 1;
  }
  for (DrwaExpander*& ex : wl->expanders) {
    if (ex == nullptr) continue;
    ex->destroy(ex);
    drumfree(kh, kh->heaps, wl->heap, &ex);
  }
  plat::Heap* heap = wl->heap;
  drumfree(kh, kh->heaps, heap, &wl);
  return 0;
}
