// The restart condition of a resumed run (mode 5): what the index log says
// the run being resumed has indexed already is left out of the selection.
//
// The log's key values are written into the condition as literals: a text
// key between single quotes with every quote in it doubled, a numeric key
// only when it reads as a number (anything else is refused), so that a key
// value can never change what the statement does.
#include <cctype>
#include <cstring>
#include <string>

#include "document/drsx.h"
#include "kernel/drue.h"
#include "platform/db/call/errors.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drs\\drsx";

// The run is complete: nothing to leave out.
constexpr const char* kRunDone =
    "select count(1) from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq = :run_seq and "
    "txil_operation in ('C', 'R') and txil_oper_stage = 'I' and txil_end_time is not null and txil_curr_run is not "
    "null";
// Population rows that delivered nothing, and all population rows.
constexpr const char* kPopRows =
    "select count(1) from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq = :run_seq and "
    "txil_operation in ('C', 'R') and txil_oper_stage = 'P' and txil_end_time is null and txil_last_doc is null and "
    "txil_curr_run is null union all select count(1) from dr$text_index_log where txil_pol_id = :pol_id and "
    "txil_run_seq = :run_seq and txil_operation in ('C', 'R') and txil_oper_stage = 'P' and txil_curr_run is null "
    "order by 1";
// The lowest last document of the unfinished population rows.
constexpr const char* kLastDoc =
    "select min(nvl(txil_last_doc, ' ')) from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq = "
    ":run_seq and txil_operation in ('C', 'R') and txil_oper_stage = 'P' and txil_end_time is null and "
    "txil_curr_run is null";
// The ranges the population rows delivered.
constexpr const char* kRanges =
    "select txil_first_doc, txil_last_doc from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq = "
    ":run_seq and txil_operation in ('C', 'R') and txil_oper_stage = 'P' and txil_last_doc is not null and "
    "txil_curr_run is null order by txil_first_doc";

constexpr int kRangeRows = 4;           // range rows per fetch
constexpr std::size_t kFirstSize = 65;  // txil_first_doc with its NUL
constexpr std::size_t kLastSize = 257;  // txil_last_doc with its NUL

// One statement of the index log on a cursor of its own, closed with it.
class LogQuery {
 public:
  explicit LogQuery(DrsxStore* ds) : ds_(ds) {}
  ~LogQuery() { close(); }
  LogQuery(const LogQuery&) = delete;
  LogQuery& operator=(const LogQuery&) = delete;

  // Opens, parses and binds :pol_id and :run_seq: 0, or 1 with the
  // database's error pushed.
  int prepare(const char* sql) {
    int rc = VOPEN(&c_, ds_->kh->connection);
    if (rc == 0) open_ = true;
    if (rc == 0) rc = VPARSE(&c_, sql, -1, 0, 2);
    if (rc == 0) rc = VBNDRV(&c_, ":pol_id", -1, &ds_->policy_id, sizeof ds_->policy_id, vci::kExtInteger);
    if (rc == 0) rc = VBNDRV(&c_, ":run_seq", -1, &ds_->run_seq, sizeof ds_->run_seq, vci::kExtInteger);
    return fail(rc);
  }
  // 0, or 1 with the database's error pushed for code rc.
  int fail(int rc) { return rc == 0 ? 0 : druedbint(ds_->kh, kDrsxErrDatastore, plat::kKindError, kSrc, line_, rc); }
  vci::CursorArea* cda() { return &c_; }
  // Closes the cursor: 0, or 1 with the database's error pushed.
  int close() {
    if (!open_) return 0;
    open_ = false;
    return fail(VCLOSE(&c_));
  }
  void at(int line) { line_ = line; }

 private:
  DrsxStore* ds_;
  vci::CursorArea c_{};
  bool open_ = false;
  int line_ = 0;
};

// True when `v` reads as a number: an optional sign, digits with at most
// one decimal point, and an optional exponent.
bool is_number(const char* v) {
  auto digits = [](const char*& p) {
    const char* start = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p > start;
  };
  const char* p = v;
  if (*p == '+' || *p == '-') ++p;
  bool whole = digits(p);
  bool fraction = false;
  if (*p == '.') {
    ++p;
    fraction = digits(p);
  }
  if (!whole && !fraction) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!digits(p)) return false;
  }
  return *p == '\0';
}

// `v` between single quotes with every quote doubled.
std::string quoted(const char* v) {
  std::string s = "'";
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p == '\'') s += '\'';
    s += *p;
  }
  return s + "'";
}

// A key value of the log as a literal of the key's type into *out: 0, or 1
// with an internal error pushed for a numeric key that is no number.
int literal(DrsxStore* ds, const char* v, int line, std::string* out) {
  if (ds->keytype != 2) {
    *out = quoted(v);
    return 0;
  }
  if (!is_number(v)) return druepushint(ds->kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, line, {plat::arg_text(v)});
  *out = v;
  return 0;
}

// Step 1 and 2: true in *skip when the log asks for no restart condition.
int needs_none(DrsxStore* ds, bool* skip) {
  std::int32_t n = 0;
  {
    LogQuery q(ds);
    q.at(__LINE__);
    if (q.prepare(kRunDone) != 0) return 1;
    int rc = VDEFIN(q.cda(), 1, &n, sizeof n, vci::kExtInteger);
    if (rc == 0) rc = VEXN(q.cda(), 1, 0);
    if (rc == 0) rc = VFETCH(q.cda());
    if (q.fail(rc) != 0 || q.close() != 0) return 1;
  }
  if (n >= 1) {
    *skip = true;
    return 0;
  }
  std::int32_t ab[2] = {0, 0};
  LogQuery q(ds);
  q.at(__LINE__);
  if (q.prepare(kPopRows) != 0) return 1;
  int rc = VDEFIN(q.cda(), 1, ab, sizeof ab[0], vci::kExtInteger);
  if (rc == 0) rc = VEXN(q.cda(), 1, 0);
  if (rc == 0) {
    rc = VFEN(q.cda(), 2);
    if (rc == vdb::kNoData && q.cda()->rows_processed == 2) rc = 0;
  }
  if (q.fail(rc) != 0 || q.close() != 0) return 1;
  *skip = ab[1] > 1 || ab[0] == ab[1];
  return 0;
}

// Step 3: "and KEY > v " when the unfinished rows name a last document.
int above_last(DrsxStore* ds, std::string* cond) {
  char v[kLastSize] = {};
  LogQuery q(ds);
  q.at(__LINE__);
  if (q.prepare(kLastDoc) != 0) return 1;
  int rc = VDEFIN(q.cda(), 1, v, sizeof v, vci::kExtString);
  if (rc == 0) rc = VEXN(q.cda(), 1, 0);
  if (rc == 0) rc = VFETCH(q.cda());
  if (q.fail(rc) != 0 || q.close() != 0) return 1;
  return drsxrestlast(ds, v, cond);
}

// Step 4, several key columns: the rows before f or after l in key order.
int outside_range(DrsxStore* ds, const char* f, const char* l, std::string* cond) {
  const int n = ds->nkeycols;
  char fv[kDrsxMaxKeys][kDrsxNameSize];
  char lv[kDrsxMaxKeys][kDrsxNameSize];
  int fn = 0;
  int ln = 0;
  if (drsxkeysplit(ds, f, fv, &fn) != 0 || fn != n)
    return druepushint(ds->kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(f)});
  if (drsxkeysplit(ds, l, lv, &ln) != 0 || ln != n)
    return druepushint(ds->kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(l)});
  std::string a = "and ((";
  std::string b;
  for (int k = 0; k < n; ++k) {
    a += "(";
    b += "(";
    for (int m = 0; m < k; ++m) {
      a += std::string(ds->keyname[m]) + " = " + quoted(fv[m]) + " and ";
      b += std::string(ds->keyname[m]) + " = " + quoted(lv[m]) + " and ";
    }
    a += std::string(ds->keyname[k]) + " < " + quoted(fv[k]) + ")";
    b += std::string(ds->keyname[k]) + " > " + quoted(lv[k]) + ")";
    a += k + 1 < n ? " or " : ") OR (";
    b += k + 1 < n ? " or " : ")) ";
  }
  *cond += a + b;
  return 0;
}

// Step 4: leaves out every range a population row delivered.
int outside_ranges(DrsxStore* ds, std::string* cond) {
  char first[kRangeRows][kFirstSize] = {};
  char last[kRangeRows][kLastSize] = {};
  LogQuery q(ds);
  q.at(__LINE__);
  if (q.prepare(kRanges) != 0) return 1;
  int rc = VDEFIN(q.cda(), 1, first, kFirstSize, vci::kExtString);
  if (rc == 0) rc = VDEFIN(q.cda(), 2, last, kLastSize, vci::kExtString);
  if (rc == 0) rc = VEXN(q.cda(), 1, 0);
  if (q.fail(rc) != 0) return 1;
  for (bool end = false; !end;) {
    const std::uint32_t before = q.cda()->rows_processed;
    rc = VFEN(q.cda(), kRangeRows);
    end = rc == vdb::kNoData;
    if (!end && q.fail(rc) != 0) return 1;
    const int got = static_cast<int>(q.cda()->rows_processed - before);
    for (int i = 0; i < got; ++i)
      if (drsxrestrange(ds, first[i], last[i], cond) != 0) return 1;
  }
  return q.close();
}

}  // namespace

int drsxrestlast(DrsxStore* ds, const char* v, std::string* cond) {
  if (v[0] == ' ' || ds->nkeycols != 1) return 0;
  std::string lit;
  if (literal(ds, v, __LINE__, &lit) != 0) return 1;
  *cond += std::string("and ") + ds->keycols + " > " + lit + " ";
  return 0;
}

int drsxrestrange(DrsxStore* ds, const char* first, const char* last, std::string* cond) {
  if (ds->nkeycols != 1) return outside_range(ds, first, last, cond);
  std::string f;
  std::string l;
  if (literal(ds, first, __LINE__, &f) != 0 || literal(ds, last, __LINE__, &l) != 0) return 1;
  *cond += std::string("and ") + ds->keycols + " not between " + f + " and " + l;
  return 0;
}

int drsxrestart(DrsxStore* ds, std::string* cond) {
  cond->clear();
  bool skip = false;
  if (needs_none(ds, &skip) != 0) return 1;
  if (skip) return 0;
  if (above_last(ds, cond) != 0 || outside_ranges(ds, cond) != 0) {
    cond->clear();
    return 1;
  }
  return 0;
}
