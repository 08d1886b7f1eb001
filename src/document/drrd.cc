// The result-document writer, the highlight writer and the highlight buffer.
#include "document/drrd.h"

#include <cstring>
#include <string>

#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

// Opening a writer on a caller-named table, shared by both writers.

// Pushes the database's error for rc and `refused` naming the table, and
// closes the cursor.  Answers 1.
int open_failed(KernelHandle* kh, vci::CursorArea* cda, int rc, const char* table, int refused) {
  // Pushes the database's own message for rc first, so it sits beneath the refusal that names the
  // table; the cursor is closed only if VOPEN got as far as making one.
  druedb(kh, rc);
  if (cda->cursor != nullptr) VCLOSE(cda);
  // Marking the area closed is what drrdclose and drrhclose test: with kFnClose they neither write
  // nor close again, so a failed open is not closed twice.
  cda->function_code = vci::kFnClose;
  return druepush(kh, 0, refused, plat::kKindError, {plat::arg_text(table)});
}

// Checks `table` as a plain [owner.]name of the database (10009, then
// `refused`) before it goes into "INSERT INTO <table><rest>", which is
// parsed on cda.  0, or 1 with the errors pushed and cda closed.
int open_insert(KernelHandle* kh, vci::CursorArea* cda, const char* table, const char* rest, int refused) {
  // A null table is checked as "", so both messages still have a text to name.
  const char* name = table != nullptr ? table : "";
  // The length limit is the writer's table field with its NUL, which is what lets drrdopen copy
  // the name afterwards; the highlight writer is held to the same limit.
  if (!drudisname(name) || std::strlen(name) >= sizeof DrrdWriter::table) {
    druepush(kh, 0, kDrrdErrName, plat::kKindError, {plat::arg_text(name)});
    return druepush(kh, 0, refused, plat::kKindError, {plat::arg_text(name)});
  }
  const std::string sql = std::string("INSERT INTO ") + name + rest;
  int rc = VOPEN(cda, kh->connection);
  if (rc == 0) rc = VPARSE(cda, sql.c_str(), -1, 0, 2);
  return rc == 0 ? 0 : open_failed(kh, cda, rc, name, refused);
}

// The next capacity: x4 below 4 MiB, x2 from there.
std::int64_t grow(std::int64_t cap) { return cap < kDrrdQuad ? cap * 4 : cap * 2; }

// External type that binds the document to a column described as `type`.
int bind_type(std::int16_t type) {
  // LONG columns take a long, RAW and LONG RAW a long raw, CHAR a char, and every other described
  // type is bound as text.
  switch (type) {
    case vci::kTypeLong: return vci::kExtLong;
    case vci::kTypeLongRaw:
    case vci::kTypeRaw: return vci::kExtLongRaw;
    case vci::kTypeChar: return vci::kExtChar;
    default: return vci::kExtText;
  }
}

// Stores the collected document as one row: 0, or 1 with the database's
// message and 10005 pushed (the done flag stays clear).
int write_row(DrrdWriter* w) {
  KernelHandle* kh = w->kh;
  vci::CursorArea d{};
  std::int16_t type = 0;
  std::int32_t size = 0;
  // This cursor serves only to learn the document column's type for bind_type; it is closed before
  // the insert cursor is bound and executed.
  const std::string sel = std::string("SELECT document FROM ") + w->table;
  int rc = VOPEN(&d, kh->connection);
  if (rc == 0) rc = VPARSE(&d, sel.c_str(), -1, 0, 2);
  if (rc == 0) rc = VDESCR(&d, 1, &size, &type, nullptr, nullptr);
  if (d.cursor != nullptr) VCLOSE(&d);
  // With nothing appended, text is still null; binding a one-byte empty buffer with length used
  // (0) stores an empty document instead of passing a null pointer.
  static const char kEmpty[1] = {0};
  if (rc == 0) rc = VBNDRV(&w->cda, ":id", -1, &w->id, sizeof w->id, vci::kExtInteger);
  if (rc == 0)
    rc = VBNDRV(&w->cda, ":document", -1, w->text != nullptr ? w->text : const_cast<char*>(kEmpty), w->used,
                bind_type(type));
  if (rc == 0) rc = VEXN(&w->cda, 1, 0);
  if (rc == 0) rc = vcicommit(kh->connection);
  if (rc != 0) {
    druedb(kh, rc);
    return druepush(kh, 0, kDrrdErrWrite, plat::kKindError);
  }
  // Setting done is what stops drrdclose from writing the same row a second time.
  w->done = 1;
  return 0;
}

int hl_insert(DrrhWriter* w) {
  // The pending rows go out as one array execute, then a commit; pending is cleared even on
  // failure, so a failed batch is dropped rather than retried.
  if (w->pending == 0) return 0;
  int rc = VEXN(&w->cda, w->pending, 0);
  if (rc == 0) rc = vcicommit(w->kh->connection);
  w->pending = 0;
  if (rc != 0) {
    druedb(w->kh, rc);
    return druepush(w->kh, 0, kDrrdErrHlInsert, plat::kKindError);
  }
  return 0;
}

}  // namespace

DrrdWriter* drrdcreate(KernelHandle* kh, plat::Heap* heap, std::uint8_t mode) {
  return drdobjnew<DrrdWriter>(kh, heap, [mode](DrrdWriter& w) {
    w.tmpl = DrdTemplate{kDrrdClassDocWriter, 1, nullptr};
    w.open = drrdopen;
    w.append = drrdappend;
    w.close = drrdclose;
    w.mode = mode;
    // kFnClose means no cursor is open; drrdclose relies on it when open was never called or
    // failed.
    w.cda.function_code = vci::kFnClose;
  });
}

int drrdopen(DrrdWriter* w, const char* table, std::int32_t id) {
  KernelHandle* kh = w->kh;
  if (open_insert(kh, &w->cda, table, " (id, document) VALUES (:id, :document)", kDrrdErrOpen) != 0) return 1;
  w->id = id;
  // The name fits because open_insert refused any name as long as the field or longer.
  std::strcpy(w->table, table);
  return 0;
}

int drrdappend(DrrdWriter* w, const char* bytes, std::int32_t len) {
  KernelHandle* kh = w->kh;
  // A document given up (or completed) takes no further pieces: one with a
  // hole in it is never stored.
  if (w->done != 0) return w->mode == 1 ? kDrrdComplete : druepush(kh, 0, kDrrdErrWrite, plat::kKindError);
  // In mode 0 a single piece beyond the maximum ends the document: done is set, so later pieces
  // are refused and close stores nothing.
  if (w->mode == 0 && len > kDrrdMaxDoc) {
    w->done = 1;
    return druepush(kh, 0, kDrrdErrWrite, plat::kKindError);
  }
  // The sum is taken in 64 bits so used plus len cannot wrap before it is compared.
  const std::int64_t need = static_cast<std::int64_t>(w->used) + len;
  if (need > w->capacity) {
    // Growth starts at kDrrdFirst. Following grow's rule, a 1 MiB buffer needing 3 MiB goes to 4
    // MiB, and a 4 MiB buffer needing 5 MiB goes to 8 MiB; the result is then clipped to
    // kDrrdMaxDoc.
    std::int64_t cap = w->capacity == 0 ? kDrrdFirst : w->capacity;
    while (cap < need && cap < kDrrdMaxDoc) cap = grow(cap);
    if (cap > kDrrdMaxDoc) cap = kDrrdMaxDoc;
    // Even the maximum cannot hold it. Mode 1 stores what was collected before this piece and
    // answers kDrrdComplete, as later appends will; mode 0 pushes 10005, and the document is never
    // stored.
    if (need > cap) {
      w->done = 1;
      if (w->mode == 1) {
        if (write_row(w) != 0) return 1;
        return kDrrdComplete;
      }
      return druepush(kh, 0, kDrrdErrWrite, plat::kKindError);
    }
    void* p = drumrealloc(kh, kh->heaps, w->heap, w->text, static_cast<std::size_t>(cap), DRUM_HERE);
    // On a failed reallocation done is set, so close stores nothing; 1 is answered with nothing
    // pushed here.
    if (p == nullptr) {
      w->done = 1;
      return 1;
    }
    w->text = static_cast<char*>(p);
    w->capacity = static_cast<std::int32_t>(cap);
  }
  if (len > 0) std::memcpy(w->text + w->used, bytes, static_cast<std::size_t>(len));
  w->used += len;
  w->done = 0;
  return 0;
}

int drrdclose(DrrdWriter* w) {
  KernelHandle* kh = w->kh;
  int result = 0;
  // A row is written at close only while the document is still open and the cursor exists, so a
  // given-up or already stored document is not written again.
  if (w->done == 0 && w->cda.function_code != vci::kFnClose && write_row(w) != 0)
    result = druepush(kh, 0, kDrrdErrWrite, plat::kKindError);
  if (w->cda.function_code != vci::kFnClose) VCLOSE(&w->cda);
  if (w->text != nullptr) drumfree(kh, kh->heaps, w->heap, &w->text);
  // This frees the writer itself; the caller's pointer must not be used afterwards.
  drumfree(kh, kh->heaps, w->heap, &w);
  return result;
}

DrrhWriter* drrhcreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrrhWriter>(kh, heap, [](DrrhWriter& w) {
    w.tmpl = DrdTemplate{kDrrdClassHighlight, 1, nullptr};
    w.open = drrhopen;
    w.add = drrhadd;
    w.close = drrhclose;
    w.rows = kDrrhRows;
    w.cda.function_code = vci::kFnClose;
  });
}

int drrhopen(DrrhWriter* w, const char* table, std::int32_t id) {
  KernelHandle* kh = w->kh;
  if (open_insert(kh, &w->cda, table, " (id, offset,   length, strength) VALUES(:id, :offset, :length, :strength)",
                  kDrrdErrHlOpen) != 0)
    return 1;
  // The arrays are bound once at open, and each hl_insert executes their first pending entries.
  int rc = VBNDRA(&w->cda, ":id", -1, w->ids, sizeof(std::int32_t), vci::kExtInteger);
  if (rc == 0) rc = VBNDRA(&w->cda, ":offset", -1, w->offsets, sizeof(std::int32_t), vci::kExtInteger);
  if (rc == 0) rc = VBNDRA(&w->cda, ":length", -1, w->lengths, sizeof(std::int32_t), vci::kExtInteger);
  if (rc == 0) rc = VBNDRA(&w->cda, ":strength", -1, w->strengths, sizeof(std::int32_t), vci::kExtInteger);
  if (rc != 0) return open_failed(kh, &w->cda, rc, table, kDrrdErrHlOpen);
  // Every row shares the document's id, so all id slots are filled here once.
  for (std::int32_t& i : w->ids) i = id;
  return 0;
}

int drrhadd(void* obj, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
            const std::int32_t* strengths) {
  auto* w = static_cast<DrrhWriter*>(obj);
  for (std::int32_t i = 0; i < n; ++i) {
    w->offsets[w->pending] = offsets[i];
    w->lengths[w->pending] = lengths[i];
    w->strengths[w->pending] = strengths != nullptr ? strengths[i] : 0;
    // When the batch is full it is flushed; if that fails, the rest of this call's entries are
    // dropped.
    if (++w->pending == w->rows && hl_insert(w) != 0) return druepush(w->kh, 0, kDrrdErrHlInsert, plat::kKindError);
  }
  return 0;
}

int drrhclose(DrrhWriter* w) {
  KernelHandle* kh = w->kh;
  int result = 0;
  if (w->cda.function_code != vci::kFnClose) {
    // The last, partial batch is flushed only when open succeeded.
    if (hl_insert(w) != 0) result = druepush(kh, 0, kDrrdErrHlInsert, plat::kKindError);
    VCLOSE(&w->cda);
  }
  drumfree(kh, kh->heaps, w->heap, &w);
  return result;
}

DrrhiBuffer* drrhicreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrrhiBuffer>(kh, heap, [](DrrhiBuffer& b) {
    b.tmpl = DrdTemplate{kDrrdClassHighlight, 1, nullptr};
    b.clear = drrhiclear;
    b.add = drrhiadd;
    b.destroy = drrhidestroy;
  });
}

int drrhiclear(DrrhiBuffer* b) {
  // Only the count is reset; later adds overwrite the old entries.
  b->count = 0;
  return 0;
}

int drrhiadd(void* obj, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
             const std::int32_t* strengths) {
  auto* b = static_cast<DrrhiBuffer*>(obj);
  // Entries past kDrrhiMax are dropped without an error, and 0 is still answered.
  for (std::int32_t i = 0; i < n && b->count < kDrrhiMax; ++i, ++b->count) {
    b->offsets[b->count] = offsets[i];
    b->lengths[b->count] = lengths[i];
    b->strengths[b->count] = strengths != nullptr ? strengths[i] : 0;
  }
  return 0;
}

int drrhidestroy(DrrhiBuffer* b) {
  KernelHandle* kh = b->kh;
  drumfree(kh, kh->heaps, b->heap, &b);
  return 0;
}
