// The sorted-page result handler (drrs): the next 250 hits of a query in
// score order (score descending, then document id ascending) from a
// cursor (score a, document id b), with the cursor of the following page.
//
// The page is kept in per-score lists, so a hit costs constant work and
// nothing is sorted.  Hits arrive in ascending document id, also across
// calls (the evaluation hands them so), which the lists rely on:
//
//   buckets[s]     head entry of the list of kept hits of score s; a new
//                  hit goes on the front, so the head holds the highest id
//                  of its score: the page's last hit when s is the lowest
//                  kept score
//   entries[e]     {document id, next entry}; entry 0 is never used and
//                  ends a list, so 250 hits use entries 1 to 250
//
// A hit that lies on an earlier page (score above a, or score a with an id
// below b) is skipped.  Once 250 hits are held, a hit that does not beat
// the lowest kept score is left out, and a better one evicts the page's
// last hit; each hit left out or evicted lowers the "lowest id after the
// page" (slot 2).  When the lowest kept score reaches a with 250 held, no
// later hit can enter the page and the handler asks for no more hits.
#include <string>

#include "kernel/drdobj.h"
#include "kernel/drm.h"
#include "kernel/drum.h"
#include "query/drr.h"

namespace {

constexpr std::uint32_t kNoId = 0xFFFFFFFFu;  // no hit left out yet
constexpr int kTopScore = 100;                // highest score of a hit
constexpr std::size_t kBufferSize = 2000;     // text buffer of finish
constexpr std::size_t kRoom = 26;             // room for two pieces; less means full

// One kept hit.
struct DrrsEntry {
  std::uint32_t id;   // document id
  std::uint8_t next;  // next entry of the same score, 0 ends the list
};

// The handler object.
struct Drrs {
  DrrHead head;                         // template and operations
  KernelHandle* kh;                     // the kernel handle
  plat::Heap* heap;                     // heap the object came from
  DrmMessage* reply;                    // the reply that receives the page
  std::uint8_t cursor_score;            // the page starts at this score ...
  std::uint32_t cursor_id;              // ... and this document id
  std::uint32_t after;                  // lowest document id after the page; all ones while none
  std::uint8_t low;                     // lowest kept score, 100 at creation
  std::uint8_t kept;                    // hits kept, at most 250
  std::uint8_t buckets[kTopScore + 1];  // list heads by score
  DrrsEntry entries[kDrrPageHits + 1];  // entry 0 unused
};

int drrsbind(void* h, void* target, std::int32_t score, std::int32_t, std::int32_t id, std::int32_t) {
  auto* c = static_cast<Drrs*>(h);
  c->reply = static_cast<DrmMessage*>(target);
  c->cursor_score = static_cast<std::uint8_t>(score & 0xff);
  c->cursor_id = static_cast<std::uint32_t>(id);
  c->after = kNoId;
  return 0;
}

int drrsaddids(void* h, std::int32_t n, const std::uint32_t* ids, const std::uint8_t* scores) {
  auto* c = static_cast<Drrs*>(h);
  const std::uint8_t a = c->cursor_score;
  const std::uint32_t b = c->cursor_id;
  std::uint8_t kept = c->kept;
  std::uint8_t low = c->low;
  std::uint32_t after = c->after;
  int result = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t id = ids[i];
    const std::uint8_t s = scores[i];
    // Scores are 1 to 100; anything else would fall outside the lists.
    if (s < 1 || s > kTopScore) continue;
    if (s > a || (s == a && id < b)) continue;  // on an earlier page
    std::uint8_t e = 0;
    if (kept < kDrrPageHits) {
      e = ++kept;
    } else {
      if (s <= low) {
        if (id < after) after = id;
        continue;
      }
      // Evict the page's last hit: the head of the lowest kept score.
      e = c->buckets[low];
      c->buckets[low] = c->entries[e].next;
      if (c->entries[e].id < after) after = c->entries[e].id;
      while (low < kTopScore && c->buckets[low] == 0) ++low;
    }
    c->entries[e].id = id;
    c->entries[e].next = c->buckets[s];
    c->buckets[s] = e;
    if (s < low) low = s;
    if (low == a && kept == kDrrPageHits) {
      result = 2;
      break;
    }
  }
  c->kept = kept;
  c->low = low;
  c->after = after;
  return result;
}

int drrsaddkeys(void*, std::int32_t, const char* const*, const std::uint8_t*) { return 0; }

// Stores the buffer into the next pieces slot and empties it.
void flush(Drrs* c, char* text, std::size_t* used, int* slot) {
  drmsetraw(c->kh, c->reply, *slot, *used, text);
  ++*slot;
  *used = 0;
}

int drrsfinish(void* h) {
  auto* c = static_cast<Drrs*>(h);
  const int n = c->kept;
  std::uint32_t ids[kDrrPageHits];
  std::uint8_t scores[kDrrPageHits];
  // Lowest score first, each list from its head (highest id first), placed
  // from the end: position 0 holds the best hit.
  int pos = n - 1;
  for (int s = 1; s <= kTopScore; ++s) {
    for (std::uint8_t e = c->buckets[s]; e != 0 && pos >= 0; e = c->entries[e].next) {
      ids[pos] = c->entries[e].id;
      scores[pos] = static_cast<std::uint8_t>(s);
      --pos;
    }
  }
  std::uint32_t next_score = 0;
  std::uint32_t next_id = 0;
  if (n > 0) {
    next_score = scores[n - 1];
    next_id = ids[n - 1] + 1;
  }
  if (c->reply == nullptr) return 0;
  char text[kBufferSize] = {};
  std::size_t used = 0;
  int slot = kDrrReplyPieces;
  for (int i = 0; i < n; ++i) {
    if (kBufferSize - used < kRoom) flush(c, text, &used, &slot);
    used += drrpiece(text + used, ids[i], scores[i]);
  }
  drmsetraw(c->kh, c->reply, slot, used, text);
  std::uint32_t after = c->after;
  if (n < kDrrPageHits) {
    after = 0;  // no further page
  } else if (after == kNoId) {
    after = next_id;
  }
  drmsettext(c->kh, c->reply, kDrrReplyNext, std::to_string(after).c_str());
  drmsettext(c->kh, c->reply, kDrrReplyScore, std::to_string(next_score).c_str());
  drmsettext(c->kh, c->reply, kDrrReplyId, std::to_string(next_id).c_str());
  return 0;
}

int drrsclose(void*, std::int32_t) { return 0; }

int drrsdestroy(void* h) {
  auto* c = static_cast<Drrs*>(h);
  KernelHandle* kh = c->kh;
  drumfree(kh, kh->heaps, c->heap, &c);
  return 0;
}

int drrsbatch(void*) { return kDrrPageHits; }

}  // namespace

void* drrscreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<Drrs>(kh, heap, [](Drrs& c) {
    c.head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
    c.head.ops = DrrOps{drrsbind, drrsaddkeys, drrsfinish, drrsclose, drrsdestroy, drrsaddids, drrsbatch};
    c.after = kNoId;
    c.low = kTopScore;
  });
}
