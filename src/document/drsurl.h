// The URL datastore (drsurl, drsuh) and its HTTP client on worker threads
// (drsh).
//
// The text column of a URL datastore's table holds a URL; the document is
// what the URL yields.  `next` takes the selected rows in batches of up to
// `maxurls`, orders each batch so that consecutive fetches go to different
// hosts, runs up to `maxthreads` fetches at once on worker threads and
// delivers the documents in the order in which their fetches finish, each
// spooled into the record's virtual file.  "http" URLs are fetched with
// HTTP/1.0 (three requests at most, following 301 and 302, a Location
// without a scheme resolved against the URL that answered); "file" URLs
// are read from the local file system by the caller's thread (regular
// files only, at most `maxdocsize` bytes).
//
//   batch:   rows 1..n (key, operation, URL), runs of one host each
//   order:   the runs' first URLs, then their second URLs, ...
//   workers: one fetch record each; a finished worker queues its record,
//            `drshwait` takes the records in the order they were queued
//
// A worker parses its URL, connects (directly, or through `http_proxy`
// unless the host ends with a `no_proxy` entry), sends the request, reads
// the status line and headers one byte at a time and reads ahead at most
// 1024 bytes of the body; the caller's thread reads the rest of the body
// from the same socket.
//
// Time: every wait (a connection, a receive) ends within `timeout`, and so
// does each of a fetch's two parts as a whole: the worker's (connections,
// requests and heads of every redirect, and the read-ahead) and the
// caller's reading of the rest of the body, timed from its start.  A peer
// that sends a byte now and then thus holds a fetch at most twice
// `timeout`, then fails it with 11614.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "document/drsx.h"
#include "kernel/kernel_handle.h"
#include "platform/nls/lang.h"

// Result codes of the scheduling, thread and fetch routines.
inline constexpr int kDrsuOk = 1001;
inline constexpr int kDrsuFail = 1002;
inline constexpr int kDrsuFailThread = 1003;
inline constexpr int kDrsuFile = 1004;     // a "file" URL, read by the caller's thread
inline constexpr int kDrsuClosed = -1005;  // the peer closed the connection
inline constexpr int kDrsuNoMore = -1006;  // the selection has been delivered
inline constexpr int kDrsuEnough = -1007;  // enough of the body read ahead
inline constexpr int kDrsuBatchDone = -1008;
inline constexpr int kDrsuBodyWaits = 200;  // the status of a fetch whose body waits on its socket

// Error numbers of the URL datastore.
inline constexpr int kDrsuErr301 = 11600;
inline constexpr int kDrsuErr400 = 11601;
inline constexpr int kDrsuErr401 = 11602;
inline constexpr int kDrsuErr402 = 11603;
inline constexpr int kDrsuErr403 = 11604;
inline constexpr int kDrsuErr404 = 11605;
inline constexpr int kDrsuErr408 = 11606;
inline constexpr int kDrsuErrNoStatus = 11607;     // the response had no status line (or its head was too long)
inline constexpr int kDrsuErrEmptyHost = 11608;    // the URL has an empty host
inline constexpr int kDrsuErrFileOpen = 11609;     // a "file" URL cannot be opened
inline constexpr int kDrsuErrFileCopy = 11610;     // a "file" URL cannot be copied
inline constexpr int kDrsuErrScheme = 11611;       // neither "http" nor "file"
inline constexpr int kDrsuErrResolve = 11612;      // the host cannot be resolved (or holds control bytes)
inline constexpr int kDrsuErrRecv = 11614;         // a receive failed or timed out
inline constexpr int kDrsuErrSend = 11615;         // the request cannot be sent (or passes 1023 characters)
inline constexpr int kDrsuErrRedirects = 11616;    // three requests in a row were redirected
inline constexpr int kDrsuErrUrlLong = 11617;      // a URL of `urlsize` bytes or more
inline constexpr int kDrsuErrDocSize = 11618;      // the body passed `maxdocsize`
inline constexpr int kDrsuErrEmptyUrl = 11619;     // the URL is empty
inline constexpr int kDrsuErrThreads = 11620;      // the thread or lock layer failed
inline constexpr int kDrsuErrSocket = 11621;       // the socket layer, the socket or the connection failed
inline constexpr int kDrsuErrStatus = 11622;       // another HTTP status
inline constexpr int kDrsuErrNoProxyMany = 11623;  // no_proxy holds more than 16 entries

// The clock of a fetch's time bounds.
using DrshClock = std::chrono::steady_clock;
// No bound beyond `timeout` for each wait.
inline constexpr DrshClock::time_point kDrshNoDeadline = DrshClock::time_point::max();

// Sizes.
inline constexpr int kDrshSlots = 256;              // live workers at most
inline constexpr std::size_t kDrshHeadBuf = 1024;   // body bytes read ahead by a worker
inline constexpr std::size_t kDrshHeadMax = 16384;  // bytes of a response head
inline constexpr std::size_t kDrshRequestMax = 1023;
inline constexpr int kDrsuNoProxyMax = 16;

// What a fetch reads of its datastore: fixed while a batch runs, read by
// every worker at once.
struct DrshConfig {
  const lang::Handle* lang;           // the session's language, for parsing
  std::int32_t timeout_ms;            // bound of each wait and of each part of a fetch
  std::int32_t urlsize;               // bytes of a URL with its NUL
  std::string http_proxy;             // the proxy's host name, empty: always direct
  std::vector<std::string> no_proxy;  // host suffixes fetched directly
  std::string from;                   // the From header's mail address
};

// One fetch: made and freed by the caller's thread, filled by its worker.
struct DrsuFetch {
  void* owner;                                       // the datastore
  const DrshConfig* cfg;                             // its settings
  char key[kDrsxKeySize];                            // the row's text key
  std::int32_t op;                                   // the row's operation
  std::int32_t index;                                // its place in the batch
  std::int32_t preset;                               // a failure known before the fetch (11617), else 0
  std::string url;                                   // the row's URL
  std::string cur;                                   // the URL of the last request (after redirects)
  std::int32_t status;                               // HTTP status, 200, 1004 or an error number
  int sock;                                          // the connection, -1 when none
  std::int32_t received;                             // body bytes received so far
  char head[kDrshHeadBuf];                           // the first body bytes
  std::string host, path;                            // of the current URL
  std::int32_t port = 80;                            // of the current URL
  DrshClock::time_point deadline = kDrshNoDeadline;  // the end of the current part's time
};

// ---- the datastore ------------------------------------------------------------
void* drsurlcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id);
int drsurlnext(void* ds, std::int32_t* op, char* key);
int drsurlread(void* ds, char* buf, std::int32_t size, std::int32_t* count);
int drsurlseek(void* ds, std::int32_t offset, std::int32_t origin);
int drsurltell(void* ds, std::int32_t* pos);
int drsurlclose(void* ds, std::int32_t code);
int drsurlfree(void* ds);
// The final URL of the document last delivered by a URL datastore (the
// base of its relative links); null for any other datastore.
const char* drsurlcurrent(void* ds);
// Splits a no_proxy list into entries: a single-byte ',' ends an entry and
// the character after it is skipped (the list is written "a, b");
// copying stops after `urlsize` characters.  0, or 1 when there are more
// than 16 entries.
int drsuhnoproxy(const lang::Handle* h, const char* list, std::int32_t urlsize, std::vector<std::string>* out);
// Maps a fetch status to the error number pushed for it.
int drsuhstatus(std::int32_t status);
// Receives the next piece of rec's body (at most 1024 bytes) into buf: the
// count (> 0; the answer is 11618 instead once the body held passes
// `maxdocsize`), -1005 at its end or 11614 (a failed receive, or the
// deadline passed) with *count 0.
int drsuhread(DrsuFetch* rec, std::int32_t maxdocsize, char* buf, std::int32_t* count);

// ---- the thread table (process-wide) -----------------------------------------
using DrshProc = void* (*)(void* arg);
// Creates the locks; 1003 while workers of an earlier batch are live.
int drshinit();
int drshclose();
// Starts proc(arg) on a worker; 1003 with 256 live workers or when the
// thread cannot be made.
int drshspawn(DrshProc proc, void* arg);
// Takes the worker that finished first, joins it and gives proc's answer;
// 1003 when no worker is live.
int drshwait(void** result);
int drshlock(int n);
int drshunlock(int n);
std::uint32_t drshlive();

// ---- the HTTP client of one fetch --------------------------------------------
// Parses url into host, path and port: 2 "http", 1 "file" (path only),
// 11608 an empty host, 11611 another scheme (host and path untouched).
int drshparseurl(const DrshConfig* cfg, const char* url, std::string* host, std::string* path, std::int32_t* port);
// Connects to host:port, waiting at most `timeout` and not past deadline:
// 1001 with *sock set, 11612 (not resolved, or a host with control bytes)
// or 11621.
int drshconnect(const DrshConfig* cfg, const char* host, std::int32_t port, int* sock,
                DrshClock::time_point deadline = kDrshNoDeadline);
// One request for rec's current URL (on `port`) and its response head, by
// rec's deadline.  A 301 or 302 leaves the next URL in rec's current URL:
// its Location resolved against the URL that answered (drshresolve),
// unless there is none or the result is of `urlsize` bytes or more.
void drshget(DrsuFetch* rec, std::int32_t port);
// Reads a status line and headers from sock; for 301 and 302 a Location
// value (trailing CR dropped, `urlsize` bytes or more ignored) replaces
// *location as it stands.
void drshstatus(const DrshConfig* cfg, int sock, std::string* location, std::int32_t* status,
                DrshClock::time_point deadline = kDrshNoDeadline);
// The absolute URL of `ref` (a Location value) against `base`, the URL
// that answered: a ref with a scheme as it is; "//host/x" takes the base's
// scheme; "/x" its scheme and host; "x", "?q" and "" the base's directory,
// path or whole URL; dot segments removed; a fragment dropped.
std::string drshresolve(const std::string& base, const std::string& ref);
// Receives at most size bytes, waiting at most `timeout` and not past
// deadline: the count, -1005 (closed) or 11614.
int drshrecv(const DrshConfig* cfg, int sock, char* buf, std::size_t size,
             DrshClock::time_point deadline = kDrshNoDeadline);
int drshhead(DrsuFetch* rec);
// Starts rec's time bound anew: `timeout` from now (the worker's part, and
// the caller's reading of the body, each start one).
void drshdeadline(DrsuFetch* rec);
int drshsend(int sock, const char* text, std::size_t len);
void drshclosesock(int sock);
// The worker procedure: fetches rec and answers rec.
void* drshworker(void* rec);
// The request text for rec's host, port and path, direct or through the
// proxy: the path with a '/' before it when it has none, its control bytes
// and blanks percent-encoded; the Host header naming the URL's host (and
// its port unless that is 80).
std::string drshrequest(const DrsuFetch* rec, bool proxy);
// Whether a request for host goes through the proxy.
bool drshuseproxy(const DrshConfig* cfg, const std::string& host);

// Test seam: connections made by `connector` (host, port, &sock: 1001 with
// the socket set, or the failure's number) instead of by name resolution
// and the network, once the host has been checked; null restores the
// network.  The fetch's fuzz target serves its peers from memory so.
using DrshConnector = int (*)(const char* host, std::int32_t port, int* sock);
void drshtestconnect(DrshConnector connector);

// Test seam: time-outs in milliseconds instead of the attribute's seconds
// (0 restores the attribute).
void drshtesttimeout(std::int32_t ms);
std::int32_t drshtimeoutms(std::int32_t seconds);
