// Native packages: the routines that stand in for the stored procedures the
// system calls, and the executor that runs a recognised block through them.
//
// The embedded database holds no procedural code.  Each routine the blocks
// call ("DRDINTE.GET_PREFERENCES", "DR_RTM.ALLOCATE" ...) is a C++ callable
// registered under its upper-case "PACKAGE.ROUTINE" name; each template of
// the kernel's own procedural code (blocks.h) maps to one callable too.  A
// routine sees its arguments as values (NativeCall), writes its out values
// there, and reaches the database only through NativeSession: statements in
// the dialect with bind variables, never with values formatted into the text.
//
// Binds.  A block's binds are all in/out.  The executor reads every bind the
// block uses from the host (BlockBinds) before the first statement, keeps
// them as the block's variables while it runs, and writes back, once the
// block has completed, the binds a statement assigned.  A block that ends in
// an error writes nothing back.  Scalars are written with their length and
// indicator by the host side (1405: NULL into a bind without indicator;
// 1406: truncated); array out-binds get their elements and the new current
// element count, at most the bind's maximum (6513 beyond it).
//
// Errors.  A routine fails in one of three ways: an option error
// (raise_option_error: the option's exception, pushed on the option error
// stack), an application error (raise_application_error(n, text) for
// RAISE_APPLICATION_ERROR(-n, text)), or any other return code (fail).  The
// block's exception clause then decides:
//   - no clause: the block fails with the routine's code (an option error
//     fails with 20000 and the stack's text);
//   - "drue.raise": an option error fails the block with 20000 and the
//     stack's text; other errors pass unchanged;
//   - the :err form: the error's text is put on the stack (an option error
//     is there already), :err receives the stack's text and the block
//     succeeds (0).
// The stack's text is its entries, oldest first, joined by '\n'; an entry of
// an error that is not an option error reads "VLM-nnnnn: text".  The stack
// starts empty in every block.  The drue package (RAISE, GET_STACK,
// TEXT_ON_STACK) is part of every registry.
//
// Rights.  A package routine registered with an owner runs with that
// owner's rights (definer's rights, as a stored package runs on a server):
// its statements resolve unqualified names in the owner's schema, then
// public synonyms, and need the owner's privileges, not the caller's, so a
// package's tables can stay closed to its callers.  USER, the audit session
// id and the transaction remain the caller's: the routine's changes are
// part of the caller's transaction.  Routines registered without an owner
// (and the templates of the kernel's own anonymous blocks) run with the
// caller's rights.  Calling a registered routine needs no privilege.
//
// Atomicity.  A block is one statement, and so is every native call in it
// (and the routine of a template): a call that fails leaves no change of
// its own behind, whatever it had written before the failure, so a block
// whose exception clause handles the error keeps only the work of the calls
// that succeeded; a block that ends in an error leaves no change at all.
// What a commit inside a call made durable (COMMIT, do_commit=>TRUE, DDL)
// stays.
//
// Unknown routines or package constants answer 6550 before any statement
// runs; a bind the host did not bind answers 1008.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/backend/backend.h"
#include "platform/db/blocks/blocks.h"
#include "platform/db/native/package_state.h"

namespace vdb {

// A statement prepared for a native routine.
class NativeStatement {
 public:
  virtual ~NativeStatement() = default;
  // Binds every occurrence of :name (given without ':', any case).  Answers
  // 0, or 1036 when the statement has no such bind.
  virtual int bind(std::string_view name, const Value& v, BackendError* err) = 0;
  // Runs the statement to its next row.  Answers 0 when a row is ready,
  // 1403 when there are no more rows (a DML statement answers 1403 once
  // done), or a return code with err filled.
  virtual int step(BackendError* err) = 0;
  // Number of columns of a query.
  virtual int column_count() const = 0;
  // Value of column i (from 0) of the current row.
  virtual Value column(int i) const = 0;
  // Described type of column i (from 0) as VDESCR gives it (1 VARCHAR2,
  // 2 NUMBER, 8 LONG, 12 DATE, 23 RAW, 24 LONG RAW, 96 CHAR); 0 for a
  // computed column or when the statement does not say.
  virtual int column_type(int /*i*/) const { return 0; }
  // Rows changed by the last DML step.
  virtual int64_t changes() const = 0;
  // Makes the statement ready to run again; binds are kept.
  virtual void reset() = 0;
};

// A table or view as a name resolves for a session (NativeSession::resolve).
struct NativeObject {
  std::string owner;  // its schema
  std::string name;   // its name there
  std::string kind;   // "TABLE" or "VIEW"
};

// What a native routine may do with its session.  The session layer
// implements it over the session's connection.
class NativeSession {
 public:
  virtual ~NativeSession() = default;
  // Prepares one statement of the dialect for the rights holder (the
  // definer when one is set, else the session user): translated, names
  // resolved and privileges checked exactly as for a cursor (942 for a
  // table the rights holder cannot reach, 904 for a missing column), so
  // template routines check their holes by preparing.  Changes run in the session's
  // transaction (opened implicitly as for a cursor); DDL runs here, as a
  // cursor's parse runs it (with its commits), and its step answers 1403.
  // Answers 0 with *out set, or a return code with err filled.
  virtual int prepare(std::string_view sql, std::unique_ptr<NativeStatement>* out, BackendError* err) = 0;
  // Ends the session's transaction (COMMIT inside a block, do_commit=>TRUE).
  virtual int commit(BackendError* err) = 0;
  virtual int rollback(BackendError* err) = 0;
  // Marks the start of one statement of the block (the block, or one call):
  // statement_end closes the innermost mark and, with `undo`, takes back
  // every change made since it, except what a commit made durable since.
  // Marks nest.  Both answer 0 or a return code with err filled.
  virtual int statement_begin(BackendError* err) = 0;
  virtual int statement_end(bool undo, BackendError* err) = 0;
  // Resolves table reference [owner.]name (names upper case; owner empty:
  // the rights holder's schema, then public synonyms) as a statement would,
  // synonyms followed, for the rights holder's reading.  Answers 0 with
  // *out the table or view, or 942 when it is missing or not readable.
  virtual int resolve(const std::string& owner, const std::string& name, NativeObject* out, BackendError* err) = 0;
  // Sets the definer: the user (upper case) whose rights the statements
  // prepared from now on have (name resolution and privilege checks); empty,
  // as at the start, for the session user's own rights.  Nothing else
  // changes: user(), audit_session_id() and the transaction stay the
  // session's.  A definer that is no user has only what PUBLIC is granted.
  virtual void set_definer(std::string owner) = 0;
  // The definer set last; empty when there is none.
  virtual std::string definer() const = 0;
  // The session user, upper case (the caller, whatever the definer).
  virtual std::string user() const = 0;
  // The audit session id (userenv('SESSIONID')).
  virtual int64_t audit_session_id() const = 0;
  // Installs (or, with install false, removes) the change-queue triggers of
  // text policy `policy_id` on owner.table, recording into ZYNSYS's
  // dr$pending (SqlDialect::change_triggers), as a change of the session's
  // transaction (opened when none is).  Names are the dictionary's,
  // checked by the caller.  Answers 0 or a return code with err filled.
  virtual int change_queue(const std::string& owner, const std::string& table, const std::vector<std::string>& keys,
                           int64_t policy_id, bool install, BackendError* err) = 0;
  // *present: whether owner.table has the change-queue triggers of text
  // policy `policy_id` (all three of them).  Answers 0 or a return code
  // with err filled.
  virtual int change_queue_present(const std::string& owner, const std::string& table, int64_t policy_id, bool* present,
                                   BackendError* err) = 0;
  // What packages keep for this session between calls (package_state.h):
  // the same for every block the session runs, never another session's,
  // dropped when the session logs off.
  virtual PackageStates& package_states() = 0;
};

// The host side of a block's binds (the cursor's bind table).  Names are
// upper case without ':'.
class BlockBinds {
 public:
  virtual ~BlockBinds() = default;
  // The value the host holds now for bind name: NULL for indicator -1 or an
  // empty text.  Answers 0, or 1008 when nothing is bound under that name.
  virtual int read(std::string_view name, Value* out, BackendError* err) = 0;
  // The maximum element count of an array bind; 0 for a scalar bind.
  virtual uint32_t array_capacity(std::string_view name) const = 0;
  // The most bytes of text a scalar bind's host buffer takes back (its
  // size, less the terminator of a NUL-terminated text); -1 when the host
  // does not say.
  virtual int64_t scalar_room(std::string_view /*name*/) const { return -1; }
  // Writes a scalar out value: data, length and indicator.  Answers 0, 1405
  // (NULL into a bind without indicator), 1406 (truncated; the length is
  // set), or a conversion error.
  virtual int write(std::string_view name, const Value& v, BackendError* err) = 0;
  // Writes the elements of an array out-bind and sets its current element
  // count to elements.size() (never above the capacity).  Answers as write.
  virtual int write_array(std::string_view name, std::span<const Value> elements, BackendError* err) = 0;
};

// The option's error stack during one block.
class OptionErrorStack {
 public:
  // Adds an entry (ignored when empty).
  void push(std::string text);
  // The entries, oldest first, joined by '\n'; empty when there are none.
  std::string text() const;
  // text(), then empties the stack.
  std::string take();
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::string> entries_;  // oldest first
};

// One argument as a routine sees it.
struct NativeArg {
  std::string param;              // "name=>" parameter name (upper case); for template routines the bind name
  ArgKind kind = ArgKind::kNull;  // how the block gave it
  std::string bind;               // kBind: the bind name
  Value in;                       // value on entry (arrays: NULL)
  bool writable = false;          // a bind or a local: the routine may set it
  uint32_t max_elements = 0;      // array bind: its maximum element count; 0 for a scalar
  int64_t room = -1;              // scalar bind: the most bytes of text its host buffer takes back; -1 unknown
  bool written = false;           // the routine set an out value
  Value out;                      // scalar out value
  std::vector<Value> elements;    // array out values
};

class BlockRunner;

// One call of a native routine: its arguments, its result, its failure.
class NativeCall {
 public:
  // Number of arguments.
  std::size_t size() const { return args_.size(); }
  // Argument i (from 0).
  const NativeArg& arg(std::size_t i) const { return args_.at(i); }
  // Value of argument i on entry.
  const Value& in(std::size_t i) const { return args_.at(i).in; }
  // The argument given as "param=>" (param any case), or null.
  const NativeArg* find(std::string_view param) const;
  // Index of that argument, or size() when absent.
  std::size_t index_of(std::string_view param) const;
  // Sets the out value of argument i.  Answers 0, or 6550 when the argument
  // is not a bind or local (a literal cannot be assigned).
  int set(std::size_t i, Value v);
  // Sets the elements of array argument i.  Answers 0, 6550 when it is not
  // an array bind, 6513 when there are more elements than its maximum.
  int set_array(std::size_t i, std::vector<Value> elements);
  // True when the block assigns the routine's result (":x := pkg.fn(...)").
  bool wants_result() const { return wants_result_; }
  // Sets the function result.
  void set_result(Value v);
  // Template routines: the plan with its holes; null for package calls.
  const BlockPlan* plan() const { return plan_; }
  // The option's error stack of the running block.
  OptionErrorStack& errors() { return *errors_; }
  // Raises the option's exception with text (pushed on the stack); answers
  // 20000 for the routine to return.
  int raise_option_error(std::string text);
  // RAISE_APPLICATION_ERROR(-number, text); answers number.
  int raise_application_error(int number, std::string text);
  // Fails with any other return code and a detail; answers code.
  int fail(int code, std::string detail);

 private:
  friend class BlockRunner;
  std::vector<NativeArg> args_;         // the arguments
  bool wants_result_ = false;           // a function result is assigned
  bool has_result_ = false;             // set_result was called
  Value result_;                        // the function result
  const BlockPlan* plan_ = nullptr;     // template routines: the plan
  OptionErrorStack* errors_ = nullptr;  // the block's error stack
  int code_ = 0;                        // failure code, 0 none
  std::string detail_;                  // failure detail
  bool option_error_ = false;           // the failure is the option's exception
};

// A native routine: answers 0, or the code of a failure raised through call.
using NativeRoutine = std::function<int(NativeCall& call, NativeSession& session)>;

// Routines, constants and template routines by name.  Fill it before the
// first block runs; lookups are then safe from any thread.
class NativeRegistry {
 public:
  // A registry holding the drue package.
  NativeRegistry();
  // Registers routine under name ("PACKAGE.ROUTINE", any case).  With an
  // owner (upper case; a package of that schema) the routine runs with the
  // owner's rights: the session's definer is the owner while it runs and is
  // put back as it was when it returns, failed or not.  Without an owner it
  // runs with the caller's rights.
  void add(std::string_view name, NativeRoutine routine, std::string_view owner = {});
  // Registers a package constant ("SVCQ.INDEX_SVC").
  void add_constant(std::string_view name, Value value);
  // Registers the routine that carries out a template.
  void add_template(BlockTemplate templ, NativeRoutine routine);
  // The routine for the name parts of a call: the full name, else, for
  // schema.package.routine, package.routine.  Null when unknown.
  const NativeRoutine* resolve(const std::vector<std::string>& name) const;
  // The routine registered under name (any case), or null.
  const NativeRoutine* find(std::string_view name) const;
  // A constant by name (any case), or null.
  const Value* constant(std::string_view name) const;
  // The routine of a template, or null.
  const NativeRoutine* find_template(BlockTemplate templ) const;

 private:
  std::map<std::string, NativeRoutine, std::less<>> routines_;  // by upper-case name
  std::map<std::string, Value, std::less<>> constants_;         // by upper-case name
  std::map<BlockTemplate, NativeRoutine> templates_;            // by template
};

// The process's registry, which the packages fill at start-up.
NativeRegistry& native_registry();

// Runs a recognised block.  Answers 0, or the block's return code with
// *detail (may be null) set to the text that follows "VLM-nnnnn: <catalogue
// text>: " in the message (for 20000 raised by drue.raise: the stack's
// text).  See the file comment for binds and errors.
int run_block(const BlockPlan& plan, const NativeRegistry& registry, NativeSession& session, BlockBinds& binds,
              std::string* detail);

}  // namespace vdb
