// The detail and file datastores: each spools its current document into
// the record's virtual file and delivers it from there.  The detail
// datastore joins the consecutive rows of one key in line order; the file
// datastore reads the file that the text column names, relative to the
// `path` attribute (that a row may name any file the server can read is
// the file datastore's purpose).
//
// A local file (the file datastore's, and a "file" URL's) is opened
// without blocking and taken only when it is a regular file: a FIFO would
// wait for a writer for ever and a device such as /dev/zero never ends.
// It is read whole, at most `maxdocsize` bytes, as a fetched body is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "document/drsurl.h"
#include "document/drsx.h"
#include "kernel/drue.h"
#include "platform/core/file.h"
#include "platform/nls/lang.h"

namespace {

constexpr std::int32_t kPiece = 2000;
constexpr std::size_t kFileChunk = 2048;
constexpr std::int32_t kNameMax = 512;     // bytes of a file name the text column holds
constexpr std::size_t kNameBuffer = 2048;  // a name of this many bytes or more is refused (11108)
constexpr int kNoOpen = 11101;             // the file cannot be opened
constexpr int kNoDirectory = 11107;        // the directory cannot be used
constexpr int kNoFileName = 11108;         // the file name cannot be used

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

// The path of `name` inside `dir` (none when empty), as the file service
// makes it: 0, or 1 with 11107 or 11108 pushed.
int file_path(DrsxStore* ds, const char* dir, const char* name, std::string* path) {
  plat::FileService& fs = plat::file_service();
  plat::Directory* dobj = nullptr;
  if (dir != nullptr && dir[0] != '\0') {
    dobj = fs.directory(dir, std::strlen(dir));
    if (dobj == nullptr) return druepush(ds->kh, 0, kNoDirectory, plat::kKindError, {plat::arg_text(dir)});
  }
  std::string work(name, strnlen(name, kNameBuffer));
  plat::FileName* nobj = nullptr;
  if (work.size() < kNameBuffer) {
    if (!work.empty() && work.back() == '\n') work.pop_back();
    nobj = fs.file_name(dobj, work.c_str());
  }
  fs.release(dobj);
  if (nobj == nullptr) return druepush(ds->kh, 0, kNoFileName, plat::kKindError, {plat::arg_text(name)});
  *path = plat::FileService::path(nobj);
  fs.release(nobj);
  return 0;
}

// Copies the open regular file fd into the virtual file: 0, kDrsxFileSize
// past `maxdocsize` (also for a file that grows while it is read), or
// kDrsxFileCopy.
int copy_file(DrsxStore* ds, int fd, const struct stat& st) {
  const auto max = static_cast<off_t>(ds->maxdocsize);
  if (st.st_size > max) return kDrsxFileSize;
  if (drsxspoolstart(ds) != 0) return kDrsxFileCopy;
  char chunk[kFileChunk];
  off_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kDrsxFileCopy;
    if (n == 0) break;
    total += n;
    if (total > max) return kDrsxFileSize;
    if (spool_write(ds, chunk, static_cast<std::size_t>(n)) != 0) return kDrsxFileCopy;
  }
  return drsxspoolend(ds) == 0 ? 0 : kDrsxFileCopy;
}

int file_body(DrsxStore* ds, std::int32_t* op, char* key) {
  int rc = drsxnext(ds, op, key);
  if (rc == 1) return drsxfail(ds);
  if (rc != 0) return rc;
  // One byte more than a name may hold is read, so that a longer name is
  // refused (11108) rather than cut: its first kNameMax bytes would name
  // another file, or none.  A line feed after a name of kNameMax bytes is
  // no part of it.  (The fetch buffer holds at least 2001 bytes of the
  // text, so one read takes them all.)
  char name[kNameMax + 2] = {};
  std::int32_t n = 0;
  rc = drsxread(ds, name, kNameMax + 1, &n);
  if (rc == 1) return 1;
  if (rc == 2) n = 0;
  if (n > kNameMax && name[kNameMax] != '\n') {
    return druepush(ds->kh, 0, kNoFileName, plat::kKindError, {plat::arg_text(name)});
  }
  name[std::min(n, kNameMax)] = '\0';
  if (name[0] == '\0') return drsxspoolstart(ds) == 0 && drsxspoolend(ds) == 0 ? 0 : drsxfail(ds);
  switch (drsxspoolfile(ds, ds->path, name)) {
    case 0: return 0;
    case kDrsxFileOpen: return 1;
    case kDrsxFileSize: return druepush(ds->kh, 0, kDrsuErrDocSize, plat::kKindError, {plat::arg_text(name)});
    default: return drsxfail(ds);
  }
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

int drsxspoolfile(DrsxStore* ds, const char* dir, const char* name) {
  std::string path;
  if (file_path(ds, dir, name, &path) != 0) return kDrsxFileOpen;
  // Without O_NONBLOCK the open of a FIFO waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    druepush(ds->kh, 0, kNoOpen, plat::kKindError, {plat::arg_text(name)});
    return kDrsxFileOpen;
  }
  struct stat st {};
  int rc = 0;
  if (::fstat(fd, &st) != 0) {
    druepush(ds->kh, 0, kNoOpen, plat::kKindError, {plat::arg_text(name)});
    rc = kDrsxFileOpen;
  } else if (!S_ISREG(st.st_mode)) {
    druepush(ds->kh, 0, kDrsxErrNotRegular, plat::kKindError, {plat::arg_text(name)});
    rc = kDrsxFileOpen;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    rc = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? copy_file(ds, fd, st) : kDrsxFileCopy;
  }
  ::close(fd);
  return rc;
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
