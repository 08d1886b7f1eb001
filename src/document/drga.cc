// The pass-through filter and the marking routine that filters share.
#include "document/drga.h"

#include <algorithm>
#include <cstring>

#include "document/drsx.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/nls/lang.h"

namespace {

constexpr std::size_t kMarkBuf = 2000;

// Slots of the datastore the filter reads.
template <class Fn>
Fn source_op(const DrgaFilter* f, int slot) {
  return drdslot<Fn>(f->source, kDrdClassDatastore, slot);
}

// State of one marking run.
struct Marker {
  KernelHandle* kh;
  void* filter;
  DrgRead read;
  DrgWriter* w;
  char buf[kMarkBuf];
  std::size_t have = 0;      // bytes in buf
  std::size_t cur = 0;       // cursor into buf
  std::size_t whole = 0;     // end of the whole characters in buf
  std::size_t avail = 0;     // whole characters at the cursor
  std::int64_t written = 0;  // characters written (P)

  int append(const char* p, std::size_t n) {
    if (n == 0) return 0;
    return w->append(w, p, static_cast<std::int32_t>(n)) == 0 ? 0 : 1;
  }

  // Refills the buffer behind what is left after the cursor: 0; 1 when the
  // read fails, when the text has ended (the read answers 2) or when the
  // text gave no whole character, since characters are owed whenever a
  // refill is asked for.  A read may stop inside a character (a reader
  // hands out its text in parts of its own): the rest comes with the next.
  int refill() {
    std::memmove(buf, buf + cur, have - cur);
    have -= cur;
    cur = 0;
    avail = 0;
    while (avail == 0 && have < kMarkBuf) {
      std::int32_t got = 0;
      const int rc = read(filter, buf + have, static_cast<std::int32_t>(kMarkBuf - have), &got);
      if (rc != 0 || got <= 0) return 1;
      have += static_cast<std::size_t>(got);
      whole = langblen(kh->lang, buf, have);
      avail = langcharcount(kh->lang, buf, whole);
    }
    return avail == 0 ? 1 : 0;
  }

  // Copies n characters to the writer: 0; 1 when the text ends first (what
  // there was is written) or a read or an append fails.
  int copy(std::int64_t n) {
    while (n > 0) {
      if (avail == 0 && refill() != 0) return 1;
      const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(avail)));
      const std::size_t bytes = langcharbytes(kh->lang, buf + cur, whole - cur, k);
      if (append(buf + cur, bytes) != 0) return 1;
      cur += bytes;
      avail -= k;
      n -= static_cast<std::int64_t>(k);
      written += static_cast<std::int64_t>(k);
    }
    return 0;
  }
};

}  // namespace

int drgamarkup(KernelHandle* kh, void* filter, const std::int32_t* offsets, const std::int32_t* lengths,
               const std::int32_t* /*strengths*/, std::int32_t count, const char* start, const char* end,
               DrgWriter* w) {
  auto seek = drdslot<DrgSeek>(filter, kDrdClassFilter, 4);
  if (seek(filter, 0, 0) != 0) return 1;
  Marker m{kh, filter, drdslot<DrgRead>(filter, kDrdClassFilter, 3), w, {}};
  const char* st = start != nullptr ? start : "<<<";
  const char* et = end != nullptr ? end : ">>>";
  const std::size_t stl = start != nullptr ? std::strlen(start) : 3;
  const std::size_t etl = end != nullptr ? std::strlen(end) : 3;
  bool open = false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t n = static_cast<std::int64_t>(offsets[i]) - 1 - m.written;
    if (n > 0) {
      if (open && m.append(et, etl) != 0) return 1;
      open = false;
      if (m.copy(n) != 0) return 1;
    }
    n = static_cast<std::int64_t>(offsets[i]) + lengths[i] - 1 - m.written;
    if (n > 0) {
      if (!open && m.append(st, stl) != 0) return 1;
      open = true;
      if (m.copy(n) != 0) return 1;
    }
  }
  if (open && m.append(et, etl) != 0) return 1;
  if (m.append(m.buf + m.cur, m.have - m.cur) != 0) return 1;
  for (;;) {
    std::int32_t got = 0;
    const int rc = m.read(filter, m.buf, static_cast<std::int32_t>(kMarkBuf), &got);
    if (rc == 2) return 0;
    if (rc != 0) return 1;
    if (m.append(m.buf, static_cast<std::size_t>(got)) != 0) return 1;
  }
}

void* drgacreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrgaFilter>(kh, heap, [kh, heap](DrgaFilter& f) {
    f = DrgaFilter{{kDrdClassFilter, 1, nullptr},
                   drgabind,
                   drgacount,
                   drganext,
                   drgaread,
                   drgaseek,
                   drgatell,
                   drgamode,
                   drgahtml,
                   drgamark,
                   drgaclose,
                   drgafree,
                   kh,
                   heap,
                   0,
                   0,
                   nullptr};
  });
}

int drgabind(void* obj, std::int32_t policy_id, void* source, std::int32_t pref_id, int /*direct*/) {
  auto* f = static_cast<DrgaFilter*>(obj);
  if (f->policy_id != 0) return 1;
  f->policy_id = policy_id;
  f->source = source;
  f->pref_id = pref_id;
  return 0;
}

int drgacount(void* obj, std::int32_t* count) {
  auto* f = static_cast<DrgaFilter*>(obj);
  return source_op<DrsxCount>(f, 3)(f->source, count);
}

int drganext(void* obj, std::int32_t* op, char* key) {
  auto* f = static_cast<DrgaFilter*>(obj);
  if (key == nullptr) return 0;
  return source_op<DrsxNext>(f, 4)(f->source, op, key);
}

int drgaread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  auto* f = static_cast<DrgaFilter*>(obj);
  return source_op<DrsxRead>(f, 5)(f->source, buf, size, count);
}

int drgaseek(void* obj, std::int32_t offset, std::int32_t relative) {
  auto* f = static_cast<DrgaFilter*>(obj);
  return source_op<DrsxSeek>(f, 6)(f->source, offset, relative);
}

int drgatell(void* obj, std::int32_t* pos) {
  auto* f = static_cast<DrgaFilter*>(obj);
  return source_op<DrsxTell>(f, 7)(f->source, pos);
}

int drgamode(void*, std::int32_t) { return 0; }

int drgahtml(void* obj, DrgWriter*) {
  return druepush(static_cast<DrgaFilter*>(obj)->kh, 0, kDrgaErrNoHtml, plat::kKindError);
}

int drgamark(void* obj, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w) {
  return drgamarkup(static_cast<DrgaFilter*>(obj)->kh, obj, offsets, lengths, strengths, count, start, end, w);
}

int drgaclose(void*, std::int32_t) { return 0; }

int drgafree(void* obj) {
  auto* f = static_cast<DrgaFilter*>(obj);
  drumfree(f->kh, f->kh->heaps, f->heap, &f);
  return 0;
}
