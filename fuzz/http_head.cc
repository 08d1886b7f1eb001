// libFuzzer target: a peer's response read by the URL datastore's client.
//
// The first two bytes of an input give `urlsize` (brought into its range
// 32..65535), the rest is what the peer sends before it closes.  The bytes
// go through a socket pair to the status and header reader (drshstatus)
// and, when the status is 200, to the body's read-ahead (drshhead), as a
// worker reads them.  The head reader must never take more than 16,384
// bytes, a Location it keeps must be shorter than `urlsize`, and the
// read-ahead holds at most 1,024 bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/drsurl.h"
#include "fuzz_support.h"

namespace {

KernelHandle* kh = nullptr;
constexpr std::size_t kMaxInput = 60000;  // fits a socket pair's buffer: the write never blocks

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "http_head: %s\n", what);
    std::abort();
  }
}

// Bytes still unread on fd (the peer has closed).
std::size_t rest(int fd) {
  std::size_t n = 0;
  char buf[4096];
  ssize_t k = 0;
  while ((k = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) n += static_cast<std::size_t>(k);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > kMaxInput) return 0;
  std::int32_t urlsize = data[0] << 8 | data[1];
  if (urlsize < 32) urlsize = 32;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fuzzsupport::die("socketpair");
  const int one_mb = 1 << 20;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &one_mb, sizeof one_mb);
  const std::size_t n = size - 2;
  if (n > 0 && ::send(sv[0], data + 2, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) fuzzsupport::die("send");
  ::shutdown(sv[0], SHUT_WR);
  DrshConfig cfg{kh->lang, 1000, urlsize, "", {}, "ops@example.invalid"};
  const std::string before = "http://before.invalid/";
  std::string location = before;
  std::int32_t status = 0;
  drshstatus(&cfg, sv[1], &location, &status);
  check(location == before || location.size() < static_cast<std::size_t>(urlsize), "Location of urlsize bytes kept");
  check(location == before || status == 301 || status == 302, "Location taken without a redirect");
  std::size_t body = 0;
  if (status == 200) {
    DrsuFetch rec{};
    rec.cfg = &cfg;
    rec.sock = sv[1];
    int r = 0;
    while ((r = drshhead(&rec)) > 0 && r != kDrsuErrRecv) {
    }
    check(rec.received >= 0 && rec.received <= 1024, "read-ahead past its buffer");
    body = static_cast<std::size_t>(rec.received);
  }
  const std::size_t left = rest(sv[1]);
  check(n - left - body <= kDrshHeadMax, "head read past 16,384 bytes");
  ::close(sv[0]);
  ::close(sv[1]);
  return 0;
}
