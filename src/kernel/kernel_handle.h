// The kernel handle: the one record every kernel routine takes first.
//
// It is made once per run or server session by dracncreate() and destroyed
// last by dracndestroy().  It holds the output streams of messages, the
// services root, the database connection (null when not connected) with its
// logon and host areas, the message formatter, the error service with its
// facility handles, the heap manager with the long-lived session heap and
// the per-request request heap, the national-language state, and the
// records of the dictionary cache, the dispatcher and the linguistic
// session, which their own modules make and free.
//
// One handle serves one thread at a time.
#pragma once

#include <cstdint>

#include "platform/db/vci.h"

namespace lang {
struct Area;
struct Handle;
}  // namespace lang

namespace plat {
class Root;
class Formatter;
class ErrorService;
struct Facility;
class HeapManager;
class Heap;
struct File;
}  // namespace plat

struct KernelHandle {
  plat::File* out;                // stream of printed messages and the error stack (null: standard output)
  plat::File* trace;              // second stream, for the trace lines of the tracing engine
  const char* person_mask;        // text sent with the session registration (at most 31 bytes)
  std::uint8_t sql_trace;         // 1: turn on the server's SQL trace at connection
  std::uint8_t timestamp;         // non-zero: dracnprint puts the local time before each message
  const char* connect_text;       // connect text of a server session
  char session_name[30];          // session name sent with the registration
  char session_address[30];       // session address sent with the registration
  std::int32_t audit_session_id;  // audit session id sent with the registration
  plat::Root* root;               // the core services' root
  vci::LogonArea* connection;     // &lda while connected, else null
  plat::Formatter* formatter;     // the "lsf" formatter instance
  plat::ErrorService* errors;     // error stack and error frames
  plat::Facility* facility[12];   // facility handles; slot 0 = "DRG", the rest stay empty
  plat::HeapManager* heaps;       // heap manager of the root
  plat::Heap* session_heap;       // long-lived memory (dictionary cache, components, cursors of a run)
  plat::Heap* request_heap;       // per-request memory, made anew by dracnresetheap
  lang::Area* nls_area;           // national-language area (status of the last call)
  const lang::Handle* lang;       // session language and character set
  char charset_name[128];         // name of the session character set
  void* dictionary;               // dictionary cache (owned by its module)
  void* dispatcher;               // dispatcher state (owned by its module)
  void* ling_session;             // linguistic session, null until opened (owned by the analysis)
  char settings_label[81];        // label of the linguistic settings in use
  std::int32_t user_dict_flag;    // database dictionary switch of the analysis, 0 at creation
  vci::LogonArea lda;             // the connection's logon area
  vci::HostArea host;             // host area, passed only to the logon
  char session_id[64];            // session identifier text of the current query (bound as :sid)
  char query_user[32];            // user name of the current query (at most 31 characters)
};

// Creates a kernel handle: services root, the handle, heaps, formatter,
// national-language state (from NLS_LANG, else the defaults), error service.
// The national-language notes ("NLS_LANG not set - using defaults.") go to
// `notes`, standard output when null (a program whose standard output
// carries only results passes standard error).  0 with *out set; 1 on
// failure, *out untouched and everything made so far released.
int dracncreate(KernelHandle** out, plat::File* notes = nullptr);

// Destroys the handle made by dracncreate: heaps, formatter, error service,
// national-language area, the handle, then the services root; *kh cleared.
// 0 (also for a null handle).
int dracndestroy(KernelHandle** kh);

// Destroys the request heap (when there is one) and makes a new one below
// the top heap.  0; 1 with 10900 (kind 3) pushed.
int dracnresetheap(KernelHandle* kh);
