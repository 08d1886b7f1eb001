// Fuzzy expander: creation, the ordinary (ranked) expansion and the kana
// expansion of one word, end of batch, destroy, and the errors of matcher
// statuses.  The kana patterns themselves are built in drwafkana.cc.
//
// Memory of one expanded word, all from the session heap:
//   - the pattern buffer (4096 bytes, doubled while the matcher answers
//     that the patterns do not fit) and its pointer array: freed once the
//     LIKE expansion has run;
//   - the 5,000-entry array the LIKE expansion fills: freed in every case;
//   - the block buffer with the matching words' texts and the array handed
//     back: kept in the batch's result node until end of batch.
#include "lexer/words/drwaf.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/words/mlfz.h"
#include "lexer/words/mlsplit.h"
#include "platform/nls/lang.h"

namespace {

// Source name of this module in internal errors.
constexpr const char* kSrc = "src\\dr\\drw\\drwaf";

// The table set every matcher is made with.
constexpr const char* kDrwafTableSet = "DEFAULT";

// The pattern buffer stops growing here: the rules of a word of at most 64
// bytes never need this much, so a matcher that keeps asking is failing.
constexpr std::size_t kDrwafPatternLimit = std::size_t(1) << 24;

DrwafPrivate* priv_of(DrwaExpander* ex) { return static_cast<DrwafPrivate*>(ex->data); }

// Session-heap memory of one expansion, freed when the guard ends unless
// it was handed over (release).
template <class T>
struct Owned {
  DrwafPrivate* p;
  T* ptr = nullptr;
  explicit Owned(DrwafPrivate* priv) : p(priv) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ptr != nullptr) drumfree(p->kh, p->kh->heaps, p->heap, &ptr);
  }
  // n zero-filled elements; false with 10900 pushed.
  bool get(std::size_t n) {
    ptr = static_cast<T*>(drumalloc(p->kh, p->kh->heaps, p->heap, n, sizeof(T), DRUM_HERE));
    return ptr != nullptr;
  }
  T* release() { return std::exchange(ptr, nullptr); }
};

// A block buffer destroyed when the guard ends unless it was handed over.
struct Texts {
  DrubBuffer* buf = nullptr;
  Texts() = default;
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;
  ~Texts() { drubdestroy(buf); }
  DrubBuffer* release() { return std::exchange(buf, nullptr); }
};

// Puts a node {texts, words} at the end of the batch and hands the words
// back.  0; 1 with 10900 pushed (nothing taken over then).
int hand_back(DrwafPrivate* p, Texts* texts, Owned<char*>* words, int n, char*** out, int* count) {
  KernelHandle* kh = p->kh;
  auto* node = static_cast<DrwafNode*>(drumalloc(kh, kh->heaps, p->heap, 1, sizeof(DrwafNode), DRUM_HERE));
  if (node == nullptr) return 1;
  node->texts = texts->release();
  node->words = words->release();
  drwabatchadd(p->head, p->tail, node);
  *out = node->words;
  *count = n;
  return 0;
}

// The index words matching `patterns` through the engine's LIKE
// expansion: their texts in a new block buffer (*texts), the words in
// `found` (5,000 entries), *n of them.  0; 1 with the error pushed;
// kDrwaExpandTooMany when more words match (the engine's 50400 pushed).
int like(DrwafPrivate* p, const char* const* patterns, int npatterns, Texts* texts, Owned<char*>* found,
         std::int32_t* n) {
  KernelHandle* kh = p->kh;
  *n = 0;
  texts->buf = drubcreate(kh, p->heap, kDrwafWordBytes, 0, 0);
  if (texts->buf == nullptr) return druepushint(kh, 0, kDrwafNoBuffer, 0, kSrc, __LINE__);
  if (!found->get(kDrwafMaxMatches)) return 1;
  const auto expand = drdslot<DrwafLikeFn>(p->engine, kDrdClassEngine, kDrwafLikeSlot);
  if (expand(p->engine, patterns, npatterns, texts->buf, found->ptr, n, kDrwafMaxMatches) == 0) return 0;
  int number = 0, kind = 0;
  druenum(kh, druecount(kh), &number, &kind);
  return number == kDrwafTooMany ? kDrwaExpandTooMany : 1;
}

// The matcher's LIKE patterns of `word`: NUL-separated in *buf, pointers
// in *array, both in the session heap.  0; 1 with the error pushed.
int fuzzy_patterns(DrwafPrivate* p, const char* word, Owned<char>* buf, Owned<char*>* array, int* count) {
  KernelHandle* kh = p->kh;
  for (std::size_t size = kDrwafPatternBuffer;; size *= 2) {
    if (!buf->get(size)) return 1;
    const int status = p->matcher->like(p->matcher, word, buf->ptr, size, count);
    if (status == kMlfzOk) break;
    drumfree(kh, kh->heaps, p->heap, &buf->ptr);
    if (status != kMlfzTooLong || size >= kDrwafPatternLimit) return drwaferror(kh, status, nullptr);
  }
  array->ptr = mlsplit(kh, p->heap, buf->ptr, *count);
  return array->ptr == nullptr ? 1 : 0;
}

// The distinct index words matching the patterns of `word` (the kana
// patterns with `kana`, else the matcher's), sorted: texts in *texts, the
// words in `found`, *n of them.  The patterns are freed before it returns.
// 0; 1 with the error pushed; kDrwaExpandTooMany as `like`.
int matches(DrwafPrivate* p, const char* word, bool kana, Texts* texts, Owned<char*>* found, std::int32_t* n) {
  Owned<char> buf(p);
  Owned<char*> patterns(p);
  int npatterns = 0;
  const int rc = kana ? drwafkpat(p->kh, word, &buf.ptr, &patterns.ptr, &npatterns)
                      : fuzzy_patterns(p, word, &buf, &patterns, &npatterns);
  if (rc != 0) return 1;
  if (const int found_rc = like(p, patterns.ptr, npatterns, texts, found, n); found_rc != 0) return found_rc;
  *n = drwasortunique(p->kh, found->ptr, *n);
  return 0;
}

// A word of at most two bytes: itself, upper-cased, without a query.
int itself(DrwafPrivate* p, const char* word, char*** out, int* count) {
  KernelHandle* kh = p->kh;
  Texts texts;
  texts.buf = drubcreate(kh, p->heap, 0, 0, 0);
  if (texts.buf == nullptr) return druepushint(kh, 0, kDrwafNoBuffer, 0, kSrc, __LINE__);
  char* copy = drubadd(texts.buf, word);
  if (copy == nullptr) return 1;
  const std::size_t len = std::strlen(copy);
  langcasebuf(kh->lang, copy, len + 1, copy, len, kh->nls_area);
  Owned<char*> words(p);
  if (!words.get(1)) return 1;
  words.ptr[0] = copy;
  return hand_back(p, &texts, &words, 1, out, count);
}

}  // namespace

int drwafinit(KernelHandle* kh, DrwaExpander* ex, void* engine, std::int32_t variant) {
  ex->data = nullptr;
  ex->expand = variant == 2 ? drwafkana : drwafexpand;
  ex->end_batch = drwafend;
  ex->destroy = drwaffree;
  auto* p = static_cast<DrwafPrivate*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrwafPrivate), DRUM_HERE));
  if (p == nullptr) return 1;
  int status = kMlfzOk;
  MlfzObject* matcher = mlfzcreate(kh->heaps, kh->session_heap, kDrwafTableSet, &status);
  if (matcher == nullptr) {
    drwaferror(kh, status == kMlfzOk ? kMlfzFailed : status, kDrwafTableSet);
    drumfree(kh, kh->heaps, kh->session_heap, &p);
    return 1;
  }
  p->kh = kh;
  p->engine = engine;
  p->heap = kh->session_heap;
  p->matcher = matcher;
  ex->data = p;
  return 0;
}

int drwafexpand(DrwaExpander* ex, const char* word, char*** out, int* count) {
  DrwafPrivate* p = priv_of(ex);
  KernelHandle* kh = p->kh;
  *out = nullptr;
  *count = 0;
  if (std::strlen(word) <= 2) return itself(p, word, out, count);

  Texts texts;
  Owned<char*> found(p);
  std::int32_t n = 0;
  if (const int rc = matches(p, word, false, &texts, &found, &n); rc != 0) return rc;
  if (n == 0) return 0;

  // Rank them: the best, each above the minimum score.
  const int size = std::min(n, kDrwafMaxRanked);
  Owned<char*> ranked(p);
  Owned<std::uint16_t> scores(p);
  if (!ranked.get(static_cast<std::size_t>(size)) || !scores.get(static_cast<std::size_t>(size))) return 1;
  int kept = 0;
  const int status =
      p->matcher->match(p->matcher, word, kDrwafMinScore, size, found.ptr, n, ranked.ptr, scores.ptr, &kept);
  if (status != kMlfzOk) return drwaferror(kh, status, nullptr);
  if (kept == 0) return 0;
  return hand_back(p, &texts, &ranked, kept, out, count);
}

int drwafkana(DrwaExpander* ex, const char* word, char*** out, int* count) {
  DrwafPrivate* p = priv_of(ex);
  KernelHandle* kh = p->kh;
  *out = nullptr;
  *count = 0;
  lang::Iter it{};
  if (langiter(&it, kh->lang, word, std::strlen(word)) != 0 || it.at_end() || it.is_single())
    return drwafexpand(ex, word, out, count);

  Texts texts;
  Owned<char*> found(p);
  std::int32_t n = 0;
  if (const int rc = matches(p, word, true, &texts, &found, &n); rc != 0) return rc;
  if (n == 0) return 0;
  Owned<char*> words(p);
  if (!words.get(static_cast<std::size_t>(n))) return 1;
  std::copy(found.ptr, found.ptr + n, words.ptr);
  return hand_back(p, &texts, &words, n, out, count);
}

int drwafend(DrwaExpander* ex) {
  DrwafPrivate* p = priv_of(ex);
  if (p == nullptr) return 0;
  KernelHandle* kh = p->kh;
  int rc = 0;
  for (DrwafNode* node = p->head; node != nullptr;) {
    DrwafNode* next = node->next;
    drubdestroy(node->texts);
    rc |= drumfree(kh, kh->heaps, p->heap, &node->words);
    rc |= drumfree(kh, kh->heaps, p->heap, &node);
    node = next;
  }
  p->head = p->tail = nullptr;
  return rc;
}

int drwaffree(DrwaExpander* ex) {
  DrwafPrivate* p = priv_of(ex);
  if (p == nullptr) return 0;
  KernelHandle* kh = p->kh;
  int rc = drwafend(ex);
  if (p->matcher != nullptr) p->matcher->free(p->matcher);
  p->matcher = nullptr;
  rc |= drumfree(kh, kh->heaps, p->heap, &p);
  ex->data = nullptr;
  if (rc != 0) return druepushint(kh, 0, kDrwafDestroy, 0, kSrc, __LINE__);
  return 0;
}

int drwaferror(KernelHandle* kh, int status, const char* text) {
  char message[128];
  if (mlfzmsg(status, message, sizeof message) != 0) message[0] = '\0';
  switch (status) {
    case kMlfzOk: return 0;
    case kMlfzCannotOpen:
    case kMlfzBadFile: return druepush(kh, 0, kDrwafTables, 0, {plat::arg_text(text != nullptr ? text : "")});
    case kMlfzNoMemory:
    case kMlfzNoObject:
      return druepushint(kh, 0, kDrwafNoMemory, 0, kSrc, __LINE__,
                         {plat::arg_int(status), plat::arg_text(text != nullptr ? text : "")});
    default:
      return druepushint(kh, 0, kDrwafMatcher, 0, kSrc, __LINE__, {plat::arg_int(status), plat::arg_text(message)});
  }
}
