// The block buffer (drub): an append-only store of short NUL-terminated
// texts, and of small records, in a chain of equal blocks.
//
// Callers add many short texts (attribute values, words, keys) and keep the
// addresses they get back, which stay valid until the buffer is reset with
// freeing, or destroyed.  Resetting without freeing lets a buffer be filled
// again and again without new allocations: the blocks are reused in chain
// order.  The list managers and the word expansion also reserve records of
// n bytes in a buffer (drubreserve).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_handle.h"

struct DrubBlock;  // one block: link to the next block, then the text area (drub.cc)

// A block buffer.  Made by drubcreate, released by drubdestroy.
struct DrubBuffer {
  std::intptr_t word;        // caller word, stored and not interpreted
  std::uint32_t largest;     // most bytes one text may take, terminator included
  std::uint32_t block_size;  // bytes of text area per block
  std::uint32_t blocks;      // number of blocks allocated
  char* pos;                 // where the next text goes in the current block
  char* end;                 // end of the current block's text area
  plat::Heap* heap;          // heap of the blocks and the record
  KernelHandle* kh;          // kernel handle of the creator
  DrubBlock* first;          // first block of the chain
  DrubBlock* current;        // current block; null before the first block is taken
};

inline constexpr std::uint32_t kDrubDefaultBlock = 4096;  // block size for 0
inline constexpr std::uint32_t kDrubDefaultLargest = 64;  // largest string for 0

// Makes an empty buffer (no block yet) in `heap`.  A block size of 0 means
// 4096, a largest string of 0 means 64.  The buffer or null: 10900 pushed
// when memory is exhausted, internal error 50000 (kind 2, largest string
// and block size) when the largest string exceeds the block size.
DrubBuffer* drubcreate(KernelHandle* kh, plat::Heap* heap, std::uint32_t largest, std::intptr_t word,
                       std::uint32_t block_size);

// Copies `text` with its terminator into the buffer.  The address of the
// copy, or null: 10900 pushed when a needed block cannot be allocated;
// internal error 50011 (kind 2, the text's size and the largest string)
// when the text with its terminator is longer than the largest string (it
// is refused, never written past the block).
char* drubadd(DrubBuffer* buf, const char* text);

// Reserves `n` bytes for a record: at the write position raised to a
// multiple of `align` (4 unless the record needs more), or at the start of
// the next block (drubblock) when fewer than n bytes are left after it.
// The record is not cleared and stays valid until the buffer is reset with
// freeing or destroyed.  Null when n exceeds the block size (nothing
// pushed) or a block cannot be allocated (10900 pushed).
void* drubreserve(DrubBuffer* buf, std::size_t n, std::size_t align = 4);

// Empties the buffer.  free_flag 1 frees every block and sets the block
// count to 0; any other value keeps the blocks for the following additions,
// in chain order.  Texts added before a reset must not be used after it.
void drubreset(DrubBuffer* buf, int free_flag);

// Makes the next block of the chain current (allocating and chaining a new
// one when the chain ends there) and puts the write position at its start.
// 0; 1 with 10900 pushed.
int drubblock(DrubBuffer* buf);

// Frees every block and clears the chain; the record stays usable.
void drubfreeall(DrubBuffer* buf);

// Frees every block, then the record.  A null buffer is accepted.
void drubdestroy(DrubBuffer* buf);
