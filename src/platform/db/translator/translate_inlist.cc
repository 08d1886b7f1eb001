// The IN list of parameters read through the backend's number list (see
// translate_inlist.h).
#include "platform/db/translator/translate_inlist.h"

#include <set>
#include <string>
#include <vector>

#include "platform/db/backend/backend.h"
#include "platform/db/call/ascii.h"
#include "platform/db/call/session.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {
namespace {

constexpr const char* kList = "\"VLM$IN\"";             // the list's alias
constexpr const char* kValue = "\"VLM$IN\".\"VLM$N\"";  // its value

// Words that, at the top of the WHERE, leave the query's shape uncertain.
bool unsure_word(const Token& t) {
  return is_kw_in(t, {"GROUP", "HAVING", "LIMIT", "OFFSET", "UNION", "EXCEPT", "INTERSECT", "WINDOW", "FOR", "JOIN",
                      "ON", "USING", "RETURNING"});
}

class ListSeek {
 public:
  ListSeek(const std::string& sql, const std::vector<Token>& t) : sql_(sql), t_(t) {}

  // The rewritten text into *out; false when the query is not of the form.
  bool run(vci::Session* s, const Translation& tr, std::string* out) {
    const SqlDialect& dialect = s->conn->dialect();
    const std::string row_id = ascii_upper(dialect.row_id());
    for (const Token& t : t_)
      if ((is_name(t) && t.upper.find("VLM$") != std::string::npos) || (t.kind == Token::kIdent && t.upper == row_id))
        return false;
    const std::size_t n = t_.size();
    if (n == 0 || !is_kw(t_[0], "SELECT")) return false;
    std::size_t i = 1;
    if (i < n && is_kw_in(t_[i], {"DISTINCT", "ALL", "UNIQUE"})) return false;
    for (; i < n && !is_kw(t_[i], "FROM"); ++i)
      if (is_op(t_[i], "(") || is_op(t_[i], "*")) return false;
    // FROM "table" [alias] WHERE
    const std::size_t from = i++;
    if (i >= n || t_[i].kind != Token::kQuoted) return false;
    const std::string table = name_of(t_[i]);
    std::string alias = table;
    if (++i < n && is_name(t_[i]) && !is_kw(t_[i], "WHERE")) alias = name_of(t_[i++]);
    if (i >= n || !is_kw(t_[i], "WHERE")) return false;
    ++i;
    // The conditions AND-ed at the top of the WHERE, up to ORDER BY.
    std::vector<std::pair<std::size_t, std::size_t>> conds;  // [first, last]
    const auto tok = [this](std::size_t k) -> const Token& { return t_[k]; };
    const auto unsure = [](const Token& t, int depth) { return depth == 0 && unsure_word(t); };
    if (!and_conditions(
            tok, i, n, unsure, [](const Token& t) { return is_kw(t, "ORDER"); }, &i, &conds))
      return false;
    // ORDER BY [alias.]col [ASC], and nothing after it.
    const std::size_t order = i;
    if (order + 2 >= n || !is_kw(t_[order + 1], "BY")) return false;
    std::size_t col_at = 0;
    std::size_t after = column(order + 2, alias, &col_at);
    if (after == 0) return false;
    if (after < n && is_kw(t_[after], "ASC")) ++after;
    if (after != n) return false;
    const std::string col = name_of(t_[col_at]);
    // ORDER BY takes a select-list item named so before the column.
    for (std::size_t k = 1; k < from; ++k)
      if (is_name(t_[k]) && name_of(t_[k]) == col && !is_op(t_[k - 1], ",") && !is_op(t_[k - 1], ".") &&
          !is_kw(t_[k - 1], "SELECT"))
        return false;
    // The condition "[alias.]col IN (p, p, ...)".
    std::set<std::string> params;
    for (std::size_t k = 1; k <= tr.binds.size(); ++k) params.insert(dialect.parameter(k));
    for (const auto& [b, e] : conds) {
      std::size_t at = 0;
      const std::size_t in = column(b, alias, &at);
      if (in == 0 || in + 2 > e || name_of(t_[at]) != col || !is_kw(t_[in], "IN") || !is_op(t_[in + 1], "(") ||
          !is_op(t_[e], ")"))
        continue;
      std::vector<std::string> list;
      std::size_t item = in + 2;
      for (std::size_t k = in + 2; k <= e; ++k) {
        if (!is_op(t_[k], ",") && k != e) continue;
        if (k == item) return false;
        const std::string p = slice(item, k - 1);
        if (params.count(p) == 0) return false;
        list.push_back(p);
        item = k + 1;
      }
      if (list.size() < 2 || !session_catalogue_conn(s).number_seek(table, col)) return false;
      const std::string from_list = dialect.number_list(list);
      if (from_list.empty()) return false;
      *out = sql_.substr(0, end(from)) + " " + from_list + " " + kList + " CROSS JOIN";
      out->append(sql_, end(from), begin(b) - end(from));
      *out += slice(b, at) + " = " + kValue;
      out->append(sql_, end(e), begin(order) - end(e));
      *out += std::string("ORDER BY ") + kValue;
      return true;
    }
    return false;
  }

 private:
  std::size_t begin(std::size_t k) const { return static_cast<std::size_t>(t_[k].text.data() - sql_.data()); }
  std::size_t end(std::size_t k) const { return begin(k) + t_[k].text.size(); }
  std::string slice(std::size_t from, std::size_t to) const { return sql_.substr(begin(from), end(to) - begin(from)); }

  // A column of the query's table at k, "col" or "alias.col": the index of
  // the token after it (*name the column's token); 0 when there is none.
  std::size_t column(std::size_t k, const std::string& alias, std::size_t* name) const {
    const std::size_t n = t_.size();
    if (k >= n || !is_name(t_[k])) return 0;
    if (k + 2 < n && is_op(t_[k + 1], ".")) {
      if (name_of(t_[k]) != alias || !is_name(t_[k + 2])) return 0;
      if (k + 3 < n && is_op(t_[k + 3], ".")) return 0;
      *name = k + 2;
      return k + 3;
    }
    *name = k;
    return k + 1;
  }

  const std::string& sql_;
  const std::vector<Token>& t_;
};

}  // namespace

bool seek_number_list(vci::Session* s, Translation* tr) {
  std::vector<Token> toks;
  if (!significant_tokens(tr->sql, &toks)) return false;
  std::string out;
  if (!ListSeek(tr->sql, toks).run(s, *tr, &out)) return false;
  tr->sql = std::move(out);
  return true;
}

}  // namespace vdb
