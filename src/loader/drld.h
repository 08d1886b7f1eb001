// The command-line loader `rirozav`: its job record and its routines.
//
// One run of the loader does one job and ends: it loads rows that carry one
// LONG or LONG RAW value each from a load file into a table by array
// inserts, loads a thesaurus file through the thesaurus package, or dumps a
// stored thesaurus into a file.  Everything one run knows lives in the job
// record below, which `drldmain` owns and hands to every routine.  The row
// job is in drldins.cc (the INSERT and the row buffer) and drldrows.cc (the
// load file); the input is cut into pieces for the SQL scanner by
// drldfile.cc; the thesaurus jobs are in drldthes.cc.
//
// Results follow the kernel's convention: 0 success, 1 failure with the
// error on the error stack, 2 end of the input where a reader says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drucmd.h"
#include "kernel/drze.h"
#include "kernel/drzgt.h"
#include "kernel/kernel_handle.h"

// Sizes of the job record's fixed fields (bytes with the terminator).
inline constexpr std::size_t kDrldUserSize = 128;        // -user text
inline constexpr std::size_t kDrldNameSize = 64;         // -name, -file, -log texts
inline constexpr std::size_t kDrldDateSize = 23;         // -date mask (22 characters)
inline constexpr std::size_t kDrldInsertSize = 2048;     // INSERT text without its terminator
inline constexpr int kDrldMaxColumns = 254;              // columns a table may have
inline constexpr std::size_t kDrldBindSize = 33;         // ":" + column name + NUL
inline constexpr std::size_t kDrldLineSize = 8153;       // line and piece buffers
inline constexpr std::int32_t kDrldUsable = 8152;        // usable bytes of either buffer
inline constexpr std::int32_t kDrldLongDefault = 65539;  // LONG buffer with its 4-byte prefix
inline constexpr std::int32_t kDrldBatchBytes = 32512;   // bytes of the largest column per batch
inline constexpr std::size_t kDrldPathSize = 260;        // load file name (a load server's files)
inline constexpr std::size_t kDrldValueName = 255;       // -separate: bytes of a value file's name

// Most rows a batch holds: its LONG buffer, the largest column, has at
// least 1 KB and its prefix (-longsize 1), and 32512 / 1032 is 31.
inline constexpr std::int32_t kDrldMaxBatch = 32;

// Codes of the option table, in table order.
enum DrldOption : std::uint8_t {
  kDrldOptUser = 0,
  kDrldOptName = 1,
  kDrldOptFile = 2,
  kDrldOptLog = 3,
  kDrldOptDate = 4,
  kDrldOptSeparate = 5,
  kDrldOptTrace = 6,
  kDrldOptCommit = 7,
  kDrldOptVerbose = 8,
  kDrldOptLongsize = 9,
  kDrldOptThes = 10,
  kDrldOptThesdump = 11,
  kDrldOptCount = 12,
};

// Token codes of the loader keyword table's words.  Its symbols ("&", ":",
// ",", "=", ">", "<") give the scanner's own symbol codes (drzgtkw.h).
enum DrldToken : int {
  kDrldTokBT = 400,
  kDrldTokEOE = 401,
  kDrldTokNT = 402,
  kDrldTokSYN = 403,
  kDrldTokTextstart = 404,
  kDrldTokTextend = 405,
  kDrldTokUF = 406,
  kDrldTokUSE = 407,
  kDrldTokBTP = 408,
  kDrldTokBTG = 409,
  kDrldTokNTP = 410,
  kDrldTokNTG = 411,
  kDrldTokRT = 412,
  kDrldTokTT = 413,
  kDrldTokSN = 414,
};

// Loader error numbers (texts in data/messages/drg-loader.msg).
enum DrldError : int {
  kDrldErrEofInRow = 11500,       // end of file inside a row or thesaurus entry
  kDrldErrNoName = 11501,         // column name expected
  kDrldErrNoColumn = 11502,       // warning: no such column
  kDrldErrRead = 11503,           // read error / end of file inside a LONG value
  kDrldErrLongFull = 11504,       // warning: separate file fills the LONG buffer
  kDrldErrLongTooLong = 11505,    // LONG value too long
  kDrldErrInsertTooLong = 11506,  // INSERT text too long
  kDrldErrLongsize = 11507,       // -longsize not positive
  kDrldErrLongNotRead = 11508,    // LONG value not read
  kDrldErrRowRefused = 11509,     // the row (or batch) is not loaded
  kDrldErrSeparate = 11510,       // separate value file cannot be opened
  kDrldErrExpected = 11511,       // "=" expected
  kDrldErrBadValue = 11512,       // value token is no word, number or string
  kDrldErrBadHeader = 11513,      // ">" outside a row header
  kDrldErrLoadEnded = 11514,      // the load ends at this line
  kDrldErrValueTooLong = 11515,   // value too long for its column
  kDrldErrNoInput = 11516,        // input file cannot be opened
  kDrldErrNoLong = 11517,         // table without LONG column
  kDrldErrThesSyntax = 11518,     // thesaurus file syntax
  kDrldErrPhraseCut = 11519,      // warning: phrase cut to 255 bytes
  kDrldErrDumpWrite = 11520,      // dump line cannot be written
  kDrldErrNoThesaurus = 11521,    // no thesaurus of that name
  kDrldErrOptionValue = 11522,    // option value refused (too long, unsafe)
  kDrldErrLineTooLong = 11523,    // a line does not fit the line buffer
  kDrldErrTwice = 11524,          // a header gives one column twice
  kDrldErrValueName = 11525,      // the -separate value file name does not fit its buffer
  kDrldErrOptInternal = 51100,    // internal: unknown option code
};

struct DrldJob;

// How the row path runs.  The loader and the load server's engine load a
// load file by the same routines; they differ only in what this record
// says.  A job with no policy runs the loader's own (drldloaderpolicy).
struct DrldPolicy {
  const DrzgtKeyword* keywords;  // keyword table of the scanner
  int rows;                      // its row count
  int textstart;                 // token code of TEXTSTART in that table
  int textend;                   // token code of TEXTEND
  bool rowends;                  // a row problem ends the load (11509, then 11514) instead of dropping the row
  bool onerow;                   // one row per batch, whatever the column sizes
  int nameerror;                 // error of a table name that is no [owner.]identifier (with the name);
                                 // 0: the loader's 11522 for -name
};

// The loader's own: its 26-row keyword table, a marked row dropped and the
// load going on, batches sized by the columns.
extern const DrldPolicy drldloaderpolicy;

// The policy of `job` (the loader's when it has none).
inline const DrldPolicy* drldpolicy(const DrldJob* job);

// One run of the loader.  Zeroed before the command line is read; it holds
// its work areas (INSERT text, bind names, column descriptions) itself, so
// two jobs never share one.
struct DrldJob {
  char user[kDrldUserSize];                       // -user: connect text "dbuser/password"
  char name[kDrldNameSize];                       // -name: table, or thesaurus with -thes/-thesdump
  char file[kDrldPathSize];                       // -file: load file, thesaurus file or dump file (-file takes
                                                  // at most kDrldNameSize - 1 bytes)
  char log[kDrldNameSize];                        // -log; empty = no log file
  char date[kDrldDateSize];                       // -date mask; empty = none
  char dump[kDrldNameSize];                       // copy of the file name with -thesdump
  std::uint8_t separate;                          // -separate: LONG values come from named files
  std::uint8_t trace;                             // -trace: turn on the server's SQL trace
  std::uint8_t commit;                            // -commitafter (low 8 bits); 0 = no interval
  std::uint8_t verbose;                           // -verbose: progress messages
  std::uint8_t dumpflag;                          // -thesdump
  std::uint8_t thes;                              // -thes
  std::int32_t longsize;                          // LONG buffer size with its 4-byte prefix
  DrzgtScanner* scanner;                          // scanner over the current piece; null when none
  vci::CursorArea* cursor;                        // INSERT or thesaurus statement; null when none
  char insert[kDrldInsertSize + 1];               // INSERT text
  std::int32_t rows;                              // rows that reached the database
  std::int32_t committed;                         // of those, the rows a commit made lasting
  std::int32_t lines;                             // lines read from the input file
  std::int32_t linelen;                           // bytes of the current line the line reader has read
  std::int32_t begun;                             // rows whose header began
  std::int32_t ncols;                             // columns of the target table
  char colnames[kDrldMaxColumns][kDrldBindSize];  // bind names ":" + column name
  DrzeColumn coldesc[kDrldMaxColumns];            // column descriptions for the row buffer
  DrzeBuffer* rowbuf;                             // row buffer of the array insert; null when none
  plat::File* input;                              // open load or thesaurus file; null when none
  char* line;                                     // line buffer (kDrldLineSize bytes)
  std::int32_t held;                              // bytes of unread text in the line buffer
  char* piece;                                    // piece buffer (kDrldLineSize bytes)
  std::int32_t piecelen;                          // length of the piece in the piece buffer
  std::int32_t usable;                            // usable size of the line and piece buffers
  std::int32_t longcol;                           // index of the LONG column; -1 when none
  std::int32_t thesid;                            // thesaurus being loaded or dumped
  std::int32_t batch;                             // rows per batch (N)
  std::int32_t rowlines[kDrldMaxBatch];           // line of the closing tag of each row waiting in the batch
  bool linestart;                                 // the last read ended a line (next read starts one)
  char* inbuf;                                    // block of the input file not yet handed out as lines
  std::int32_t inpos;                             // next unread byte of inbuf
  std::int32_t inlen;                             // bytes in inbuf
  bool ineof;                                     // the input file has no more blocks
  bool closed;                                    // drldlong read the whole closing tag (no scanner left)
  bool between;                                   // no row is open: a line read now is text between rows
  bool skipped;                                   // text between rows went unread (the file is not empty)
  char* dumptemp;                                 // -thesdump: the new file, renamed over `dump` on success
  const DrldPolicy* policy;                       // how the row path runs; null: the loader's
};

inline const DrldPolicy* drldpolicy(const DrldJob* job) {
  return job->policy != nullptr ? job->policy : &drldloaderpolicy;
}

// Bytes of the input file read at once.
inline constexpr std::int32_t kDrldBlockSize = 65536;

// ---- Front end (drldopt.cc, drldmain.cc, drldbanner.cc) ----

// The loader's whole run: options, log and dump files, logon, the one job
// and the shut-down that always runs.  Exit status 0 or 3.
int drldmain(int argc, char** argv);

// Value routine of the option parser: stores the value of option `code`
// into the job.  0; 1 with the error pushed.
int drldopt(KernelHandle* kh, void* job, std::uint8_t code, const char* value);

// Prints the usage lines on standard output.  Nothing in a run calls it.
void drldusage(KernelHandle* kh);

// Name of option `code` with its hyphen, for messages.
const char* drldoptname(std::uint8_t code);

// True when `name` is [owner.]identifier, safe to write into SQL.
bool drldtablename(const char* name);

// Interrupt check polled by long kernel loops: the loader never interrupts.
int drldintr(KernelHandle* kh);

// Reads the server banner (at most 64 bytes) into buf.  0, or 1.
int drldbanner(KernelHandle* kh, char* buf, std::size_t size);

// ---- Row job (drldins.cc, drldrows.cc) ----

// Describes the table, builds the INSERT and the row buffer.  0/1.
int drldmkins(KernelHandle* kh, DrldJob* job);

// Loads the rows of the load file.  0/1.
int drldrows(KernelHandle* kh, DrldJob* job);

// Sets every column of the current row slot to null.
void drldnullrow(DrldJob* job);

// The index of the column whose name equals the node's text exactly.  0
// and *index; 1 otherwise or for a null node.
int drldcolumn(DrldJob* job, const DrzgtNode* node, std::int32_t* index);

// The index of the column named name[0..len) exactly.  0 and *index; 1
// when the table has no such column.
int drldcolumnat(const DrldJob* job, const char* name, std::int32_t len, std::int32_t* index);

// A token of the common row header (drldhead.cc): its scanner code, the
// length of its text (a string's quotes undone, a name upper-cased), where
// it begins in the header (a string: after its opening quote) and the
// bytes it covers there (a string: up to its closing quote).
struct DrldHeadToken {
  std::int16_t code;
  std::int32_t length;
  const char* source;
  std::int32_t span;
};

// Tokens drldhead keeps at most (a header of 15 pairs).
inline constexpr int kDrldHeadTokens = 64;

// Cuts text[0..len) into the tokens the SQL scanner with the loader's
// keyword table gives for it in language `h`, up to and including the
// first ">" or else the end token: 0 with *count tokens in toks.  1 when
// the text holds anything this reader does not handle itself (comments,
// quoted names, numbers other than plain digits, bytes it cannot class,
// a token past the scanner's limits, more than `max` tokens), which the
// scanner must read.
int drldheadscan(const lang::Handle* h, const char* text, std::int32_t len, DrldHeadToken* toks, int max, int* count);

// Writes the text of token `t` (its `length` bytes, no NUL) to dest.
void drldheadtext(const lang::Handle* h, const DrldHeadToken& t, char* dest);

// Reads the piece as a row header without the scanner when it is one
// whole header of the common form whose every pair names a column and
// gives it a value that fits: the row slot is set to nulls and filled,
// the messages of the previous row are printed and cleared, *end is the
// offset in the piece just past the header's ">", and the answer is true.
// Anything else answers false and changes nothing: the scanner then reads
// the piece.
bool drldhead(KernelHandle* kh, DrldJob* job, std::int32_t* end);

// Reads the current row's LONG value into its slot and leaves the scanner
// positioned on the closing tag's TEXTEND.  0/1.
int drldlong(KernelHandle* kh, DrldJob* job);

// ---- Input (drldfile.cc) ----

// Moves the next piece of the input into the piece buffer.  0; 2 at the end
// of the file; 1 with the error pushed.
int drldfbuf(KernelHandle* kh, DrldJob* job);

// Reads one line of the input file into buf (at most `size` bytes; a line
// that is longer comes in several reads): its bytes with the newline, a CR
// before the newline dropped.  0 with *count set; 2 at the end of the file;
// 1 on a read error (nothing pushed).
int drldgets(KernelHandle* kh, DrldJob* job, char* buf, std::size_t size, std::size_t* count);

// Length of the first complete piece of text[0..len).  0 and *piecelen;
// 1 when the text holds no complete piece.
int drldpiece(DrldJob* job, const char* text, std::int32_t len, std::int32_t* piecelen);

// The loader's option rows, in the order of the option codes.
extern const DrucmdOption drldoptionrows[kDrldOptCount];

// The loader keyword table and its row count.
extern const DrzgtKeyword drldkeywords[];
inline constexpr int kDrldKeywordRows = 26;

// Scanner calls, each in its own error frame: 1 when the scanner raised
// (its entry is on the stack).  drldtokopen reuses an open scanner,
// pointing it at the new text.
int drldtokopen(KernelHandle* kh, DrzgtScanner** scanner, const char* text, std::int32_t len);
// The same with the keyword table of `policy`.
int drldtokopen(KernelHandle* kh, const DrldPolicy* policy, DrzgtScanner** scanner, const char* text, std::int32_t len);
int drldtoknext(KernelHandle* kh, DrzgtScanner* scanner, int* token);
int drldtokname(KernelHandle* kh, DrzgtScanner* scanner, DrzgtNode** node, int* token);
// Closes the scanner and clears *scanner.
void drldtokclose(KernelHandle* kh, DrzgtScanner** scanner);

// Allocates the line, piece and input block buffers from the request heap;
// raises 10900 (inside the caller's error frame) when one cannot be had.
int drldbuffers(KernelHandle* kh, DrldJob* job);

// ---- Thesaurus jobs (drldthes.cc) ----

// The job's thesaurus: found by name for a dump (its id into job->thesid), created for a load.
int drldthsid(KernelHandle* kh, DrldJob* job);
// The thesaurus load: every phrase of the input file created through the package.
int drldthes(KernelHandle* kh, DrldJob* job);
// Creates `phrase` (related to *headid by `relation`; a head phrase when headid is null): *phraseid.
int drldphrase(KernelHandle* kh, DrldJob* job, const char* phrase, std::int32_t* headid, const char* relation,
               std::int32_t* phraseid);
// The phrase from the current token to the end of the line into dest (a NUL in it: syntax error).
int drldphrtext(KernelHandle* kh, DrldJob* job, DrzgtScanner* scanner, int* token, char* dest);
// Writes the thesaurus's lines to `dumpfile`, one line each.
int drlddump(KernelHandle* kh, DrldJob* job, plat::File* dumpfile);

// The dump goes into a new file in the folder of the -file name, which
// takes that name only when the whole run succeeded: a failed dump never
// empties or cuts the file that was there.  drlddumpopen makes and opens
// it (*file, OUT); a -file name that is a device or a pipe is opened
// itself (no new file: `dumptemp` stays null).  0; 1 with 11101 pushed.
int drlddumpopen(KernelHandle* kh, DrldJob* job, plat::File** file);

// Closes the dump file and, when `done`, renames it over the -file name;
// otherwise removes it.  0; 1 with 11520 pushed when the file could not be
// completed or put in place.
int drlddumpend(KernelHandle* kh, DrldJob* job, plat::File* file, bool done);
