// Lexical-transducer runtime: the stemming lexicons the stemmer object reads.
//
// A lexicon answers two questions about a word of its language: its stems
// (mode 3) and, for a stem, its word forms (mode 9).  Lexicons are files of
// our own format (lexicon_format.h), made ahead of time by the lexicon
// compiler, so a lookup is a binary search over a mapped file and needs no
// parsing.  Texts are ISO-8859-1 bytes; a lexicon keeps the case its source
// gives (English in lower case, German nouns capitalised), and a byte that
// no entry of the lexicon holds is outside its alphabet.
//
// The runtime is used as the stemmer object expects a linguistic runtime to
// be: initialise it, open a lexicon by path (a handle comes back even when
// opening failed; its status says why), look words up, free the handle,
// terminate.  A handle is read-only once open, so one handle may serve
// lookups from several threads.
#pragma once

#include <cstddef>

namespace lex {

// Lookup modes.
enum class Mode : int {
  stems = 3,  // word -> its stems
  forms = 9,  // stem -> its word forms
};

// Statuses of a handle and of lookups (negative values).
enum Status : int {
  kLexOk = 0,           // loaded
  kLexCannotOpen = -1,  // the file cannot be opened (missing, unreadable, locked)
  kLexDamaged = -2,     // the file is of the wrong type or damaged
  kLexNoMemory = -3,    // memory ran out while opening
  kLexAlphabet = -10,   // a byte of the word is outside the lexicon's alphabet
  kLexTooLong = -12,    // the results do not fit the caller's buffer
};

struct Handle;  // an opened (or failed) lexicon; owned by the runtime

}  // namespace lex

// Initialises the runtime for one user (a reference count).  0; negative
// when the runtime cannot be set up.
int lexinit();

// Ends one user's use of the runtime (the reverse of lexinit).
void lexterm();

// Opens the lexicon file at `path`.  Always answers a handle to be freed
// with lexfree, except when not even that can be allocated (null); its
// status (lexstatus) is kLexOk or why the open failed.
lex::Handle* lexopen(const char* path);

// Looks at the lexicon file at `path` without opening it for lookups: its
// header only (kind, version, areas, size), not the entries.  kLexOk,
// kLexCannotOpen or kLexDamaged; a file it passes may still fail lexopen's
// check of every entry.
int lexprobe(const char* path);

// Status of a handle: kLexOk, kLexCannotOpen, kLexDamaged or kLexNoMemory
// (kLexNoMemory also for a null handle).
int lexstatus(const lex::Handle* h);

// Unmaps and frees the handle (null is ignored).
void lexfree(lex::Handle* h);

// Looks `word` (NUL-terminated) up in `mode` (3 or 9) and writes the
// results into buf (`size` bytes) as NUL-separated texts.  The number of
// results (> 0); 0 when the word is not in the lexicon or has none;
// kLexAlphabet when a byte of the word is outside the alphabet; kLexTooLong
// when the results do not fit (the buffer's contents are then unspecified);
// kLexDamaged for a handle that is not loaded or a mode other than 3 or 9.
int lexlookup(const char* word, char* buf, std::size_t size, int mode, const lex::Handle* h);
