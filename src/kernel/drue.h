// Kernel error routines: pushing, reading, printing and searching the error
// stack, database errors, raising to an error frame, and the formatting
// entry point drufmt.
//
// Every push of the kernel names facility 0 ("DRG" of product "ZYN73").
// A failing routine pushes and returns 1, so `return druepush(...)` reads
// naturally.  Internal errors name their source as "src\\dr\\<dir>\\<stem>"
// text with the line.  Deep code (the SQL scanner, the row buffer) raises
// with drzgtraise(), which pushes and unwinds to the innermost error frame
// (drueframe), which answers 1.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "kernel/kernel_handle.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"

// Error numbers the kernel services push themselves.
inline constexpr int kDrgUnbalancedFrame = 666;  // a frame left while inner ones were registered
inline constexpr int kDrgNoMemory = 10900;       // memory exhausted
inline constexpr int kDrgInternal = 50600;       // internal misuse (zero-size get ...)
inline constexpr int kDrgBadEntry = 50101;       // an error-stack entry cannot be read
inline constexpr int kDrgDatabase = 50850;       // a database error with the database's text

// Bit that marks a database return code in a raised number.
inline constexpr int kDrgRaiseDb = 0x10000;

// Sets up the error service of the handle and registers facility "DRG" of
// "ZYN73" in slot 0.  0; 1 when either step fails (nothing left made).
int drueinit(KernelHandle* kh);

// Destroys the handle's error service (no-op when there is none).
void druedone(KernelHandle* kh);

// Pushes entry `number` of kind `kind` with `args` (copied).  Answers 1.
int druepush(KernelHandle* kh, int facility, int number, int kind, std::initializer_list<plat::Arg> args = {});
int druepush(KernelHandle* kh, int facility, int number, int kind, plat::ArgList args);

// Pushes an internal error: (25 srcfile), (1 line) and `values` (more than
// five are cut to five).  Its text shows the values given and, only while
// the trace is on (druetrace), "in <srcfile>, line <line>"
// (plat::ErrorService::push_internal).  Answers 1.
int druepushint(KernelHandle* kh, int facility, int number, int kind, const char* srcfile, int line,
                std::initializer_list<plat::Arg> values = {});
int druepushint(KernelHandle* kh, int facility, int number, int kind, const char* srcfile, int line,
                plat::ArgList values);

// Pushes 50850 (kind 2) with the database's message for `dbcode` (low 16
// bits, read through the connection's logon area, which may be null).
// Answers 1.
int druedb(KernelHandle* kh, int dbcode);

// druedb(dbcode), then internal error `number` of `kind` naming srcfile and
// line with `values` (as druepushint).  Answers 1.
int druedbint(KernelHandle* kh, int number, int kind, const char* srcfile, int line, int dbcode,
              std::initializer_list<plat::Arg> values = {});

// Pushes and unwinds to the innermost error frame; kind 2.  A number with
// bit 0x10000 set carries a database return code in its low 16 bits and
// pushes 50850 with the database's text; any other number is pushed with an
// empty text argument.  Does not return.
[[noreturn]] void drzgtraise(KernelHandle* kh, int number);

// The statement `sql` as a value of an internal error: every run of
// blanks (spaces, tabs, newlines) made one space, and a text longer than
// kDrueSqlShown bytes cut there (at a character's start) and ended with
// "...", so that an entry's text keeps the values after it.  Null gives "".
inline constexpr std::size_t kDrueSqlShown = 120;
std::string druesql(const char* sql);

// Turns the trace of the error texts on or off: while it is on, internal
// errors name their source file and line.  A program turns it on with its
// -trace option, which also turns on the SQL trace.
void druetrace(KernelHandle* kh, bool on);

// Called with the failing value on error paths; does nothing.
void druehook(long value);

// Text of entry i (1..count) into buf (size bytes with the NUL).  For 50850
// only what follows the first ':' of the text and the character after it
// (at most 511 bytes) is kept.  0; 1 when the entry cannot be read.
int druetext(KernelHandle* kh, int i, char* buf, std::size_t size);

// Prints every entry, oldest first, one per line on the handle's output
// stream (standard output when none).  Does not clear the stack.  0; 1 when
// an entry could not be read or printed.
int drueprint(KernelHandle* kh);

// Joins every entry's text (at most 255 bytes each), each followed by "\n",
// into dest (destsize bytes with the NUL), after the core services' start
// text.  Never writes past destsize: texts that do not fit are left out.
// 0; 1 when something was left out.
int druejoin(KernelHandle* kh, char* dest, std::size_t destsize);

// Number and kind of entry i: 0, number 0 when i is beyond the top; 1 with
// 50101 (kind 3) pushed when the entry cannot be read.
int druenum(KernelHandle* kh, int i, int* number, int* kind);

// True when some entry has kind 3.
bool druesevere(KernelHandle* kh);

// True when some entry has number `number`.
bool druefind(KernelHandle* kh, int number);

// Empties the stack.
void drueclear(KernelHandle* kh);

// Number of entries on the stack.
int druecount(KernelHandle* kh);

// Runs work() (returning int) inside an error frame of the handle's error
// service: its result, or 1 when a raise reached this frame.  Entries pushed
// before and by the raise stay on the stack.
template <class Work>
int drueframe(KernelHandle* kh, Work&& work) {
  plat::ErrorFrame frame(*kh->errors);
  try {
    return std::forward<Work>(work)();
  } catch (const plat::ErrorUnwind&) {
    kh->errors->caught();
    return 1;
  }
}

// Formats `tmpl` with `args` into buf (size bytes with the NUL) through the
// formatter: the length, negative on failure (unknown conversion, missing
// argument, result would not fit).
int drufmt(plat::Formatter* fmt, char* buf, std::size_t size, const char* tmpl,
           std::initializer_list<plat::Arg> args = {});
int drufmt(plat::Formatter* fmt, char* buf, std::size_t size, const char* tmpl, plat::ArgList args);
