// The indexing loop: the state, the token inversion, the hand-over of the
// lists to the write-out and the run itself (see dreup.h).
#include "index/dreup.h"

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drdobj.h"
#include "kernel/dreull.h"
#include "kernel/drqs.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/druh.h"
#include "kernel/drum.h"
#include "platform/core/killstep.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dreup";
constexpr int kTempHashSize = 100;         // buckets of the order of a write of large lists
constexpr std::size_t kErrorsSize = 2048;  // joined error texts of an unreadable document
constexpr std::int32_t kReserveMin = 10;   // fewest ids a further reservation takes
constexpr int kAhead = 16;                 // tokens between the fetch of a lookup's slot and the lookup
constexpr int kNear = 8;                   // tokens between the fetch of a lookup's entry and the lookup
constexpr int kRing = 32;                  // hashes kept of the tokens ahead (more than kAhead)

// The batch's memory is counted as a build with 4-byte pointers lays it
// out, the layout the engine's memory limit (2,097,152 bytes by default)
// was set for: with this build's 8-byte pointers the same words and lists
// take about a third more, and a batch would hold fewer documents, and the
// index get more rows, than the limit means.  In that layout a writer
// takes 36 bytes (a 4-byte current pointer and chain handle, the 16- and
// 32-bit fields, the selector and the 11 inline bytes), a bucket of the
// word table 4 and an entry, besides its writer and its key, a 4-byte
// chain link and an 8-byte heap block header.  The list manager counts its
// lists alike (dreull.h, bytes_counted).
constexpr std::uint32_t kCountedWriter = 36;
constexpr std::uint32_t kCountedBucket = 4;
constexpr std::uint32_t kEntryBytes = kCountedWriter + 4 + 8;

// True for the token types that are indexed: the words of the text and
// theme tokens.
bool indexed(std::uint8_t type) { return drlwordtype(type) || type == kDrlTypeTheme; }

// The entry of `word` (n bytes, `hash` its dreupwhash) in the word table,
// entered with a new writer when the word is new to the batch or its list
// was written out early.  Null after the table's error.
inline DreupwEntry* entry_of(DreupState* s, const char* word, std::size_t n, std::uint32_t hash) {
  DreupwEntry* e = nullptr;
  if (dreupwgeth(s->words, word, n, hash, &e) != 0) return nullptr;
  if (e->seq == 0) {
    dreupwenter(s->words, e);
    s->hashbytes += kEntryBytes + static_cast<std::uint32_t>(n) + 1;
  }
  return e;
}

// Notes `e` on the list of large lists (once).  0; 1 after 10900.
int notebig(DreupState* s, DreupwEntry* e) {
  if (e->large) return 0;
  if (s->nbig == s->bigroom) {
    const std::uint32_t room = s->bigroom == 0 ? 16 : s->bigroom * 2;
    void* p = drumrealloc(s->kh, s->kh->heaps, s->heap, s->bigs, room * sizeof(DreupwEntry*), DRUM_HERE);
    if (p == nullptr) return 1;
    s->bigs = static_cast<DreupwEntry**>(p);
    s->bigroom = room;
  }
  s->bigs[s->nbig++] = e;
  e->large = 1;
  return 0;
}

// Appends an occurrence to the list of `e`; a list that passes 32768
// bytes with it (the writer counts its further pieces in s->large) is
// noted for the write between documents.  0; 1.
inline int put(DreupState* s, DreupwEntry* e, const DrebcEntry* occ) {
  const std::uint32_t before = s->large;
  if (drebcputword(s->kh, s->lm, &e->writer, s->scheme, occ, &s->large) != 0) return 1;
  return s->large != before ? notebig(s, e) : 0;
}

// Memory of the batch: key copies, list pieces, the word table and the
// state, in the layout of 4-byte pointers (kEntryBytes above).  The word
// table is counted as a kernel hash table of kDreupHashSize buckets takes
// it: druhsize(kDreupHashSize) + 1 bucket pointers and, per word entered,
// its writer, chain link, heap header and its key with the terminator;
// the list pieces as the list manager counts them (bytes_counted).  The
// figure does not follow the table's own growth, so the documents of a
// batch, and with them the index rows, depend on the words alone.
std::uint32_t memory(const DreupState* s) {
  std::uint32_t bytes = kDreupFixed + s->hashbytes;
  if (s->keybuf != nullptr) bytes += s->keybuf->blocks * s->keybuf->block_size;
  if (s->lm != nullptr && s->lm->type == kDreulLight)
    bytes += static_cast<std::uint32_t>(reinterpret_cast<const DreullManager*>(s->lm)->bytes_counted);
  return bytes;
}

}  // namespace

int dreupcreate(KernelHandle* kh, plat::Heap* heap, DrwsaStopList* stop, int mode, std::uint32_t limit,
                DreupState** out) {
  *out = nullptr;
  if (mode != 0 && mode != 1) return druepush(kh, 0, kDreupErrMode, plat::kKindError, {plat::arg_int(mode)});
  auto* s = static_cast<DreupState*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(DreupState), DRUM_HERE));
  if (s == nullptr) return 1;
  s->kh = kh;
  s->heap = heap;
  s->limit = limit;
  s->positions = static_cast<std::uint8_t>(mode);
  s->log.operation = 'N';
  s->keybuf = drubcreate(kh, heap, kDrlKeyBufferSize, 0, 0);
  s->newkeys = static_cast<const char**>(drumalloc(kh, kh->heaps, heap, kDreupIdList, sizeof(char*), DRUM_HERE));
  s->delkeys = static_cast<const char**>(drumalloc(kh, kh->heaps, heap, kDreupIdList, sizeof(char*), DRUM_HERE));
  s->newroom = s->delroom = kDreupIdList;
  if (s->keybuf == nullptr || s->newkeys == nullptr || s->delkeys == nullptr || dreupreset(s, stop) != 0) {
    dreupfree(s);
    return 1;
  }
  *out = s;
  return 0;
}

int dreupfree(DreupState* s) {
  if (s == nullptr) return 0;
  KernelHandle* kh = s->kh;
  int rc = 0;
  if (s->lm != nullptr && s->lm->methods.free(s->lm) != 0) rc = 1;
  if (s->words != nullptr && dreupwfree(s->words) != 0) rc = 1;
  if (s->bigs != nullptr && drumfree(kh, kh->heaps, s->heap, &s->bigs) != 0) rc = 1;
  if (s->keybuf != nullptr) drubdestroy(s->keybuf);
  if (s->newkeys != nullptr && drumfree(kh, kh->heaps, s->heap, &s->newkeys) != 0) rc = 1;
  if (s->delkeys != nullptr && drumfree(kh, kh->heaps, s->heap, &s->delkeys) != 0) rc = 1;
  plat::Heap* heap = s->heap;
  if (drumfree(kh, kh->heaps, heap, &s) != 0) rc = 1;
  return rc;
}

int dreupreset(DreupState* s, DrwsaStopList* stop) {
  KernelHandle* kh = s->kh;
  if (s->lm != nullptr) s->lm->methods.free(s->lm);
  s->lm = nullptr;
  // The next batch's table starts at the size this one reached.
  const std::uint32_t expected = s->words != nullptr ? s->words->count : s->expect;
  if (s->words != nullptr) dreupwfree(s->words);
  s->words = nullptr;
  s->large = 0;
  s->nbig = 0;
  if (dreupwcreate(kh, s->heap, expected, &s->words) != 0) return 1;
  s->hashbytes = (druhsize(kDreupHashSize) + 1) * kCountedBucket;
  if (dreupstop(s, stop) != 0) return 1;
  const DreulSettings settings{kDreulLight, kDreupFirstPiece};
  return dreulcreate(kh, s->heap, &settings, &s->lm);
}

int dreupstop(DreupState* s, DrwsaStopList* stop) {
  KernelHandle* kh = s->kh;
  const int n = stop != nullptr ? stop->ops.count(stop) : 0;
  s->scheme = 0;
  s->stopless = n <= 0 ? 1 : 0;
  if (n <= 0) return 0;
  s->scheme = n >= kDrebcStopScheme1 ? 1 : 0;
  auto** words =
      static_cast<char**>(drumalloc(kh, kh->heaps, s->heap, static_cast<std::size_t>(n), sizeof(char*), DRUM_HERE));
  if (words == nullptr) return 1;
  int rc = stop->ops.words(stop, words);
  for (int k = 0; rc == 0 && k < n; ++k) {
    const std::size_t len = std::strlen(words[k]);
    DreupwEntry* e = entry_of(s, words[k], len, dreupwhash(words[k], len));
    if (e == nullptr)
      rc = 1;
    else
      e->writer.stopno = static_cast<std::uint16_t>(k + 1);
  }
  drumfree(kh, kh->heaps, s->heap, &words);
  return rc;
}

int dreuptok(DreupState* s, DrlLexer* lexer, std::uint32_t doc) {
  const bool theme = lexer->head.obj == kDrlTemplateTheme;
  // Words alone (no theme values, no stop word to attach): each occurrence
  // is written as it comes.
  const bool stopless = s->stopless != 0 && !theme;
  std::uint32_t position = 0;
  DreupwEntry* pending = nullptr;
  DrebcAttached buf[2];
  buf[0].count = buf[1].count = 0;
  int cur = 0;
  // A list holds 32 stop words.  A longer run of them keeps its first 32
  // as the list after the word before it and its last 32, the nearest, as
  // the list before the word after it, as a phrase reads them (the list
  // after from its start, the one before from its end); the stop words in
  // between are only counted in the positions.  `tail` keeps the run's
  // last 32 in a ring, `run` counts the run.
  constexpr auto kMost = static_cast<std::uint32_t>(kDrebcAttachedMax);
  std::uint16_t tail[kMost];
  std::uint32_t run = 0;
  DrebcEntry entry{doc, 0, nullptr, nullptr};
  for (bool end = false; !end;) {
    DrlToken* tokens = nullptr;
    int count = 0;
    const int rc = lexer->ops.tokens(lexer, 0, &tokens, &count);
    if (rc == 1) return 1;
    if (rc == 2) end = true;
    // The lookups run ahead of the tokens: a token's hash is worked out and
    // its slot fetched kAhead tokens before its turn, so that the cache
    // misses of a large table overlap instead of stalling each lookup.
    // The ring also keeps whether each token ahead is looked up at all
    // (an indexed type with a text), so that the two later steps read one
    // byte for it.
    std::uint32_t hashes[kRing];
    bool looked[kRing];
    auto ahead = [&](int k) {
      const DrlToken& t = tokens[k];
      looked[k % kRing] = indexed(t.type) && t.text != nullptr;
      if (!looked[k % kRing]) return;
      hashes[k % kRing] = dreupwhash(t.text, t.length);
      dreupwfetch(s->words, hashes[k % kRing]);
    };
    // Half way, the slot is in the cache: the entry it names (the word's
    // writer and key, which the lookup reads next) is fetched likewise.
    // Written in the loop, not as a call: a function that only fetches
    // has no effect the compiler keeps a call for.
    for (int k = 0; k < count && k < kAhead; ++k) ahead(k);
    for (int i = 0; i < count; ++i) {
      if (i + kAhead < count) ahead(i + kAhead);
      if (const int k = i + kNear; k < count && looked[k % kRing]) dreupwfetchentry(s->words, hashes[k % kRing]);
      const DrlToken& t = tokens[i];
      if (!looked[i % kRing]) {
        // The end token is no indexed type.
        if (t.type == kDrlTypeEnd) end = true;
        continue;
      }
      DreupwEntry* we = entry_of(s, t.text, t.length, hashes[i % kRing]);
      if (we == nullptr) return 1;
      const DrebcWriter* w = &we->writer;
      ++position;
      if (!s->positions) {
        // Without positions: the word's occurrences in the document, counted.
        if (w->stopno != 0) continue;
        const DrebcEntry e{doc, w->prevdoc == doc ? w->prevpos + 1 : 1, nullptr, nullptr};
        if (put(s, we, &e) != 0) return 1;
        continue;
      }
      if (stopless) {
        // No stop word in the table: every occurrence's attached lists are
        // empty, so it is written at once, as the deferred put below would
        // write it when the next word comes.
        const DrebcEntry e{doc, position, nullptr, nullptr};
        if (put(s, we, &e) != 0) return 1;
        continue;
      }
      if (theme) {
        DrebcAttached value{1, {static_cast<std::uint16_t>(t.value)}};
        DrebcAttached weight{1, {t.weight}};
        const DrebcEntry e{doc, static_cast<std::uint32_t>(t.offset), &value, &weight};
        if (put(s, we, &e) != 0) return 1;
        continue;
      }
      if (w->stopno != 0) {
        DrebcAttached& b = buf[cur];
        if (b.count < kDrebcAttachedMax) b.values[b.count++] = w->stopno;
        tail[run++ % kMost] = w->stopno;
        continue;
      }
      if (pending != nullptr && put(s, pending, &entry) != 0) return 1;
      if (run > kMost) {
        DrebcAttached& b = buf[cur];
        for (std::uint32_t k = 0; k < kMost; ++k) b.values[k] = tail[(run + k) % kMost];
        b.count = kDrebcAttachedMax;
      }
      run = 0;
      entry.pos = position;
      entry.list1 = &buf[cur];
      cur ^= 1;
      buf[cur].count = 0;
      entry.list2 = &buf[cur];
      pending = we;
    }
  }
  if (pending != nullptr && put(s, pending, &entry) != 0) return 1;
  return 0;
}

int dreupnext(DreupState* s, DrewriteList* out, std::uint16_t max, std::uint16_t* count) {
  *count = 0;
  while (*count < max) {
    if (s->walkpos >= s->nwalk) {
      s->walkpos = 0;  // a further call walks the lists again
      return 2;
    }
    // The entries lie in the order the words came, the walk in the order
    // of the rows: each entry (its writer and key) is fetched into the
    // cache kAhead entries before its end is written, and the byte that
    // end goes to kNear entries before, once the entry is there.
    if (const std::uint32_t k = s->walkpos + kAhead; k < s->nwalk) {
      __builtin_prefetch(s->walk[k]);
      __builtin_prefetch(reinterpret_cast<const char*>(s->walk[k]) + offsetof(DreupwEntry, len));
    }
    if (const std::uint32_t k = s->walkpos + kNear; k < s->nwalk) __builtin_prefetch(s->walk[k]->writer.cur);
    DreupwEntry* e = s->walk[s->walkpos++];
    DrebcWriter* w = &e->writer;
    // Nothing written: a stop word's writer, or a writer never used.
    if (2u * w->length - w->free <= 1u) continue;
    if (drebcend(s->kh, s->lm, w) != 0) return 1;
    out[(*count)++] = DrewriteList{e->key, w};
  }
  return 0;
}

int dreupscheme(const DreupState* s) { return s->scheme; }
DreulManager* dreuplm(const DreupState* s) { return s->lm; }
const DreupLog* dreuplog(const DreupState* s) { return &s->log; }

const char* dreuplast(const DreupState* s, std::int32_t* pairs) {
  if (pairs != nullptr) *pairs = s->lastpairs;
  return s->lastkey != nullptr ? s->lastkey : "";
}

namespace {

// Has the write-out write the lists of `walk` (n entries, in their order).
int handover(DreupState* s, const DrewriteOut* out, void* wordlist, DreupwEntry** walk, std::uint32_t n) {
  s->walk = walk;
  s->nwalk = n;
  s->walkpos = 0;
  const int rc = out->write(out->indexer, s, wordlist);
  s->walk = nullptr;
  s->nwalk = s->walkpos = 0;
  if (rc == 0) s->lastpairs = 0;  // logged with this write
  return rc;
}

// Writes the lists that passed 32768 bytes since the last write, noted as
// they passed it, in the order of a table of 100 buckets filled in the
// batch's order; their words are gone from the batch afterwards and start
// new lists at their next occurrence.
int dreuplarge(DreupState* s, const DrewriteOut* out, void* wordlist) {
  s->large = 0;
  const std::uint32_t n = s->nbig;
  if (n == 0) return 0;
  s->bigseen += n;
  if (dreupwsort(s->words, s->bigs, n, druhsize(kDreupHashSize), druhsize(kTempHashSize)) != 0) return 1;
  const int rc = handover(s, out, wordlist, s->bigs, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    s->bigs[i]->seq = 0;
    s->bigs[i]->large = 0;
  }
  s->nbig = 0;
  return rc;
}

// Writes every list of the batch, in the order of the batch's table.
int dreupall(DreupState* s, const DrewriteOut* out, void* wordlist) {
  KernelHandle* kh = s->kh;
  const DreupwTable* t = s->words;
  auto* walk = static_cast<DreupwEntry**>(
      drumget(kh, kh->heaps, s->heap, (std::size_t{t->count} + 1) * sizeof(DreupwEntry*), DRUM_HERE));
  if (walk == nullptr) return 1;
  std::uint32_t n = 0;
  int rc = dreupworder(s->words, druhsize(kDreupHashSize), walk, &n);
  if (rc == 0) rc = handover(s, out, wordlist, walk, n);
  drumfree(kh, kh->heaps, s->heap, &walk);
  return rc;
}

// Room for one more entry in a key list of *room entries (`list`, `n`
// used).  0; 1 after 10900.
int keyroom(DreupState* s, const char*** list, std::int32_t n, std::int32_t* room) {
  if (n < *room) return 0;
  KernelHandle* kh = s->kh;
  const std::int32_t more = *room * 2;
  void* p = drumrealloc(kh, kh->heaps, s->heap, *list, static_cast<std::size_t>(more) * sizeof(char*), DRUM_HERE);
  if (p == nullptr) return 1;
  *list = static_cast<const char**>(p);
  *room = more;
  return 0;
}

// The write-out beside the loop: a batch's key changes, rows, log event
// and commit go through a second connection of the session, the rows by a
// thread of its own, while the loop lexes the next batch.  The thread is
// made at the run's first batch and serves every batch of the run, each
// handed to it under `lock` (a thread made per batch costs its making,
// a new stack faulted in and its ending, some thirty times a run), and
// ends when the write-out is closed.  The thread uses
// only what is made for it here: a kernel handle that is the loop's but
// for its connection (the second one) and its error stack, a write-out
// (DrewriteOut::fork) and a doc id manager of the same policy on that
// handle, and the batch it was given (its word table, list manager and
// walk; the loop makes new ones).  The loop waits for it (besidewait)
// before anything of its own writes (a list written out early, a queued
// document, the next batch, the end, a failure), takes its errors over
// when it failed and records its removed mappings for an abort when it
// committed.
struct Beside {
  KernelHandle handle{};          // the write-out's kernel handle
  void* indexer = nullptr;        // the write-out's own, on `handle`
  DrebdManager* dm = nullptr;     // the batch's key changes, on `handle`
  DrebdManager* owner = nullptr;  // the run's doc id manager, which records them for an abort
  DrewriteOut out{};              // the forked write-out
  std::thread thread;             // the write-out thread, made at the first batch
  std::mutex lock;                // guards `job` and `quit`, and hands the batch and its answer over
  std::condition_variable wake;   // a batch, or the end, for the thread
  std::condition_variable done;   // the thread's batch is written (or failed)
  bool job = false;               // the thread has a batch to write
  bool quit = false;              // the thread is to end
  void* wordlist = nullptr;       // the run's word list, for the batch
  bool busy = false;              // a write-out was started and not yet waited for
  int rc = 0;                     // its answer
  DreupState shell{};             // the batch in flight
  char lastkey[kDreupKeySize];    // its last key
  DreupwEntry** walk = nullptr;   // its lists in their order
  std::uint32_t n = 0;            // entries of walk
};

// What a run keeps between documents.
struct Run {
  Beside* beside = nullptr;     // the write-out beside the loop; null: in line
  DrudLog log;                  // the index-log record of the run
  std::int32_t total = 0;       // ids reserved so far
  std::uint32_t nextid = 0;     // the next id to give out
  std::uint32_t listfirst = 0;  // id of the new-key list's first entry
  std::int32_t batch = 0;       // documents indexed in this batch
  std::int32_t earlier = 0;     // documents of earlier batches
  std::int32_t errors = 0;      // unreadable documents since the last flush
  std::int32_t failed = 0;      // unreadable documents of the whole run
  std::uint32_t memory = 0;     // last memory figure
  bool end = false;             // the lexer reported the end
  bool logged = false;          // the first document was logged
  // Keys the run removed whose mappings still stand: a change run is given
  // every key of its queue as removed first and the documents that are
  // still there as new after that, so a key's removal waits for the batch
  // that maps it anew (or for the run's last batch) and goes in the same
  // transaction.  `removed` holds them in the order given, `pending` those
  // not yet handed to a batch.
  std::deque<std::string> removed;
  std::unordered_map<std::string_view, std::size_t> pending;
};

// Hands the pending removal of `key`, if any, to the batch's removed keys.
// 0; 1 after 10900.
int claim(DreupState* s, Run* r, const char* key) {
  auto at = r->pending.find(key);
  if (at == r->pending.end()) return 0;
  if (keyroom(s, &s->delkeys, s->ndel, &s->delroom) != 0) return 1;
  s->delkeys[s->ndel++] = r->removed[at->second].c_str();
  r->pending.erase(at);
  return 0;
}

// Hands every pending removal to the batch, in the order the keys came.
// 0; 1 after 10900.
int claimall(DreupState* s, Run* r) {
  for (const std::string& key : r->removed)
    if (claim(s, r, key.c_str()) != 0) return 1;
  return 0;
}

// The batch's key map changes on dm's connection, not committed: its
// removed keys before its new ones (a replaced document's old mapping goes
// before its key is mapped to its new id), then its ids out of the run's
// reservation.  0; 1.
int keychanges(DrebdManager* dm, DreupState* s, const Run* r) {
  if (dm->defer(dm, s->ndel, s->delkeys) != 0) return 1;
  plat::killstep("keys-removed");
  if (s->nnew == 0) return 0;
  if (dm->assign(dm, s->nnew, s->newkeys, r->listfirst) != 0) return 1;
  if (dm->show(dm, r->listfirst, static_cast<std::uint32_t>(s->nnew)) != 0) return 1;
  plat::killstep("keys-made");
  return 0;
}

// True when the write-out may run beside the loop: a write-out that can
// be forked, a word list not in mode 5 (its words go in with the rows, in
// the loop's order) and the setting VLM_INDEX_PIPELINE not "0".
bool besidewanted(const DrewriteOut* out, void* wordlist) {
  if (out->fork == nullptr || out->unfork == nullptr) return false;
  if (wordlist != nullptr && static_cast<DrdWordListTemplate*>(wordlist)->mode == 5) return false;
  const char* setting = std::getenv("VLM_INDEX_PIPELINE");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

// The write-out thread: writes each batch handed to it and answers, until
// told to end.
void besidework(Beside* b) {
  std::unique_lock<std::mutex> hold(b->lock);
  for (;;) {
    b->wake.wait(hold, [b] { return b->job || b->quit; });
    if (!b->job) return;
    hold.unlock();
    const int rc = handover(&b->shell, &b->out, b->wordlist, b->walk, b->n);
    hold.lock();
    b->rc = rc;
    b->job = false;
    b->done.notify_one();
  }
}

// Ends what besideopen made (no write-out in flight).
void besideclose(Run* r) {
  Beside* b = r->beside;
  if (b == nullptr) return;
  r->beside = nullptr;
  if (b->thread.joinable()) {
    {
      const std::lock_guard<std::mutex> hold(b->lock);
      b->quit = true;
    }
    b->wake.notify_one();
    b->thread.join();
  }
  KernelHandle* kw = &b->handle;
  if (b->indexer != nullptr) b->out.unfork(b->indexer);
  if (b->dm != nullptr) b->dm->free(b->dm);
  if (kw->lda.session != nullptr) {
    vcirollback(&kw->lda);
    vcilogoff(&kw->lda);
  }
  druedone(kw);
  delete b;
}

// Makes the write-out beside the loop when it is wanted and can be had:
// the second connection, the handle, the forked write-out and doc id
// manager.  Where something cannot be had the run writes in line (r->beside
// stays null) and nothing is reported.
void besideopen(DreupState* s, const DrewriteOut* out, void* wordlist, DrebdManager* dm, Run* r) {
  if (!besidewanted(out, wordlist)) return;
  KernelHandle* kh = s->kh;
  auto* b = new Beside;
  KernelHandle* kw = &b->handle;
  *kw = *kh;
  kw->errors = nullptr;
  for (plat::Facility*& f : kw->facility) f = nullptr;
  kw->lda = vci::LogonArea{};
  kw->connection = &kw->lda;
  r->beside = b;
  if (drueinit(kw) != 0) {
    delete b;
    r->beside = nullptr;
    return;
  }
  b->out = *out;
  if (vcicompanion(kh->connection, &kw->lda) != 0 || out->fork(out->indexer, kw, &b->indexer) != 0) {
    besideclose(r);
    return;
  }
  b->out.indexer = b->indexer;
  b->owner = dm;
  b->dm = drebdcreate(kw, kh->session_heap, dm->policy_id, dm->attrs);
  if (b->dm == nullptr) besideclose(r);
}

// Moves the write-out's errors onto the loop's stack, which must then be
// empty (the loop's own error, when it failed first, stays instead).  1.
int takeover(DreupState* s, Beside* b) {
  KernelHandle* kh = s->kh;
  KernelHandle* kw = &b->handle;
  if (druecount(kh) == 0) {
    std::swap(kh->errors, kw->errors);
    std::swap(kh->facility, kw->facility);
  }
  drueclear(kw);
  return 1;
}

// Waits for the write-out in flight, if any, and frees its batch.  When it
// committed, its removed mappings are recorded for an abort; when it
// failed, its transaction is rolled back and its errors taken over (1).
int besidewait(DreupState* s, Run* r) {
  Beside* b = r->beside;
  if (b == nullptr || !b->busy) return 0;
  KernelHandle* kh = s->kh;
  plat::killstep("waiting-for-write-out");
  {
    std::unique_lock<std::mutex> hold(b->lock);
    b->done.wait(hold, [b] { return !b->job; });
  }
  b->busy = false;
  if (b->walk != nullptr) drumfree(kh, kh->heaps, s->heap, &b->walk);
  if (b->shell.lm != nullptr) b->shell.lm->methods.free(b->shell.lm);
  if (b->shell.words != nullptr) dreupwfree(b->shell.words);
  b->shell.lm = nullptr;
  b->shell.words = nullptr;
  if (b->rc != 0) {
    vcirollback(&b->handle.lda);
    return takeover(s, b);
  }
  if (b->dm->kept(b->dm) != 0 || drebdtake(b->owner, b->dm) != 0) return 1;
  dracnprint(kh, kh->out, "   index data written to database. \n");
  return 0;
}

// Starts the write-out of the batch beside the loop: its key changes on the
// second connection (removed keys first), then its lists by the thread;
// the loop goes on with a new word table and list manager.  0; 1 (the
// second connection's transaction rolled back).
int besidestart(DreupState* s, void* wordlist, Run* r) {
  Beside* b = r->beside;
  KernelHandle* kh = s->kh;
  KernelHandle* kw = &b->handle;
  if (keychanges(b->dm, s, r) != 0) {
    vcirollback(&kw->lda);
    return takeover(s, b);
  }
  const DreupwTable* t = s->words;
  b->walk = static_cast<DreupwEntry**>(
      drumget(kh, kh->heaps, s->heap, (std::size_t{t->count} + 1) * sizeof(DreupwEntry*), DRUM_HERE));
  if (b->walk == nullptr || dreupworder(s->words, druhsize(kDreupHashSize), b->walk, &b->n) != 0) {
    vcirollback(&kw->lda);
    return 1;
  }
  b->shell = *s;
  b->shell.kh = kw;
  std::snprintf(b->lastkey, sizeof b->lastkey, "%s", s->lastkey != nullptr ? s->lastkey : "");
  b->shell.lastkey = b->lastkey;
  s->expect = s->words->count;
  s->words = nullptr;
  s->lm = nullptr;
  s->lastpairs = 0;  // logged with this write
  b->rc = 0;
  b->busy = true;
  b->wordlist = wordlist;
  if (!b->thread.joinable()) {
    try {
      b->thread = std::thread(besidework, b);
    } catch (const std::system_error&) {
      // No thread to be had: the batch is written now, by the loop's own
      // thread on the write-out's connection, and waited for as any other.
      b->rc = handover(&b->shell, &b->out, wordlist, b->walk, b->n);
      return 0;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(b->lock);
    b->job = true;
  }
  b->wake.notify_one();
  return 0;
}

// Queues `key` again in the change queue of the policy whose queue the
// session took (dmlq.requeue_key; nothing happens in a session that took
// none), in the transaction the service queue's request commits next.  0;
// 1 with the database's error.
int requeuekey(KernelHandle* kh, const char* key) {
  DrepCursor c(kh);
  int rc = c.status();
  if (rc == 0) rc = VPARSE(c.get(), "begin dmlq.requeue_key(:k); end;");
  if (rc == 0)
    rc = VBNDRV(c.get(), ":k", -1, const_cast<char*>(key), static_cast<std::int32_t>(std::strlen(key) + 1),
                vci::kExtString);
  if (rc == 0) rc = VEXN(c.get(), 1, 0);
  return rc != 0 ? druedb(kh, rc) : 0;
}

// A document the lexer could not read, its errors on the stack.  The
// document is named with its errors on the output stream (the first
// kDreupNamed of the run; the end of the run counts the others); a change
// run's removal of its key is dropped, so that the version indexed before
// stays until a read of the document replaces it; the key is queued again
// in the policy's change queue, so that the next sync reads the document
// again; and the document is queued for the service ("INDEX_SVC",
// status "E", the policy id and the key, the joined errors), which
// commits.  The stack is empty afterwards.  0; 1.
int unreadable(DreupState* s, Run* r, const char* key) {
  KernelHandle* kh = s->kh;
  ++r->errors;
  ++r->failed;
  char errors[kErrorsSize];
  druejoin(kh, errors, sizeof errors);
  if (r->failed <= kDreupNamed) {
    druepush(kh, 0, kDreupErrUnread, plat::kKindError, {plat::arg_text(key)});
    drueprint(kh);
  }
  drueclear(kh);
  r->pending.erase(key);
  char policy[16];
  std::snprintf(policy, sizeof policy, "%d", s->log.policy);
  const char* params[kDrqsParams] = {policy, key};
  if (besidewait(s, r) != 0 || requeuekey(kh, key) != 0) return 1;
  return drqsqueue(kh, "INDEX_SVC", 0, "E", errors, params);
}

// The next document of the lexer: unreadable ones are reported and
// skipped (unreadable); a severe error on the stack fails the run.  0 with
// *op and *key; 2 at the end; 1.
int nextdoc(DreupState* s, DrlLexer* lexer, Run* r, std::int32_t* op, char** key) {
  KernelHandle* kh = s->kh;
  for (;;) {
    const int rc = lexer->ops.start(lexer, op, key);
    if (rc != 1) return rc;
    if (druesevere(kh)) return 1;
    if (unreadable(s, r, *key != nullptr ? *key : "") != 0) return 1;
  }
}

// Gives the document the next id and inverts it; logs the first document.
int indexdoc(DreupState* s, DrlLexer* lexer, Run* r, const char* key) {
  KernelHandle* kh = s->kh;
  if (keyroom(s, &s->newkeys, s->nnew, &s->newroom) != 0) return 1;
  s->newkeys[s->nnew++] = key;
  if (dreuptok(s, lexer, r->nextid++) != 0) return 1;
  ++r->batch;
  if (s->log.operation == 'C' || s->log.operation == 'R') {
    if (!r->logged) {
      r->log.event = 'F';
      r->log.key = key;
      r->log.count = r->total;
      if (drudlogupd(kh, s->heap, &r->log) != 0) return 1;
      r->logged = true;
    }
    ++s->lastpairs;
    // The key as far as the buffer holds it, terminated (a copy per
    // document: no formatting).
    const std::size_t n = strnlen(key, kDreupKeySize - 1);
    std::memcpy(s->lastkey, key, n);
    s->lastkey[n] = '\0';
  }
  return 0;
}

// Writes the batch out on a flush, with its key changes, and reserves
// further ids when the reserved ones are used up.
//
// The key map changes of a batch (its removed and replaced documents'
// mappings going, its new documents' mappings) are made in the write-out's
// transaction, right before its rows, and so is the move of the batch's
// ids out of the run's reservation (readers leave out reserved ids): a
// reader sees a replaced document either with its old mapping and rows or
// with its new ones, never without either, from the batch's commit on,
// and a killed run leaves the old mappings of a batch whose write-out did
// not commit.  A batch without documents (removals only) commits its
// removals alone.
int settle(DreupState* s, const DrewriteOut* out, void* wordlist, DrebdManager* dm, DrwsaStopList* stop, Run* r) {
  KernelHandle* kh = s->kh;
  // The limit is weighed every kDreupCheckEvery documents, so that a batch
  // of small documents ends at the same document whatever their order
  // within the interval.  Documents of megabytes each would take hundreds
  // of times the limit in that interval (120 files of 2 MB of distinct
  // words, 1.7 GB counted and 3.9 GB of the process's memory): a batch
  // above kDreupOverrun times the limit is flushed after the document that
  // took it there.
  const std::uint32_t now = memory(s);
  if (r->batch % kDreupCheckEvery == 0) r->memory = now;
  const bool overrun = static_cast<std::uint64_t>(now) > static_cast<std::uint64_t>(s->limit) * kDreupOverrun;
  const bool flush = r->memory > s->limit || overrun || r->end || r->batch + r->earlier >= r->total;
  if (!flush) {
    if (s->large == 0) return 0;
    if (besidewait(s, r) != 0) return 1;
    return dreuplarge(s, out, wordlist);
  }
  // The run's last batch takes the removals no document claimed.
  if (r->end && claimall(s, r) != 0) return 1;
  r->earlier += r->batch;
  if (r->earlier > r->total)
    return druepushint(kh, 0, kDreupErrTooMany, plat::kKindError, kSrc, __LINE__, {plat::arg_int(r->total)});
  if (besidewait(s, r) != 0) return 1;
  // The reserved ids are used up: reserve a tenth more (never at the end,
  // where the ids would only be released unused).  Beside the loop, before
  // the batch's key changes: from them to the write-out's commit the second
  // connection holds the database's write lock.
  bool reserve = r->earlier == r->total && !r->end;
  auto more = [&] {
    reserve = false;
    const std::int32_t n = r->total / 10 > kReserveMin ? r->total / 10 : kReserveMin;
    std::uint32_t first = 0;
    if (dm->alloc(dm, static_cast<std::uint32_t>(n), &first) != 0) return 1;
    r->nextid = first;
    r->total += n;
    return 0;
  };
  if (r->batch != 0) {
    dracnprint(kh, kh->out, "Errors reading documents: %d\n", {plat::arg_int(r->errors)});
    dracnprint(kh, kh->out, "Index data for %d documents to be written to database\n", {plat::arg_int(r->batch)});
    dracnprint(kh, kh->out, "   memory use: %d\n", {plat::arg_int(static_cast<std::int32_t>(memory(s)))});
    if (r->beside != nullptr) {
      if (reserve && more() != 0) return 1;
      if (besidestart(s, wordlist, r) != 0) return 1;
    } else {
      if (keychanges(dm, s, r) != 0) return 1;
      if (dreupall(s, out, wordlist) != 0) return 1;
      if (dm->kept(dm) != 0) return 1;
      dracnprint(kh, kh->out, "   index data written to database. \n");
    }
    r->errors = 0;
  } else if (dm->del(dm, s->ndel, s->delkeys) != 0) {
    return 1;
  }
  s->ndel = s->nnew = 0;
  if (reserve && more() != 0) return 1;
  r->listfirst = r->nextid;
  drubreset(s->keybuf, 0);
  if (dreupreset(s, stop) != 0) return 1;
  r->memory = 0;
  r->batch = 0;
  return 0;
}

// The loop over the documents: 0 at the end; 1.
int runloop(DreupState* s, const DrewriteOut* out, DrlLexer* lexer, void* wordlist, DrebdManager* dm,
            DrwsaStopList* stop, Run* r) {
  KernelHandle* kh = s->kh;
  const std::int32_t interval = lexer->head.obj == kDrlTemplateTheme ? 10 : 100;
  // A killed run's reservations (ids none of its committed batches used)
  // become deleted ids first.
  if (dm->reclaim(dm) != 0 || lexer->ops.precount(lexer, &r->total) != 0) return 1;
  if (r->total > 0 && dm->alloc(dm, static_cast<std::uint32_t>(r->total), &r->nextid) != 0) return 1;
  r->listfirst = r->nextid;
  dracnprint(kh, kh->out, "Begin document indexing\n");
  for (;;) {
    if (r->end) {
      if (besidewait(s, r) != 0) return 1;
      dracnprint(kh, kh->out, "End of document indexing. %d documents indexed. %d documents could not be read.\n",
                 {plat::arg_int(r->earlier), plat::arg_int(r->failed)});
      return dm->release(dm);
    }
    const std::int32_t done = r->batch + r->earlier;
    if (done != 0 && done % interval == 0) {
      if (s->interrupt != nullptr && s->interrupt(kh) != 0) return 1;
      dracnprint(kh, kh->out, "%d documents indexed\n", {plat::arg_int(done)});
    }
    std::int32_t op = 0;
    char* key = nullptr;
    const int rc = nextdoc(s, lexer, r, &op, &key);
    if (rc == 1) return 1;
    if (rc == 2) {
      r->end = true;
    } else {
      const char* copy = drubadd(s->keybuf, key);
      if (copy == nullptr) return 1;
      switch (op) {
        case kDreupOpNew:
          if (claim(s, r, copy) != 0 || indexdoc(s, lexer, r, copy) != 0) return 1;
          break;
        case kDreupOpReplace:
          // Removed before in this run: that removal is this one.
          r->pending.erase(copy);
          if (keyroom(s, &s->delkeys, s->ndel, &s->delroom) != 0) return 1;
          s->delkeys[s->ndel++] = copy;
          if (indexdoc(s, lexer, r, copy) != 0) return 1;
          break;
        case kDreupOpRemove:
          if (r->pending.count(copy) == 0) {
            r->removed.emplace_back(copy);
            r->pending.emplace(r->removed.back(), r->removed.size() - 1);
          }
          break;
        default: return druepushint(kh, 0, kDreupErrOpcode, plat::kKindError, kSrc, __LINE__, {plat::arg_int(op)});
      }
      if (r->beside != nullptr && r->beside->busy) plat::killstep("lexing-beside-write-out");
    }
    if (settle(s, out, wordlist, dm, stop, r) != 0) return 1;
  }
}

}  // namespace

int dreuprun(DreupState* s, const DrewriteOut* out, DrlLexer* lexer, void* wordlist, DrebdManager* dm,
             DrwsaStopList* stop) {
  KernelHandle* kh = s->kh;
  char lastkey[kDreupKeySize] = "";
  s->lastkey = lastkey;
  s->lastpairs = 0;
  s->nnew = s->ndel = 0;
  Run r;
  r.log = DrudLog{s->log.policy, s->log.operation, 'P', s->log.run, s->log.server, 'F', nullptr, 0};
  besideopen(s, out, wordlist, dm, &r);
  const int rc = runloop(s, out, lexer, wordlist, dm, stop, &r);
  // A write-out still in flight ends first; what it committed is recorded
  // for the abort, what it failed with reported.
  besidewait(s, &r);
  besideclose(&r);
  s->lastkey = nullptr;
  if (rc == 0) {
    // Documents that could not be read leave a warning with their count,
    // which tells the caller that the run did not read everything.
    if (r.failed > kDreupNamed)
      druepush(kh, 0, kDreupErrFailedMore, plat::kKindWarning,
               {plat::arg_int(r.failed), plat::arg_int(kDreupNamed), plat::arg_int(r.failed - kDreupNamed)});
    else if (r.failed > 0)
      druepush(kh, 0, kDreupErrFailed, plat::kKindWarning, {plat::arg_int(r.failed)});
    return 2;
  }
  // What the failed batch sent and did not commit goes; the mappings of
  // the run's ranges that earlier flushes committed go with the abort, and
  // the mappings its deletes removed come back.  A change run ('N': it logs
  // nothing, so nothing resumes it) also takes back the rows its
  // write-outs committed, so that a failed change run leaves the index as
  // it found it; the abort commits.
  vcirollback(kh->connection);
  if (s->log.operation == 'N' && out->undo != nullptr)
    for (std::int32_t i = dm->ranges - 1; i >= 0; --i)
      if (out->undo(out->indexer, dm->first[i], dm->count[i]) != 0) break;
  if (dm->abort(dm) != 0) vcirollback(kh->connection);
  return 1;
}
