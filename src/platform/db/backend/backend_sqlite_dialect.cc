// How SQLite spells the dialect (see SqlDialect in backend.h).
//
// Parameters are "?n", a table's row is named by its rowid, LIMIT n keeps
// the first n rows.
//
// Column declarations.  SQLite chooses a column's affinity from its
// declared type text, and returns that text for result columns that are
// plain column references, so the declarations are made to give the right
// affinity and to name the dialect type for describe:
//
//   dialect type             declaration     affinity          describe
//   VARCHAR2(n), VARCHAR(n)  VARCHAR2(n)     TEXT              1, n
//   CHAR(n)                  CHAR(n)         TEXT              96, n
//   NUMBER, INTEGER ...      NUMBER          NUMERIC           2, 22
//   DATE                     DATE_TEXT       TEXT              12, 7
//   RAW(n)                   RAW_BLOB(n)     BLOB              23, n
//   LONG                     LONG_TEXT       TEXT              8, 0
//   LONG RAW                 LONG_RAW_BLOB   BLOB              24, 0
//
// Checks are CHECK constraints named for the code their failure answers
// ("VLM1401_TITLE"): the backend's error mapper reads the code and the
// column from the constraint's name, whatever the check's expression (a
// database made by an older build keeps the expressions it was made with).  A primary key added to an existing
// table is a unique index plus two triggers that refuse NULL in its
// columns with RAISE(ABORT, 'VLM-01400: ...'), which the error mapper reads
// like an application function's error; the rows written into a table that
// every user shares are checked by three such triggers, which refuse with
// 'VLM-01031: ...' a row that is not the writer's.
#include <cstdio>
#include <cstdlib>

#include "platform/db/backend/backend_sqlite.h"

namespace vdb {
namespace {

// `text` as an SQL string literal, its quotes doubled.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class SqliteDialect final : public SqlDialect {
 public:
  std::string parameter(std::size_t n) const override { return "?" + std::to_string(n); }

  std::string row_id() const override { return "rowid"; }

  std::string limit(int64_t n) const override { return "LIMIT " + std::to_string(n); }

  // SQLite plans "column LIKE ?" by the value bound when the statement
  // first runs (the range of the pattern's fixed prefix on the column's
  // index) and so prepares it again for each new value.  Here the range
  // comes from the value at run time (vlm_like_low, vlm_like_high), and
  // the LIKE on "+?" is not planned by value: the plan holds for every
  // pattern.  A text that matches lies in the range, so the rows are those
  // of the LIKE.
  std::string text_like(const std::string& column, const std::string& parameter) const override {
    return "(" + column + " >= vlm_like_low(" + parameter + ") AND " + column + " < vlm_like_high(" + parameter +
           ") AND " + column + " LIKE +" + parameter + ")";
  }

  std::string raw_literal(const std::string& hex) const override { return "X'" + hex + "'"; }

  // backend_sqlite_numbers.h: the values packed by one function call, read
  // in order by a table-valued function.
  std::string number_list(const std::vector<std::string>& parameters) const override {
    std::string out = "vlm_numbers(vlm_number_list(";
    for (std::size_t k = 0; k < parameters.size(); ++k) out += (k > 0 ? "," : "") + parameters[k];
    return out + "))";
  }

  std::string column_type(int16_t type, int32_t size) const override {
    switch (type) {
      case 1: return "VARCHAR2(" + std::to_string(size) + ")";
      case 96: return "CHAR(" + std::to_string(size) + ")";
      case 2: return "NUMBER";
      case 12: return "DATE_TEXT";
      case 23: return "RAW_BLOB(" + std::to_string(size) + ")";
      case 8: return "LONG_TEXT";
      case 24: return "LONG_RAW_BLOB";
      default: return {};
    }
  }

  std::string column_check(const std::string& column, int16_t type, int32_t size) const override {
    const std::string c = quote_ident(column);
    switch (type) {
      case 1:
      case 96:  // the length in bytes, whatever the characters
        return "CONSTRAINT " + quote_ident("VLM1401_" + column) + " CHECK (length(CAST(" + c +
               " AS BLOB)) <= " + std::to_string(size) + ")";
      case 23:
        return "CONSTRAINT " + quote_ident("VLM1401_" + column) + " CHECK (length(" + c +
               ") <= " + std::to_string(size) + ")";
      case 2:
        // NUMERIC affinity leaves a text that is no number as text, and a
        // blob as a blob: the check refuses both.  Every number sorts
        // before every text and every blob, and no text before the empty
        // one, so "c < ''" holds for numbers only (and is NULL, which
        // passes, for NULL).  It asks what "typeof(c) NOT IN ('text',
        // 'blob')" asks without two function calls a row: an index run
        // writes hundreds of thousands of rows with two NUMBER columns.
        return "CONSTRAINT " + quote_ident("VLM1722_" + column) + " CHECK (" + c + " < '')";
      case 12:  // a well-formed date: the text reads back unchanged through strftime
        return "CONSTRAINT " + quote_ident("VLM1858_" + column) + " CHECK (" + c +
               " IS NULL OR strftime('%Y-%m-%d %H:%M:%S', " + c + ") IS " + c + ")";
      default: return {};
    }
  }

  std::string add_primary_key(const std::string& table, const std::string& index,
                              const std::vector<std::string>& columns, const std::string& what) const override {
    std::string list, null_test;
    for (const std::string& c : columns) {
      list += (list.empty() ? "" : ", ") + quote_ident(c);
      null_test += (null_test.empty() ? "" : " OR ") + std::string("NEW.") + quote_ident(c) + " IS NULL";
    }
    // `what` names the table, which a quoted name may give a quote: it goes
    // into the message as a literal, never as SQL.
    const std::string refuse =
        " BEGIN SELECT RAISE(ABORT, " + literal("VLM-01400: primary key column of " + what) + "); END";
    const std::string t = quote_ident(table);
    return "CREATE UNIQUE INDEX " + quote_ident(index) + " ON " + t + " (" + list + ");" + "CREATE TRIGGER " +
           quote_ident(index + "#INS") + " BEFORE INSERT ON " + t + " WHEN " + null_test + refuse + ";" +
           "CREATE TRIGGER " + quote_ident(index + "#UPD") + " BEFORE UPDATE ON " + t + " WHEN " + null_test + refuse +
           ";";
  }

  std::string change_triggers(const std::string& table, const std::vector<std::string>& keys, int64_t policy_id,
                              const std::string& queue, bool install) const override {
    const std::string id = std::to_string(policy_id);
    const std::string name[3] = {table + "#DRQ" + id + "I", table + "#DRQ" + id + "U", table + "#DRQ" + id + "D"};
    if (!install) {
      std::string out;
      for (const std::string& n : name) out += "DROP TRIGGER IF EXISTS " + quote_ident(n) + ";";
      return out;
    }
    auto key = [&](const char* row) {
      if (keys.size() == 1) return std::string("CAST(") + row + "." + quote_ident(keys[0]) + " AS TEXT)";
      std::string k;
      for (const std::string& c : keys)
        k += (k.empty() ? "" : " || ',' || ") + std::string("replace(replace(CAST(") + row + "." + quote_ident(c) +
             " AS TEXT), '\\', '\\\\'), ',', '\\,')";
      return k;
    };
    auto queued = [&](const std::string& k, const char* op) {
      return "INSERT INTO " + quote_ident(queue) +
             " (\"PND_POL_ID\", \"PND_KEY\", \"PND_OPER\", \"PND_TIME\") SELECT " + id + ", " + k + ", '" + op +
             "', sysdate()";
    };
    const std::string t = quote_ident(table);
    return "CREATE TRIGGER " + quote_ident(name[0]) + " AFTER INSERT ON " + t + " BEGIN " + queued(key("NEW"), "I") +
           "; END;" + "CREATE TRIGGER " + quote_ident(name[1]) + " AFTER UPDATE ON " + t + " BEGIN " +
           queued(key("OLD"), "D") + " WHERE " + key("OLD") + " IS NOT " + key("NEW") + "; " + queued(key("NEW"), "U") +
           "; END;" + "CREATE TRIGGER " + quote_ident(name[2]) + " AFTER DELETE ON " + t + " BEGIN " +
           queued(key("OLD"), "D") + "; END;";
  }

  std::string change_triggers_count(const std::string& table, int64_t policy_id) const override {
    const std::string id = std::to_string(policy_id);
    // A text literal: quotes doubled.
    auto quote_literal = [](const std::string& text) {
      std::string out = "'";
      for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
      return out + "'";
    };
    std::string names;
    for (const char* op : {"I", "U", "D"})
      names += (names.empty() ? "" : ", ") + quote_literal(table + "#DRQ" + id + op);
    return "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = " + quote_literal(table) +
           " AND name IN (" + names + ")";
  }

  std::string on_change(const std::string& table, const std::vector<std::string>& columns,
                        const std::string& body) const override {
    const std::string t = quote_ident(table);
    std::string changed;
    for (const std::string& c : columns)
      changed +=
          (changed.empty() ? "" : " OR ") + std::string("OLD.") + quote_ident(c) + " IS NOT NEW." + quote_ident(c);
    return "CREATE TRIGGER " + quote_ident(table + "#CHGI") + " AFTER INSERT ON " + t + " BEGIN " + body + " END;" +
           "CREATE TRIGGER " + quote_ident(table + "#CHGU") + " AFTER UPDATE ON " + t +
           (changed.empty() ? "" : " WHEN " + changed) + " BEGIN " + body + " END;" + "CREATE TRIGGER " +
           quote_ident(table + "#CHGD") + " AFTER DELETE ON " + t + " BEGIN " + body + " END;";
  }

  std::string row_checks(const std::string& table, const std::string& what,
                         const std::function<std::string(const std::string& row)>& allowed) const override {
    // `what` goes into the message as a literal, never as SQL.
    const std::string refuse =
        " BEGIN SELECT RAISE(ABORT, " + literal("VLM-01031: row of another user in " + what) + "); END;";
    const std::string t = quote_ident(table);
    return "CREATE TRIGGER " + quote_ident(table + "#OWNI") + " BEFORE INSERT ON " + t + " WHEN NOT (" +
           allowed("NEW") + ")" + refuse + "CREATE TRIGGER " + quote_ident(table + "#OWNU") + " BEFORE UPDATE ON " + t +
           " WHEN NOT (" + allowed("OLD") + ") OR NOT (" + allowed("NEW") + ")" + refuse + "CREATE TRIGGER " +
           quote_ident(table + "#OWND") + " BEFORE DELETE ON " + t + " WHEN NOT (" + allowed("OLD") + ")" + refuse;
  }

  std::string admin_columns(const std::string& table, const std::string& what, const std::vector<std::string>& columns,
                            const std::string& admin) const override {
    std::string changed;
    for (const std::string& c : columns)
      changed +=
          (changed.empty() ? "" : " OR ") + std::string("OLD.") + quote_ident(c) + " IS NOT NEW." + quote_ident(c);
    return "CREATE TRIGGER " + quote_ident(table + "#ADMU") + " BEFORE UPDATE ON " + quote_ident(table) +
           " WHEN NOT (" + admin + ") AND (" + changed + ") BEGIN SELECT RAISE(ABORT, " +
           literal("VLM-01031: column of an administrator in " + what) + "); END;";
  }

  std::string insert_refusal(const std::string& table, const std::string& name,
                             const std::function<std::string(const std::string& row)>& refused, int code,
                             const std::string& detail) const override {
    char head[16];
    std::snprintf(head, sizeof head, "VLM-%05d: ", code);
    return "CREATE TRIGGER " + quote_ident(table + "#" + name) + " BEFORE INSERT ON " + quote_ident(table) + " WHEN " +
           refused("NEW") + " BEGIN SELECT RAISE(ABORT, " + literal(head + detail) + "); END;";
  }
};

}  // namespace

const SqlDialect& sqlite_dialect() {
  static const SqliteDialect dialect;
  return dialect;
}

bool sqlite_describe_decl(const std::string& decl, int16_t* type, int32_t* size) {
  auto size_of = [&](size_t open) { return open == std::string::npos ? 0 : std::atoi(decl.c_str() + open + 1); };
  size_t open = decl.find('(');
  std::string head = decl.substr(0, open);
  if (head == "VARCHAR2")
    *type = 1, *size = size_of(open);
  else if (head == "CHAR")
    *type = 96, *size = size_of(open);
  else if (head == "NUMBER")
    *type = 2, *size = 22;
  else if (head == "DATE_TEXT")
    *type = 12, *size = 7;
  else if (head == "RAW_BLOB")
    *type = 23, *size = size_of(open);
  else if (head == "LONG_TEXT")
    *type = 8, *size = 0;
  else if (head == "LONG_RAW_BLOB")
    *type = 24, *size = 0;
  else
    return false;
  return true;
}

}  // namespace vdb
