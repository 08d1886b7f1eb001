// libFuzzer target: the URL datastore's URL parser.
//
// The first two bytes of an input give `urlsize` (brought into its range
// 32..65535), the rest up to its first NUL is a URL as a table row or a
// server's Location line may hold it.  The parser must keep host and path
// under `urlsize` bytes, answer one of its four results, and a direct
// request made from what it parsed (with a host the client would connect
// to) must be one request line, the Host and From lines and the empty
// line: no byte of a URL may end a line early.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/drsurl.h"
#include "fuzz_support.h"

namespace {

KernelHandle* kh = nullptr;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "url_parse: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::int32_t urlsize = data[0] << 8 | data[1];
  if (urlsize < 32) urlsize = 32;
  const std::string url(reinterpret_cast<const char*>(data + 2), size - 2);
  DrshConfig cfg{kh->lang, 1000, urlsize, "", {}, "ops@example.invalid"};
  std::string host = "(kept)", path = "(kept)";
  std::int32_t port = -1;
  const int rc = drshparseurl(&cfg, url.c_str(), &host, &path, &port);
  check(rc == 1 || rc == 2 || rc == kDrsuErrEmptyHost || rc == kDrsuErrScheme, "result");
  const auto max = static_cast<std::size_t>(urlsize) - 1;
  if (rc == kDrsuErrScheme) check(host == "(kept)" && path == "(kept)", "11611 wrote host or path");
  if (rc == 2 || rc == kDrsuErrEmptyHost) check(host.size() <= max, "host past urlsize");
  if (rc == 1 || rc == 2) {
    check(path.size() <= max && !path.empty(), "path past urlsize or empty");
    check(path.find('#') == std::string::npos, "fragment kept");
  }
  if (rc == 2) {
    check(!host.empty(), "empty host accepted");
    DrsuFetch rec{};
    rec.cfg = &cfg;
    rec.host = host;
    rec.port = port;
    rec.path = path;
    const std::string req = drshrequest(&rec, false);
    const std::size_t eol = req.find('\n');
    // A host with control bytes or blanks is refused before any request is
    // made; any other makes the Host line.
    bool plain = true;
    for (const char c : host) plain = plain && static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
    const std::string lines =
        "\nHost: " + host + (port == 80 ? "" : ":" + std::to_string(port)) + "\nFrom: ops@example.invalid\n\n";
    check(eol != std::string::npos && req.find('\r') > eol, "CR in the request line");
    if (plain) {
      check(req.find('\r') == std::string::npos, "CR in the request");
      check(eol != std::string::npos && req.substr(eol) == lines, "request lines");
    }
  }
  return 0;
}
