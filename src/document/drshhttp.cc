// The HTTP/1.0 client of one fetch, run by a worker thread, and its
// sockets.
//
//   request   "GET <path> HTTP/1.0\n" (through the proxy
//             "GET http://<host><path> HTTP/1.0\n"), "Host: <host>[:<port>]\n"
//             (no port when it is 80), "From: <address>\n", "\n"
//   head      read one byte at a time, at most 16384 bytes, until LF LF or
//             LF CR LF; the status is bytes 10 to 12 of the head
//   redirect  301 and 302 take the "Location" line's value, resolved against
//             the URL that answered, as the next URL; the third redirect in
//             a row fails the fetch (11616)
//   body      at most 1024 bytes read ahead into the record's head buffer;
//             the caller's thread reads the rest from the record's socket
//
// Every wait ends within `timeout` and by the deadline of the fetch's part
// (drsurl.h): the worker's part begins when the fetch does, so a peer that
// trickles its head or the read-ahead a byte at a time fails it with 11614
// once `timeout` has passed, however short each wait.
//
// A URL comes from a table row or a server's Location line, so the path's
// control bytes and blanks are sent percent-encoded and a host holding any
// is refused as unresolvable: no URL can add lines to a request.  Names
// resolve with getaddrinfo (workers resolve at once); a connection that
// is not made within `timeout` fails; sends never raise SIGPIPE.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "document/drsurl.h"

namespace {

constexpr std::size_t kSchemeMax = 32;
constexpr std::size_t kPortMax = 32;
constexpr std::int32_t kDefaultPort = 80;
constexpr int kMaxRequests = 3;

std::atomic<std::int32_t> test_timeout_ms{0};
std::atomic<DrshConnector> test_connector{nullptr};

// Length of the character at p (at least 1).
std::size_t clen(const DrshConfig* cfg, const char* p, std::size_t avail) {
  const std::size_t n = langiterr(cfg->lang, p, avail);
  return n == 0 ? 1 : n;
}

bool is_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Milliseconds a wait may take: `timeout`, or what is left before the
// deadline when that is less; 0 once the deadline has passed.
std::int32_t wait_ms(const DrshConfig* cfg, DrshClock::time_point deadline) {
  if (deadline == kDrshNoDeadline) return cfg->timeout_ms;
  const auto now = DrshClock::now();
  if (now >= deadline) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left < cfg->timeout_ms ? static_cast<std::int32_t>(left) : cfg->timeout_ms;
}

bool passed(DrshClock::time_point deadline) { return deadline != kDrshNoDeadline && DrshClock::now() >= deadline; }

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the scheme that begins s ("http" of "http://a/"), 0 when it
// has none: a letter, then letters, digits, '+', '-' or '.', then ':'.
std::size_t scheme_len(const std::string& s) {
  if (s.empty() || !ascii_alpha(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() &&
         (ascii_alpha(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  return i < s.size() && s[i] == ':' ? i : 0;
}

// A path with its "." and ".." segments taken out, in one pass: "/a/b/../c"
// is "/a/c", and ".." never climbs above the root.
std::string remove_dots(std::string s) {
  std::string out;
  const std::size_t n = s.size();
  std::size_t i = 0;
  const auto at = [&](const char* p) { return s.compare(i, std::strlen(p), p) == 0; };
  const auto up = [&] {
    const std::size_t k = out.rfind('/');
    out.erase(k == std::string::npos ? 0 : k);
  };
  while (i < n) {
    if (at("../")) {
      i += 3;
    } else if (at("./")) {
      i += 2;
    } else if (at("/./")) {
      i += 2;  // the '/' that follows begins the next segment
    } else if (i + 2 == n && at("/.")) {
      i += 1;
      s[i] = '/';
    } else if (at("/../")) {
      i += 3;
      up();
    } else if (i + 3 == n && at("/..")) {
      i += 2;
      s[i] = '/';
      up();
    } else if ((i + 1 == n && at(".")) || (i + 2 == n && at(".."))) {
      i = n;
    } else {
      const std::size_t next = s.find('/', s[i] == '/' ? i + 1 : i);
      const std::size_t end = next == std::string::npos ? n : next;
      out.append(s, i, end - i);
      i = end;
    }
  }
  return out;
}

// Splits a reference after its authority into its path and its query
// (from '?'); a fragment is dropped.
void split_path(const std::string& s, std::string* path, std::string* query) {
  const std::string t = s.substr(0, s.find('#'));
  const std::size_t q = t.find('?');
  *path = t.substr(0, q);
  *query = q == std::string::npos ? std::string() : t.substr(q);
}

// A host name without control bytes or blanks: no other can be resolved,
// and none may reach a request line.
bool plain_host(const char* host) {
  for (const char* p = host; *p != '\0'; ++p)
    if (is_control(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Connects s to addr within timeout_ms: a host that never answers would
// otherwise hold its worker (and the close that joins it) for the
// system's connection time-out, minutes.
bool bounded_connect(int s, const sockaddr_in& addr, std::int32_t timeout_ms) {
  if (timeout_ms <= 0) return false;
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    int n = 0;
    while ((n = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    ok = n == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  return ::fcntl(s, F_SETFL, flags) == 0 && ok;
}

}  // namespace

void drshtesttimeout(std::int32_t ms) { test_timeout_ms.store(ms); }

void drshtestconnect(DrshConnector connector) { test_connector.store(connector); }

void drshdeadline(DrsuFetch* rec) {
  rec->deadline = DrshClock::now() + std::chrono::milliseconds(rec->cfg->timeout_ms);
}

std::int32_t drshtimeoutms(std::int32_t seconds) {
  const std::int32_t ms = test_timeout_ms.load();
  return ms > 0 ? ms : seconds * 1000;
}

int drshparseurl(const DrshConfig* cfg, const char* url, std::string* host, std::string* path, std::int32_t* port) {
  const std::size_t len = std::strlen(url);
  const std::size_t max = cfg->urlsize > 0 ? static_cast<std::size_t>(cfg->urlsize) - 1 : 0;
  std::size_t i = 0;
  std::string scheme;
  while (i < len && url[i] != ':' && scheme.size() < kSchemeMax) {
    const std::size_t n = clen(cfg, url + i, len - i);
    scheme.append(url + i, n);
    i += n;
  }
  for (int k = 0; k < 3 && i < len; ++k) i += clen(cfg, url + i, len - i);
  int rc = 0;
  if (langeq2(cfg->lang, scheme.c_str(), "http")) {
    // The host part ends at the path, the port, a query or a fragment:
    // "http://a.example#top" and "http://a.example?q" name host a.example.
    const auto host_end = [&](char c) { return c == '/' || c == '?' || c == '#'; };
    std::string h;
    while (i < len && !host_end(url[i]) && url[i] != ':') {
      const std::size_t n = clen(cfg, url + i, len - i);
      if (h.size() + n <= max) h.append(url + i, n);
      i += n;
    }
    std::int32_t p = kDefaultPort;
    if (i < len && url[i] == ':') {
      ++i;
      std::string digits;
      while (i < len && !host_end(url[i])) {
        const std::size_t n = clen(cfg, url + i, len - i);
        if (url[i] != ':' && digits.size() < kPortMax) digits.append(url + i, n);
        i += n;
      }
      p = langatoin(cfg->lang, digits.c_str(), digits.size() < 6 ? digits.size() : 6);
    }
    *host = h;
    *port = p;
    if (h.empty()) return kDrsuErrEmptyHost;
    rc = 2;
  } else if (langeq2(cfg->lang, scheme.c_str(), "file")) {
    rc = 1;
  } else {
    return kDrsuErrScheme;
  }
  // A query right after the host asks it of the root.
  std::string pa = rc == 2 && i < len && url[i] == '?' ? "/" : "";
  while (i < len && url[i] != '#') {
    const std::size_t n = clen(cfg, url + i, len - i);
    if (pa.size() + n > max) break;
    pa.append(url + i, n);
    i += n;
  }
  // No path, or a fragment right after the host: the root, as a request
  // must name one.
  if (pa.empty()) pa = "/";
  *path = pa;
  return rc;
}

int drshconnect(const DrshConfig* cfg, const char* host, std::int32_t port, int* sock, DrshClock::time_point deadline) {
  if (!plain_host(host)) return kDrsuErrResolve;
  if (const DrshConnector c = test_connector.load(); c != nullptr)
    return port <= 0 || port > 65535 ? kDrsuErrSocket : c(host, port, sock);
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kDrsuErrSocket;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
    ::close(s);
    return kDrsuErrResolve;
  }
  sockaddr_in addr{};
  std::memcpy(&addr, res->ai_addr, sizeof addr);
  ::freeaddrinfo(res);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port <= 0 || port > 65535 || !bounded_connect(s, addr, wait_ms(cfg, deadline))) {
    ::close(s);
    return kDrsuErrSocket;
  }
  *sock = s;
  return kDrsuOk;
}

int drshsend(int sock, const char* text, std::size_t len) {
  const ssize_t n = ::send(sock, text, len, MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

void drshclosesock(int sock) {
  if (sock >= 0) ::close(sock);
}

int drshrecv(const DrshConfig* cfg, int sock, char* buf, std::size_t size, DrshClock::time_point deadline) {
  // A time-out of zero would wait for ever: a deadline passed fails at once.
  const std::int32_t ms = wait_ms(cfg, deadline);
  if (ms <= 0) return kDrsuErrRecv;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  if (::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return kDrsuErrRecv;
  const ssize_t n = ::recv(sock, buf, size, 0);
  if (n > 0) return static_cast<int>(n);
  if (n == 0 || errno == ESHUTDOWN || errno == ENOTCONN) return kDrsuClosed;
  return kDrsuErrRecv;
}

void drshstatus(const DrshConfig* cfg, int sock, std::string* location, std::int32_t* status,
                DrshClock::time_point deadline) {
  std::string head;
  head.reserve(256);
  bool ended = false;
  while (head.size() < kDrshHeadMax) {
    char c = 0;
    const int r = drshrecv(cfg, sock, &c, 1, deadline);
    if (r == kDrsuErrRecv) {
      *status = kDrsuErrRecv;
      return;
    }
    if (r == kDrsuClosed) {
      ended = true;
      break;
    }
    head.push_back(c);
    const std::size_t n = head.size();
    if (c == '\n' && ((n >= 2 && head[n - 2] == '\n') || (n >= 3 && head[n - 3] == '\n'))) {
      ended = true;
      break;
    }
  }
  // A head that fills its buffer without ending is no response we can read.
  if (!ended || head.size() < 12) {
    *status = ended ? -1 : kDrsuErrNoStatus;
    return;
  }
  *status = langatoin(cfg->lang, head.c_str() + 9, 3);
  if (*status != 301 && *status != 302) return;
  std::size_t line = head.find('\n');
  while (line != std::string::npos && line + 1 < head.size()) {
    const std::size_t start = line + 1;
    const std::size_t end = head.find('\n', start);
    const std::size_t stop = end == std::string::npos ? head.size() : end;
    if (head.compare(start, 8, "Location") == 0) {
      std::string value = start + 10 < stop ? head.substr(start + 10, stop - start - 10) : std::string();
      if (!value.empty() && value.back() == '\r') value.pop_back();
      // A value that does not fit a URL is ignored like a missing one.
      if (value.size() < static_cast<std::size_t>(cfg->urlsize)) *location = value;
      return;
    }
    line = end;
  }
}

bool drshuseproxy(const DrshConfig* cfg, const std::string& host) {
  if (cfg->http_proxy.empty()) return false;
  for (const std::string& e : cfg->no_proxy)
    if (e.size() <= host.size() && langcmp(cfg->lang, host.c_str() + host.size() - e.size(), e.c_str()) == 0)
      return false;
  return true;
}

std::string drshrequest(const DrsuFetch* rec, bool proxy) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string req = "GET ";
  if (proxy) req += "http://" + rec->host;
  // A "file" URL's path ("file://srv/x" gives "srv/x") may lack the '/'
  // that begins every request target (and ends the host through a proxy).
  if (rec->path.empty() || rec->path[0] != '/') req += '/';
  for (const char ch : rec->path) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_control(c)) {
      req += '%';
      req += kHex[c >> 4];
      req += kHex[c & 15];
    } else {
      req += ch;
    }
  }
  req += " HTTP/1.0\nHost: " + rec->host;
  if (rec->port != kDefaultPort) req += ":" + std::to_string(rec->port);
  req += "\nFrom: " + rec->cfg->from + "\n\n";
  return req;
}

std::string drshresolve(const std::string& base, const std::string& ref) {
  if (scheme_len(ref) > 0) return ref;
  const std::size_t bs = scheme_len(base);
  const std::string scheme = bs > 0 ? base.substr(0, bs + 1) : std::string();
  std::string rpath, rquery;
  if (ref.compare(0, 2, "//") == 0) {
    const std::size_t e = std::min(ref.find_first_of("/?#", 2), ref.size());
    split_path(ref.substr(e), &rpath, &rquery);
    return scheme + ref.substr(0, e) + remove_dots(rpath) + rquery;
  }
  std::size_t p = scheme.size();
  std::string auth;
  if (base.compare(p, 2, "//") == 0) {
    const std::size_t e = std::min(base.find_first_of("/?#", p + 2), base.size());
    auth = base.substr(p, e - p);
    p = e;
  }
  std::string bpath, bquery;
  split_path(base.substr(p), &bpath, &bquery);
  split_path(ref, &rpath, &rquery);
  const std::string prefix = scheme + auth;
  if (rpath.empty()) return prefix + bpath + (ref.empty() || ref[0] == '#' ? bquery : rquery);
  if (rpath[0] == '/') return prefix + remove_dots(rpath) + rquery;
  // A relative path replaces the base's last segment.
  const std::size_t slash = bpath.rfind('/');
  const std::string dir = slash != std::string::npos ? bpath.substr(0, slash + 1) : (auth.empty() ? "" : "/");
  return prefix + remove_dots(dir + rpath) + rquery;
}

void drshget(DrsuFetch* rec, std::int32_t port) {
  const DrshConfig* cfg = rec->cfg;
  rec->port = port;
  const bool proxy = drshuseproxy(cfg, rec->host);
  // Through the proxy the host is written into the request line.
  if (!plain_host(rec->host.c_str())) {
    rec->status = kDrsuErrResolve;
    return;
  }
  // A request too long to send fails before any connection is made.
  const std::string req = drshrequest(rec, proxy);
  if (req.size() > kDrshRequestMax) {
    rec->status = kDrsuErrSend;
    return;
  }
  int s = -1;
  const int rc = drshconnect(cfg, proxy ? cfg->http_proxy.c_str() : rec->host.c_str(), port, &s, rec->deadline);
  if (rc != kDrsuOk) {
    // A connection cut short by the fetch's deadline is the fetch's time-out.
    rec->status = rc == kDrsuErrSocket && passed(rec->deadline) ? kDrsuErrRecv : rc;
    return;
  }
  if (drshsend(s, req.data(), req.size()) != static_cast<int>(req.size())) {
    drshclosesock(s);
    rec->status = kDrsuErrSend;
    return;
  }
  std::string location;
  drshstatus(cfg, s, &location, &rec->status, rec->deadline);
  if (!location.empty()) {
    // Kept only when the absolute form fits a URL, as a long Location is
    // ignored.
    std::string next = drshresolve(rec->cur, location);
    if (next.size() < static_cast<std::size_t>(cfg->urlsize)) rec->cur = std::move(next);
  }
  if (rec->status == kDrsuBodyWaits) {
    rec->sock = s;
    rec->received = 0;
    return;
  }
  drshclosesock(s);
  if (rec->status == -1) rec->status = kDrsuErrNoStatus;
}

int drshhead(DrsuFetch* rec) {
  const std::size_t held = static_cast<std::size_t>(rec->received);
  const int r = drshrecv(rec->cfg, rec->sock, rec->head + held, kDrshHeadBuf - held, rec->deadline);
  if (r == kDrsuErrRecv) return r;
  if (r <= 0) return kDrsuClosed;
  rec->received += r;
  return rec->received > 512 ? kDrsuEnough : r;
}

namespace {

void fetch(DrsuFetch* rec) {
  rec->status = -1;
  if (rec->preset != 0) {
    rec->status = rec->preset;
    return;
  }
  if (rec->url.empty()) {
    rec->status = kDrsuErrEmptyUrl;
    return;
  }
  std::int32_t port = kDefaultPort;
  const int prc = drshparseurl(rec->cfg, rec->url.c_str(), &rec->host, &rec->path, &port);
  if (prc == 1) {
    rec->status = kDrsuFile;
    return;
  }
  if (prc != 2) {
    rec->status = prc;
    return;
  }
  rec->cur = rec->url;
  drshdeadline(rec);
  int requests = 0;
  bool redirected = true;
  while (requests < kMaxRequests) {
    drshget(rec, port);
    ++requests;
    redirected = rec->status == 301 || rec->status == 302;
    if (!redirected) break;
    // The next URL is parsed as a URL is: another scheme leaves host,
    // path and port as they were (the same request is made again), and a
    // "file" URL gives only its path, asked of the same host.
    (void)drshparseurl(rec->cfg, rec->cur.c_str(), &rec->host, &rec->path, &port);
  }
  if (redirected) {
    rec->status = kDrsuErrRedirects;
    return;
  }
  if (rec->status != kDrsuBodyWaits) return;
  for (;;) {
    const int r = drshhead(rec);
    if (r == kDrsuErrRecv) {
      rec->status = kDrsuErrRecv;
      break;
    }
    if (r <= 0) break;
  }
}

}  // namespace

void* drshworker(void* arg) {
  auto* rec = static_cast<DrsuFetch*>(arg);
  try {
    fetch(rec);
  } catch (...) {
    rec->status = kDrsuErrSocket;
  }
  return rec;
}
