// What every engine shares: the head of a class-7 component with its twenty
// operations, and the object numbers of the engines built here (their
// factory rows are filled by dreregister.h).
//
// An engine owns a policy's index.  The policy-level operations (drep.h)
// reach it only through the slots below, so the Base engine (dreb.h) and the
// tracing NOOP engine (drea.h) stand in for each other in any policy.  Slot 0
// (bind) and slot 19 (destroy) are called by the component factory through
// its own function types, so they take the object as void*; every other
// slot takes it as void* too, so one operations record fits both engines.
//
// Calling order: create (the factory), bind (the factory, with the policy's
// stop list), any number of operations, release (slot 18), destroy (slot 19).
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"

// Object numbers of class 7.
inline constexpr std::uint32_t kDreObjNoop = 0;   // NOOP ENGINE
inline constexpr std::uint32_t kDreObjBase = 1;   // Base engine
inline constexpr std::uint32_t kDreObjNoop2 = 2;  // NOOP ENGINE again

// The twenty operations, in slot order.  Results: 0 success, 1 failure
// with the error pushed (unless a slot says otherwise), 2 where a slot says.
struct DreOps {
  // 0 bind: (engine, policy id, preference id, the policy's stop list).
  DrdBindEngine bind;
  // 1 begin index: (engine, server count, run sequence, operation letter).
  int (*begin)(void* e, std::int32_t nservers, std::int32_t run_seq, char letter);
  // 2 populate: (engine, lexer, word list, stop list, run sequence, server
  // number, operation letter): one indexing run.
  int (*populate)(void* e, void* lexer, void* wordlist, void* stoplist, std::int32_t run_seq, std::int32_t server,
                  char letter);
  // 3 end index: (engine, run sequence, operation letter).
  int (*end)(void* e, std::int32_t run_seq, char letter);
  // 4 drop index: (engine, run sequence).
  int (*drop)(void* e, std::int32_t run_seq);
  // 5 truncate: (engine).
  int (*truncate)(void* e);
  // 6 begin optimization: (engine, server count, a value not read).
  int (*optbegin)(void* e, std::int32_t nservers, std::int32_t unused);
  // 7 optimize: (engine, mode, server count, server number, threshold).
  int (*optimize)(void* e, std::int32_t mode, std::int32_t nservers, std::int32_t server, std::int32_t threshold);
  // 8 end optimization: (engine, mode).
  int (*optend)(void* e, std::int32_t mode);
  // 9 whole-index query: (engine, parser, result handler, stop list, id
  // flag, first id, last id, restricting table or null, MAX_DOC, FIRST_DOC
  // first value, FIRST_DOC second value).
  int (*query)(void* e, void* parser, void* handler, void* stoplist, std::int32_t idflag, std::int32_t first,
               std::int32_t last, const char* restrict_table, std::int32_t maxdoc, std::int32_t window_a,
               std::int32_t window_b);
  // 10 store a stored query: (engine, name, session id, text, parser, shared flag).
  int (*sqstore)(void* e, const char* name, const char* sid, const char* text, void* parser, std::int32_t shared);
  // 11 drop a stored query: (engine, name, session id, privilege flag).
  int (*sqdrop)(void* e, const char* name, const char* sid, std::int32_t privilege);
  // 12 refresh a stored query: (engine, name, session id, parser, clear flag).
  int (*sqrefresh)(void* e, const char* name, const char* sid, void* parser, std::int16_t clear);
  // 13 purge a session's stored queries: (engine, session id).
  int (*sqpurge)(void* e, const char* sid);
  // 14 check a stored query: (engine, name, session id, buffer, its size, outer name).
  int (*sqcheck)(void* e, const char* name, const char* sid, char* buf, std::int16_t size, const char* outer);
  // 15 one-document query: (engine, lexer, word list, parser, stop list,
  // document key, highlight sink, policy id).
  int (*docquery)(void* e, void* lexer, void* wordlist, void* parser, void* stoplist, const char* key, void* sink,
                  std::int32_t policy_id);
  // 16 not supported: (engine) -> 1 without an error.
  int (*notsup)(void* e);
  // 17 LIKE expansion: (engine, patterns, pattern count, block buffer, word
  // array, address of the word count, maximum).
  int (*like)(void* e, const char* const* patterns, std::int32_t npatterns, void* buffer, void* words,
              std::int32_t* nwords, std::int32_t max);
  // 18 release: (engine) closes what the engine keeps open.
  int (*release)(void* e);
  // 19 destroy: (engine) frees everything and the object.
  DrdDestroy destroy;
};

// Head of every engine object: its template, then its operations.
struct DreEngine {
  DrdTemplate head;  // class 7, object number, name
  DreOps ops;        // the operations in slot order
};

// Slot numbers the policy-level operations call.
inline constexpr int kDreSlotBind = 0;
inline constexpr int kDreSlotDestroy = 19;
