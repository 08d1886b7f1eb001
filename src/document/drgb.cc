// The binary filter: format, converter choice and the filter operations.
//
// Choosing a converter for one document (drgbnext):
//
//   format 997 or per-format programs -> recognise: converter id and row
//   otherwise                         -> converter id = the format, row 998
//   a per-format program for the row  -> run it (temporary files)
//   else the id's converter entry:
//     no entry, per-format programs   -> offer the document to the inner HTML filter (11214 if refused)
//     no entry, none                  -> 51508
//     entry, mode 2                   -> the kit's stream converter (text and intermediate form)
//     non-empty entry                 -> run it (temporary files)
//     empty entry                     -> the raw text passes unchanged
//
// The preference is the chaining filter's own; its attribute 3 names the
// chain's user program, which is not this filter's business, so bind passes
// over it (any other unknown code still fails the bind).
#include "document/drgb.h"

#include <cstring>
#include <string>
#include <vector>

#include "document/drgh.h"
#include "document/drgraw_internal.h"
#include "document/drsx.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/sdrgb.h"

namespace {

// Source name that internal() passes, together with the caller's line, to druepushint when it
// pushes 51501.
constexpr const char* kSrc = "src\\dr\\drg\\drgb";
constexpr std::size_t kHomeSize = 1001;  // room of VELMOR_HOME with its NUL
// Bytes read per step when drgbhtml copies the intermediate form to the writer.
constexpr std::int32_t kHtmlPiece = 1999;
// First argument of 50942, which drgbhtml pushes for a document that did not go through the stream
// conversion.
constexpr char kNoIcf[] = "ICF is not supported for those documents which are indexed via a user-defined filter";

// Casts the opaque object pointer that each slot receives back to the filter.
DrgbFilter* self(void* f) { return static_cast<DrgbFilter*>(f); }

// Pushes 51501 as an internal error tagged with `line`; drgbbind returns this result as its own
// failure.
int internal(KernelHandle* kh, int line) { return druepushint(kh, 0, kDrgbErrBind, plat::kKindInternal, kSrc, line); }

template <class Fn>
Fn inner_op(const DrgbFilter* f, int slot) {
  return drdslot<Fn>(f->inner, kDrdClassFilter, slot);
}

template <class T>
void release(DrgbFilter* f, T** p) {
  if (*p != nullptr) drumfree(f->kh, f->kh->heaps, f->heap, p);
}

// Releases the per-format programs, the program directory and the status area.
void drop_programs(DrgbFilter* f) {
  // programs is null when its allocation failed; nprograms is then still 0, so the loop never
  // runs.
  if (f->programs != nullptr) {
    for (std::int32_t i = 0; i < f->nprograms; ++i) release(f, &f->programs[i]);
  }
  release(f, &f->programs);
  release(f, &f->formats);
  release(f, &f->bindir);
  release(f, &f->status);
  // Reset so that drgbnext neither recognises for programs nor searches the program rows.
  f->nprograms = 0;
}

// A copy of `text` from the filter's heap, or null.
char* copy(DrgbFilter* f, const std::string& text) {
  // One block of size+1 bytes, so the memcpy also copies the terminating NUL.
  auto* p = static_cast<char*>(drumalloc(f->kh, f->kh->heaps, f->heap, 1, text.size() + 1, DRUM_HERE));
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

// Keeps the per-format programs read from the preference: 0, or 1.
int keep_programs(DrgbFilter* f, const std::vector<std::pair<std::int16_t, std::string>>& entries) {
  KernelHandle* kh = f->kh;
  const auto n = entries.size();
  // Both arrays get one slot per entry. nprograms is set only after both exist, so drop_programs
  // never walks an array that is missing.
  f->formats = static_cast<std::int16_t*>(drumalloc(kh, kh->heaps, f->heap, n, sizeof(std::int16_t), DRUM_HERE));
  f->programs = static_cast<char**>(drumalloc(kh, kh->heaps, f->heap, n, sizeof(char*), DRUM_HERE));
  if (f->formats == nullptr || f->programs == nullptr) return 1;
  f->nprograms = static_cast<std::int32_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    f->formats[i] = entries[i].first;
    f->programs[i] = copy(f, entries[i].second);
    // A failed copy stops the fill; the caller then drops everything that was kept.
    if (f->programs[i] == nullptr) return 1;
  }
  // platenv in drgbbind uses this area to record the status of its lookup. It exists only when
  // there are per-format programs.
  f->status = static_cast<plat::EnvStatus*>(drumalloc(kh, kh->heaps, f->heap, 1, sizeof(plat::EnvStatus), DRUM_HERE));
  return f->status == nullptr ? 1 : 0;
}

// True when an entry above the first `before` gives a reason of its own,
// one that is not a converter program's words or the limit that stopped it.
bool reason_given(KernelHandle* kh, int before) {
  // Looks only at entries pushed after the first `before`. An entry that cannot be read counts as
  // a reason, so the caller pushes nothing more.
  for (int i = before + 1; i <= druecount(kh); ++i) {
    int number = 0, kind = 0;
    if (druenum(kh, i, &number, &kind) != 0) return true;
    // Example: before is 3 and the stream converter pushed only its program's words as entry 4.
    // This returns false, and drgbnext then adds 11200 with -1.
    if (number != kSdrgbErrSaid && number != kSdrgbErrStopped) return true;
  }
  return false;
}

// Closes the raw and converted texts after a failure: 1.
int fail(DrgbFilter* f) {
  // Only texts that are open get closed, so fail works at any stage of drgbnext.
  if (f->raw.open != 0) druvfclose(&f->raw);
  if (f->converted.open != 0) druvfclose(&f->converted);
  return 1;
}

}  // namespace

void* drgbcreate(KernelHandle* kh, plat::Heap* heap) {
  auto* f = drdobjnew<DrgbFilter>(kh, heap, [](DrgbFilter& b) {
    b.tmpl = {kDrdClassFilter, 2, nullptr};
    b.bind = drgbbind;
    b.count = drgbcount;
    b.next = drgbnext;
    b.read = drgbread;
    b.seek = drgbseek;
    b.tell = drgbtell;
    b.mode_op = drgbmode;
    b.html = drgbhtml;
    b.mark = drgbmark;
    b.close = drgbclose;
    b.free = drgbfree;
    b.mode = 1;
    b.format = kDrgbNone;
    druvfinit(&b.raw, b.kh, b.heap, nullptr);
    druvfinit(&b.converted, b.kh, b.heap, nullptr);
    druvfinit(&b.intermediate, b.kh, b.heap, nullptr);
  });
  if (f != nullptr) {
    f->inner = drghcreate(kh, heap);
    if (f->inner != nullptr) return f;
    drumfree(kh, kh->heaps, heap, &f);
  }
  druepushint(kh, 0, kDrgbErrCreate, plat::kKindInternal, kSrc, __LINE__);
  return nullptr;
}

int drgbbind(void* obj, std::int32_t policy_id, void* source, std::int32_t pref_id, int) {
  DrgbFilter* f = self(obj);
  KernelHandle* kh = f->kh;
  // A second bind returns 1 without pushing anything; a non-zero policy_id marks the filter as
  // bound.
  if (f->policy_id != 0) return 1;
  f->policy_id = policy_id;
  f->pref_id = pref_id;
  f->source = source;
  // With no attribute 1, the format stays 998 (no converter).
  f->format = kDrgbNone;

  DrdIter* it = nullptr;
  if (drdpopen(kh, pref_id, &it) != 0) return internal(kh, __LINE__);
  std::vector<std::pair<std::int16_t, std::string>> entries;
  DrdAttr* a = nullptr;
  int failed_line = 0;
  // The loop stops at the first bad attribute. The iterator is closed on every way out.
  while (failed_line == 0 && drdpnext(it, &a) == 0) {
    if (a->code == kDrgbAttrFormat) {
      const auto v = static_cast<std::int16_t>(a->number);
      // Only 0–13 and 996–999 are accepted; 14 or 995 fails with 10707. When attribute 1 repeats,
      // the last value wins.
      if (!((v >= 0 && v <= 13) || (v >= 996 && v <= 999))) {
        drdpclose(it);
        return druepush(kh, 0, kDrgbErrRange, plat::kKindInternal,
                        {plat::arg_text("Filter"), plat::arg_text("format")});
      }
      f->format = v;
    } else if (a->code == kDrgbAttrProgram) {
      std::int32_t row = 0;
      char name[kDrgbNameMax + 1];
      // A 1001st program, or text that does not parse as "row,program", fails the bind as an
      // internal error at this line.
      if (entries.size() >= static_cast<std::size_t>(kDrgbMaxPrograms) ||
          drgbsformat(kh->lang, kh->nls_area, a->text != nullptr ? a->text : "", &row, name, sizeof name) != 0) {
        failed_line = __LINE__;
      } else {
        entries.emplace_back(static_cast<std::int16_t>(row), name);
      }
    } else if (a->code != kDrgbAttrUser) {
      failed_line = __LINE__;
    }
  }
  drdpclose(it);
  if (failed_line != 0) return internal(kh, failed_line);

  // Only with per-format programs: keep them and build the bin directory from VELMOR_HOME. Every
  // failure drops them again.
  if (!entries.empty()) {
    if (keep_programs(f, entries) != 0) {
      drop_programs(f);
      return internal(kh, __LINE__);
    }
    char home[kHomeSize];
    const int n = plat::platenv("VELMOR_HOME", home, sizeof home, f->status);
    // A result of 0 or -1 means the variable is missing (11208, error kind); any other negative
    // result is internal.
    if (n == 0 || n == -1) {
      drop_programs(f);
      return druepush(kh, 0, kDrgbErrNoHome, plat::kKindError);
    }
    if (n < 0) {
      drop_programs(f);
      return internal(kh, __LINE__);
    }
    // Example: home "/opt/v" gives "/opt/v/bin/", and drgbconvert appends the program name to it.
    f->bindir = copy(f, std::string(home) + "/bin/");
    if (f->bindir == nullptr) {
      drop_programs(f);
      return internal(kh, __LINE__);
    }
  }
  // The inner filter is bound with the same policy, source and preference, so it can take
  // documents later.
  if (inner_op<DrdBindFilter>(f, 0)(f->inner, policy_id, source, pref_id, 0) != 0) return internal(kh, __LINE__);
  drgraw::init(&f->raw, kh, f->heap, source);
  druvfinit(&f->converted, kh, f->heap, nullptr);
  druvfinit(&f->intermediate, kh, f->heap, nullptr);
  return 0;
}

int drgbcount(void* obj, std::int32_t* count) {
  DrgbFilter* f = self(obj);
  return drgraw::count(f->source, count);
}

int drgbnext(void* obj, std::int32_t* op, char* key) {
  DrgbFilter* f = self(obj);
  KernelHandle* kh = f->kh;
  // Unbound: 1, with nothing pushed.
  if (f->policy_id == 0) return 1;
  // This filter starts as the active one; only the path where the inner filter takes the document
  // changes that. inter_ready is cleared so that html gives 50942 unless the stream conversion
  // runs.
  f->active = f;
  f->inter_ready = 0;
  f->current = nullptr;
  if (f->raw.open != 0) druvfclose(&f->raw);
  if (f->converted.open != 0) druvfclose(&f->converted);
  if (key != nullptr) {
    // A null key keeps the current document. Otherwise advance decides, and any answer other than
    // kConvert is returned as is.
    if (const int rc = drgraw::advance(f->source, op, key); rc != drgraw::kConvert) return rc;
  }
  if (druvfopen(&f->raw, kDruvfRead) == nullptr) return fail(f);
  std::int16_t id = f->format;
  std::int32_t row = kDrgbNone;
  // Without 997 or programs, id is the preference's format and row stays 998.
  if (f->format == kDrgbRecognise || f->nprograms > 0) {
    if (drgbsrecog(kh, &f->raw, &id, &row, f->nprograms) != 0) {
      druepush(kh, 0, kDrgbErrRecog, plat::kKindError);
      return fail(f);
    }
  }
  // Closed here because each converter path opens the raw text again itself.
  druvfclose(&f->raw);

  const char* program = nullptr;
  // The first program whose row matches wins; later duplicates are never reached.
  for (std::int32_t i = 0; i < f->nprograms && program == nullptr; ++i)
    if (f->formats[i] == row) program = f->programs[i];

  DrgkEntry entry = nullptr;
  if (program == nullptr) {
    // An id without an entry, such as a PDF recognised as id 12, ends here: 51508 without
    // programs, otherwise the inner filter gets the document.
    if (drgbsentry(id, &entry) != 0) {
      if (f->nprograms == 0) {
        druepush(kh, 0, kDrgbErrNoConverter, plat::kKindError);
        return fail(f);
      }
      // Slot 6 of the datastore rewinds the source to offset 0 before the inner filter reads the
      // same document.
      if (drdslot<DrsxSeek>(f->source, kDrdClassDatastore, 6)(f->source, 0, 0) != 0) return fail(f);
      // A null key asks the inner filter for the current document. On success, every later
      // operation is forwarded to it.
      if (inner_op<DrgNext>(f, 2)(f->inner, nullptr, nullptr) == 0) {
        f->active = f->inner;
        return 0;
      }
      druepush(kh, 0, kDrgbErrRefused, plat::kKindError);
      return fail(f);
    }
    // Mode 2 applies only when an entry exists, including 999's null entry.
    if (f->mode == 2) {
      // Error count taken before the conversion, so reason_given sees only the entries that
      // drgbsstream adds.
      const int before = druecount(kh);
      if (drgbsstream(kh, &f->raw, &f->intermediate, &f->converted) != 0) {
        // The stream converter gives no reason of its own (at most what its
        // program said): the failure is the converter's, reported as the
        // conversion through files does.
        if (!reason_given(kh, before)) druepush(kh, 0, kDrgbErrConvert, plat::kKindInternal, {plat::arg_int(-1)});
        return fail(f);
      }
      // Reads now come from the converted text, and html may hand out the intermediate form.
      f->current = &f->converted;
      f->inter_ready = 1;
      return druvfopen(f->current, kDruvfRead) != nullptr ? 0 : fail(f);
    }
  }
  // drgbconvert runs the program when one was found and the entry otherwise.
  if (program != nullptr || entry != nullptr) {
    if (drgbconvert(f, entry, program) != 0) return fail(f);
    if (f->converted.open != 0) druvfclose(&f->converted);
    f->current = &f->converted;
  } else {
    // An id whose entry is null, such as 999, passes the raw text through unchanged.
    f->current = &f->raw;
  }
  return druvfopen(f->current, kDruvfRead) != nullptr ? 0 : fail(f);
}

int drgbread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  DrgbFilter* f = self(obj);
  if (f->active == nullptr) return 1;
  if (f->active == f->inner) return inner_op<DrgRead>(f, 3)(f->inner, buf, size, count);
  if (f->current == nullptr) return 1;
  // The size is narrowed to 16 bits before it is passed to druvfread.
  const int n = druvfread(f->current, buf, static_cast<std::int16_t>(size));
  if (n < 0) return 1;
  *count = n;
  // Zero bytes for a positive request means the end of the text: 2. A request for zero bytes gives
  // 0.
  return n == 0 && static_cast<std::int16_t>(size) > 0 ? 2 : 0;
}

int drgbseek(void* obj, std::int32_t offset, std::int32_t relative) {
  DrgbFilter* f = self(obj);
  if (f->active == nullptr) return 1;
  if (f->active == f->inner) return inner_op<DrgSeek>(f, 4)(f->inner, offset, relative);
  if (f->current == nullptr) return 1;
  // 0 seeks from the start; any non-zero origin seeks from the current position.
  return druvfseek(f->current, offset, relative == 0 ? 0 : 1) < 0 ? 1 : 0;
}

int drgbtell(void* obj, std::int32_t* pos) {
  DrgbFilter* f = self(obj);
  if (f->active == nullptr) return 1;
  if (f->active == f->inner) return inner_op<DrgTell>(f, 5)(f->inner, pos);
  if (f->current == nullptr) return 1;
  // A seek of 0 from the current position yields that position.
  const std::int32_t p = druvfseek(f->current, 0, 1);
  if (p < 0) return 1;
  *pos = p;
  return 0;
}

int drgbmode(void* obj, std::int32_t mode) {
  DrgbFilter* f = self(obj);
  // The stored mode takes effect at the next drgbnext.
  f->mode = mode;
  return inner_op<DrgMode>(f, 6)(f->inner, mode);
}

int drgbhtml(void* obj, DrgWriter* w) {
  DrgbFilter* f = self(obj);
  if (f->active == nullptr) return 1;
  if (f->active == f->inner) return inner_op<DrgHtml>(f, 7)(f->inner, w);
  if (f->inter_ready == 0) {
    return druepush(f->kh, 0, kDrgbErrNoHtml, plat::kKindError, {plat::arg_text(kNoIcf), plat::arg_text("")});
  }
  // Copied in 1999-byte pieces. A read error or an append failure stops the copy with 1, and the
  // text is closed on every path.
  if (druvfopen(&f->intermediate, kDruvfRead) == nullptr) return 1;
  char buf[kHtmlPiece];
  int rc = 0;
  for (;;) {
    const int n = druvfread(&f->intermediate, buf, kHtmlPiece);
    if (n < 0) rc = 1;
    if (n <= 0) break;
    if (w->append(w, buf, n) != 0) {
      rc = 1;
      break;
    }
  }
  druvfclose(&f->intermediate);
  return rc;
}

int drgbmark(void* obj, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w) {
  DrgbFilter* f = self(obj);
  if (f->active == nullptr) return 1;
  if (f->active == f->inner) {
    return inner_op<DrgMark>(f, 8)(f->inner, offsets, lengths, strengths, count, start, end, w);
  }
  // This filter's own text is marked up by drgamarkup, which receives the object itself.
  return drgamarkup(f->kh, obj, offsets, lengths, strengths, count, start, end, w);
}

int drgbclose(void* obj, std::int32_t code) {
  DrgbFilter* f = self(obj);
  int rc = 0;
  // Code 1 truncates both texts; every code is forwarded to the inner filter, and any failure
  // gives 1.
  if (code == 1) {
    if (druvftrunc(&f->raw, 1) != 0) rc = 1;
    if (druvftrunc(&f->converted, 1) != 0) rc = 1;
  }
  if (inner_op<DrgClose>(f, 9)(f->inner, code) != 0) rc = 1;
  return rc;
}

int drgbfree(void* obj) {
  DrgbFilter* f = self(obj);
  // The filter's own block is freed last, because the steps before it still use its fields.
  drop_programs(f);
  druvffree(&f->raw);
  druvffree(&f->converted);
  druvffree(&f->intermediate);
  if (f->inner != nullptr) inner_op<DrgFree>(f, 10)(f->inner);
  drumfree(f->kh, f->kh->heaps, f->heap, &f);
  return 0;
}
