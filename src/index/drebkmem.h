// The text keys a session has read from a key map, held in memory for its
// next queries (drebkmem): the key of each document id the reverse lookup
// was asked for, or that it has none, as the map table answered in one
// state of the database.
//
// What is held stands for one state: the session's read snapshot's
// connection and its change count (vcireadstate), which moves on whenever
// anything is committed to the database, by any connection or process.
// Every use reads the state first and forgets everything held when it
// differs, so a key is never answered from an older state than the one
// the query reads; nothing is held or answered while the session has a
// transaction of its own open (its queries read its uncommitted changes).
// One map table (with its id pool's table) is held at a time, in memory
// of the thread's own, bounded by kDrebkmemEntries ids and kDrebkmemBytes
// bytes of keys: past them nothing more is held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/db/vci.h"

inline constexpr std::size_t kDrebkmemEntries = std::size_t{1} << 22;  // ids held at most
inline constexpr std::size_t kDrebkmemBytes = std::size_t{64} << 20;   // bytes of keys held at most

// The held keys of one map table in the state the session reads now.
struct DrebkmemTable;

// The held keys of `table` (with id pool table `list`) for the session of
// `lda`, in the state its read snapshot reads now: what was held under
// another state, or for another table, is forgotten first.  Null when no
// state can be named (no snapshot open, a transaction of the session's
// own, a failure): nothing can be held or answered then.
DrebkmemTable* drebkmemopen(vci::LogonArea* lda, const char* table, const char* list);

// The state and table the held keys stand for now, as a number that no
// later state or table of the thread is given (0: none), and whether they
// still stand for what such a number named: rows read by a query executed
// under it may be held only then.
std::uint64_t drebkmemstate(const DrebkmemTable* t);
bool drebkmemsame(const DrebkmemTable* t, std::uint64_t state);

// What is held for `id`: 1 its key (*key, NUL-terminated, valid until the
// next drebkmemopen or drebkmemput), 0 that it has none, -1 nothing held.
int drebkmemget(const DrebkmemTable* t, std::uint32_t id, const char** key);

// Holds the key of `id` (null: that it has none), unless the bounds are
// reached or something is held for it already.
void drebkmemput(DrebkmemTable* t, std::uint32_t id, const char* key);

// Forgets everything the calling thread holds (a benchmark's cold runs).
void drebkmemforget();
