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
// The most values the number list packs: the arguments a function of the
// backend takes (SQLite refuses more than 127 at prepare).
constexpr std::size_t kMostValues = 127;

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
      if (list.size() < 2 || list.size() > kMostValues || !session_catalogue_conn(s).number_seek(table, col))
        return false;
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

// Words that end the WHERE of a query's first block at its top.
bool where_end_word(const Token& t) {
  return is_kw_in(
      t, {"GROUP", "HAVING", "ORDER", "LIMIT", "OFFSET", "UNION", "EXCEPT", "INTERSECT", "WINDOW", "FOR", "RETURNING"});
}

class RangeBound {
 public:
  RangeBound(const std::string& sql, const std::vector<Token>& t) : sql_(sql), t_(t) {}

  // The text with each condition of the form rewritten into *out; false
  // when none is.
  bool run(vci::Session* s, const Translation& tr, std::string* out) {
    const SqlDialect& dialect = s->conn->dialect();
    for (std::size_t k = 1; k <= tr.binds.size(); ++k) params_.insert(dialect.parameter(k));
    const std::size_t n = t_.size();
    if (n == 0 || !is_kw(t_[0], "SELECT")) return false;
    // FROM at the top of the first block.
    std::size_t i = 1;
    for (int depth = 0; i < n; ++i) {
      if (is_op(t_[i], "(")) ++depth;
      if (is_op(t_[i], ")")) --depth;
      if (depth == 0 && is_kw(t_[i], "FROM")) break;
    }
    // "table" [alias] [, "table" [alias] ...] WHERE
    for (++i;;) {
      if (i >= n || t_[i].kind != Token::kQuoted) return false;
      std::pair<std::string, std::string> table(name_of(t_[i]), name_of(t_[i]));
      if (++i < n && is_name(t_[i]) && !is_kw(t_[i], "WHERE")) table.second = name_of(t_[i++]);
      tables_.push_back(table);
      if (i < n && is_op(t_[i], ",")) {
        ++i;
        continue;
      }
      if (i >= n || !is_kw(t_[i], "WHERE")) return false;
      break;
    }
    std::vector<std::pair<std::size_t, std::size_t>> conds;  // [first, last]
    const auto tok = [this](std::size_t k) -> const Token& { return t_[k]; };
    std::size_t where_end = n;
    if (!and_conditions(
            tok, i + 1, n, [](const Token&, int) { return false; }, where_end_word, &where_end, &conds))
      return false;
    std::size_t copied = 0;
    for (const auto& [b, e] : conds) {
      std::string bounded;
      if (!bounded_form(s, b, e, &bounded)) continue;
      out->append(sql_, copied, begin(b) - copied);
      *out += bounded;
      copied = end(e);
    }
    if (copied == 0) return false;
    out->append(sql_, copied, std::string::npos);
    return true;
  }

 private:
  std::size_t begin(std::size_t k) const { return static_cast<std::size_t>(t_[k].text.data() - sql_.data()); }
  std::size_t end(std::size_t k) const { return begin(k) + t_[k].text.size(); }
  std::string slice(std::size_t from, std::size_t to) const { return sql_.substr(begin(from), end(to) - begin(from)); }

  // The condition in tokens [b, e], when it is "(col IN (v, ...) OR col >=
  // w)" or one of its other forms, as "(col >= w OR col IN (v, ...)) AND
  // col >= (...)"; false when not.
  bool bounded_form(vci::Session* s, std::size_t b, std::size_t e, std::string* bounded) const {
    if (!is_op(t_[b], "(") || !is_op(t_[e], ")")) return false;
    // The one OR at the top of the parentheses, which enclose the whole.
    std::size_t or_at = 0;
    int depth = 0;
    for (std::size_t k = b + 1; k < e; ++k) {
      if (is_op(t_[k], "(")) ++depth;
      if (is_op(t_[k], ")") && --depth < 0) return false;
      if (depth == 0 && is_kw(t_[k], "OR")) {
        if (or_at != 0) return false;
        or_at = k;
      }
    }
    if (depth != 0 || or_at == 0) return false;
    std::vector<std::string> values;
    std::size_t list_col = 0;
    std::size_t low_col = 0;
    std::string list_part;
    std::string low_part;
    for (const auto& [from, to] : {std::make_pair(b + 1, or_at - 1), std::make_pair(or_at + 1, e - 1)}) {
      if (list_col == 0 && in_list(from, to, &list_col, &values)) {
        list_part = slice(from, to);
      } else if (low_col == 0 && lower_bound(from, to, &low_col, &values)) {
        low_part = slice(from, to);
      } else {
        return false;
      }
    }
    if (values.size() > kMostValues) return false;
    std::string table;
    std::string column;
    if (!column_at(s, list_col, &table, &column)) return false;
    std::string low_table;
    std::string low_column;
    if (!column_at(s, low_col, &low_table, &low_column) || low_table != table || low_column != column) return false;
    const std::string list = s->conn->dialect().number_list(values);
    if (list.empty()) return false;
    // The lower bound first: a row at or above it needs no look-up in the
    // list.
    *bounded = "(" + low_part + " OR " + list_part + ") AND " + slice(low_col, column_end(low_col) - 1) +
               " >= (SELECT min(\"VLM$N\") FROM " + list + ")";
    return true;
  }

  // "col IN (v, ...)" in tokens [from, to]: *col where the column begins,
  // its values appended to *values.
  bool in_list(std::size_t from, std::size_t to, std::size_t* col, std::vector<std::string>* values) const {
    const std::size_t in = column_end(from);
    if (in == 0 || in + 2 > to || !is_kw(t_[in], "IN") || !is_op(t_[in + 1], "(") || !is_op(t_[to], ")")) return false;
    std::vector<std::string> list;
    std::size_t item = in + 2;
    for (std::size_t k = in + 2; k <= to; ++k) {
      if (!is_op(t_[k], ",") && k != to) continue;
      if (k == item || !value(item, k - 1)) return false;
      list.push_back(slice(item, k - 1));
      item = k + 1;
    }
    values->insert(values->end(), list.begin(), list.end());
    *col = from;
    return true;
  }

  // "col >= w" or "w <= col" in tokens [from, to]: *col where the column
  // begins, w appended to *values.
  bool lower_bound(std::size_t from, std::size_t to, std::size_t* col, std::vector<std::string>* values) const {
    const std::size_t op = column_end(from);
    if (op != 0 && op < to && is_op(t_[op], ">=") && value(op + 1, to)) {
      values->push_back(slice(op + 1, to));
      *col = from;
      return true;
    }
    for (std::size_t k = from + 1; k < to; ++k) {
      if (!is_op(t_[k], "<=")) continue;
      if (!value(from, k - 1) || column_end(k + 1) != to + 1) return false;
      values->push_back(slice(from, k - 1));
      *col = k + 1;
      return true;
    }
    return false;
  }

  // Whether tokens [from, to] are a parameter of the statement, a number
  // (with a sign) or NULL.
  bool value(std::size_t from, std::size_t to) const {
    if (from == to) return t_[from].kind == Token::kNumber || is_kw(t_[from], "NULL");
    if (from + 1 == to && (is_op(t_[from], "-") || is_op(t_[from], "+")) && t_[to].kind == Token::kNumber) return true;
    return params_.count(slice(from, to)) != 0;
  }

  // The token after a column reference at k, "col" or "alias.col"; 0 when
  // there is none.
  std::size_t column_end(std::size_t k) const {
    const std::size_t n = t_.size();
    if (k >= n || !is_name(t_[k]) || is_kw_in(t_[k], {"NULL", "NOT", "SELECT", "CASE"})) return 0;
    if (k + 1 < n && is_op(t_[k + 1], "(")) return 0;  // a function
    if (k + 1 < n && is_op(t_[k + 1], ".")) {
      if (k + 2 >= n || !is_name(t_[k + 2]) || (k + 3 < n && is_op(t_[k + 3], "."))) return 0;
      return k + 3;
    }
    return k + 1;
  }

  // The table (its backend name) and column of the column reference at k:
  // the table of the FROM list its qualifier names, or the one table of
  // the list in which the backend seeks by a column of that name.  False
  // unless the backend's number_seek holds for that column.
  bool column_at(vci::Session* s, std::size_t k, std::string* table, std::string* column) const {
    Connection& conn = session_catalogue_conn(s);
    const bool qualified = column_end(k) == k + 3;
    *column = name_of(t_[qualified ? k + 2 : k]);
    std::size_t found = 0;
    for (const auto& [name, alias] : tables_) {
      if (qualified ? alias != name_of(t_[k]) : !conn.number_seek(name, *column)) continue;
      if (found++ > 0) return false;
      *table = name;
    }
    return found == 1 && (!qualified || conn.number_seek(*table, *column));
  }

  const std::string& sql_;
  const std::vector<Token>& t_;
  std::set<std::string> params_;                             // the statement's parameters as spelt
  std::vector<std::pair<std::string, std::string>> tables_;  // the first block's FROM list: table, alias
};

}  // namespace

namespace {

// Runs the rewrite `Pass` over the translated text; true when it wrote it anew.
template <typename Pass>
bool rewrite(vci::Session* s, Translation* tr) {
  std::vector<Token> toks;
  if (!significant_tokens(tr->sql, &toks)) return false;
  std::string out;
  if (!Pass(tr->sql, toks).run(s, *tr, &out)) return false;
  tr->sql = std::move(out);
  return true;
}

}  // namespace

bool bound_in_or_range(vci::Session* s, Translation* tr) { return rewrite<RangeBound>(s, tr); }

bool seek_number_list(vci::Session* s, Translation* tr) { return rewrite<ListSeek>(s, tr); }

}  // namespace vdb
