// The service-queue client (drqs): the kernel's calls of the option's queue
// packages svcq (service requests) and srcq (batches of a source), and the
// calls of a request's user procedure.
//
// Each call opens a cursor on the handle's connection, parses one block,
// binds, executes once and closes the cursor on every path.  Each step has
// its own internal error, pushed after the database's text: open 50800,
// parse 50801, bind 50802, execute 50804, close 50805; the srcq calls push
// 50800 and 50801 as kind 3 without the database's text.  A failing user
// procedure pushes the database's text and 11415 with the call's kind
// ("completion" or "error") and the procedure's name.
//
// Names formatted into a block are checked first: the service type must be
// a plain identifier (11432), the procedure a plain "[schema.]name", each
// part optionally quoted (11430), short enough for the 88-byte block
// (11431).  A refused name runs no SQL.  The procedure runs with the rights
// of the user who queued the request, which the database resolves from the
// request number.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

// Error numbers of the client.
inline constexpr int kDrqsUserProcFailed = 11415;  // the user procedure failed (kind 2)
inline constexpr int kDrqsBadProcName = 11430;     // a procedure name that is no plain name
inline constexpr int kDrqsProcNameLong = 11431;    // a procedure name too long for the block
inline constexpr int kDrqsBadServiceType = 11432;  // a service type that is no plain identifier

// Parameters of a service request.
inline constexpr int kDrqsParams = 10;

// drqsqueue: queues a request of service type `svctype` (a constant of the
// svcq package, e.g. "INDEX_SVC") with `priority`, the one-character
// `status`, the `errors` text and params[0..9] (null where not given; only
// the given ones are named and bound).  The queue commits.  0 or 1.
int drqsqueue(KernelHandle* kh, const char* svctype, std::int32_t priority, const char* status, const char* errors,
              const char* const params[kDrqsParams]);

// drqsdone: "BEGIN svcq.batch_done(:audsid); END;" with the session's audit
// session id.
int drqsdone(KernelHandle* kh);

// drqserror: "BEGIN svcq.request_error(:svcno, :errors); END;".
int drqserror(KernelHandle* kh, std::int32_t svcno, const char* errors);

// drqssrcdone: srcq.batch_done of source `srcid`.
int drqssrcdone(KernelHandle* kh, std::int32_t srcid);

// drqsrequeue: srcq.REQUEUE_BATCH of the session's audit session id.
int drqsrequeue(KernelHandle* kh);

// drqscallback: calls procedure `proc` of request `svcno`: with `error` 0
// "BEGIN %s(:svcno, :arg1, :arg2); END;" (completion), else "BEGIN
// %s(:svcno, :arg1); END;".  A null or empty name does nothing and answers
// 0.
int drqscallback(KernelHandle* kh, int error, const char* proc, std::int32_t svcno, const char* text1,
                 const char* text2);
