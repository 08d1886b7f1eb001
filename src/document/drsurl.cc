// The URL datastore: documents fetched by worker threads, delivered in the
// order their fetches finish.
//
//   next:  [new selection] -> fill a batch (drsuhbatch) -> start up to
//          `maxthreads` fetches (drsuhstart) -> take a finished fetch and
//          start the next (drsuhdone) -> spool its document -> ...
//          -> every fetch of the batch taken (drsuhend): the next batch, or
//          the end of the selection (result 2, operation 4)
//
// A batch holds up to `maxurls` rows in selection order and ends early
// after the first row whose operation differs from its predecessor's.  Its
// URLs form runs (consecutive "http" URLs of one host; any other URL is a
// run of its own); the fetch order takes each run's first URL, then each
// run's second, and so on, so that consecutive fetches go to different
// hosts.  A batch whose operation changed holds its last row (the row of
// the new operation) back: it is last in the fetch order and starts only
// when every other fetch has finished and been taken, however many
// fetches `maxthreads` would allow at once, so a change run's insertion is
// delivered after every deletion of its batch.
//
// Workers are joined before every new batch and at close and free, so a
// batch abandoned by a selection opened again leaves no worker behind.
#include "document/drsurl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/drue.h"
#include "platform/core/hex.h"

namespace {

constexpr std::size_t kPiece = 1024;
constexpr const char* kDefaultFrom = "indexer@localhost";
constexpr const char* kFromEnv = "DOVRANE_URL_FROM";

// The batch and its fetches.
struct DrsuState {
  DrshConfig cfg;
  std::int32_t n = 0;         // URLs in the batch
  std::int32_t running = 0;   // fetches running
  std::int32_t started = 0;   // fetches started
  std::int32_t finished = 0;  // fetches finished
  bool need_batch = true;
  bool unmade = true;  // arrays not made (a new selection, or the last delivered)
  bool exhausted = false;
  bool opchange = false;
  std::int32_t runs = 0;
  std::string current;  // final URL of the document last delivered
  std::vector<std::string> keys;
  std::vector<std::int32_t> ops;
  std::vector<std::string> urls;
  std::vector<bool> too_long;
  std::vector<std::int32_t> run_start;
  std::vector<std::int32_t> order;
};

DrsxStore* store(void* o) { return static_cast<DrsxStore*>(o); }

// Whether the batch's last row is held back: its operation differs from
// the row's before it.
bool held(const DrsuState* st) { return st->opchange && st->n > 1; }
DrsuState* state(DrsxStore* ds) { return static_cast<DrsuState*>(ds->url); }

void drsuhfree(DrsuFetch* rec) {
  if (rec == nullptr) return;
  drshclosesock(rec->sock);
  delete rec;
}

// Joins every worker still live and frees its record.
void drain(DrsuState* st) {
  void* r = nullptr;
  while (drshlive() > 0 && drshwait(&r) == kDrsuOk) drsuhfree(static_cast<DrsuFetch*>(r));
  if (st != nullptr) st->running = 0;
}

int push_threads(DrsxStore* ds) {
  druepush(ds->kh, 0, kDrsuErrThreads, plat::kKindSevere);
  return kDrsuFailThread;
}

void free_arrays(DrsuState* st) {
  st->keys.clear();
  st->ops.clear();
  st->urls.clear();
  st->too_long.clear();
  st->run_start.clear();
  st->order.clear();
}

// Reads the row's URL (at most urlsize bytes): 0, 1 with 10000 pushed.
int read_url(DrsxStore* ds, std::string* url) {
  std::vector<char> buf(static_cast<std::size_t>(ds->urlsize));
  std::size_t got = 0;
  for (;;) {
    std::int32_t n = 0;
    const int rc = drsxread(ds, buf.data() + got, static_cast<std::int32_t>(buf.size() - got), &n);
    if (rc == 2) break;
    if (rc != 0) return drsxfail(ds);
    got += static_cast<std::size_t>(n);
    if (got >= buf.size() || n == 0) break;
  }
  url->assign(buf.data(), got);
  return 0;
}

int drsuhbatch(DrsxStore* ds) {
  DrsuState* st = state(ds);
  drain(st);
  if (drshinit() != kDrsuOk) return push_threads(ds);
  if (st->unmade) st->current.clear();
  st->n = st->running = st->started = st->finished = 0;
  st->runs = 0;
  st->opchange = false;
  free_arrays(st);
  bool prev_http = false;
  std::string prev_host;
  for (std::int32_t i = 0; i < ds->maxurls; ++i) {
    std::int32_t op = 0;
    char key[kDrsxKeySize] = {};
    const int rc = drsxnext(ds, &op, key);
    if (rc == 2) {
      st->exhausted = true;
      if (i == 0) return kDrsuNoMore;
      break;
    }
    if (rc != 0) return kDrsuFail;
    std::string url;
    if (op != kDrsxOpDelete && read_url(ds, &url) != 0) return kDrsuFail;
    // A URL that does not fit fails its own row when it is delivered.
    const bool long_url = url.size() >= static_cast<std::size_t>(ds->urlsize);
    if (long_url) url.clear();
    bool http = prev_http;
    std::string host = prev_host;
    if (long_url) {
      http = false;
    } else if (!url.empty()) {
      std::string path;
      std::int32_t port = 0;
      http = drshparseurl(&st->cfg, url.c_str(), &host, &path, &port) == 2;
    }
    if (!(http && prev_http && !host.empty() && langcmp(ds->kh->lang, host.c_str(), prev_host.c_str()) == 0))
      st->run_start.push_back(i);
    prev_http = http;
    prev_host = host;
    st->keys.emplace_back(key);
    st->ops.push_back(op);
    st->urls.push_back(url);
    st->too_long.push_back(long_url);
    ++st->n;
    if (i > 0 && op != st->ops[static_cast<std::size_t>(i) - 1]) {
      st->opchange = true;
      break;
    }
  }
  st->runs = static_cast<std::int32_t>(st->run_start.size());
  // The row whose operation changed is held back: it is fetched last, once
  // every other fetch of the batch has been taken (drsuhstart, drsuhdone),
  // so that a change run's insertion never comes before its deletions,
  // whatever order the workers finish in.
  const std::int32_t ordered = held(st) ? st->n - 1 : st->n;
  std::vector<std::int32_t> taken(st->run_start.size(), 0);
  while (static_cast<std::int32_t>(st->order.size()) < ordered) {
    for (std::size_t r = 0; r < st->run_start.size(); ++r) {
      const std::int32_t end = std::min(r + 1 < st->run_start.size() ? st->run_start[r + 1] : st->n, ordered);
      const std::int32_t at = st->run_start[r] + taken[r];
      if (at < end) {
        st->order.push_back(at);
        ++taken[r];
      }
    }
  }
  if (ordered < st->n) st->order.push_back(ordered);
  return kDrsuOk;
}

int drsuhfetch(DrsxStore* ds) {
  DrsuState* st = state(ds);
  auto* rec = new (std::nothrow) DrsuFetch{};
  if (rec == nullptr) return kDrsuFailThread;
  if (drshlock(1) != kDrsuOk) {
    delete rec;
    return kDrsuFailThread;
  }
  const auto i = static_cast<std::size_t>(st->order[static_cast<std::size_t>(st->started)]);
  rec->owner = ds;
  rec->cfg = &st->cfg;
  std::snprintf(rec->key, sizeof rec->key, "%s", st->keys[i].c_str());
  rec->op = st->ops[i];
  rec->index = static_cast<std::int32_t>(i);
  rec->preset = st->too_long[i] ? kDrsuErrUrlLong : 0;
  rec->url = st->urls[i];
  rec->sock = -1;
  const int rc = drshspawn(drshworker, rec);
  drshunlock(1);
  if (rc != kDrsuOk) {
    delete rec;
    return kDrsuFailThread;
  }
  ++st->started;
  ++st->running;
  return kDrsuOk;
}

int drsuhstart(DrsxStore* ds) {
  DrsuState* st = state(ds);
  // The held row starts only when no other fetch runs (drsuhdone), also in
  // a batch that fits `maxthreads`.
  const std::int32_t startable = held(st) ? st->n - 1 : st->n;
  const std::int32_t k = std::min(startable, ds->maxthreads);
  for (std::int32_t i = 0; i < k; ++i)
    if (drsuhfetch(ds) != kDrsuOk) return kDrsuFailThread;
  return kDrsuOk;
}

int drsuhdone(DrsxStore* ds, DrsuFetch** out) {
  DrsuState* st = state(ds);
  *out = nullptr;
  // A fetch that could not be started earlier starts now, so that the
  // wait has a worker to take.
  if (st->running == 0 && st->started < st->n && drsuhfetch(ds) != kDrsuOk) return push_threads(ds);
  void* r = nullptr;
  if (drshwait(&r) != kDrsuOk || r == nullptr) return push_threads(ds);
  *out = static_cast<DrsuFetch*>(r);
  --st->running;
  ++st->finished;
  const bool all = st->started >= st->n;
  const bool full = st->running >= ds->maxthreads;
  const bool hold = held(st) && st->started == st->n - 1 && st->running > 0;
  if (!all && !full && !hold && drsuhfetch(ds) != kDrsuOk) return push_threads(ds);
  return kDrsuOk;
}

int drsuhend(DrsxStore* ds) {
  DrsuState* st = state(ds);
  if (st->finished < st->n) return kDrsuBodyWaits;
  st->need_batch = true;
  if (drshclose() != kDrsuOk) return kDrsuFailThread;
  if (!st->exhausted) return kDrsuBatchDone;
  st->exhausted = false;
  free_arrays(st);
  return kDrsuNoMore;
}

// The local path of a "file" URL's path: each %XX is the byte XX, as a URL
// writes a blank or a byte outside ASCII ("/my%20notes.txt" names "my
// notes.txt").  A '%' without two hex digits after it escapes nothing and
// stays itself, so a name written unescaped ("100%.txt") is still found.
// False for an escaped NUL, which no file name holds.
bool file_path(const std::string& url_path, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    const int hi = url_path[i] == '%' && i + 2 < url_path.size() ? plat::hex_value(url_path[i + 1]) : -1;
    const int lo = hi >= 0 ? plat::hex_value(url_path[i + 2]) : -1;
    if (lo < 0) {
      out->push_back(url_path[i]);
      continue;
    }
    if (hi == 0 && lo == 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Copies the local file of a "file" URL into the virtual file: 1004, 11609
// (the file's own error pushed: it cannot be opened or is no regular
// file; nothing pushed: the path escapes a NUL), 11618 (longer
// than `maxdocsize`) or 11610 (10000 pushed).
int drsurlfile(DrsxStore* ds, const std::string& url_path) {
  std::string path;
  if (!file_path(url_path, &path)) return kDrsuErrFileOpen;
  switch (drsxspoolfile(ds, nullptr, path.c_str())) {
    case 0: return kDrsuFile;
    case kDrsxFileOpen: return kDrsuErrFileOpen;
    case kDrsxFileSize: return kDrsuErrDocSize;
    default: drsxfail(ds); return kDrsuErrFileCopy;
  }
}

// Spools a fetched body: 0, 1 with 10000 pushed, or the status that fails
// the fetch (11614, 11618).  The rest of the body has `timeout` from now.
int spool_body(DrsxStore* ds, DrsuFetch* rec) {
  drshdeadline(rec);
  if (drsxspoolstart(ds) != 0) return 1;
  if (rec->received > 0 && druvfwrite(&ds->vf, rec->head, rec->received) < 0) return 1;
  char piece[kPiece];
  for (;;) {
    std::int32_t n = 0;
    const int r = drsuhread(rec, ds->maxdocsize, piece, &n);
    if (r == kDrsuClosed) break;
    if (r == kDrsuErrRecv || r == kDrsuErrDocSize) return r;
    if (druvfwrite(&ds->vf, piece, n) < 0) return 1;
  }
  return drsxspoolend(ds) == 0 ? 0 : 1;
}

// Delivers a finished fetch: 0, or 1 with its error pushed.
int deliver(DrsxStore* ds, DrsuFetch* rec) {
  std::int32_t status = rec->status;
  if (status == kDrsuBodyWaits) {
    const int r = spool_body(ds, rec);
    if (r == 0) return 0;
    if (r == 1) return drsxfail(ds);
    status = r;
  } else if (status == kDrsuFile) {
    status = drsurlfile(ds, rec->path);
    if (status == kDrsuFile) return 0;
  }
  if (status == kDrsuErrEmptyUrl && rec->op == kDrsxOpDelete) {
    if (drsxspoolstart(ds) != 0 || drsxspoolend(ds) != 0) return drsxfail(ds);
    return 0;
  }
  // A URL too long to keep, or none at all, is named by its row's key.
  if (status == kDrsuErrUrlLong || status == kDrsuErrEmptyUrl)
    return druepush(ds->kh, 0, status, plat::kKindError, {plat::arg_text(rec->key)});
  return druepush(ds->kh, 0, drsuhstatus(status), plat::kKindError, {plat::arg_text(rec->url.c_str())});
}

int next_body(DrsxStore* ds, std::int32_t* op, char* key) {
  DrsuState* st = state(ds);
  if (ds->fresh_selection) {
    ds->fresh_selection = false;
    st->unmade = true;
  }
  if (st->unmade) {
    st->exhausted = false;
    st->need_batch = true;
  }
  auto end = [&]() {
    *op = kDrsxOpEnd;
    key[0] = '\0';
    st->unmade = true;
    return 2;
  };
  if (!st->need_batch) {
    const int r = drsuhend(ds);
    if (r == kDrsuNoMore) return end();
    if (r == kDrsuFailThread) {
      push_threads(ds);
      return 1;
    }
  }
  if (st->need_batch) {
    const int r = drsuhbatch(ds);
    if (r == kDrsuNoMore) {
      drsuhend(ds);
      return end();
    }
    if (r != kDrsuOk) return 1;
    st->need_batch = false;
    st->unmade = false;
    drsuhstart(ds);
  }
  DrsuFetch* rec = nullptr;
  drsuhdone(ds, &rec);
  if (rec == nullptr) return 1;
  const int result = deliver(ds, rec) == 0 ? 0 : 1;
  std::snprintf(key, kDrsxKeySize, "%s", rec->key);
  st->current = rec->cur;
  *op = rec->op;
  drsuhfree(rec);
  return result;
}

}  // namespace

int drsuhstatus(std::int32_t status) {
  switch (status) {
    case 301: return kDrsuErr301;
    case 400: return kDrsuErr400;
    case 401: return kDrsuErr401;
    case 402: return kDrsuErr402;
    case 403: return kDrsuErr403;
    case 404: return kDrsuErr404;
    case 408: return kDrsuErr408;
    default: return status < 2000 ? kDrsuErrStatus : status;
  }
}

int drsuhread(DrsuFetch* rec, std::int32_t maxdocsize, char* buf, std::int32_t* count) {
  const int r = drshrecv(rec->cfg, rec->sock, buf, kPiece, rec->deadline);
  if (r == kDrsuErrRecv || r <= 0) {
    *count = 0;
    return r <= 0 ? kDrsuClosed : r;
  }
  *count = r;
  // Summed wide: a body may pass the largest count (and any maxdocsize).
  const std::int64_t held = static_cast<std::int64_t>(rec->received) + r;
  rec->received = static_cast<std::int32_t>(std::min<std::int64_t>(held, INT32_MAX));
  return held > maxdocsize ? kDrsuErrDocSize : r;
}

int drsuhnoproxy(const lang::Handle* h, const char* list, std::int32_t urlsize, std::vector<std::string>* out) {
  out->assign(1, std::string());
  const std::size_t len = std::strlen(list);
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < len) {
    std::size_t n = langiterr(h, list + i, len - i);
    if (n == 0) n = 1;
    if (n == 1 && list[i] == ',') {
      out->emplace_back();
      i += 1;
      if (i < len) {
        std::size_t m = langiterr(h, list + i, len - i);
        i += m == 0 ? 1 : m;
      }
      continue;
    }
    if (copied < static_cast<std::size_t>(urlsize)) {
      out->back().append(list + i, n);
      copied += 1;
    }
    i += n;
  }
  return out->size() > static_cast<std::size_t>(kDrsuNoProxyMax) ? 1 : 0;
}

int drsurlnext(void* o, std::int32_t* op, char* key) { return next_body(store(o), op, key); }
int drsurlread(void* o, char* buf, std::int32_t size, std::int32_t* count) { return drsdetread(o, buf, size, count); }
int drsurlseek(void* o, std::int32_t offset, std::int32_t origin) { return drsdetseek(o, offset, origin); }
int drsurltell(void* o, std::int32_t* pos) { return drsdettell(o, pos); }

int drsurlclose(void* o, std::int32_t code) {
  DrsxStore* ds = store(o);
  DrsuState* st = state(ds);
  if (st != nullptr) {
    drain(st);
    drshclose();
    free_arrays(st);
    st->unmade = true;
    st->n = st->started = st->finished = 0;
  }
  return drsxclose(o, code);
}

int drsurlfree(void* o) {
  DrsxStore* ds = store(o);
  DrsuState* st = state(ds);
  drain(st);
  drshclose();
  delete st;
  ds->url = nullptr;
  return drsdetfree(o);
}

const char* drsurlcurrent(void* o) {
  // Any component may stand behind the pointer: every one begins with its
  // template, and only the URL datastore's row keeps a current URL.
  const auto* t = static_cast<const DrdTemplate*>(o);
  if (t == nullptr || t->cls != kDrdClassDatastore || t->obj != 4) return nullptr;
  const auto* ds = static_cast<const DrsxStore*>(o);
  if (ds->kind != DrsxKind::kUrl || ds->url == nullptr) return nullptr;
  return static_cast<const DrsuState*>(ds->url)->current.c_str();
}

void* drsurlcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id) {
  DrsxStore* ds = drsxcreate(kh, heap, policy_id, pref_id, DrsxKind::kUrl,
                             {4, drsurlnext, drsurlread, drsurlseek, drsurltell, drsurlfree});
  if (ds == nullptr) return nullptr;
  druvfinit(&ds->vf, ds->kh, ds->heap, nullptr);
  ds->close = drsurlclose;
  auto* st = new (std::nothrow) DrsuState{};
  if (st == nullptr) {
    druepush(kh, 0, kDrgNoMemory, plat::kKindError);
    drsdetfree(ds);
    return nullptr;
  }
  ds->url = st;
  st->cfg.lang = kh->lang;
  st->cfg.timeout_ms = drshtimeoutms(ds->timeout);
  st->cfg.urlsize = ds->urlsize;
  st->cfg.http_proxy = ds->http_proxy;
  const char* from = std::getenv(kFromEnv);
  st->cfg.from = from != nullptr && *from != '\0' ? from : kDefaultFrom;
  if (ds->no_proxy[0] != '\0' && drsuhnoproxy(kh->lang, ds->no_proxy, ds->urlsize, &st->cfg.no_proxy) != 0) {
    druepush(kh, 0, kDrsuErrNoProxyMany, plat::kKindError,
             {plat::arg_int(static_cast<std::int32_t>(st->cfg.no_proxy.size()))});
    drsxfail(ds);
    drsurlfree(ds);
    return nullptr;
  }
  return ds;
}
