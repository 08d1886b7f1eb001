// The Korean morphology at work: Hangul combination codes and
// romanisation, segmentation of a stretch of text, and the morpheme
// analysis of a Hangul run over a lattice.
//
// The analysis works on the romanised run reversed (R, letters 1 to n):
//
//   word:  h a N g u G        R:  G u g N a h
//   R pos: 6 5 4 3 2 1            1 2 3 4 5 6
//
// Lattice cell (s, e), s <= e, holds the tag set of the trie key R[s..e]
// (mirrored at (e, s)); (0, 0) = 2 marks the word end, (n+1, n+1) = 1 (or
// 3 when the run continues a word) its start.  The search walks from the
// start marker (position n+1) down to the end marker (0), pushing for each
// morpheme the tag pairs the connection matrix lets follow the level
// before; the first complete path wins, longest morpheme first.
//
// Work-area bounds (a decision where the lattice, the stack or the pair
// lists would not hold a run):
//   - a run whose romanised form has more than 147 letters, or that holds
//     a code of the Hangul range outside the 2,350 syllables, becomes one
//     kind-3 segment (when it has at most 62 bytes; otherwise none);
//   - a morpheme that would be level 51 of a path is not taken (that path
//     is not complete), and a level keeps its first 20 pairs;
//   - one analysis takes at most kBudget pushes over all its searches, so
//     a run with very many readings cannot take exponential time; a search
//     out of steps finds nothing more;
//   - the class letters stop after 1024 bytes (never inside a two-byte
//     character), and the segmentation then returns there with the
//     boundary flag cleared: the rest is the next stretch.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "lexer/drlk.h"
#include "lexer/drlkm.h"
#include "lexer/drlkmtrie.h"

// The segments the analysis gave the Hangul runs met before at the start of
// a segmentation, by the run's bytes and the boundary flag it was met
// with (the analysis depends on nothing else there): a word met again
// takes its segments without romanising, walking the tag dictionary or
// searching a path.  Emptied when it holds kRuns runs, so that a long text
// of ever new words cannot grow it without end.
//
// An open-addressing table (linear probing, at most half full: it doubles
// from 1,024 slots as runs come, so that the slots of a short text stay in
// the processor's caches) whose slots name records in one byte area, so
// that neither a lookup nor keeping a run allocates more than the area's
// and the slots' growth:
//
//   slots    | hash of the key (4 bytes) | record offset + 1 (4; 0 empty) | ...
//   records  | key length (2, low byte first) | segments (1) | key | segments | ...
//
// A key is the run's bytes and then its boundary flag (at most 1,025
// bytes); a record's segments (at most kDrlkmSegMax - 1) are DrlkmSeg
// records copied byte for byte, relative to the run.
struct DrlkmKept {
  static constexpr std::size_t kRuns = 16384;
  static constexpr std::size_t kFirstSlots = 1024;  // a power of two
  struct Slot {
    std::uint32_t hash;    // of the key
    std::uint32_t record;  // offset of the record in `records` + 1; 0 for an empty slot
  };
  std::vector<Slot> slots = std::vector<Slot>(kFirstSlots);  // a power of two
  // The records' byte area, not zero-filled (every byte used is written
  // first), and its bytes used and held.
  std::unique_ptr<unsigned char[]> records;
  std::size_t used = 0, room = 0;
  std::size_t runs = 0;  // records kept

  // The next `more` bytes of the area, now used; the area at least
  // doubles when it grows.  May throw std::bad_alloc, leaving it as it was.
  unsigned char* extend(std::size_t more) {
    if (used + more > room) {
      std::size_t wider = std::max<std::size_t>(2 * room, 65536);
      while (wider < used + more) wider *= 2;
      std::unique_ptr<unsigned char[]> bigger(new unsigned char[wider]);
      if (used > 0) std::memcpy(bigger.get(), records.get(), used);
      records.swap(bigger);
      room = wider;
    }
    unsigned char* at = records.get() + used;
    used += more;
    return at;
  }

  // The slot of key hash h: the one that names its record, or the empty
  // one where it goes.  `same(record)` says whether a record with hash h
  // holds the key.
  template <typename Same>
  std::size_t find(std::uint32_t h, Same same) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = h & mask;
    while (slots[at].record != 0 && !(slots[at].hash == h && same(records.get() + slots[at].record - 1)))
      at = (at + 1) & mask;
    return at;
  }

  // Doubles the slots (each record keeps its hash, so nothing is read
  // again).  May throw std::bad_alloc, leaving the table as it was.
  void grow() {
    std::vector<Slot> wider(2 * slots.size());
    const std::size_t mask = wider.size() - 1;
    for (const Slot& s : slots) {
      if (s.record == 0) continue;
      std::size_t at = s.hash & mask;
      while (wider[at].record != 0) at = (at + 1) & mask;
      wider[at] = s;
    }
    slots.swap(wider);
  }
};

namespace {

constexpr int kBudget = 200000;
constexpr char kLimit = '\x01';  // class letter after the last classified byte

// The letters that begin a syllable (consonants) and those that end one
// (final consonants), by a table of the 256 bytes each.
constexpr std::array<bool, 256> letter_table(const char* letters) {
  std::array<bool, 256> t{};
  for (; *letters != '\0'; ++letters) t[static_cast<unsigned char>(*letters)] = true;
  return t;
}
constexpr std::array<bool, 256> kConsonants = letter_table("gndlmbsjcktphqfrvzyw");
constexpr std::array<bool, 256> kFinals = letter_table("GNDLMBS*JCKTPH");
bool is_cons(char c) { return kConsonants[static_cast<unsigned char>(c)]; }
bool is_final(char c) { return kFinals[static_cast<unsigned char>(c)]; }

bool latin(char c) { return c == 'E' || c == 'e' || c == 'n' || c == 'N'; }

// The class letter of each byte below 0x80 but 0: 'b' a blank, 'e' a
// Latin letter, 'n' a digit, '"' a quote, '[' and ']' brackets, '.', '-'
// and ',' themselves, '@' any other.
constexpr std::array<char, 128> kAsciiClasses = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) {
    char l = '@';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      l = 'b';
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      l = 'e';
    else if (c >= '0' && c <= '9')
      l = 'n';
    else if (c == '\'' || c == '"')
      l = '"';
    else if (c == '[' || c == '{' || c == '(')
      l = '[';
    else if (c == ']' || c == '}' || c == ')')
      l = ']';
    else if (c == '.' || c == '-' || c == ',')
      l = static_cast<char>(c);
    t[static_cast<std::size_t>(c)] = l;
  }
  return t;
}();

// Whether byte b is an ASCII letter or digit (class 'e' or 'n'), by a
// table of the 256 bytes.
constexpr std::array<bool, 256> kLatinBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[static_cast<std::size_t>(c)] = kAsciiClasses[c] == 'e' || kAsciiClasses[c] == 'n';
  return t;
}();
bool latin_byte(unsigned char b) { return kLatinBytes[b]; }

// The class letters of `text` (drlkmclassify) into m->classes; their count.
int classify(DrlkmMorph* m, const unsigned char* text) {
  char* cls = m->classes;
  int i = 0;
  while (i < kDrlkmClasses) {
    const unsigned char c = text[i];
    if (c == 0) {
      cls[i++] = 'X';
      break;
    }
    if (c >= 0x80) {
      if (text[i + 1] == 0) {  // a lead byte before the end: a byte of its own
        cls[i++] = '@';
        continue;
      }
      if (i + 1 >= kDrlkmClasses) break;
      const int x = c << 8 | text[i + 1];
      char l = 'h';
      if (x > 0xB0A0 && x < 0xCAA0)
        l = 'H';
      else if (x > 0xCAA0)
        l = 'C';
      else if (x >= 0xA3B0 && x <= 0xA3B9)
        l = 'N';
      else if (x == 0xA1A1)
        l = '_';
      else if (x >= 0xA3C1 && x <= 0xA3DA)
        l = 'E';
      cls[i] = cls[i + 1] = l;
      i += 2;
      continue;
    }
    const char l = kAsciiClasses[c];
    cls[i++] = l;
    if (l == 'b') break;
  }
  cls[i] = kLimit;
  cls[i + 1] = kLimit;
  return i;
}

// Zeroes the lattice cells the last analysis set (its trie keys, each with
// its mirror, and its two markers), which leaves the whole lattice zero:
// cheaper than clearing the rows and columns of the new run.
void clear_lattice(DrlkmMorph* m) {
  const int stride = m->stride;
  for (int k = 0; k < m->nmarks; ++k) {
    const int r = m->marks[k] >> 8, c = m->marks[k] & 0xFF;
    m->lattice[r * stride + c] = 0;
    m->lattice[c * stride + r] = 0;
  }
  m->nmarks = 0;
  m->lattice[0] = 0;
  m->lattice[(m->marked_letters + 1) * (stride + 1)] = 0;
}

// Lattice cell (r, c) of the run being analysed.
std::uint16_t& cell(DrlkmMorph* m, int r, int c) { return m->lattice[r * m->stride + c]; }

// Adds (x, y) to a level unless it is there or the level is full
// (drlkmpairadd).
void pairadd(DrlkmLevel* l, std::int16_t x, std::int16_t y) {
  for (int k = 0; k < l->count; ++k)
    if (l->first[k] == x && l->second[k] == y) return;
  if (l->count >= kDrlkmPairs) return;
  l->first[l->count] = x;
  l->second[l->count] = y;
  ++l->count;
}

const DrlkmTagSet* tagset(const DrlkmMorph* m, int t) {
  if (t <= 0 || t >= m->nsets) return nullptr;
  return &m->sets[t];
}

// The pairs of set t that may follow the top level (drlkmnext), or, with
// `before`, that may stand before it (drlkmprev); all of them with an empty
// stack.
void candidates(const DrlkmMorph* m, int t, bool before, DrlkmLevel* out) {
  out->count = 0;
  const DrlkmTagSet* s = tagset(m, t);
  if (!s) return;
  const DrlkmLevel* top = m->depth > 0 ? &m->stack[m->depth - 1] : nullptr;
  for (int k = 0; k < s->count; ++k) {
    const std::int16_t x = s->first[k], y = s->second[k];
    bool ok = top == nullptr;
    for (int j = 0; top && !ok && j < top->count; ++j)
      ok = before ? drlkmfollows(m, y, top->first[j]) : drlkmfollows(m, top->second[j], x);
    if (ok) pairadd(out, x, y);
  }
}

// Pushes a level (drlkmpush); false when the stack is full or the budget
// spent.
bool push(DrlkmMorph* m, const DrlkmLevel& l, int s, int e) {
  if (m->depth >= kDrlkmLevels || m->budget <= 0) return false;
  --m->budget;
  m->stack[m->depth] = l;
  m->stack[m->depth].start = s;
  m->stack[m->depth].end = e;
  ++m->depth;
  return true;
}

// drlkmsearch: a path from lattice position b down to the end marker.
void search(DrlkmMorph* m, int a, int b) {
  if (m->found) return;
  DrlkmLevel l;
  if (a == 0 && b == 0) {
    candidates(m, 2, false, &l);
    if (l.count > 0) m->found = 1;
    return;
  }
  for (int s = a; s <= b && !m->found; ++s) {
    const int t = cell(m, b, s);
    if (!t) continue;
    candidates(m, t, false, &l);
    if (l.count == 0 || !push(m, l, s, b)) continue;
    search(m, a, s - 1);
    if (!m->found) --m->depth;
  }
}

bool in_list(const DrlkmMorph* m, int tag) {
  for (int k = 0; k < m->suffix_count; ++k)
    if (m->suffix_tags[k] == tag) return true;
  return false;
}

// drlkmsuffix: every path from lattice position s on, saving the last one
// whose level carries a tag of the list before a letter that cannot begin
// a syllable.
void suffix(DrlkmMorph* m, int s, int a) {
  if (s == a) return;
  DrlkmLevel l;
  for (int q = a; q >= s; --q) {
    const int t = cell(m, s, q);
    if (!t) continue;
    candidates(m, t, true, &l);
    if (l.count == 0 || !push(m, l, s, q)) continue;
    bool listed = false;
    for (int k = 0; k < l.count && !listed; ++k) listed = in_list(m, l.first[k]);
    if (listed && !is_cons(m->reversed[q])) {  // drlkmsave
      std::memcpy(m->saved, m->stack, sizeof(DrlkmLevel) * static_cast<std::size_t>(m->depth));
      m->saved_length = m->depth;
    }
    suffix(m, q + 1, a);
    --m->depth;
  }
}

void run_suffix(DrlkmMorph* m, const std::int16_t* tags, int count, int n) {
  m->suffix_tags = tags;
  m->suffix_count = count;
  m->saved_length = 0;
  m->depth = 0;
  suffix(m, 0, n + 1);
}

// The kDrlkmWalk... bits of the tag sets a suffix walk can push (the end
// marker's and the trie keys' of this analysis): a walk for a list of tags
// none of them has saves no path.
int save_walks(const DrlkmMorph* m) {
  const auto walks = [&](int t) {
    const DrlkmTagSet* s = tagset(m, t);
    return s != nullptr ? s->walks : 0;
  };
  int bits = walks(2);
  for (int k = 0; k < m->nmarks; ++k) bits |= walks(m->lattice[(m->marks[k] >> 8) * m->stride + (m->marks[k] & 0xFF)]);
  return bits;
}

// At least the pushes a suffix walk from position 0 makes (at most
// `cap`): the paths of set cells and their beginnings, whatever the tags.
// The cells it can push are the end marker's and the trie keys' (marked
// row by row, rows ascending), so the sums run over the marks from the
// last.
long long path_bound(const DrlkmMorph* m, long long cap) {
  long long below[kDrlkmCells + 2] = {};  // below[s]: the bound of the walk from s
  for (int k = m->nmarks - 1; k >= 0; --k) {
    const int p = m->marks[k] >> 8, q = m->marks[k] & 0xFF;
    below[p] = std::min(below[p] + 1 + below[q + 1], cap);
  }
  return std::min(1 + below[1], cap);
}

bool has_first(const DrlkmLevel& l, int tag) {
  for (int k = 0; k < l.count; ++k)
    if (l.first[k] == tag) return true;
  return false;
}

// drlkmprune: closes the path with (460, 460) and keeps in each level only
// the pairs the level after it can follow.
void prune(DrlkmMorph* m) {
  DrlkmLevel& close = m->stack[m->depth];
  close.count = 1;
  close.first[0] = close.second[0] = 460;
  close.start = close.end = 0;
  ++m->depth;
  for (int k = m->depth - 1; k >= 2; --k) {
    DrlkmLevel& prev = m->stack[k - 1];
    const DrlkmLevel& next = m->stack[k];
    int kept = 0;
    for (int j = 0; j < prev.count; ++j) {
      bool ok = false;
      for (int i = 0; i < next.count && !ok; ++i) ok = drlkmfollows(m, prev.second[j], next.first[i]);
      if (ok) {
        prev.first[kept] = prev.first[j];
        prev.second[kept] = prev.second[j];
        ++kept;
      }
    }
    prev.count = kept;
  }
}

// Byte offsets in the run of the morpheme at lattice positions (s, e).
int first_byte(const DrlkmMorph* m, int n, int e) { return m->offsets[n - e]; }
int last_byte(const DrlkmMorph* m, int n, int s) {
  const int v = m->offsets[n - s + 1] - 1;
  return v < 0 ? 0 : v;
}

// The segments of a found path (step 5).
int take_path(DrlkmMorph* m, const char* run, DrlkmSeg* list, int count, int offset, int n) {
  prune(m);
  const int top = m->depth - 1;  // the closing level
  for (int k = 1; k < top; ++k) {
    const DrlkmLevel& l = m->stack[k];
    const DrlkmLevel& next = m->stack[k + 1];
    const int first = first_byte(m, n, l.end);
    int last = last_byte(m, n, l.start);
    int kind = 0;
    for (int j = 0; j < l.count && kind == 0; ++j) {
      const int f = l.first[j];
      if (f == 13 && !has_first(next, 400) && !has_first(next, 401)) continue;
      if (f == 7)
        kind = kDrlkmKindTag7;
      else if (f == 4)
        kind = kDrlkmKindTag4;
      else if (f <= 80) {
        kind = kDrlkmKindWord;
        if (k + 1 < top && has_first(next, 408)) last = last_byte(m, n, next.start);
      } else if (f == 350 || f == 402 || f == 404 || f == 406)
        kind = kDrlkmKindWord;
    }
    if ((has_first(l, 420) || has_first(l, 421) || has_first(l, 440)) && count > 0) {
      // An attaching morpheme extends the segment before it, as long as
      // that stays a segment (at most 62 bytes).
      DrlkmSeg& prev = list[count - 1];
      if (offset + last > prev.end && offset + last - prev.start <= 61) prev.end = offset + last;
      continue;
    }
    if (kind == 0) continue;
    if (drlkmxis(m, run + first, last - first + 1)) continue;
    count = drlkmaddseg(list, count, offset + first, offset + last, kind);
  }
  return count;
}

// Tags that record a cut before the word's last letters (tables A and B of
// the fallback), by the condition on the letter before them: 0 neither a
// final consonant nor a syllable start; 1 a final consonant or 'L'; 2 not
// (a final consonant or 'L') and no syllable start; 3 a final consonant
// and no syllable start; 4 no syllable start.
struct EndRule {
  std::int16_t tag;
  std::uint8_t cond;
  bool a;  // records A (else B)
};
constexpr EndRule kEndRules[] = {{180, 0, true},  {181, 1, true},  {182, 2, true},  {183, 3, true},
                                 {184, 4, true},  {160, 0, false}, {161, 1, false}, {162, 2, false},
                                 {163, 3, false}, {164, 4, false}, {165, 4, false}, {166, 4, false}};

// The fallback rules (step 7).
int fallback(DrlkmMorph* m, DrlkmSeg* list, int count, int offset, int n, int runlen) {
  static constexpr std::int16_t kSuffixes[] = {402};
  static constexpr std::int16_t kEndings[] = {190, 191};
  // A walk that can save no path is left out where that changes nothing
  // else: the walk for endings is the analysis's last use of the steps,
  // and the one for suffixes spends at most path_bound of them, so where
  // the steps left hold twice that, the walk for endings runs out of them
  // neither after it nor without it.
  const int walks = save_walks(m);
  if ((walks & kDrlkmWalk402) != 0 || 2 * path_bound(m, m->budget) > m->budget)
    run_suffix(m, kSuffixes, 1, n);
  else
    m->saved_length = 0;
  if (m->saved_length > 0) {
    const int saved = m->saved_length;
    int last = m->offsets[n - m->saved[saved - 1].end] - 1;
    if (last > 2) count = drlkmaddseg(list, count, offset, offset + last, kDrlkmKindStem);
    for (int k = saved - 1; k >= 0; --k) {
      const DrlkmLevel& l = m->saved[k];
      bool stop = false;
      for (int j = 0; j < l.count && !stop; ++j) {
        if (l.first[j] != 402) continue;
        const int start = last + 1;
        last = last_byte(m, n, l.start);
        if (last - start < 2)
          stop = true;
        else
          count = drlkmaddseg(list, count, offset + start, offset + last, kDrlkmKindStem);
      }
      if (stop) break;
    }
    return count;
  }
  int a = 0, b = 0;
  const int limit = n < runlen - 2 ? n : runlen - 2;
  for (int p = 1; p <= limit; ++p) {
    const DrlkmTagSet* s = tagset(m, cell(m, 1, p));
    if (!s) continue;
    const char x = m->reversed[p];
    const bool fin = is_final(x), cons = is_cons(x);
    const bool conds[] = {!fin && !cons, fin || x == 'L', !(fin || x == 'L') && !cons, fin && !cons, !cons};
    for (int k = 0; k < s->count; ++k) {
      for (const EndRule& r : kEndRules) {
        if (r.tag == s->first[k] && conds[r.cond]) (r.a ? a : b) = p;
      }
    }
  }
  if (a > 0) return drlkmaddseg(list, count, offset, offset + m->offsets[n - a] - 1, kDrlkmKindStem);
  if ((walks & kDrlkmWalk190) != 0)
    run_suffix(m, kEndings, 2, n);
  else
    m->saved_length = 0;
  if (m->saved_length > 0) {
    const int last = m->offsets[n - m->saved[m->saved_length - 1].end] - 1;
    if (last < 3) return count;
    return drlkmaddseg(list, count, offset, offset + last, kDrlkmKindStem);
  }
  count = drlkmaddseg(list, count, offset, offset + m->offsets[n] - 1, kDrlkmKindWhole);
  if (b > 0) count = drlkmaddseg(list, count, offset, offset + m->offsets[n - b] - 1, kDrlkmKindStem);
  return count;
}

// The bytes of a run of n >= 4 bytes, read as whole words: the words
// from its start while eight bytes are left, then the last eight bytes
// (n >= 8) or its first four and last four (they may overlap): no call
// for a copy of a length known only at run time.
std::uint64_t load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
std::uint64_t tail_word(const unsigned char* run, int n) {
  if (n >= 8) return load8(run + n - 8);
  std::uint32_t lo, hi;
  std::memcpy(&lo, run, sizeof lo);
  std::memcpy(&hi, run + n - 4, sizeof hi);
  return lo | static_cast<std::uint64_t>(hi) << 32;
}

// Whether the n bytes at a and at b are the same.
bool same_bytes(const unsigned char* a, const unsigned char* b, int n) {
  if (n < 4) return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
  for (int k = 0; k + 8 < n; k += 8)
    if (load8(a + k) != load8(b + k)) return false;
  return tail_word(a, n) == tail_word(b, n);
}

// A hash of the run's n bytes and its boundary flag.
std::uint32_t key_hash(const unsigned char* run, int n, std::uint8_t flag) {
  // Eight bytes a step (a run is mostly 4 to 12 bytes), each word mixed
  // in by a multiply and a shift, then the length and the flag.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = static_cast<std::uint64_t>(n) << 8 | flag;
  if (n < 4) {
    std::uint64_t w = 0;
    std::memcpy(&w, run, static_cast<std::size_t>(n));
    h = (h ^ w) * kMul;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
  }
  for (int k = 0; k + 8 < n; k += 8) {
    h = (h ^ load8(run + k)) * kMul;
    h ^= h >> 29;
  }
  h = (h ^ tail_word(run, n)) * kMul;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

// The n letters at `from` in the reverse order into `to`, eight at a time
// by a byte swap; the last 1 to 7 as the first eight letters swapped and
// shifted.  Reads the first eight bytes of `from` and writes up to 7
// bytes past to[n - 1]: both are the morphology's letter areas, far
// longer than a run's letters.
void reverse_letters(const char* from, int n, char* to) {
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, from + n - 8 - k, sizeof w);
    w = __builtin_bswap64(w);
    std::memcpy(to + k, &w, sizeof w);
  }
  if (k == n) return;
  // Letters 0 .. r - 1 of `from` reversed: of the eight swapped (letter 7
  // first), the first 8 - r in memory order are dropped.
  const int r = n - k;
  std::uint64_t w;
  std::memcpy(&w, from, sizeof w);
  w = __builtin_bswap64(w);
  if constexpr (std::endian::native == std::endian::little)
    w >>= 8 * (8 - r);
  else
    w <<= 8 * (8 - r);
  std::memcpy(to + k, &w, sizeof w);
}

// drlkmanalyze of the run of `runlen` bytes at `run` (NUL-terminated).
int analyze(DrlkmMorph* m, const char* run, int runlen, DrlkmSeg* list, int count, int offset, int retry);

// Copies n bytes: eight at a time and then the last eight (they may
// overlap the ones before), or for 4 to 7 bytes the first four and the
// last four, or one at a time (no call for a copy of a length known only
// at run time; the runs are short, mostly 4 to 12 bytes).
void copy_bytes(unsigned char* to, const unsigned char* from, int n) {
  if (n >= 8) {
    for (int k = 0; k + 8 < n; k += 8) std::memcpy(to + k, from + k, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (int k = 0; k < n; ++k) to[k] = from[k];
  }
}

// Copies the run of n bytes at `run` to m->run, where the analysis reads it.
void take_run(DrlkmMorph* m, const unsigned char* run, int n) {
  copy_bytes(reinterpret_cast<unsigned char*>(m->run), run, n);
  m->run[n] = '\0';
}

// The segments of the Hangul run of n bytes at `run`, the first of the
// segmentation, at `offset` into the empty `list`: those kept of the same
// run met with the same boundary flag, or the analysis's, then kept.
// Without memory for keeping them, the run is analysed as if nothing were
// kept.  Only a run analysed is copied to m->run.
void kept(DrlkmMorph* m, const unsigned char* run, int n, DrlkmSeg* list, int offset) {
  try {
    if (m->kept == nullptr) m->kept = new DrlkmKept;
    DrlkmKept& k = *m->kept;
    const std::uint8_t flag = m->boundary;
    const std::uint32_t h = key_hash(run, n, flag);
    const auto same = [&](const unsigned char* r) {
      return (r[0] | r[1] << 8) == n + 1 && same_bytes(r + 3, run, n) && r[3 + n] == flag;
    };
    std::size_t slot = k.find(h, same);
    if (k.slots[slot].record != 0) {
      const unsigned char* r = k.records.get() + k.slots[slot].record - 1;
      const unsigned char* at = r + 3 + n + 1;
      int count = 0;
      for (int i = 0; i < r[2]; ++i, at += sizeof(DrlkmSeg)) {
        DrlkmSeg g;
        std::memcpy(&g, at, sizeof g);
        count = drlkmaddseg(list, count, offset + g.start, offset + g.end, g.kind);
      }
      return;
    }
    take_run(m, run, n);
    const int added = analyze(m, m->run, n, list, 0, offset, 1);
    if (k.runs >= DrlkmKept::kRuns) {
      k.slots.assign(DrlkmKept::kFirstSlots, DrlkmKept::Slot{0, 0});
      k.used = 0;
      k.runs = 0;
    } else if (2 * (k.runs + 1) > k.slots.size()) {
      k.grow();
    }
    slot = k.find(h, same);
    const std::size_t at = k.used;
    unsigned char* r =
        k.extend(3 + static_cast<std::size_t>(n) + 1 + sizeof(DrlkmSeg) * static_cast<std::size_t>(added));
    r[0] = static_cast<unsigned char>((n + 1) & 0xFF);
    r[1] = static_cast<unsigned char>((n + 1) >> 8);
    r[2] = static_cast<unsigned char>(added);
    copy_bytes(r + 3, run, n);
    r[3 + n] = flag;
    for (int i = 0; i < added; ++i) {
      const DrlkmSeg g{list[i].start - offset, list[i].end - offset, list[i].kind};
      std::memcpy(r + 3 + n + 1 + sizeof g * static_cast<std::size_t>(i), &g, sizeof g);
    }
    k.slots[slot] = DrlkmKept::Slot{h, static_cast<std::uint32_t>(at + 1)};
    ++k.runs;
  } catch (const std::bad_alloc&) {
    list[0] = DrlkmSeg{0, 0, 0};
    take_run(m, run, n);
    analyze(m, m->run, n, list, 0, offset, 1);
  }
}

}  // namespace

void drlkmforget(DrlkmMorph* m) {
  delete m->kept;
  m->kept = nullptr;
}

int drlkmaddseg(DrlkmSeg* list, int count, int start, int end, int kind) {
  if (end - start < 2 || end - start > 61 || count >= kDrlkmSegMax - 1) return count;
  list[count] = DrlkmSeg{start, end, kind};
  list[count + 1] = DrlkmSeg{0, 0, 0};
  return count + 1;
}

int drlkmanalyze(KernelHandle*, DrlkmMorph* m, const char* run, DrlkmSeg* list, int count, int offset, int retry) {
  return analyze(m, run, static_cast<int>(std::strlen(run)), list, count, offset, retry);
}

namespace {

int analyze(DrlkmMorph* m, const char* run, int runlen, DrlkmSeg* list, int count, int offset, int retry) {
  const int before = count;
  int n = 0;
  const bool romanized = drlkmromanizecount(run, m->letters, m->offsets, &n) != 0;
  if (!romanized || n > kDrlkmLetters)
    return drlkmaddseg(list, count, offset, offset + runlen - 1, kDrlkmKindWhole) - before;
  reverse_letters(m->letters, n, m->reversed);  // drlkmreverse
  m->reversed[n] = m->reversed[n + 1] = '\0';
  clear_lattice(m);
  m->marked_letters = n;
  m->stride = n + 2;
  cell(m, 0, 0) = 2;
  cell(m, n + 1, n + 1) = 1;
  // Bit q of ends: a morpheme found so far ends at position q, so that one
  // may begin at q + 1 (a cell (d, q) with d <= q is set).
  std::uint64_t ends[(kDrlkmLetters + 64) / 64] = {};
  if (m->trie != nullptr)
    for (int p = 1; p <= n; ++p)
      drlkmprefetch(m, reinterpret_cast<const unsigned char*>(m->reversed + p - 1), n - p + 1);
  for (int p = 1; p <= n; ++p) {
    if (p > 1 && (ends[(p - 1) >> 6] >> ((p - 1) & 63) & 1) == 0) continue;
    drlkmwalk(m, reinterpret_cast<const unsigned char*>(m->reversed + p - 1), n - p + 1,
              [&](std::int32_t length, std::int32_t id) {
                // Without a branch on whether a key ends here (which is
                // hard to guess): without one, the cells keep their 0,
                // the mark is written over by the next and no end is set.
                const int q = p + length - 1;
                const auto t = static_cast<std::uint16_t>(id);
                const bool key = id != 0;
                cell(m, p, q) = t;
                cell(m, q, p) = t;
                m->marks[m->nmarks] = static_cast<std::uint16_t>(p << 8 | q);
                m->nmarks += key;
                ends[q >> 6] |= std::uint64_t{key} << (q & 63);
              });
  }
  m->budget = kBudget;
  for (int attempt = 0; attempt < 2; ++attempt) {
    m->depth = 0;
    m->found = 0;
    search(m, 0, n + 1);
    if (m->found) return take_path(m, run, list, count, offset, n) - before;
    if (!retry) return 0;
    if (m->boundary || attempt == 1) break;
    cell(m, n + 1, n + 1) = 3;
    m->boundary = 1;
  }
  return fallback(m, list, count, offset, n, runlen) - before;
}

}  // namespace

int drlkmsegment(KernelHandle*, DrlkmMorph* m, const char* text, DrlkmSeg* list) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  list[0] = DrlkmSeg{0, 0, 0};
  m->pairs = 0;
  if (t[0] < 0x80 && kAsciiClasses[t[0]] == 'b') {
    // A blank alone (the one after a Hangul run, or one of a row of them),
    // as the loop below would take it: nothing to classify.
    m->boundary = 1;
    return 1;
  }
  if (m->uroot == nullptr) {
    // A run of two or more Hangul syllables at the start (most stretches),
    // as the loop below would take it, without classifying the rest of
    // the stretch: the pairs classify calls 'H', up to its limit.
    int j = 0;
    while (j + 1 < kDrlkmClasses && t[j] >= 0x80 && t[j + 1] != 0 && (t[j] << 8 | t[j + 1]) > 0xB0A0 &&
           (t[j] << 8 | t[j + 1]) < 0xCAA0)
      j += 2;
    if (j >= 4) {
      kept(m, t, j, list, 0);
      m->boundary = 0;
      m->pairs = 1;
      return j;
    }
    // A word of ASCII letters and digits (a '-', ',' or '.' between two
    // of them kept inside) that ends at a blank or at the end of the
    // text, as the loop below would take it: one segment, and the blank
    // with it.  Anything else after the word goes the long way.
    if (latin_byte(t[0])) {
      j = 1;
      while (j < kDrlkmClasses && (latin_byte(t[j]) || ((t[j] == '-' || t[j] == ',' || t[j] == '.') &&
                                                        j + 1 < kDrlkmClasses && latin_byte(t[j + 1]))))
        ++j;
      if (j < kDrlkmClasses && (t[j] == 0 || (t[j] < 0x80 && kAsciiClasses[t[j]] == 'b'))) {
        drlkmaddseg(list, 0, 0, j - 1, kDrlkmKindWord);
        m->boundary = 1;
        return t[j] == 0 ? j : j + 1;
      }
    }
  }
  int count = 0;
  classify(m, t);
  const char* cls = m->classes;
  int i = 0;
  for (;;) {
    const char c = cls[i];
    switch (c) {
      case kLimit: m->boundary = 0; return i;
      case 'X': m->boundary = 1; return i;
      case 'b': m->boundary = 1; return i + 1;
      case '_': m->boundary = 1; return i + 2;
      case 'h': m->boundary = 0; return i + 2;
      default: break;
    }
    const int u = m->uroot != nullptr ? drlkmufind(m, text + i) : 0;
    if (u > 0) {
      drlkmaddseg(list, count, i, i + u - 1, kDrlkmKindUser);
      m->boundary = 0;
      return i + u;
    }
    if (c == 'C') {
      int j = i;
      while (cls[j] == 'C') ++j;
      count = drlkmaddseg(list, count, i, j - 1, kDrlkmKindWord);
      i = j;
      m->boundary = 0;
    } else if (latin(c)) {
      int j = i;
      for (;;) {
        if (latin(cls[j]))
          ++j;
        else if ((cls[j] == '-' || cls[j] == ',' || cls[j] == '.') && latin(cls[j + 1]))
          ++j;
        else
          break;
      }
      count = drlkmaddseg(list, count, i, j - 1, kDrlkmKindWord);
      i = j;
      m->boundary = 0;
    } else if (c == 'H' && cls[i + 2] == 'H') {
      int j = i;
      while (cls[j] == 'H') ++j;
      if (count == 0) {
        kept(m, t + i, j - i, list, i);
      } else {
        take_run(m, t + i, j - i);
        analyze(m, m->run, j - i, list, count, i, 1);
      }
      m->boundary = 0;
      return j;
    } else if (c == 'H') {
      i += 2;
    } else {
      i += 1;
    }
  }
}
