// The server program `drserver`: the option's server process.
//
// One run: create the kernel handle, parse the command line, start a
// server session (dracnstart: logon, registration, dictionary cache,
// dispatcher), run the one command, stop the session (dracnstop), print the
// error stack one entry per line and destroy the handle; the exit status is
// 0 when every step succeeded, else 3.  Everything one run knows lives in
// the run record below, which `drsvmain` owns.
//
//   drserver -user app/pw@docs.db serve -poll 200
//   drserver -user app/pw@docs.db index DOCS_IDX
//
// `serve` answers dispatcher requests until SIGTERM (or SIGINT) or a STOP
// request.  The policy commands index, sync, drop and test run the
// indexing engine's policy-level operations (drsvpolicy), query runs a
// text query (drsvquery), sqe stores and drops stored queries (drsvsqe);
// optimize optimizes a policy's index (drsvopt).  A policy request sent to
// a serving server (drsvreq) is the same command, its arguments read as a
// command line's words and run by the same routines (drsvrun), in a
// session of the user who sent it; between requests the server syncs the
// policies its -sync option names.  `help` (or --help) prints the usage
// and starts no session.  README.md in this folder describes the request
// protocol.
//
// Standard output carries only a command's results (the query's hit
// lines); the start-up notes, progress, the error stack and the usage
// printed after a command-line error go to standard error (or the -log
// file), so that the results can be piped on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/drm.h"
#include "kernel/kernel_handle.h"

// Sizes of the run record's fixed fields (bytes with the terminator).
inline constexpr std::size_t kDrsvUserSize = 128;       // -user text
inline constexpr std::size_t kDrsvNameSize = 256;       // -log file name
inline constexpr int kDrsvMaxOperands = 4;              // operands after the command word
inline constexpr std::size_t kDrsvTextSize = 4001;      // -query, -tags text
inline constexpr std::size_t kDrsvLabelSize = 81;       // analyze -label: a settings label
inline constexpr std::int32_t kDrsvPollDefault = 1000;  // idle sleep of serve, milliseconds
// The page cache of the session's connections that write, MiB (-cache:
// the session's own and the index write-out's second connection), and of
// its read connections (an index run's documents, a query's rows), MiB.
// Measured by time, both best at 2 MiB: a larger cache makes the build and
// the sync slower, not faster, since every page read lands in a page of
// the cache allocated afresh, while the system's own file cache keeps the
// pages anyway (README.md, "Page caches").  -cache sets the first alone: a
// large sync may gain a little from a larger one; a larger read cache only
// costs.
inline constexpr std::int32_t kDrsvCacheDefault = 2;
inline constexpr std::int32_t kDrsvReadCache = 2;
inline constexpr std::int32_t kDrsvCacheMost = 1048576;  // 1 TiB
// optimize: the mode without -mode (in-place compaction dropping the
// deleted documents), and the most a mode may be.
inline constexpr std::int32_t kDrsvModeDefault = 5;
inline constexpr std::int32_t kDrsvModeMost = 5;
// serve -sync: the most policies it keeps in sync.
inline constexpr int kDrsvSyncMost = 16;

// Codes of the option table, in table order.
enum class DrsvOption : std::uint8_t {
  kUser = 0,
  kLog = 1,
  kVerbose = 2,
  kTrace = 3,
  kPoll = 4,
  kMax = 5,         // query: the N best hits only
  kFirst = 6,       // query: "A,B", the hits of ranks A to B only
  kHits = 7,        // query: print the number of hits only
  kCache = 8,       // the session's page cache, MiB
  kQueryText = 9,   // test: the query whose hits are highlighted and marked
  kHighlight = 10,  // test: table of the hits' offset, length, strength rows
  kMarkup = 11,     // test: table of the text with every hit marked
  kTags = 12,       // test: "START,END", the marks around a hit
  kHtml = 13,       // test: table of the filter's HTML form
  kShared = 14,     // sqe: the shared form (administrators only)
  kDropSqe = 15,    // sqe: drop the stored query
  kMode = 16,       // optimize: the mode, 1 to 5
  kThreshold = 17,  // optimize: mode 2's threshold, percent
  kWhere = 18,      // query: a condition on the policy's table the hits must meet
  kUserDict = 19,   // the theme analysis reads the user dictionary of the zyn_uda tables
  kLabel = 20,      // analyze: the label of the analysis settings in zyn_settings
  kSyncList = 21,   // serve: "P1,P2,...", the policies synced between requests
  kCount = 22,
};

// The commands.
enum class DrsvCommand : std::uint8_t {
  kNone,   // no command word given
  kServe,  // serve dispatcher requests
  kIndex,  // the policy commands, which need the indexing engine
  kSync,
  kOptimize,
  kDrop,
  kQuery,
  kTest,
  kSqe,      // store or drop a stored query
  kHelp,     // print the usage (also --help)
  kUnknown,  // a word that names no command
  kLoad,     // load a folder of load files into a policy's table
  kAnalyze,  // analyse one document into tables of themes, categories and gist
};

// Commands of the requests a serving server answers (a message's command).
enum class DrsvRequest : std::int32_t {
  kStop = 1,    // end after this request (only from the server's own user)
  kStatus = 2,  // reply: server name, status, requests answered so far
  kIndex = 10,  // policy requests: the commands of the same names
  kSync = 11,
  kOptimize = 12,
  kDrop = 13,
  kQuery = 14,
  kTest = 15,
};

// Error numbers of the program (texts in data/messages/drg-server.msg).
enum class DrsvError : int {
  kNotAvailable = 11440,    // a command that needs the indexing engine
  kUnknownCommand = 11441,  // a command word that names no command
  kOperands = 11442,        // wrong operands for a command
  kUnknownRequest = 11443,  // a request command the server does not know
  kNoCommand = 11444,       // no command word
  kBadPoll = 11445,         // -poll not a positive number
  kOptionValue = 11522,     // an option value refused (shared with the loader)
  kNotAllowed = 11446,      // a STOP request from another user
  kNoIndex = 11447,         // sync or query of a policy that has no index
  kBadMode = 11493,         // optimize: a mode outside 1 to 5
  kEmptyQuery = 11484,      // a query text that is empty or only blanks
  kSqeSession = 11485,      // sqe without -shared: the run's session ends with it
  kSqeShared = 11486,       // sqe -shared by a user who is no administrator
  kNotForCommand = 11487,   // (option, command) an option the command does not take
  kNotForUser = 11448,      // (server, its user, requester) a request another user's server cannot serve
  kNotInRequest = 11449,    // (word) a request's word that needs the program's console
};

// The run record.
struct DrsvRun {
  char user[kDrsvUserSize];       // -user connect text (a secret: wiped after the logon)
  char login[kDrsvUserSize];      // the user name part of it, upper case (no secret)
  char log[kDrsvNameSize];        // -log file name, empty when none
  std::uint8_t verbose;           // -verbose given
  std::uint8_t trace;             // -trace given
  std::int32_t poll;              // -poll milliseconds
  std::int32_t maxdoc;            // -max, 0 when not given
  std::int32_t first_a;           // -first: first rank, 0 when not given
  std::int32_t first_b;           // -first: last rank
  std::uint8_t count;             // -count given
  std::int32_t cache;             // -cache MiB
  std::int32_t mode;              // -mode, 0 when not given
  std::int32_t threshold;         // -threshold, 0 when not given
  char where[kDrsvTextSize];      // query -where condition, empty when none
  char query[kDrsvTextSize];      // test -query text, empty when none
  char highlight[kDrsvNameSize];  // test -highlight table, empty when none
  char markup[kDrsvNameSize];     // test -markup table, empty when none
  char tags[kDrsvTextSize];       // test -tags "START,END", empty when none
  char html[kDrsvNameSize];       // test -html table, empty when none
  std::uint8_t shared;            // sqe -shared given
  std::uint8_t drop;              // sqe -drop given
  char label[kDrsvLabelSize];     // analyze -label, empty when none
  char sync[kDrsvTextSize];       // serve -sync policy list, empty when none
  std::string* results;           // a request's results, for its reply; null: standard output
  std::uint8_t given[static_cast<int>(DrsvOption::kCount)];  // 1 for each option given
  DrsvCommand command;                                       // the command word's command
  const char* word;                                          // the command word as written
  const char* operands[kDrsvMaxOperands];                    // its operands
  int noperands;                                             // how many there are
};

// drsvmain: the whole run.  Answers the exit status, 0 or 3.
int drsvmain(int argc, char** argv);

// The allocator's settings of the server program, made once at its start:
// freed memory stays with the process instead of going back to the system
// after every query (which the next query then faulted in again), and
// blocks below 32 MiB come from the heap, not from a mapping of their own.
void drsvmemory();

// drsvargs: parses the command line into `run`: options through the
// kernel's option parser (prompting for a missing -user without echo),
// the command word and its operands.  0; 1 with the error pushed.
int drsvargs(KernelHandle* kh, DrsvRun* run, int argc, char** argv);

// drsvrequestargs: a policy request's words into `run`, as drsvargs reads
// a command line: `word` (index, sync, optimize, drop, query or test), then
// the request's arguments, the command's operands and its own options in
// any order.  The options of the program (-user, -log, -verbose, -trace,
// -cache, -udict, -poll) and a query text "-" (standard input) are not a
// request's, and nothing is prompted for.  0; 1 with the error pushed.
// `run`'s operands point into `args`, which must outlive it.
int drsvrequestargs(KernelHandle* kh, DrsvRun* run, const char* word, const std::vector<std::string>& args);

// drsvrun: the command of `run` on a started session, as the program runs
// it: the policy commands, query, optimize, sqe and analyze (serve is
// drsvserve's own).  A query that failed as empty says so.  0; 1 with the
// error pushed.
int drsvrun(KernelHandle* kh, DrsvRun* run);

// drsvserve: the serve loop of a started server session.  0 when it ended
// on a signal or a STOP request; 1 when the dispatcher failed or a policy
// of -sync could not be found.
int drsvserve(KernelHandle* kh, DrsvRun* run);

// drsvreq: answers policy request `msg` (commands 10 to 15) of a serving
// server: its arguments read (dispatcher.get_args after argument 1), run
// as the command of the same name (drsvrun) in a session of the user who
// sent it (the server's own when that is the server's user; else one
// logged on as that user, which only a server of an administrator can
// open: 11448 otherwise), and answered: a query's result lines as data
// pieces (105), then a plain reply (101) "DONE" with the warnings left, or
// an error reply (102) with the error stack.  Answers the sends' result:
// 0, or 1 when the dispatcher failed (its errors on the server's stack).
int drsvreq(KernelHandle* kh, const DrsvRun* server, const DrmMessage* msg, const char* word);

// drsvpolicy: the policy commands index, sync, drop and test of a started
// session: operands checked, the policy found for the session user, the
// policy-level operations run, then a commit (a rollback after a failure).
// 0; 1 with the error pushed.
int drsvpolicy(KernelHandle* kh, DrsvRun* run);

// drsvquery: the query command of a started session: `query P TEXT` runs
// TEXT over policy P and prints one "textkey|score" line per hit, best
// first (-max N and -first A,B limit the hits), or with -count the number
// of hits.  0; 1 with the error pushed (a query that does not parse
// leaves the parser's error with its line and column).
int drsvquery(KernelHandle* kh, DrsvRun* run);

// drsvoptimize: the optimize command of a started session: `optimize P
// [-mode N] [-threshold T]` optimizes policy P's index in mode N (5 when
// not given) as server 1 of 1, then commits.  0; 1 with the error pushed.
int drsvoptimize(KernelHandle* kh, DrsvRun* run);

// drsvsqe: the sqe command of a started session: `sqe P NAME TEXT
// -shared` stores TEXT as the shared stored query NAME of policy P (an
// administrator's right); `sqe P NAME -drop` drops it.  A later query
// names it as SQE(NAME).  0; 1 with the error pushed.
int drsvsqe(KernelHandle* kh, DrsvRun* run);

// drsvanalyze: the analyze command of a started session: `analyze P KEY
// OPTIONS [-label L]` runs one linguistic request (drxfzyn) on the
// document of text key KEY of policy P, opening the linguistic session
// first when the run has none.  The rows go into the tables OPTIONS
// names; -label names the settings row of zyn_settings to analyse with.
// 0 also when the only errors are the rating warnings 11417 and 11418
// (left on the stack to be printed); 1 with the error pushed.
int drsvanalyze(KernelHandle* kh, DrsvRun* run);

// drsvpolicyid: the id of policy "[owner.]name" into *id, checked for the
// session user (no index needed): 0; 1 with 50607 (the name as written)
// or the database's error.
int drsvpolicyid(KernelHandle* kh, const char* text, std::int32_t* id);

// drsvload: the load command's work for policy `id` (found and checked
// for the session user by drsvpolicy): the policy's directory reader,
// file translator and loader engine made through the component factory,
// the folder scanned and every file loaded.  0 when every file was loaded
// or rejected (a rejected file stays with the warning 12100); 1 with the
// error pushed.
int drsvload(KernelHandle* kh, std::int32_t id);

// drsvcause: after the error stack has been printed, a query that ended on
// the full parse block (50937) because the word list has no soundex
// (warning 10818 before it) prints that warning once more, so that the
// cause is also the last line a user reads.  The stack is left as it is.
void drsvcause(KernelHandle* kh);

// drsvresolve: the id of policy "[owner.]name" into *id, checked for the
// session user and for an index to query: 0; 1 with 50607 (the name as
// written), 11447 (the policy has no index: never indexed, or dropped) or
// the database's error.
int drsvresolve(KernelHandle* kh, const char* text, std::int32_t* id);

// drsvusage: prints the usage on the handle's output stream (standard
// error or the -log file), after a command-line error.
void drsvusage(KernelHandle* kh);

// drsvhelp: the usage on standard output (help, --help).
void drsvhelp();

// drsvwords: the command words, for messages: "serve, index, ..., help".
const char* drsvwords();
