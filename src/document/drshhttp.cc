// The HTTP/1.0 client of one fetch, run by a worker thread, and its
// sockets.
//
//   request   "GET <path> HTTP/1.0\n" (through the proxy
//             "GET http://<host><path> HTTP/1.0\n"), "From: <address>\n", "\n"
//   head      read one byte at a time, at most 16384 bytes, until LF LF or
//             LF CR LF; the status is bytes 10 to 12 of the head
//   redirect  301 and 302 take the "Location" line's value as the next URL;
//             the third redirect in a row fails the fetch (11616)
//   body      at most 1024 bytes read ahead into the record's head buffer;
//             the caller's thread reads the rest from the record's socket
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

#include <atomic>
#include <cerrno>
#include <cstring>

#include "document/drsurl.h"

namespace {

constexpr std::size_t kSchemeMax = 32;
constexpr std::size_t kPortMax = 32;
constexpr std::int32_t kDefaultPort = 80;
constexpr int kMaxRequests = 3;

std::atomic<std::int32_t> test_timeout_ms{0};

// Length of the character at p (at least 1).
std::size_t clen(const DrshConfig* cfg, const char* p, std::size_t avail) {
  const std::size_t n = langiterr(cfg->lang, p, avail);
  return n == 0 ? 1 : n;
}

bool is_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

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

int drshconnect(const DrshConfig* cfg, const char* host, std::int32_t port, int* sock) {
  if (!plain_host(host)) return kDrsuErrResolve;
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
  if (port <= 0 || port > 65535 || !bounded_connect(s, addr, cfg->timeout_ms)) {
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

int drshrecv(const DrshConfig* cfg, int sock, char* buf, std::size_t size) {
  timeval tv{};
  tv.tv_sec = cfg->timeout_ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(cfg->timeout_ms % 1000) * 1000;
  if (::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return kDrsuErrRecv;
  const ssize_t n = ::recv(sock, buf, size, 0);
  if (n > 0) return static_cast<int>(n);
  if (n == 0 || errno == ESHUTDOWN || errno == ENOTCONN) return kDrsuClosed;
  return kDrsuErrRecv;
}

void drshstatus(const DrshConfig* cfg, int sock, std::string* location, std::int32_t* status) {
  std::string head;
  head.reserve(256);
  bool ended = false;
  while (head.size() < kDrshHeadMax) {
    char c = 0;
    const int r = drshrecv(cfg, sock, &c, 1);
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
  req += " HTTP/1.0\nFrom: " + rec->cfg->from + "\n\n";
  return req;
}

void drshget(DrsuFetch* rec, std::int32_t port) {
  const DrshConfig* cfg = rec->cfg;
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
  const int rc = drshconnect(cfg, proxy ? cfg->http_proxy.c_str() : rec->host.c_str(), port, &s);
  if (rc != kDrsuOk) {
    rec->status = rc;
    return;
  }
  if (drshsend(s, req.data(), req.size()) != static_cast<int>(req.size())) {
    drshclosesock(s);
    rec->status = kDrsuErrSend;
    return;
  }
  drshstatus(cfg, s, &rec->cur, &rec->status);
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
  const int r = drshrecv(rec->cfg, rec->sock, rec->head + held, kDrshHeadBuf - held);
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
  int requests = 0;
  bool redirected = true;
  while (requests < kMaxRequests) {
    drshget(rec, port);
    ++requests;
    redirected = rec->status == 301 || rec->status == 302;
    if (!redirected) break;
    // The Location value is parsed as a URL is: another scheme leaves
    // host, path and port as they were (the same request is made again),
    // and a "file" URL gives only its path, asked of the same host.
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
