// The detail and file datastores: each spools its current document into
// the record's virtual file and delivers it from there.  The detail
// datastore joins the consecutive rows of one key in line order; the file
// datastore reads the file that the text column names, relative to the
// `path` attribute (that a row may name any file the server can read is
// the file datastore's purpose).
#include <cstring>

#include "document/drsx.h"
#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/nls/lang.h"

namespace {

constexpr std::int32_t kPiece = 2000;
constexpr std::size_t kFileChunk = 2048;
constexpr std::int32_t kNameMax = 512;

DrsxStore* store(void* o) { return static_cast<DrsxStore*>(o); }

int spool_write(DrsxStore* ds, const char* p, std::size_t n) {
  return druvfwrite(&ds->vf, p, static_cast<std::int32_t>(n)) < 0 ? 1 : 0;
}

int vfread(void* o, char* buf, std::int32_t size, std::int32_t* count) {
  const std::int32_t n = druvfread(&store(o)->vf, buf, static_cast<std::int16_t>(size));
  *count = n < 0 ? 0 : n;
  if (n < 0) return 1;
  return n == 0 ? 2 : 0;
}

int vfseek(void* o, std::int32_t offset, std::int32_t origin) {
  return druvfseek(&store(o)->vf, offset, origin == 0 ? 0 : 1) < 0 ? 1 : 0;
}

int vftell(void* o, std::int32_t* pos) {
  const std::int32_t p = druvfseek(&store(o)->vf, 0, 1);
  if (p < 0) return 1;
  *pos = p;
  return 0;
}

int vffree(void* o) {
  DrsxStore* ds = store(o);
  if (ds->file != nullptr) dracnfclose(ds->kh, ds->file);
  ds->file = nullptr;
  if (ds->vf.open) druvfclose(&ds->vf);
  druvffree(&ds->vf);
  return drsxfree(ds);
}

// A spooling member: the record with `member`'s operations and an empty
// virtual file.
DrsxStore* spooler(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id, DrsxKind kind,
                   const DrsxMember& member) {
  DrsxStore* ds = drsxcreate(kh, heap, policy_id, pref_id, kind, member);
  if (ds != nullptr) druvfinit(&ds->vf, ds->kh, ds->heap, nullptr);
  return ds;
}

int detail_body(DrsxStore* ds, std::int32_t* op, char* key) {
  const int rc = drsxnext(ds, op, key);
  if (rc != 0) return rc;
  if (*op == kDrsxOpDelete) return 0;
  if (drsxspoolstart(ds) != 0) return 1;
  char piece[kPiece];
  for (;;) {
    std::int32_t n = 0;
    int r = 0;
    while ((r = drsxread(ds, piece, kPiece, &n)) == 0)
      if (spool_write(ds, piece, static_cast<std::size_t>(n)) != 0) return 1;
    if (r == 1) return 1;
    std::int32_t op2 = 0;
    r = drsxnext(ds, &op2, ds->keybuf2);
    if (r == 1) return 1;
    if (r == 2) break;
    if (langcmp(ds->kh->lang, ds->keybuf2, key) != 0) {
      drsxunread(ds);
      break;
    }
  }
  return drsxspoolend(ds);
}

int file_body(DrsxStore* ds, std::int32_t* op, char* key) {
  int rc = drsxnext(ds, op, key);
  if (rc == 1) return drsxfail(ds);
  if (rc != 0) return rc;
  char name[kNameMax + 1] = {};
  std::int32_t n = 0;
  rc = drsxread(ds, name, kNameMax, &n);
  if (rc == 1) return 1;
  name[rc == 2 ? 0 : n] = '\0';
  if (name[0] != '\0' &&
      dracnfopen(ds->kh, ds->path, std::strlen(ds->path), name, kDracnRead, 1, 1, 1, 0, &ds->file) != 0) {
    ds->file = nullptr;
    return 1;
  }
  bool ok = drsxspoolstart(ds) == 0;
  if (ok && ds->file != nullptr) {
    char chunk[kFileChunk];
    std::size_t got = 0;
    int r = 0;
    while (ok && (r = dracnfread(ds->kh, ds->file, chunk, sizeof chunk, &got)) == 0)
      ok = spool_write(ds, chunk, got) == 0;
    if (r == 1) ok = false;
  }
  if (ds->file != nullptr) dracnfclose(ds->kh, ds->file);
  ds->file = nullptr;
  if (ok) ok = drsxspoolend(ds) == 0;
  return ok ? 0 : drsxfail(ds);
}

}  // namespace

int drsxspoolstart(DrsxStore* ds) {
  if (ds->vf.open) druvfclose(&ds->vf);
  return druvfopen(&ds->vf, kDruvfWrite) != nullptr ? 0 : 1;
}

int drsxspoolend(DrsxStore* ds) {
  druvfclose(&ds->vf);
  return druvfopen(&ds->vf, kDruvfRead) != nullptr ? 0 : 1;
}

int drsdetnext(void* o, std::int32_t* op, char* key) { return detail_body(store(o), op, key); }
int drsdetread(void* o, char* buf, std::int32_t size, std::int32_t* count) { return vfread(o, buf, size, count); }
int drsdetseek(void* o, std::int32_t offset, std::int32_t origin) { return vfseek(o, offset, origin); }
int drsdettell(void* o, std::int32_t* pos) { return vftell(o, pos); }
int drsdetfree(void* o) { return vffree(o); }

int drsfilenext(void* o, std::int32_t* op, char* key) { return file_body(store(o), op, key); }
int drsfileread(void* o, char* buf, std::int32_t size, std::int32_t* count) { return vfread(o, buf, size, count); }
int drsfileseek(void* o, std::int32_t offset, std::int32_t origin) { return vfseek(o, offset, origin); }
int drsfiletell(void* o, std::int32_t* pos) { return vftell(o, pos); }
int drsfilefree(void* o) { return vffree(o); }

void* drsdetcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id) {
  return spooler(kh, heap, policy_id, pref_id, DrsxKind::kDetail,
                 {2, drsdetnext, drsdetread, drsdetseek, drsdettell, drsdetfree});
}

void* drsfilecreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id) {
  return spooler(kh, heap, policy_id, pref_id, DrsxKind::kDirect,
                 {3, drsfilenext, drsfileread, drsfileseek, drsfiletell, drsfilefree});
}
