// The virtual file (druvf): the in-memory stream through which datastores,
// filters and the HTML renderer hand a document's text to each other.
//
// A virtual file either holds the text itself in a chain of 2048-byte
// blocks that grows with each write, or reads on demand from a source
// object (the policy's datastore) without copying.  The same read and seek
// calls serve both kinds, so a filter need not know where its input lives.
// The record is embedded in its owner and initialised in place.
//
// Counts and results of read, write and close are signed 16-bit values (at
// most 32767 bytes per call); -1 is failure with the error pushed.  A
// count outside 0..32767 is never wrapped: reads take at most 32767 bytes,
// writes of more are refused.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

// The three operations a source object offers a virtual file (its slots 5,
// 6 and 7).  read: 0 more may follow (with *delivered bytes), 2 end of the
// text (that call delivers nothing), anything else a failure with its error
// pushed.  seek: origin 0 start, 1 current; 0 or failure.  tell: 0 with
// the position, or failure.
using DruvfReadOp = int (*)(void* object, void* buffer, std::int32_t count, std::int32_t* delivered);
using DruvfSeekOp = int (*)(void* object, std::int32_t offset, int origin);
using DruvfTellOp = int (*)(void* object, std::int32_t* position);

// A source object and its operations; the owner fills it from its
// datastore.
struct DruvfSource {
  void* object;      // the datastore object passed to each operation
  DruvfReadOp read;  // slot 5
  DruvfSeekOp seek;  // slot 6
  DruvfTellOp tell;  // slot 7
};

inline constexpr std::int32_t kDruvfBlock = 2048;  // bytes per block

// One block of a block-chain file.
struct DruvfBlock {
  DruvfBlock* next;                 // next block, null at the end of the chain
  std::int32_t capacity;            // bytes in data (the block size)
  std::int32_t start;               // file position of data[0]: previous start + capacity
  unsigned char data[kDruvfBlock];  // the bytes, zero-filled when the block is made
};

// A virtual file.
struct Druvf {
  KernelHandle* kh;         // kernel handle of the owner
  plat::Heap* heap;         // heap of the blocks
  std::int16_t open;        // 1 while open
  std::int16_t mode;        // 0 read, 1 rewrite, 4 write from empty; kept after closing
  DruvfSource source;       // source operations; source.read null for a block-chain file
  std::int32_t size;        // bytes of data held (block-chain files)
  std::int32_t block_size;  // 2048
  DruvfBlock* first;        // first block
  DruvfBlock* current;      // current block; null: nothing current (at the end when blocks exist)
  std::int32_t offset;      // position within the current block
};

inline constexpr std::int16_t kDruvfRead = 0;          // mode: read
inline constexpr std::int16_t kDruvfRewrite = 1;       // mode: overwrite from the start, size kept
inline constexpr std::int16_t kDruvfWrite = 4;         // mode: write from empty
inline constexpr std::int32_t kDruvfMaxCount = 32767;  // most bytes per read or write

// Initialises `vf` in place: closed, mode 0, size 0, no blocks, nothing
// current; reading from `source` when it is not null (it is copied).  0.
int druvfinit(Druvf* vf, KernelHandle* kh, plat::Heap* heap, const DruvfSource* source);

// Opens the file in `mode` (0, 1 or 4) at position 0; mode 4 sets the size
// to 0 (the blocks stay and are overwritten), mode 1 keeps it.  The file,
// or null with an internal error (kind 0) pushed: 51503 another mode, 51504
// already open, 51505 a source-backed file last opened in a mode other than
// 0; or the source's own error when positioning it fails.
Druvf* druvfopen(Druvf* vf, int mode);

// Reads up to `count` bytes (at most 32767) into `buffer`: the bytes
// delivered, 0 at the end, or -1: 51506 when the file is not open in mode
// 0, 51507 for a negative count, or a failing source.
int druvfread(Druvf* vf, void* buffer, std::int32_t count);

// Writes `count` bytes at the position, growing the chain as needed: the
// count, or -1: 51506 when the file is not open in mode 1 or 4 or has a
// source, 51507 for a count outside 0..32767 (nothing written), 10900 when
// a block cannot be allocated (what was written stays).
int druvfwrite(Druvf* vf, const void* data, std::int32_t count);

// Moves the position to `offset` from origin 0 start, 1 current, 2 end: the
// new position, or -1 (51507 for another origin or a position beyond 2^31 -
// 1; 10900; a failing source).  A block-chain file seeked beyond its size
// grows to that size with zero bytes.  A source-backed file seeked from its
// end is read to its end (the offset ignored) and answers its length.
std::int32_t druvfseek(Druvf* vf, std::int32_t offset, int origin);

// Closes the file; a block-chain file is rewound and the blocks after the
// one holding its last byte are freed.  The data stays and can be read
// again after reopening in mode 0.  0.
int druvfclose(Druvf* vf);

// With how 1, frees the blocks after the one holding the last byte; any
// other value does nothing.  0.
int druvftrunc(Druvf* vf, int how);

// Closes the file and frees all its blocks; a null file is accepted.  0.
int druvffree(Druvf* vf);

// Appends a zero-filled block after the current one (after the last block
// when nothing is current, or as the first block) and makes it current at
// offset 0.  0; 1 with 10900 pushed.
int druvfblock(Druvf* vf);
