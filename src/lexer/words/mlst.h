// Stemmer object: the stemming lexicons of seven languages behind the five
// operations the stem expander calls.
//
// The object picks the lexicon file of its language, finds it in the
// lexicon folder, opens it through the lexical-transducer runtime when an
// operation first needs it, and looks words up in two modes: a word's stems
// (mode 3) and a stem's word forms (mode 9).  A word that is not found as
// given is retried in other letter cases (ISO-8859-1 case maps).  Results
// are NUL-separated texts in the caller's buffer.  The object reports
// through its own statuses (MlstStatus and the runtime's lex::Status) and
// allocates with malloc and free.
//
// The lexicon folder is "$ZYN73/admin/" when ZYN73 is set and not empty,
// else the folder the build made the lexicons in (DOVRANE_LEXICON_DIR).  A
// lexicon is never looked for by a bare name in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lex {
struct Handle;
}
namespace plat {
class HeapManager;
class Heap;
}  // namespace plat

// The stemmer object's own statuses (the runtime's are lex::Status).
enum MlstStatus : int {
  kMlstOk = 0,
  kMlstFailed = -100,     // unspecified failure
  kMlstNoMemory = -101,   // no memory for the object
  kMlstNoRuntime = -102,  // the runtime cannot be initialised
  kMlstNoLexicon = -103,  // the lexicon file is not in the lexicon folder
  kMlstNotFound = -104,   // the word is not in the lexicon in any case
};

// Number of lexicon files (language indexes 0 to 6).
inline constexpr int kMlstLanguages = 7;

// Mode of mlststem that the stem expander sets: word to stems.
inline constexpr std::int32_t kMlstModeStems = 3;
// Mode of stem to word forms.
inline constexpr std::int32_t kMlstModeForms = 9;

// The four settings, which travel together.
struct MlstSettings {
  std::int32_t language;    // 0 to 6: index of the lexicon file
  std::int32_t mode;        // lookup mode of mlststem (3: word to stems)
  std::int32_t third;       // kept, not read
  std::int32_t case_retry;  // nonzero: retry a word not found in other cases
};

// What tells one lexicon file from another at the same path: the file
// (device, inode), its size and its last change (modification and status
// change times, in nanoseconds).  All zero for a file that could not be
// read.
struct MlstFileId {
  std::uint64_t device, inode, size;
  std::int64_t modified, changed;
  bool operator==(const MlstFileId&) const = default;
};

struct MlstObject;

using MlstLookupFn = int (*)(MlstObject* st, const char* word, char* buf, std::size_t size, int* count);
using MlstSetoptFn = int (*)(MlstObject* st, const MlstSettings* settings);
using MlstResetFn = int (*)(MlstObject* st);
using MlstFreeFn = void (*)(MlstObject* st);

struct MlstObject {
  MlstLookupFn stem;          // slot 0: mlststem
  MlstLookupFn expand;        // slot 1: mlstexpand
  MlstSetoptFn setopt;        // slot 2: mlstsetopt
  MlstResetFn reset;          // slot 3: mlstreset
  MlstFreeFn free;            // slot 4: mlstfree
  std::int32_t language;      // 0 to 6: index of the lexicon file
  std::int32_t mode;          // lookup mode of mlststem
  std::int32_t third;         // kept, not read
  std::int32_t case_retry;    // nonzero: retry in other letter cases
  plat::HeapManager* memory;  // memory handle given at creation (kept)
  plat::Heap* heap;           // heap id given at creation (kept)
  lex::Handle* lexicon;       // the open lexicon, or null
  // The lexicon a reset let go, kept so that the next lookup takes it
  // again instead of opening the file anew while the file is the one it
  // was opened from (same language, same file identity below); null when
  // none is kept.
  lex::Handle* kept;
  std::int32_t kept_language;  // its language
  MlstFileId opened;           // identity of the file `lexicon` was opened from
};

// Lexicon file of a language index 0..6 ("mlen.is" ...); null outside.
const char* mlstfile(int language);

// Language index of the word list's stemmer-language attribute (1..10):
// 1 -> 0, 2 -> 1, 3 -> 5, 4 -> 2, 5 -> 3, 6 -> 4, 7 -> 6, anything else -> 0.
int mlstlanguage(int attribute);

// The lexicon folder, ending in '/', into buf (size bytes with the NUL):
// its length, or -1 when it does not fit (buf then holds the unexpanded
// name "%ZYN73%/admin/", cut to size, for messages).
int mlstlexdir(char* buf, std::size_t size);

// Creates a stemmer object with a copy of `settings`, initialises the
// runtime and makes sure the lexicon is there: its file opens and its
// header is a lexicon's (lexprobe).  The lexicon itself is opened and
// checked entry by entry at the first lookup (mlststem, mlstexpand) or
// mlstsetopt, so that an object made for a query that never stems never
// reads the file (3 MB for English, checked entry by entry: an eighth of
// a one-query drserver run's instructions); a file damaged past its
// header fails that lookup with lex::kLexDamaged.  The object, or null with *status set: kMlstNoMemory,
// kMlstNoRuntime, kMlstNoLexicon for a missing file, lex::kLexDamaged for
// a file that is not a lexicon.
MlstObject* mlstcreate(plat::HeapManager* memory, plat::Heap* heap, const MlstSettings* settings, int* status);

// Slot 0: the lookup of `word` in the object's mode into buf, NUL-separated;
// *count results.  0; kMlstFailed for a lookup error other than -10;
// kMlstNotFound (count 0, empty buffer) when the case retry finds nothing;
// an opening status when the lexicon cannot be opened.  With case retry
// off, a word not found answers 0 and leaves *count as it was.
int mlststem(MlstObject* st, const char* word, char* buf, std::size_t size, int* count);

// Slot 1: every form of every stem of `word`, NUL-separated, each once.
// 0; lex::kLexTooLong when they do not fit (the caller grows its buffer);
// kMlstNotFound and the other statuses of mlststem; a generation error.
int mlstexpand(MlstObject* st, const char* word, char* buf, std::size_t size, int* count);

// Slot 2: takes the four settings (freeing the open lexicon when the
// language changes) and opens the lexicon when none is open: its status.
int mlstsetopt(MlstObject* st, const MlstSettings* settings);

// Slot 3: lets the open lexicon go (the next lookup opens it again, taking
// back the one let go while its file is unchanged).  0.
int mlstreset(MlstObject* st);

// Slot 4: frees the lexicon, ends the runtime and frees the object.
void mlstfree(MlstObject* st);

// The message of a status into buf (at most size bytes, always ended by a
// NUL when size > 0).  0; kMlstFailed for kMlstNotFound and for a status
// without a message of its own.
int mlstmsg(int status, char* buf, std::size_t size);
