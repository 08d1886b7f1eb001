// Fuzzy Match: creation, LIKE patterns, ranking and messages.
//
// Ranking works on folded words (each byte replaced by its class, ended by
// the first byte of class 0) and two measures:
//
//   letter-count bonus  D = sum over the classes below the class count of
//                       the difference of their counts in the two words;
//                       bonus = (7 - D) x 16 / 7 for D <= 7, else 0.
//
//   similarity          a profile is a class count x 20 grid of u16 cells
//                       and a total.  Character i of L (1-based) of class c
//                       sits at position p = 10 i / (L + 1); for every
//                       (k, w) of c's similar list, base = W[p] w with
//                       W = 2,2,1,...; cell (k, p + 5) is SET to 21 base
//                       and the total grows by 21 base; then for d = 1..5
//                       the cells (k, p + 5 -+ d) are raised to
//                       S[d] base (S = 19,17,14,10,4) where lower, the
//                       total growing by the rise.  Similarity =
//                       top x (TP + TQ - D) / (TP + TQ), D the sum of the
//                       cells' differences.
//
// The centre cell is set rather than raised or added, so a total can exceed
// the sum of its cells; the arithmetic is kept as it is because the scores
// are what users see and compare.
//
// The results are kept in 60 buckets (scores 80 down to 21) of slots taken
// from a free list of `maximum` slots; when the slots run out, the whole
// lowest bucket gives its slots back, and once no slot is free the
// threshold rises with the lowest score held.
#include "lexer/words/mlfz.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/heap.h"

namespace {

constexpr std::uint16_t kMlfzTop = 64;
constexpr std::uint16_t kMlfzFloor = 20;
constexpr int kMlfzBuckets = kMlfzTop + 16 - kMlfzFloor;  // scores 80 down to 21
constexpr int kMlfzSlots = 6;                             // slots of one LIKE rule
constexpr std::size_t kMlfzSlotBytes = 64;                // letters one slot can hold

constexpr std::uint16_t kPosWeight[10] = {2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::uint16_t kSpread[6] = {21, 19, 17, 14, 10, 4};

// Rule element types.
enum MlfzElement : std::uint8_t {
  kMlfzEnd = 0,
  kMlfzLetter = 1,
  kMlfzSimilarLetters = 2,
  kMlfzLiteral = 3,
  kMlfzReads = 4,
};

struct MlfzMessage {
  int status;
  const char* text;
};
constexpr MlfzMessage kMessages[] = {
    {0, "No error occurred."},
    {-1, "Unspecified error occurred in Fuzzy Match."},
    {-2,
     "The file cannot be opened, either because it cannot be found or because it is protected or "
     "locked."},
    {-3, "The file is of the wrong type, or is damaged."},
    {-4, "Insufficient memory is available to complete the function."},
    {-5, "The output of the function is too long to fit in the provided buffer."},
    {-6, "No memory available to create object."},
    {-7, "Strings of less than three characters can not be used to generate LIKE forms."},
};
constexpr const char* kNoMessage = "No valid message for this error code.";

void* mlfz_alloc(plat::HeapManager* hm, plat::Heap* heap, std::size_t size) {
  return hm->allocate(heap, size, "MLMALLOC", 0);
}

void mlfz_free(plat::HeapManager* hm, plat::Heap* heap, void* block) {
  if (block != nullptr) hm->free(heap, block);
}

std::size_t fold_len(const MlfzTables* t, const char* word) {
  std::size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p, ++n) {
    if (t->fold[*p] == 0) break;
  }
  return n;
}

// Class counts of a folded word: counts[c] for c below the class count.
void count_classes(const MlfzTables* t, const char* word, std::uint16_t* counts) {
  std::memset(counts, 0, sizeof(std::uint16_t) * t->class_count);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p) {
    const std::uint8_t c = t->fold[*p];
    if (c == 0) break;
    if (c < t->class_count) ++counts[c];
  }
}

// The letter-count bonus of two count tables.
int bonus_of(const MlfzTables* t, const std::uint16_t* a, const std::uint16_t* b) {
  int d = 0;
  for (int c = 0; c < t->class_count; ++c) d += a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
  return d <= 7 ? (7 - d) * 16 / 7 : 0;
}

// Builds the profile of `word` into cells (class count x 20, cleared here);
// answers its total.
std::int64_t profile(const MlfzTables* t, const char* word, std::uint16_t* cells) {
  std::memset(cells, 0, sizeof(std::uint16_t) * t->class_count * kMlfzProfileWidth);
  const std::size_t len = fold_len(t, word);
  std::int64_t total = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(word);
  for (std::size_t i = 1; i <= len; ++i) {
    const std::uint8_t c = t->fold[p[i - 1]];
    if (c >= t->class_count) continue;
    const std::size_t pos = 10 * i / (len + 1);
    for (int s = 0; s < t->similar_count[c]; ++s) {
      const std::uint8_t k = t->similar[c][s][0];
      const std::uint16_t base = static_cast<std::uint16_t>(kPosWeight[pos] * t->similar[c][s][1]);
      std::uint16_t* row = cells + std::size_t(k) * kMlfzProfileWidth;
      row[pos + 5] = static_cast<std::uint16_t>(kSpread[0] * base);  // set, not added
      total += kSpread[0] * base;
      for (std::size_t d = 1; d <= 5; ++d) {
        const std::uint16_t v = static_cast<std::uint16_t>(kSpread[d] * base);
        for (std::uint16_t* cell : {&row[pos + 5 - d], &row[pos + 5 + d]}) {
          if (*cell < v) {
            total += v - *cell;
            *cell = v;
          }
        }
      }
    }
  }
  return total;
}

// Similarity of two profiles with their totals.
int similarity_of(const MlfzObject* fz, const std::uint16_t* p, std::int64_t tp, const std::uint16_t* q,
                  std::int64_t tq) {
  const std::int64_t sum = tp + tq;
  if (sum == 0) return 0;
  std::int64_t d = 0;
  const std::size_t cells = std::size_t(fz->tables.class_count) * kMlfzProfileWidth;
  for (std::size_t i = 0; i < cells; ++i) d += p[i] > q[i] ? p[i] - q[i] : q[i] - p[i];
  return static_cast<int>(fz->top_score * (sum - d) / sum);
}

// One result slot of mlfzmatch.
struct MlfzSlot {
  int candidate;  // index of the candidate
  int score;      // its score
  int next;       // next slot of its bucket or of the free list, -1 at the end
};

// Letters of one LIKE-rule slot.
struct LikeSlot {
  char letters[kMlfzSlotBytes];
  std::size_t count;
};

void slot_put(LikeSlot& s, char c) {
  if (s.count < kMlfzSlotBytes) s.letters[s.count++] = c;
}

void slot_class(const MlfzTables* t, LikeSlot& s, std::uint8_t cls, char letter) {
  const char* text = t->class_text[cls];
  if (text == nullptr) {
    slot_put(s, letter);
  } else {
    for (; *text; ++text) slot_put(s, *text);
  }
}

// Fills the slots of one rule for the lower-case word of `len` bytes: the
// number of filled slots, or 0 when the rule does not apply.
int fill_rule(const MlfzTables* t, const std::uint8_t* rule, const char* word, std::size_t len, LikeSlot* slots) {
  std::memset(slots, 0, sizeof(LikeSlot) * kMlfzSlots);
  int i = 0;
  std::size_t w = 0;  // word position of the type-4 elements (0-based)
  for (const std::uint8_t* e = rule; *e != kMlfzEnd; e += 5) {
    if (i >= kMlfzSlots) return 0;
    const std::size_t k = e[4];  // 1-based word position of types 1 and 2
    switch (e[0]) {
      case kMlfzLetter:
      case kMlfzSimilarLetters: {
        if (k == 0 || k > len) return 0;
        const char letter = word[k - 1];
        const std::uint8_t cls = t->fold[static_cast<unsigned char>(letter)];
        if (e[0] == kMlfzLetter || t->similar_count[cls] == 0) {
          slot_class(t, slots[i], cls, letter);
        } else {
          for (int s = 0; s < t->similar_count[cls]; ++s) {
            slot_class(t, slots[i], t->similar[cls][s][0], letter);
          }
        }
        break;
      }
      case kMlfzLiteral: slot_put(slots[i], static_cast<char>(e[1])); break;
      case kMlfzReads: {
        const bool reads = w < len && word[w] == static_cast<char>(e[1]) &&
                           (e[2] == 0 || (w + 1 < len && word[w + 1] == static_cast<char>(e[2])));
        if (!reads) return 0;
        slot_put(slots[i], static_cast<char>(e[3]));
        if (e[4] != 0) {
          if (++i >= kMlfzSlots) return 0;
          slot_put(slots[i], static_cast<char>(e[4]));
        }
        if (e[2] != 0) ++w;
        break;
      }
      default: return 0;
    }
    ++i;
    ++w;
  }
  return i;
}

// Latin-1 lower case of the LIKE patterns.
char like_lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x41 && u <= 0x5A) || (u >= 0xC0 && u <= 0xDE) ? static_cast<char>(u + 0x20) : c;
}

}  // namespace

MlfzObject* mlfzcreate(plat::HeapManager* memory, plat::Heap* heap, const char* name, int* status) {
  auto* fz = static_cast<MlfzObject*>(mlfz_alloc(memory, heap, sizeof(MlfzObject)));
  if (fz == nullptr) {
    *status = kMlfzNoObject;
    return nullptr;
  }
  std::memset(fz, 0, sizeof *fz);
  fz->match = mlfzmatch;
  fz->like = mlfzlike;
  fz->free = mlfzfree;
  if (name != nullptr) std::strncpy(fz->name, name, sizeof fz->name - 1);
  fz->tables = *mlfzdefault();
  fz->memory = memory;
  fz->heap = heap;
  fz->top_score = kMlfzTop;
  fz->floor_score = kMlfzFloor;
  *status = kMlfzOk;
  return fz;
}

int mlfzmatch(MlfzObject* fz, const char* word, int minimum, int maximum, char* const* candidates, int candidate_count,
              char** result_words, std::uint16_t* result_scores, int* result_count) {
  *result_count = 0;
  const MlfzTables* t = &fz->tables;
  const int start = minimum > fz->floor_score ? minimum : fz->floor_score;
  int threshold = start;
  if (maximum <= 0) return kMlfzOk;

  // One block per call: two profiles, two count tables, the buckets and
  // the slots.
  const std::size_t cells = std::size_t(t->class_count) * kMlfzProfileWidth;
  const std::size_t bytes = 2 * cells * sizeof(std::uint16_t) + 2 * t->class_count * sizeof(std::uint16_t) +
                            kMlfzBuckets * sizeof(int) + std::size_t(maximum) * sizeof(MlfzSlot);
  auto* block = static_cast<unsigned char*>(mlfz_alloc(fz->memory, fz->heap, bytes));
  if (block == nullptr) return kMlfzNoMemory;
  auto* slots = reinterpret_cast<MlfzSlot*>(block);
  auto* bucket = reinterpret_cast<int*>(slots + maximum);
  auto* query = reinterpret_cast<std::uint16_t*>(bucket + kMlfzBuckets);
  std::uint16_t* cand = query + cells;
  std::uint16_t* query_counts = cand + cells;
  std::uint16_t* cand_counts = query_counts + t->class_count;

  const std::int64_t tq = profile(t, word, query);
  count_classes(t, word, query_counts);
  for (int b = 0; b < kMlfzBuckets; ++b) bucket[b] = -1;
  for (int s = 0; s < maximum; ++s) slots[s].next = s + 1 < maximum ? s + 1 : -1;
  int free_head = 0;
  auto bucket_of = [](int score) { return kMlfzTop + 16 - score; };

  for (int c = 0; c < candidate_count; ++c) {
    count_classes(t, candidates[c], cand_counts);
    const int bonus = bonus_of(t, query_counts, cand_counts);
    if (bonus == 0) continue;
    const std::int64_t tc = profile(t, candidates[c], cand);
    const int score = bonus + similarity_of(fz, query, tq, cand, tc);
    if (score <= threshold) continue;
    int slot = free_head;
    if (slot >= 0) {
      free_head = slots[slot].next;
    } else {
      // No slot is free: the lowest bucket held gives up all its slots.
      int low = kMlfzBuckets - 1;
      while (low >= 0 && bucket[low] < 0) --low;
      if (low < 0) continue;
      slot = bucket[low];
      free_head = slots[slot].next;
      bucket[low] = -1;
    }
    slots[slot].candidate = c;
    slots[slot].score = score;
    slots[slot].next = bucket[bucket_of(score)];
    bucket[bucket_of(score)] = slot;
    if (free_head < 0) {
      // Every slot is taken: the threshold moves with the lowest score
      // held, one step for each bucket above the floor score, counted from
      // the threshold the call started with.
      int low = kMlfzBuckets - 1;
      while (bucket[low] < 0) --low;
      const int lowest = kMlfzTop + 16 - low;
      threshold = start + (lowest - fz->floor_score);
    }
  }

  int n = 0;
  for (int b = 0; b < kMlfzBuckets; ++b) {
    for (int s = bucket[b]; s >= 0; s = slots[s].next) {
      result_words[n] = candidates[slots[s].candidate];
      result_scores[n] = static_cast<std::uint16_t>(slots[s].score);
      ++n;
    }
  }
  *result_count = n;
  mlfz_free(fz->memory, fz->heap, block);
  return kMlfzOk;
}

int mlfzlike(MlfzObject* fz, const char* word, char* buf, std::size_t size, int* count) {
  std::size_t len = std::strlen(word);
  if (len < 3) return kMlfzTooShort;
  // Rules name word positions by a byte, so 255 bytes are all they can see.
  if (len > 255) len = 255;
  char lower[256];
  for (std::size_t i = 0; i < len; ++i) lower[i] = like_lower(word[i]);
  const MlfzTables* t = &fz->tables;
  std::size_t used = 0;
  int patterns = 0;
  LikeSlot slots[kMlfzSlots];
  for (const std::uint8_t* const* rule = t->rules; *rule != nullptr; ++rule) {
    const int filled = fill_rule(t, *rule, lower, len, slots);
    std::size_t combos = filled > 0 ? 1 : 0;
    for (int s = 0; s < filled; ++s) combos *= slots[s].count;
    if (combos == 0) continue;
    const std::size_t need = combos * (std::size_t(filled) + 2);
    if (need > size - used) return kMlfzTooLong;
    // Every combination, the first slot varying slowest.
    std::size_t pick[kMlfzSlots] = {};
    for (std::size_t n = 0; n < combos; ++n) {
      for (int s = 0; s < filled; ++s) buf[used++] = slots[s].letters[pick[s]];
      buf[used++] = '%';
      buf[used++] = '\0';
      for (int s = filled - 1; s >= 0; --s) {
        if (++pick[s] < slots[s].count) break;
        pick[s] = 0;
      }
    }
    patterns += static_cast<int>(combos);
  }
  *count = patterns;
  return kMlfzOk;
}

void mlfzfree(MlfzObject* fz) {
  if (fz != nullptr) mlfz_free(fz->memory, fz->heap, fz);
}

int mlfzmsg(int status, char* buf, std::size_t size) {
  const char* text = kNoMessage;
  int rc = -1;
  for (const MlfzMessage& m : kMessages) {
    if (m.status == status) {
      text = m.text;
      rc = 0;
      break;
    }
  }
  if (buf != nullptr && size > 0) {
    std::strncpy(buf, text, size - 1);
    buf[size - 1] = '\0';
  }
  return rc;
}

int mlfzbonus(const MlfzTables* t, const char* a, const char* b) {
  std::vector<std::uint16_t> ca(t->class_count), cb(t->class_count);
  count_classes(t, a, ca.data());
  count_classes(t, b, cb.data());
  return bonus_of(t, ca.data(), cb.data());
}

int mlfzsimilarity(const MlfzObject* fz, const char* a, const char* b) {
  const MlfzTables* t = &fz->tables;
  std::vector<std::uint16_t> pa(std::size_t(t->class_count) * kMlfzProfileWidth), pb(pa.size());
  const std::int64_t ta = profile(t, a, pa.data());
  const std::int64_t tb = profile(t, b, pb.data());
  return similarity_of(fz, pa.data(), ta, pb.data(), tb);
}
