// A cursor of the database call interface that closes itself: VOPEN when
// the guard is made, VCLOSE when it ends, so a test that stops at a failed
// assertion leaves no statement open on its session.
#pragma once

#include "platform/db/vci.h"

namespace support {

class Cursor {
 public:
  // Opens a cursor on `lda`; code() gives VOPEN's answer.
  explicit Cursor(vci::LogonArea* lda) : code_(VOPEN(&cda_, lda)) {}
  ~Cursor() { close(); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // VOPEN's answer: 0 when the cursor is open.
  int code() const { return code_; }
  // Closes the cursor now; VCLOSE's answer (1001 when it was not open).
  int close() { return VCLOSE(&cda_); }
  // The cursor area, for the calls of the interface.
  vci::CursorArea* get() { return &cda_; }
  vci::CursorArea* operator->() { return &cda_; }

 private:
  vci::CursorArea cda_;  // the cursor
  int code_;             // VOPEN's answer
};

}  // namespace support
