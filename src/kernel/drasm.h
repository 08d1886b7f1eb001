// The server-session registry client (drasm): a server process announces
// itself in the option's registry package draserm when it starts, reports
// its status while it serves and removes itself when it stops.
//
// The registration sends the handle's person mask and audit session id and
// receives the session's name and address (sent as NULL); the database
// fills them in, with the audit session id of the session, so they land in
// the handle's session identity.  Each call opens a cursor, parses its one
// block, binds, executes once and closes the cursor on every path.  Open
// and parse failures push 50800 or 50801 (kind 3, without the database's
// text); bind and execute failures the database's text and 50802 or 50804.
#pragma once

#include "kernel/kernel_handle.h"

// drasmadd: "BEGIN draserm.add(:person_mask, :name, :addr, :audsid); END;".
// 0 with kh->session_name, session_address and audit_session_id filled; 1.
int drasmadd(KernelHandle* kh);

// drasmupd: "BEGIN draserm.upd(:name, :status, :person_mask, :idle_time);
// END;" with the status "RUN" and an idle time of 0.  0 or 1.
int drasmupd(KernelHandle* kh);

// drasmdel: "BEGIN draserm.del(:name); END;".  0 or 1.
int drasmdel(KernelHandle* kh);
