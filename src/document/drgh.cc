// The HTML filter (see drgh.h).
#include "document/drgh.h"

#include <algorithm>

#include "document/drgc.h"
#include "document/drsx.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drg\\drgh";

DrghFilter* self(void* obj) { return static_cast<DrghFilter*>(obj); }

// The datastore's read, seek and tell (slots 5 to 7) as a virtual file's
// source.
int source_read(void* ds, void* buf, std::int32_t n, std::int32_t* got) {
  return drdslot<DrsxRead>(ds, kDrdClassDatastore, 5)(ds, static_cast<char*>(buf), n, got);
}
int source_seek(void* ds, std::int32_t offset, int origin) {
  return drdslot<DrsxSeek>(ds, kDrdClassDatastore, 6)(ds, offset, origin);
}
int source_tell(void* ds, std::int32_t* pos) { return drdslot<DrsxTell>(ds, kDrdClassDatastore, 7)(ds, pos); }

// Closes `vf` and opens it again in `mode`: 0, or 1.
int reopen(Druvf* vf, int mode) {
  druvfclose(vf);
  return druvfopen(vf, mode) == nullptr ? 1 : 0;
}

}  // namespace

bool drghbinary(const unsigned char* bytes, std::size_t len) {
  len = std::min(len, kDrghBinaryScan);
  if (len < 4) return false;
  const std::size_t scanned = len - 3;  // the last three bytes are never looked at
  bool nul = false;
  for (std::size_t i = 0; i < scanned; ++i) {
    const unsigned char c = bytes[i];
    if (c == 0) {
      nul = true;
      continue;
    }
    if (nul) return true;
    if ((c >= 0x01 && c <= 0x06) || (c >= 0x10 && c <= 0x15) || c == 0x17 || c == 0x7F || c == 0xFF) return true;
  }
  return false;
}

int drghbintest(Druvf* vf, bool* binary) {
  unsigned char buf[kDrghBinaryScan];
  const int got = druvfread(vf, buf, static_cast<std::int32_t>(sizeof buf));
  if (got < 0) return 1;
  *binary = drghbinary(buf, static_cast<std::size_t>(got));
  return 0;
}

void* drghcreate(KernelHandle* kh, plat::Heap* heap) {
  auto* f = drdobjnew<DrghFilter>(kh, heap, [](DrghFilter& g) {
    g.tmpl = DrdTemplate{kDrdClassFilter, 3, nullptr};
    g.bind = drghbind;
    g.count = drghcount;
    g.next = drghnext;
    g.read = drghread;
    g.seek = drghseek;
    g.tell = drghtell;
    g.mode = drghmode;
    g.html = drghhtml;
    g.mark = drghmark;
    g.close = drghclose;
    g.free = drghfree;
    g.policy_id = 0;
    g.pref_id = 0;
    g.mode_value = 1;
  });
  if (f == nullptr) {
    druepushint(kh, 0, kDrghErrCreate, plat::kKindInternal, kSrc, __LINE__);
    return nullptr;
  }
  f->rend = drgcopen(kh);
  if (f->rend == nullptr) {
    drumfree(kh, kh->heaps, heap, &f);
    druepushint(kh, 0, kDrghErrCreate, plat::kKindInternal, kSrc, __LINE__);
    return nullptr;
  }
  return f;
}

int drghbind(void* obj, std::int32_t policy_id, void* source, std::int32_t pref_id, int direct) {
  DrghFilter* f = self(obj);
  if (f->policy_id != 0) return 1;
  f->policy_id = policy_id;
  f->pref_id = pref_id;
  f->source = source;
  f->raw = f->plain = f->marked = f->input = f->converted = nullptr;
  f->direct = direct != 0 ? 1 : 0;
  f->convert = f->direct == 0;
  DrdIter* it = nullptr;
  if (drdpopen(f->kh, pref_id, &it) != 0) {
    return druepushint(f->kh, 0, kDrghErrBind, plat::kKindInternal, kSrc, __LINE__);
  }
  if (f->direct != 0) {
    DrdAttr* a = nullptr;
    const int rc = drdpattr(it, kDrghAttrJapanese, &a);
    if (rc == 0 && a != nullptr) {
      f->convert = (a->number & 0xFF) != 0;
    } else if (rc != 2) {
      drdpclose(it);
      return druepushint(f->kh, 0, kDrghErrBind, plat::kKindInternal, kSrc, __LINE__);
    }
  }
  drdpclose(it);
  const DruvfSource src{source, source_read, source_seek, source_tell};
  druvfinit(&f->files[0], f->kh, f->heap, &src);
  druvfinit(&f->files[1], f->kh, f->heap, nullptr);
  druvfinit(&f->files[2], f->kh, f->heap, nullptr);
  f->raw = &f->files[0];
  f->plain = &f->files[1];
  f->marked = &f->files[2];
  if (f->convert) {
    druvfinit(&f->files[3], f->kh, f->heap, nullptr);
    f->converted = &f->files[3];
  }
  f->input = f->raw;
  return 0;
}

int drghcount(void* obj, std::int32_t* count) {
  DrghFilter* f = self(obj);
  return drdslot<DrsxCount>(f->source, kDrdClassDatastore, 3)(f->source, count);
}

int drghnext(void* obj, std::int32_t* op, char* key) {
  DrghFilter* f = self(obj);
  if (f->raw == nullptr) return 1;
  druvfclose(f->raw);
  druvfclose(f->plain);
  if (key != nullptr) {
    const int rc = drdslot<DrsxNext>(f->source, kDrdClassDatastore, 4)(f->source, op, key);
    if (rc == 2) return 2;
    if (*op != kDrsxOpInsert) return rc;
    if (rc == 1) return 1;
  }
  if (druvfopen(f->raw, kDruvfRead) == nullptr || druvfopen(f->plain, kDruvfWrite) == nullptr) return 1;
  f->input = f->raw;
  if (f->direct == 0) {
    bool binary = false;
    if (drghbintest(f->raw, &binary) != 0) return 1;
    if (binary) return 1;  // refused, nothing pushed: another filter may take it
    if (druvfseek(f->raw, 0, 0) < 0) return 1;
  }
  if (f->convert) {
    DrgcJa j{};
    drgcjinit(f->kh, &j);
    if (drgcjcheck(&j, f->raw) != 0 || druvfseek(f->raw, 0, 0) < 0) return 1;
    if (j.detected != 0 && !(j.det_cs != nullptr && j.db_id == j.detected)) {
      druvfclose(f->converted);
      if (druvfopen(f->converted, kDruvfWrite) == nullptr) return 1;
      if (drgccopy(&j, f->raw, f->converted) != 0) return 1;
      if (reopen(f->converted, kDruvfRead) != 0) return 1;
      f->input = f->converted;
    }
  }
  if (drgctext(f->rend, f->input, f->plain, f->direct != 0) != 0) return 1;
  return reopen(f->plain, kDruvfRead);
}

int drghread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  DrghFilter* f = self(obj);
  const int got = druvfread(f->plain, buf, static_cast<std::int16_t>(size));
  if (got < 0) return 1;
  *count = got;
  return (got == 0 && size > 0) ? 2 : 0;
}

int drghseek(void* obj, std::int32_t offset, std::int32_t relative) {
  return druvfseek(self(obj)->plain, offset, relative == 0 ? 0 : 1) < 0 ? 1 : 0;
}

int drghtell(void* obj, std::int32_t* pos) {
  *pos = druvfseek(self(obj)->plain, 0, 1);
  return *pos < 0 ? 1 : 0;
}

int drghmode(void* obj, std::int32_t mode) {
  self(obj)->mode_value = mode;
  return 0;
}

int drghhtml(void* obj, DrgWriter*) { return druepush(self(obj)->kh, 0, kDrgaErrNoHtml, plat::kKindError); }

int drghmark(void* obj, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w) {
  DrghFilter* f = self(obj);
  if (f->marked == nullptr) return 1;
  if (reopen(f->marked, kDruvfWrite) != 0) return 1;
  if (drgcmark(f->rend, f->input, f->marked, f->direct != 0, offsets, lengths, strengths, count, start, end) != 0) {
    return 1;
  }
  if (reopen(f->marked, kDruvfRead) != 0) return 1;
  char buf[kDrghMarkPiece];
  for (;;) {
    const int got = druvfread(f->marked, buf, kDrghMarkPiece);
    if (got < 0) return 1;
    if (got == 0) break;
    if (w->append(w, buf, got) != 0) return 1;
  }
  druvfclose(f->marked);
  return 0;
}

int drghclose(void*, std::int32_t) { return 0; }

int drghfree(void* obj) {
  DrghFilter* f = self(obj);
  for (Druvf* vf : {f->raw, f->plain, f->marked, f->converted}) {
    if (vf != nullptr) druvffree(vf);
  }
  drgcclose(f->rend);
  drumfree(f->kh, f->kh->heaps, f->heap, &f);
  return 0;
}
