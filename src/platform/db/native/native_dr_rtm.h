// The result-table manager, package DR_RTM, as native routines of the
// embedded database.
//
// A text query run into a table (the to-table result handler) needs a
// table with the columns textkey[, textkey2 .. textkeyN], score, conid and
// curid.  The package keeps a pool of such tables per database session:
//
//   ALLOCATE(session_id, table_type, tablename OUT, textkey_count)
//       hands out a table of type 'RESULT' with textkey_count (1 to 16) key
//       columns: a table this session handed back before with the same key
//       column count, else a new one, "DR$RT<audsid>_<n>", created in the
//       calling user's schema (so the caller reads and writes it with its
//       own rights and nobody else's).  Before a new table is made, the
//       tables of sessions that are gone are recovered (as RECOVER).  Other
//       table types are refused with the option's error.  tablename receives
//       the table's name (without owner, at most 30 characters).
//   DEALLOCATE(tablename)
//       hands a table back: it must be a table this session allocated and
//       has not handed back; its rows are deleted so that the next use
//       starts empty, and it stays in the pool for this session.  Anything
//       else raises the option's error.
//   RECOVER
//       drops the tables of sessions that are no longer in V$SESSION and
//       forgets them.  Sessions recover at the same time without meeting:
//       one statement, under the write lock, first makes the rows of those
//       tables the recovering session's own (state 'D'), and the session
//       drops only the tables it so claimed; a claimed table left by a
//       session that ended before it dropped it is recovered as any other.
//
// The pool is ZYNSYS.DR$RESULT_TABLE (data/sql/dr_rtm.sql).  A table belongs
// to the session that allocated it, as the layer knows it (its audit
// session id), never as the caller states it: the session_id argument is
// accepted and not trusted, so no session can take or recover another's
// tables.  Table and owner names are the package's own, checked as plain
// identifiers and quoted before they reach a statement.  Each routine
// commits; making and dropping tables is DDL, which commits the caller's
// open transaction as any DDL does.  The routines run with the rights of
// ZYNSYS.
#pragma once

#include <string>

namespace vdb {

class NativeCall;
class NativeRegistry;
class NativeSession;

// DR_RTM.DEALLOCATE of table `name` from inside another routine (with the
// rights of ZYNSYS while it runs, the caller's definer put back): 0, or
// the failing code recorded in `call`.
int native_dr_rtm_deallocate(NativeCall& call, NativeSession& session, const std::string& name);

// Registers DR_RTM.ALLOCATE, DR_RTM.DEALLOCATE and DR_RTM.RECOVER.
void native_register_dr_rtm(NativeRegistry& registry);

}  // namespace vdb
