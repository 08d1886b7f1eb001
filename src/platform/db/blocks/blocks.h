// Recogniser of the procedural blocks the system sends ("BEGIN ... END;",
// "DECLARE ... END;").
//
// The embedded database stores no procedural code, so a block is never
// compiled: it is recognised against the closed set of forms the kernel
// sends and turned into a plan that native routines carry out
// (native_registry.h).  Two families exist:
//
//  * Call blocks: an optional DECLARE of scalar locals; BEGIN; statements
//    "[:bind :=] pkg.routine[(args)];", "local := value;",
//    ":bind := literal;", ":bind := TO_NUMBER(local);"; an optional
//    EXCEPTION clause of exactly one of the two standard forms
//      "exception when dr_def.kestrel_error then drue.raise; end;"
//      "exception when dr_def.kestrel_error then :err := drue.get_stack;
//       when others then drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;"
//    and END;.  Arguments are binds, string or number literals, locals,
//    package constants (svcq.INDEX_SVC), TRUE/FALSE/NULL, each optionally
//    as "name=>value".  A string literal is only ever a value: its doubled
//    quotes are undone and it is never run as SQL.
//
//  * The kernel's own procedural code: fixed texts with holes where the
//    kernel formats names in (a user, a table, a column list, the release
//    condition).  A hole must be identifier-shaped (a name, a dotted name,
//    a comma-separated list of names, or for the release of result tables a
//    "WHERE col = literal AND ..." condition of plain comparisons); anything
//    else, such as "x; drop table y", is refused.  The names are returned,
//    not trusted: the routine carrying out the template resolves them for
//    the session user (catalogue and privileges) before it runs anything.
//
// Texts are compared token by token, so white space and the case of words
// outside strings and quoted names do not matter (normalise_block() shows
// the normal form).  Anything else answers 6550; a block that names a
// database link answers 2019.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vdb {

// How an argument or assigned value is given.
enum class ArgKind {
  kBind,      // a bind variable
  kString,    // a string literal
  kNumber,    // a number literal
  kLocal,     // a declared local
  kConstant,  // a package constant ("SVCQ.INDEX_SVC")
  kBoolean,   // TRUE or FALSE
  kNull,      // NULL, or the empty string literal
};

// One argument of a call, or the value of an assignment.
struct BlockArg {
  ArgKind kind = ArgKind::kNull;  // how the value is given
  std::string param;              // "name=>" parameter name (upper case); empty when positional
  std::string text;               // kBind: bind name (upper case, no ':'); kString: the text, quotes undone;
                                  // kNumber: as written (with its sign); kLocal: local name (upper case);
                                  // kConstant: "PACKAGE.NAME" (upper case); kBoolean: "TRUE" / "FALSE"
};

// What one statement of a call block does.
enum class StepKind {
  kCall,          // [:bind :=] routine[(args)]
  kAssignLocal,   // local := value
  kAssignBind,    // :bind := literal (or local)
  kBindToNumber,  // :bind := TO_NUMBER(local)
};

// One statement of a call block.
struct BlockStep {
  StepKind kind = StepKind::kCall;  // what the statement does
  std::string out_bind;             // bind receiving a function result or an assignment (upper case);
                                    // empty for a procedure call
  std::string local;                // kAssignLocal: the local assigned (upper case)
  std::vector<std::string> name;    // kCall: the routine's name parts as written (upper case unless
                                    // quoted): routine, package.routine or schema.package.routine
  bool parenthesised = false;       // kCall: an argument list was written
  std::vector<BlockArg> args;       // kCall: the arguments, in order
  BlockArg value;                   // assignments: the value (kBindToNumber: the local)

  // The name as one text, parts joined by '.' ("DRDINTE.GET_PREFERENCES").
  std::string routine_name() const;
  // The parts before the routine, joined by '.' ("ZYNSYS.ZYN_THS"); empty
  // for a one-part name.
  std::string package() const;
  // The last part ("GET_PREFERENCES").
  std::string routine() const;
};

// One local declared in DECLARE.
struct BlockLocal {
  std::string name;  // upper case
  std::string type;  // declared type as written in upper case ("NUMBER", "VARCHAR2(30)")
};

// The exception clause of a call block.
enum class ExceptionTail {
  kNone,       // no EXCEPTION clause: an error ends the block with its code
  kRaise,      // "when dr_def.kestrel_error then drue.raise;"
  kErrorText,  // the :err form: errors are stored as text in :err, the block succeeds
};

// The kernel's own procedural code, by what it does.
enum class BlockTemplate {
  kNone,                 // a call block
  kInstallCallback,      // install DR$CALLBACK for :usrnam unless the user has it
  kCallbackInsert,       // copy :src rows (hole 2 keys, SCORE, :id) into :res through user (hole 1)'s callback
  kDropStoredQuery,      // drop a stored query expression and its results
  kClearStoredQuery,     // empty a stored query's results and reset its high-water mark
  kPurgeStoredQueries,   // remove the stored queries of this and of dead sessions
  kReserveDocIds,        // reserve :size_required document ids from the id list table (hole 1); commits
  kReleaseResultTables,  // deallocate the result tables of the selected DR$CONTAINS rows
  kResolveLinkUser,      // user name of a database link (always 2019 here)
  kResolveRemotePolicy,  // policy behind a database link (always 2019 here)
  kUserCompletion,       // a request's user procedure (hole 1) called on completion
  kUserError,            // a request's user procedure (hole 1) called on failure
};

// Shape a template hole must have.
enum class HoleKind {
  kName,           // one identifier
  kQualifiedName,  // one to three identifiers joined by '.'
  kNameList,       // identifiers separated by ','
  kConditions,     // nothing, or "WHERE name = literal [AND name = literal ...]"
};

// A name of one to three parts ("APP", "DR_00042_LST"), each upper case
// unless it was quoted.
struct QualifiedName {
  std::vector<std::string> parts;  // in written order

  // The parts joined by '.'.
  std::string joined() const;
};

// One "column = literal" comparison of a kConditions hole.
struct BlockCondition {
  std::string column;  // upper case
  BlockArg value;      // kString or kNumber
};

// The text the kernel formatted into one hole of a template.
struct BlockHole {
  int number = 0;                          // the hole's placeholder number in the template ("%(n)s")
  HoleKind kind = HoleKind::kName;         // the shape it was checked against
  std::string text;                        // as written in the block
  std::vector<QualifiedName> names;        // kName / kQualifiedName: one; kNameList: one per element
  std::vector<BlockCondition> conditions;  // kConditions: the comparisons, in order
  bool identifier_shaped = false;          // true once the hole passed its shape check
};

// What a recognised block does.
struct BlockPlan {
  BlockTemplate templ = BlockTemplate::kNone;  // kNone: a call block
  std::vector<BlockHole> holes;                // templates: the holes, by number
  std::vector<BlockLocal> locals;              // call blocks: DECLAREd locals
  std::vector<BlockStep> steps;                // call blocks: the statements, in order
  ExceptionTail tail = ExceptionTail::kNone;   // call blocks: the exception clause
  std::string error_bind;                      // kErrorText: the bind receiving the error text ("ERR")
  std::vector<std::string> binds;              // every bind the block uses (upper case, no ':'), first use first

  // The hole with placeholder number n, or null.
  const BlockHole* hole(int n) const;
};

// Recognises the block in text.  Answers 0 with *plan filled, or 6550
// (not a supported block, a hole that is not identifier-shaped, an
// undeclared identifier) or 2019 (a database link) with *detail saying
// what was wrong (never the block's values).
int parse_block(std::string_view text, BlockPlan* plan, std::string* detail);

// The normal form blocks are compared in: white space runs and comments
// collapsed to one blank (none where the text had none), words and bind
// names in lower case, strings and quoted names unchanged.
std::string normalise_block(std::string_view text);

// A short name for a template, for traces and messages.
const char* block_template_name(BlockTemplate t);

}  // namespace vdb
