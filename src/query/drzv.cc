// Structured views (see drzs.h): a text query restricted to the rows of
// the policy's table that satisfy an SQL condition.  drzsviewalloc builds
// the SELECT of those rows' text keys and has the result-table manager
// fill a STRUCT_VIEW table from it; the engine's query then keeps only the
// hits whose keys the view holds; drzsviewfree gives the view back.
//
// The SELECT, at most 1024 bytes:
//
//   SELECT ID FROM APP.DOCS WHERE status = 'open' AND owner = 'RIVERA'
//
// one key column as it stands; with several, each value with its
// backslashes doubled and its commas escaped, joined by commas:
//
//   SELECT replace(replace(K1,'\','\\'),',','\,') || ',' || replace(...K2...) FROM ...
//
// The condition is read with the kernel's SQL scanner and written back
// token by token as written, each followed by a blank (an operator
// character written right after another stays joined to it, so ">=" and
// "||" reach the database whole); USER becomes the
// querying user's name as a literal, string literals are re-quoted.  Text
// predicates (CONTAINS, SCORE), DISPLAY, ROWNUM and USERENV are refused
// (11300).  The manager runs the SELECT read-only with the user's rights.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "kernel/druo.h"
#include "kernel/drzgt.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "platform/db/vci.h"
#include "query/drzs_internal.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drz\\drzs";
constexpr std::size_t kQuerySize = 1024;  // the SELECT with its terminator
constexpr std::size_t kErrSize = 2000;    // the manager's error text
constexpr int kDbNullValue = 1405;        // a null value came back: success
constexpr int kInternalDb = 50850;

constexpr const char* kAllocBlock =
    "begin dr_rtm.allocate(:sid,'STRUCT_VIEW',:vname,1,:query); :err := '';exception when dr_def.kestrel_error "
    "then :err := drue.get_stack; when others then drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;";
constexpr const char* kFreeBlock =
    "begin dr_rtm.deallocate(:vname); :err := drue.get_stack;exception when dr_def.kestrel_error then :err := "
    "drue.get_stack; when others then drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;";

// The query buffer: appends that would not leave room for the terminator
// raise 11301.
class Query {
 public:
  explicit Query(KernelHandle* kh) : kh_(kh) {}
  Query& operator<<(std::string_view text) {
    if (text.size() >= kQuerySize || text_.size() > kQuerySize - 1 - text.size()) drzgtraise(kh_, kDrzsErrOverflow);
    text_ += text;
    return *this;
  }
  const std::string& text() const { return text_; }
  // Takes back the blank written after the last token.
  void unblank() {
    if (!text_.empty() && text_.back() == ' ') text_.pop_back();
  }

 private:
  KernelHandle* kh_;
  std::string text_;
};

// Writes the select list and FROM clause (steps before the condition).
void head(KernelHandle* kh, Query& q, const char* owner, const char* table, const char* keys) {
  std::vector<std::string> names;
  drzpkeys(kh, keys, &names);
  if (names.size() <= 1) {
    q << "SELECT " << keys;
  } else {
    q << "SELECT replace(replace(" << names[0] << ",'\\','\\\\'),',','\\,') ";
    for (std::size_t i = 1; i < names.size(); ++i)
      q << "|| ',' || replace(replace(" << names[i] << ",'\\','\\\\'),',','\\,') ";
  }
  q << " FROM " << owner << "." << table << " WHERE ";
}

// Appends the condition; 0, or 1 with 11300 pushed for a refused word.
int condition(KernelHandle* kh, Query& q, const char* user, const char* cond, DrzgtScanner** sp) {
  const std::size_t len = std::strlen(cond);
  *sp = drzgtopen(kh, nullptr, 0, cond, static_cast<int>(len));
  DrzgtScanner* s = *sp;
  std::size_t operator_end = 0;  // condition offset after the last operator character written
  for (;;) {
    int code = drzgtnext(kh, s);
    if (code == kDrzgtTokEnd) break;
    const std::size_t at = drzgtoffset(s);
    const bool joins = drzsoperator(s->code) && operator_end != 0 && at == operator_end;
    operator_end = drzsoperator(s->code) ? s->cursor.offset() : 0;
    if (code == kDrzgtTokIdent) code = drzgtkeyword(kh, s);
    if (code == kDrzsTokContains || code == kDrzsTokScore || code == kDrzsTokDisplay || code == kDrzsTokRownum ||
        (s->code == kDrzgtTokIdent && std::strcmp(s->token, "USERENV") == 0)) {
      return druepush(kh, 0, kDrzsErrFailed, plat::kKindError);
    }
    if (code == kDrzsTokUser) {
      std::string quoted(2 * std::strlen(user) + 3, '\0');
      quoted.resize(drzsquote(kh, quoted.data(), user));
      q << quoted;
      continue;
    }
    if (code == kDrzgtTokString) {
      std::string quoted(2 * s->length + 3, '\0');
      quoted.resize(drzsquote(kh, quoted.data(), s->token));
      if (quoted.size() >= kQuerySize) drzgtraise(kh, kDrzsErrOverflow);
      q << quoted;
    } else {
      if (joins) q.unblank();
      q << std::string_view(cond + at, s->cursor.offset() - at);
    }
    q << " ";
  }
  return 0;
}

// Runs one block of the manager with :vname (and :sid, :query for the
// allocation) and :err.  0; 1 with the errors pushed.
int manager(KernelHandle* kh, const char* block, const char* sid, char* vname, std::int32_t vsize, const char* query) {
  vci::CursorArea cda{};
  char err[kErrSize + 1] = {};
  std::int16_t err_ind = 0;
  int rc = druoopn(&cda, kh->connection);
  bool opened = rc == 0;
  if (rc == 0) rc = VPARSE(&cda, block, -1, 0, 2);
  if (rc == 0 && sid != nullptr)
    rc = VBNDRV(&cda, ":sid", -1, const_cast<char*>(sid), static_cast<std::int32_t>(std::strlen(sid) + 1),
                vci::kExtString);
  if (rc == 0) rc = VBNDRV(&cda, ":vname", -1, vname, vsize, vci::kExtString);
  if (rc == 0 && query != nullptr)
    rc = VBNDRV(&cda, ":query", -1, const_cast<char*>(query), static_cast<std::int32_t>(std::strlen(query) + 1),
                vci::kExtString);
  if (rc == 0) rc = VBNDRV(&cda, ":err", -1, err, sizeof err, vci::kExtString, -1, &err_ind);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  int result = 0;
  if (rc != 0 && rc != kDbNullValue) {
    druedbint(kh, kInternalDb, plat::kKindError, kSrc, __LINE__, rc);
    result = 1;
  }
  if (opened) druocls(&cda);
  if (result == 0 && err_ind != -1 && err[0] != '\0') {
    druepush(kh, 0, kInternalDb, plat::kKindError, {plat::arg_text(err)});
    result = 1;
  }
  return result;
}

}  // namespace

int drzsviewquery(KernelHandle* kh, const char* user, const char* owner, const char* table, const char* keys,
                  const char* cond, std::string* out) {
  Query q(kh);
  int failed = 0;
  // The head's overflow unwinds to the caller's frame; the condition's
  // is caught here and followed by 11300.
  head(kh, q, owner, table, keys);
  DrzgtScanner* s = nullptr;
  const int rc = drueframe(kh, [&] {
    failed = condition(kh, q, user != nullptr ? user : "", cond != nullptr ? cond : "", &s);
    return 0;
  });
  if (s != nullptr) drzgtclose(kh, &s);
  if (rc != 0) {
    druepush(kh, 0, kDrzsErrFailed, plat::kKindError);
    return 1;
  }
  if (failed != 0) return 1;
  *out = q.text();
  return 0;
}

int drzsviewalloc(KernelHandle* kh, const char* sid, const char* user, const char* owner, const char* table,
                  const char* keys, const char* cond, char vname[32]) {
  std::string query;
  vname[0] = '\0';
  int rc = 0;
  const int raised = drueframe(kh, [&] {
    rc = drzsviewquery(kh, user, owner, table, keys, cond, &query);
    return 0;
  });
  if (raised != 0 || rc != 0) return 1;
  if (manager(kh, kAllocBlock, sid, vname, 32, query.c_str()) != 0) {
    vname[0] = '\0';
    return 1;
  }
  vname[31] = '\0';
  return 0;
}

int drzsviewfree(KernelHandle* kh, const char* vname) {
  char name[32] = {};
  std::strncpy(name, vname != nullptr ? vname : "", sizeof name - 1);
  return manager(kh, kFreeBlock, nullptr, name, sizeof name, nullptr);
}
