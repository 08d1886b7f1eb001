// The rewriter of queries and DML (see translate.h).
//
// One pass over the tokens, with a frame per parenthesis level.  A frame
// knows whether it is inside a FROM list (and whether a table reference or
// an alias comes next), and whether it is the VALUES list of an INSERT.
// Everything the pass does not rewrite is copied byte for byte.
#include "platform/db/translator/translate.h"

#include <algorithm>
#include <map>

#include "platform/db/call/errors.h"
#include "platform/db/call/session.h"
#include "platform/db/catalogue/catalogue.h"
#include "platform/db/translator/translate_forms.h"
#include "platform/db/translator/translate_inlist.h"
#include "platform/db/translator/translate_notexists.h"

namespace vdb {
namespace {

// Words that end a FROM list or cannot be an alias after a table reference.
bool clause_word(const Token& t) {
  return is_kw_in(t, {"WHERE",   "GROUP", "ORDER",  "HAVING", "UNION",     "MINUS",  "INTERSECT", "EXCEPT", "CONNECT",
                      "START",   "FOR",   "ON",     "USING",  "JOIN",      "LEFT",   "RIGHT",     "FULL",   "CROSS",
                      "NATURAL", "SET",   "VALUES", "WITH",   "RETURNING", "SELECT", "FROM",      "INTO",   "LIMIT"});
}

// `text` as an SQL string literal, its quotes doubled.
std::string sql_literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The words that begin a change (DML); one may stand only first in a
// statement, where the rewriter resolves its target for the change.
bool dml_word(const Token& t) {
  return t.kind == Token::kIdent && (t.upper == "INSERT" || t.upper == "UPDATE" || t.upper == "DELETE");
}

// Words that end the WHERE clause of a query block (or its FROM list when
// it has none) at the block's own parenthesis level.
bool block_end_word(const Token& t) {
  return is_kw_in(t, {"GROUP", "ORDER", "HAVING", "UNION", "MINUS", "INTERSECT", "EXCEPT", "LIMIT", "CONNECT", "START",
                      "RETURNING", "FOR"});
}

// Words that begin the next member of a compound query.
bool compound_word(const Token& t) {
  return is_kw(t, "UNION") || is_kw(t, "MINUS") || is_kw(t, "INTERSECT") || is_kw(t, "EXCEPT");
}

// Words of an outer join before JOIN: the table after them may be null-extended.
bool outer_join_word(const Token& t) {
  return is_kw(t, "LEFT") || is_kw(t, "RIGHT") || is_kw(t, "FULL") || is_kw(t, "OUTER");
}

// A comparison operator.
bool comparison(const Token& t) {
  return is_op(t, "=") || is_op(t, "<>") || is_op(t, "!=") || is_op(t, "<") || is_op(t, ">") || is_op(t, "<=") ||
         is_op(t, ">=");
}

// Table-expression words of the backend that the dialect allows as aliases.
bool keyword_alias(const Token& t) { return t.kind == Token::kIdent && (t.upper == "OUTER" || t.upper == "INNER"); }

struct Frame {
  bool from_list = false;         // inside a FROM list (or after JOIN)
  bool expect_table = false;      // a table reference comes next
  bool after_table = false;       // a table reference was just written (alias may follow)
  Access access = Access::kRead;  // access the next table reference needs
  bool values_list = false;       // this level is the VALUES (...) of an INSERT
  int item = 0;                   // VALUES: index of the current item
  bool table_group = false;       // this level is "(a JOIN b ...)" in a FROM list, not a query
  bool raw_list = false;          // this level is the list of "rawcol [NOT] IN (...)"
  // The query block at this level (the current member of a compound): the
  // conditions that limit its tables of shared rows to the rights holder's
  // own (own_rows_condition), put before its WHERE condition or as the
  // whole WHERE clause.
  std::vector<std::string> own_rows;
  bool where_open = false;  // "WHERE own AND (" written: ")" still to come
  bool block_done = false;  // the block's WHERE (or its place) is past
  // The tables this level's FROM list names: the name they go by in the
  // statement (alias, else the written name) and the object.
  std::vector<std::pair<std::string, ObjectRef>> tables;
  // Row ids.  query_block: this level holds a query block of its own (the
  // statement's level, or "(SELECT" / "(WITH").  sources: what the FROM
  // list of its current member reads, by the name it goes by ("" for a
  // query without alias), and whether that has row ids (a table has; a
  // query, a view and a table read through a query of its own rows have
  // none).  row_ids: the qualifiers ("" for none) of the ROWIDs the member
  // names, checked against its sources once its FROM list is known.
  bool query_block = false;
  bool query_in_from = false;  // this level is "(SELECT ...)" in a FROM list
  bool from_seen = false;      // the current member's FROM is past (its select list ended)
  bool row_id_item = false;    // the first member's select list has an item named ROWID
  bool later_member = false;   // a compound's second member or a later one is read
  std::vector<std::pair<std::string, bool>> sources;
  std::vector<std::string> row_ids;
};

class Rewriter {
 public:
  Rewriter(vci::Session* s, const std::vector<Token>& toks, Translation* out) : s_(s), t_(toks), out_(out) {}

  int run();
  // Keeps the VALUES row of an INSERT for multi_row_sql only when every
  // parameter lies in it and nothing but white space follows it.
  void finish_row();

 private:
  int table_reference(size_t* i);
  int bind(size_t i);
  int16_t fed_type(size_t i) const;
  int raw_literal(size_t i);
  void text_like(size_t i);
  template <typename Wanted>
  bool column_of(const std::string& qualifier, const std::string& column, Wanted wanted);
  bool text_column(const std::string& qualifier, const std::string& column);
  bool raw_column(const std::string& qualifier, const std::string& column);
  bool compared_raw();
  bool raw_column_at(size_t c);
  bool raw_in_list();
  bool raw_compared_after(size_t i);
  bool in_raw_list(size_t i);
  size_t before(size_t i) const;
  void open_where(Frame& f);
  void end_block(Frame& f);
  int check_row_ids(size_t level);
  void emit(std::string_view text) { out_->sql.append(text); }
  // Text of our own between what was written and what follows, apart from
  // both: on a line of its own when the statement's text ended in a "--"
  // comment.
  void emit_after(const std::string& text) {
    emit(line_comment_ ? "\n" : " ");
    emit(text);
    emit(" ");
    line_comment_ = false;
  }
  size_t next(size_t i) const { return next_significant(t_, i + 1); }

  vci::Session* s_;                           // session whose user resolves names
  const std::vector<Token>& t_;               // the statement's tokens
  Translation* out_;                          // result being built
  std::vector<Frame> frames_;                 // one per parenthesis level
  std::map<std::string, size_t> bind_index_;  // bind name -> slot
  std::string verb_;                          // first word: SELECT, INSERT, UPDATE, DELETE
  bool dml_target_pending_ = false;           // INSERT INTO / UPDATE / DELETE: target next
  std::vector<ColumnDef> target_cols_;        // columns of the DML target table
  std::vector<std::string> insert_cols_;      // INSERT column list (empty: all)
  std::vector<ParamUse> params_;              // where every parameter was written
  bool line_comment_ = false;                 // the text written last is a "--" comment still open
  bool row_open_ = false;                     // inside the VALUES row of an INSERT
  bool values_seen_ = false;                  // a VALUES row has opened at level 0
  bool in_set_ = false;                       // inside UPDATE ... SET at level 0
  size_t prev_ = 0, prev2_ = 0;               // the two previous significant tokens
  std::vector<size_t> at_;                    // where each significant token's text begins in out_->sql
};

void Rewriter::finish_row() {
  Translation& tr = *out_;
  bool whole =
      tr.row_begin < tr.row_end && !row_open_ && tr.sql.find_first_not_of(" \t\r\n", tr.row_end) == std::string::npos;
  for (const ParamUse& p : params_)
    if (p.offset < tr.row_begin || p.offset >= tr.row_end) whole = false;
  if (whole) {
    tr.row_params = params_;
  } else {
    tr.row_begin = tr.row_end = 0;
    tr.row_params.clear();
  }
}

int Rewriter::table_reference(size_t* pi) {
  size_t i = *pi;
  std::string owner, name = name_of(t_[i]);
  size_t last = i;
  size_t j = next(i);
  if (is_op(t_[j], ".")) {
    size_t k = next(j);
    if (t_[k].kind != Token::kIdent && t_[k].kind != Token::kQuoted) {
      out_->detail = std::string(t_[i].text);
      return kInvalidTableName;
    }
    owner = name;
    name = name_of(t_[k]);
    last = k;
  }
  j = next(last);
  if (is_op(t_[j], "@")) {
    out_->detail = name;
    return kRemoteDb;
  }
  Frame& f = frames_.back();
  ObjectRef obj;
  int rc =
      catalogue_resolve(session_catalogue_conn(s_), s_->rights_user, s_->rights_admin, owner, name, f.access, &obj);
  if (rc != 0) {
    out_->detail = owner.empty() ? name : owner + "." + name;
    return rc;
  }
  if (dml_target_pending_) {
    target_cols_ = catalogue_columns(session_catalogue_conn(s_), obj.owner, obj.name);
    dml_target_pending_ = false;
  }
  // The written name becomes the alias when the statement gives none, so
  // that "docs.ID" keeps working.
  bool has_alias =
      (t_[j].kind == Token::kIdent && !clause_word(t_[j]) && !(keyword_alias(t_[j]) && is_kw(t_[next(j)], "JOIN"))) ||
      t_[j].kind == Token::kQuoted;
  // Quoted: it may be a backend keyword.
  const std::string alias = quote_ident(has_alias ? name_of(t_[j]) : name);
  // A table whose rows belong to different users shows a rights holder who
  // is no administrator only its own rows.  The query block (or the change)
  // that names it is limited to them by a condition on its WHERE clause, so
  // that the table stays itself (its row id, its columns for "*").  Where
  // a condition in WHERE would also drop the rows an outer join makes
  // without it, or where no query block is at hand (a table in
  // parentheses), the table is read through a query of those rows instead.
  // A row an INSERT writes is no reach of a condition: the backend checks
  // it where ordinary users write (catalogue_install_row_checks).
  const std::string internal = quote_ident(internal_name(obj.owner, obj.name));
  const std::string own = own_rows_condition(s_, obj, alias);
  size_t after = has_alias ? next(j) : j;  // what follows the reference
  if (is_kw(t_[after], "NATURAL")) after = next(after);
  const bool null_extended = (is_kw(t_[prev_], "JOIN") && outer_join_word(t_[prev2_])) || is_kw(t_[after], "RIGHT") ||
                             is_kw(t_[after], "FULL");
  const bool own_query = !own.empty() && f.access == Access::kRead && (f.table_group || null_extended);
  if (own_query) {
    emit("(SELECT * FROM " + internal + " AS \"VLM_R\" WHERE " + own_rows_condition(s_, obj, "\"VLM_R\"") + ")");
  } else {
    emit(internal);
    if (!own.empty() && f.access != Access::kInsert) f.own_rows.push_back(own);
  }
  // An INSERT's target is no source of the query that feeds it.
  if (f.access != Access::kInsert)
    f.sources.emplace_back(has_alias ? name_of(t_[j]) : name, !own_query && obj.kind != "VIEW");
  // A DML target takes its alias after AS in the backend's grammar.
  emit(f.access == Access::kRead ? " " : " AS ");
  emit(alias);
  f.tables.emplace_back(has_alias ? name_of(t_[j]) : name, obj);
  if (has_alias) last = j;
  *pi = last;
  f.expect_table = false;
  f.after_table = true;
  f.access = Access::kRead;
  return 0;
}

int Rewriter::bind(size_t i) {
  const std::string& name = t_[i].upper;
  auto it = bind_index_.find(name);
  size_t slot;
  if (it == bind_index_.end()) {
    slot = out_->binds.size();
    bind_index_[name] = slot;
    out_->binds.push_back(BindSlot{name, 0});
  } else {
    slot = it->second;
  }
  const std::string spelled = s_->conn->dialect().parameter(slot + 1);
  params_.push_back(ParamUse{out_->sql.size(), spelled.size(), slot});
  emit(spelled);
  if (const int16_t type = fed_type(i); type != 0) out_->binds[slot].column_type = type;
  return 0;
}

// The internal type of the target column that the value at token i (a
// bind or a literal) feeds alone: a VALUES item, or "col = value" in
// UPDATE SET; 0 when it feeds none.
int16_t Rewriter::fed_type(size_t i) const {
  const Frame& f = frames_.back();
  size_t after = next(i);
  bool alone =
      is_op(t_[after], ",") || is_op(t_[after], ")") || t_[after].kind == Token::kEnd || is_kw(t_[after], "WHERE");
  std::string column;
  if (f.values_list && alone && (is_op(t_[prev_], "(") || is_op(t_[prev_], ","))) {
    size_t k = static_cast<size_t>(f.item);
    if (!insert_cols_.empty()) {
      if (k < insert_cols_.size()) column = insert_cols_[k];
    } else if (k < target_cols_.size()) {
      column = target_cols_[k].name;
    }
  } else if (in_set_ && frames_.size() == 1 && alone && is_op(t_[prev_], "=") &&
             (t_[prev2_].kind == Token::kIdent || t_[prev2_].kind == Token::kQuoted)) {
    column = name_of(t_[prev2_]);
  }
  if (!column.empty())
    for (const ColumnDef& c : target_cols_)
      if (c.name == column) return c.type;
  return 0;
}

// The text literal at token i.  Into a RAW or LONG RAW column, or compared
// with one, it stands for the bytes its hexadecimal digits spell, as a
// text bound there does: written as it is, the column kept the digits
// themselves as text (twice as long, and unequal to the same value bound).
// Digits of odd number or anything else fail with 1465.
int Rewriter::raw_literal(size_t i) {
  const Token& t = t_[i];
  const int16_t type = fed_type(i);
  if (type != 23 && type != 24 && !compared_raw() && !raw_compared_after(i) && !in_raw_list(i)) {
    emit(t.text);
    return 0;
  }
  const std::string_view digits = t.text.substr(1, t.text.size() - 2);
  const bool hex =
      digits.size() % 2 == 0 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  if (!hex) {
    out_->detail = std::string(t.text);
    return kBadHex;
  }
  emit(s_->conn->dialect().raw_literal(std::string(digits)));
  return 0;
}

// The significant token before token i (t_.size() when none).
size_t Rewriter::before(size_t i) const {
  while (i > 0)
    if (significant(t_[--i])) return i;
  return t_.size();
}

// Whether `column` (qualified by `qualifier`, or not) is a column of text
// (VARCHAR2, CHAR) of a table that the FROM list of the nearest level
// naming tables names (this level, or the query block around a condition
// in parentheses), and of no other table there.
bool Rewriter::text_column(const std::string& qualifier, const std::string& column) {
  return column_of(qualifier, column, [](int16_t type) { return type == 1 || type == 96; });
}

// Whether `column` is a RAW or LONG RAW column, as text_column finds it.
bool Rewriter::raw_column(const std::string& qualifier, const std::string& column) {
  return column_of(qualifier, column, [](int16_t type) { return type == 23 || type == 24; });
}

// Whether `column` (qualified by `qualifier`, or not) is a column of a type
// `wanted` takes, of a table that the FROM list of the nearest level naming
// tables names (this level, or the query block around a condition in
// parentheses), and of no other table there.
template <typename Wanted>
bool Rewriter::column_of(const std::string& qualifier, const std::string& column, Wanted wanted) {
  auto level = frames_.rbegin();
  while (level != frames_.rend() && level->tables.empty()) ++level;
  if (level == frames_.rend()) return false;
  int yes = 0, other = 0;
  for (const auto& [name, obj] : level->tables) {
    if (!qualifier.empty() && name != qualifier) continue;
    for (const ColumnDef& c : catalogue_columns(session_catalogue_conn(s_), obj.owner, obj.name))
      if (c.name == column) ++(wanted(c.type) ? yes : other);
  }
  return yes == 1 && other == 0;
}

// Whether the literal just met ends "[qualifier.]column op 'literal'"
// with a comparison op and a RAW or LONG RAW column of the block's tables.
bool Rewriter::compared_raw() { return comparison(t_[prev_]) && raw_column_at(prev2_); }

// Whether token c ends "[qualifier.]column" naming a RAW or LONG RAW
// column of the block's tables.
bool Rewriter::raw_column_at(size_t c) {
  if (c >= t_.size() || !is_name(t_[c]) || (t_[c].kind == Token::kIdent && clause_word(t_[c]))) return false;
  std::string qualifier;
  size_t b = before(c);
  if (b < t_.size() && is_op(t_[b], ".")) {
    size_t q = before(b);
    if (q >= t_.size() || !is_name(t_[q])) return false;
    qualifier = name_of(t_[q]);
  }
  return raw_column(qualifier, name_of(t_[c]));
}

// Whether the literal at token i begins "'literal' op [qualifier.]column"
// with a comparison op and a RAW or LONG RAW column of the block's tables,
// each side alone: compared_raw written the other way round.
bool Rewriter::raw_compared_after(size_t i) {
  const Token& p = t_[prev_];
  if (!(is_op(p, "(") || is_op(p, ",") || p.kind == Token::kIdent)) return false;
  const size_t op = next(i);
  if (!comparison(t_[op])) return false;
  size_t c = next(op);  // the column's last name
  if (is_op(t_[next(c)], ".")) c = next(next(c));
  const Token& a = t_[next(c)];
  if (!(a.kind == Token::kEnd || a.kind == Token::kIdent || is_op(a, ")") || is_op(a, ",") || is_op(a, ";")))
    return false;
  return raw_column_at(c);
}

// Whether the literal at token i stands alone in the list of a RAW
// column's IN (raw_in_list).
bool Rewriter::in_raw_list(size_t i) {
  return frames_.back().raw_list && (is_op(t_[prev_], "(") || is_op(t_[prev_], ",")) &&
         (is_op(t_[next(i)], ",") || is_op(t_[next(i)], ")"));
}

// Whether the parenthesis just met opens the list of
// "[qualifier.]column [NOT] IN (" on a RAW or LONG RAW column of the
// block's tables: its text literals stand for bytes as in compared_raw.
bool Rewriter::raw_in_list() {
  if (!is_kw(t_[prev_], "IN")) return false;
  return raw_column_at(is_kw(t_[prev2_], "NOT") ? before(prev2_) : prev2_);
}

// Bind i was just written.  When it ends "column LIKE :bind" on a column
// of text of the block's tables, standing alone (after WHERE, ON, HAVING,
// AND, OR, NOT or "(", and before AND, OR, ")" or the end of the clause:
// no ESCAPE, no operator that would take the column or the bind), the
// dialect's form of that condition replaces what was written, so that
// one prepared statement serves every pattern.
void Rewriter::text_like(size_t i) {
  if (!is_kw(t_[prev_], "LIKE")) return;
  const size_t column = prev2_;
  const Token& c = t_[column];
  if (!is_name(c) || (c.kind == Token::kIdent && (clause_word(c) || is_kw(c, "NOT")))) return;
  size_t first = column;
  size_t b = before(column);
  std::string qualifier;
  if (b < t_.size() && is_op(t_[b], ".")) {
    first = before(b);
    if (first >= t_.size() || !is_name(t_[first])) return;
    qualifier = name_of(t_[first]);
    b = before(first);
    if (b < t_.size() && is_op(t_[b], ".")) return;  // owner.table.column
  }
  if (b >= t_.size()) return;
  const Token& lead = t_[b];
  if (!(is_op(lead, "(") || is_kw(lead, "WHERE") || is_kw(lead, "ON") || is_kw(lead, "HAVING") || is_kw(lead, "AND") ||
        is_kw(lead, "OR") || is_kw(lead, "NOT")))
    return;
  // "x BETWEEN a AND column LIKE :b" is no condition of its own.
  if (is_kw(lead, "AND")) {
    int depth = 0;
    for (size_t k = before(b); k < t_.size(); k = before(k)) {
      const Token& t = t_[k];
      if (is_op(t, ")")) ++depth;
      if (is_op(t, "(") && depth-- == 0) break;
      if (depth > 0) continue;
      if (is_kw(t, "BETWEEN")) return;
      if (is_kw(t, "AND") || is_kw(t, "OR") || is_kw(t, "WHERE") || is_kw(t, "ON") || is_kw(t, "HAVING")) break;
    }
  }
  const Token& after = t_[next(i)];
  if (!(after.kind == Token::kEnd || is_op(after, ")") || is_op(after, ";") || is_kw(after, "AND") ||
        is_kw(after, "OR") || block_end_word(after)))
    return;
  if (!text_column(qualifier, name_of(c))) return;
  std::string written = out_->sql.substr(at_[first], at_[prev_] - at_[first]);
  if (written.find("--") != std::string::npos || written.find("/*") != std::string::npos) return;
  written.erase(written.find_last_not_of(" \t\r\n") + 1);
  const std::string parameter = out_->sql.substr(at_[i]);
  out_->sql.erase(at_[first]);
  emit(s_->conn->dialect().text_like(written, parameter));
  params_.back().offset = out_->sql.rfind(parameter);
}

// The WHERE of the query block at this level: its own-rows conditions come
// first, the block's condition after them in parentheses.
void Rewriter::open_where(Frame& f) {
  std::string conds;
  for (const std::string& c : f.own_rows) conds += c + " AND ";
  emit(" " + conds + "(");
  f.where_open = true;
}

// The query block at this level ends here: its WHERE is closed, or, when it
// had none, its own-rows conditions become its WHERE clause.
void Rewriter::end_block(Frame& f) {
  if (f.where_open) {
    emit_after(")");
  } else if (!f.own_rows.empty() && !f.block_done) {
    std::string conds;
    for (const std::string& c : f.own_rows) conds += (conds.empty() ? "" : " AND ") + c;
    emit_after("WHERE " + conds);
  }
  f.where_open = false;
  f.block_done = true;
}

// The ROWIDs the query block at frame `level` names, now that its FROM list
// is read: one naming a source of that list that has no row ids (a query,
// a view), or standing unqualified where such a source is all the list
// reads, answers 904, since the backend would give NULL for every row.
// One the list does not resolve (a correlated reference, or a block that
// reads nothing) is left to the query block around it.
int Rewriter::check_row_ids(size_t level) {
  Frame& f = frames_[level];
  size_t outer = level;  // the query block around this one; `level` when there is none
  for (size_t k = level; k-- > 0;)
    if (frames_[k].query_block) {
      outer = k;
      break;
    }
  for (const std::string& qualifier : f.row_ids) {
    const std::pair<std::string, bool>* source = nullptr;
    if (qualifier.empty()) {
      if (f.sources.size() == 1) source = &f.sources.front();
      if (!f.sources.empty() && (source == nullptr || source->second)) continue;
    } else {
      for (const auto& s : f.sources)
        if (s.first == qualifier) source = &s;
    }
    if (source != nullptr && !source->second) {
      out_->detail = "ROWID of " + (source->first.empty() ? std::string("a query without alias") : source->first) +
                     ": a query or a view in a FROM list has no row ids";
      return kInvalidIdentifier;
    }
    if (source == nullptr && outer < level) frames_[outer].row_ids.push_back(qualifier);
  }
  f.row_ids.clear();
  return 0;
}

int Rewriter::run() {
  frames_.push_back(Frame{});
  frames_.back().query_block = true;
  at_.assign(t_.size(), 0);
  size_t first = next_significant(t_, 0);
  verb_ = t_[first].upper;
  for (size_t i = 0; i < t_.size(); ++i) {
    const Token& t = t_[i];
    if (t.kind == Token::kEnd) break;
    if (!significant(t)) {
      emit(t.text);
      if (t.kind == Token::kComment)
        line_comment_ = t.text.substr(0, 2) == "--";
      else if (t.text.find('\n') != std::string_view::npos)
        line_comment_ = false;
      continue;
    }
    line_comment_ = false;
    at_[i] = out_->sql.size();
    Frame& f = frames_.back();
    int rc = 0;
    if (block_end_word(t) || is_op(t, ")")) {
      // The block at this level ends: a compound's next member is a block
      // of its own.
      end_block(f);
      if (compound_word(t)) {
        if ((rc = check_row_ids(frames_.size() - 1)) != 0) return rc;
        f.own_rows.clear();
        f.block_done = false;
        f.sources.clear();
        f.from_seen = false;
        f.later_member = true;
      }
    }
    if (f.expect_table && (t.kind == Token::kIdent || t.kind == Token::kQuoted) && !clause_word(t)) {
      rc = table_reference(&i);
    } else if (t.kind == Token::kBind) {
      rc = bind(i);
      if (rc == 0) text_like(i);
    } else if (is_op(t, "(")) {
      // VALUES (...), and each further row of "VALUES (...), (...)".
      bool values = frames_.size() == 1 && (is_kw(t_[prev_], "VALUES") || (values_seen_ && is_op(t_[prev_], ",")));
      values_seen_ = values_seen_ || values;
      if (values && verb_ == "INSERT" && out_->row_begin == out_->row_end) {
        out_->row_begin = out_->sql.size();
        row_open_ = true;
      }
      emit(t.text);
      bool subquery_in_from = f.expect_table;
      if (subquery_in_from) {
        f.expect_table = false;
        f.after_table = true;
      }
      // INSERT INTO t (a, b): the column list.
      if (verb_ == "INSERT" && frames_.size() == 1 && f.after_table && !values && !subquery_in_from &&
          !is_kw(t_[next(i)], "SELECT")) {
        size_t k = next(i);
        while (t_[k].kind == Token::kIdent || t_[k].kind == Token::kQuoted) {
          insert_cols_.push_back(name_of(t_[k]));
          k = next(k);
          if (!is_op(t_[k], ",")) break;
          k = next(k);
        }
      }
      const bool raw_list = raw_in_list();
      frames_.push_back(Frame{});
      frames_.back().values_list = values;
      frames_.back().raw_list = raw_list;
      frames_.back().query_block = is_kw(t_[next(i)], "SELECT") || is_kw(t_[next(i)], "WITH");
      if (subquery_in_from) {
        // "(name)" or "(a JOIN b)" in a FROM list is a table reference too,
        // never a name to hand to the backend unresolved.
        const bool query = frames_.back().query_block;
        frames_.back().from_list = !query;
        frames_.back().expect_table = !query;
        frames_.back().table_group = !query;
        frames_.back().query_in_from = query;
      }
    } else if (is_op(t, ")")) {
      emit(t.text);
      if (frames_.size() > 1) {
        if ((rc = check_row_ids(frames_.size() - 1)) != 0) return rc;
        Frame inner = std::move(frames_.back());
        frames_.pop_back();
        // What the FROM list around reads: a query by its alias, the
        // tables of "(a JOIN b)" by their own names.
        const Token& a = t_[next(i)];
        if (inner.query_in_from)
          frames_.back().sources.emplace_back(
              (a.kind == Token::kIdent && !clause_word(a) && !(keyword_alias(a) && is_kw(t_[next(next(i))], "JOIN"))) ||
                      a.kind == Token::kQuoted
                  ? name_of(a)
                  : std::string(),
              inner.row_id_item);
        if (inner.table_group)
          for (auto& source : inner.sources) frames_.back().sources.push_back(std::move(source));
      }
      if (row_open_ && frames_.size() == 1) {
        out_->row_end = out_->sql.size();
        row_open_ = false;
      }
    } else if (is_op(t, ",")) {
      emit(t.text);
      if (f.values_list) ++f.item;
      if (f.from_list && f.after_table) {
        f.expect_table = true;
        f.after_table = false;
      }
    } else if (is_op(t, ";")) {
      if (frames_.size() != 1 || t_[next(i)].kind != Token::kEnd) {
        out_->detail = "text after ';'";
        return kNotEnded;
      }
    } else if (dml_word(t) && !(frames_.size() == 1 && i == first)) {
      // A change anywhere but first (after WITH, in an upsert's DO UPDATE)
      // would name its target unresolved, or change rows with another
      // privilege than the one checked.
      out_->detail = std::string(t.text);
      return kInvalidSql;
    } else if (t.kind == Token::kIdent && t.upper == "WHERE" && !f.own_rows.empty() && !f.where_open && !f.block_done) {
      // The block reaches the holder's own rows only.
      emit(t.text);
      open_where(f);
      f.from_list = false;
      f.expect_table = false;
      f.after_table = false;
    } else if (t.kind == Token::kIdent && t.upper == "FROM") {
      emit(t.text);
      f.from_seen = true;
      f.from_list = true;
      f.expect_table = true;
      f.after_table = false;
      f.access = (verb_ == "DELETE" && frames_.size() == 1 && dml_target_pending_) ? Access::kDelete : Access::kRead;
    } else if (t.kind == Token::kIdent && t.upper == "JOIN") {
      emit(t.text);
      f.from_list = true;
      f.expect_table = true;
      f.after_table = false;
    } else if (frames_.size() == 1 && i == first && dml_word(t)) {
      // INSERT INTO, UPDATE target, DELETE [FROM] target: the backend's
      // conflict clauses ("INSERT OR REPLACE", "UPDATE OR ...") would
      // delete rows on an INSERT or UPDATE privilege, and are no dialect.
      if ((t.upper == "INSERT" && !is_kw(t_[next(i)], "INTO")) || is_kw(t_[next(i)], "OR")) {
        out_->detail = std::string(t_[next(i)].text);
        return t.upper == "INSERT" ? kMissingInto : kInvalidSql;
      }
      emit(t.text);
      dml_target_pending_ = true;
      if (t.upper == "UPDATE") {
        f.expect_table = true;
        f.access = Access::kUpdate;
      } else if (t.upper == "DELETE" && !is_kw(t_[next(i)], "FROM")) {
        emit(" FROM");  // "delete T where": the dialect's FROM is optional
        f.from_list = true;
        f.expect_table = true;
        f.access = Access::kDelete;
      }
    } else if (t.kind == Token::kIdent && t.upper == "INTO" && verb_ == "INSERT" && frames_.size() == 1) {
      emit(t.text);
      f.expect_table = true;
      f.access = Access::kInsert;
    } else if (t.kind == Token::kIdent && clause_word(t)) {
      emit(t.text);
      f.from_list = false;
      f.expect_table = false;
      f.after_table = false;
      if (frames_.size() == 1 && verb_ == "UPDATE") in_set_ = t.upper == "SET";
    } else if ((t.kind == Token::kIdent || t.kind == Token::kQuoted) && is_op(t_[next(i)], ".")) {
      // OWNER.TABLE.COL: the owner goes (the table is known by its alias).
      size_t a = next(i), b = next(a), c = next(b), d = next(c);
      if ((t_[b].kind == Token::kIdent || t_[b].kind == Token::kQuoted) && is_op(t_[c], ".") &&
          (t_[d].kind == Token::kIdent || t_[d].kind == Token::kQuoted)) {
        i = b;
        prev2_ = prev_;
        prev_ = a;
        emit(t_[b].kind == Token::kQuoted ? t_[b].text : std::string_view(quote_ident(t_[b].upper)));
        continue;
      }
      if (keyword_alias(t))
        emit(quote_ident(t.upper));
      else
        emit(t.text);
    } else if (t.kind == Token::kIdent && t.upper == "IN" &&
               (t_[next(i)].kind == Token::kIdent || t_[next(i)].kind == Token::kQuoted)) {
      // "x IN name" (a table without a list) is not of the dialect, and the
      // backend would read the name as a table unresolved.
      out_->detail = "IN without a list";
      return kMissingLeftParen;
    } else if (is_op(t, "?") || is_op(t, "@") || is_op(t, "[") || is_op(t, "]")) {
      // Parameters and quoting of the backend's own syntax stay out: binds
      // are ":name" only, and every parameter is one the translator numbered.
      out_->detail = std::string(t.text);
      return kBadCharacter;
    } else if (t.kind == Token::kIdent && t.upper == "ROWID") {
      emit(s_->conn->dialect().row_id());  // the dialect's row address, as the backend names it
      // Checked against the FROM list of its query block once that is read.
      std::string qualifier;
      if (const size_t dot = before(i); dot < t_.size() && is_op(t_[dot], "."))
        if (const size_t q = before(dot); q < t_.size() && is_name(t_[q])) qualifier = name_of(t_[q]);
      size_t level = frames_.size() - 1;
      while (level > 0 && !frames_[level].query_block) --level;
      frames_[level].row_ids.push_back(qualifier);
      // An item of the first select list named ROWID (the row id, or an
      // alias) is a column of that name, which a query around reads.
      const Token& after = t_[next(i)];
      if (f.query_block && !f.from_seen && !f.later_member && (is_op(after, ",") || is_kw(after, "FROM")))
        f.row_id_item = true;
    } else if (t.kind == Token::kString && t.text == "''") {
      emit("NULL");  // the dialect's empty string is NULL
    } else if (t.kind == Token::kString && t.text.size() >= 2 && t.text.front() == '\'') {
      rc = raw_literal(i);
    } else {
      emit(t.text);
    }
    if (rc != 0) return rc;
    prev2_ = prev_;
    prev_ = i;
  }
  end_block(frames_.front());
  return check_row_ids(0);
}

}  // namespace

std::string own_rows_condition(vci::Session* s, const ObjectRef& obj, const std::string& row) {
  RowOwner owner;
  if (s->rights_admin || !catalogue_row_owner(obj, &owner)) return {};
  return catalogue_row_owned(owner, row, sql_literal(s->rights_user), std::to_string(s->audsid));
}

StatementKind classify(const std::vector<Token>& toks) {
  const Token& t = toks[next_significant(toks, 0)];
  if (is_op(t, "(")) return StatementKind::kQuery;
  const std::string& w = t.upper;
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE") return StatementKind::kDml;
  if (w == "BEGIN" || w == "DECLARE") return StatementKind::kBlock;
  if (w == "COMMIT") return StatementKind::kCommit;
  if (w == "ROLLBACK") return StatementKind::kRollback;
  if (w == "ALTER") {
    size_t i = next_significant(toks, next_significant(toks, 0) + 1);
    if (is_kw(toks[i], "SESSION")) return StatementKind::kSession;
    return StatementKind::kDdl;
  }
  if (w == "CREATE" || w == "DROP" || w == "TRUNCATE" || w == "GRANT" || w == "REVOKE") return StatementKind::kDdl;
  return StatementKind::kQuery;
}

namespace {

// Literals of this many digits at most are taken out of a text's shape.
constexpr std::size_t kLiteralDigits = 18;
// The first number that stands for a literal while a shape is translated;
// they all have kLiteralDigits digits.
constexpr std::uint64_t kFirstMark = 700000000000000000;

// An integer literal written as digits alone.
bool plain_integer(const Token& t) {
  if (t.kind != Token::kNumber || t.text.empty() || t.text.size() > kLiteralDigits) return false;
  for (char c : t.text)
    if (c < '0' || c > '9') return false;
  return true;
}

int translate_text(vci::Session* s, const std::vector<Token>& toks, Translation* out);

// True when every literal of `form` (form.literals set) stands in its
// backend text where a parameter means what the literal does: right after
// a comparison operator, in a WHERE, ON or HAVING condition or a SET
// assignment of its own query block.  Elsewhere a parameter can change the
// statement: a select list names its columns by their text, ORDER BY and
// GROUP BY take a number for a position, a row limit's bound shapes the
// plan.
bool literals_are_values(const Translation& form) {
  std::vector<Token> toks;
  if (lex(form.sql, &toks) != 0) return false;
  static const char* const kClauses[] = {"SELECT", "FROM",      "WHERE",  "ON",    "HAVING",    "GROUP",
                                         "ORDER",  "LIMIT",     "OFFSET", "SET",   "VALUES",    "UNION",
                                         "EXCEPT", "INTERSECT", "INTO",   "USING", "RETURNING", "WINDOW"};
  static const char* const kComparisons[] = {"=", "<>", "!=", "<", "<=", ">", ">="};
  std::vector<std::string_view> clauses{""};  // the clause each open parenthesis stands in, innermost last
  const Token* prev = nullptr;                // the significant token before
  std::size_t next = 0;                       // the literal looked for next (form.literals by offset)
  for (const Token& t : toks) {
    if (!significant(t) || t.kind == Token::kEnd) continue;
    const std::size_t at = static_cast<std::size_t>(t.text.data() - form.sql.data());
    if (next < form.literals.size() && at == form.literals[next].offset) {
      const std::string_view clause = clauses.back();
      bool compared = false;
      if (prev != nullptr && prev->kind == Token::kOp)
        for (const char* op : kComparisons) compared = compared || prev->text == op;
      if (!compared || !(clause == "WHERE" || clause == "ON" || clause == "HAVING" || clause == "SET")) return false;
      ++next;
    } else if (t.kind == Token::kOp && t.text == "(") {
      clauses.push_back(clauses.back());
    } else if (t.kind == Token::kOp && t.text == ")") {
      if (clauses.size() > 1) clauses.pop_back();
    } else if (t.kind == Token::kIdent) {
      for (const char* c : kClauses)
        if (t.upper == c) clauses.back() = c;
    }
    prev = &t;
  }
  return next == form.literals.size();
}

// The translation of a shape (form.literals set) with `values` in the
// literals' places; every offset moved as the texts' lengths differ.
void fill_literals(const Translation& form, const std::vector<std::string_view>& values, Translation* out) {
  *out = form;
  out->literals.clear();
  std::vector<std::pair<std::size_t, std::ptrdiff_t>> moves;  // from this offset of form.sql on, this shift
  std::ptrdiff_t shift = 0;
  std::size_t at = 0;
  out->sql.clear();
  for (const ParamUse& u : form.literals) {
    out->sql.append(form.sql, at, u.offset - at);
    out->sql.append(values[u.slot]);
    at = u.offset + u.length;
    shift += static_cast<std::ptrdiff_t>(values[u.slot].size()) - static_cast<std::ptrdiff_t>(u.length);
    moves.emplace_back(at, shift);
  }
  out->sql.append(form.sql, at, std::string::npos);
  auto moved = [&](std::size_t offset) {
    std::ptrdiff_t by = 0;
    for (const auto& [from, s] : moves)
      if (offset >= from) by = s;
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + by);
  };
  out->row_begin = moved(form.row_begin);
  out->row_end = moved(form.row_end);
  for (ParamUse& p : out->row_params) p.offset = moved(p.offset);
  if (!form.shared_sql.empty())
    for (std::string_view v : values) {
      std::int64_t n = 0;
      for (char c : v) n = n * 10 + (c - '0');  // at most kLiteralDigits digits
      out->values.push_back(n);
    }
}

// The translation of the shape of `toks` (its integer literals replaced by
// numbers of kLiteralDigits digits that it does not hold), with where each
// of them stands in the backend's text.  False when a literal does not
// stand there exactly once, as written, or the shape does not translate.
bool translate_shape(vci::Session* s, const std::vector<Token>& toks, Translation* form) {
  std::string text;
  std::vector<std::string> marks;
  for (const Token& t : toks) {
    if (t.kind == Token::kEnd) break;
    if (!plain_integer(t)) {
      text.append(t.text);
      continue;
    }
    marks.push_back(std::to_string(kFirstMark + marks.size()));
    text += marks.back();
  }
  std::vector<Token> shape;
  if (lex(text, &shape) != 0 || translate_text(s, shape, form) != 0) return false;
  auto digit = [&](std::size_t i) { return i < form->sql.size() && form->sql[i] >= '0' && form->sql[i] <= '9'; };
  for (std::size_t k = 0; k < marks.size(); ++k) {
    std::size_t found = std::string::npos;
    for (std::size_t at = form->sql.find(marks[k]); at != std::string::npos; at = form->sql.find(marks[k], at + 1)) {
      if ((at > 0 && digit(at - 1)) || digit(at + marks[k].size())) continue;
      if (found != std::string::npos) return false;
      found = at;
    }
    if (found == std::string::npos) return false;
    form->literals.push_back(ParamUse{found, marks[k].size(), k});
  }
  std::sort(form->literals.begin(), form->literals.end(),
            [](const ParamUse& a, const ParamUse& b) { return a.offset < b.offset; });
  // Literals that are all values are bound instead (parameter slots after
  // the statement's binds, literal k in slot binds.size() + k + 1); not in
  // a statement that inserts many rows at once (multi_row_sql numbers
  // every parameter by its row).
  if (form->row_begin == form->row_end && literals_are_values(*form)) {
    const SqlDialect& dialect = s->conn->dialect();
    std::size_t at = 0;
    for (const ParamUse& u : form->literals) {
      form->shared_sql.append(form->sql, at, u.offset - at);
      form->shared_sql += dialect.parameter(form->binds.size() + u.slot + 1);
      at = u.offset + u.length;
    }
    form->shared_sql.append(form->sql, at, std::string::npos);
  }
  return true;
}

}  // namespace

int translate_dml(vci::Session* s, const std::vector<Token>& toks, Translation* out) {
  std::string shape;  // the text, each integer literal a byte that no text that lexes holds
  std::vector<std::string_view> values;
  for (const Token& t : toks) {
    if (t.kind == Token::kEnd) break;
    if (plain_integer(t)) {
      shape += '\x01';
      values.push_back(t.text);
    } else {
      shape.append(t.text);
    }
  }
  std::uint64_t version = 0;
  if (values.empty() || s->cache_limit == 0 || session_catalogue_version(s, &version) != 0)
    return translate_text(s, toks, out);
  const std::string key = TranslationCache::key(shape, s->rights_user, s->rights_admin);
  if (const CachedTranslation* hit = s->translations.find(key, version)) {
    fill_literals(hit->tr, values, out);
    return 0;
  }
  Translation form;
  if (!translate_shape(s, toks, &form)) return translate_text(s, toks, out);
  s->translations.put(key, classify(toks), form, version);
  fill_literals(form, values, out);
  return 0;
}

namespace {

int translate_text(vci::Session* s, const std::vector<Token>& toks, Translation* out) {
  out->sql.clear();
  out->binds.clear();
  out->detail.clear();
  out->for_update = false;
  out->row_begin = out->row_end = 0;
  out->row_params.clear();
  out->literals.clear();
  out->shared_sql.clear();
  out->values.clear();
  const Token& first = toks[next_significant(toks, 0)];
  if (!(is_kw(first, "SELECT") || is_kw(first, "WITH") || is_op(first, "(") || is_kw(first, "INSERT") ||
        is_kw(first, "UPDATE") || is_kw(first, "DELETE"))) {
    out->detail = first.kind == Token::kEnd ? "empty statement" : std::string(first.text);
    return kInvalidSql;
  }
  // The form pass first; its text is tokenised again for the rewriter.
  std::string formed;
  FormFlags flags;
  int rc = rewrite_forms(s, toks, &formed, &flags, &out->detail);
  if (rc != 0) return rc;
  split_not_exists(s, &formed);
  std::vector<Token> formed_toks;
  rc = lex(formed, &formed_toks);
  if (rc != 0) {
    out->detail = "after rewriting the dialect's forms";
    return rc;
  }
  out->for_update = flags.for_update;
  Rewriter r(s, formed_toks, out);
  rc = r.run();
  if (rc != 0) return rc;
  r.finish_row();
  seek_number_list(s, out);
  bound_in_or_range(s, out);
  return 0;
}

}  // namespace

std::string multi_row_sql(const Translation& tr, std::size_t rows, const SqlDialect& dialect) {
  std::string sql = tr.sql.substr(0, tr.row_begin);
  const std::size_t slots = tr.binds.size();
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) sql += ", ";
    std::size_t at = tr.row_begin;
    for (const ParamUse& p : tr.row_params) {
      sql.append(tr.sql, at, p.offset - at);
      sql += dialect.parameter(r * slots + p.slot + 1);
      at = p.offset + p.length;
    }
    sql.append(tr.sql, at, tr.row_end - at);
  }
  sql.append(tr.sql, tr.row_end, std::string::npos);
  return sql;
}

}  // namespace vdb
