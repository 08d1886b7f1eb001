// The theme, catalog and gist writers (drxr.h): one analysed document's
// results as rows of tables the caller names.
//
// Each writer runs one insert statement many times on a cursor of its own:
//
//   theme    insert into T (cid,K,theme,weight) values (:cid,B,:theme,:weight)
//   catalog  insert into T (cid,K,catalog,weight) values (:cid,B,:catalog,:weight)
//   gist     insert into T (cid,K,pov,gist) values (:cid,B,translate(:theme,'_',' '),:gist)
//
// K and B are "pk" and ":pk" for a key of one part (bound to the whole key
// text as the caller gave it, backslashes included), else "pk1,...,pkN" and
// ":pk1,...,:pkN" (the parts drxrkeys splits).  Every value is a bind; the
// only caller text that reaches the statement is the table name T, and it
// arrives as a quoted "OWNER"."NAME" made from a name drudisname accepts
// (a plain [owner.]name), the owner the session user's when none is given.
//
// Statement size: the longest fixed text is the gist writer's, 78 bytes;
// 16 key columns add 70 ("pk1,...,pk16") and their binds 86, a quoted
// two-part name 65 ("\"" 30 "\".\"" 30 "\""): 299 bytes and the NUL, so
// the 512-byte buffer always holds the statement.
//
// The writers leave their rows in the connection's transaction: the
// caller commits them (the linguistic request commits the rows of all its
// writers together, drxf.h).  A writer that fails after some rows takes
// them back (to a savepoint taken before its first row), so no later
// commit of the connection stores a failed writer's part of a document;
// work of the caller's from before the writer stays as it was.
//
// A document without themes has no theme or catalogue list: its theme and
// catalog writers write no row and succeed, as its gist writer does.
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/drdobj.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "linguistic/atagist.h"
#include "linguistic/atathm.h"
#include "linguistic/kernel/drxf.h"
#include "linguistic/kernel/drxr.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drx\\drxr";

constexpr std::size_t kStatement = 512;          // statement buffer (see the file comment)
constexpr std::size_t kQuotedName = 72;          // "OWNER"."NAME": 65 bytes and the NUL, rounded up
constexpr std::uint32_t kPortion = 16;           // list entries read at a time
constexpr std::uint32_t kRowText = 2000;         // :theme / :catalog: 1,999 bytes and the NUL
constexpr std::uint32_t kPovText = 256;          // the gist writer's :theme
constexpr std::uint32_t kCatalogMax = 32;        // themes of the catalog list
constexpr const char* kSavepoint = "DRXR_ROWS";  // taken before a writer's first row

// Database return codes the writers name.
constexpr int kDbNoTable = 942;
constexpr int kDbNoColumn = 904;
constexpr int kDbBadNumber = 1722;
constexpr int kDbTooLarge = 1401;

// What tells the three writers apart.
struct Kind {
  const char* routine;  // name in 10900
  const char* rows;     // name in 11410: "theme", "catalog", "gist"
  int table_error;      // 11407, 11408, 11409
  const char* text;     // bind of the row text: ":theme", ":catalog" (the gist writer binds its own)
};
constexpr Kind kTheme{"drxrthm", "theme", kDrxrErrThemeTable, ":theme"};
constexpr Kind kCatalog{"drxrcat", "catalog", kDrxrErrCatalogTable, ":catalog"};
constexpr Kind kGist{"drxrgist", "gist", kDrxrErrGistTable, nullptr};

// The statement of each writer, with its own columns and binds.
constexpr const char* kThemeSql = "insert into %(1)s (cid,%(2)s,theme,weight) values (:cid,%(3)s,:theme,:weight)";
constexpr const char* kCatalogSql = "insert into %(1)s (cid,%(2)s,catalog,weight) values (:cid,%(3)s,:catalog,:weight)";
constexpr const char* kGistSql =
    "insert into %(1)s (cid,%(2)s,pov,gist) values (:cid,%(3)s,translate(:theme,'_',' '),:gist)";

int unexpected(KernelHandle* kh, int line, const char* routine, int code) {
  return druepushint(
      kh, 0, kDrxErrUnexpected, plat::kKindError, kSrc, line,
      {plat::arg_text(routine), plat::arg_int(code), plat::arg_text(""), plat::arg_text(""), plat::arg_text("")});
}

// A block of the request heap, given back when the owner ends.
class RequestBlock {
 public:
  RequestBlock(KernelHandle* kh, std::size_t size)
      : kh_(kh), p_(drumget(kh, kh->heaps, kh->request_heap, size, DRUM_HERE)) {}
  ~RequestBlock() {
    if (p_ != nullptr) drumfree(kh_, kh_->heaps, kh_->request_heap, &p_);
  }
  RequestBlock(const RequestBlock&) = delete;
  RequestBlock& operator=(const RequestBlock&) = delete;
  template <class T>
  T* as() const {
    return static_cast<T*>(p_);
  }

 private:
  KernelHandle* kh_;
  void* p_;
};

// A list or gist handle, released when the owner ends unless the writer
// released it itself.
struct HandleGuard {
  AtaHandle* h = nullptr;
  ~HandleGuard() {
    if (h != nullptr) ataRelease(&h);
  }
};

// One writer's statement: the table name checked and quoted, the key split
// and bound, the cursor opened and parsed.  Database failures push the
// writer's chain (fail()); the cursor is closed when the object ends.
class Insert {
 public:
  Insert(KernelHandle* kh, const Kind& kind, const char* table) : kh_(kh), kind_(kind), table_(table) {}
  ~Insert() {
    // A writer that did not finish takes back the rows it inserted, so
    // that no later commit of the connection stores part of them.
    if (marked_) vcirollbackto(kh_->connection, kSavepoint);
    if (cda_.cursor != nullptr) druocls(&cda_);
  }
  Insert(const Insert&) = delete;
  Insert& operator=(const Insert&) = delete;

  // Splits `key`: false (nothing pushed) when it cannot be split.
  bool split(const char* key) {
    key_ = key;
    return drxrkeys(kh_, key, parts_, &count_) == 0;
  }

  // Checks and quotes the table, formats `tmpl`, opens a cursor, parses,
  // binds :cid and the key.  0; 1 with the errors pushed.
  int open(const char* tmpl, std::int32_t policy) {
    char quoted[kQuotedName];
    if (!drxrtable(kh_, table_, quoted, sizeof quoted)) {
      druepush(kh_, 0, kDrxrErrNoTable, plat::kKindError, {plat::arg_text(table_)});
      return druepush(kh_, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kind_.rows)});
    }
    char columns[kStatement];
    char binds[kStatement];
    key_lists(columns, binds);
    char sql[kStatement];
    if (drufmt(kh_->formatter, sql, sizeof sql, tmpl,
               {plat::arg_text(quoted), plat::arg_text(columns), plat::arg_text(binds)}) < 0) {
      druepushint(kh_, 0, kDrudFormat, plat::kKindError, kSrc, __LINE__, {plat::arg_text(tmpl)});
      return druepush(kh_, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kind_.rows)});
    }
    cid_ = policy;
    if (druoopn(&cda_, kh_->connection) != 0) return fail(cda_.return_code);
    if (VPARSE(&cda_, sql, -1, 0, 2) != 0) return fail(cda_.return_code);
    if (bind(":cid", &cid_, sizeof cid_, vci::kExtInteger) != 0) return 1;
    if (count_ == 1) {
      // The whole key as given, never cut: the column decides what fits.
      whole_.assign(key_);
      if (bind(":pk", whole_.data(), static_cast<std::int32_t>(whole_.size() + 1), vci::kExtString) != 0) return 1;
      return mark();
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
      char name[16];
      const std::uint32_t number = i + 1;
      if (drufmt(kh_->formatter, name, sizeof name, ":pk%(1)u", {plat::arg_u32p(&number)}) < 0) {
        druepushint(kh_, 0, kDrudFormat, plat::kKindError, kSrc, __LINE__, {plat::arg_text(":pk%(1)u")});
        return druepush(kh_, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kind_.rows)});
      }
      if (bind(name, parts_[i], kDrxrKeyPart, vci::kExtString) != 0) return 1;
    }
    return mark();
  }

  // Binds one of the writer's own values by name.  0; 1 with the errors
  // pushed.
  int bind(const char* name, void* value, std::int32_t size, int type) {
    if (VBNDRV(&cda_, name, -1, value, size, type) != 0) return fail(cda_.return_code);
    return 0;
  }

  // Inserts one row of the bound values.  0; 1 with the errors pushed.
  int row() {
    if (VEXN(&cda_, 1, 0) != 0) return fail(cda_.return_code);
    return 0;
  }

  // Ends the writer's rows (left for the caller's commit) and closes the
  // cursor.  0; 1 with the errors pushed.
  int finish() {
    const int rc = druocls(&cda_);
    cda_.cursor = nullptr;
    if (rc != 0) return fail(rc);
    marked_ = false;
    return 0;
  }

  // The database's message, what the code says of the table, then 11410.
  int fail(int code) {
    druedb(kh_, code);
    if (code == kDbNoTable) {
      druepush(kh_, 0, kDrxrErrNoTable, plat::kKindError, {plat::arg_text(table_)});
    } else if (code == kDbNoColumn || code == kDbBadNumber || code == kDbTooLarge) {
      druepush(kh_, 0, kind_.table_error, plat::kKindError, {plat::arg_text(table_)});
    }
    return druepush(kh_, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kind_.rows)});
  }

 private:
  // The savepoint before the writer's first row.  0; 1 with the errors
  // pushed.
  int mark() {
    if (vcisavepoint(kh_->connection, kSavepoint) != 0) return fail(kh_->connection->return_code);
    marked_ = true;
    return 0;
  }

  // The key's columns ("pk" or "pk1,...,pkN") and binds (":pk" or
  // ":pk1,...,:pkN").
  void key_lists(char* columns, char* binds) const {
    if (count_ == 1) {
      std::strcpy(columns, "pk");
      std::strcpy(binds, ":pk");
      return;
    }
    std::string c;
    std::string b;
    for (std::uint32_t i = 1; i <= count_; ++i) {
      const std::string n = std::to_string(i);
      c += (i > 1 ? ",pk" : "pk") + n;
      b += (i > 1 ? ",:pk" : ":pk") + n;
    }
    std::memcpy(columns, c.c_str(), c.size() + 1);
    std::memcpy(binds, b.c_str(), b.size() + 1);
  }

  KernelHandle* kh_;
  const Kind& kind_;
  const char* table_;
  const char* key_ = "";
  char parts_[kDrxrKeyParts][kDrxrKeyPart] = {};
  std::uint32_t count_ = 0;
  std::string whole_;
  std::int32_t cid_ = 0;
  vci::CursorArea cda_{};
  bool marked_ = false;  // the savepoint is taken and the rows not committed
};

// Releases a list the writer is done with: 0; 1 with the error pushed.
int release_list(KernelHandle* kh, HandleGuard* list) {
  const int rc = ataRelease(&list->h);
  if (rc == kAtaNothing) return druepushint(kh, 0, kDrxErrNoHandle, plat::kKindError, kSrc, __LINE__);
  if (rc == kAtaNoRelease) return druepushint(kh, 0, kDrxErrNoRelease, plat::kKindError, kSrc, __LINE__);
  if (rc != kAtaDone) return unexpected(kh, __LINE__, "ataRelease", rc);
  return 0;
}

// Whether the session's analysed document (its last result) has no themes.
bool no_themes(AtiSession* session) {
  if (session == nullptr || session->settings == nullptr || session->result_count == 0) return false;
  const AtiParaResult* last = session->results[session->result_count - 1];
  return last != nullptr && last->theme_count == 0;
}

// The rows of a theme or catalog list: one per group (a group starts at a
// level-1 entry), weight share x (total / 255) of its first entry, text
// the group's last entry (paths off) or ":e1:e2:...:" (paths on).
int write_groups(KernelHandle* kh, Insert* ins, const Kind& kind, AtiSession* session, std::uint32_t max_themes,
                 bool theme_list, bool paths) {
  char text[kRowText] = {};
  std::int32_t weight = 0;
  if (ins->bind(kind.text, text, sizeof text, vci::kExtString) != 0) return 1;
  if (ins->bind(":weight", &weight, sizeof weight, vci::kExtInteger) != 0) return 1;

  // A document without themes: no list, no row.
  if (no_themes(session)) return ins->finish();

  HandleGuard list;
  const char* generator = theme_list ? "ataTGen" : "ataCGen";
  const int rc = theme_list ? ataTGen(session, &list.h, 0, 0, max_themes) : ataCGen(session, &list.h, 0, 0, max_themes);
  if (rc == kAtaNothing) return druepushint(kh, 0, kDrxErrNoList, plat::kKindError, kSrc, __LINE__);
  if (rc == kAtaNoMemory)
    return druepush(kh, 0, kDrgNoMemory, plat::kKindError, {plat::arg_text(kind.routine), plat::arg_int(2)});
  if (rc != kAtaDone) return unexpected(kh, __LINE__, generator, rc);

  char texts[kPortion][kAtathmText];
  std::uint32_t levels[kPortion];
  std::uint32_t shares[kPortion];
  std::uint32_t total = 0;
  std::size_t len = 0;
  bool pending = false;
  for (;;) {
    std::uint32_t got = 0;
    const int more = ataTGet(list.h, kPortion, &total, texts, levels, shares, nullptr, &got);
    if (more == kAtaNothing) return druepushint(kh, 0, kDrxErrNoHandle, plat::kKindError, kSrc, __LINE__);
    if (more != kAtaDone && more != kAtaMore) return unexpected(kh, __LINE__, "ataTGet", more);
    for (std::uint32_t k = 0; k < got; ++k) {
      if (!pending || levels[k] == 1) {
        if (pending && ins->row() != 0) return 1;
        // The division first: a total below 255 weighs every row 0.
        weight = static_cast<std::int32_t>(shares[k] * (total / 255U));
        len = 0;
        if (paths) text[len++] = ':';
        text[len] = '\0';
        pending = true;
      }
      const char* entry = texts[k];
      const std::size_t n = strnlen(entry, kAtathmText);
      if (!paths) len = 0;
      // At most 1,999 bytes: what does not fit is left out.
      const std::size_t take = std::min(n, kRowText - 1 - len);
      std::memcpy(text + len, entry, take);
      len += take;
      if (paths && len < kRowText - 1) text[len++] = ':';
      text[len] = '\0';
    }
    if (more == kAtaDone) break;
  }
  if (pending && ins->row() != 0) return 1;
  if (release_list(kh, &list) != 0) return 1;
  return ins->finish();
}

std::uint32_t theme_control(const AtiSession* session) {
  return session != nullptr && session->settings != nullptr ? session->settings->thmctr_atis : 0;
}

}  // namespace

bool drxrtable(KernelHandle* kh, const char* name, char* quoted, std::size_t size) {
  if (name == nullptr || !drudisname(name)) return false;
  // The parts as the database reads them: an identifier in upper case, a
  // quoted name as written.
  std::string parts[2];
  int n = 0;
  for (const char* p = name; n < 2; ++n) {
    if (*p == '"') {
      const char* end = std::strchr(p + 1, '"');
      parts[n].assign(p + 1, end);
      p = end + 1;
    } else {
      while (*p != '\0' && *p != '.') {
        const char c = *p++;
        parts[n].push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      }
    }
    if (*p == '\0') {
      ++n;
      break;
    }
    ++p;  // the dot
  }
  std::string text;
  if (n == 2) {
    text = "\"" + parts[0] + "\".\"" + parts[1] + "\"";
  } else {
    // A name without owner is the requesting user's.
    char user[64];
    if (vcisessionuser(kh->connection, user, sizeof user) == 0)
      text = "\"" + std::string(user) + "\".\"" + parts[0] + "\"";
    else
      text = "\"" + parts[0] + "\"";
  }
  if (text.size() >= size) return false;
  std::memcpy(quoted, text.c_str(), text.size() + 1);
  return true;
}

int drxrthm(KernelHandle* kh, const char* table, std::int32_t policy, const char* key, AtiSession* session,
            std::uint32_t max_themes, int paths) {
  Insert ins(kh, kTheme, table);
  if (!ins.split(key)) return 1;
  if (ins.open(kThemeSql, policy) != 0) return 1;
  const bool theme_list = (theme_control(session) & (atist_STATS | atist_FOCUS)) != 0;
  return write_groups(kh, &ins, kTheme, session, max_themes, theme_list, paths != 0);
}

int drxrcat(KernelHandle* kh, const char* table, std::int32_t policy, const char* key, AtiSession* session) {
  Insert ins(kh, kCatalog, table);
  if (!ins.split(key)) return 1;
  if (ins.open(kCatalogSql, policy) != 0) return 1;
  return write_groups(kh, &ins, kCatalog, session, kCatalogMax, false, true);
}

int drxrgist(KernelHandle* kh, const char* table, std::int32_t policy, const char* key, AtiSession* session,
             const DrxrParas* paras, void* filter) {
  Insert ins(kh, kGist, table);
  if (!ins.split(key)) return 1;
  if (ins.open(kGistSql, policy) != 0) return 1;
  RequestBlock gist_block(kh, kDrxrGist);
  RequestBlock pov_block(kh, sizeof(DrxrPov));
  auto* gist = gist_block.as<char>();
  auto* pov = pov_block.as<DrxrPov>();
  if (gist == nullptr || pov == nullptr) return 1;
  char view[kPovText] = {};
  if (ins.bind(":theme", view, sizeof view, vci::kExtString) != 0) return 1;
  if (ins.bind(":gist", gist, kDrxrGist, vci::kExtString) != 0) return 1;

  const std::uint32_t count = paras != nullptr ? paras->count : 0;
  // The text of paragraph p (0-based) appended to the gist; a number the
  // request did not record adds nothing.  False when the filter fails.
  std::uint32_t len = 0;
  auto append = [&](std::uint32_t p) {
    if (p >= count) return true;
    return drxrtext(filter, static_cast<std::int32_t>(paras->offsets[p]), static_cast<std::int32_t>(paras->lengths[p]),
                    gist, &len) == 0;
  };

  // 1-3. The gist: the chosen paragraphs in their order.
  const atis* set = session != nullptr ? session->settings : nullptr;
  const atits* t = set != nullptr ? set->atits : nullptr;
  HandleGuard chosen;
  ataGGen(session, &chosen.h, t != nullptr ? t->AbsFormula_atits : 0, t != nullptr ? t->AbsMaxTopics_atits : 0,
          static_cast<int>(theme_control(session) & atist_ABSF1), t != nullptr ? t->AbsMaxPercent_atits : 0,
          t != nullptr ? t->AbsDepth_atits : 0);
  std::uint32_t n = 0;
  ataGCount(chosen.h, 1, &n);
  if (n > 0) {
    RequestBlock numbers_block(kh, n * sizeof(std::uint32_t));
    auto* numbers = numbers_block.as<std::uint32_t>();
    if (numbers == nullptr) return 1;
    std::uint32_t got = 0;
    ataGGet(chosen.h, n, numbers, &got);
    std::strcpy(view, "GENERIC");
    len = 0;
    for (std::uint32_t i = 0; i < got; ++i)
      if (numbers[i] >= 1 && !append(numbers[i] - 1)) return 1;
    gist[len] = '\0';
    if (ins.row() != 0) return 1;
  }
  if (chosen.h != nullptr) ataRelease(&chosen.h);

  // 4-5. A gist per leading theme: the first m places of its ranking, the
  // paragraphs in slot order.
  drxrpov(session, pov);
  const AtiParaResult* doc =
      session != nullptr && session->result_count > 0 ? session->results[session->result_count - 1] : nullptr;
  const std::uint32_t doc_themes = doc != nullptr ? doc->theme_count : 0;
  const std::uint32_t topics = std::min(
      {t != nullptr ? static_cast<std::uint32_t>(t->POVMaxTopics_atits) & 0xFFU : 0U, doc_themes, kDrxrPovThemes});
  for (std::uint32_t th = 0; th < topics; ++th) {
    std::int64_t m = t->POVMaxSize_atits;
    const std::int64_t share = static_cast<std::int64_t>(t->POVMaxPercent_atits) * count / 100;
    if (share < m) m = share;
    m = std::min<std::int64_t>(m, kDrxrPovSlots);
    bool take[kDrxrPovSlots] = {};
    bool any = false;
    for (std::int64_t i = 0; i < m; ++i) {
      const std::uint8_t slot = pov->rankings[th][i];
      if (slot == 0 || slot > kDrxrPovSlots) break;
      take[slot - 1] = true;
      any = true;
    }
    if (!any) continue;
    len = 0;
    for (std::uint32_t s = 0; s < kDrxrPovSlots; ++s)
      if (take[s] && !append(pov->paragraphs[th][s])) return 1;
    gist[len] = '\0';
    std::memcpy(view, pov->names[th], kPovText);
    view[kPovText - 1] = '\0';
    if (ins.row() != 0) return 1;
  }
  return ins.finish();
}
