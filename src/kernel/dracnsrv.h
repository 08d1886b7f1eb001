// Server session start and stop (dracnstart, dracnstop, dracnconnect).
//
// A server process uses a kernel handle as a long-lived server session:
// it connects the handle with the handle's connect text, registers the
// session, loads the dictionary cache and sets up the dispatcher; at the
// end it undoes all of it.  The loader never starts a server session: it
// logs on by itself.  The server process sets the handle's connect text,
// SQL-trace flag and person mask before the start; the database fills in
// the session's name, address and audit session id at registration.
//
//   not connected --dracnstart--> serving --dracnstop--> not connected
//
// The connect text is a secret: it is never printed, traced, pushed or
// sent anywhere but to the logon.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

// Error numbers of the server session.
inline constexpr int kDracnLogonFailed = 11100;   // the logon failed (kind 3)
inline constexpr int kDracnTraceFailed = 50852;   // the SQL trace could not be turned on (kind 3)
inline constexpr int kDracnLogoffFailed = 50855;  // the log-off failed (internal, kind 2)

// dracnconnect: logs on with `connect` and, with `trace` 1, turns on the
// server's SQL trace; prints "Connected to database.\n".  0; 1 with the
// database's message and 11100 after a failed logon, or 50852 after a
// failed trace statement (then logged off again), the handle not connected.
int dracnconnect(KernelHandle* kh, const char* connect, std::uint8_t trace);

// dracnstart: dracnconnect with the handle's connect text and trace flag,
// then the registration (drasmadd), the dictionary cache and the dispatcher
// (drminit).  When one of the last three fails, dracnstop runs and 1 is
// answered.  A database that can only be read (vcireadonly) is not
// registered: session name, address and audit session id stay empty and
// 0.  0 or 1.
int dracnstart(KernelHandle* kh);

// dracnstop: 1 when the handle is not connected; else unregisters the
// session (when it registered), closes the dispatcher, frees the
// dictionary cache and logs off: 0, or 1 after a failed log-off (50855
// with the database's text).  The handle is not connected afterwards.
int dracnstop(KernelHandle* kh);
