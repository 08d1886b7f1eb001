// Policy-level operations (drep): the kernel's entry points for the
// option's server processes.
//
// Each takes a kernel handle and a policy id, makes sure the policy's
// component objects exist and drives one operation of its engine (dre.h)
// with the other components it needs.  Components are made through the
// factory (drdobjget) on the session heap in the order datastore, filter,
// lexer, stop list, engine, then word list where needed, and stay cached in
// the policy record until dreprel.  A query, an optimize, a drop and a
// truncate make only what they use (lexer, stop list, engine, word list):
// the datastore and the filter are made by the operations that read
// documents.
//
// Access: an operation on a policy runs only for the policy's owner or an
// administrator (a user who may use every schema).  Anyone else gets the
// same error as for a policy that does not exist, 50607 with the policy
// id, and nothing is made or changed.
//
// Results: 0 success; 1 failure with the error pushed.  A component that
// cannot be made pushes 10831 when its own create or bind left nothing on
// the stack (a component this program does not carry).
#pragma once

#include <cstdint>

#include "kernel/drd.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Error numbers of the policy-level operations (data/messages/drg-engine.msg).
inline constexpr int kDrepErrNoPolicy = 50607;    // (policy) no such policy, or not the caller's
inline constexpr int kDrepErrNoDocument = 10826;  // (policy) the test key selects no document
inline constexpr int kDrepErrComponent = 10831;   // (class, policy) a component could not be made
inline constexpr int kDrepErrOtherUser = 10832;   // (user) a callback asked for another user's schema
inline constexpr int kDrepErrTestSize = 10833;    // (size) the test texts do not fit the buffer

// The text "This is the text of document %d\n" of the test source.
inline constexpr const char* kDrepTestText = "This is the text of document %d\n";

// drepbegx: begin index: engine slot 1 with (server count, run sequence,
// operation letter).
int drepbegx(KernelHandle* kh, std::int32_t nservers, std::int32_t policy_id, std::int32_t run_seq, char letter);

// drependx: end index: engine slot 3 with (run sequence, letter); then the
// word list builds its word table from the index words (slot 3) and is put
// into mode 2.
int drependx(KernelHandle* kh, std::int32_t policy_id, std::int32_t run_seq, char letter);

// dreppopx: one indexing run: the datastore's selection opened with
// (server count, server number, letter, run sequence), the filter's mode 1,
// the lexer's index mode, the word list's mode 1, engine slot 2.
int dreppopx(KernelHandle* kh, std::int32_t policy_id, std::int32_t nservers, std::int32_t server, std::int32_t run_seq,
             char letter);

// drepload: every component of the policy, the word list last.
int drepload(KernelHandle* kh, std::int32_t policy_id);

// drepdrpx: drop index: engine slot 4; the word list's mode 4; then dreprel.
int drepdrpx(KernelHandle* kh, std::int32_t policy_id, std::int32_t run_seq);

// dreptrnx: truncate: engine slot 5; its result.
int dreptrnx(KernelHandle* kh, std::int32_t policy_id);

// drepbnox: begin optimization: engine slot 6 with (server count, second
// value); its result.
int drepbnox(KernelHandle* kh, std::int32_t policy_id, std::int32_t nservers, std::int32_t second);

// drepoptx: optimize: engine slot 7 with (mode, server count, server
// number, threshold).
int drepoptx(KernelHandle* kh, std::int32_t policy_id, std::int32_t mode, std::int32_t nservers, std::int32_t server,
             std::int32_t threshold);

// drepenox: end optimization: engine slot 8 with the mode; its result.
int drepenox(KernelHandle* kh, std::int32_t policy_id, std::int32_t mode);

// dreppopm: the change run: the datastore's pending-change selection of
// this session, the lexer's index mode, the word list's mode 5, engine slot
// 2 with run sequence 0, server 0 and letter 'M'; the engine's result.
int dreppopm(KernelHandle* kh, std::int32_t policy_id);

// drepcbinst: installs the procedure DR$CALLBACK for `user` when it is
// missing.  Only in the session user's own schema: another user's name is
// refused with 10832 before any statement runs.
int drepcbinst(KernelHandle* kh, const char* user);

// dreptdoc: the test document source: writes n texts "This is the text of
// document %d\n" (numbered from 0) one after another into buf (size bytes)
// and each text's length into lengths[i].  0; 1 with 10833 pushed when
// they do not fit (nothing written then).
int dreptdoc(KernelHandle* kh, std::int32_t n, std::int32_t* lengths, char* buf, std::size_t size);

// dreprel: releases the policy's components (destroy slots in the order
// datastore, filter, lexer, stop list, engine, word list); results are
// ignored.  0 (also for a policy that is not cached).
int dreprel(KernelHandle* kh, std::int32_t policy_id);

// drepreset: passes `code` to the close operations of the datastore,
// filter, lexer and word list that exist, in this order; the first
// non-zero result answers 1.  A missing policy answers a bare 1.
int drepreset(KernelHandle* kh, std::int32_t policy_id, std::int32_t code);

// drepaccess: 0 when the session user owns `policy` or is an
// administrator; 1 with 50607 (the policy id) otherwise, or with the
// database's error when asking failed.
int drepaccess(KernelHandle* kh, const DrdPolicy* policy);

// drepadmin: *admin true when the session user is an administrator.  0;
// 1 with the database's error when asking failed.
int drepadmin(KernelHandle* kh, bool* admin);

// drepopen: the load of the query operations (query/drepq.h): the policy
// record, the access check, then the components a query reads (lexer,
// stop list, engine, word list; never the datastore or the filter, which
// only reading documents needs).  A missing policy pushes 50607 when `push_missing`,
// else answers a bare 1; a policy of another user always gives 50607.  A
// policy cached by an earlier operation whose index another session has
// moved to its other table since (a two-table optimization) is read
// again.  0 with *out the policy record; 1.
int drepopen(KernelHandle* kh, std::int32_t policy_id, bool push_missing, DrdPolicy** out);

// drepindexed: whether policy `policy_id` has an index: its text key map
// table exists (the begin of an index run makes it with the index table,
// a drop removes both), as the session user sees the catalogue.  An engine
// that keeps no index (the NOOP engine) always has what it needs.  0 with
// *indexed set; 1 with the error pushed.
int drepindexed(KernelHandle* kh, std::int32_t policy_id, bool* indexed);

// drepfresh: the start of an operation of the server program on policy
// `policy_id` (a sync, an optimization, an index run, a drop): a policy
// cached by an earlier operation of the session whose index another
// session has moved to its other table since leaves the cache, so the
// operation loads it as it is now.  0; 1 with the database's error.
int drepfresh(KernelHandle* kh, std::int32_t policy_id);

// A cursor of the session for one statement, closed on every path.
class DrepCursor {
 public:
  explicit DrepCursor(KernelHandle* kh) { open_ = VOPEN(&cda_, kh->connection) == 0; }
  ~DrepCursor() {
    if (open_) VCLOSE(&cda_);
  }
  DrepCursor(const DrepCursor&) = delete;
  DrepCursor& operator=(const DrepCursor&) = delete;
  bool open() const { return open_; }
  // 0 when open, else the open's return code (1012 when it gave none).
  int status() const { return open_ ? 0 : cda_.return_code != 0 ? cda_.return_code : 1012; }
  vci::CursorArea* operator->() { return &cda_; }
  vci::CursorArea* get() { return &cda_; }

 private:
  vci::CursorArea cda_{};  // the statement
  bool open_ = false;      // VOPEN succeeded
};
