// The backend seam: what the database layer needs from a storage engine.
//
// The cursor engine, the catalogue, the session, the translator and the DDL
// speak only to what this file declares, so that a second engine (a
// client/server one) is a set of new files beside backend_sqlite*, not a
// change to them or to the kernel.  A backend
//   - creates, opens and removes databases (backend_create, backend_open,
//     backend_remove);
//   - connects, prepares statements in its own SQL, binds typed values,
//     steps, reads column values and their dialect types, controls
//     transactions and savepoints (Connection, Statement);
//   - spells what the engines write differently (SqlDialect): parameters,
//     the row id, the row limit, column declarations and their checks, a
//     primary key added to an existing table, the change queue's triggers
//     and the check of rows written into a table shared by every user;
//   - turns its own failures into the dialect's return codes (BackendError);
//   - provides, on every connection, the dialect's application functions
//     (nvl, decode, to_char, to_number, to_date, sysdate, rpad, chr, ascii,
//     translate, soundex, upper, lower, userenv, floor, mod,
//     dmlq_get_textkey) and the catalogue's own vlm_user() and
//     vlm_session_live(audsid), with the semantics backend_sqlite_functions.h
//     describes;
//   - names the objects the layer makes as quoted identifiers ("OWNER.NAME").
// Everything else the layer writes (SELECT, INSERT, UPDATE, DELETE, CREATE
// TABLE / INDEX / VIEW, LEFT JOIN, EXCEPT, DISTINCT, CAST) is SQL both kinds
// of engine read alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vdb {

// A failure of the backend, already in the dialect's terms.
struct BackendError {
  int code = 0;        // dialect return code (942, 1, 1401 ...); 0 = none
  std::string detail;  // backend's own text, for the detailed message
};

// One value on its way in or out of the backend.
struct Value {
  enum Kind : uint8_t { kNull, kInt, kReal, kText, kBlob };
  Kind kind = kNull;  // which member holds the value
  int64_t i = 0;      // kInt
  double d = 0;       // kReal
  std::string s;      // kText and kBlob: the bytes
  // kText and kBlob on their way in, by reference: the bytes lie in the
  // caller's memory instead of s (a null data() when s holds them).  Only
  // for Statement::bind_ref, whose rule keeps the memory unchanged.
  std::string_view ref;
  // The bytes of a kText or kBlob value, wherever they lie.
  std::string_view bytes() const { return ref.data() != nullptr ? ref : std::string_view(s); }
};

// A text value, and an integer value.
inline Value text_value(std::string s) {
  Value v;
  v.kind = Value::kText;
  v.s = std::move(s);
  return v;
}
inline Value int_value(int64_t i) {
  Value v;
  v.kind = Value::kInt;
  v.i = i;
  return v;
}

// Outcome of one step of a statement.
enum class Step { kRow, kDone, kError };

// `name` in double quotes, as every backend reads a quoted identifier
// (names the layer makes never hold '"').
inline std::string quote_ident(const std::string& name) { return "\"" + name + "\""; }

// How the backend spells what the translator, the DDL and the catalogue
// write differently for each engine.  Column types are the dialect's
// internal type codes (1 VARCHAR2, 2 NUMBER, 8 LONG, 12 DATE, 23 RAW,
// 24 LONG RAW, 96 CHAR) with the declared size.
class SqlDialect {
 public:
  virtual ~SqlDialect() = default;
  // Parameter n (from 1) of a statement.
  virtual std::string parameter(std::size_t n) const = 0;
  // The column that names a row of a table within the table.
  virtual std::string row_id() const = 0;
  // The clause, put at the end of a query, that keeps its first n rows.
  virtual std::string limit(int64_t n) const = 0;
  // The declaration of a column of dialect type `type` and size `size`, such
  // that values keep their text ("0042" stays "0042" in LONG) and a query's
  // plain reference to the column describes as that type
  // (Statement::describe_column).
  virtual std::string column_type(int16_t type, int32_t size) const = 0;
  // The constraint, to follow the column's declaration, that refuses values
  // outside the type: a text or RAW longer than size (1401), a NUMBER that
  // is not a number (1722), a DATE that is not a well-formed date (1858).
  // Its failure answers that code with the detail "column NAME".  Empty
  // when the type needs none.
  virtual std::string column_check(const std::string& column, int16_t type, int32_t size) const = 0;
  // Statements (for Connection::exec) that give the existing table `table`
  // (its backend name, unquoted) a primary key on `columns`: a unique index
  // named `index`, and the refusal of a row with NULL in one of the columns
  // (1400, its detail "primary key column of `what`").  The rows already in
  // the table have been checked by the caller.
  virtual std::string add_primary_key(const std::string& table, const std::string& index,
                                      const std::vector<std::string>& columns, const std::string& what) const = 0;
  // Statements (';'-separated) that make the change-queue triggers of a
  // text policy on `table`: every insert, update and delete of a row adds
  // (policy id, text key, 'I'/'U'/'D', time) to `queue`, the text key being
  // the key columns' values escaped and joined as composite text keys are
  // (a backslash before each '\' and ',', joined by ','); an update that
  // changes the key also queues the old key as a deletion.  With `install`
  // false, the statements that drop those triggers.
  virtual std::string change_triggers(const std::string& table, const std::vector<std::string>& keys, int64_t policy_id,
                                      const std::string& queue, bool install) const = 0;
  // A query whose one row counts the change-queue triggers of text policy
  // `policy_id` that `table` (its backend name, unquoted) has: 3 while
  // change_triggers' are in place, 0 once the table was dropped (a table
  // made again under the name has none).
  virtual std::string change_triggers_count(const std::string& table, int64_t policy_id) const = 0;
  // Statements (';'-separated) that make the backend refuse every row a
  // statement inserts into `table` (its backend name, unquoted), updates or
  // deletes in it, for which `allowed` does not hold before the change
  // (updates and deletes) and after it (inserts and updates), with 1031 and
  // the detail "row of another user in `what`".  `allowed(row)` is the
  // condition over the row written `row` (the backend's spelling of the
  // old or new row, as the row's qualifier).
  virtual std::string row_checks(const std::string& table, const std::string& what,
                                 const std::function<std::string(const std::string& row)>& allowed) const = 0;
  // Statements (';'-separated) that make the backend refuse every update
  // of `table` (its backend name, unquoted) that changes one of `columns`
  // (their backend names) unless the condition `admin` holds, with 1031
  // and the detail "column of an administrator in `what`".
  virtual std::string admin_columns(const std::string& table, const std::string& what,
                                    const std::vector<std::string>& columns, const std::string& admin) const = 0;
  // Statements (';'-separated) that make the backend refuse every insert
  // into `table` (its backend name, unquoted) for which `refused(row)`
  // holds (`row` the backend's spelling of the new row, as the row's
  // qualifier), with `code` and the detail `detail`.
  virtual std::string insert_refusal(const std::string& table, const std::string& name,
                                     const std::function<std::string(const std::string& row)>& refused, int code,
                                     const std::string& detail) const = 0;
  // Statements (';'-separated) that run `body` (statements, each ended by
  // ';') in the transaction of every insert and delete of a row of `table`
  // (its backend name, unquoted) and of every update that changes one of
  // `columns`, after the change.
  virtual std::string on_change(const std::string& table, const std::vector<std::string>& columns,
                                const std::string& body) const = 0;
  // The condition "column LIKE parameter" on a column of text (VARCHAR2 or
  // CHAR), the pattern a parameter without ESCAPE, in a form whose plan
  // does not depend on the value bound: one prepared statement serves every
  // pattern.  `column` and `parameter` as the statement spells them.
  virtual std::string text_like(const std::string& column, const std::string& parameter) const {
    return column + " LIKE " + parameter;
  }
  // The literal of the binary value that the hexadecimal digits `hex`
  // (an even number of them) spell.
  virtual std::string raw_literal(const std::string& hex) const = 0;
  // A FROM-list item (an alias follows it) whose rows are the distinct
  // values among `parameters` (as the statement spells them) other than
  // NULL, as a NUMBER column compares them, one a row in its column
  // "VLM$N", in ascending order, which the backend knows it need not sort
  // again.  A query that reads a NUMBER column's index for an IN list of
  // parameters reads it for this item's rows instead (translate_inlist.h).
  // Empty when the backend has no such item.
  virtual std::string number_list(const std::vector<std::string>& parameters) const {
    (void)parameters;
    return {};
  }
};

// A prepared statement of the backend.  Parameters are numbered from 1.
class Statement {
 public:
  virtual ~Statement() = default;
  // Binds parameter i (from 1); false with `err` set on failure.
  virtual bool bind(int i, const Value& v, BackendError* err) = 0;
  // Binds parameter i to v's bytes without copying them: v must stay
  // unchanged until parameter i is bound again or the statement is gone.
  virtual bool bind_ref(int i, const Value& v, BackendError* err) { return bind(i, v, err); }
  // Runs the statement to its next row; kError fills `err`.
  virtual Step step(BackendError* err) = 0;
  // Makes the statement ready to run again (bindings kept).
  virtual void reset() = 0;
  // Rows changed by the last completed step of a DML statement.
  virtual int64_t changes() const = 0;
  // Number of result columns.
  virtual int column_count() const = 0;
  // Name of result column i (from 0), as the backend gives it.
  virtual std::string column_name(int i) const = 0;
  // The dialect type and size of result column i when it is a plain
  // reference to a column declared by SqlDialect::column_type; false (the
  // outputs untouched) for an expression or any other column.
  virtual bool describe_column(int i, int16_t* type, int32_t* size) const = 0;
  // Value of column i of the current row.
  virtual Value column(int i) const = 0;
  // The same into *v, whose text buffer is reused: a cursor fetching many
  // rows keeps one value per column instead of allocating one per row.
  virtual void column_into(int i, Value* v) const { *v = column(i); }
  // Column i of the current row where the backend holds it, for a fetch
  // that copies it straight into its define: an integer (kind kInt, in
  // `i`) or a text or binary value (kText, kBlob) whose bytes lie in the
  // backend until the statement's next step, reset or column call.  False
  // for any other value, and where the backend keeps none in place: the
  // caller reads it with column_into.
  struct ColumnRef {
    Value::Kind kind = Value::kNull;
    int64_t i = 0;
    std::string_view bytes;
  };
  virtual bool column_ref(int i, ColumnRef* out) const {
    (void)i;
    (void)out;
    return false;
  }
  // Binds parameter i to the integer `v`, as bind does an integer value.
  virtual bool bind_int(int i, int64_t v, BackendError* err) {
    Value value;
    value.kind = Value::kInt;
    value.i = v;
    return bind(i, value, err);
  }
};

// A connection to one database.
class Connection {
 public:
  virtual ~Connection() = default;
  // How this connection's engine spells SQL.
  virtual const SqlDialect& dialect() const = 0;
  // Prepares one statement; null with `err` set on failure.
  virtual std::unique_ptr<Statement> prepare(std::string_view sql, BackendError* err) = 0;
  // Runs statements that take no parameters and return no rows.
  virtual bool exec(std::string_view sql, BackendError* err) = 0;
  // Transaction control: begin a write transaction, commit, roll back.
  virtual bool begin(BackendError* err) = 0;
  virtual bool commit(BackendError* err) = 0;
  virtual bool rollback(BackendError* err) = 0;
  // Begins a transaction that only reads: its snapshot is taken at its
  // first read and held, for every statement of the connection, until
  // commit or rollback ends it.
  virtual bool begin_read(BackendError* err) = 0;
  // Outside a transaction: whether commits wait for the disk.  Off only
  // for work that is rebuilt or redone when it is lost (the session
  // registry's rows, a query's result tables, a copy nobody reads until a
  // durable commit publishes it); the next durable commit on the file
  // carries such work to the disk with its own.  Off never risks a torn file, only the last commits.
  virtual bool set_durable(bool durable, BackendError* err) = 0;
  // Savepoints inside the open transaction; `name` already checked.
  virtual bool savepoint(const std::string& name, BackendError* err) = 0;
  virtual bool rollback_to(const std::string& name, BackendError* err) = 0;
  // Forgets savepoint `name` and those after it, keeping their work.
  virtual bool release(const std::string& name, BackendError* err) = 0;
  // True while a transaction is open on the backend.
  virtual bool in_transaction() const = 0;
  // True when the database can only be read through this connection (its
  // file, or the medium it lies on, is not writable): every write answers
  // 16000.
  virtual bool read_only() const = 0;
  // The most parameters one statement may hold, and the longest text it
  // may have.
  virtual std::size_t max_parameters() const = 0;
  virtual std::size_t max_statement_bytes() const = 0;
  // True when `sql` (of this connection's dialect) writes the rows of one
  // table and nothing else: no index entry, no trigger, no foreign key.
  // Many of its rows in one statement then cost the backend less than as
  // many statements of one row; where rows land all over an index, a
  // statement of many rows costs more (each page it changes is kept aside
  // for the statement's own undo).  False when it cannot tell.
  virtual bool writes_rows_only(std::string_view sql) {
    (void)sql;
    return false;
  }
  // Tells the connection whose session it serves (the application
  // functions answer USER and userenv('SESSIONID') from it, and read texts
  // in the character set of nls_lang, "LANGUAGE_TERRITORY.CHARSET"; empty
  // or unknown: the default set).
  virtual void set_session(const std::string& user, int64_t audsid, const std::string& nls_lang) = 0;
  // How long a statement waits for a lock held by another connection.
  virtual void set_busy_timeout(int milliseconds) = 0;
  // The most database pages the connection keeps in memory, as `kib` KiB
  // (from 1); a transaction whose changed pages pass it writes some of
  // them out before its commit, and pages read again come from the file.
  virtual bool set_cache_size(int32_t kib, BackendError* err) = 0;
  // True when `column` of table `table` (backend names, unquoted) is
  // declared NUMBER and is the first column of an index on the whole
  // table, so that the rows of one of its values are found by a seek.
  virtual bool number_seek(const std::string& table, const std::string& column) {
    (void)table;
    (void)column;
    return false;
  }

  // Statements of the layer's own fixed texts (the catalogue's look-ups),
  // kept on the connection between uses so that each text is compiled
  // once per connection rather than at every look-up.  take_kept hands
  // out the statement kept for `sql` (null when there is none: not yet
  // made, or taken by a use still running); keep takes one back, reset,
  // for the next use (dropped when that text is kept already or
  // kMaxKept texts are).
  std::unique_ptr<Statement> take_kept(const std::string& sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end() || !it->second) return nullptr;
    return std::move(it->second);
  }
  void keep(const std::string& sql, std::unique_ptr<Statement> st) {
    st->reset();
    auto it = kept_.find(sql);
    if (it == kept_.end() && kept_.size() < kMaxKept)
      kept_.emplace(sql, std::move(st));
    else if (it != kept_.end() && !it->second)
      it->second = std::move(st);
  }

 protected:
  // Finalizes the kept statements: a backend's close calls it before it
  // closes the connection under them.
  void drop_kept() { kept_.clear(); }

 private:
  static constexpr std::size_t kMaxKept = 64;                         // kept texts at most
  std::unordered_map<std::string, std::unique_ptr<Statement>> kept_;  // by text; empty while taken
};

// Creates the new, empty database `database` and connects to it; refused
// (null, err set: 955 and what was in the way) when it exists already or
// cannot be made.
std::unique_ptr<Connection> backend_create(const std::string& database, BackendError* err);

// Connects to the existing database `database`; null with `err` set when it
// cannot.  Every connection waits VLM_BUSY_TIMEOUT milliseconds (default
// 60000) for a lock before it answers 54.
std::unique_ptr<Connection> backend_open(const std::string& database, BackendError* err);

// Removes database `database` and whatever the backend keeps beside it; for
// a creation that failed half-way, with no connection left open.
void backend_remove(const std::string& database);

// One kind of storage engine: the three calls above for the databases it
// claims.  backend.cc lists the kinds and hands each database text (what
// follows the "@" of a connect text) to the first kind that claims it; the
// embedded engine, last, claims every text (a file name).
struct BackendKind {
  const char* name;                             // "sqlite", ...
  bool (*claims)(const std::string& database);  // the text names a database of this kind
  std::unique_ptr<Connection> (*create)(const std::string& database, BackendError* err);
  std::unique_ptr<Connection> (*open)(const std::string& database, BackendError* err);
  void (*remove)(const std::string& database);
};

// The kind of storage engine that serves database `database`.
const BackendKind& backend_for(const std::string& database);

}  // namespace vdb
