// Routines shared by the parse engine's own files (bs.cc, bsreport.cc,
// bsrecover.cc).  The query grammar's set-up (drpg.cc) also raises the
// engine's internal failure when the acceptable-set bitmap it allocates for
// the engine cannot be had.  Every other caller uses bs.h only.
#pragma once

#include <cstddef>
#include <vector>

#include "query/bs.h"

namespace bs {

// Trace events (added to the report base, like report numbers).
inline constexpr int kTraceReduce = 0;  // rule text, new state
inline constexpr int kTraceShift = 1;   // token name, state
inline constexpr int kTraceAccept = 2;
inline constexpr int kTraceError = 3;        // a trial ended in error
inline constexpr int kTraceOther = 4;        // an event above 23, without arguments
inline constexpr int kTraceRead = 5;         // token name
inline constexpr int kTraceSubstituted = 6;  // state
inline constexpr int kTraceRecovery = 10;    // recovery started (state)

// Marks the internal failure and pushes 108 in the engine's facility,
// unwinding to the caller's error frame.
[[noreturn]] void internal_failure(Engine* e);

// The engine's memory: the caller's operations when installed, else the
// services root's heap manager (source file "bs").  Failure is internal.
void* mem_alloc(Engine* e, std::size_t size);
void* mem_resize(Engine* e, void* block, std::size_t size);
void mem_free(Engine* e, void* block);

// Releases the facility and frees the engine record.
void free_record(Engine* e);

// Sends one trace message when the trace switch is on: an optional text and
// an optional number (-1: none).
void trace_event(Engine* e, int event, const char* text, int number);

// Runs terminal t through the tables on the live stack and restores it:
// 1 when the collected actions end in a shift, 4 on error.
int bstrial(Engine* e, int t);

// Action for (state, terminal) into *out; goto state for (state, nonterminal).
void bsaction(const Engine* e, int state, int terminal, Action* out);
int bsgoto(const Engine* e, int state, int nonterminal);

// Plain reduction (trials and error mode): pops the rule's length and
// pushes the goto, no value.
void bsreduce(Engine* e, int rule);

// Builds and sends a report (only when an error-report operation is
// installed).  `symbols` are terminal numbers, carried as numbers plus the
// symbol offset.
void bserror(Engine* e, int number, Token* token, const int* symbols, int nsymbols);

// Drops one reference of a token; at 0 the source hears kTokenDone.
void bsdrop(Engine* e, Token* k);

// The terminals that could come next on the live stack (2 to T), also
// marked in the grammar's acceptable bitmap.  The stack is left as it was,
// so an error report may ask it what the parse expected.
std::vector<int> bsacceptable(Engine* e);

// Error recovery for the offending token k (recovery switch on); true when
// the parse may go on (or was accepted).
bool bsrecover(Engine* e, Token* k);

}  // namespace bs
