// The form pass of the translator (see translate_forms.h).
//
// The pass keeps one text piece per token of the statement, initially the
// token's own bytes.  A form edits pieces (replaces a word, blanks tokens,
// rebuilds a FROM list or a WHERE clause into the piece of its first word)
// and may add a tail that goes to the end of the statement.  Patterns are
// always matched on the original tokens, so forms do not see each other's
// edits; a rebuilt clause copies the pieces of the parts it keeps, edits
// included.  Parenthesis depth and matching come from one scan up front.
#include "platform/db/translator/translate_forms.h"

#include <cstdlib>
#include <map>
#include <set>

#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/session.h"
#include "platform/db/catalogue/catalogue.h"

namespace vdb {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

bool set_operator(const Token& t) {
  return is_kw(t, "UNION") || is_kw(t, "MINUS") || is_kw(t, "EXCEPT") || is_kw(t, "INTERSECT");
}

// Words that end a WHERE clause at its own level.
bool where_end(const Token& t) {
  return is_kw(t, "GROUP") || is_kw(t, "ORDER") || is_kw(t, "HAVING") || set_operator(t) || is_kw(t, "FOR") ||
         is_kw(t, "CONNECT") || is_kw(t, "START") || is_op(t, ";") || t.kind == Token::kEnd;
}

// A span of significant tokens, first and last inclusive.
struct Span {
  size_t first;  // first significant token
  size_t last;   // last significant token
};

class Forms {
 public:
  Forms(vci::Session* s, const std::vector<Token>& toks, FormFlags* flags, std::string* detail)
      : s_(s), t_(toks), flags_(flags), detail_(detail) {
    for (size_t i = 0; i < toks.size() && toks[i].kind != Token::kEnd; ++i) {
      piece_.emplace_back(toks[i].text);
      if (significant(toks[i])) sig_.push_back(i);
    }
    match_.assign(sig_.size(), kNone);
    depth_.assign(sig_.size(), 0);
    std::vector<size_t> open;
    for (size_t p = 0; p < sig_.size(); ++p) {
      depth_[p] = open.size();
      if (is_op(tok(p), "(")) {
        open.push_back(p);
      } else if (is_op(tok(p), ")") && !open.empty()) {
        match_[p] = open.back();
        match_[open.back()] = p;
        open.pop_back();
        depth_[p] = open.size();
      }
    }
  }

  int run(std::string* out);

 private:
  const Token& tok(size_t p) const { return p < sig_.size() ? t_[sig_[p]] : t_.back(); }
  std::string& piece(size_t p) { return piece_[sig_[p]]; }
  void blank(size_t a, size_t b) {
    for (size_t p = a; p <= b && p < sig_.size(); ++p) piece(p).clear();
  }
  // The pieces of tokens a..b with the space between them.
  std::string text(size_t a, size_t b) const {
    std::string r;
    for (size_t i = sig_[a]; i <= sig_[b]; ++i) r += piece_[i];
    return r;
  }
  int refuse(int code, std::string what) {
    *detail_ = std::move(what);
    return code;
  }

  int simple_words();
  void union_members();
  void count_of_counts();
  int rownum();
  int outer_joins();
  void narrow_stars();
  size_t enclosing(size_t p) const;
  bool member_star(size_t star, size_t* member) const;
  size_t derived_of(size_t member) const;
  bool members(size_t d, std::vector<size_t>* out) const;
  bool star_table(size_t member, size_t star, ObjectRef* obj) const;
  size_t where_of(size_t from_p, size_t depth) const;
  size_t where_last(size_t w) const;
  bool conjuncts(size_t w, std::vector<Span>* out) const;
  std::string rebuilt(const std::vector<Span>& kept);

  vci::Session* s_;                 // session: user for USER, resolution for "(+)"
  const std::vector<Token>& t_;     // the statement's tokens
  FormFlags* flags_;                // OUT: what the pass found
  std::string* detail_;             // OUT: what was refused
  std::vector<std::string> piece_;  // per token: its text after the edits
  std::vector<size_t> sig_;         // token index of each significant token
  std::vector<size_t> match_;       // per significant token: the matching parenthesis
  std::vector<size_t> depth_;       // per significant token: parenthesis depth
  std::string tail_;                // text added at the end of the statement
};

// Words replaced in place, and refusals.
int Forms::simple_words() {
  for (size_t p = 0; p < sig_.size(); ++p) {
    const Token& t = tok(p);
    bool after_dot = p > 0 && is_op(tok(p - 1), ".");
    bool qualified = is_op(tok(p + 1), ".");
    if ((is_kw(t, "CONNECT") && is_kw(tok(p + 1), "BY")) || (is_kw(t, "START") && is_kw(tok(p + 1), "WITH")))
      return refuse(kInvalidSql, "hierarchical queries (CONNECT BY) are not available in the embedded database");
    if (is_kw(t, "MINUS")) {
      piece(p) = "EXCEPT";
    } else if (is_kw(t, "UNIQUE") && p > 0 && is_kw(tok(p - 1), "SELECT")) {
      piece(p) = "DISTINCT";
    } else if (is_op(t, "/")) {
      piece(p) = "* 1.0 /";  // the dialect divides exactly; the backend would truncate integers
    } else if (is_kw(t, "SYSDATE") && !after_dot && !qualified && !is_op(tok(p + 1), "(")) {
      piece(p) = "sysdate()";
    } else if (is_kw(t, "USER") && !after_dot && !qualified && !is_op(tok(p + 1), "(")) {
      std::string lit = "'";
      for (char c : s_->user) lit += c == '\'' ? std::string("''") : std::string(1, c);
      piece(p) = lit + "'";
    } else if (is_kw(t, "DMLQ") && !after_dot && is_op(tok(p + 1), ".") && is_kw(tok(p + 2), "GET_TEXTKEY") &&
               is_op(tok(p + 3), "(")) {
      piece(p) = "dmlq_get_textkey";
      blank(p + 1, p + 2);
    } else if (is_kw(t, "FOR") && is_kw(tok(p + 1), "UPDATE") && depth_[p] == 0) {
      // FOR UPDATE [OF cols] [NOWAIT]: the lock is the backend's write lock.
      size_t e = p;
      while (e + 1 < sig_.size() && !is_op(tok(e + 1), ";")) ++e;
      blank(p, e);
      flags_->for_update = true;
      p = e;
    }
  }
  return 0;
}

// "(SELECT ...) UNION ALL (SELECT ...)": the members lose their parentheses.
void Forms::union_members() {
  for (size_t p = 0; p < sig_.size(); ++p) {
    if (!is_op(tok(p), "(") || !is_kw(tok(p + 1), "SELECT") || match_[p] == kNone) continue;
    size_t m = match_[p];
    bool prev_open = p == 0 || is_op(tok(p - 1), "(");
    bool prev_setop =
        p > 0 && (set_operator(tok(p - 1)) || (is_kw(tok(p - 1), "ALL") && p > 1 && set_operator(tok(p - 2))));
    bool next_setop = set_operator(tok(m + 1));
    if ((prev_open && next_setop) || prev_setop) {
      piece(p).clear();
      piece(m).clear();
    }
  }
}

// SELECT count(count(*)) FROM ... GROUP BY g: the number of groups.
void Forms::count_of_counts() {
  if (sig_.size() < 9 || !is_kw(tok(0), "SELECT")) return;
  static const char* const kShape[] = {"COUNT", "(", "COUNT", "(", "*", ")", ")"};
  for (size_t k = 0; k < 7; ++k) {
    const Token& t = tok(1 + k);
    if (!(is_kw(t, kShape[k]) || is_op(t, kShape[k]))) return;
  }
  if (!is_kw(tok(8), "FROM")) return;
  piece(1) = "count(*) FROM (SELECT count(*)";
  blank(2, 7);
  tail_ += ")";
}

// The WHERE at depth `depth` after token from_p, before the clause ends.
size_t Forms::where_of(size_t from_p, size_t depth) const {
  for (size_t p = from_p; p < sig_.size(); ++p) {
    if (depth_[p] < depth) return kNone;
    if (depth_[p] == depth && is_kw(tok(p), "WHERE")) return p;
    if (depth_[p] == depth && (where_end(tok(p)) && !is_kw(tok(p), "FOR"))) return kNone;
  }
  return kNone;
}

// The last token of the WHERE clause that starts at w.
size_t Forms::where_last(size_t w) const {
  size_t d = depth_[w];
  size_t p = w + 1;
  while (p < sig_.size() && !(depth_[p] < d || (depth_[p] == d && where_end(tok(p))))) ++p;
  return p - 1;
}

// Splits the WHERE clause at w into its AND-joined parts; false when an OR
// joins parts at that level (a part cannot then be taken out alone).
bool Forms::conjuncts(size_t w, std::vector<Span>* out) const {
  size_t last = where_last(w);
  size_t d = depth_[w];
  size_t start = w + 1;
  for (size_t p = w + 1; p <= last; ++p) {
    if (depth_[p] != d) continue;
    if (is_kw(tok(p), "OR")) return false;
    if (is_kw(tok(p), "AND")) {
      if (p > start) out->push_back(Span{start, p - 1});
      start = p + 1;
    }
  }
  if (last >= start) out->push_back(Span{start, last});
  return true;
}

// The kept parts joined by AND (their pieces, edits included); empty parts
// (blanked by another form) drop out.
std::string Forms::rebuilt(const std::vector<Span>& kept) {
  std::string r;
  for (const Span& c : kept) {
    std::string part = text(c.first, c.last);
    if (part.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    r += r.empty() ? " " : " AND ";
    r += part;
  }
  return r;
}

// ROWNUM < n, ROWNUM <= n, ROWNUM = 1 as a part of the WHERE clause of a
// SELECT or an UPDATE.
int Forms::rownum() {
  bool select = is_kw(tok(0), "SELECT");
  bool update = is_kw(tok(0), "UPDATE");
  if (!select && !update) return 0;
  size_t w = where_of(1, 0);
  if (w == kNone) return 0;
  std::vector<Span> parts;
  if (!conjuncts(w, &parts)) {
    for (size_t p = w + 1; p <= where_last(w); ++p)
      if (depth_[p] == 0 && is_kw(tok(p), "ROWNUM")) return refuse(kInvalidSql, "ROWNUM inside an OR condition");
    return 0;
  }
  long limit = -1;
  std::vector<Span> kept;
  for (const Span& c : parts) {
    if (c.last == c.first + 2 && is_kw(tok(c.first), "ROWNUM") && tok(c.first + 2).kind == Token::kNumber) {
      long n = std::strtol(std::string(tok(c.first + 2).text).c_str(), nullptr, 10);
      const Token& op = tok(c.first + 1);
      if (is_op(op, "<") || is_op(op, "<=") || is_op(op, "=")) {
        long l = is_op(op, "<") ? n - 1 : is_op(op, "<=") ? n : (n == 1 ? 1 : 0);
        limit = l < 0 ? 0 : l;  // "ROWNUM < 0" selects nothing
        continue;
      }
    }
    kept.push_back(c);
  }
  if (limit < 0) return 0;  // no ROWNUM part: nothing to do (any other use fails in the backend)
  std::string cond = rebuilt(kept);
  blank(w, where_last(w));
  const SqlDialect& dialect = s_->conn->dialect();
  std::string lim = " " + dialect.limit(limit);
  if (select) {
    if (!cond.empty()) piece(w) = "WHERE" + cond;
    tail_ += lim;
    return 0;
  }
  // UPDATE target [alias] SET ...: the one row is chosen by a subquery.
  size_t set = 1;
  while (set < w && !(depth_[set] == 0 && is_kw(tok(set), "SET"))) ++set;
  if (set == 1 || set >= w) return refuse(kInvalidSql, "UPDATE with ROWNUM");
  piece(w) =
      "WHERE ROWID IN (SELECT ROWID FROM " + text(1, set - 1) + (cond.empty() ? "" : " WHERE" + cond) + lim + ")";
  return 0;
}

// "a(+) = b" (or "b = a(+)"): the table of column a is outer-joined to the
// other tables of the FROM list on that condition.
int Forms::outer_joins() {
  // FROM token -> the table items that become LEFT JOINs, with their conditions.
  struct Join {
    size_t where = kNone;                           // the WHERE of that query level
    std::map<size_t, std::vector<std::string>> on;  // outer item -> its ON conditions
    std::vector<Span> drop;                         // WHERE parts that moved into an ON
  };
  std::map<size_t, Join> joins;
  for (size_t p = 0; p + 2 < sig_.size(); ++p) {
    if (!(is_op(tok(p), "(") && is_op(tok(p + 1), "+") && is_op(tok(p + 2), ")"))) continue;
    if (p == 0 || !is_name(tok(p - 1))) return refuse(kInvalidSql, "(+) after no column");
    size_t col_first = (p >= 3 && is_op(tok(p - 2), ".") && is_name(tok(p - 3))) ? p - 3 : p - 1;
    std::string qualifier = col_first + 3 == p ? name_of(tok(col_first)) : std::string();
    std::string column = name_of(tok(p - 1));
    // The part is "col(+) = other" or "other = col(+)".
    Span part{0, 0};
    std::string other;
    auto ref_end = [&](size_t a) { return (is_op(tok(a + 1), ".") && is_name(tok(a + 2))) ? a + 2 : a; };
    if (is_op(tok(p + 3), "=") && is_name(tok(p + 4))) {
      size_t e = ref_end(p + 4);
      part = Span{col_first, e};
      other = text(p + 4, e);
    } else if (col_first >= 2 && is_op(tok(col_first - 1), "=")) {
      size_t b = col_first - 2;
      if (b >= 2 && is_op(tok(b - 1), ".") && is_name(tok(b - 2))) b -= 2;
      if (!is_name(tok(b))) return refuse(kInvalidSql, "(+) condition");
      part = Span{b, p + 2};
      other = text(b, col_first - 2);
    } else {
      return refuse(kInvalidSql, "(+) condition");
    }
    std::string cond = text(col_first, p - 1) + " = " + other;
    // The FROM list of this query level.
    size_t d = depth_[p];
    size_t from = kNone;
    for (size_t q = p; q-- > 0;) {
      if (depth_[q] < d) break;
      if (depth_[q] == d && is_kw(tok(q), "FROM")) {
        from = q;
        break;
      }
    }
    size_t w = from == kNone ? kNone : where_of(from + 1, d);
    if (w == kNone || w > part.first) return refuse(kInvalidSql, "(+) outside a WHERE clause");
    // Items of the FROM list: [owner.]table [alias].
    size_t found = kNone;
    size_t start = from + 1;
    for (size_t q = from + 1; q <= w; ++q) {
      if (q < w && !is_op(tok(q), ",")) {
        if (!is_name(tok(q)) && !is_op(tok(q), ".")) return refuse(kInvalidSql, "(+) with this FROM list");
        continue;
      }
      size_t last = q - 1;
      std::string owner, table = name_of(tok(start)), alias;
      size_t after = start + 1;
      if (is_op(tok(after), ".")) {
        owner = table;
        table = name_of(tok(after + 1));
        after += 2;
      }
      alias = after <= last ? name_of(tok(after)) : table;
      bool mine;
      if (!qualifier.empty()) {
        mine = qualifier == alias;
      } else {
        ObjectRef obj;
        mine = false;
        if (catalogue_resolve(session_catalogue_conn(s_), s_->rights_user, s_->rights_admin, owner, table,
                              Access::kRead, &obj) == 0)
          for (const ColumnDef& c : catalogue_columns(session_catalogue_conn(s_), obj.owner, obj.name))
            if (c.name == column) mine = true;
      }
      if (mine) {
        if (found != kNone) return refuse(kInvalidSql, "(+) column in two tables: " + column);
        found = start;
      }
      start = q + 1;
    }
    if (found == kNone) return refuse(kInvalidIdentifier, column);
    Join& j = joins[from];
    j.where = w;
    j.on[found].push_back(cond);
    j.drop.push_back(part);
  }
  for (auto& [from, j] : joins) {
    std::vector<Span> parts, kept;
    if (!conjuncts(j.where, &parts)) return refuse(kInvalidSql, "(+) inside an OR condition");
    for (const Span& c : parts) {
      bool moved = false;
      for (const Span& d : j.drop)
        if (d.first == c.first && d.last == c.last) moved = true;
      if (!moved) kept.push_back(c);
    }
    if (kept.size() + j.drop.size() != parts.size()) return refuse(kInvalidSql, "(+) condition not on its own");
    // Rebuild the FROM list: inner tables first, then each outer table.
    std::string inner, outer;
    size_t start = from + 1;
    for (size_t q = from + 1; q <= j.where; ++q) {
      if (q < j.where && !is_op(tok(q), ",")) continue;
      std::string item = text(start, q - 1);
      auto on = j.on.find(start);
      if (on == j.on.end()) {
        inner += (inner.empty() ? " " : ", ") + item;
      } else {
        outer += " LEFT JOIN " + item + " ON ";
        for (size_t k = 0; k < on->second.size(); ++k) outer += (k ? " AND " : "") + on->second[k];
      }
      start = q + 1;
    }
    if (inner.empty()) return refuse(kInvalidSql, "(+) on every table");
    std::string cond = rebuilt(kept);
    blank(from + 1, where_last(j.where));
    piece(from) = "FROM" + inner + outer + " ";
    piece(j.where) = cond.empty() ? std::string() : "WHERE" + cond;
  }
  return 0;
}

// The "(" that encloses token p (kNone at depth 0).
size_t Forms::enclosing(size_t p) const {
  for (size_t q = p; q-- > 0;)
    if (depth_[q] + 1 == depth_[p] && is_op(tok(q), "(")) return q;
  return kNone;
}

// Words at a query block's own level after which its select list can no
// longer be cut down: the rows or their order would depend on every column
// (DISTINCT, grouping, a position in ORDER BY, the set operators but UNION
// ALL), or a column could be reached without its name (NATURAL).
bool keeps_star(const Token& t) {
  return is_kw_in(t, {"DISTINCT", "UNIQUE", "GROUP", "ORDER", "HAVING", "INTERSECT", "MINUS", "EXCEPT", "NATURAL",
                      "JOIN", "CONNECT", "START"});
}

// True when the "*" at `star` stands as "x.*" in the select list of a
// query block; that block's SELECT into *member.
bool Forms::member_star(size_t star, size_t* member) const {
  if (star < 2 || !is_op(tok(star - 1), ".") || !is_name(tok(star - 2))) return false;
  if (star >= 3 && is_op(tok(star - 3), ".")) return false;  // schema.table.*
  for (size_t q = star; q-- > 0;) {
    if (depth_[q] < depth_[star]) return false;
    if (depth_[q] > depth_[star]) continue;
    if (is_kw(tok(q), "FROM") || is_kw(tok(q), "WHERE")) return false;
    if (is_kw(tok(q), "SELECT")) {
      *member = q;
      return true;
    }
  }
  return false;
}

// The "(" of the query in a FROM list that the block at `member` belongs
// to: the block's own parentheses, or, for a parenthesised member of a
// compound, the parentheses around the compound.  kNone when the block is
// no such query.
size_t Forms::derived_of(size_t member) const {
  size_t p = member == 0 ? kNone : member - 1;
  if (p != kNone && is_op(tok(p), "(") && match_[p] != kNone) {
    const bool in_compound = set_operator(tok(match_[p] + 1)) || (p > 0 && set_operator(tok(p - 1))) ||
                             (p > 1 && is_kw(tok(p - 1), "ALL") && set_operator(tok(p - 2)));
    if (in_compound) p = enclosing(p);
  } else {
    p = enclosing(member);  // a later member of a compound without parentheses
  }
  if (p == kNone || p == 0 || match_[p] == kNone) return kNone;
  // In a FROM list: after FROM, JOIN or a comma of that list.
  for (size_t q = p; q-- > 0;) {
    if (depth_[q] < depth_[p]) return kNone;
    if (depth_[q] > depth_[p]) continue;
    if (is_kw(tok(q), "FROM") || is_kw(tok(q), "JOIN")) return q + 1 == p || is_op(tok(p - 1), ",") ? p : kNone;
    if (!is_name(tok(q)) && !is_op(tok(q), ",") && !is_op(tok(q), ".") && !is_op(tok(q), ")")) return kNone;
  }
  return kNone;
}

// The SELECT of every member of the query in the FROM list at "(" d, in
// order; false when the query is no chain of blocks joined by UNION ALL,
// or a block has a word of keeps_star at its own level.
bool Forms::members(size_t d, std::vector<size_t>* out) const {
  const size_t end = match_[d];
  const size_t inner = depth_[d] + 1;
  bool expect = true;  // a member comes next
  for (size_t p = d + 1; p < end; ++p) {
    if (depth_[p] != inner) continue;
    const Token& t = tok(p);
    if (is_kw(t, "UNION")) {
      if (expect || !is_kw(tok(p + 1), "ALL")) return false;
      expect = true;
      ++p;
      continue;
    }
    if (expect && is_kw(t, "SELECT")) {
      out->push_back(p);
      expect = false;
    } else if (expect && is_op(t, "(") && is_kw(tok(p + 1), "SELECT")) {
      // A parenthesised member: nothing else at its level.
      for (size_t q = p + 2; q < match_[p]; ++q) {
        if (depth_[q] != inner + 1) continue;
        if (keeps_star(tok(q)) || set_operator(tok(q))) return false;
      }
      out->push_back(p + 1);
      expect = false;
      p = match_[p];
    } else if (expect || keeps_star(t) || set_operator(t)) {
      return false;
    }
  }
  return !expect && !out->empty();
}

// The table of the FROM list of the block at `member` whose correlation
// name is the "x" of the "x.*" at `star`; false when it is no plain table
// of that list, or the list is more than names and queries.
bool Forms::star_table(size_t member, size_t star, ObjectRef* obj) const {
  const size_t md = depth_[member];
  const std::string x = name_of(tok(star - 2));
  size_t p = member + 1;
  while (p < sig_.size() && depth_[p] >= md && !(depth_[p] == md && is_kw(tok(p), "FROM"))) ++p;
  if (p >= sig_.size() || depth_[p] != md) return false;
  bool found = false;
  for (++p; p < sig_.size() && depth_[p] >= md;) {
    const Token& t = tok(p);
    if (is_kw(t, "WHERE") || set_operator(t) || is_kw(t, "LIMIT")) break;
    std::string owner, name, alias;
    if (is_op(t, "(") && match_[p] != kNone) {
      p = match_[p] + 1;
    } else if (is_name(t)) {
      name = name_of(t);
      ++p;
      if (is_op(tok(p), ".") && is_name(tok(p + 1))) {
        owner = name;
        name = name_of(tok(p + 1));
        p += 2;
      }
    } else {
      return false;
    }
    if (is_name(tok(p)) && !is_kw(tok(p), "WHERE") && !set_operator(tok(p)) && !is_kw(tok(p), "LIMIT")) {
      alias = name_of(tok(p));
      ++p;
    }
    if (!(p >= sig_.size() || depth_[p] < md || is_op(tok(p), ",") || is_kw(tok(p), "WHERE") || set_operator(tok(p)) ||
          is_kw(tok(p), "LIMIT")))
      return false;
    if (p < sig_.size() && is_op(tok(p), ",")) ++p;
    if (name.empty() || (alias.empty() ? name : alias) != x) continue;
    if (found) return false;  // two tables answer to x
    found = true;
    if (catalogue_resolve(session_catalogue_conn(s_), s_->rights_user, s_->rights_admin, owner, name, Access::kRead,
                          obj) != 0 ||
        obj->kind != "TABLE")
      return false;
  }
  return found;
}

// "(SELECT x.*, ... FROM t x ...) alias", a query in a FROM list, its
// members joined by UNION ALL: "x.*" lists only the columns of t that the
// statement names somewhere.  The query around it reads the columns it
// names, but the backend builds every row of the inner query whole, a
// long text and all, when it cannot merge the two; a column that the
// statement never names is read by nobody.  Nothing is cut where a column
// may be reached without its name: any other "*" (SELECT *, x.* of an
// outer query, a product), NATURAL, or a block that DISTINCT, grouping,
// ORDER BY (a position) or a set operator other than UNION ALL make depend
// on every column.  All members of one query list the same columns.
void Forms::narrow_stars() {
  if (sig_.empty() || !is_kw(tok(0), "SELECT")) return;
  std::set<std::string> named;  // every name of the statement, upper-cased
  struct Star {
    size_t at;       // the "*"
    size_t member;   // its block's SELECT
    size_t derived;  // the "(" of the query in the FROM list
    ObjectRef obj;   // the table of x
  };
  std::vector<Star> stars;
  for (size_t p = 0; p < sig_.size(); ++p) {
    const Token& t = tok(p);
    if (is_name(t)) named.insert(ascii_upper(name_of(t)));
    if (is_kw(t, "NATURAL")) return;
    if (!is_op(t, "*")) continue;
    if (p > 0 && is_op(tok(p - 1), "(") && is_op(tok(p + 1), ")")) continue;  // count(*)
    Star s{p, 0, kNone, {}};
    if (!member_star(p, &s.member)) return;
    s.derived = derived_of(s.member);
    if (s.derived == kNone) return;  // x.* of a query whose columns are all read
    stars.push_back(s);
  }
  // Per query in a FROM list: the tables of its members' stars, in order.
  std::map<size_t, std::map<size_t, std::vector<Star*>>> by_query;  // "(" -> member -> stars
  for (Star& s : stars) by_query[s.derived][s.member].push_back(&s);
  // Every query must take its columns this way, or none does: a query left
  // whole may read another through its "x.*" (x the other's alias), and
  // that one's columns must then stay as they are.
  for (auto& [d, found] : by_query) {
    std::vector<size_t> blocks;
    if (!members(d, &blocks) || blocks.size() != found.size()) return;
    const std::vector<Star*>* first = nullptr;
    for (size_t b : blocks) {
      auto it = found.find(b);
      if (it == found.end()) return;
      for (Star* s : it->second)
        if (!star_table(b, s->at, &s->obj)) return;
      if (first == nullptr) {
        first = &it->second;
        continue;
      }
      if (it->second.size() != first->size()) return;
      for (size_t k = 0; k < first->size(); ++k) {
        const Star& a = *(*first)[k];
        const Star& c = *it->second[k];
        // The same table at the same place of the select list.
        size_t ia = 0, ic = 0;
        for (size_t q = a.member; q < a.at; ++q) ia += depth_[q] == depth_[a.at] && is_op(tok(q), ",") ? 1 : 0;
        for (size_t q = c.member; q < c.at; ++q) ic += depth_[q] == depth_[c.at] && is_op(tok(q), ",") ? 1 : 0;
        if (ia != ic || a.obj.owner != c.obj.owner || a.obj.name != c.obj.name) return;
      }
    }
  }
  for (Star& s : stars) {
    const std::vector<ColumnDef> cols = catalogue_columns(session_catalogue_conn(s_), s.obj.owner, s.obj.name);
    std::vector<const ColumnDef*> kept;
    for (const ColumnDef& c : cols)
      if (named.count(ascii_upper(c.name)) != 0) kept.push_back(&c);
    if (kept.size() == cols.size()) continue;
    if (kept.empty()) kept.push_back(&cols.front());  // a row needs a column
    const std::string x(tok(s.at - 2).text);
    std::string list_text;
    for (const ColumnDef* c : kept) list_text += (list_text.empty() ? "" : ", ") + x + "." + quote_ident(c->name);
    piece(s.at - 2) = list_text;
    blank(s.at - 1, s.at);
  }
}

int Forms::run(std::string* out) {
  int rc = simple_words();
  if (rc == 0) {
    union_members();
    narrow_stars();
    count_of_counts();
    rc = rownum();
  }
  if (rc == 0) rc = outer_joins();
  if (rc != 0) return rc;
  out->clear();
  size_t semi = !sig_.empty() && is_op(tok(sig_.size() - 1), ";") ? sig_[sig_.size() - 1] : kNone;
  for (size_t i = 0; i < piece_.size(); ++i) {
    if (i == semi) *out += tail_;
    *out += piece_[i];
  }
  if (semi == kNone) *out += tail_;
  return 0;
}

}  // namespace

int rewrite_forms(vci::Session* s, const std::vector<Token>& toks, std::string* out, FormFlags* flags,
                  std::string* detail) {
  *flags = FormFlags{};
  Forms f(s, toks, flags, detail);
  return f.run(out);
}

}  // namespace vdb
