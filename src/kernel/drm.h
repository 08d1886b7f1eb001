// Dispatcher messaging (drm): the messages a server process exchanges with
// its clients through the option's dispatcher package.
//
// A server polls for out-of-band messages addressed to it (drmoob, the
// package's get_oob) and answers them (drmsend and the helpers drmreply,
// drmerror, drmdata, through the package's reply).  Every reply carries
// the request's return address and id, a command (101 plain reply, 102
// error reply, 105 data piece) and ten argument texts.  The two statements
// are parsed once, on first use, and kept until drmclose.
//
// A text slot of a message:
//
//   length     u16   bytes of data in use
//   indicator  s16   -1 NULL, 0 a value
//   data       2000 bytes; sent with its length, not terminated (texts that
//              come back from get_oob are terminated)
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Commands of a reply.
inline constexpr std::int32_t kDrmReply = 101;  // plain reply
inline constexpr std::int32_t kDrmError = 102;  // error reply: argument 1 holds the error stack
inline constexpr std::int32_t kDrmData = 105;   // one piece of data in argument 1

// Sizes.
inline constexpr std::size_t kDrmSlotSize = 2000;  // data bytes of a text slot
inline constexpr int kDrmArgs = 10;                // argument slots of a message
inline constexpr std::size_t kDrmPiece = 1024;     // bytes of one drmdata piece

// Internal errors.
inline constexpr int kDrmSendFailed = 50300;   // a reply could not be sent (kind 3)
inline constexpr int kDrmPollFailed = 50302;   // the poll failed (kind 3)
inline constexpr int kDrmItemTooLong = 51922;  // a joined item does not fit (kind 2)

// Answer of drmoob when the poll itself failed.
inline constexpr int kDrmPollError = 100;

// One text slot.
struct DrmSlot {
  std::uint16_t length;     // bytes in use
  std::int16_t indicator;   // -1 NULL, 0 a value
  char data[kDrmSlotSize];  // the bytes
};

// A dispatcher message.
struct DrmMessage {
  DrmSlot address;         // return address
  std::int32_t id;         // request id
  DrmSlot user;            // user who sent the request (filled in by the database)
  std::int32_t command;    // request command, or the reply's 101, 102, 105
  DrmSlot args[kDrmArgs];  // arguments, bound as :arg1 .. :arg10
};

// The dispatcher state the kernel handle refers to (kh->dispatcher).
struct DrmState {
  std::uint8_t oob_ready;    // the get_oob statement is parsed
  vci::CursorArea oob;       // its cursor
  std::uint8_t reply_ready;  // the reply statement is parsed
  vci::CursorArea reply;     // its cursor
};

// Callbacks of drmjoin (fill `item`, kDrmSlotSize bytes, with item `index`)
// and drmsplit (take item `index`).
using DrmJoinItem = void (*)(KernelHandle* kh, void* arg, int index, char* item);
using DrmSplitItem = void (*)(KernelHandle* kh, void* arg, int index, const char* item);

// drminit: prints "=== Initializing dispatcher ===\n" on the handle's
// output stream, allocates the state from the session heap (nothing parsed)
// and records it in the handle.  0; 1 when memory ran out.
int drminit(KernelHandle* kh);

// drmclose: closes the parsed cursors, frees the state and clears the
// handle's reference.  0.
int drmclose(KernelHandle* kh);

// drmsend: sends `msg` through dispatcher.reply (parsing the statement on
// first use).  0; 1 with the database's text, the step's internal error and
// 50300 (kind 3) pushed.
int drmsend(KernelHandle* kh, DrmMessage* msg);

// drmreply: drmsend after setting the command to 101.
int drmreply(KernelHandle* kh, DrmMessage* msg);

// drmerror: drmsend after setting the command to 102 and argument 1 to the
// texts of the error stack's entries, each followed by "\n", as many whole
// entries as fit the slot; argument 1 is a value even for an empty stack.
int drmerror(KernelHandle* kh, DrmMessage* msg);

// drmdata: a reply to `received` (drmhead) with command 105 per piece of
// at most 1024 bytes of data[0..length), in order, as argument 1.  0; the
// first failing send's 1.  A length of 0 sends nothing.
int drmdata(KernelHandle* kh, const DrmMessage* received, const void* data, std::size_t length);

// drmoob: takes the next out-of-band message for this server into `msg`
// (request id, return address, user, command, argument 1).  Answers what
// get_oob returned (0 a message came, 1 none waits), or 100 after pushing
// the failure and 50302 (kind 3).
int drmoob(KernelHandle* kh, DrmMessage* msg);

// drmhead: starts `reply` from `received`: request id and return address
// copied, user and the ten arguments NULL.
void drmhead(KernelHandle* kh, const DrmMessage* received, DrmMessage* reply);

// drmsettext: copies at most 1999 bytes of `text` (whole characters) with
// its terminator into slot `slot` (0..9); an empty or null text makes the
// slot NULL.  Answers the length stored.
std::size_t drmsettext(KernelHandle* kh, DrmMessage* msg, int slot, const char* text);

// drmsetint, drmsetnum: the number as "%d" in slot `slot`.
void drmsetint(KernelHandle* kh, DrmMessage* msg, int slot, std::int32_t value);
void drmsetnum(KernelHandle* kh, DrmMessage* msg, int slot, std::int32_t value);

// drmsetraw: the first min(length, 2000) bytes of data into slot `slot`,
// with that length; a length of 0 makes the slot NULL.
void drmsetraw(KernelHandle* kh, DrmMessage* msg, int slot, std::size_t length, const void* data);

// drmjoin: for each index 0..count-1 writes sep[0] and the item the
// callback made into buf (size bytes, terminated).  0; 1 with 51922 pushed
// when an item does not fit (the text so far stays, terminated).
int drmjoin(KernelHandle* kh, char* buf, std::size_t size, DrmJoinItem item, void* arg, int count, const char* sep);

// drmsplit: the inverse of drmjoin: the text's first character separates
// the items that follow; each (at most 1999 bytes) goes to the callback
// with its index.  *count receives the number of items (0 for an empty
// text).  0.
int drmsplit(KernelHandle* kh, const char* list, DrmSplitItem item, void* arg, int* count);

// drmnop: 1.
int drmnop();
