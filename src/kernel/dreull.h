// The light-weight list manager (dreull, list-manager type 2).
//
// Keeps many disjoint growing lists as chains of chunks carved from one
// block buffer, so that thousands of small lists cost no allocation each
// and are all released at once with the manager.  Chunk sizes within a
// list follow a fixed progression the posting-list code relies on: the
// first chunk size (12 by default), then 8 bytes more for each next chunk
// while the previous one was smaller than 1024 bytes, then that size for
// good (12, 20, 28, ..., 1020, 1028, 1028, ...).  A chunk of size s gives
// the caller s - 4 usable bytes.
#pragma once

#include <cstdint>

#include "kernel/dreul.h"
#include "kernel/drub.h"

struct DreullChunk;  // a chunk: link to the next chunk, then the caller's data (dreull.cc)

// A list head, carved from the manager's block buffer.
struct DreullList {
  DreullChunk* first;    // first chunk, null for an empty list
  DreullChunk* current;  // current chunk of reading or appending
  std::int32_t state;    // writing: size of the current chunk; reading: minus that size
};

// The light-weight list manager.
//
// Besides the bytes it holds, the manager keeps the bytes the same carving
// would hold with 4-byte pointers (bytes_counted): the manager head, the
// list heads and the chunks at their sizes in that layout (72, 12 and the
// chunk's size: its 4-byte link and its usable bytes), carved at 4-byte
// boundaries into blocks of the same size.  The indexing loop compares
// that figure with the engine's memory limit, whose default was set for
// that layout: with 8-byte links and list heads of 24 bytes the same lists
// take about a third more, and a batch would hold fewer documents than the
// limit means on one build than on another.
struct DreullManager {
  DreulManager base;             // type 2, name, description, method slots
  std::int32_t bytes_held;       // block size x blocks of the block buffer, refreshed on each carve
  DrubBuffer* buffer;            // block buffer holding the manager, the list heads and the chunks
  std::uint16_t first_size;      // size of a list's first chunk
  std::uint16_t max_growing;     // chunks grow while smaller than this: 1024
  std::uint16_t growth;          // growth per chunk: 8
  std::int32_t bytes_counted;    // block size x blocks of the 4-byte-pointer layout, refreshed on each carve
  std::uint32_t counted_blocks;  // blocks of that layout
  std::uint32_t counted_used;    // bytes of its last block in use
};

// Sizes of the 4-byte-pointer layout that bytes_counted follows.
inline constexpr std::uint32_t kDreullCountedManager = 72;  // the manager head
inline constexpr std::uint32_t kDreullCountedList = 12;     // a list head: two links and the state
inline constexpr std::uint32_t kDreullCountedAlign = 4;     // carving boundary

inline constexpr std::uint16_t kDreullFirstSize = 12;  // first chunk size for 0
inline constexpr std::uint16_t kDreullMaxGrowing = 1024;
inline constexpr std::uint16_t kDreullGrowth = 8;
inline constexpr std::uint16_t kDreullOverhead = 4;  // chunk size minus usable bytes

// Constructor of type 2 (called by dreulcreate): makes the block buffer in
// `heap` and carves the manager from it.  0 with *out set; 1 with *out null:
// 10900 when memory is exhausted, internal error 50600 (kind 0) when the
// manager cannot be carved or the first chunk size is below 4 (it would
// leave a negative usable size).
int dreullcreate(KernelHandle* kh, plat::Heap* heap, const DreulSettings* settings, DreulManager** out);

// Slot 0: destroys the block buffer, and with it every list and the manager.
// 0.
int dreullfree(DreulManager* manager);

// Slot 3: opens a list (*out, OUT).
//   read set:   a list without chunks (or none) gives 2; otherwise the list
//               is rewound for reading.
//   read clear: with no list, a new empty list is carved (50600, kind 0,
//               and 1 when it cannot be); with a list that has chunks, the
//               list is prepared for appending so the next chunk continues
//               the size progression; a list without chunks is returned
//               unchanged.
// 0, 1 or 2.
int dreullopen(KernelHandle* kh, DreulManager* manager, DreullList* list, int read, DreullList** out);

// Slot 5: the next chunk of a list: *usable (OUT) its usable size and *data
// (OUT) the address of its data.  Reading: the first or next chunk, 2 past
// the last.  Writing: a new chunk is carved (50600, kind 0, and 1 when it
// cannot be), linked at the end and made current; the caller fills it.
// 0, 1 or 2.
int dreullnext(KernelHandle* kh, DreulManager* manager, DreullList* list, std::uint16_t* usable, void** data);
