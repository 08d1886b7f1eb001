// The registry of live server sessions, package DRASERM, as native routines
// of the embedded database.
//
// A server process registers when it starts, reports its status while it
// serves and removes itself when it stops.  Table ZYNSYS.DR$SERVER
// (data/sql/server.sql) holds one row per registered session:
//
//   ser_name         the server's name, "DRSRV" and the audit session id
//   ser_address      host name and process id of the registering process
//   ser_audsid       audit session id of the registering session (unique)
//   ser_user         user the server runs as
//   ser_status       "START" at registration, then what UPD reports ("RUN")
//   ser_person_mask  the person mask the server sent
//   ser_idle_time    idle time the server reported
//   ser_start_time   when it registered
//
// Name, address, audit session id and user are filled in by the layer from
// the registering session, never taken from the caller, so one server
// cannot pose as another.  Routines:
//
//   ADD(person_mask, name, addr, audsid)   registers this session; name, addr
//                                          and audsid come back filled.  Rows
//                                          of sessions that are gone (no
//                                          longer in V$SESSION) are removed
//                                          first; a session registers once
//                                          (else the option's error).
//   UPD(name, status, person_mask, idle_time)
//                                          updates this session's row
//   DEL(name)                              removes this session's row
//
// UPD and DEL touch only a row that this session registered; any other
// name raises the option's error.  Each routine commits, so that the
// registry shows what is live at once and no server keeps the database's
// write lock between requests.  The routines run with the rights of ZYNSYS.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DRASERM.ADD, DRASERM.UPD and DRASERM.DEL in registry.
void native_register_draserm(NativeRegistry& registry);

}  // namespace vdb
