// The change queue's package DMLQ: how a server takes a policy's queued
// changes for one change run, as native routines of the embedded database.
//
// The triggers that dr_admin.create_policy installs record every change of
// a policy's table in ZYNSYS.DR$PENDING (pol_id, text key, I/U/D, time).  A
// change run reads the keys it must index from DRQ_INPROG (SID, PKEY):
// those of its own audit session id, each key once.  ZYNSYS.DR$INPROG_POLICY
// (SID, POL_ID) remembers which policy each session's keys belong to.
//
//   n := TAKE_PENDING(policy_id)
//       Moves the policy's queued keys into DRQ_INPROG under the calling
//       session's audit session id, each distinct key once, and removes
//       them from DR$PENDING; keys that a session which is gone (no longer
//       in V$SESSION) had taken for the same policy and never finished come
//       back to this session too, so no change is lost to a server that
//       died.  Answers the number of keys the session now holds.  Refused
//       (application error 20000, nothing changed) for a policy that does
//       not exist or that the caller neither owns nor, as an administrator
//       (a user who may read dba_objects), may use anyway (the same text
//       for both), and while the session still holds keys of another
//       policy.
//   DONE
//       Ends the session's change run: removes its DRQ_INPROG rows and its
//       DR$INPROG_POLICY row.
//   REQUEUE
//       Ends the session's change run that failed: the keys it holds go
//       back to DR$PENDING of their policy (operation 'U', the time now:
//       the run reads only the keys), and its DRQ_INPROG and
//       DR$INPROG_POLICY rows go, so the next taker of the policy gets
//       them at once.
//   REQUEUE_KEY(pkey)
//       Queues text key pkey again in DR$PENDING for the policy whose keys
//       the session holds (operation 'U', the time now), while the run
//       goes on: a document the run could not read, which DONE then leaves
//       queued for the next run.  A session that holds no policy's keys
//       changes nothing.
//   GET_TEXTKEY(pkey, n)  (a SQL function)
//       Value n (from 1) of a composite text key.
//
// The routines are part of the caller's transaction: a run that fails and
// rolls back before anything committed leaves the keys queued as they
// were; one that committed on its way gives them back with REQUEUE.  They
// run with the rights of ZYNSYS; the policy's owner is checked against
// the session user, the administrator's rights with the caller's own.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DMLQ.TAKE_PENDING, DMLQ.DONE, DMLQ.REQUEUE and DMLQ.REQUEUE_KEY in
// registry.
void native_register_dmlq(NativeRegistry& registry);

}  // namespace vdb
