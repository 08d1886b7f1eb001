// The binary filter's glue to the converter kit: the format table, the map
// from kit codes to converter ids, the converter entry table, recognition,
// the conversion through temporary files and the stream conversion with its
// callbacks.
//
// Conversion through temporary files (drgbconvert):
//
//   raw text --copy--> drbinXXXXXX --entry or program--> drbinYYYYYY --copy--> converted text
//
// Both names come from mkstemp (0600); every way out deletes both.  A
// per-format program runs as <home>/bin/<name> <input> <output> from an
// argument vector under the limits of the operating-system layer
// (ZYN_CONVERT_SECONDS); a name holding '/' or '\' is refused like a
// program that cannot run (11206 with its path), so that no attribute can
// run a program outside the bin folder.  When it fails, what it wrote on
// standard error (11131) comes before the limit that stopped it (11130) or
// its status (11207).  It writes UTF-8, as the kit's programs do, and its
// output is converted to the session character set as theirs is
// (drgkfromutf8), so that a word of a PDF reads the same in any session.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "document/drgb.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/sdrgb.h"

// Format table: row = kit code; display names where people need them.
const DrgbsFormat kDrgbsFormats[] = {
    {0, 15, ""},
    {1, 48, "WordPerfect for Windows 6.1; WordPerfect for Windows 6.0; WordPerfect 6.0"},
    {2, 707, ""},
    {3, 7, "WordPerfect for Windows 5.x; WordPerfect 5.1; WordPerfect 5.0"},
    {4, 606, ""},
    {5, 615, ""},
    {6, 10, ""},
    {7, 43, ""},
    {8, 5, "MS Word for DOS 6.0; MS Word for DOS 5.0, 5.5; MS Word for DOS 4.0; MS Word for DOS 3.0, 3.1"},
    {9, 16, ""},
    {10, 23, ""},
    {11, 28, ""},
    {12, 8, ""},
    {13, 708, ""},
    {14, 9, ""},
    {15, 30, ""},
    {16, 13, ""},
    {17, 19, ""},
    {18, 44, "MS Word for Windows 2.0; MS Word for Windows 1.x"},
    {19, 33, "Ami Pro 1.x - 3.1"},
    {20, 20, "Lotus 123 4.x; Lotus 123 3.0; Lotus 123 1A, 2.0, 2.1"},
    {21, 21, "MS Excel 5.0 - 7.0; MS Excel 4.0; MS Excel 3.0; MS Excel 2.1"},
    {22, 29, ""},
    {23, 25, ""},
    {24, 26, ""},
    {25, 22, ""},
    {26, 24, ""},
    {27, 32, ""},
    {28, 54, "MS Word for Mac 5.0, 5.1; MS Word for Mac 4.0; MS Word for Mac 3.0"},
    {29, 51, ""},
    {30, 52, ""},
    {31, 55, ""},
    {32, 46, ""},
    {33, 60, "MS Word 97 - 2003"},
    {34, 3, ""},
    {35, 18, ""},
    {36, 31, ""},
    {37, 770, ""},
    {38, 703, ""},
    {39, 771, ""},
    {40, 4, ""},
    {41, 37, ""},
    {42, 42, ""},
    {43, 103, "XEROX - XIF 5.0, 6.0"},
    {44, 102, ""},
    {45, 801, ""},
    {46, 105, ""},
    {47, 45, ""},
    {48, 610, ""},
    {49, 600, ""},
    {50, 502, ""},
    {51, 512, ""},
    {52, 607, ""},
    {53, 608, ""},
    {54, 62, ""},
    {55, 34, ""},
    {56, 47, ""},
    {57, 107, "PDF"},
    {58, 521, ""},
    {59, 520, ""},
    {60, 609, ""},
    {61, 613, ""},
    {62, 614, ""},
    {63, 513, ""},
    {64, 602, ""},
    {65, 522, ""},
    {66, 503, ""},
    {67, 601, ""},
    {68, 49, "MS Word for Windows 6.0 - 7.0; MS Word for Mac 6.0"},
    {69, 39, ""},
    {70, 507, ""},
    {71, 501, ""},
    {72, 515, ""},
    {73, 517, ""},
    {74, 14, ""},
    {75, 36, ""},
    {76, 17, ""},
    {77, 101, ""},
    {78, 104, ""},
    {79, 603, ""},
    {80, 6, ""},
    {81, 59, ""},
    {82, 27, ""},
    {83, 604, ""},
    {84, 619, ""},
    {85, 618, ""},
    {86, 617, ""},
    {87, 620, ""},
    {88, 508, ""},
    {89, 2, ""},
    {90, 1, "ASCII"},
    {91, 108, "HTML"},
    {static_cast<std::int16_t>(0xFFFF), 0, nullptr},
};

namespace {

constexpr std::int32_t kCopy = 1024;    // bytes per copy step through a file
constexpr std::int32_t kPiece = 2000;   // bytes per piece of the stream converter
constexpr std::size_t kPathMax = 1065;  // bytes of a per-format program's path (with the NUL)

// Converter entry table: id -> entry, ended by id 0 with an empty entry.
struct EntryRow {
  std::int16_t id;
  DrgkEntry entry;
};
constexpr EntryRow kEntries[] = {
    {1, drgkwp5},    {2, drgkworddos}, {4, drgkwp5},    {5, drgkwp6},  {6, drgkmacword}, {7, drgkwinword2},
    {8, drgkamipro}, {9, drgklotus},   {11, drgkword6}, {13, drgkxif}, {999, nullptr},   {0, nullptr},
};

constexpr const char* kSrc = "src\\dr\\drg\\drgbs";

// A temporary file that cannot be made or opened (its name, or "TEMPFILE"
// when no name could be made: $TMPDIR missing or not writable): 1 with
// 11101 pushed.
int nofile(KernelHandle* kh, const char* name) {
  return druepush(kh, 0, kDrgbErrFile, plat::kKindError, {plat::arg_text(name != nullptr ? name : "TEMPFILE")});
}

// A copy to or from a temporary file that failed (a full disk): 1 with
// 51800 pushed.
int nocopy(KernelHandle* kh, int line) { return druepushint(kh, 0, kDrgbErrCopy, plat::kKindError, kSrc, line); }

// Temporary file name, deleted and released when it leaves scope.
struct TempName {
  KernelHandle* kh;
  char* name;
  ~TempName() {
    if (name != nullptr) sdrgbdelete(kh, name);
  }
};

// Descriptor closed when it leaves scope.
struct Fd {
  KernelHandle* kh;
  int fd;
  ~Fd() {
    if (fd >= 0) sdrgbclose(kh, fd);
  }
  int release() {
    const int rc = sdrgbclose(kh, fd);
    fd = -1;
    return rc;
  }
};

// Callback data of the stream converter.
struct StreamData {
  KernelHandle* kh;
  Druvf* raw;
};

StreamData* data_of(void* d) { return static_cast<StreamData*>(d); }

}  // namespace

std::int32_t drgbsrow(std::int32_t code) {
  for (const DrgbsFormat* r = kDrgbsFormats; r->row != static_cast<std::int16_t>(0xFFFF); ++r)
    if (r->code == code) return r->row;
  return -1;
}

std::int16_t drgbsmap(std::int32_t code, std::int32_t) {
  switch (code) {
    case kDrgkAscii: return 999;
    case kDrgkWordDos: return 2;
    case kDrgkWp5: return 4;
    case kDrgkLotus: return 9;
    case kDrgkExcel: return 10;
    case kDrgkAmiPro: return 8;
    case kDrgkWinWord2: return 7;
    case kDrgkWp6: return 5;
    case kDrgkWord6: return 11;
    case kDrgkMacWord: return 6;
    case kDrgkXif: return 13;
    case kDrgkPdf: return 12;
    default: return kDrgbNone;
  }
}

int drgbsentry(std::int16_t id, DrgkEntry* entry) {
  for (const EntryRow& r : kEntries) {
    if (r.id == id) {
      *entry = r.entry;
      return 0;
    }
    if (r.id == 0) break;
  }
  *entry = nullptr;
  return 1;
}

int drgbshead(Druvf* raw, unsigned char* buf, std::size_t* len) {
  *len = 0;
  if (druvfseek(raw, 0, 0) < 0) return 1;
  while (*len < kDrgkRecogBytes) {
    const std::size_t want = kDrgkRecogBytes - *len;
    const int n = druvfread(raw, buf + *len, static_cast<std::int32_t>(want));
    if (n < 0) return 1;
    if (n == 0) break;
    *len += static_cast<std::size_t>(n);
  }
  return 0;
}

int drgbsrecog(KernelHandle* kh, Druvf* raw, std::int16_t* id, std::int32_t* row, std::int32_t nprograms) {
  unsigned char head[kDrgkRecogBytes];
  std::size_t len = 0;
  if (drgbshead(raw, head, &len) != 0) return 1;
  DrgkRecogniser* r = drgkrcreate();
  if (r == nullptr) return 1;
  std::int32_t sub = 0;
  const std::int32_t code = drgkridentify(r, head, len, 0, &sub);
  if (code <= 0) {
    drgkrdestroy(r);
    return druepush(kh, 0, kDrgbErrRecog, plat::kKindInternal);
  }
  drgkrdestroy(r);
  *row = kDrgbNone;
  if (nprograms > 0) {
    const std::int32_t found = drgbsrow(code);
    if (found < 0) {
      return druepush(kh, 0, kDrgbErrNoFormat, plat::kKindError, {plat::arg_int(code), plat::arg_int(sub)});
    }
    *row = found;
  }
  *id = drgbsmap(code, sub);
  if (*id == kDrgbNone && *row == kDrgbNone) {
    return druepush(kh, 0, kDrgbErrNoFormat, plat::kKindError, {plat::arg_int(code), plat::arg_int(sub)});
  }
  return druvfseek(raw, 0, 0) < 0 ? 1 : 0;
}

int drgbconvert(DrgbFilter* f, DrgkEntry entry, const char* program) {
  KernelHandle* kh = f->kh;
  TempName in{kh, sdrgbtempnam(kh, nullptr, "drbin")};
  TempName out{kh, sdrgbtempnam(kh, nullptr, "drbin")};
  if (in.name == nullptr || out.name == nullptr) return nofile(kh, nullptr);
  {
    Fd fd{kh, sdrgbopen(kh, in.name, O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    if (fd.fd < 0) return nofile(kh, in.name);
    if (druvfopen(&f->raw, kDruvfRead) == nullptr) return 1;
    char buf[kCopy];
    int rc = 0;
    bool written = true;
    for (;;) {
      const int n = druvfread(&f->raw, buf, kCopy);
      if (n < 0) rc = 1;
      if (n <= 0) break;
      if (sdrgbwrite(kh, fd.fd, buf, static_cast<std::size_t>(n)) != n) {
        written = false;
        break;
      }
    }
    druvfclose(&f->raw);
    if (fd.release() != 0) written = false;
    if (!written) return nocopy(kh, __LINE__);
    if (rc != 0) return 1;
  }
  if (program != nullptr) {
    char path[kPathMax];
    const int n = std::snprintf(path, sizeof path, "%s%s", f->bindir, program);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return 1;
    if (std::strpbrk(program, "/\\") != nullptr || sdrgbisexe(kh, path) != 0) {
      return druepush(kh, 0, kDrgbErrNotRun, plat::kKindError, {plat::arg_text(path)});
    }
    SdrgbReport report;
    const int status = sdrgbrun(kh, {path, in.name, out.name}, nullptr, &report);
    if (status == -1) return druepush(kh, 0, kDrgbErrNotRun, plat::kKindError, {plat::arg_text(path)});
    if (status != 0) {
      sdrgbsaid(kh, path, &report);
      if (report.stopped != kSdrgbEnded) return 1;
      return druepush(kh, 0, kDrgbErrStatus, plat::kKindError, {plat::arg_int(status)});
    }
  } else {
    const std::int16_t result = entry(kh, in.name, out.name);
    if (result != 0) return druepush(kh, 0, kDrgbErrConvert, plat::kKindInternal, {plat::arg_int(result)});
  }
  sdrgbdelete(kh, in.name);
  in.name = nullptr;
  Fd fd{kh, sdrgbopen(kh, out.name, O_RDONLY, 0)};
  if (fd.fd < 0) return nofile(kh, out.name);
  std::string text;
  try {
    char buf[kCopy];
    for (;;) {
      const ssize_t n = sdrgbread(kh, fd.fd, buf, sizeof buf);
      if (n < 0) return nocopy(kh, __LINE__);
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (program != nullptr) {
      std::string utf8;
      utf8.swap(text);
      if (!drgkfromutf8(kh, utf8.data(), utf8.size(), &text)) return 1;
    }
  } catch (const std::bad_alloc&) {
    return druepush(kh, 0, kDrgNoMemory, plat::kKindError);
  }
  if (fd.release() != 0 || druvfopen(&f->converted, kDruvfWrite) == nullptr) return 1;
  int rc = 0;
  for (std::size_t at = 0; at < text.size() && rc == 0; at += kCopy) {
    const std::size_t n = text.size() - at < static_cast<std::size_t>(kCopy) ? text.size() - at : kCopy;
    if (druvfwrite(&f->converted, text.data() + at, static_cast<std::int32_t>(n)) != static_cast<int>(n)) rc = 1;
  }
  if (druvfclose(&f->converted) != 0) rc = 1;
  f->current = &f->converted;
  return rc;
}

// ---- stream conversion --------------------------------------------------------------

void drgbsread(void* data, char* buf, std::int32_t size, std::int32_t* count) {
  const std::int32_t n = druvfread(data_of(data)->raw, buf, size < kDruvfMaxCount ? size : kDruvfMaxCount);
  *count = n < 0 ? -1 : n;
}

std::int32_t drgbsseek(void* data, std::int32_t offset, std::int16_t origin) {
  return druvfseek(data_of(data)->raw, offset, origin);
}

int drgbstell(void* data, std::int32_t* pos) {
  *pos = druvfseek(data_of(data)->raw, 0, 1);
  return *pos < 0 ? 1 : 0;
}

void* drgbsalloc(void* data, std::size_t size) {
  KernelHandle* kh = data_of(data)->kh;
  return drumalloc(kh, kh->heaps, kh->request_heap, 1, size + 3, DRUM_HERE);
}

void drgbsfree(void* data, void* block) {
  KernelHandle* kh = data_of(data)->kh;
  drumfree(kh, kh->heaps, kh->request_heap, &block);
}

namespace {

// The stream converter released when it leaves scope (the kit names no
// destroy of its own; its memory goes back through the callbacks).
struct StreamCloser {
  void operator()(DrgkStream* s) const { drgksfree(s); }
};

// Appends every piece `get` hands out to `vf` (open for writing): 0 at the
// end, -1 when `get` fails, 1 when a write fails.
template <class Get>
int pour(DrgkStream* s, Get get, Druvf* vf) {
  char buf[kPiece];
  for (;;) {
    std::int32_t n = 0;
    if (get(s, buf, kPiece, &n) == -1) return -1;
    if (n <= 0) return 0;
    if (druvfwrite(vf, buf, n) != n) return 1;
  }
}

}  // namespace

int drgbsstream(KernelHandle* kh, Druvf* raw, Druvf* intermediate, Druvf* converted) {
  StreamData data{kh, raw};
  if (druvfopen(raw, kDruvfRead) == nullptr) return 1;
  static const DrgkCallbacks kCallbacks{drgbsread, drgbsseek, drgbstell, drgbsalloc, drgbsfree};
  std::unique_ptr<DrgkStream, StreamCloser> s{drgkscreate(kh, &data, &kCallbacks)};
  int rc = s ? 0 : 1;
  if (rc == 0 && druvfopen(converted, kDruvfWrite) == nullptr) rc = 1;
  if (rc == 0) {
    rc = pour(s.get(), drgkstext, converted) != 0 ? 1 : 0;
    if (druvfclose(converted) != 0) rc = 1;
  }
  if (rc == 0 && druvfopen(intermediate, kDruvfWrite) == nullptr) rc = 1;
  if (rc == 0) {
    if (pour(s.get(), drgksintermediate, intermediate) == 1) rc = 1;
    if (druvfclose(intermediate) != 0) rc = 1;
  }
  s.reset();
  if (raw->open != 0) druvfclose(raw);
  return rc;
}

// ---- per-format program attributes ---------------------------------------------------

int drgbsformat(const lang::Handle* h, lang::Area* area, const char* text, std::int32_t* row, char* name,
                std::size_t name_size) {
  const std::size_t len = std::strlen(text);
  const long comma = langspan(h, text, len, ",");
  if (comma < 0) return 1;
  const std::size_t digits =
      static_cast<std::size_t>(comma) < kDrgbNumberMax ? static_cast<std::size_t>(comma) : kDrgbNumberMax;
  const std::size_t room = name_size < kDrgbNameMax + 1 ? name_size : kDrgbNameMax + 1;
  langbcopy(h, name, room, text + comma + 1, kDrgbNameMax);
  area->status = 0;
  const std::int32_t value = langtoint(h, text, digits, area);
  if (area->status == lang::kNoDigits || area->status == lang::kOverflow || value < 0) return 1;
  *row = value;
  return 0;
}
