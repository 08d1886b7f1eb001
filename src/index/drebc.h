// Posting lists (drebc): the stored form of a word's occurrences, and its
// writer and readers.
//
// A posting list records, for every document that holds a word, the
// document id and each occurrence with its word position and up to two
// attached lists of small values (the stop words met before and after the
// word, or a theme number and weight).  It is a stream of 4-bit items laid
// into bytes low half first; README.md in this folder draws the layout and
// the two coding schemes.
//
// The codec keeps no state of its own.  A writer is a small record owned by
// its caller (a word's element in the indexing loop's hash table); the first
// 11 bytes of its list live inside the record, further pieces come from a
// list manager the caller owns.  A finished list is flattened into one
// contiguous buffer, the value stored in the index table.  Readers decode a
// stored list in place and never read past its stored length: a list that
// is cut short or corrupt gives an error, never a read beyond the value.
//
// Every routine answers the kernel's small integers: 0 success, 1 failure
// with the error pushed (except where said), 2 end.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "kernel/dreul.h"
#include "kernel/dreull.h"
#include "kernel/kernel_handle.h"

// ---------------------------------------------------------------------------
// Coding schemes and the selector table.
//
// Scheme 1 serves policies whose stop list holds 256 or more words: it
// gives attached values three nibbles (up to 4095) at the cost of fewer
// document-delta sizes.  The list does not record its scheme; writer and
// readers must be given the same one.

inline constexpr int kDrebcSchemes = 2;
inline constexpr int kDrebcStopScheme1 = 256;  // stop-list size from which scheme 1 is used

// Item classes, named by what the selector nibble announces.
enum class DrebcClass : std::uint8_t {
  kEnd = 0,       // end of list, no data
  kDocument = 1,  // document id delta
  kPosition = 2,  // word position delta
  kList1 = 3,     // one value of attached list 1
  kList2 = 4,     // one value of attached list 2
};

// One selector: its class and its number of data nibbles.
struct DrebcSelector {
  DrebcClass cls;        // what the item holds
  std::uint8_t nibbles;  // data nibbles after the selector, 0 to 8
};

// The selector table of both schemes, indexed [scheme][selector].
inline constexpr std::array<std::array<DrebcSelector, 16>, kDrebcSchemes> kDrebcSelectors = {{
    {{{DrebcClass::kEnd, 0},
      {DrebcClass::kDocument, 1},
      {DrebcClass::kDocument, 2},
      {DrebcClass::kDocument, 3},
      {DrebcClass::kDocument, 4},
      {DrebcClass::kDocument, 5},
      {DrebcClass::kDocument, 6},
      {DrebcClass::kDocument, 8},
      {DrebcClass::kPosition, 1},
      {DrebcClass::kPosition, 2},
      {DrebcClass::kPosition, 3},
      {DrebcClass::kPosition, 8},
      {DrebcClass::kList1, 1},
      {DrebcClass::kList1, 2},
      {DrebcClass::kList2, 1},
      {DrebcClass::kList2, 2}}},
    {{{DrebcClass::kEnd, 0},
      {DrebcClass::kDocument, 1},
      {DrebcClass::kDocument, 2},
      {DrebcClass::kDocument, 3},
      {DrebcClass::kDocument, 4},
      {DrebcClass::kDocument, 8},
      {DrebcClass::kPosition, 1},
      {DrebcClass::kPosition, 2},
      {DrebcClass::kPosition, 3},
      {DrebcClass::kPosition, 8},
      {DrebcClass::kList1, 1},
      {DrebcClass::kList1, 2},
      {DrebcClass::kList1, 3},
      {DrebcClass::kList2, 1},
      {DrebcClass::kList2, 2},
      {DrebcClass::kList2, 3}}},
}};

// Largest attached value each scheme can code: two nibbles in scheme 0,
// three in scheme 1.  A larger value has no selector.
inline constexpr std::array<std::uint32_t, kDrebcSchemes> kDrebcAttachedLimit = {255, 4095};

// ---------------------------------------------------------------------------
// Records.

// Room of an attached list: the indexing loop never attaches more values
// to one occurrence, and the occurrence reader stores no more.
inline constexpr int kDrebcAttachedMax = 32;

// An attached list: the values that travel with one occurrence.
struct DrebcAttached {
  std::int32_t count;                       // values held; 0 or less writes nothing
  std::uint16_t values[kDrebcAttachedMax];  // the values, in list order
};

// One occurrence, as handed to the writer and filled by drebcpos.
struct DrebcEntry {
  std::uint32_t doc;     // document id
  std::uint32_t pos;     // word position within the document
  DrebcAttached* list1;  // attached list 1, or null
  DrebcAttached* list2;  // attached list 2, or null
};

// Bytes of a list held inside the writer record itself.
inline constexpr int kDrebcInline = 11;
// Pieces of one list past this many bytes are counted as a large list.
inline constexpr std::uint32_t kDrebcLargeList = 32768;

// Writer of one list.  A new writer is set up by drebcsetup (all zeros,
// the current byte at its own inline bytes, 22 free nibbles, length 11).
// While a writer's current byte lies in its inline bytes the record must
// not be moved; copying a writer whose list has pieces is safe.
struct DrebcWriter {
  std::uint8_t* cur;                 // current byte: the next one to write (or the half-written one)
  std::uint16_t free;                // free nibbles left in the current piece; odd: the current
                                     // byte's low half is written and its high half free
  std::uint16_t stopno;              // stop-word number, 0 for ordinary words (the indexing loop's)
  std::uint32_t length;              // bytes of all pieces obtained; after drebcend the list's length
  std::uint32_t prevdoc;             // document id of the last entry written (0 at the start)
  std::uint32_t prevpos;             // position of the last entry written in that document
  DreullList* chain;                 // the list manager's list holding further pieces; null while
                                     // only the inline piece is in use
  std::uint8_t sel;                  // while free is odd: the current byte's low half, as written there;
                                     // cleared by drebcrst
  std::uint8_t first[kDrebcInline];  // the list's first piece
};

// Reader of one stored (contiguous) list.  The reader always holds the
// selector of the next item, already read.
struct DrebcReader {
  KernelHandle* kh;         // where a corrupt list's error is pushed
  const std::uint8_t* cur;  // current byte
  const std::uint8_t* end;  // one past the list's last stored byte
  std::uint16_t phase;      // 0: the next nibble is the current byte's low half; 1: its high half
  std::uint32_t doc;        // current document id: the sum of the document deltas read
  std::uint32_t pos;        // current position: the position deltas read since the last document
  std::uint8_t sel;         // selector of the next item
  std::uint8_t broken;      // 1 once the list was found cut short or corrupt
};

// Sets up `w` as a new, empty writer.
void drebcsetup(DrebcWriter* w);

// ---------------------------------------------------------------------------
// Writing.  Order: drebcsetup, drebcput per occurrence, drebcend once, then
// drebcflat into a buffer of at least the list's length.

// Appends one occurrence to the list of `w` in `scheme`: a document delta
// when the entry's document differs from the previous one, the position
// delta, then list 1's values and list 2's values.  Deltas are taken modulo
// 2^32, so any document or position order round-trips.  `large` (or null)
// is incremented for every piece obtained once the list passes 32768 bytes.
// 0; 1 when a piece cannot be obtained (the list manager's error; the list
// is then unusable) or, with internal error 50600 pushed and nothing
// written, when the scheme is not 0 or 1, an attached list holds more than
// 32 values or an attached value exceeds the scheme's limit.
int drebcput(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, const DrebcEntry* entry,
             std::uint32_t* large);

// Appends a document delta item taking the list to document `doc` (the
// delta from the previous document modulo 2^32); the previous position
// becomes 0.  With drebcraw, documents copied whole from a stored list:
// their own items follow as they are stored.  0; 1 as drebcput.
int drebcdoc(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, std::uint32_t doc, std::uint32_t* large);

// Appends `count` nibbles of the stored list `bytes` as they are, from its
// nibble `from` on (nibble n: byte n/2, low half first), obtaining pieces
// on the way.  The caller answers for what they hold (whole items) and
// sets w->prevdoc to the last document they take the list to.  0; 1 when
// a piece cannot be obtained.
int drebcraw(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, const std::uint8_t* bytes, std::uint32_t from,
             std::uint32_t count, std::uint32_t* large);

// Writes the end selector and settles the list's length (w->length) and
// free count (1 when the last byte's high half holds no nibble, else 0);
// closes the piece chain.  0; 1 when a piece cannot be obtained or the
// chain cannot be closed.
int drebcend(KernelHandle* kh, DreulManager* lm, DrebcWriter* w);

// Rewinds a finished writer for copying: the current byte back at the
// inline bytes, 22 free nibbles, previous document and position 0, and the
// piece chain (when there is one) opened for reading.  0; 1 when the chain
// cannot be rewound.
int drebcrst(KernelHandle* kh, DreulManager* lm, DrebcWriter* w);

// Copies the finished list of `w` into `dest` and reads its first document
// id: *length (OUT) the list's length in bytes, *firstdoc (OUT) the first
// document id.  0; 1 when the list does not fit `dest` (50600), a piece
// cannot be read, or the list holds no entry (then nothing is pushed: the
// callers hand over only lists with entries).
int drebcflat(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, std::span<std::uint8_t> dest,
              std::uint32_t* length, std::uint32_t* firstdoc);

// Moves `w` to the next piece of its chain.  mode 0 (writing): makes the
// chain when there is none, obtains a new piece and adds its size to the
// length; counts the piece in *large (when given) once the length passes
// 32768 bytes.  mode 1 (copying): the chain's next piece, 2 when there is
// none (or no chain).  0; 2; 1 when the list manager fails.
int drebcpiece(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int mode, std::uint32_t* large);

// ---------------------------------------------------------------------------
// The items of the writer.

// Selector chosen for (scheme, class, k hex digits): the first selector of
// the class with at least k data nibbles; 0 when the class has none (the
// value cannot be coded).  Derived from the selector table so the two can
// never disagree.
inline constexpr auto kDrebcChoice = [] {
  std::array<std::array<std::array<std::uint8_t, 9>, 5>, kDrebcSchemes> t{};
  for (int s = 0; s < kDrebcSchemes; ++s) {
    for (int k = 1; k <= 8; ++k) {
      for (int sel = 15; sel >= 1; --sel) {
        const DrebcSelector& d = kDrebcSelectors[s][sel];
        if (d.nibbles >= k) t[s][static_cast<int>(d.cls)][k] = static_cast<std::uint8_t>(sel);
      }
    }
  }
  return t;
}();

// The item for (scheme, class, bit width of the value, 0 to 32): its
// selector (kDrebcChoice for the value's hex digits) and its nibbles, the
// selector's own included; selector 0 where the class has none.
struct DrebcItem {
  std::uint8_t sel;      // selector nibble
  std::uint8_t nibbles;  // 1 + data nibbles
};
inline constexpr auto kDrebcItems = [] {
  std::array<std::array<std::array<DrebcItem, 33>, 5>, kDrebcSchemes> t{};
  for (int s = 0; s < kDrebcSchemes; ++s) {
    for (int c = 0; c < 5; ++c) {
      for (int bits = 0; bits <= 32; ++bits) {
        const int k = bits == 0 ? 1 : (bits + 3) / 4;
        const std::uint8_t sel = kDrebcChoice[s][c][k];
        t[s][c][bits] = DrebcItem{sel, static_cast<std::uint8_t>(sel == 0 ? 0 : kDrebcSelectors[s][sel].nibbles + 1)};
      }
    }
  }
  return t;
}();

// Writes selector `sel` with its data nibbles holding v, obtaining pieces
// (mode 0) wherever the item needs room.  0; 1 when a piece cannot be
// obtained.
int drebcputitem(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, int sel, std::uint32_t v,
                 std::uint32_t* large);

// Writes value v as an item of class `cls`; the class must have a
// selector for v's size (checked by the caller for attached values).
//
// An item that fits the current piece (its k = N + 1 nibbles at most the
// free ones) is written here from one number holding its nibbles, lowest
// first: the selector, then v.  N is at most 8, so k nibbles take at most
// 36 bits.  Otherwise drebcputitem writes it, obtaining pieces on the way.
// Inline, so that the indexing loop's drebcputword writes its items in
// place; the writer's other routines use it too, so the bytes are the
// same whichever path wrote them.
inline int drebcvalue(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, DrebcClass cls, std::uint32_t v,
                      std::uint32_t* large) {
  const DrebcItem item = kDrebcItems[scheme][static_cast<int>(cls)][std::bit_width(v)];
  int k = item.nibbles;
  if (w->free < k) return drebcputitem(kh, lm, w, scheme, item.sel, v, large);
  std::uint64_t bits = std::uint64_t{item.sel} | std::uint64_t{v} << 4;
  std::uint8_t* p = w->cur;
  int free = w->free;
  if (free & 1) {
    // The first nibble takes the free high half of the current byte.
    *p = static_cast<std::uint8_t>(w->sel | (bits & 0xF) << 4);
    ++p;
    bits >>= 4;
    --k;
    --free;
  }
  if (std::endian::native == std::endian::little && free >= 16) {
    // Eight whole bytes are free: the whole bytes of the item in one store,
    // with zeros after them that later items overwrite (nothing reads the
    // unwritten part of a piece).
    std::memcpy(p, &bits, sizeof bits);
    p += k / 2;
    free -= k / 2 * 2;
    bits >>= k / 2 * 8;
    k &= 1;
  }
  for (; k >= 2; k -= 2, free -= 2) {
    *p++ = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
  if (k == 1) {
    // The last nibble goes in a low half; the high half stays 0 for the
    // next selector and the pointer stays on this byte.
    *p = static_cast<std::uint8_t>(bits & 0xF);
    w->sel = static_cast<std::uint8_t>(bits & 0xF);
    --free;
  }
  w->cur = p;
  w->free = static_cast<std::uint16_t>(free);
  return 0;
}

// drebcput for an occurrence of the indexing loop, inline: one without
// attached values (an empty stop list, or no stop word next to it) is
// written here, item by item as drebcput writes it; any other goes to
// drebcput.  The same bytes and answers as drebcput.
inline int drebcputword(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, const DrebcEntry* entry,
                        std::uint32_t* large) {
  if ((scheme != 0 && scheme != 1) || (entry->list1 != nullptr && entry->list1->count > 0) ||
      (entry->list2 != nullptr && entry->list2->count > 0)) {
    return drebcput(kh, lm, w, scheme, entry, large);
  }
  if (entry->doc != w->prevdoc) {
    if (drebcvalue(kh, lm, w, scheme, DrebcClass::kDocument, entry->doc - w->prevdoc, large) != 0) return 1;
    w->prevdoc = entry->doc;
    w->prevpos = 0;
  }
  if (drebcvalue(kh, lm, w, scheme, DrebcClass::kPosition, entry->pos - w->prevpos, large) != 0) return 1;
  w->prevpos = entry->pos;
  return 0;
}

// ---------------------------------------------------------------------------
// Reading a stored list of `length` bytes.  Order: drebcopen, then
// drebcskip, drebcfreq or drebcwgt to reach a document, then drebcpos for
// its occurrences.  Every reader answers 1 with internal error 50600
// pushed when the list ends before its end selector, an attached run holds
// more than 32 values, or the scheme is not 0 or 1; the reader then stays
// failed.

// Opens `r` on the list at `bytes`: the first selector is read, document
// and position are 0.  0; 1 for a list of no bytes.
int drebcopen(KernelHandle* kh, DrebcReader* r, const std::uint8_t* bytes, std::uint32_t length);

// Moves to the next document, and on while its id is below `target`
// (unsigned); every call moves at least one document.  *doc (OUT, when
// given) the document reached.  0 positioned; 2 end of list.
int drebcskip(DrebcReader* r, int scheme, std::uint32_t* doc, std::uint32_t target);

// drebcskip, then counts the document's occurrences while passing them:
// result[0] the document id, result[1] the occurrence count.  0; 2 end.
int drebcfreq(DrebcReader* r, int scheme, std::uint32_t result[2], std::uint32_t target);

// drebcskip, then sums the document's list-2 values while passing them:
// result[0] the document id, result[1] the sum.  0; 2 end.
int drebcwgt(DrebcReader* r, int scheme, std::uint32_t result[2], std::uint32_t target);

// Reads the current document's next occurrence, and on while its position
// is below `target` (unsigned): entry->pos the position; the attached
// values into entry->list1 and entry->list2 when they are given (their
// counts set), skipped otherwise.  entry->doc is not touched.  0; 2 when
// the document has no further occurrence (the reader stays at the next
// document's delta or the end).
int drebcpos(DrebcReader* r, int scheme, DrebcEntry* entry, std::uint32_t target);
