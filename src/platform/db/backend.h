// The backend seam: what the call interface needs from a storage engine.
//
// The cursor engine, the catalogue and the session speak only to these two
// classes, so that a second engine (a client/server one) can be added
// without touching them or the kernel.  A backend connects, prepares
// statements in its own SQL (the translator's output), binds typed values,
// steps, reads column values and declared types, controls transactions and
// savepoints, and turns its own failures into the dialect's return codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vdb {

// A failure of the backend, already in the dialect's terms.
struct BackendError {
  int code = 0;         // dialect return code (942, 1, 1401 ...); 0 = none
  std::string detail;   // backend's own text, for the detailed message
};

// One value on its way in or out of the backend.
struct Value {
  enum Kind : uint8_t { kNull, kInt, kReal, kText, kBlob };
  Kind kind = kNull;    // which member holds the value
  int64_t i = 0;        // kInt
  double d = 0;         // kReal
  std::string s;        // kText and kBlob: the bytes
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

// A prepared statement of the backend.  Parameters are numbered from 1.
class Statement {
 public:
  virtual ~Statement() = default;
  // Number of parameters the statement holds.
  virtual int param_count() const = 0;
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
  // Declared type of result column i, or "" for an expression.
  virtual std::string column_decltype(int i) const = 0;
  // Value of column i of the current row.
  virtual Value column(int i) const = 0;
  // True when the statement only reads.
  virtual bool read_only() const = 0;
};

// A connection to one database.
class Connection {
 public:
  virtual ~Connection() = default;
  // Prepares one statement; null with `err` set on failure.
  virtual std::unique_ptr<Statement> prepare(std::string_view sql, BackendError* err) = 0;
  // Runs statements that take no parameters and return no rows.
  virtual bool exec(std::string_view sql, BackendError* err) = 0;
  // Transaction control: begin a write transaction, commit, roll back.
  virtual bool begin(BackendError* err) = 0;
  virtual bool commit(BackendError* err) = 0;
  virtual bool rollback(BackendError* err) = 0;
  // Savepoints inside the open transaction; `name` already checked.
  virtual bool savepoint(const std::string& name, BackendError* err) = 0;
  virtual bool rollback_to(const std::string& name, BackendError* err) = 0;
  // Forgets savepoint `name` and those after it, keeping their work.
  virtual bool release(const std::string& name, BackendError* err) = 0;
  // True while a transaction is open on the backend.
  virtual bool in_transaction() const = 0;
  // Tells the connection whose session it serves (the application
  // functions answer USER and userenv('SESSIONID') from it, and read texts
  // in the character set of nls_lang, "LANGUAGE_TERRITORY.CHARSET"; empty
  // or unknown: the default set).
  virtual void set_session(const std::string& user, int64_t audsid, const std::string& nls_lang) = 0;
  // How long a statement waits for a lock held by another connection.
  virtual void set_busy_timeout(int milliseconds) = 0;
  // The engine's own handle (for registering application functions).
  virtual void* native_handle() = 0;
};

// Opens (create: also creates) the SQLite database file at `path`: WAL,
// synchronous FULL unless VLM_SYNCHRONOUS says otherwise, busy timeout.
std::unique_ptr<Connection> sqlite_open(const std::string& path, bool create, BackendError* err);

}  // namespace vdb
