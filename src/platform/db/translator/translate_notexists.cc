// The split of a correlated NOT EXISTS (see translate_notexists.h).
#include "platform/db/translator/translate_notexists.h"

#include <set>
#include <vector>

#include "platform/db/call/session.h"
#include "platform/db/catalogue/catalogue.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Words a condition may hold that name no column.
bool condition_word(const Token& t) {
  return is_kw_in(t, {"AND", "OR", "NOT", "NULL", "IS", "BETWEEN", "IN", "LIKE", "ESCAPE", "CASE", "WHEN", "THEN",
                      "ELSE", "END", "TRUE", "FALSE"});
}

// Words that, at the top of a subquery's WHERE, leave its shape uncertain.
bool unsure_word(const Token& t) {
  return is_kw_in(t, {"OR", "GROUP", "HAVING", "ORDER", "LIMIT", "OFFSET", "UNION", "EXCEPT", "MINUS", "INTERSECT",
                      "CONNECT", "START", "FOR", "WINDOW"});
}

class Splitter {
 public:
  Splitter(vci::Session* s, const std::string& text, const std::vector<Token>& toks) : s_(s), text_(text) {
    for (std::size_t i = 0; i < toks.size(); ++i)
      if (significant(toks[i]) || toks[i].kind == Token::kEnd) sig_.push_back(&toks[i]);
  }

  // The text with every NOT EXISTS that can be split split; false when none.
  bool run(std::string* out) {
    bool changed = false;
    std::size_t copied = 0;  // bytes of text_ already in *out
    for (std::size_t k = 0; k + 2 < sig_.size(); ++k) {
      if (!is_kw(*sig_[k], "NOT") || !is_kw(*sig_[k + 1], "EXISTS") || !is_op(*sig_[k + 2], "(")) continue;
      const std::size_t close = closing(k + 2);
      if (close == kNone) return false;
      std::string split;
      if (!split_one(k + 3, close, &split)) continue;
      out->append(text_, copied, at(k) - copied);
      *out += "(NOT EXISTS (" + split + ") OR ";
      out->append(text_, at(k), end(close) - at(k));
      *out += ")";
      copied = end(close);
      changed = true;
      k = close;
    }
    if (changed) out->append(text_, copied, std::string::npos);
    return changed;
  }

 private:
  std::size_t at(std::size_t k) const { return static_cast<std::size_t>(sig_[k]->text.data() - text_.data()); }
  std::size_t end(std::size_t k) const { return at(k) + sig_[k]->text.size(); }
  std::string slice(std::size_t from, std::size_t to) const { return text_.substr(at(from), end(to) - at(from)); }

  // The significant token that closes the parenthesis at k; kNone if none.
  std::size_t closing(std::size_t k) const {
    int depth = 0;
    for (std::size_t i = k; i < sig_.size(); ++i) {
      if (is_op(*sig_[i], "(")) ++depth;
      if (is_op(*sig_[i], ")") && --depth == 0) return i;
    }
    return kNone;
  }

  // The subquery in significant tokens [b, e) as "SELECT 1 FROM t a WHERE
  // <its conditions on t alone>"; false when its shape is not certain or
  // no condition (or every one) is on t alone.
  bool split_one(std::size_t b, std::size_t e, std::string* out) {
    std::size_t i = b;
    if (!is_kw(*sig_[i], "SELECT")) return false;
    ++i;
    if (is_kw(*sig_[i], "DISTINCT") || is_kw(*sig_[i], "ALL") || is_kw(*sig_[i], "UNIQUE")) ++i;
    for (; i < e && !is_kw(*sig_[i], "FROM"); ++i)
      if (is_op(*sig_[i], "(")) return false;  // an aggregate gives a row whatever the WHERE
    if (i >= e) return false;
    // FROM [owner.]table [alias] WHERE
    const std::size_t table_first = ++i;
    std::string owner;
    std::string table;
    if (i >= e || !is_name(*sig_[i])) return false;
    table = name_of(*sig_[i]);
    if (i + 2 < e && is_op(*sig_[i + 1], ".") && is_name(*sig_[i + 2])) {
      owner = table;
      table = name_of(*sig_[i + 2]);
      i += 2;
    }
    std::size_t table_last = i++;
    std::string alias = table;
    if (i < e && is_name(*sig_[i]) && !is_kw(*sig_[i], "WHERE")) {
      alias = name_of(*sig_[i]);
      table_last = i++;
    }
    if (i >= e || !is_kw(*sig_[i], "WHERE")) return false;
    ++i;
    // The conditions AND-ed at the top of the WHERE.
    std::vector<std::pair<std::size_t, std::size_t>> conds;  // [first, last]
    std::size_t where_end = e;
    const auto tok = [this](std::size_t k) -> const Token& { return *sig_[k]; };
    const auto unsure = [](const Token& t, int depth) { return is_kw(t, "ROWNUM") || (depth == 0 && unsure_word(t)); };
    if (!and_conditions(
            tok, i, e, unsure, [](const Token&) { return false; }, &where_end, &conds))
      return false;
    std::set<std::string> columns;
    ObjectRef obj;
    if (catalogue_resolve(session_catalogue_conn(s_), s_->rights_user, s_->rights_admin, owner, table, Access::kRead,
                          &obj) == 0)
      for (const ColumnDef& c : catalogue_columns(session_catalogue_conn(s_), obj.owner, obj.name))
        columns.insert(c.name);
    std::string own;
    std::size_t owns = 0;
    for (const auto& [from, to] : conds) {
      if (!on_table_alone(from, to, alias, columns)) continue;
      if (owns++ > 0) own += " AND ";
      own += slice(from, to);
    }
    if (owns == 0 || owns == conds.size()) return false;
    *out = "SELECT 1 FROM " + slice(table_first, table_last) + " WHERE " + own;
    return true;
  }

  // True when the condition in significant tokens [from, to] names only
  // columns of the subquery's table (written `alias`, or unqualified and
  // among `columns`) and holds no subquery.
  bool on_table_alone(std::size_t from, std::size_t to, const std::string& alias,
                      const std::set<std::string>& columns) const {
    for (std::size_t i = from; i <= to; ++i) {
      const Token& t = *sig_[i];
      if (is_kw(t, "SELECT") || is_kw(t, "EXISTS") || is_kw(t, "ROWID") || is_kw(t, "ROWNUM") || is_kw(t, "LEVEL"))
        return false;
      if (!is_name(t)) continue;
      const bool qualifier = i < to && is_op(*sig_[i + 1], ".");
      if (qualifier) {
        // alias.column; owner.table.column names a table by its name
        if (name_of(t) != alias || (i + 3 <= to && is_op(*sig_[i + 3], "."))) return false;
        i += 2;
        continue;
      }
      if (i < to && is_op(*sig_[i + 1], "(")) continue;  // a function
      if (t.kind == Token::kIdent && condition_word(t)) continue;
      if (columns.count(name_of(t)) == 0) return false;
    }
    return true;
  }

  vci::Session* s_;
  const std::string& text_;
  std::vector<const Token*> sig_;
};

}  // namespace

bool split_not_exists(vci::Session* s, std::string* text) {
  std::vector<Token> toks;
  if (lex(*text, &toks) != 0) return false;
  std::string out;
  if (!Splitter(s, *text, toks).run(&out)) return false;
  *text = std::move(out);
  return true;
}

}  // namespace vdb
