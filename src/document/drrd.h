// Writers of the policy test driver's output into caller-named tables:
// the result-document writer (class 16) collects one document in memory
// and stores it as one row (id, document); the highlight writer (class 12)
// inserts highlight rows (id, offset, length, strength) 512 at a time; the
// highlight buffer (class 12) keeps up to 10000 highlights for a filter's
// mark operation.  Table names are checked as plain names ([owner.]table,
// either part a plain or a quoted name; drudisname) before they are
// formatted into a statement.
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

inline constexpr std::uint32_t kDrrdClassDocWriter = 16;
inline constexpr std::uint32_t kDrrdClassHighlight = 12;

inline constexpr int kDrrdErrOpen = 10004;      // (table) the document writer cannot open
inline constexpr int kDrrdErrWrite = 10005;     // the document cannot be stored
inline constexpr int kDrrdErrHlOpen = 10007;    // (table) the highlight writer cannot open
inline constexpr int kDrrdErrHlInsert = 10008;  // the highlight rows cannot be inserted
inline constexpr int kDrrdErrName = 10009;      // (table) not a plain table name

inline constexpr std::int32_t kDrrdMaxDoc = 67108864;  // 64 MiB
inline constexpr std::int32_t kDrrdFirst = 16384;      // first buffer
inline constexpr std::int32_t kDrrdQuad = 4194304;     // growth x4 below, x2 from here
inline constexpr int kDrrdComplete = 6;                // mode 1: the document is complete
inline constexpr int kDrrhRows = 512;                  // highlight rows per array insert
inline constexpr std::uint32_t kDrrhiMax = 10000;      // highlights a buffer holds

struct DrrdWriter;
struct DrrdWriter {
  DrdTemplate tmpl;  // class 16, object 1
  int (*open)(DrrdWriter* w, const char* table, std::int32_t id);
  int (*append)(DrrdWriter* w, const char* bytes, std::int32_t len);
  int (*close)(DrrdWriter* w);
  KernelHandle* kh;
  plat::Heap* heap;
  vci::CursorArea cda;
  std::int32_t id;
  char* text;
  std::int32_t used;
  std::int32_t capacity;
  std::int32_t done;
  std::uint8_t mode;
  char table[65];
};

struct DrrhWriter;
struct DrrhWriter {
  DrdTemplate tmpl;  // class 12, object 1
  int (*open)(DrrhWriter* w, const char* table, std::int32_t id);
  int (*add)(void* w, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
             const std::int32_t* strengths);
  int (*close)(DrrhWriter* w);
  KernelHandle* kh;
  plat::Heap* heap;
  vci::CursorArea cda;
  std::int32_t rows;
  std::int32_t offsets[kDrrhRows];
  std::int32_t ids[kDrrhRows];
  std::int32_t lengths[kDrrhRows];
  std::int32_t strengths[kDrrhRows];
  std::int32_t pending;
};

struct DrrhiBuffer;
struct DrrhiBuffer {
  DrdTemplate tmpl;  // class 12, object 1
  int (*clear)(DrrhiBuffer* b);
  int (*add)(void* b, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
             const std::int32_t* strengths);
  int (*destroy)(DrrhiBuffer* b);
  KernelHandle* kh;
  plat::Heap* heap;
  std::int32_t offsets[kDrrhiMax];
  std::int32_t lengths[kDrrhiMax];
  std::int32_t strengths[kDrrhiMax];
  std::uint32_t count;
};

// Result-document writer (mode 1: a document past 64 MiB is stored cut, kDrrdComplete); null after
// 10900.
DrrdWriter* drrdcreate(KernelHandle* kh, plat::Heap* heap, std::uint8_t mode);
// Document writer: open on `table` for document `id`, append a piece, close (storing the row) and
// free.
int drrdopen(DrrdWriter* w, const char* table, std::int32_t id);
int drrdappend(DrrdWriter* w, const char* bytes, std::int32_t len);
int drrdclose(DrrdWriter* w);

// Highlight writer: rows (id, offset, length, strength) inserted 512 at a time; null after 10900.
DrrhWriter* drrhcreate(KernelHandle* kh, plat::Heap* heap);
// Highlight writer: open on `table` for document `id`, add n highlights, close (flushing) and free.
int drrhopen(DrrhWriter* w, const char* table, std::int32_t id);
int drrhadd(void* w, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
            const std::int32_t* strengths);
int drrhclose(DrrhWriter* w);

// Highlight buffer of up to 10000 highlights; null after 10900.
DrrhiBuffer* drrhicreate(KernelHandle* kh, plat::Heap* heap);
// Highlight buffer: empty it, add n highlights, free it.
int drrhiclear(DrrhiBuffer* b);
int drrhiadd(void* b, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
             const std::int32_t* strengths);
int drrhidestroy(DrrhiBuffer* b);
