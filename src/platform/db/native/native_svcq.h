// The service queue, packages SVCQ and SRCQ, as native routines of the
// embedded database, and the completion and error calls of a request's
// user procedure.
//
// Table ZYNSYS.DR$SVC_REQUEST (data/sql/server.sql) holds the requests:
//
//   svc_no              request number (svcno)
//   svc_type            service type, a constant of the package (INDEX_SVC)
//   svc_priority        priority
//   svc_status          one-character status given at queueing; 'E' once a
//                       server reported the request as failed
//   svc_par1..svc_par10 parameters (NULL where none was given)
//   svc_errors          error text
//   svc_user            user who queued it (filled in by the layer)
//   svc_audsid          server session whose batch holds it; NULL while it
//                       waits
//   svc_time            when it was queued
//
// Routines:
//   SVCQ.QUEUE(svctype=>, priority=>, svcno=>, do_commit=>, par1=> .. par10=>,
//              errors=>, status=>)   queues a request; svcno comes back; with
//                                    do_commit TRUE the queue commits.  The
//                                    parameters are named; par1..par10 may be
//                                    left out.
//   SVCQ.BATCH_DONE(audsid)          the requests in this session's batch are
//                                    done and leave the queue
//   SVCQ.REQUEST_ERROR(svcno, errors)
//                                    marks a request failed ('E') with its
//                                    error text and takes it out of any batch
//   SRCQ.BATCH_DONE(src_id)          the batch of source src_id (dr$source) is
//                                    done: its src_sid is cleared
//   SRCQ.REQUEUE_BATCH(sid)          hands back what session sid holds: its
//                                    sources' batches and its service requests
//   SVCQ.INDEX_SVC                   constant: the indexing service (1)
//
// A session finishes or hands back only its own batch: an audit session id
// other than the caller's raises the option's error, as does an unknown
// request or source.
//
// User procedures.  A request may name a procedure of the user who queued
// it, which a server calls on completion ("BEGIN name(:svcno, :arg1,
// :arg2); END;") or on failure ("BEGIN name(:svcno, :arg1); END;").  The
// name is resolved for that user, never for the server.  The embedded
// database holds no stored procedures, so such a call answers 6550 when it
// runs, naming the procedure and the user; nothing else happens.
//
// Every routine runs with the rights of ZYNSYS.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers the SVCQ and SRCQ routines, SVCQ.INDEX_SVC and the user
// procedure calls in registry.
void native_register_svcq(NativeRegistry& registry);

}  // namespace vdb
