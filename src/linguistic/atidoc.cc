// The document end (see atipara.h): the accumulator's top list becomes the
// document's themes.  Each theme is split into its term and its parent,
// classified against the catalogue, tested for cross references with the
// other themes, validated by its weight and the term analysis, and merged
// with related themes; the survivors, ordered by share, are the result.
//
// An empty top list gives a document result without themes that
// succeeds: an empty or themeless document is a document all the same, and
// its rating reads as "no themes" (ataRating).
//
// Terms and parents are kept as at most 79 bytes each (a longer top text
// is cut there); the removal list holds two texts per theme at most.
// With atist_LRNDB every step prints its trace lines to standard output.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "linguistic/atcat.h"
#include "linguistic/atchar.h"
#include "linguistic/athash.h"
#include "linguistic/atiacc.h"
#include "linguistic/aticase.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atiterm.h"
#include "linguistic/atiu.h"
#include "linguistic/atwork.h"
#include "linguistic/sat.h"

namespace {

constexpr std::size_t kPart = 80;     // a term or a parent with its NUL
constexpr std::size_t kLevels = 15;   // levels of an ancestor chain
constexpr std::size_t kKnown = 1024;  // joining words of cross-reference keys remembered by one document end

constexpr const auto& kRegions = kAtcatRegions;
constexpr const auto& kSubjects = kAtcatSubjects;
constexpr const char* kAbstract = kAtcatAbstract;

enum Kind { kPlain = 0, kProper = 1, kCompound = 2, kKnownCompound = 3, kCrossed = 4, kUnknown = 5 };

// Whether two texts are equal: most texts the document end compares
// differ in their first byte, which is tested before the call.
inline bool same(const char* a, const char* b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

// A separator of the catalogue's words in a key (',' is passed as '@').
bool cutter(char c) { return c == ' ' || c == '_' || c == ';'; }

template <std::size_t N>
bool named(const char* text, const char* const (&list)[N]) {
  for (const char* n : list)
    if (same(text, n)) return true;
  return false;
}

// A text that takes part in cross-reference keys "a&b", read once for
// all the pairs it is in.  The word of a key that joins a's last word and
// b's first (words cut at blanks, '_' and ';', and at a ',' right before
// '<'; commas as '@') is built from a's tail (its last word and '&') and
// b's head (its first word).  Whether a word of the catalogue or the user
// dictionary may begin with the tail is asked once; where the walk of the
// tail ended in the catalogue's words is kept, for the joining words to
// be looked up from there when that can be done piecewise (atiuPiecewise).
struct KeyPart {
  // What the pair tests read of every pair first, together.
  const char* text;
  std::size_t len;
  std::uint32_t tail_id, head_id;  // the tail's and the head's number among the document end's (Names)
  char tail[kAtAccText];           // its last word and '&'
  char head[kAtAccText];           // its first word
  std::size_t tail_len, head_len;
  int joins;        // whether a word may begin with the tail: -1 not asked yet, 0 no, 1 yes
  AtiuBegun begun;  // where the words that begin with the tail go on, when asked piecewise

  // The part of text t, not asked yet.
  void set(const char* t) {
    text = t;
    len = std::strlen(t);
    tail_len = head_len = 0;
    tail[0] = head[0] = '\0';
    tail_id = head_id = 0;
    joins = -1;
    const auto cut = [&](std::size_t i) { return cutter(t[i]) || (t[i] == ',' && i + 1 < len && t[i + 1] == '<'); };
    const auto word = [](char c) { return c == ',' ? '@' : c; };
    if (len + 1 >= kAtAccText) return;  // no joining word: too long for a key that is cut short
    std::size_t last = len;
    while (last > 0 && !cut(last - 1)) --last;
    for (std::size_t i = last; i < len; ++i) tail[tail_len++] = word(t[i]);
    tail[tail_len++] = '&';
    tail[tail_len] = '\0';
    for (std::size_t i = 0; i < len && !cut(i); ++i) head[head_len++] = word(t[i]);
    head[head_len] = '\0';
  }

  // Whether a word may begin with the tail.
  bool may_join(const AtiuDict* dict, bool piecewise) {
    if (joins < 0) joins = (piecewise ? atiuBegin(dict, tail, tail_len, &begun) : atiuMayBegin(dict, tail)) ? 1 : 0;
    return joins == 1;
  }

  // Whether a word may be the tail followed by `head` (piecewise): most
  // heads are ruled out by their first byte.
  bool may_continue(const KeyPart& b) const {
    const auto c = static_cast<unsigned char>(b.head[0]);
    return b.head_len == 0 || (begun.follow[c / 64] >> (c % 64) & 1) != 0;
  }
};

// The key texts of a document end's cross-reference tests, set by them
// (process-wide, like the document end's work record).
constexpr std::size_t kKeyParts = 4 * kAtiMaxThemes;
KeyPart g_key_parts[4][kAtiMaxThemes];

// The distinct texts of one document end numbered from 0 in the order
// first given, so that texts are compared by their numbers (at most
// kKeyParts texts: a table of twice as many slots never fills).
struct Names {
  static constexpr std::size_t kSlots = 2 * kKeyParts;
  std::uint32_t hash[kSlots];
  const char* text[kSlots];
  std::uint32_t id[kSlots];
  bool used[kSlots];
  std::uint32_t count;

  void clear() {
    std::memset(used, 0, sizeof used);
    count = 0;
  }
  // The number of `t`, a new one for a text not given before.
  std::uint32_t of(const char* t) {
    const std::uint32_t h = atHash(t);
    std::size_t slot = h % kSlots;
    for (; used[slot]; slot = (slot + 1) % kSlots)
      if (hash[slot] == h && same(text[slot], t)) return id[slot];
    used[slot] = true;
    hash[slot] = h;
    text[slot] = t;
    id[slot] = count;
    return count++;
  }
  // The number of `t`, or kNone for a text not given.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t find(const char* t) const {
    const std::uint32_t h = atHash(t);
    for (std::size_t slot = h % kSlots; used[slot]; slot = (slot + 1) % kSlots)
      if (hash[slot] == h && same(text[slot], t)) return id[slot];
    return kNone;
  }
};

// Words that join the two halves of cross-reference keys, known (2) or
// not (1) to the catalogue and the user dictionary (0: free slot), for one
// document end.
struct KnownWords {
  std::uint32_t hash[kKnown];
  char word[kKnown][kPart];
  std::uint8_t state[kKnown];
  std::uint32_t used;
};

// One theme while the document's themes are consolidated.
struct Theme {
  char top[kAtAccText];  // "term <parent>"
  char t[kPart];         // term
  char p[kPart];         // parent
  char t2[kPart];        // term without a possessive ending
  std::uint32_t share;
  int kind;
};

// The work of one document end.
struct Doc {
  AtiSession* session;
  AtiuDict* dict;
  bool piecewise;  // joining words looked up from their tails' places (atiuPiecewise)
  bool trace;
  Theme th[kAtiMaxThemes];
  std::uint32_t count;
  char removal[2 * kAtiMaxThemes][kPart];
  std::uint32_t removals;
  std::uint32_t removed;
  std::uint32_t merged;
  AtiTermRecord* rec;
  // Read by the cross-reference tests, once per theme: the ancestor chain
  // of its parent with its depth, and the parent's catalogue parent (looked
  // up as it stands and with blanks as '_').  The texts are where they were
  // found: in the process's chain memo (ChainMemo), or in the buffers below
  // when they were looked up for this document.
  const char* chain[kAtiMaxThemes][kLevels + 1];
  std::size_t depth[kAtiMaxThemes];
  std::size_t reaches[kAtiMaxThemes];                    // levels of the chain that take part in the tree test
  std::uint32_t chain_hash[kAtiMaxThemes][kLevels + 1];  // of each level's text, to compare chains quickly
  std::uint64_t chain_bits[kAtiMaxThemes];  // bit (hash % 64) of each level that takes part: chains without a
                                            // common bit have no common level
  const char* grand[kAtiMaxThemes];
  const char* grand_u[kAtiMaxThemes];
  char chain_text[kAtiMaxThemes][kLevels + 1][kPart];
  char grand_text[kAtiMaxThemes][kPart];
  char grand_u_text[kAtiMaxThemes][kPart];
  KnownWords* known;  // taken when first asked (not when the joining words are looked up piecewise)
  // The cross-reference tests: whether their texts were read
  // (prepare_crosses), and each theme's answer (0 not tested, 1 no, 2 yes).
  bool crosses_ready;
  std::uint8_t cross_state[kAtiMaxThemes];
  std::uint32_t empty_id;  // the number of the empty text among `names`
  // The cross-reference tests' texts by number: parent, the parent's
  // catalogue parent as it stands and with blanks as '_' (one numbering,
  // so that any two of them compare by their numbers).
  Names names;
  std::uint32_t pid[kAtiMaxThemes], gid[kAtiMaxThemes], guid[kAtiMaxThemes];
  // Whether the joining word of a tail and a head is a word (2), is none
  // (1) or was not asked yet (0), by the tail's and the head's numbers;
  // the first part of each tail answers for all the parts with that tail.
  Names tails, heads;
  // The themes by their terms (a term's themes as bits by their index),
  // for the merges: a term does not change once split.
  Names terms;
  std::uint32_t term_themes[kAtiMaxThemes];
  KeyPart* tail_part[kKeyParts];
  std::uint8_t joined[kKeyParts][kKeyParts];

  void print(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    if (!trace) return;
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
  }

  // The catalogue parent of `text` into out (kPart bytes): ',' passed as
  // '@' (not before '<'), and blanks as '_' when `underscores`.
  void parent_of(const char* text, char* out, bool underscores) {
    char key[kAtAccText];
    atiCopy(key, text, sizeof key);
    atiSubst(key, ',', '@');
    if (underscores) atiSubst(key, ' ', '_');
    out[0] = '\0';
    if (dict == nullptr || key[0] == '\0') return;
    atiuCatPathRemembered(dict, key, out, kPart);
  }

  // Whether "a&b" is a cross reference of the catalogue; the key is left
  // in `key` (kAtAccText bytes) when it was looked up, to be read when
  // the answer is yes.  Keys of pairs seldom come back and are not
  // remembered.  The word of the key that joins a's last word and b's
  // first is looked up first (and remembered for the document): when
  // neither the catalogue nor the user dictionary has it, no term matches
  // the key whole, and the key is not looked up.  Most pairs end there,
  // most of them at a's answer alone (KeyPart), which then answers for
  // every head; the lookup of the whole key is kept out of this path.
  bool xref(const KeyPart& a, const KeyPart& b, bool underscores, char* key) {
    if (dict == nullptr) return false;
    if (a.len + 1 + b.len < kAtAccText) {
      std::uint8_t& state = joined[a.tail_id][b.head_id];
      if (state == 1) return false;
      if (state == 0) {
        KeyPart& tail = *tail_part[a.tail_id];
        if (!tail.may_join(dict, piecewise)) {
          std::memset(joined[a.tail_id], 1, heads.count);  // no word begins with the tail: no head joins it
          return false;
        }
        if (piecewise && !tail.may_continue(b)) {
          state = 1;
          return false;
        }
        state = joins(tail, b) ? 2 : 1;
        if (state == 1) return false;
      }
    }
    return whole_key(a, b, underscores, key);
  }

  // xref's key, built and looked up whole.
  [[gnu::noinline]] bool whole_key(const KeyPart& a, const KeyPart& b, bool underscores, char* key) {
    std::size_t n = 0;
    for (const char* p = a.text; *p != '\0' && n + 1 < kAtAccText; ++p) key[n++] = *p;
    if (n + 1 < kAtAccText) key[n++] = '&';
    for (const char* p = b.text; *p != '\0' && n + 1 < kAtAccText; ++p) key[n++] = *p;
    key[n] = '\0';
    if (underscores) atiSubst(key, ' ', '_');
    atiSubst(key, ',', '@');
    char c[kPart] = "";
    atiuCatPath(dict, key, c, kPart);
    return same(c, "XREF");
  }

  // Whether the word that joins a's tail and b's head is a word of the
  // catalogue or the user dictionary.
  [[gnu::noinline]] bool joins(KeyPart& a, const KeyPart& b) {
    if (!a.may_join(dict, piecewise)) return false;
    if (piecewise) return a.may_continue(b) && atiuKnowsAfter(dict, a.begun.place, b.head, b.head_len);
    char join[kAtAccText];
    std::memcpy(join, a.tail, a.tail_len);
    std::memcpy(join + a.tail_len, b.head, b.head_len + 1);
    return knows(join);
  }

  // atiuKnows, remembered for the document (not when its table cannot be
  // had).
  bool knows(const char* word) {
    if (known == nullptr) known = static_cast<KnownWords*>(satAllocZero(1, sizeof(KnownWords), __FILE__, __LINE__));
    if (known == nullptr) return atiuKnows(dict, word);
    KnownWords& k = *known;
    const std::uint32_t h = atHash(word);
    std::uint32_t slot = h % kKnown;
    for (std::uint32_t probe = 0; probe < kKnown; ++probe, slot = (slot + 1) % kKnown) {
      if (k.state[slot] == 0) break;
      if (k.hash[slot] == h && same(k.word[slot], word)) return k.state[slot] == 2;
    }
    const bool yes = atiuKnows(dict, word);
    if (k.used < kKnown / 2 && std::strlen(word) < kPart) {
      k.hash[slot] = h;
      std::memcpy(k.word[slot], word, std::strlen(word) + 1);
      k.state[slot] = yes ? 2 : 1;
      ++k.used;
    }
    return yes;
  }

  void analyse(const char* text) {
    char buf[kAtiTermText];
    atiCopy(buf, text, kAtiTermMax + 1);
    rec->mode = 1;
    rec->concept_name[0] = '\0';
    atiTermRemembered(session, buf, rec);
  }

  // What the merges read of the analysis of a theme's term: its concept
  // and its plural form.  Validation analyses every theme's term first and
  // keeps them here (kept_facts), so that the merges, which ask for the
  // terms of the themes again pair by pair, read them instead of analysing
  // again: the analysis of a text gives the same within one document end,
  // whose accumulator weights (which an analysis may read) were all added
  // before validation.
  struct Facts {
    char concept_name[kAtiTermText];
    char plural_form[kAtiTermText];
  };
  Facts facts[kAtiMaxThemes];
  void keep_facts(std::uint32_t k) {
    atiCopy(facts[k].concept_name, rec->concept_name, kAtiTermText);
    atiCopy(facts[k].plural_form, rec->plural_form, kAtiTermText);
  }
  // The facts of `text`: a theme's of that term, or a fresh analysis's
  // (into `fresh`).
  const Facts& facts_of(const char* text, Facts& fresh) {
    const std::uint32_t themes = with_term(text);
    if (themes != 0) return facts[std::countr_zero(themes)];
    analyse(text);
    atiCopy(fresh.concept_name, rec->concept_name, kAtiTermText);
    atiCopy(fresh.plural_form, rec->plural_form, kAtiTermText);
    return fresh;
  }

  std::uint32_t weight(const char* text) const {
    std::int32_t w = 0;
    atiaccGet(text, &w);
    return static_cast<std::uint32_t>(w);
  }

  void remove_later(const char* text) {
    if (removals < 2 * kAtiMaxThemes) atiCopy(removal[removals++], text, kPart);
  }
  bool to_remove(const char* text) const {
    for (std::uint32_t i = 0; i < removals; ++i)
      if (same(removal[i], text)) return true;
    return false;
  }

  void merge(std::uint32_t into, std::uint32_t from) {
    th[into].share += th[from].share;
    th[from].share = 0;
    ++merged;
  }
  bool both(std::uint32_t i, std::uint32_t j) const { return th[i].share != 0 && th[j].share != 0; }

  // Numbers the themes' terms (terms, term_themes).
  void number_terms() {
    terms.clear();
    for (std::uint32_t k = 0; k < count; ++k) term_themes[k] = 0;
    for (std::uint32_t k = 0; k < count; ++k) term_themes[terms.of(th[k].t)] |= std::uint32_t{1} << k;
  }
  // The themes whose term is `text`, as bits by their index.
  std::uint32_t with_term(const char* text) const {
    const std::uint32_t id = terms.find(text);
    return id == Names::kNone ? 0 : term_themes[id];
  }
};

void split(Theme& h) {
  const char* top = h.top;
  std::size_t n = 0;
  while (top[n] != '\0' && top[n] != ' ' && n + 1 < kPart) ++n;
  std::memcpy(h.t, top, n);
  h.t[n] = '\0';
  h.p[0] = '\0';
  if (const char* lt = std::strstr(top, " <")) {
    const char* s = lt + 2;
    std::size_t m = 0;
    while (s[m] != '\0' && s[m] != '>' && m < kPart - 1) ++m;
    std::memcpy(h.p, s, m);
    h.p[m] = '\0';
  }
  atiCopy(h.t2, h.t, kPart);
  const std::size_t l = std::strlen(h.t2);
  if (l >= 1 && h.t2[l - 1] == '\'')
    h.t2[l - 1] = '\0';
  else if (l >= 2 && h.t2[l - 2] == '\'' && h.t2[l - 1] == 's')
    h.t2[l - 2] = '\0';
}

// The theme becomes its own parent: "T' <T'>", T' the term cut before its
// first "_-_"; the parent is the term.
void own_parent(Theme& h) {
  char head[kPart];
  atiCopy(head, h.t, sizeof head);
  if (char* cut = std::strstr(head, "_-_")) *cut = '\0';
  static_assert(2 * kPart + 2 <= sizeof h.top, "a term twice with its brackets fits a top text");
  const std::size_t n = std::strlen(head);
  std::memcpy(h.top, head, n);
  std::memcpy(h.top + n, " <", 2);
  std::memcpy(h.top + n + 2, head, n);
  std::memcpy(h.top + 2 * n + 2, ">", 2);
  atiCopy(h.p, h.t, sizeof h.p);
}

void classify(Doc& d) {
  for (std::uint32_t k = 0; k < d.count; ++k) {
    Theme& h = d.th[k];
    h.kind = kPlain;
    if (std::strchr(h.t, '_') != nullptr) h.kind = kCompound;
    if (atchar::upper(static_cast<unsigned char>(h.t[0]))) h.kind = kProper;
    char ct[kPart], cp[kPart];
    d.parent_of(h.t, ct, false);
    d.parent_of(h.p, cp, false);
    if (ct[0] == '\0' && cp[0] == '\0') h.kind = kUnknown;
    if (h.kind == kCompound && ct[0] != '\0') h.kind = kKnownCompound;
    const auto share = static_cast<std::int32_t>(h.share);
    atiaccAdd(h.t, share, kAtiaccDocument);
    if (!same(h.t, h.p)) atiaccAdd(h.p, h.kind == kCompound ? 2 * share : share, kAtiaccDocument);
    if (h.kind == kPlain && !same(h.t, h.p)) h.kind = kProper;
  }
}

// The ancestor chain of a parent; its depth (0 when it has none, or when
// every lookup succeeded).  Levels are kept with blanks for '_'.
std::size_t chain(Doc& d, const char* parent, char (&a)[kLevels + 1][kPart]) {
  atiCopy(a[0], parent, kPart);
  atiSubst(a[0], ',', '@');
  atiSubst(a[0], '_', ' ');
  std::size_t depth = 0;
  for (std::size_t l = 1; l <= kLevels; ++l) {
    a[l][0] = '\0';
    if (a[l - 1][0] != '\0') d.parent_of(a[l - 1], a[l], false);
    atiSubst(a[l], '_', ' ');
    if (a[l][0] != '\0') depth = l;
  }
  return depth == kLevels ? 0 : depth;
}

// The levels of a chain of depth `a` that take part in the tree test.
std::size_t reach(const char (&a)[kLevels + 1][kPart], std::size_t depth) {
  std::size_t r = depth - 1;
  if (r > 1 && named(a[depth - 2], kRegions)) --r;
  if (named(a[depth - 1], kSubjects)) r = depth;
  if (same(a[depth], kAbstract)) r = depth > 2 ? depth - 2 : 1;
  return r;
}

bool tree_test(Doc& d, std::uint32_t i) {
  const Theme& a = d.th[i];
  for (std::uint32_t j = 0; j < d.count; ++j) {
    if (j == i) continue;
    const Theme& b = d.th[j];
    // Chains without a common level first: the cheaper test, and most
    // pairs end there.
    if (d.depth[i] == 0 || d.depth[j] == 0 || (d.chain_bits[i] & d.chain_bits[j]) == 0) continue;
    if (same(b.t, a.p) || same(a.p, b.p) || same(a.t, b.t) || same(a.t, b.p)) continue;
    const auto& A = d.chain[i];
    const auto& B = d.chain[j];
    const std::size_t ra = d.reaches[i], rb = d.reaches[j];
    const auto& HA = d.chain_hash[i];
    const auto& HB = d.chain_hash[j];
    for (std::size_t x = 0; x < ra; ++x)
      for (std::size_t y = 0; y < rb; ++y)
        if (HA[x] == HB[y] && A[x][0] != '\0' && same(A[x], B[y])) {
          d.print("\nCROSSTREE %s,%s,%s", a.p, b.p, A[x]);
          return true;
        }
  }
  return false;
}

// What the cross-reference tests read of a parent (Doc's chain, depth,
// reaches, chain_hash, chain_bits, grand and grand_u of a theme),
// remembered for the process while the catalogue's paths are
// (atiuRememberedEpoch; not while the user dictionary holds words): the
// same parents come back in every document, and each chain is up to 17
// lookups.  Each parent's record is appended to one block of memory, its
// texts beside its numbers, and read where it is (the block is never
// moved, and emptied only before a document end, when the records of its
// themes might not fit); a table of kChainSlots offsets by the parent's
// hash finds it, each slot replaced by the next parent of its slot.
constexpr std::size_t kChainSlots = 16384;
constexpr std::size_t kChainBlock = std::size_t{8} << 20;
struct ChainHead {
  std::uint64_t bits;
  std::uint32_t hash[kLevels + 1];
  std::uint32_t parent_hash;
  std::uint8_t depth, reaches;
  // then the texts, each with its NUL: the parent, the chain's kLevels + 1
  // levels, grand, grand_u
};
constexpr std::size_t kChainRecord = sizeof(ChainHead) + (kLevels + 4) * kPart;  // the most a record takes
struct ChainMemo {
  std::uint64_t epoch = 0;
  std::vector<std::uint32_t> slot;  // offset of a record plus one, 0 for none
  std::vector<char> block;          // the records; room for kChainBlock bytes
};
ChainMemo g_chains;

// Makes the chain memo ready for a document end of `count` themes: empty
// when it is for another catalogue or the records of those themes might
// not fit.
void chains_for_document(std::uint32_t count) {
  ChainMemo& m = g_chains;
  const std::uint64_t epoch = atiuRememberedEpoch();
  if (m.slot.empty() || m.epoch != epoch || m.block.size() + count * kChainRecord > kChainBlock) {
    m.slot.assign(kChainSlots, 0);
    m.block.clear();
    m.block.reserve(kChainBlock);  // its pages are taken as it is written, and never moved
    m.epoch = epoch;
  }
}

void parent_chain(Doc& d, std::uint32_t k) {
  auto& levels = d.chain_text[k];
  d.depth[k] = chain(d, d.th[k].p, levels);
  d.reaches[k] = d.depth[k] == 0 ? 0 : reach(levels, d.depth[k]);
  for (std::size_t l = 0; l <= kLevels; ++l) {
    d.chain[k][l] = levels[l];
    d.chain_hash[k][l] = atHash(levels[l]);
  }
  d.chain_bits[k] = 0;
  for (std::size_t l = 0; l < d.reaches[k]; ++l)
    if (levels[l][0] != '\0') d.chain_bits[k] |= std::uint64_t{1} << (d.chain_hash[k][l] % 64);
  d.parent_of(d.th[k].p, d.grand_text[k], false);
  d.parent_of(d.th[k].p, d.grand_u_text[k], true);
  d.grand[k] = d.grand_text[k];
  d.grand_u[k] = d.grand_u_text[k];
}

// The text after the one at `text`.
const char* next_text(const char* text) { return text + std::strlen(text) + 1; }

// Appends `text` with its NUL to the block.
void append_text(std::vector<char>& block, const char* text) {
  block.insert(block.end(), text, text + std::strlen(text) + 1);
}

// parent_chain, remembered (chains_for_document has made the memo ready).
void parent_chain_remembered(Doc& d, std::uint32_t k) {
  if (d.dict == nullptr || d.dict->words != 0) return parent_chain(d, k);
  ChainMemo& m = g_chains;
  const char* p = d.th[k].p;
  const std::uint32_t h = atHash(p);
  std::uint32_t& slot = m.slot[h % kChainSlots];
  if (slot != 0) {
    const char* record = m.block.data() + (slot - 1);
    ChainHead head;
    std::memcpy(&head, record, sizeof head);
    const char* text = record + sizeof head;
    if (head.parent_hash == h && std::strcmp(text, p) == 0) {
      for (std::size_t l = 0; l <= kLevels; ++l) d.chain[k][l] = text = next_text(text);
      d.grand[k] = text = next_text(text);
      d.grand_u[k] = next_text(text);
      d.depth[k] = head.depth;
      d.reaches[k] = head.reaches;
      std::memcpy(d.chain_hash[k], head.hash, sizeof head.hash);
      d.chain_bits[k] = head.bits;
      return;
    }
  }
  parent_chain(d, k);
  const std::size_t at = m.block.size();
  ChainHead head{};
  head.bits = d.chain_bits[k];
  std::memcpy(head.hash, d.chain_hash[k], sizeof head.hash);
  head.parent_hash = h;
  head.depth = static_cast<std::uint8_t>(d.depth[k]);
  head.reaches = static_cast<std::uint8_t>(d.reaches[k]);
  m.block.resize(at + sizeof head);
  append_text(m.block, p);
  for (std::size_t l = 0; l <= kLevels; ++l) append_text(m.block, d.chain[k][l]);
  append_text(m.block, d.grand[k]);
  append_text(m.block, d.grand_u[k]);
  std::memcpy(m.block.data() + at, &head, sizeof head);
  m.slot[h % kChainSlots] = static_cast<std::uint32_t>(at + 1);
}

// Reads what the cross-reference tests of the document's themes compare:
// the parents' ancestor chains and catalogue parents, and the key texts
// with their numbers.  Made once per document end, when its first theme
// is tested (validate: most documents need the tests of a few themes, or
// of none).
void prepare_crosses(Doc& d) {
  d.crosses_ready = true;
  chains_for_document(d.count);
  for (std::uint32_t k = 0; k < d.count; ++k) parent_chain_remembered(d, k);
  // The texts of the keys, each read once: term, parent, and the parent's
  // catalogue parent as it stands and with blanks as '_'.
  KeyPart* term = g_key_parts[0];
  KeyPart* parent = g_key_parts[1];
  KeyPart* grand = g_key_parts[2];
  KeyPart* grand_u = g_key_parts[3];
  d.names.clear();
  d.tails.clear();
  d.heads.clear();
  for (std::uint32_t k = 0; k < d.count; ++k) {
    term[k].set(d.th[k].t);
    parent[k].set(d.th[k].p);
    grand[k].set(d.grand[k]);
    grand_u[k].set(d.grand_u[k]);
    d.pid[k] = d.names.of(d.th[k].p);
    d.gid[k] = d.names.of(d.grand[k]);
    d.guid[k] = d.names.of(d.grand_u[k]);
  }
  for (KeyPart* parts : {term, parent, grand, grand_u})
    for (std::uint32_t k = 0; k < d.count; ++k) {
      KeyPart& part = parts[k];
      const std::uint32_t tails = d.tails.count;
      part.tail_id = d.tails.of(part.tail);
      if (d.tails.count != tails) d.tail_part[part.tail_id] = &part;
      part.head_id = d.heads.of(part.head);
    }
  for (std::uint32_t t = 0; t < d.tails.count; ++t) std::memset(d.joined[t], 0, d.heads.count);
  d.empty_id = d.names.of("");
}

// Whether theme i (a proper name or a compound the catalogue knows) is in
// a cross reference with another theme of the document: its parent's tree
// meets another's, or a key of their texts is one of the catalogue.  The
// tests of a pair are taken in their order, the first that holds deciding;
// the comparisons of texts, cheaper than a key's test and with no effect
// of theirs, are made first.  The answer depends on the texts the themes
// had when the document end split them, which validation leaves as they
// are until every theme is validated.
bool cross_test(Doc& d, std::uint32_t i) {
  if (!d.crosses_ready) prepare_crosses(d);
  if (tree_test(d, i)) return true;
  const KeyPart* term = g_key_parts[0];
  const KeyPart* parent = g_key_parts[1];
  const KeyPart* grand = g_key_parts[2];
  const KeyPart* grand_u = g_key_parts[3];
  const std::uint32_t empty = d.empty_id;
  const Theme& a = d.th[i];
  char key[kAtAccText];
  const std::uint32_t pi = d.pid[i], gi = d.gid[i], gui = d.guid[i];
  for (std::uint32_t k = 0; k < d.count; ++k) {
    const Theme& b = d.th[k];
    const std::uint32_t pk = d.pid[k], gk = d.gid[k];
    if (pi != empty && pi != pk && d.xref(parent[i], parent[k], true, key)) {
      d.print("\nCROSS1 %s", key);
    } else if (gui != empty && gui != pk && pi != pk && d.xref(parent[k], grand_u[i], true, key)) {
      d.print("\nCROSS3 %s,%s,%s,", key, a.p, b.p);
    } else if (gk != empty && pi != empty && gk != pi && pk != pi && d.xref(grand[k], parent[i], true, key)) {
      d.print("\nCROSS4 %s,%s,%s,", key, a.p, b.p);
    } else if (gk != empty && gi != empty && pk != pi && gi != pk && gk != pi &&
               d.xref(grand[k], grand[i], true, key)) {
      d.print("\nCROSS2 %s,%s,%s,", key, a.p, b.p);
    } else if (pk != pi && d.xref(term[i], parent[k], false, key)) {
      d.print("\nCROSS5 %s,%s,%s,", key, a.t, b.p);
    } else {
      continue;
    }
    return true;
  }
  return false;
}

// Whether theme i is crossed, tested once.
bool crossed(Doc& d, std::uint32_t i) {
  if (d.cross_state[i] == 0) d.cross_state[i] = cross_test(d, i) ? 2 : 1;
  return d.cross_state[i] == 2;
}

// Every theme that may be crossed tested before validation, in the order
// of the themes: what the trace shows of the tests (atist_LRNDB).
void cross_references(Doc& d) {
  for (std::uint32_t i = 0; i < d.count; ++i) {
    Theme& a = d.th[i];
    if ((a.kind == kProper || a.kind == kKnownCompound) && crossed(d, i)) a.kind = kCrossed;
  }
}

bool bad_term(const AtiTermRecord& r) {
  return r.excluded != 0 || (r.score < 800 && r.needs_support == 0) ||
         (r.abstract != 0 && r.count == 0 && r.concept_name[0] == '\0' && r.nominal_concept[0] == '\0' &&
          r.needs_support != 0) ||
         r.score < 700 || r.unclear != 0 || r.useless != 0 || (r.weak_word != 0 && r.score < 1500) ||
         (r.weak_adjective != 0 && r.common == 0) ||
         (r.common == 0 && r.proper == 0 && r.orienter == 0 && r.nominal_form[0] == '\0');
}

// A theme in a cross reference keeps its parent; the cross-reference
// tests are made here, for the themes whose parent the weights alone would
// take (or the trace made them before, for every theme that may be
// crossed).  The themes that become their own parent become it after all
// are validated, so that every test reads the texts the themes were split
// into.
void validate(Doc& d) {
  const bool no_pending = (d.session->settings->thmctr_atis & atist_NOPND) != 0;
  std::uint32_t own[kAtiMaxThemes];
  std::uint32_t owns = 0;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    Theme& h = d.th[i];
    d.analyse(h.t);
    d.keep_facts(i);
    if (bad_term(*d.rec) && std::strchr(h.t, '-') == nullptr) {
      d.print("\nBAD VECTOR - %s", h.t);
      d.remove_later(h.t);
      if (!same(h.t, h.p)) d.remove_later(h.p);
      continue;
    }
    if (h.kind != kProper && h.kind != kKnownCompound) continue;
    std::uint32_t w = d.weight(h.p);
    const std::uint32_t s = h.share;
    d.print("\nCHECK %d,%d,%d-%s,%s", h.kind, static_cast<int>(s), static_cast<int>(w), h.t, h.p);
    if (d.to_remove(h.p)) {
      if (crossed(d, i)) continue;
      d.print("  DEL5c,%d,%d", static_cast<int>(s), static_cast<int>(w));
      own[owns++] = i;
      continue;
    }
    if (s / 2 + s + 3 < w) {
      if (w + 1 < 3 * s)
        d.print("  OK,%d,%d", static_cast<int>(s), static_cast<int>(w));
      else if (3 * s < w - 3)
        d.print("  OK5b,%d,%d", static_cast<int>(s), static_cast<int>(w));
      else
        d.print("  OK6,%d,%d", static_cast<int>(s), static_cast<int>(w));
      continue;
    }
    const std::uint32_t wp = w;
    w = d.weight(h.t);
    if (h.kind == kKnownCompound && s == w) {
      d.print("  OK4,%d,%d", static_cast<int>(s), static_cast<int>(w));
      continue;
    }
    if (w + 1 < 3 * s && s < w) {
      d.print("  OK2,%d,%d", static_cast<int>(s), static_cast<int>(w));
      continue;
    }
    char c[kPart];
    d.parent_of(h.p, c, false);
    if (c[0] != '\0') {
      char cu[kPart];
      atiCopy(cu, c, sizeof cu);
      atiSubst(cu, ' ', '_');
      const std::uint32_t wc = d.weight(cu);
      if (wp < wc) {
        d.print("  OK3,%d,%s,%d,%s", static_cast<int>(wp), h.p, static_cast<int>(wc), cu);
        continue;
      }
    }
    if (no_pending || crossed(d, i)) continue;
    d.print("  BAD %s,%d,%d", h.p, static_cast<int>(s), static_cast<int>(w));
    d.remove_later(h.p);
    own[owns++] = i;
  }
  for (std::uint32_t k = 0; k < owns; ++k) own_parent(d.th[own[k]]);
}

void remove_themes(Doc& d, std::uint32_t& total) {
  for (std::uint32_t i = 0; i < d.count; ++i) {
    Theme& h = d.th[i];
    if (!d.to_remove(h.t)) continue;
    d.print("\nREMOVE %d,%d,%s", static_cast<int>(i), static_cast<int>(h.share), h.t);
    total -= (h.share * 100 / 255) * (total / 100);
    h.share = 0;
    ++d.removed;
  }
}

void lower(char* s) {
  for (; *s != '\0'; ++s) *s = atchar::to_lower(*s);
}

// Whether `plural` is `term` followed by 's'.
bool plural_of(const char* plural, const char* term) {
  std::size_t n = 0;
  while (term[n] != '\0' && plural[n] == term[n]) ++n;
  return term[n] == '\0' && plural[n] == 's' && plural[n + 1] == '\0';
}

// Whether `text` is `top` in lower case.
bool lowered_is(const char* text, const char* top) {
  std::size_t n = 0;
  for (; top[n] != '\0'; ++n)
    if (text[n] != atchar::to_lower(top[n])) return false;
  return text[n] == '\0';
}

// Steps 8b-8d for theme i.
void combine_same(Doc& d, std::uint32_t i) {
  Theme* t = d.th;
  // Theme i's texts do not change here, only the shares.
  const std::uint32_t on_parent = d.with_term(t[i].p);  // the themes whose term is i's parent
  const bool own_i = same(t[i].t, t[i].p);
  for (std::uint32_t j = i + 1; j < d.count; ++j) {
    if ((on_parent >> j & 1) != 0 && t[j].share != 0 && !own_i) {
      d.print("\nCOMBINE9a %d,%d,%s,%s", static_cast<int>(i), static_cast<int>(j), t[i].top, t[j].top);
      t[j].share = 0;
      ++d.merged;
    } else if (same(t[i].t, t[j].p) && d.both(i, j)) {
      d.print("\nCOMBINE9b %d,%d,%s,%s", static_cast<int>(i), static_cast<int>(j), t[i].top, t[j].top);
      t[j].share = t[i].share;
      t[i].share = 0;
      ++d.merged;
    }
  }
  const std::size_t term_len = std::strlen(t[i].t);
  for (std::uint32_t j = 0; j < d.count; ++j) {
    if (j == i || !d.both(i, j)) continue;
    if (same(t[i].top, t[j].top) || plural_of(t[i].t, t[j].t) || lowered_is(t[i].top, t[j].top)) {
      d.print("\nCOMBINE7 %d,%d,%s,%s", static_cast<int>(i), static_cast<int>(j), t[i].top, t[j].top);
      d.merge(i, j);
    } else if (own_i && std::strncmp(t[i].top, t[j].top, term_len + 2) == 0) {
      d.print("\nCOMBINE8 %d,%d,%s,%s", static_cast<int>(i), static_cast<int>(j), t[i].top, t[j].top);
      t[i].share = 0;
      ++d.merged;
    }
  }
  if (t[i].share == 0) return;
  for (std::uint32_t m = d.with_term(t[i].t); m != 0; m &= m - 1) {
    const auto j = static_cast<std::uint32_t>(std::countr_zero(m));
    if (j != i && d.both(i, j)) {
      d.print("\nCOMBINE4 %d,%s,%s", static_cast<int>(j), t[i].top, t[j].top);
      d.merge(i, j);
    }
  }
}

// Step 8e for theme i: compounds and their heads, singular and plural.
// The themes a step compares are those whose term is the text it asks
// for (Doc::with_term), taken in their order.
void combine_heads(Doc& d, std::uint32_t i) {
  Theme* t = d.th;
  char p0[kPart];
  atiCopy(p0, t[i].p, sizeof p0);
  char x[kPart];
  atiCopy(x, t[i].t, sizeof x);
  // The term, from here on its head when it is a compound.
  char ti[kPart];
  atiCopy(ti, t[i].t, sizeof ti);
  if (char* us = std::strchr(ti, '_')) {
    const char* tail = t[i].t + (us - ti) + 1;
    for (std::uint32_t m = d.with_term(tail); m != 0; m &= m - 1) {
      const auto j = static_cast<std::uint32_t>(std::countr_zero(m));
      if (j == i || !d.both(i, j)) continue;
      if (!same(d.facts[j].concept_name, t[i].t) && !same(p0, tail) && (same(t[j].p, t[j].t) || same(t[j].p, p0))) {
        d.print("\nCOMBINE1 %d,%s,%s,%s,%s", static_cast<int>(j), t[i].t, t[j].t, t[j].p, p0);
        d.merge(i, j);
      }
    }
    *us = '\0';  // the head
  }
  for (std::uint32_t m = d.with_term(ti); m != 0; m &= m - 1) {
    const auto j = static_cast<std::uint32_t>(std::countr_zero(m));
    if (j == i || !d.both(i, j)) continue;
    if (same(d.facts[j].concept_name, x)) continue;
    const bool own_i = same(ti, t[i].p), own_j = same(t[j].t, t[j].p);
    if (!own_i && (own_j || same(t[i].p, t[j].p))) {
      d.print("\nCOMBINE2a %s,%s,%s", t[i].top, t[j].top, x);
      d.merge(i, j);
    } else if (own_i && !own_j) {
      d.print("\nCOMBINE2b %s,%s,%s", t[i].top, t[j].top, x);
      std::snprintf(t[i].top, sizeof t[i].top, "%s <%s>", ti, t[j].p);
      atiCopy(t[i].p, t[j].p, sizeof t[i].p);
      t[j].share = 0;
      ++d.merged;
    } else if (own_i && own_j) {
      d.print("\nCOMBINE2c %s,%s,%s", t[i].top, t[j].top, x);
      d.merge(i, j);
    }
  }
  char low[kPart];
  atiCopy(low, ti, sizeof low);
  lower(low);
  Doc::Facts fresh;
  char plural[kAtiTermText];
  atiCopy(plural, d.facts_of(low, fresh).plural_form, sizeof plural);
  std::uint32_t m = d.with_term(low);
  if (plural[0] != '\0') m |= d.with_term(plural);
  for (; m != 0 && t[i].share != 0; m &= m - 1) {
    const auto j = static_cast<std::uint32_t>(std::countr_zero(m));
    if (j == i || !d.both(i, j)) continue;
    const char* concept_name = d.facts[j].concept_name;
    if (concept_name[0] != '\0' && same(concept_name, x)) continue;
    const bool stem = same(p0, t[j].t2) || same(t[j].t, t[j].t2);
    const bool own_i = same(ti, t[i].p), own_j = same(t[j].t, t[j].p);
    if (stem && (own_j || same(t[j].p, t[i].p)) && !(own_i && !own_j)) {
      d.print("\nCOMBINE3a %s,%s", t[i].top, t[j].top);
      d.merge(i, j);
    } else if (stem && own_i && !own_j) {
      d.print("\nCOMBINE3b %s,%s", t[i].top, t[j].top);
      t[j].share += t[i].share;
      t[i].share = 0;
      ++d.merged;
    }
  }
}

void combine(Doc& d) {
  d.number_terms();
  for (int pass = 0; pass < 2; ++pass)
    for (std::uint32_t i = 0; i < d.count; ++i) {
      combine_same(d, i);
      if (d.th[i].share != 0) combine_heads(d, i);
    }
}

// Builds the result's entries and text block: the themes with a non-zero
// share first, the count less those removed and merged, heaviest first.
// The themes are ordered by their indices, not moved: a theme is 448 bytes.
int final_list(const Doc& dc, AtiParaResult* r, const Theme* t, std::uint32_t count) {
  std::uint32_t order[kAtiMaxThemes];
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (t[i].share != 0) order[kept++] = i;
  for (std::uint32_t i = 0, k = kept; i < count; ++i)
    if (t[i].share == 0) order[k++] = i;
  std::uint32_t n = count - dc.removed - dc.merged;
  if (n == 0 || n > kAtiMaxThemes) n = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      if (t[order[j]].share > t[order[i]].share) std::swap(order[i], order[j]);
  if ((dc.session->settings->thmctr_atis & atist_FRCPLC) != 0 && n > 16) n = 16;
  std::uint32_t size = 0;
  for (std::uint32_t i = 0; i < n; ++i) size += static_cast<std::uint32_t>(std::strlen(t[order[i]].top)) + 1;
  r->theme_count = static_cast<std::uint8_t>(n);
  r->text_size = static_cast<std::uint16_t>(size);
  if (n == 0) return 1;
  r->texts = static_cast<char*>(satAlloc(size, __FILE__, __LINE__));
  if (r->texts == nullptr) return 0;
  char* p = r->texts;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Theme& h = t[order[i]];
    const std::size_t len = std::strlen(h.top) + 1;
    std::memcpy(p, h.top, len);
    r->themes[i] = AtiTheme{static_cast<std::uint16_t>(h.share), p};
    p += len;
  }
  return 1;
}

// The work of a document end and its term record, kept for the process
// (one analysis at a time): taken from the heap for every document, their
// 85 KB went back to the system and were taken from it again each time.
Doc g_doc;
AtiTermRecord g_doc_record;

}  // namespace

int atiDocEnd(AtiSession* session, AtiParaResult* r) {
  atiaccTop();
  ++session->result_count;
  const std::uint32_t out = session->settings->output_atis;
  if ((out & atiso_ERRTHM) == 0 && (out & kAtisOutThemeMask) == 0) return 1;
  const AtWork& w = atWork();
  const std::uint32_t count = w.top_count < 0 ? 0 : static_cast<std::uint32_t>(w.top_count);
  if (count > kAtiMaxThemes) return 0;
  if (count > 0) {
    r->themes = static_cast<AtiTheme*>(satAllocZero(count, sizeof(AtiTheme), __FILE__, __LINE__));
    if (r->themes == nullptr) return 0;
  }
  std::uint32_t total = static_cast<std::uint32_t>(w.top_total);
  if (atiRate(session, r) == 0) return 0;
  // Only the counts and links are cleared: every array entry a step reads
  // (themes, chains, parents below the count, removals below theirs) is
  // written by an earlier step of this document end.
  Doc* d = &g_doc;
  d->removals = d->removed = d->merged = 0;
  d->known = nullptr;
  std::memset(&g_doc_record, 0, sizeof g_doc_record);
  d->rec = &g_doc_record;
  d->session = session;
  d->dict = session->settings->udict;
  d->piecewise = atiuPiecewise(d->dict);
  d->trace = (session->settings->thmctr_atis & atist_LRNDB) != 0;
  d->count = count;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::memcpy(d->th[i].top, w.top_texts + i * kAtAccText, kAtAccText);
    d->th[i].top[kAtAccText - 1] = '\0';
    d->th[i].share = w.top_shares[i];
    split(d->th[i]);
  }
  classify(*d);
  d->crosses_ready = false;
  std::memset(d->cross_state, 0, sizeof d->cross_state);
  if (d->trace) cross_references(*d);
  validate(*d);
  remove_themes(*d, total);
  combine(*d);
  r->total = total;
  const int ok = final_list(*d, r, d->th, count);
  satFree(d->known);
  return ok;
}
