// Holds of a policy: the runs that must not overlap another run of the
// same policy take a hold for their whole length and refuse to start while
// another live session holds it.
//
// A hold is a row of the index log: the operation that holds ('C' a full
// index, 'M' a sync, kDrebiHoldOperation 'O' a two-table optimization,
// 'D' a drop of the index), stage kDrebiHoldStage 'S', run sequence 0,
// the holding session's audit id as server id, and no end time while
// held.  A holder whose session is
// gone (no longer in V$SESSION) holds nothing, so a killed run never
// blocks its policy.  A taker reuses an ended or dead hold row of its
// operation, so the log keeps one hold row of each operation of a policy
// however many runs there were.
//
// Each hold excludes every other: two syncs at once are not safe either.
// A key changed again while one sync indexes it is taken by the other,
// which may index the newer text first; the first then maps the key to
// the older text it read, and the newer change is lost from the index.
//
// Taking is one step under the database's write lock: the row is written
// first (the write takes the lock), then the other holds are read in the
// same transaction, so of two takers the second sees the first's row.
#pragma once

#include <cstdint>

#include "index/drebi.h"
#include "kernel/kernel_handle.h"

// Error numbers of a refused hold (data/messages/drg-runhold.msg; an
// optimization's hold answers kDrebiErrHeld).
inline constexpr int kDrebiErrIndexing = 11498;  // (policy, session) a full index run holds the policy
inline constexpr int kDrebiErrSyncing = 11499;   // (policy, session) a sync holds the policy
inline constexpr int kDrebiErrDropping = 11494;  // (policy, session) a drop holds the policy

// The operations that hold.
inline constexpr char kDrebiHoldIndex = 'C';  // a full index run
inline constexpr char kDrebiHoldSync = 'M';   // a sync (the change run)
inline constexpr char kDrebiHoldDrop = 'D';   // a drop of the policy's index

// drebihold: takes this session's hold of policy `policy` for `operation`
// ('C', 'M', 'O' or 'D') in the caller's transaction, without committing: the
// caller commits it with its run's own bookkeeping.  `name` is the policy
// as the user wrote it, for the message.  0 with the hold taken; 1 with
// the holder's message (11498, 11499, 11491 or 11494, the name and the holding
// session's id) when another live session holds the policy against it,
// or with the database's error; the caller then rolls back.
int drebihold(KernelHandle* kh, std::int32_t policy, char operation, const char* name);

// drebiheldelse: the check of drebihold alone, by a read that takes no
// lock: 1 with the holder's message when another live session holds policy
// `policy`, or with the database's error; else 0.  A run asks it before
// its first write (a sync's and a full index's taking of the queued keys,
// a two-table optimization's change of the suffix, a drop's hold), so
// that it is refused at once rather than after waiting for the write lock
// that the holder's run may keep within a batch; drebihold's own check,
// under the lock, is the one that decides.
int drebiheldelse(KernelHandle* kh, std::int32_t policy, const char* name);

// drebiunhold: ends this session's hold of policy `policy` for
// `operation`: its row gets its end time.  No commit.  0 (also when the
// session holds nothing); 1 with the database's error.
int drebiunhold(KernelHandle* kh, std::int32_t policy, char operation);
