// The user filter: a site program turns each document into text.
//
// One document's round trip (drgurun):
//
//   raw text (datastore) --copy--> drbinXXXXXX --program--> drbouXXXXXX --copy--> output text
//
// Both files are made by mkstemp (0600, in $TMPDIR) and live only during
// one next: every way out of drgurun deletes those already named.  The
// program is run as  $VELMOR_HOME/bin/<program> <input> <output>  from an
// argument vector, so names holding blanks or shell syntax reach it as
// they stand, under the CPU and wall-clock limits of the operating-system
// layer (ZYN_CONVERT_SECONDS).  When it fails, the document's error says
// what it wrote on standard error and the limit that stopped it, or its
// status; when it succeeds its standard error is dropped.  Its output is
// the text as it stands, in the session character set.
//
// A failed bind releases what bind made but leaves the object to its owner:
// the chaining filter keeps the sub-filters it made and frees each of them
// once, so a filter that also freed itself there would be freed twice.
#include "document/drgu.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "document/drgraw_internal.h"
#include "document/drsx.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drg\\drgu";
constexpr std::size_t kHomeSize = 260;  // room of VELMOR_HOME with its NUL
constexpr std::int32_t kCopy = 1024;    // bytes per copy step

DrguFilter* self(void* f) { return static_cast<DrguFilter*>(f); }

int internal(KernelHandle* kh, int number, int line) {
  return druepushint(kh, 0, number, plat::kKindError, kSrc, line);
}

// Releases a heap block and clears its pointer (null accepted).
template <class T>
void release(DrguFilter* f, T** p) {
  if (*p != nullptr) drumfree(f->kh, f->kh->heaps, f->heap, p);
}

// Releases what bind made: the path, the file names and the texts' blocks.
void unbind(DrguFilter* f) {
  release(f, &f->path);
  release(f, &f->in_name);
  release(f, &f->out_name);
  druvffree(&f->raw);
  druvffree(&f->out);
  f->current = nullptr;
}

// A temporary name with `prefix` copied into `field`: 0, or 1 with 11101
// "TEMPFILE" pushed.
int tempname(DrguFilter* f, const char* prefix, char* field) {
  char* name = sdrgbtempnam(f->kh, nullptr, prefix);
  if (name == nullptr || std::strlen(name) >= kSdrgbPathSize) {
    if (name != nullptr) sdrgbdelete(f->kh, name);
    return druepush(f->kh, 0, kDrguErrFile, plat::kKindError, {plat::arg_text("TEMPFILE")});
  }
  std::snprintf(field, kSdrgbPathSize, "%s", name);
  sdrgbfree(f->kh, name);
  return 0;
}

// Copies the raw text into the input file: 0, or 1 with the error pushed.
int spool(DrguFilter* f) {
  const int fd = sdrgbopen(f->kh, f->in_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return druepush(f->kh, 0, kDrguErrFile, plat::kKindError, {plat::arg_text(f->in_name)});
  int rc = druvfopen(&f->raw, kDruvfRead) == nullptr ? 1 : 0;
  char buf[kCopy];
  while (rc == 0) {
    const int n = druvfread(&f->raw, buf, kCopy);
    if (n < 0) rc = 1;
    if (n <= 0) break;
    if (sdrgbwrite(f->kh, fd, buf, static_cast<std::size_t>(n)) != n) rc = 1;
  }
  if (f->raw.open != 0 && druvfclose(&f->raw) != 0) rc = 1;
  if (sdrgbclose(f->kh, fd) != 0) rc = 1;
  return rc == 0 ? 0 : internal(f->kh, kDrguErrCopy, __LINE__);
}

// Copies the output file into the output text: 0, or 1 with the error pushed.
int unspool(DrguFilter* f) {
  const int fd = sdrgbopen(f->kh, f->out_name, O_RDONLY, 0);
  if (fd < 0) return druepush(f->kh, 0, kDrguErrFile, plat::kKindError, {plat::arg_text(f->out_name)});
  int rc = druvfopen(&f->out, kDruvfWrite) == nullptr ? 1 : 0;
  char buf[kCopy];
  while (rc == 0) {
    const ssize_t n = sdrgbread(f->kh, fd, buf, sizeof buf);
    if (n < 0) rc = 1;
    if (n <= 0) break;
    if (druvfwrite(&f->out, buf, static_cast<std::int32_t>(n)) != n) rc = 1;
  }
  if (f->out.open != 0 && druvfclose(&f->out) != 0) rc = 1;
  if (sdrgbclose(f->kh, fd) != 0) rc = 1;
  return rc == 0 ? 0 : internal(f->kh, kDrguErrCopy, __LINE__);
}

// Runs the program on the current document (both files deleted whatever
// happens): 0, or 1 with the error pushed.
int drgurun(DrguFilter* f) {
  f->in_name[0] = '\0';
  f->out_name[0] = '\0';
  int rc = tempname(f, "drbin", f->in_name);
  if (rc == 0) rc = tempname(f, "drbou", f->out_name);
  if (rc == 0) rc = spool(f);
  if (rc == 0) {
    SdrgbReport report;
    const int status = sdrgbrun(f->kh, {f->path, f->in_name, f->out_name}, nullptr, &report);
    if (status == -1) {
      rc = druepush(f->kh, 0, kDrguErrNotRun, plat::kKindError, {plat::arg_text(f->program)});
    } else if (status != 0) {
      // What the program said, then why it failed: the limit that stopped
      // it, or its status.
      sdrgbsaid(f->kh, f->program, &report);
      rc = report.stopped != kSdrgbEnded
               ? 1
               : druepush(f->kh, 0, kDrguErrStatus, plat::kKindError, {plat::arg_int(status)});
    }
  }
  if (f->in_name[0] != '\0') sdrgbunlink(f->kh, f->in_name);
  if (rc == 0) rc = unspool(f);
  if (f->out_name[0] != '\0') sdrgbunlink(f->kh, f->out_name);
  f->in_name[0] = '\0';
  f->out_name[0] = '\0';
  return rc;
}

}  // namespace

void* drgucreate(KernelHandle* kh, plat::Heap* heap) {
  auto* f = drdobjnew<DrguFilter>(kh, heap, [](DrguFilter& u) {
    u.tmpl = {kDrdClassFilter, 4, nullptr};
    u.bind = drgubind;
    u.count = drgucount;
    u.next = drgunext;
    u.read = drguread;
    u.seek = drguseek;
    u.tell = drgutell;
    u.mode = drgumode;
    u.html = drguhtml;
    u.mark = drgumark;
    u.close = drguclose;
    u.free = drgufree;
    druvfinit(&u.raw, u.kh, u.heap, nullptr);
    druvfinit(&u.out, u.kh, u.heap, nullptr);
  });
  if (f != nullptr) {
    f->status = static_cast<plat::EnvStatus*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(plat::EnvStatus), DRUM_HERE));
    if (f->status != nullptr) return f;
    drumfree(kh, kh->heaps, heap, &f);
  }
  druepushint(kh, 0, kDrguErrCreate, plat::kKindInternal, kSrc, __LINE__);
  return nullptr;
}

int drgubind(void* obj, std::int32_t, void* source, std::int32_t pref_id, int direct) {
  DrguFilter* f = self(obj);
  KernelHandle* kh = f->kh;
  unbind(f);
  f->source = source;
  DrdIter* it = nullptr;
  if (drdpopen(kh, pref_id, &it) != 0) return internal(kh, kDrguErrBind, __LINE__);
  const char* program = nullptr;
  drdpvalue(it, 0, direct != 0 ? kDrguAttrDirect : kDrguAttrChain, nullptr, &program);
  drdpclose(it);
  if (program == nullptr) return internal(kh, kDrguErrBind, __LINE__);
  f->program = program;
  if (std::strpbrk(program, kDrguRefused) != nullptr) return druepush(kh, 0, kDrguErrName, plat::kKindError);

  char home[kHomeSize];
  if (plat::platenv("VELMOR_HOME", home, sizeof home, f->status) <= 0) {
    return druepush(kh, 0, kDrguErrNoHome, plat::kKindError);
  }
  f->path = static_cast<char*>(drumalloc(kh, kh->heaps, f->heap, 1, kSdrgbPathSize, DRUM_HERE));
  if (f->path == nullptr) return internal(kh, kDrguErrBind, __LINE__);
  const int n = std::snprintf(f->path, kSdrgbPathSize, "%s%s%s", home, "/bin/", program);
  if (n <= 0 || static_cast<std::size_t>(n) >= kSdrgbPathSize) {
    unbind(f);
    return internal(kh, kDrguErrBind, __LINE__);
  }
  if (sdrgbisexe(kh, f->path) != 0) {
    unbind(f);
    return druepush(kh, 0, kDrguErrNotRun, plat::kKindError, {plat::arg_text(program)});
  }
  f->in_name = static_cast<char*>(drumalloc(kh, kh->heaps, f->heap, 1, kSdrgbPathSize, DRUM_HERE));
  f->out_name = static_cast<char*>(drumalloc(kh, kh->heaps, f->heap, 1, kSdrgbPathSize, DRUM_HERE));
  if (f->in_name == nullptr || f->out_name == nullptr) {
    unbind(f);
    return internal(kh, kDrguErrBind, __LINE__);
  }
  drgraw::init(&f->raw, kh, f->heap, source);
  druvfinit(&f->out, kh, f->heap, nullptr);
  return 0;
}

int drgucount(void* obj, std::int32_t* count) {
  DrguFilter* f = self(obj);
  return drgraw::count(f->source, count);
}

int drgunext(void* obj, std::int32_t* op, char* key) {
  DrguFilter* f = self(obj);
  if (f->path == nullptr) return 1;  // never bound, or the bind failed
  if (f->raw.open != 0) druvfclose(&f->raw);
  if (f->out.open != 0) druvfclose(&f->out);
  f->current = nullptr;
  if (key != nullptr) {
    if (const int rc = drgraw::advance(f->source, op, key); rc != drgraw::kConvert) return rc;
  }
  if (drgurun(f) != 0) {
    if (f->raw.open != 0) druvfclose(&f->raw);
    if (f->out.open != 0) druvfclose(&f->out);
    return 1;
  }
  f->current = &f->out;
  return druvfopen(f->current, kDruvfRead) != nullptr ? 0 : 1;
}

int drguread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  DrguFilter* f = self(obj);
  if (f->current == nullptr) return 1;
  const int n = druvfread(f->current, buf, static_cast<std::int16_t>(size));
  if (n < 0) return 1;
  *count = n;
  return n == 0 && static_cast<std::int16_t>(size) > 0 ? 2 : 0;
}

int drguseek(void* obj, std::int32_t offset, std::int32_t relative) {
  DrguFilter* f = self(obj);
  if (f->current == nullptr) return 1;
  return druvfseek(f->current, offset, relative == 0 ? 0 : 1) < 0 ? 1 : 0;
}

int drgutell(void* obj, std::int32_t* pos) {
  DrguFilter* f = self(obj);
  if (f->current == nullptr) return 1;
  const std::int32_t p = druvfseek(f->current, 0, 1);
  if (p < 0) return 1;
  *pos = p;
  return 0;
}

int drgumode(void*, std::int32_t) { return 0; }

int drguhtml(void* obj, DrgWriter*) { return druepush(self(obj)->kh, 0, kDrgaErrNoHtml, plat::kKindError); }

int drgumark(void* obj, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w) {
  return drgamarkup(self(obj)->kh, obj, offsets, lengths, strengths, count, start, end, w);
}

int drguclose(void* obj, std::int32_t code) {
  DrguFilter* f = self(obj);
  if (code != 1) return 0;
  const int a = druvftrunc(&f->raw, 1);
  const int b = druvftrunc(&f->out, 1);
  return a != 0 || b != 0 ? 1 : 0;
}

int drgufree(void* obj) {
  DrguFilter* f = self(obj);
  unbind(f);
  release(f, &f->status);
  drumfree(f->kh, f->kh->heaps, f->heap, &f);
  return 0;
}
