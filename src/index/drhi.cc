// The document word index (see drhi.h).
#include "index/drhi.h"

#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drl.h"

namespace {

// Reinterprets the generic index pointer as this index's own record, so each callback below
// reaches the DrhiIndex fields through the DryDocIndex it is handed.
DrhiIndex* self(DryDocIndex* d) { return reinterpret_cast<DrhiIndex*>(d); }

// The next free block record; a full block makes a new one and links it
// into the chain.  Null after 10900.
DryOccur* take(DrhiIndex* x) {
  KernelHandle* kh = x->kh;
  // A full block, or no block yet set up, gives a new one; records are never moved or reallocated,
  // so the occurrence pointers that chain a word's records stay valid while the index lives.
  if (x->used == kDrhiBlock) {
    auto* link = static_cast<DrhiLink*>(drumalloc(kh, kh->heaps, x->heap, 1, sizeof(DrhiLink), DRUM_HERE));
    if (link == nullptr) return nullptr;
    link->block = static_cast<DryOccur*>(drumalloc(kh, kh->heaps, x->heap, kDrhiBlock, sizeof(DryOccur), DRUM_HERE));
    if (link->block == nullptr) {
      drumfree(kh, kh->heaps, x->heap, &link);
      return nullptr;
    }
    // New links go at the head of the chain; drhifree walks it from there, and first_block is kept
    // outside it and freed on its own.
    link->next = x->chain;
    x->chain = link;
    x->current = link->block;
    x->used = 0;
  }
  return &x->current[x->used++];
}

// Enters one token.  0; 1 with the error pushed.
int enter(DrhiIndex* x, const DrlToken& t) {
  void* elem = nullptr;
  // The key length given to the hash counts the terminator, e.g. "cat" is entered as 4 bytes.
  const auto len = static_cast<std::uint32_t>(std::strlen(t.text)) + 1;
  if (druhinsert(x->words, t.text, len, &elem) != 0) return 1;
  auto* w = static_cast<DrhiWord*>(elem);
  DryOccur* rec = nullptr;
  // A word with no recorded occurrence yet keeps its first one inline in its own record; only
  // later occurrences cost a block record, linked on from the previous last.
  if (w->last == nullptr) {
    rec = &w->first;
  } else {
    rec = take(x);
    if (rec == nullptr) return 1;
    w->last->next = rec;
  }
  w->last = rec;
  rec->offset = t.offset;
  // Token numbers rise by one per entered word, so every word's chain is in ascending token order,
  // which drhinext relies on when merging.
  rec->token = x->tokens++;
  rec->length = t.span;
  rec->score = kDrhiScore;
  rec->next = nullptr;
  return 0;
}

// A new lookup result with room for `capacity` heads (at least one), all
// null.  Null after 10900.
DryDocLookup* newresult(DrhiIndex* x, std::int32_t capacity) {
  KernelHandle* kh = x->kh;
  // drhilook and drhinext read heads[0] even when count is 0, so there must always be at least one
  // head.
  if (capacity < 1) capacity = 1;
  auto* r = static_cast<DryDocLookup*>(drumalloc(kh, kh->heaps, x->heap, 1, sizeof(DryDocLookup), DRUM_HERE));
  if (r == nullptr) return nullptr;
  r->heads = static_cast<DryOccur**>(
      drumalloc(kh, kh->heaps, x->heap, static_cast<std::size_t>(capacity), sizeof(DryOccur*), DRUM_HERE));
  if (r->heads == nullptr) {
    drumfree(kh, kh->heaps, x->heap, &r);
    return nullptr;
  }
  r->capacity = capacity;
  return r;
}

// The first occurrence of `word`, or null when the document lacks it.
DryOccur* find(DrhiIndex* x, const char* word) {
  void* elem = nullptr;
  if (x->words == nullptr || word == nullptr || druhfind(x->words, word, &elem) != 0 || elem == nullptr) return nullptr;
  auto* w = static_cast<DrhiWord*>(elem);
  // A word counts as present only once an occurrence has been recorded for it (last non-null).
  return w->last != nullptr ? &w->first : nullptr;
}

}  // namespace

DrhiIndex* drhicreate(KernelHandle* kh, std::int32_t policy_id) {
  DrdPolicy* p = drdcpolicy(kh, policy_id);
  if (p == nullptr) return nullptr;
  plat::Heap* heap = kh->request_heap;
  // The object is made in the request heap; the callback table puts drhibuild behind a generic
  // function pointer because its lexer parameter is untyped.
  return drdobjnew<DrhiIndex>(kh, heap, [policy_id, p](DrhiIndex& x) {
    x.head =
        DryDocIndex{kDrhiClass,
                    kDrhiObject,
                    nullptr,
                    {reinterpret_cast<void (*)()>(drhibuild), drhilook, drhilookn, drhiprefix, drhinext, drhirelease}};
    x.free = drhifree;
    x.policy_id = policy_id;
    x.policy = p;
  });
}

int drhibuild(DrhiIndex* x, void* lexer) {
  KernelHandle* kh = x->kh;
  auto* lx = static_cast<DrlLexer*>(lexer);
  // The first block is made once and kept; later builds only rewind current and used so that
  // taking starts again at its start.
  if (x->first_block == nullptr) {
    x->first_block = static_cast<DryOccur*>(drumalloc(kh, kh->heaps, x->heap, kDrhiBlock, sizeof(DryOccur), DRUM_HERE));
    if (x->first_block == nullptr) return 1;
  }
  x->current = x->first_block;
  x->used = 0;
  if (x->words == nullptr && druhcreate(kh, x->heap, kDrhiHashSize, sizeof(DrhiWord), kDruhKindText, &x->words) != 0)
    return 1;
  std::int32_t op = 0;
  if (lx->ops.start(lx, &op, nullptr) != 0) return 1;
  for (;;) {
    DrlToken* toks = nullptr;
    int n = 0;
    const int r = lx->ops.tokens(lx, 0, &toks, &n);
    // 2 marks the lexer's last batch; its tokens are still entered before the loop ends below.
    if (r != 0 && r != 2) return 1;
    for (int i = 0; i < n; ++i) {
      const DrlToken& t = toks[i];
      if (t.type == kDrlTypeEnd) return 0;
      // The words of the text are entered; theme tokens are not.
      if (drlwordtype(t.type) && t.text != nullptr && enter(x, t) != 0) return 1;
    }
    // A lexer that ends a document without its end token, or hands over an
    // empty batch, has nothing more to give.
    if (r == 2 || n == 0) return 0;
  }
}

int drhilook(DryDocIndex* index, const char* word, DryDocLookup** result) {
  DrhiIndex* x = self(index);
  DryDocLookup* r = newresult(x, 1);
  if (r == nullptr) return 1;
  r->heads[0] = find(x, word);
  // A count of 0 tells drhinext to walk heads[0] alone, without merging.
  r->count = 0;
  *result = r;
  return 0;
}

int drhilookn(DryDocIndex* index, char** words, int count, DryDocLookup** result) {
  DrhiIndex* x = self(index);
  DryDocLookup* r = newresult(x, count);
  if (r == nullptr) return 1;
  for (int i = 0; i < count; ++i) {
    DryOccur* head = find(x, words[i]);
    if (head == nullptr) continue;
    // A word given twice is one chain: taken twice, each of its
    // occurrences would come back twice.
    bool taken = false;
    // Heads are compared by address, since find returns the same &first for the same word; e.g.
    // "a", "b", "a" yields two heads.
    for (int k = 0; k < r->count && !taken; ++k) taken = r->heads[k] == head;
    if (!taken) r->heads[r->count++] = head;
  }
  *result = r;
  return 0;
}

int drhicmp(const char* prefix, const char* key) {
  const std::size_t n = std::strlen(prefix);
  // 1 when key starts with prefix: "car" matches "cart" and "car" but not "ca".
  return std::strlen(key) >= n && std::memcmp(key, prefix, n) == 0 ? 1 : 0;
}

int drhiprefix(DryDocIndex* index, const char* prefix, DryDocLookup** result) {
  DrhiIndex* x = self(index);
  KernelHandle* kh = x->kh;
  DryDocLookup* r = newresult(x, kDrhiHeadsGrowth);
  if (r == nullptr) return 1;
  if (x->words != nullptr) {
    const char* key = nullptr;
    void* elem = nullptr;
    // Each matching word is handed out once per call until druhmatch answers non-zero.
    while (druhmatch(x->words, prefix, drhicmp, &key, &elem) == 0) {
      auto* w = static_cast<DrhiWord*>(elem);
      if (w->last == nullptr) continue;
      if (r->count == r->capacity) {
        // The heads array grows by kDrhiHeadsGrowth slots at a time, so count never passes
        // capacity.
        const std::size_t cap = static_cast<std::size_t>(r->capacity) + kDrhiHeadsGrowth;
        void* grown = drumrealloc(kh, kh->heaps, x->heap, r->heads, cap * sizeof(DryOccur*), DRUM_HERE);
        if (grown == nullptr) {
          // Finish the walk so the next one starts afresh.
          while (druhmatch(x->words, prefix, drhicmp, &key, &elem) == 0) {
          }
          drhirelease(index, &r);
          return 1;
        }
        r->heads = static_cast<DryOccur**>(grown);
        r->capacity = static_cast<std::int32_t>(cap);
      }
      r->heads[r->count++] = &w->first;
    }
  }
  *result = r;
  return 0;
}

int drhinext(DryDocIndex*, DryDocLookup* r, DryOccur** occ) {
  *occ = nullptr;
  if (r == nullptr) return 0;
  // Single-word mode: the one chain is already in document order, so its head is handed out and
  // advanced.
  if (r->count == 0) {
    DryOccur* o = r->heads[0];
    if (o != nullptr) r->heads[0] = o->next;
    *occ = o;
    return 0;
  }
  // Merge mode: the head with the smallest token number goes next; with heads at tokens 7 and 3, 3
  // is returned and its chain advances to its next. An occ of null with 0 means every chain is
  // used up.
  int best = -1;
  for (int i = 0; i < r->count; ++i) {
    const DryOccur* h = r->heads[i];
    if (h != nullptr && (best < 0 || h->token < r->heads[best]->token)) best = i;
  }
  if (best < 0) return 0;
  *occ = r->heads[best];
  r->heads[best] = (*occ)->next;
  return 0;
}

int drhirelease(DryDocIndex* index, DryDocLookup** result) {
  DrhiIndex* x = self(index);
  KernelHandle* kh = x->kh;
  // A null or already released result is a no-op, and *result is nulled after release so a second
  // release does nothing.
  if (result == nullptr || *result == nullptr) return 0;
  DryDocLookup* r = *result;
  drumfree(kh, kh->heaps, x->heap, &r->heads);
  drumfree(kh, kh->heaps, x->heap, &r);
  *result = nullptr;
  return 0;
}

int drhifree(DrhiIndex* x) {
  if (x == nullptr) return 0;
  KernelHandle* kh = x->kh;
  int rc = 0;
  if (x->words != nullptr && druhdestroy(x->words) != 0) rc = 1;
  // Failures are recorded in rc but the freeing goes on, so one failed free does not keep the rest
  // allocated.
  while (x->chain != nullptr) {
    DrhiLink* link = x->chain;
    x->chain = link->next;
    if (drumfree(kh, kh->heaps, x->heap, &link->block) != 0) rc = 1;
    if (drumfree(kh, kh->heaps, x->heap, &link) != 0) rc = 1;
  }
  if (x->first_block != nullptr && drumfree(kh, kh->heaps, x->heap, &x->first_block) != 0) rc = 1;
  // The object itself goes last, since every step before reads its fields.
  if (drumfree(kh, kh->heaps, x->heap, &x) != 0) rc = 1;
  return rc;
}
