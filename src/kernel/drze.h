// The row buffer: columns by rows for array insert and array fetch.
//
// A whole batch of rows is bound and executed in one call (drzeinsert) or
// defined and fetched in one call (drzefetch).  All values of one column lie
// in one contiguous, 4-byte aligned slice, and all columns share one block:
//
//   column 0: data (N x size) | pad | lengths (N x u16) | pad | indicators (N x s16) | pad
//   column 1: data ...
//
// Each slice starts on the next 4-byte boundary after the one before; the
// block holds N x (size + 4) + 9 bytes per column, the 9 covering the three
// alignments (at most 3 bytes each).  The record, its per-column arrays and
// the block are allocated once, from the request heap.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// One column handed to drzebuf.
struct DrzeColumn {
  const char* name;   // bind name: a colon and the column name (kept by pointer)
  std::uint8_t type;  // external type (1, 3, 5, 24, 68, 94, 95)
  std::int32_t size;  // element size in bytes
};

// The row buffer.
struct DrzeBuffer {
  std::int32_t capacity;      // N, rows per batch
  std::int32_t processed;     // rows the database reported for the last insert or fetch
  std::int32_t filled;        // rows placed in the buffer and not yet sent
  std::int32_t columns;       // K
  unsigned char* block;       // one allocation holding every column's slices
  const char** names;         // bind name of each column
  std::int32_t* sizes;        // element size of each column (-1: bind without lengths)
  std::int32_t* types;        // external type of each column
  unsigned char** data;       // N x size bytes of values per column
  std::uint16_t** lengths;    // N value lengths per column
  std::int16_t** indicators;  // N indicators per column (-1 null, 0 value present)
};

// drzebuf: a row buffer for `rows` rows of the `count` columns described by
// `cols`, stored at *out.  Raises 10900 when memory runs out (or the sizes
// describe a block too large to hold); callers hold an error frame.
void drzebuf(KernelHandle* kh, DrzeBuffer** out, int rows, const DrzeColumn* cols, int count);

// drzefree: frees the block, the per-column arrays and the record; clears
// *buf.  0 (also for a null *buf).
int drzefree(KernelHandle* kh, DrzeBuffer** buf);

// drzeinsert: binds every column by name as an array and executes the
// parsed INSERT of `cursor` for the filled rows.  0 with processed set and
// filled 0.  1 with the database's message pushed: none of the rows of this
// batch stays (they go in as one unit), rows of earlier batches not yet
// committed stay, and filled is left as it was.
int drzeinsert(KernelHandle* kh, vci::CursorArea* cursor, DrzeBuffer* buf);

// drzefetch: defines every column by position over its slices, executes the
// parsed SELECT of `cursor` and fetches up to N rows.  0 with processed =
// the rows fetched by this call (also when the rows ran out) and filled 0;
// 1 with the database's message pushed.
int drzefetch(KernelHandle* kh, vci::CursorArea* cursor, DrzeBuffer* buf);
