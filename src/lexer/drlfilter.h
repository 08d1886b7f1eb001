// The policy's filter as a lexer reads it: the head of a class-3 component
// with its eleven operations in slot order.  A lexer calls three of them:
// count (slot 1), next (slot 2) and read (slot 3); the others are listed
// only to keep the slot positions (bind and free are the factory's).
//
//   next (filter, &opcode, key buffer) -> 0 a document is ready, 2 no more
//        documents, 1 failure; the text key is written into the key buffer
//        (257 bytes) and the operation code (1 insert, 2 update, 3 delete,
//        4 end) into opcode.
//   read (filter, buffer, size, &count) -> 0 with count bytes placed, 2 at
//        the end of the document (no byte placed), 1 failure.  Sizes are at
//        most 32767.
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"

struct DrlFilter {
  DrdTemplate head;                                                                 // class 3, object number, no name
  DrdBindFilter bind;                                                               // slot 0
  int (*count)(void* filter, std::int32_t* count);                                  // slot 1
  int (*next)(void* filter, std::int32_t* opcode, char* key);                       // slot 2
  int (*read)(void* filter, char* buffer, std::int32_t size, std::int32_t* count);  // slot 3
  void (*seek)();                                                                   // slot 4
  void (*tell)();                                                                   // slot 5
  void (*mode)();                                                                   // slot 6
  void (*html)();                                                                   // slot 7
  void (*mark)();                                                                   // slot 8
  void (*close)();                                                                  // slot 9
  DrdDestroy free;                                                                  // slot 10
};
