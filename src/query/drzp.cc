// Completing the rewritten statement (see drzs.h): join views in place of
// the base tables that carry CONTAINS predicates, ROWID items that read
// the base table's row id through the view, and the markers of SCORE and
// HANDLE replaced.  Works in place in the caller's buffer.
//
// The join view of a table T (correlation name c) with predicates C1..Cm
// on result tables R(Ci), key columns k1..kn:
//
//   ((SELECT  c.*, <scores> FROM T, <result tables> WHERE <join>)
//    UNION ALL (SELECT  c.*, 0, ... FROM T WHERE NOT EXISTS
//    (SELECT NULL FROM <result tables> WHERE <join>))) c
//
// the rows with hits and their scores, then the rows without, scored 0.
// With a shared result table (sharing mode 1) the scores come from one
// grouped select over it, SUM(DECODE(CONID,i,SCORE,0)) SCOREi per
// predicate.  The join of one predicate: c.ID = R.TEXTKEY for one key
// column, "( c.K1 = R.TEXTKEY AND  c.K2 = R.TEXTKEY2 ...)" for several.
//
// Text written here before the markers are read has every "%" of a name
// doubled, as the scan wrote it; the markers' replacements are skipped by
// the marker loop and written plain.
#include <algorithm>
#include <cstring>

#include "kernel/drue.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "platform/nls/lang.h"
#include "query/drzs_internal.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drz\\drzp";
constexpr std::size_t kJoinArea = 2000;    // bytes of one join view
constexpr std::size_t kHandleArea = 2048;  // bytes of one handle expression
constexpr std::size_t kMaxKeys = 16;       // key columns of a result table
constexpr std::size_t kMaxKeyName = 64;    // bytes of one key column name

// Text with every "%" doubled.
std::string doubled(std::string_view text) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '%') out += '%';
  }
  return out;
}

// A work area that refuses to grow past its size with 11301.
class Area {
 public:
  Area(KernelHandle* kh, std::size_t size) : kh_(kh), size_(size) {}
  Area& operator<<(std::string_view text) {
    if (text.size() > size_ || text_.size() > size_ - text.size()) drzgtraise(kh_, kDrzsErrOverflow);
    text_ += text;
    return *this;
  }
  Area& operator<<(std::int32_t n) { return *this << std::to_string(n); }
  const std::string& text() const { return text_; }

 private:
  KernelHandle* kh_;  // for the raise
  std::size_t size_;  // the most bytes it holds
  std::string text_;  // what was written
};

// Key column list of a result table with n key columns: "TEXTKEY",
// ",TEXTKEY2" ... (a blank after the comma that follows TEXTKEY8).
std::string key_list(std::size_t n) {
  std::string out = "TEXTKEY";
  for (std::size_t j = 2; j <= n; ++j) out += (j == 9 ? ", TEXTKEY" : ",TEXTKEY") + std::to_string(j);
  return out;
}

// Removes n bytes at `at` from the output.
void remove_at(DrzsOut& o, std::size_t at, std::size_t n) {
  n = std::min(n, o.len - std::min(at, o.len));
  std::memmove(o.buf + at, o.buf + at + n, o.len - at - n);
  o.len -= n;
}

// Inserts text at `at`; 11301 past the capacity.
void insert_at(KernelHandle* kh, DrzsOut& o, std::size_t at, std::string_view text) {
  if (text.size() > o.cap || o.len > o.cap - text.size()) drzgtraise(kh, kDrzsErrOverflow);
  std::memmove(o.buf + at + text.size(), o.buf + at, o.len - at);
  std::memcpy(o.buf + at, text.data(), text.size());
  o.len += text.size();
}

// The join condition of one predicate: c the correlation part (" c").
std::string join(KernelHandle* kh, const std::string& c, const DrzsContains& e) {
  std::vector<std::string> keys;
  drzpkeys(kh, e.policy.key, &keys);
  const std::string r = e.table;
  if (keys.size() < 2) return c + "." + e.policy.key + " = " + r + ".TEXTKEY";
  std::string out = "(" + c + "." + keys[0] + " = " + r + ".TEXTKEY";
  for (std::size_t j = 2; j <= keys.size(); ++j) {
    out += " AND " + c + "." + keys[j - 1] + " = " + r + ".TEXTKEY" + std::to_string(j);
  }
  return out + ")";
}

// drzpjoin: the join view of one FROM entry.
std::string drzpjoin(DrzsRecord& rw, DrzsFrom& f, DrzsBlock& block) {
  KernelHandle* kh = rw.kh;
  const bool aggregate = rw.mode == kDrzsSharedTable;
  const std::string c = " " + doubled(drzpcorr(rw, f.ref));
  const std::string t = doubled(drzptabref(rw, f.ref, kDrzpSchema | kDrzpName | kDrzpLink | kDrzpAlias));
  const auto& cs = f.contains;
  std::vector<std::string> keys;
  drzpkeys(kh, cs.front()->policy.key, &keys);
  const std::size_t n = std::max<std::size_t>(keys.size(), 1);
  std::string joins;
  for (std::size_t i = 0; i < (aggregate ? 1 : cs.size()); ++i) joins += (i ? " OR " : "") + join(kh, c, *cs[i]);
  std::string tables;
  for (std::size_t i = 0; i < (aggregate ? 1 : cs.size()); ++i) tables += (i ? ", " : "") + std::string(cs[i]->table);

  // A ROWID item of the block that names this table reads its row id.
  bool rowid = false;
  const DrzgtNode* corr = f.ref->alias;
  for (auto& item : block.rowids) {
    if (!item->table.set ||
        (corr != nullptr && item->table.text == std::string_view(corr->text, static_cast<std::size_t>(corr->length)))) {
      item->matched = true;
      rowid = true;
      break;
    }
  }

  Area v(kh, kJoinArea);
  v << "((SELECT ";
  if (rowid) v << c << ".ROWID DR$ROWID, ";
  v << c << ".*";
  for (const auto& e : cs) {
    v << ", ";
    if (!aggregate) v << e->table << ".SCORE ";
    v << "SCORE" << e->conid;
  }
  v << " FROM " << t;
  if (!aggregate) {
    for (const auto& e : cs) v << ", " << e->table;
  } else {
    v << ", (SELECT " << key_list(n) << " ";
    for (const auto& e : cs) {
      v << ", SUM(DECODE(CONID," << e->conid << ",SCORE,0)) SCORE" << e->conid;
    }
    v << " FROM " << cs.front()->table << " GROUP BY " << key_list(n) << ") " << cs.front()->table;
  }
  v << " WHERE " << joins;
  v << ") UNION ALL (SELECT ";
  if (rowid) v << c << ".ROWID DR$ROWID, ";
  v << c << ".*";
  for (std::size_t i = 0; i < cs.size(); ++i) v << ", 0";
  v << " FROM " << t << " WHERE NOT EXISTS (SELECT NULL FROM " << tables << " WHERE " << joins;
  v << "))) " << doubled(drzpcorr(rw, f.ref));
  return v.text();
}

// The replacement of a matched ROWID item and the output range it takes.
struct Edit {
  std::size_t start;   // offset in the scan's output
  std::size_t length;  // bytes replaced
  std::string text;    // replacement
};

Edit rowid_edit(const DrzsRowid& item) {
  std::string text;
  if (item.schema.set)
    text += doubled(item.schema.written) + " . " + doubled(item.table.written) + " . ";
  else if (item.table.set)
    text += doubled(item.table.written) + " . ";
  text += "DR$ROWID \"" + doubled(item.alias.set ? item.alias.text : std::string("ROWID")) + "\"";
  const std::size_t start = item.schema.set  ? item.schema.offset
                            : item.table.set ? item.table.offset
                                             : item.column.offset;
  const std::size_t end = item.alias.set ? item.alias.offset + doubled(item.alias.written).size()
                                         : item.column.offset + doubled(item.column.written).size();
  return Edit{start, end - start, std::move(text)};
}

// drzpfrom: every join view and every ROWID item, applied from the end of
// the text backwards so that the recorded offsets stay true.
void drzpfrom(KernelHandle* kh, DrzsRecord& rw) {
  std::vector<Edit> edits;
  for (auto& b : rw.blocks) {
    for (auto& f : b->froms) {
      if (f->contains.empty()) continue;
      edits.push_back(Edit{f->start, f->length, drzpjoin(rw, *f, *b)});
    }
  }
  for (auto& b : rw.blocks) {
    for (auto& item : b->rowids) {
      if (item->matched) edits.push_back(rowid_edit(*item));
    }
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
  for (const Edit& e : edits) {
    remove_at(rw.out, e.start, e.length);
    insert_at(kh, rw.out, e.start, e.text);
  }
}

// The decimal number at the start of text.
std::int32_t leading_number(std::string_view text) {
  std::int64_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') break;
    n = n * 10 + (ch - '0');
    if (n > INT32_MAX) break;
  }
  return static_cast<std::int32_t>(n);
}

// drzpscore: the score column of the predicate labelled as the marker says.
int drzpscore(KernelHandle* kh, DrzsRecord& rw, DrzsBlock& block, std::string_view text) {
  const std::int32_t label = leading_number(text);
  for (auto& f : block.froms) {
    for (auto& e : f->contains) {
      if (e->label != label) continue;
      const std::string col = drzpcorr(rw, f->ref) + ".SCORE" + std::to_string(e->conid) + " ";
      insert_at(kh, rw.out, rw.out.cursor, col);
      rw.out.cursor += col.size();
      return 0;
    }
  }
  return druepush(kh, 0, kDrzsErrNoLabel, plat::kKindError, {plat::arg_int(label)});
}

// drzphandle: the text naming the document of a HANDLE call:
// ':USER.table:column:KEY:'||TO_CHAR(c.KEY), quotes of names doubled.
int drzphandle(KernelHandle* kh, DrzsRecord& rw, DrzsBlock& block, std::string_view text) {
  const std::int32_t id = leading_number(text);
  DrzsHandleCall* call = nullptr;
  for (auto& h : block.handles) {
    if (h->id == id) call = h.get();
  }
  if (call == nullptr) return druepushint(kh, 0, kDrzsErrInternal, plat::kKindError, kSrc, __LINE__);
  DrzfPolicy policy;
  if (drzfresolve(kh, rw, &block, call->column, &policy, nullptr) != 0) return 1;
  std::vector<std::string> keys;
  drzpkeys(kh, policy.key, &keys);
  if (keys.size() != 1) {
    // TO_CHAR of a composite key would be no key value at all.
    const std::string col = drzfcolname(rw, call->column);
    return druepush(kh, 0, kDrzsErrHandleKey, plat::kKindError,
                    {plat::arg_text(col.c_str()), plat::arg_text(policy.key)});
  }
  std::string literal = ":";
  if (policy.from->ref->owner == nullptr) literal += rw.user + ".";
  literal += drzptabref(rw, policy.from->ref, kDrzpSchema | kDrzpName | kDrzpLink);
  literal += ":" + policy.column + ":" + policy.key + ":";
  std::string quoted;
  for (char ch : literal) {
    quoted += ch;
    if (ch == '\'') quoted += '\'';
  }
  Area a(kh, kHandleArea);
  a << "'" << quoted << "'||TO_CHAR(" << drzpcorr(rw, policy.from->ref) << "." << policy.key << ") ";
  insert_at(kh, rw.out, rw.out.cursor, a.text());
  rw.out.cursor += a.text().size();
  return 0;
}

// Reads a marker "%Knnn:bbb.text" at the cursor: kind, length, block and
// text.  False when the bytes are no marker.
bool read_marker(const DrzsOut& o, char* kind, std::size_t* length, std::int32_t* block, std::string_view* text) {
  const char* p = o.buf + o.cursor;
  const std::size_t avail = o.len - o.cursor;
  if (avail < 10) return false;
  auto digits3 = [](const char* d, int* out) {
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2] < '0' || d[2] > '9') return false;
    *out = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
    return true;
  };
  int len = 0;
  int b = 0;
  if (!digits3(p + 2, &len) || p[5] != ':' || !digits3(p + 6, &b) || p[9] != '.') return false;
  if (static_cast<std::size_t>(len) > avail || len < 10) return false;
  *kind = p[1];
  *length = static_cast<std::size_t>(len);
  *block = b;
  *text = std::string_view(p + 10, static_cast<std::size_t>(len) - 10);
  return true;
}

}  // namespace

std::string drzptabref(DrzsRecord& rw, const DrzgtTable* ref, int parts) {
  std::string out;
  if (ref->kind == kDrzgtTabBind) {
    out += ":";
  } else if ((parts & kDrzpSchema) && ref->owner != nullptr) {
    out += std::string(drzswritten(rw, ref->owner->offset)) + ".";
  }
  if ((parts & kDrzpName) && ref->name != nullptr) out += drzswritten(rw, ref->name->offset);
  if ((parts & kDrzpLink) && ref->link != nullptr) {
    // As written, like the other parts: a quoted link name keeps its quotes
    // (its doubled ones too), or the text would read back as another name.
    // The link's dotted parts follow the name's "@".
    std::string written;
    if (ref->name != nullptr) {
      const std::string_view name = drzswritten(rw, ref->name->offset);
      std::uint32_t at = static_cast<std::uint32_t>(rw.statement_len);
      if (!name.empty()) at = static_cast<std::uint32_t>(name.data() - rw.statement + name.size());
      const std::string_view sign = drzswritten(rw, at);
      const bool link = sign == "@";
      if (link) at = static_cast<std::uint32_t>(sign.data() - rw.statement + sign.size());
      for (bool more = link; more;) {
        const std::string_view part = drzswritten(rw, at);
        if (part.empty() || part == "@" || part == "," || part == ")") break;
        written += part;
        at = static_cast<std::uint32_t>(part.data() - rw.statement + part.size());
        const std::string_view dot = drzswritten(rw, at);
        more = dot == ".";
        if (more) {
          written += ".";
          at = static_cast<std::uint32_t>(dot.data() - rw.statement + dot.size());
        }
      }
    }
    out += "@";
    if (!written.empty()) {
      out += written;
    } else {
      out.append(ref->link->text, static_cast<std::size_t>(ref->link->length));
    }
  }
  const bool alias = ref->alias != nullptr && ref->alias != ref->name;
  if ((parts & kDrzpAlias) && (alias || !(parts & kDrzpName))) out += " " + drzpcorr(rw, ref);
  return out;
}

std::string drzpcorr(DrzsRecord& rw, const DrzgtTable* ref) {
  const DrzgtNode* n = ref->alias != nullptr ? ref->alias : ref->name;
  return n != nullptr ? std::string(drzswritten(rw, n->offset)) : std::string();
}

int drzpkeys(KernelHandle* kh, const char* key, std::vector<std::string>* names) {
  names->clear();
  if (key == nullptr) return 1;
  std::string name;
  int rc = 0;
  const std::size_t len = std::strlen(key);
  for (std::size_t i = 0; i <= len;) {
    if (i == len || key[i] == ',') {
      if (names->size() == kMaxKeys) return 1;
      if (name.size() > kMaxKeyName) {
        rc = 1;
        name.resize(kMaxKeyName);
      }
      names->push_back(name);
      name.clear();
      ++i;
      continue;
    }
    std::size_t step = langiterr(kh->lang, key + i, len - i);
    if (step == 0) step = 1;
    name.append(key + i, step);
    i += step;
  }
  return rc;
}

int drzpmarkers(KernelHandle* kh, DrzsRecord& rw) {
  DrzsOut& o = rw.out;
  drzpfrom(kh, rw);
  o.cursor = 0;
  while (o.cursor < o.len) {
    if (o.buf[o.cursor] != '%') {
      ++o.cursor;
      continue;
    }
    if (o.cursor + 1 < o.len && o.buf[o.cursor + 1] == '%') {
      remove_at(o, o.cursor, 1);
      ++o.cursor;
      continue;
    }
    char kind = 0;
    std::size_t length = 0;
    std::int32_t number = 0;
    std::string_view text;
    if (!read_marker(o, &kind, &length, &number, &text)) {
      return druepushint(kh, 0, kDrzsErrInternal, plat::kKindError, kSrc, __LINE__);
    }
    const std::string label(text);
    remove_at(o, o.cursor, length);
    DrzsBlock* block = nullptr;
    for (auto& b : rw.blocks) {
      if (b->number == number) block = b.get();
    }
    if (block == nullptr) return druepushint(kh, 0, kDrzsErrInternal, plat::kKindError, kSrc, __LINE__);
    if (kind == 'S' && drzpscore(kh, rw, *block, label) != 0) return 1;
    if (kind == 'H' && drzphandle(kh, rw, *block, label) != 0) return 1;
  }
  return 0;
}
