// The linguistic session (ati): the analysis library's side of a session,
// handed to every entry operation after it is opened.
//
// The session owns its own settings record (whose user-dictionary field
// holds the session's user dictionary), the paragraph results of the
// current document and the database work record that atadbOpen makes.
// The frame of the library and the term analysis read only these fields;
// the session's open, close and refresh (which set the parser's lexicon
// handle), the reserved counters and the debug file come with the
// paragraph analysis, which completes this record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct atis;
struct AtiParaResult;  // one paragraph result (the paragraph analysis)
struct AtadbWork;      // the session's database work record (atadb.h)
struct AtlxHandle;     // a lexicon handle (atlx.h)

// A linguistic session.  Fields a caller may read stay in the order the
// frame fixed; the counters and the debug file joined with the analysis.
struct AtiSession {
  atis* settings;                 // the session's own settings (with both sub-records), owned
  AtiParaResult** results;        // a result per analysed paragraph, then the document's own
  std::uint32_t result_count;     // entries of `results` in use
  std::uint32_t result_capacity;  // entries `results` can hold
  AtadbWork* db;                  // database work record (atadbOpen), null when none
  AtlxHandle* parser;             // the parser's lexicon handle (atOpen), read by the term analysis
  std::uint32_t* counters;        // 21 counters, cleared at open and refresh; nothing else uses them
  std::uint32_t reserved;         // cleared at open and refresh; nothing else uses it
  std::FILE* debug;               // "atio.tmp" when the settings gave atis_ATIOF, else null
};

inline constexpr std::uint32_t kAtiCounters = 21;     // counters of a session
inline constexpr std::uint32_t kAtiResultBlock = 21;  // bytes of a result's reserved block
inline constexpr std::uint32_t kAtiMaxThemes = 32;    // themes of one result
inline constexpr std::uint8_t kAtiResultType = 10;    // type of every paragraph result
inline constexpr std::uint32_t kAtiRating = 16;       // bytes of a rating vector

// One theme of a result: its share of 255 and its text ("term <parent>"),
// which points into the result's text block.
struct AtiTheme {
  std::uint16_t share;
  char* text;
};

// The result of one paragraph, or of the document's end (the last).
struct AtiParaResult {
  std::uint8_t type;            // 10
  std::uint16_t text_size;      // bytes of every theme text with its NUL; 0 without themes
  char* texts;                  // the theme texts one after another
  std::uint32_t output;         // the session's output_atis when the result was made
  std::uint16_t sublist_count;  // 0: nothing attaches sub-lists
  std::uint8_t theme_count;     // 0 .. 32
  AtiTheme* themes;             // theme_count entries, heaviest first
  std::uint32_t total;          // paragraph: raw weights of its themes; document: see atidoc.cc
  std::uint8_t* rating;         // 16 bytes, the document's result only, else null
  std::uint8_t reserved;        // 0
  void* further;                // null (released when present)
  void* block;                  // 21 bytes allocated with the result; nothing reads them
  void* sublists;               // null (released when present)
};

// Opens a session over the settings of `caller` (null: the defaults): its
// own settings record, the parser's work state and lexicon handle, the
// per-document tables reset and its user dictionary.  Null when anything
// cannot be had (nothing stays allocated then).
AtiSession* atiOpen(const atis* caller);

// Copies what the caller's record gave (its given mask and output word
// say what) into the session's settings.
void atiCopySet(AtiSession* session, const atis* caller);

// Releases the session and everything it owns.  The session is not null.
void atiClose(AtiSession* session);

// Starts a new document: the results dropped, the counters cleared, the
// per-document tables reset.  1, or 0 when no result array can be had.
int atiRefresh(AtiSession* session);

// Releases the first `count` results of `array` from the last to the
// first, then the array; with count 0 only the first entry (when set) and
// not the array.
void atiFreeResults(AtiSession* session, AtiParaResult** array, std::uint32_t count);

// Frees what one result holds (not the result itself); null is ignored.
void atiFreeResult(AtiSession* session, AtiParaResult* result);

// A reader of tagged text corpora (nothing in the system calls it):
// mode 0 reads the layout from the first line, 1 moves to the next
// "<DOC>", 2 reads a paragraph into *buffer (kAtiCorpusBuffer bytes; a
// longer paragraph ends there and the rest is the next one).
inline constexpr std::size_t kAtiCorpusBuffer = 10240;
int atiCorpusRead(void* ignored, std::FILE* file, int* layout, char** buffer, void* ignored2, long* start, int mode);

// Reads one paragraph of a tagged corpus: 0 read, 1 a tag line cannot be
// read, 2 end of file, 3 "</TEXT>", 6 the file position cannot be read.
int atiCorpusPara(std::FILE* file, char** buffer, long* start, int layout);

// Forgets the process-wide work areas without freeing them: the library
// heap that holds them is being destroyed (ataEpilog).
void atiForgetAreas();

// Analyses one paragraph (`text` changed in place, at least length + 1
// bytes) or, with a null text, ends the document; appends the result.
// 1, or 0 on failure.
int atiPara(AtiSession* session, char* text, std::uint32_t length);

// Adds `weight` to the slot of `text` in a paragraph theme table (200
// slots of 200 bytes and 200 weights): a text longer than 199 bytes or a
// weight of 0 is ignored, a new text takes the first empty slot, and
// nothing happens when every slot holds another text.
inline constexpr std::uint32_t kAtiTallySlots = 200;
inline constexpr std::uint32_t kAtiTallyText = 200;
struct AtiTally {
  char text[kAtiTallySlots][kAtiTallyText];
  std::int32_t weight[kAtiTallySlots];
};
void atiTally(AtiTally* table, const char* text, std::int32_t weight);

// The process-wide running counters behind the rating: paragraph bytes
// and dictionary matches since the process started.  They are never reset
// by the analysis; atiResetRunning is for tests that need a fresh start.
struct AtiRunning {
  std::uint32_t bytes;
  std::uint32_t matches;
};
AtiRunning& atiRunning();
void atiResetRunning();
