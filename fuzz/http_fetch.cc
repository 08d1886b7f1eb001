// libFuzzer target: a whole fetch of the URL datastore's client against
// peers that answer what the input says.
//
// Input: two bytes of `urlsize` (brought into 32..65535), two of
// `maxdocsize` (256 plus their value), a flags byte (bit 0: through a
// proxy; bit 1: the first URL on port 8080), then the answers of the
// successive connections, separated by 0x1E bytes.  Each connection the
// client makes is served from memory: a socket pair whose peer end holds
// that answer and is then shut, so nothing waits and no network is used
// (the client's connection seam); a connection past the last answer is
// refused.  The worker's fetch runs whole (every redirect, with each
// Location value resolved against the URL that answered), then the body
// is read as the caller's thread reads it, against `maxdocsize`.
//
// What must hold: at most three connections, never one to a host with
// control bytes or blanks; every request is one request line, the Host
// line naming the host and port asked (or the URL's through the proxy),
// the From line and the empty line, with no byte of an answer's Location
// able to add a line; the current URL stays under `urlsize` bytes once a
// Location replaced it; and a body is delivered exactly as the last peer
// sent it after its head, or stops past `maxdocsize` with 11618 having
// taken a prefix of it no longer than `maxdocsize` plus one piece.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/drsurl.h"
#include "fuzz_support.h"

namespace {

KernelHandle* kh = nullptr;
constexpr std::size_t kMaxInput = 60000;  // fits a socket pair's buffer: no send blocks
constexpr char kSeparator = '\x1e';
constexpr const char* kProxy = "proxy.invalid";
constexpr const char* kFrom = "ops@example.invalid";

// The connections of one input.
struct Served {
  std::string host;   // the host the client asked for
  std::int32_t port;  // and its port
  int peer;           // the peer's end, holding what the client sent
};
std::vector<std::string> answers;
std::vector<Served> served;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "http_fetch: %s\n", what);
    std::abort();
  }
}

bool plain(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

int connector(const char* host, std::int32_t port, int* sock) {
  check(plain(host), "connection to a host with control bytes");
  if (served.size() >= answers.size()) return kDrsuErrSocket;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fuzzsupport::die("socketpair");
  const int one_mb = 1 << 20;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &one_mb, sizeof one_mb);
  const std::string& a = answers[served.size()];
  if (!a.empty() && ::send(sv[0], a.data(), a.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(a.size()))
    fuzzsupport::die("send");
  ::shutdown(sv[0], SHUT_WR);
  served.push_back({host, port, sv[0]});
  *sock = sv[1];
  return kDrsuOk;
}

// Everything the client sent on a connection.
std::string sent(int fd) {
  std::string out;
  char buf[4096];
  ssize_t k = 0;
  while ((k = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<std::size_t>(k));
  return out;
}

// The body of an answer as the head reader leaves it: what follows the
// first LF LF or LF x LF within 16,384 bytes, or nothing when the peer
// closed before (the close ends the head); false when 16,384 bytes hold
// no end.
bool body_of(const std::string& a, std::string* body) {
  for (std::size_t i = 1; i < a.size() && i < kDrshHeadMax; ++i) {
    if (a[i] == '\n' && (a[i - 1] == '\n' || (i >= 2 && a[i - 2] == '\n'))) {
      *body = a.substr(i + 1);
      return true;
    }
  }
  body->clear();
  return a.size() < kDrshHeadMax;
}

// A request as the client must make it: the request line, Host, From and
// the empty line, no control byte in the target.
void check_request(const std::string& req, const Served& s, bool proxy) {
  check(req.rfind("GET ", 0) == 0, "request line");
  const std::size_t eol = req.find('\n');
  check(eol != std::string::npos && eol >= 13 && req.compare(eol - 9, 9, " HTTP/1.0") == 0, "request line end");
  const std::string target = req.substr(4, eol - 13);
  check(plain(target), "control byte in the target");
  const std::size_t host_end = req.find('\n', eol + 1);
  check(host_end != std::string::npos && req.compare(eol + 1, 6, "Host: ") == 0, "Host line");
  const std::string host_line = req.substr(eol + 7, host_end - eol - 7);
  check(req.substr(host_end) == std::string("\nFrom: ") + kFrom + "\n\n", "From line and end");
  const std::string port = s.port == 80 ? "" : ":" + std::to_string(s.port);
  if (proxy) {
    check(s.host == kProxy, "a request through the proxy went elsewhere");
    check(target.rfind("http://", 0) == 0, "proxy target");
    check(host_line.size() >= port.size(), "Host port");
    const std::string host = host_line.substr(0, host_line.size() - port.size());
    check(host_line.compare(host.size(), port.size(), port) == 0, "Host port");
    check(target.compare(7, host.size(), host) == 0, "Host other than the target's");
  } else {
    check(host_line == s.host + port, "Host other than the host asked");
    check(!target.empty() && target[0] == '/', "direct target");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  drshtestconnect(connector);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5 || size - 5 > kMaxInput) return 0;
  std::int32_t urlsize = data[0] << 8 | data[1];
  if (urlsize < 32) urlsize = 32;
  const std::int32_t maxdocsize = 256 + (data[2] << 8 | data[3]);
  const bool proxy = (data[4] & 1) != 0;
  answers.clear();
  served.clear();
  const std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);
  for (std::size_t at = 0;;) {
    const std::size_t sep = rest.find(kSeparator, at);
    answers.push_back(rest.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
    if (sep == std::string::npos) break;
    at = sep + 1;
  }
  // No wait ever comes (every peer has shut its end); the time-out only
  // keeps a slow run from failing a fetch.
  DrshConfig cfg{kh->lang, 600000, urlsize, proxy ? kProxy : "", {}, kFrom};
  DrsuFetch rec{};
  rec.cfg = &cfg;
  rec.sock = -1;
  rec.url = (data[4] & 2) != 0 ? "http://h.invalid:8080/d/e/start?x" : "http://h.invalid/d/e/start?x";
  drshworker(&rec);

  check(served.size() <= 3, "more than three connections");
  for (const Served& s : served) check_request(sent(s.peer), s, proxy);
  if (rec.cur != rec.url) check(rec.cur.size() < static_cast<std::size_t>(urlsize), "current URL of urlsize bytes");
  if (rec.status == kDrsuErrRedirects) check(served.size() == 3, "11616 before three requests");
  if (rec.status == kDrsuBodyWaits) {
    check(!served.empty(), "a body without a connection");
    std::string want;
    check(body_of(answers[served.size() - 1], &want), "200 from a head past its bound");
    check(rec.received >= 0 && rec.received <= static_cast<std::int32_t>(kDrshHeadBuf), "read-ahead past its buffer");
    std::string body(rec.head, static_cast<std::size_t>(rec.received));
    const std::size_t ahead = body.size();
    drshdeadline(&rec);
    char piece[kDrshHeadBuf];
    int r = 0;
    for (;;) {
      std::int32_t n = 0;
      r = drsuhread(&rec, maxdocsize, piece, &n);
      check(n >= 0 && n <= static_cast<std::int32_t>(sizeof piece), "piece size");
      body.append(piece, static_cast<std::size_t>(n));
      if (r == kDrsuClosed || r == kDrsuErrRecv || r == kDrsuErrDocSize) break;
    }
    check(r != kDrsuErrRecv, "a receive failed with every byte waiting");
    check(want.compare(0, body.size(), body) == 0, "body other than the peer's");
    const std::size_t max = static_cast<std::size_t>(maxdocsize);
    if (r == kDrsuErrDocSize) {
      // The read-ahead is not compared; the piece that passed the bound is held.
      check(body.size() > max && body.size() <= std::max(max, ahead) + kDrshHeadBuf, "11618 at another size");
    } else {
      check(body == want, "body cut");
      check(body.size() <= max || body.size() == ahead, "body past maxdocsize delivered");
    }
  }
  drshclosesock(rec.sock);
  for (const Served& s : served) ::close(s.peer);
  return 0;
}
