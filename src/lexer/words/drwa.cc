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
// preference; the name must be a plain [owner.]name and the clauses reach
// the DDL only, where the database takes its fixed list of clause forms.
//
// DDL runs one statement per cursor.  The answers "name in use" (955),
// "key exists" (2260) and "no such table" (942) count as success, so every
// mode can run again over a table in any state.
#include "lexer/words/drwa.h"

#include <atomic>
#include <cstring>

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

constexpr std::size_t kDrwaStmt = 1024;         // room of a formatted statement
constexpr std::size_t kDrwaMsgText = 900;       // room of the database's message text
constexpr int kDrwaCodes[] = {955, 2260, 942};  // answers that count as success

DrwaWordList* self(void* wl) { return static_cast<DrwaWordList*>(wl); }

int failed(KernelHandle* kh, int line) { return druepushint(kh, 0, kDrwaErrFailed, 2, kSrc, line); }

bool tolerated(int code) {
  for (int c : kDrwaCodes)
    if (code == c) return true;
  return false;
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
      case 1: langcopy(kh->lang, s->table, sizeof s->table, a->text); break;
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

// Runs one DDL statement on a cursor of its own.  955, 2260 and 942 are
// success.  0; 1 with 51007 pushed and the report run.
int runstmt(DrwaWordList* wl, const char* sql) {
  KernelHandle* kh = wl->kh;
  vci::CursorArea cda;
  if (druoopn(&cda, wl->lda) != 0) return drwadberr(wl, &cda, "cannot open cursor data area...\n", __LINE__);
  int rc = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0 && !tolerated(cda.return_code)) {
    drwasay(kh, " cannot parse query %s\n", {plat::arg_text(sql)});
    rc = drwadberr(wl, &cda, "", __LINE__);
  } else if (cda.return_code == 0 && VEXN(&cda, 1, 0) != 0 && !tolerated(cda.return_code)) {
    rc = drwadberr(wl, &cda, "cursor execute problem \n", __LINE__);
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

int createtable(DrwaWordList* wl) {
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
    rc = runstmt(wl, sql);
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
  if (rc == 0) rc = runstmt(wl, sql);
  for (int n = 1; rc == 0 && n <= s.groups; ++n) {
    rc = indexname(wl, n, name);
    if (rc == 0 && !drudisname(name)) rc = druepush(wl->kh, 0, kDrudBadName, 2, {plat::arg_text(name)});
    if (rc == 0)
      rc = format(wl, sql, "CREATE INDEX %(1)s ON %(2)s (group%(3)s) %(4)s",
                  {plat::arg_text(name), plat::arg_text(s.table), plat::arg_int(n), plat::arg_text(s.index_clause)});
    if (rc == 0) rc = runstmt(wl, sql);
  }
  if (rc != 0) {
    drwasay(wl->kh, "failure to create index \n");
    druepush(wl->kh, 0, kDrwaErrIndex, 2, {plat::arg_text(s.index_clause)});
  }
  return rc;
}

int droptable(DrwaWordList* wl) {
  char sql[kDrwaStmt];
  int rc = format(wl, sql, "drop table %(1)s", {plat::arg_text(wl->settings.table)});
  if (rc == 0) rc = runstmt(wl, sql);
  if (rc != 0) {
    drwasay(wl->kh, "failure to drop table \n");
    druepush(wl->kh, 0, kDrwaErrDrop, 2, {plat::arg_text(wl->settings.index_clause)});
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
  // "%(2)s.DR_%.5d_I1W" and "%(2)s.DR_%.5d_I1T": the id in five digits.
  char id[16];
  std::snprintf(id, sizeof id, "%.5d", policy->id);
  if ((drufmt(kh->formatter, s->table, sizeof s->table, "%(2)s.DR_%(1)s_I1W",
              {plat::arg_text(id), plat::arg_text(policy->owner)}) < 0 ||
       drufmt(kh->formatter, s->index_table, sizeof s->index_table, "%(2)s.DR_%(1)s_I1T",
              {plat::arg_text(id), plat::arg_text(policy->owner)}) < 0))
    rc = druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text(policy->owner)});
  s->width = 64;
  s->groups = 3;
  s->language = 1;
  s->attr7 = 2;
  s->fuzzy = 1;
  const std::uint32_t classes[] = {kDrdClassDatastore, kDrdClassFilter, kDrdClassLexer, kDrdClassStopList,
                                   kDrdClassEngine};
  for (std::uint32_t cls : classes) {
    if (rc == 0 && drdobjget(kh, kh->session_heap, policy, cls) != 0) rc = 1;
  }
  if (rc == 0) rc = readattrs(kh, pref, s, report);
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
  switch (mode) {
    case kDrwaModeCreate: rc = createtable(wl); break;
    case kDrwaModeFinish:
      rc = createindexes(wl);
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
        rc = checkindex(wl, &present);
        if (rc == 0 && !present) {
          rc = createtable(wl);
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
