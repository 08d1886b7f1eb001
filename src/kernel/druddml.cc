// The DML builders over a table description: drudinsert, drudbind,
// drudbindn, drudselect, drudselbind, drudquery, drudfetch (see drud.h).
//
// The insert's placeholders are ":v0", ":v1", ... in column order; the
// select's are whatever the caller's where text holds, found by scanning
// the statement for ':'.  Either way the placeholder list points into the
// caller's statement buffer, so binds name the placeholders exactly as the
// statement writes them.
#include <cstring>

#include "kernel/drud.h"
#include "kernel/drud_internal.h"
#include "kernel/drue.h"

namespace {

// Source module named in the 50100 and 50600 errors pushed from these builders.
constexpr const char* kSrc = "src\\dr\\dru\\druddml";

// Number of columns of a description; 50600 (kind 0) when it has none, and
// 50610 for a table or column name that is not a plain name.
int columns(KernelHandle* kh, const DrudTable* t, std::int32_t* n) {
  // An empty description is a caller's misuse, so it gets the internal error 50600 rather than a
  // name error.
  if (t->columns == nullptr || t->columns[0].name == nullptr)
    return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
  // The table name is checked first, so it is the name reported when both it and a column are bad.
  const char* bad = drudisname(t->name) ? nullptr : t->name;
  *n = 0;
  // Counts the columns up to the entry whose name is null, remembering only the first bad column
  // name.
  for (const DrudColumn* c = t->columns; c->name != nullptr; ++c, ++*n)
    if (bad == nullptr && !drudisname(c->name)) bad = c->name;
  // A null table name makes drudisname fail while `bad` stays null, so 50610 is pushed with an
  // empty text.
  if (bad != nullptr || t->name == nullptr)
    return druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(bad != nullptr ? bad : "")});
  return 0;
}

}  // namespace

int drudinsert(KernelHandle* kh, DrudTable* t, DrudPlaceholder* list, char* buf, std::size_t size,
               vci::CursorArea* cda) {
  std::int32_t n = 0;
  if (columns(kh, t, &n) != 0) return 1;
  DrudBuilder b(kh, buf, size, kSrc);
  // With table T and columns A and B, these pieces give "insert into T (A,B) values(:v0,:v1)".
  b.add("insert into %s (%s", {plat::arg_text(t->name), plat::arg_text(t->columns[0].name)});
  for (std::int32_t i = 1; i < n; ++i) b.add(",%s", {plat::arg_text(t->columns[i].name)});
  b.add(") values(:v0");
  for (std::int32_t i = 1; i < n; ++i) b.add(",:v%d", {plat::arg_int(i)});
  b.add(")");
  if (b.finish(__LINE__) != 0) return 1;
  // Names are plain names, so every ':' opens one of the placeholders,
  // which run to the next ',' or ')'.
  std::int32_t k = 0;
  // The count check keeps `list` to n entries, one per column, so the caller's list needs room for
  // n.
  for (char* p = std::strchr(buf, ':'); p != nullptr && k < n; p = std::strchr(p + 1, ':'))
    list[k++] = DrudPlaceholder{p, static_cast<std::int32_t>(std::strcspn(p, ",)"))};
  // The column count is kept only once the statement is built; drudbind and drudbindn bind that
  // many values.
  t->count = n;
  if (VPARSE(cda, buf, -1, 0, 2) != 0) return druedb(kh, cda->return_code);
  return 0;
}

int drudbind(KernelHandle* kh, const DrudTable* t, const DrudPlaceholder* list, const std::int32_t* sizes,
             void* const* values, vci::CursorArea* cda) {
  for (std::int32_t i = 0; i < t->count; ++i) {
    // Placeholder, size, value and external type all come from the same column index i.
    if (VBNDRV(cda, list[i].text, list[i].length, values[i], sizes[i], t->columns[i].exttype) != 0)
      return druedb(kh, cda->return_code);
  }
  if (VEXN(cda, 1, 0) != 0) return druedb(kh, cda->return_code);
  return 0;
}

int drudbindn(KernelHandle* kh, const DrudTable* t, const DrudPlaceholder* list, const std::int32_t* sizes,
              std::int16_t* const* indicators, void* const* values, std::int32_t rows, vci::CursorArea* cda) {
  for (std::int32_t i = 0; i < t->count; ++i) {
    // Without indicators each column binds a null indicator; `rows` then sets how many array rows
    // one execution sends.
    if (VBNDRA(cda, list[i].text, list[i].length, values[i], sizes[i], t->columns[i].exttype, -1,
               indicators != nullptr ? indicators[i] : nullptr) != 0)
      return druedb(kh, cda->return_code);
  }
  if (VEXN(cda, rows, 0) != 0) return druedb(kh, cda->return_code);
  return 0;
}

int drudselect(KernelHandle* kh, DrudTable* t, DrudPlaceholder* list, char* buf, std::size_t size, const char* where,
               const char* order, vci::CursorArea* cda, std::int32_t* count) {
  std::int32_t n = 0;
  if (columns(kh, t, &n) != 0) return 1;
  DrudBuilder b(kh, buf, size, kSrc);
  b.add("select %s", {plat::arg_text(t->columns[0].name)});
  for (std::int32_t i = 1; i < n; ++i) b.add(",%s", {plat::arg_text(t->columns[i].name)});
  b.add(" from %s ", {plat::arg_text(t->name)});
  // The trailing space after the where text ends its last placeholder for the scan below.
  if (where != nullptr && where[0] != '\0') b.add("where %s ", {plat::arg_text(where)});
  if (order != nullptr && order[0] != '\0') b.add("order by %s", {plat::arg_text(order)});
  if (b.finish(__LINE__) != 0) return 1;
  t->count = n;
  if (VPARSE(cda, buf, -1, 0, 2) != 0) return druedb(kh, cda->return_code);
  std::int32_t found = 0;
  // For where "id = :k", the statement holds ":k " and the entry is ":k" with length 2. `list`
  // needs an entry for every ':' in the statement, because the scan has no cap.
  for (char* p = std::strchr(buf, ':'); p != nullptr; p = std::strchr(p + 1, ':')) {
    const char* end = std::strchr(p, ' ');
    const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    list[found++] = DrudPlaceholder{p, static_cast<std::int32_t>(len)};
  }
  // `count` may be null, as drudquery passes it.
  if (count != nullptr) *count = found;
  return 0;
}

int drudselbind(KernelHandle* kh, const DrudTable* t, const DrudPlaceholder* list, const std::int32_t* sizes,
                void* const* values, std::int32_t count, vci::CursorArea* cda) {
  for (std::int32_t i = 0; i < count; ++i) {
    // The i-th placeholder takes the external type of column i, so the where placeholders must
    // follow the column order.
    if (VBNDRV(cda, list[i].text, list[i].length, values[i], sizes[i], t->columns[i].exttype) != 0)
      return druedb(kh, cda->return_code);
  }
  if (VEXN(cda, 1, 0) != 0) return druedb(kh, cda->return_code);
  return 0;
}

int drudquery(KernelHandle* kh, DrudTable* t, DrudPlaceholder* list, char* buf, std::size_t size, const char* where,
              const char* order, const std::int32_t* sizes, void* const* values, std::int32_t count,
              vci::CursorArea* cda) {
  if (drudselect(kh, t, list, buf, size, where, order, cda, nullptr) != 0) return 1;
  // The bind count is the caller's `count`, not the number of placeholders the select found.
  return drudselbind(kh, t, list, sizes, values, count, cda);
}

int drudfetch(KernelHandle* kh, const DrudTable* t, const std::int32_t* sizes, void* const* bufs, std::int32_t nbufs,
              vci::CursorArea* cda) {
  // drudselect stored this count, so it must have run on this description first.
  const std::int32_t cols = t->count;
  if (cols < 1) return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
  // Each row takes `cols` consecutive buffers. With nbufs 7 and cols 3, rows start at 0 and 3, and
  // the last buffer is left unused.
  for (std::int32_t row = 0; row + cols <= nbufs; row += cols) {
    for (std::int32_t i = 0; i < cols; ++i) {
      // Define positions are one-based, while the column and buffer indexes are zero-based.
      if (VDEFIN(cda, i + 1, bufs[row + i], sizes[i], t->columns[i].exttype) != 0) return druedb(kh, cda->return_code);
    }
    if (VFETCH(cda) != 0) {
      // 1403 means no more rows, so 2 is returned and no error is pushed.
      if (cda->return_code == 1403) return 2;
      return druedb(kh, cda->return_code);
    }
  }
  return 0;
}
