// The Korean morphology: the object a Korean lexer owns to cut EUC-KR text
// into index words.  It holds the four dictionaries and the work areas of
// the analysis.
//
// Dictionaries (drlkmdic.cc), loaded once by drlkmload from the folder the
// lexer names:
//   drkoxdic.dat  exclusion words, one a line: a Hangul run that is one of
//                 them gives no segment for its stem
//   drkoudic.dat  user words, one a line: taken whole as segments
//   drkosdic.dat  the morpheme trie and its tag sets; the trie is laid out
//                 anew for the walk (DrlkmTrie, drlkmdic.cc)
//   drkogram.dat  the connection matrix of tags
// The word files become radix trees with a 20-entry first-byte index; the
// trie's keys are romanised Korean (drlkmromanize) written last letter
// first, each carrying a tag-set id; a tag set lists pairs (first tag,
// second tag); the matrix says which second tag may be followed by which
// first tag.
//
// Segmentation (drlkmseg.cc) classifies the text up to the next blank and
// turns user words, Hanja runs, Latin runs and the content morphemes of
// analysed Hangul runs into segments (byte ranges).
//
// Bounds kept by every routine, whatever a file holds: at most 2,000,000
// bytes of the tag dictionary are read and a trie node must lie wholly
// inside them, after the node that leads to it (so a walk ends); tag-set
// ids run to 1023 and tags to 499; the lattice has 150 positions, the path
// stack 50 levels of at most 20 pairs, the class letters 1024.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

inline constexpr int kDrlkmRawSize = 2000000;  // bytes of drkosdic.dat read
inline constexpr int kDrlkmTags = 500;         // tags 0 to 499
inline constexpr int kDrlkmSets = 1024;        // tag-set ids 1 to 1023
inline constexpr int kDrlkmTrieIndex = 40;     // trie index records
inline constexpr int kDrlkmWordIndex = 20;     // word-tree index entries
inline constexpr int kDrlkmCells = 150;        // lattice positions 0 to 149
inline constexpr int kDrlkmLetters = 147;      // romanised letters a run may have
inline constexpr int kDrlkmLevels = 50;        // path-stack levels
inline constexpr int kDrlkmPairs = 20;         // pairs of one level
inline constexpr int kDrlkmClasses = 1024;     // class letters of one segmentation
inline constexpr int kDrlkmLineMax = 1024;     // bytes of a word-file line
inline constexpr int kDrlkmSegMax = 64;        // segments of one segmentation (and the closing record)

// Segment kinds.
inline constexpr int kDrlkmKindUser = 1;   // a user word
inline constexpr int kDrlkmKindWord = 2;   // Hanja, Latin run or content morpheme
inline constexpr int kDrlkmKindWhole = 3;  // a Hangul run the analysis did not cut
inline constexpr int kDrlkmKindStem = 4;   // cut off by the fallback rules
inline constexpr int kDrlkmKindTag7 = 6;   // a morpheme tagged 7
inline constexpr int kDrlkmKindTag4 = 7;   // a morpheme tagged 4

// A node of a word tree: a fragment of bytes; the path of fragments from
// the top to a node marked as a word end spells a word.
struct DrlkmNode {
  std::uint8_t length;  // bytes of the fragment
  std::uint8_t end;     // 1 when a word ends here
  char* fragment;       // its bytes (own allocation)
  DrlkmNode* child;     // first child
  DrlkmNode* sibling;   // next sibling (ascending by first byte, signed)
};

struct DrlkmWordIndex {
  signed char byte;  // first byte of the node's fragment (0 empty)
  DrlkmNode* node;   // null when empty
};

// Bits of DrlkmTagSet::walks: the set has a pair of first tag 402, or of
// first tag 190 or 191 (the tags the fallback's suffix walks save at).
inline constexpr std::uint8_t kDrlkmWalk402 = 1;
inline constexpr std::uint8_t kDrlkmWalk190 = 2;

struct DrlkmTagSet {
  std::int32_t count;    // pairs
  std::int16_t* first;   // first tags
  std::int16_t* second;  // second tags
  std::uint8_t walks;    // kDrlkmWalk... bits
};

// One level of a path: the tag pairs that may stand there and the lattice
// positions of its morpheme.
struct DrlkmLevel {
  std::int32_t count;
  std::int16_t first[kDrlkmPairs];
  std::int16_t second[kDrlkmPairs];
  std::int32_t start;
  std::int32_t end;
};

// A key of the trie that prefixes a text: its letters and tag-set id.
struct DrlkmTrieKey {
  std::int32_t length;
  std::int32_t id;
};

struct DrlkmSeg {
  std::int32_t start;  // first byte, relative to the segmented text
  std::int32_t end;    // last byte (inclusive)
  std::int32_t kind;   // kDrlkmKind...
};

struct DrlkmTrie;  // the morpheme trie as the walk reads it (drlkmtrie.h)
struct DrlkmKept;  // the segments kept of the runs met before (drlkmseg.cc)

struct DrlkmMorph {
  KernelHandle* kh;
  plat::Heap* heap;
  DrlkmTrie* trie;  // null until drkosdic.dat is loaded
  // Bit f of row s: a morpheme of first tag f may follow one of second tag
  // s (a bit per pair, so that the whole matrix stays in the caches).
  std::uint64_t conn[kDrlkmTags][(kDrlkmTags + 63) / 64];
  DrlkmTagSet sets[kDrlkmSets];
  std::int32_t nsets;  // N: ids 1 to N - 1 exist
  // Analysis work areas.
  // Lattice cell (r, c) of the run analysed last at lattice[r * stride +
  // c], stride = its letters + 2 (drlkmseg.cc), so that the cells of a
  // short run lie in a few cache lines.
  std::uint16_t lattice[kDrlkmCells * kDrlkmCells];
  std::int32_t stride;
  DrlkmLevel stack[kDrlkmLevels + 1];  // level 0 .. depth - 1 (one spare for the pruning level)
  std::int32_t depth;
  DrlkmLevel saved[kDrlkmLevels + 1];
  std::int32_t saved_length;
  std::int32_t found;
  std::int32_t overflow;  // a search went deeper than the stack: the path is not taken
  char classes[kDrlkmClasses + 2];
  char run[kDrlkmClasses + 2];
  char letters[3 * kDrlkmClasses + 2];
  std::int32_t offsets[3 * kDrlkmClasses + 4];
  char reversed[3 * kDrlkmClasses + 2];
  // The lattice cells (row << 8 | column, row <= column) the last analysis
  // set for trie keys, each also set mirrored: at most one per pair of
  // positions 1 <= p <= q <= 147.
  std::uint16_t marks[kDrlkmLetters * (kDrlkmLetters + 1) / 2];
  std::int32_t nmarks;
  std::int32_t marked_letters;      // letters of that analysis's run (its markers lie at 0 and that + 1)
  std::int32_t budget;              // search steps left in this analysis
  const std::int16_t* suffix_tags;  // the tag list of a suffix search
  std::int32_t suffix_count;
  DrlkmWordIndex uindex[kDrlkmWordIndex];
  DrlkmWordIndex xindex[kDrlkmWordIndex];
  DrlkmNode* xroot;
  DrlkmNode* uroot;
  // The exclusion words' beginnings (drlkmdic.cc): a bit for each
  // one-byte word, and a bit, by a hash, for the first two bytes of each
  // longer one, so that most texts are known to begin with no exclusion
  // word without walking the tree.
  std::uint64_t xsingle[4];
  std::uint64_t xpairs[64];
  // A bit, by a hash of its bytes, for each exclusion word, so that most
  // segments are known to be no exclusion word without walking the tree.
  std::uint64_t xwords[64];
  std::uint8_t boundary;  // the last segmentation stopped at a blank or the end
  std::uint8_t pairs;     // the bytes the last segmentation consumed are two-byte characters only
  // The segments the analysis gave the Hangul runs met before at the start
  // of a segmentation (drlkmseg.cc): the same word met again takes them
  // without romanising, walking the tag dictionary (node to node, reads
  // the processor's caches rarely hold) or searching a path.  Null until
  // the first such run; freed by drlkmforget and drlkmfree.
  DrlkmKept* kept;
};

// Whether a morpheme of first tag `first` may follow one of second tag
// `second` (both 0 to 499).
inline bool drlkmfollows(const DrlkmMorph* m, int second, int first) {
  return (m->conn[second][first >> 6] >> (first & 63) & 1) != 0;
}

// A new morphology from the session heap (zero-filled); null with 10900.
DrlkmMorph* drlkmcreate(KernelHandle* kh);
// Frees the morphology and everything it loaded (null: nothing).
void drlkmfree(KernelHandle* kh, DrlkmMorph* m);
// Frees the segments kept of the runs met so far (m->kept): the next runs
// are analysed as met the first time.
void drlkmforget(DrlkmMorph* m);
// Loads the four dictionaries: 0; 1 with 11101 naming the file that could
// not be opened or whose content is damaged.
int drlkmload(KernelHandle* kh, DrlkmMorph* m, const char* udic, const char* sdic, const char* xdic, const char* gram);

// Longest prefix of NUL-terminated `text` that is a word of the exclusion
// (x) or user (u) tree: its length in bytes, 0 when none.
int drlkmxfind(const DrlkmMorph* m, const char* text);
// Whether drlkmxfind(m, text) is `len`: for len >= 1, the longest
// exclusion word that prefixes `text` is its first len bytes (which the
// text must hold).
bool drlkmxis(const DrlkmMorph* m, const char* text, int len);
int drlkmufind(const DrlkmMorph* m, const char* text);

// Number of prefixes of NUL-terminated `key` that are trie keys;
// values[k - 1] = the tag-set id of the key of length k (0 for other
// lengths); `values` holds one entry per letter of the key.
int drlkmtrie(const DrlkmMorph* m, const char* key, std::int32_t* values);
// The trie keys that prefix the first n letters of `key` into `keys` (room
// for n), shortest first: their number.
int drlkmtriekeys(const DrlkmMorph* m, const char* key, std::int32_t n, DrlkmTrieKey* keys);

// Combination code of a two-byte KS X 1001 code (0x8000 | initial << 10 |
// medial << 5 | final), 0 when it has none.
int drlkmcode(int ks);
// Romanises two-byte text (NUL-terminated): the letters (NUL-terminated)
// and for each letter the byte offset of its character, then the text's
// length and that plus 1.  1; 0 when a character cannot be converted
// (letters empty).  A syllable gives at most five letters, so `letters`
// holds 3 bytes per source byte and 2, `offsets` as many entries and 2.
int drlkmromanize(const char* text, char* letters, std::int32_t* offsets);
// As drlkmromanize, with the number of letters in *count (0 when it fails).
int drlkmromanizecount(const char* text, char* letters, std::int32_t* offsets, int* count);

// Appends (start, end, kind) when 2 <= end - start <= 61 and the list has
// room, closing the list after it; the count of segments.
int drlkmaddseg(DrlkmSeg* list, int count, int start, int end, int kind);
// Segments the text at `text` (NUL-terminated): the bytes consumed; `list`
// (kDrlkmSegMax records) holds the segments, closed by {0, 0, 0}.
int drlkmsegment(KernelHandle* kh, DrlkmMorph* m, const char* text, DrlkmSeg* list);
// Analyses a NUL-terminated Hangul run: segments added to `list` after
// `count`, offset by `offset`; the number added.
int drlkmanalyze(KernelHandle* kh, DrlkmMorph* m, const char* run, DrlkmSeg* list, int count, int offset, int retry);
