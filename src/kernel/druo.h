// Cursors and statements of the kernel.
//
// Every SQL statement of the kernel goes through a cursor area of the
// database call interface.  These are the kernel's few ways of getting one:
// run a statement once and forget it (druostmt), open and parse a statement
// into a cursor area taken from a heap (druoprs) and free it again
// (druofree), and the thin open and close calls.
#pragma once

#include "kernel/kernel_handle.h"
#include "platform/core/heap.h"
#include "platform/db/vci.h"

// Internal errors of the cursor routines (pushed after the database's
// message).
inline constexpr int kDrgCursorOpen = 50800;   // a cursor cannot be opened
inline constexpr int kDrgCursorParse = 50801;  // a statement cannot be parsed

// druostmt: opens a cursor of its own on the handle's connection, parses
// `sql`, executes it once and closes the cursor again (also after a
// failure).  0; 1 with the database's message (50850) pushed.
int druostmt(KernelHandle* kh, const char* sql);

// druoopn: opens a cursor on the connection: the call interface's answer
// (0, or the database return code, also left in the area).
int druoopn(vci::CursorArea* area, vci::LogonArea* lda);

// druocls: closes the cursor: 0, or the database return code.
int druocls(vci::CursorArea* area);

// druoprs: a cursor area taken from `heap`, opened on the handle's
// connection and holding `sql` parsed.  0 with *area set; 1 with the error
// pushed (the database's message, then 50800 for the open or 50801 for the
// parse; or 10900 for the memory) and *area null.
int druoprs(KernelHandle* kh, plat::Heap* heap, const char* sql, vci::CursorArea** area);

// druocallname: the name of the database call whose function code a
// cursor area holds ("VEXEC, VEXN" for 4, "VPARSE" for 54 ...), from the
// 63-row call-name table; "not used" for the codes without a call and for
// codes past the table.  For reports of a failed call.
const char* druocallname(int code);

// druofree: when *area is set, closes the cursor, returns the area to
// `heap` and clears *area.  0.
int druofree(KernelHandle* kh, plat::Heap* heap, vci::CursorArea** area);
