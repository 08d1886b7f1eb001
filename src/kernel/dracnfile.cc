// The kernel's file routines over the core file service, with the kernel's
// results (0, 1 with the error pushed, 2 at the end) and error numbers.
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/core/file.h"

namespace {

// Error numbers of this module.
constexpr int kNoOpen = 11101;       // the file cannot be opened or created
constexpr int kNoDirectory = 11107;  // the directory cannot be used
constexpr int kNoFileName = 11108;   // the file name cannot be used

// Size of the work buffer a file name is copied into (NUL included).
constexpr std::size_t kNameBuffer = 2048;

// Tag every file object of the kernel is opened with.
constexpr const char* kTag = "DR";

}  // namespace

int dracnfopen(KernelHandle* kh, const char* dir, std::size_t dirlen, const char* name, int mode, int p1, int p2,
               int p3, int p4, plat::File** file) {
  plat::FileService& fs = plat::file_service();
  plat::Directory* dobj = nullptr;
  if (dir != nullptr && dirlen > 0 && dir[0] != '\0') {
    dobj = fs.directory(dir, dirlen);
    if (dobj == nullptr) {
      druehook(kNoDirectory);
      return druepush(kh, 0, kNoDirectory, plat::kKindError, {plat::arg_text(dir)});
    }
  }
  // The name goes through a fixed work buffer with one trailing newline
  // dropped, so a name read from a line can be used as it came; a name that
  // does not fit is refused rather than cut.
  char work[kNameBuffer];
  std::size_t n = name ? strnlen(name, kNameBuffer) : 0;
  plat::FileName* nobj = nullptr;
  if (n < kNameBuffer) {
    std::memcpy(work, name ? name : "", n);
    work[n] = '\0';
    if (n > 0 && work[n - 1] == '\n') work[--n] = '\0';
    nobj = fs.file_name(dobj, work);
  }
  fs.release(dobj);
  if (nobj == nullptr) {
    druehook(kNoFileName);
    return druepush(kh, 0, kNoFileName, plat::kKindError, {plat::arg_text(name ? name : "")});
  }
  int flags = p2;
  if (p2 & 0x02) {
    if (mode & 0x01) flags |= (p4 == 1) ? 0x10 : 0x08;
    if (mode & (0x02 | 0x10)) flags |= 0x20;
  }
  if ((mode & 0x06) == 0x06 && dracnfcreate(kh, nobj, p1, flags, p3) != 0) {
    fs.release(nobj);
    druehook(kNoOpen);
    return druepush(kh, 0, kNoOpen, plat::kKindError, {plat::arg_text(work)});
  }
  plat::File* f = fs.open(mode, p1, flags, p3, 1, kTag);
  if (f != nullptr && fs.attach(f, nobj) != 0) {
    fs.close(f);
    f = nullptr;
  }
  fs.release(nobj);
  if (f == nullptr) {
    druehook(kNoOpen);
    return druepush(kh, 0, kNoOpen, plat::kKindError, {plat::arg_text(work)});
  }
  *file = f;
  return 0;
}

int dracnfcreate(KernelHandle*, const plat::FileName* name, int p1, int flags, int p3) {
  plat::FileService& fs = plat::file_service();
  plat::File* f = fs.open(kDracnWrite, p1, flags, p3, 1, kTag);
  if (f == nullptr) return 1;
  int rc = fs.attach(f, name) == 0 ? 0 : 1;
  if (fs.close(f) != 0) rc = 1;
  return rc;
}

int dracnfclose(KernelHandle*, plat::File* file) {
  return plat::file_service().close(file) == plat::kFileFailed ? 1 : 0;
}

int dracnfread(KernelHandle*, plat::File* file, char* buf, std::size_t size, std::size_t* count) {
  long n = plat::file_service().read(file, buf, size);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return 0;
  }
  *count = 0;
  return n == plat::kFileEnd ? 2 : 1;
}

int dracnfwrite(KernelHandle*, plat::File* file, const char* buf, std::size_t n, std::size_t* count) {
  long w = plat::file_service().write(file, buf, n);
  if (w >= 0 && static_cast<std::size_t>(w) == n) {
    if (count) *count = n;
    return 0;
  }
  if (count) *count = 0;
  return w == plat::kFileEnd ? 2 : 1;
}
