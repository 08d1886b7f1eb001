// The HTTP client of one fetch, run on the test's thread against a
// scripted loopback server, and the process-wide thread table.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document/drsurl.h"
#include "support/http_server.h"
#include "support/kernel_fixture.h"

namespace {

using support::http_response;
using support::HttpAnswer;
using support::HttpServer;

// Fixture for the fetch tests: every record built by fetch points at cfg_, so a test changes the
// next fetch's proxy, no-proxy list, URL size or time-out by writing cfg_ before calling fetch.
class DrshTest : public support::KernelTest {
 protected:
  // The kernel fixture's setup runs first, under ASSERT_NO_FATAL_FAILURE, so a failed base setup
  // stops here before kh_->lang is read; urlsize 256 caps host and path at 255 bytes, and from is
  // the text of the From header seen in every request.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KernelTest::SetUp());
    cfg_.lang = kh_->lang;
    cfg_.timeout_ms = 5000;
    cfg_.urlsize = 256;
    cfg_.from = "ops@example.invalid";
  }
  // Resets the time-out override to 0 before the kernel teardown, so drshtimeoutms converts
  // seconds again for whatever test runs next.
  void TearDown() override {
    drshtesttimeout(0);
    KernelTest::TearDown();
  }

  // Runs one fetch of url as a worker would; the record with its socket
  // closed.
  std::unique_ptr<DrsuFetch> fetch(const std::string& url) {
    auto rec = std::make_unique<DrsuFetch>();
    rec->cfg = &cfg_;
    rec->sock = -1;
    rec->url = url;
    // drshworker runs on this thread, so when it returns the record's status, cur, head and
    // received are final and can be checked at once.
    drshworker(rec.get());
    // The socket is closed whether or not the fetch connected, and sock is set back to -1 so the
    // record returned holds no descriptor.
    drshclosesock(rec->sock);
    rec->sock = -1;
    return rec;
  }

  // Shared by each fetch record through its cfg pointer; tests rewrite its fields between fetches
  // rather than per record.
  DrshConfig cfg_;
};

// Request targets in the order the server logged them; FetchOutcomes compares the tail of this
// list with the targets one case expects.
std::vector<std::string> targets(const HttpServer& s) {
  std::vector<std::string> out;
  for (const auto& r : s.requests()) out.push_back(r.target);
  return out;
}

// Without an override, seconds become milliseconds (15 gives 15000); a nonzero drshtesttimeout
// replaces the result whatever the argument (15 gives 250), and 0 restores the conversion.
TEST(DrshTimeout, TheAttributeCountsSeconds) {
  EXPECT_EQ(drshtimeoutms(15), 15000);
  EXPECT_EQ(drshtimeoutms(3600), 3600000);
  drshtesttimeout(250);
  EXPECT_EQ(drshtimeoutms(15), 250);
  drshtesttimeout(0);
  EXPECT_EQ(drshtimeoutms(30), 30000);
}

// rc 2 marks an http URL and 1 a file URL; "(kept)" and port -1 mark outputs the parser must leave
// as they were, as for ftp and no scheme. With two ports, as in ":80:81", the case expects the
// later one, 8081.
TEST_F(DrshTest, UrlsParseIntoHostPathAndPort) {
  struct Case {
    const char* url;
    int rc;
    const char* host;
    const char* path;
    int port;
  };
  const Case cases[] = {
      {"http://a.example/p/q.html", 2, "a.example", "/p/q.html", 80},
      {"http://a.example", 2, "a.example", "/", 80},
      {"HTTP://a.example:8080/x#frag", 2, "a.example", "/x", 8080},
      {"http://a.example:80:81/x", 2, "a.example", "/x", 8081},
      {"http://a.example/x#", 2, "a.example", "/x", 80},
      // A fragment or a query ends the host part (and the port).
      {"http://a.example#top", 2, "a.example", "/", 80},
      {"http://a.example?q=1#top", 2, "a.example", "/?q=1", 80},
      {"http://a.example:8080#top", 2, "a.example", "/", 8080},
      {"http://a.example:8080?q=1", 2, "a.example", "/?q=1", 8080},
      {"http://a.example/x?q=1", 2, "a.example", "/x?q=1", 80},
      {"http://#top", kDrsuErrEmptyHost, "", "(kept)", 80},
      {"file:///tmp/doc.txt", 1, "(kept)", "/tmp/doc.txt", -1},
      // A fragment right after the scheme's slashes: the root, never an empty path.
      {"file://#tmp/doc.txt", 1, "(kept)", "/", -1},
      {"http:///p", kDrsuErrEmptyHost, "", "(kept)", 80},
      {"ftp://a.example/p", kDrsuErrScheme, "(kept)", "(kept)", -1},
      {"no scheme at all", kDrsuErrScheme, "(kept)", "(kept)", -1},
  };
  // Each case starts its outputs at "(kept)" and -1 so a value the parser did not write shows up
  // unchanged; an empty host still writes "" and port 80 but keeps the path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string host = "(kept)", path = "(kept)";
    std::int32_t port = -1;
    EXPECT_EQ(drshparseurl(&cfg_, c.url, &host, &path, &port), c.rc);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(port, c.port);
  }
  // Host and path never pass urlsize - 1 bytes.
  cfg_.urlsize = 32;
  // With urlsize 32, a 40-byte host and a 40-byte path are each cut to 31 bytes and the parse
  // still succeeds with 2.
  std::string host, path;
  std::int32_t port = 0;
  EXPECT_EQ(
      drshparseurl(&cfg_, ("http://" + std::string(40, 'h') + "/" + std::string(40, 'p')).c_str(), &host, &path, &port),
      2);
  EXPECT_EQ(host.size(), 31u);
  EXPECT_EQ(path.size(), 31u);
}

TEST_F(DrshTest, NoProxyListsSplitAndDecideTheProxy) {
  struct Split {
    const char* list;
    std::vector<std::string> entries;
  };
  const Split splits[] = {
      {"a.example, b.example", {"a.example", "b.example"}},
      {"a.example,b.example", {"a.example", ".example"}},  // the character after a comma is skipped
      {"one", {"one"}},
  };
  // Each list is split with a limit of 256; the second case shows the splitter drops one character
  // after every comma, so "a.example,b.example" yields ".example".
  for (const Split& s : splits) {
    std::vector<std::string> out;
    EXPECT_EQ(drsuhnoproxy(kh_->lang, s.list, 256, &out), 0);
    EXPECT_EQ(out, s.entries) << s.list;
  }
  // Builds "h0, h1, ..., h16": seventeen entries are refused with 1 and the same list cut before
  // its last comma, sixteen entries, is accepted with 0.
  std::string many;
  for (int i = 0; i < 17; ++i) many += (i ? ", h" : "h") + std::to_string(i);
  std::vector<std::string> out;
  EXPECT_EQ(drsuhnoproxy(kh_->lang, many.c_str(), 256, &out), 1);
  EXPECT_EQ(drsuhnoproxy(kh_->lang, many.substr(0, many.rfind(',')).c_str(), 256, &out), 0);

  struct Route {
    const char* proxy;
    std::vector<std::string> no_proxy;
    const char* host;
    bool via_proxy;
  };
  const Route routes[] = {
      {"", {}, "a.example", false},
      {"proxy.invalid", {}, "a.example", true},
      {"proxy.invalid", {"b.example", "a.example"}, "www.a.example", false},
      {"proxy.invalid", {"b.example"}, "a.example", true},
      {"proxy.invalid", {"www.a.example"}, "a.example", true},  // an entry longer than the host
  };
  for (const Route& r : routes) {
    cfg_.http_proxy = r.proxy;
    cfg_.no_proxy = r.no_proxy;
    EXPECT_EQ(drshuseproxy(&cfg_, r.host), r.via_proxy) << r.host << " via '" << r.proxy << "'";
  }
}

TEST_F(DrshTest, RequestsAreSentByteForByte) {
  HttpServer proxy("127.0.0.2");
  HttpServer direct("127.0.0.1");
  for (const char* t : {"/p", "/", "http://origin.invalid/p", "http://origin.invalid/"})
    (t[0] == '/' ? direct : proxy).answer(t, {http_response(200, "ok"), SIZE_MAX, false, ""});
  const std::string port = std::to_string(direct.port());
  const std::string pport = std::to_string(proxy.port());
  const std::string from = "\nFrom: ops@example.invalid\n\n";
  // Lines end with a bare newline; the From header is followed by an empty line that ends the
  // request.
  const std::string tail = " HTTP/1.0\nHost: 127.0.0.1:" + port + from;
  // Through the proxy the Host header names the origin and the URL's port.
  const std::string ptail = " HTTP/1.0\nHost: origin.invalid:" + pport + from;
  struct Case {
    std::string url;
    const char* http_proxy;
    std::vector<std::string> no_proxy;
    const HttpServer* seen_by;
    std::string bytes;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/p", "", {}, &direct, "GET /p" + tail},
      {"http://127.0.0.1:" + port, "", {}, &direct, "GET /" + tail},
      {"http://127.0.0.1:" + port + "/p#part", "", {}, &direct, "GET /p" + tail},
      {"http://origin.invalid:" + pport + "/p", "127.0.0.2", {}, &proxy, "GET http://origin.invalid/p" + ptail},
      {"http://origin.invalid:" + pport, "127.0.0.2", {}, &proxy, "GET http://origin.invalid/" + ptail},
      {"http://127.0.0.1:" + port + "/p", "127.0.0.2", {"x.invalid", "0.0.1"}, &direct, "GET /p" + tail},
      {"http://127.0.0.1:" + port + "/a\r\nX: y", "", {}, &direct, "GET /a%0D%0AX:%20y" + tail},
  };
  // A host with a line end is refused before the proxy is asked.
  cfg_.http_proxy = "127.0.0.2";
  // A host carrying CR LF fails to resolve; the request totals checked after the loop count only
  // the loop's cases, so this fetch must reach neither server.
  EXPECT_EQ(fetch("http://origin.invalid\r\nX-y.invalid:" + pport + "/p")->status, kDrsuErrResolve);
  // One counter per server, so each case waits on the server it expects for exactly one more
  // logged request.
  std::size_t seen_direct = 0, seen_proxy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    cfg_.http_proxy = c.http_proxy;
    cfg_.no_proxy = c.no_proxy;
    auto rec = fetch(c.url);
    std::size_t& seen = c.seen_by == &direct ? seen_direct : seen_proxy;
    ++seen;
    // Waits until that server has logged the expected count before reading back(); without the
    // wait the last entry could belong to an earlier case.
    ASSERT_TRUE(c.seen_by->wait_requests(seen));
    EXPECT_EQ(c.seen_by->requests().back().bytes, c.bytes);
  }
  // Equal totals prove no case sent a second or stray request to either server.
  EXPECT_EQ(direct.requests().size(), seen_direct);
  EXPECT_EQ(proxy.requests().size(), seen_proxy);
}

TEST_F(DrshTest, FetchOutcomes) {
  HttpServer s("127.0.0.1");
  // Builds an absolute Location header naming a path on this same server.
  const auto loc = [&](const std::string& path) { return "Location: " + s.url(path); };
  s.answer("/r1", {http_response(302, "", {loc("/r2")}), SIZE_MAX, false, ""});
  s.answer("/r2", {http_response(301, "", {"Server: t", loc("/r3")}), SIZE_MAX, false, ""});
  s.answer("/r3", {http_response(200, "third body"), SIZE_MAX, false, ""});
  // A chain of three redirects: the fetch gives up with kDrsuErrRedirects after three requests,
  // leaving cur at /t4, which is never asked.
  s.answer("/t1", {http_response(302, "", {loc("/t2")}), SIZE_MAX, false, ""});
  s.answer("/t2", {http_response(302, "", {loc("/t3")}), SIZE_MAX, false, ""});
  s.answer("/t3", {http_response(302, "", {loc("/t4")}), SIZE_MAX, false, ""});
  // The header name is lower case, so no Location is found; the case expects /noloc asked three
  // times and a redirect error.
  s.answer("/noloc", {http_response(302, "", {"location: /lower-case-is-not-it"}), SIZE_MAX, false, ""});
  // A Location of over 300 bytes is longer than the urlsize of 256 the loop sets for this case,
  // and is treated like a missing one.
  s.answer("/longloc", {http_response(302, "", {loc("/" + std::string(300, 'x'))}), SIZE_MAX, false, ""});
  s.answer("/missing", {http_response(404, "gone"), SIZE_MAX, false, ""});
  s.answer("/short", {"HTTP/1.0 200 OK\r\n", 11, false, ""});
  // A header line of 20000 bytes: the case expects kDrsuErrNoStatus rather than a status.
  s.answer("/bighead", {"HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'h') + "\r\n\r\nbody", SIZE_MAX, false, ""});
  s.answer("/stall", {"", SIZE_MAX, true, ""});
  // A 3000-byte body: the loop checks that the bytes read ahead with the head stay between 513 and
  // 1024.
  s.answer("/big", {http_response(200, std::string(3000, 'b')), SIZE_MAX, false, ""});
  // The Location holds a raw CR: cur keeps it as sent, while the request target carries it as %0D,
  // which is why /c%0Dd is answered.
  s.answer("/cr", {http_response(302, "", {loc("/c\rd")}), SIZE_MAX, false, ""});
  s.answer("/c%0Dd", {http_response(200, "crbody"), SIZE_MAX, false, ""});
  // Redirects to file URLs are answered here because the fetch asks this server for the file URL's
  // path.
  s.answer("/tofile", {http_response(302, "", {"Location: file:///etc/hostname"}), SIZE_MAX, false, ""});
  s.answer("/etc/hostname", {http_response(200, "asked of the server"), SIZE_MAX, false, ""});
  s.answer("/tofilehost", {http_response(302, "", {"Location: file://srv/etc/x"}), SIZE_MAX, false, ""});
  s.answer("/srv/etc/x", {http_response(200, "a path begins with /"), SIZE_MAX, false, ""});
  cfg_.timeout_ms = 300;
  struct Case {
    std::string url;
    int status;
    std::string cur;                 // the current URL after the fetch
    std::string head;                // the body bytes read ahead
    std::vector<std::string> asked;  // targets the server saw for this fetch
  };
  // Each case lists the status, the URL current after redirects, the read-ahead body and the
  // targets this server saw, in order; cases with no targets never reach it.
  const Case cases[] = {
      {s.url("/r1"), 200, s.url("/r3"), "third body", {"/r1", "/r2", "/r3"}},
      {s.url("/t1"), kDrsuErrRedirects, s.url("/t4"), "", {"/t1", "/t2", "/t3"}},
      {s.url("/noloc"), kDrsuErrRedirects, s.url("/noloc"), "", {"/noloc", "/noloc", "/noloc"}},
      {s.url("/longloc"), kDrsuErrRedirects, s.url("/longloc"), "", {"/longloc", "/longloc", "/longloc"}},
      {s.url("/missing"), 404, s.url("/missing"), "", {"/missing"}},
      {s.url("/short"), kDrsuErrNoStatus, s.url("/short"), "", {"/short"}},
      {s.url("/bighead"), kDrsuErrNoStatus, s.url("/bighead"), "", {"/bighead"}},
      {s.url("/stall"), kDrsuErrRecv, s.url("/stall"), "", {"/stall"}},
      {s.url("/big"), 200, s.url("/big"), "", {"/big"}},
      {s.url("/cr"), 200, s.url("/c\rd"), "crbody", {"/cr", "/c%0Dd"}},
      // A redirect to a "file" URL asks the same server for that path; no
      // local file is read.
      {s.url("/tofile"), 200, "file:///etc/hostname", "asked of the server", {"/tofile", "/etc/hostname"}},
      // What follows "file://" is the path: a request target begins with '/'.
      {s.url("/tofilehost"), 200, "file://srv/etc/x", "a path begins with /", {"/tofilehost", "/srv/etc/x"}},
      {"", kDrsuErrEmptyUrl, "", "", {}},
      {"ftp://127.0.0.1/x", kDrsuErrScheme, "", "", {}},
      {"http:///x", kDrsuErrEmptyHost, "", "", {}},
      {"http://bad\nhost/x", kDrsuErrResolve, "http://bad\nhost/x", "", {}},
      {"http://127.0.0.1:" + std::to_string(s.port()) + "/" + std::string(1100, 'p'), kDrsuErrSend, "", "", {}},
  };
  // 2048 lets the 1100-byte path parse, so that case fails at the send and not at the parse; the
  // loop sets urlsize again per case.
  cfg_.urlsize = 2048;
  // Running total of targets logged so far, used both to wait and to find where this case's
  // targets begin.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    // The location limit is urlsize: 256 for the long Location.
    cfg_.urlsize = c.url.find("longloc") != std::string::npos ? 256 : 2048;
    // Only the stalled peer waits for the time-out; the others have time to
    // spare on a loaded machine (the big head comes a byte a receive).
    cfg_.timeout_ms = c.status == kDrsuErrRecv ? 300 : 60000;
    auto rec = fetch(c.url);
    EXPECT_EQ(rec->status, c.status);
    // cur is not compared for a send failure.
    if (c.status != kDrsuErrSend) {
      EXPECT_EQ(rec->cur, c.cur);
    }
    // The head is compared only for a 200 with expected text; /big expects "" here and has its
    // size bounded below instead.
    if (c.status == 200 && !c.head.empty()) {
      EXPECT_EQ(std::string(rec->head, static_cast<std::size_t>(rec->received)), c.head);
    }
    // Matches /big but not /bighead, whose head fails before any body is read.
    if (c.url.find("/big") != std::string::npos && c.url.find("bighead") == std::string::npos) {
      EXPECT_GT(rec->received, 512);  // read ahead stops once more than 512 bytes are held
      EXPECT_LE(rec->received, 1024);
    }
    seen += c.asked.size();
    ASSERT_TRUE(s.wait_requests(seen));
    const auto all = targets(s);
    // The last asked.size() targets logged must be exactly this case's requests.
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(c.asked.size()), all.end()), c.asked);
  }
  // No fetch left an extra request that the per-case checks did not count.
  EXPECT_EQ(s.requests().size(), seen);
}

// The Host header names the URL's host, and its port unless that is 80
// (which no test server can listen on).
TEST_F(DrshTest, TheHostHeaderNamesThePortUnlessItIs80) {
  // drshrequest builds the request text from a record without any network, so port 80 can be
  // tested here; through a proxy the target is the absolute URL.
  struct Case {
    const char* host;
    std::int32_t port;
    bool proxy;
    std::string want;
  };
  const std::string from = "\nFrom: ops@example.invalid\n\n";
  const Case cases[] = {
      {"a.example", 80, false, "GET /p HTTP/1.0\nHost: a.example" + from},
      {"a.example", 8080, false, "GET /p HTTP/1.0\nHost: a.example:8080" + from},
      {"a.example", 80, true, "GET http://a.example/p HTTP/1.0\nHost: a.example" + from},
      {"a.example", 81, true, "GET http://a.example/p HTTP/1.0\nHost: a.example:81" + from},
  };
  for (const Case& c : cases) {
    // Value-initialized record; cfg, host, port and path are all the request text needs, the From
    // header coming from cfg_.
    DrsuFetch rec{};
    rec.cfg = &cfg_;
    rec.host = c.host;
    rec.port = c.port;
    rec.path = "/p";
    EXPECT_EQ(drshrequest(&rec, c.proxy), c.want);
  }
}

TEST(DrshResolve, ALocationResolvesAgainstTheUrlThatAnswered) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  };
  const Case cases[] = {
      {"http://a:81/d/e/f?q#x", "http://b/c", "http://b/c"},
      {"http://a:81/d/e/f?q#x", "HTTP://b/c", "HTTP://b/c"},
      {"http://a:81/d/e/f?q#x", "file:///etc/x", "file:///etc/x"},
      {"http://a:81/d/e/f?q#x", "//b:82/c/./d", "http://b:82/c/d"},
      {"http://a:81/d/e/f?q#x", "//b", "http://b"},
      {"http://a:81/d/e/f?q#x", "/x", "http://a:81/x"},
      {"http://a:81/d/e/f?q#x", "/x/../y/./z?k#frag", "http://a:81/y/z?k"},
      {"http://a:81/d/e/f?q#x", "g", "http://a:81/d/e/g"},
      {"http://a:81/d/e/f?q#x", "./g/", "http://a:81/d/e/g/"},
      {"http://a:81/d/e/f?q#x", "../g", "http://a:81/d/g"},
      {"http://a:81/d/e/f?q#x", "../../../../g", "http://a:81/g"},
      {"http://a:81/d/e/f?q#x", "..", "http://a:81/d/"},
      {"http://a:81/d/e/f?q#x", ".", "http://a:81/d/e/"},
      {"http://a:81/d/e/f?q#x", "g?y/../z", "http://a:81/d/e/g?y/../z"},
      {"http://a:81/d/e/f?q#x", "?y", "http://a:81/d/e/f?y"},
      {"http://a:81/d/e/f?q#x", "#s", "http://a:81/d/e/f?q"},
      {"http://a:81/d/e/f?q#x", "", "http://a:81/d/e/f?q"},
      {"http://a:81/d/e/f?q#x", "g:h", "g:h"},  // a scheme of its own
      {"http://a", "g", "http://a/g"},          // no path: the root's
      {"http://a?q", "g", "http://a/g"},
      {"http://a/b/c", "d/..", "http://a/b/"},
      {"http://a/b/c", "/..", "http://a/"},
      {"http://a/b/c", "/.", "http://a/"},
      {"http://a/b/c", "1x:y", "http://a/b/1x:y"},  // a scheme begins with a letter
  };
  for (const Case& c : cases) EXPECT_EQ(drshresolve(c.base, c.ref), c.want) << c.base << " + " << c.ref;
}

// A receive waits at most until its deadline; one already passed fails at
// once, bytes waiting or not.  Body pieces count against maxdocsize, summed
// without overflow near the largest count.
TEST_F(DrshTest, ReceivesKeepTheirDeadlineAndBodiesTheirSize) {
  // A connected local pair: bytes sent on sv[0] are received on sv[1], so receives are tested
  // without a server.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(::send(sv[0], "abcd", 4, MSG_NOSIGNAL), 4);
  char buf[16];
  // The deadline passed a second ago, so the receive fails although four bytes are waiting.
  EXPECT_EQ(drshrecv(&cfg_, sv[1], buf, 2, DrshClock::now() - std::chrono::seconds(1)), kDrsuErrRecv);
  EXPECT_EQ(drshrecv(&cfg_, sv[1], buf, 2, DrshClock::now() + std::chrono::seconds(60)), 2);
  // Without a deadline argument the receive takes the remaining "cd".
  EXPECT_EQ(drshrecv(&cfg_, sv[1], buf, 2), 2);
  struct Case {
    std::int32_t held;  // body bytes already received
    std::int32_t maxdocsize;
    int answer;  // of the piece of the two bytes left
  };
  // 254 + 2 is 256 and fits a limit of 256; 255 + 2 is 257 and is refused; INT32_MAX - 1 + 2 would
  // overflow a 32-bit sum but must still be refused. n is 2 each time, so the piece is read even
  // when it is refused.
  const Case cases[] = {
      {254, 256, 2},
      {255, 256, kDrsuErrDocSize},
      {INT32_MAX - 1, INT32_MAX, kDrsuErrDocSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    // Each case sends two fresh bytes, so every read has exactly one two-byte piece to take.
    ASSERT_EQ(::send(sv[0], "gh", 2, MSG_NOSIGNAL), 2);
    DrsuFetch rec{};
    rec.cfg = &cfg_;
    rec.sock = sv[1];
    rec.received = c.held;
    drshdeadline(&rec);
    std::int32_t n = 0;
    EXPECT_EQ(drsuhread(&rec, c.maxdocsize, buf, &n), c.answer);
    EXPECT_EQ(n, 2);
  }
  ::shutdown(sv[0], SHUT_WR);
  // After the peer shut its writing side, the read reports kDrsuClosed with n set to 0.
  DrsuFetch rec{};
  rec.cfg = &cfg_;
  rec.sock = sv[1];
  std::int32_t n = -1;
  EXPECT_EQ(drsuhread(&rec, 256, buf, &n), kDrsuClosed);
  EXPECT_EQ(n, 0);
  ::close(sv[0]);
  ::close(sv[1]);
}

// A listener whose one-place queue is taken never completes a further
// connection: the connect gives up after the time-out (11621) instead of
// holding its worker for the system's minutes.
TEST_F(DrshTest, AConnectionNeverAcceptedTimesOut) {
  // The listener binds loopback port 0, so the system picks a free port, read back by getsockname.
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(l, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Backlog 0: the listener never accepts, so the first connection, filler, takes its queue place
  // and the next one cannot complete.
  ASSERT_EQ(::listen(l, 0), 0);
  ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  int filler = -1;
  cfg_.timeout_ms = 300;
  // With a 300 ms time-out the second connect fails with kDrsuErrSocket and leaves s at -1 instead
  // of waiting for the system's own limit.
  ASSERT_EQ(drshconnect(&cfg_, "127.0.0.1", port, &filler), kDrsuOk);
  int s = -1;
  EXPECT_EQ(drshconnect(&cfg_, "127.0.0.1", port, &s), kDrsuErrSocket);
  EXPECT_EQ(s, -1);
  drshclosesock(filler);
  ::close(l);
}

// A procedure that blocks until the test opens its gate.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
};
// Global because blocking receives only its argument, which it must return unchanged to identify
// its worker.
Gate* gate = nullptr;
// Returns arg so drshwait hands the test back the pointer the worker was spawned with.
void* blocking(void* arg) {
  std::unique_lock<std::mutex> g(gate->m);
  gate->cv.wait(g, [] { return gate->open; });
  return arg;
}

TEST(DrshThreads, TableHoldsAtMost256LiveWorkers) {
  Gate g;
  gate = &g;
  // The table must start empty for the counts below to hold.
  ASSERT_EQ(drshlive(), 0u);
  ASSERT_EQ(drshinit(), kDrsuOk);
  void* none = nullptr;
  // With no live worker, drshwait fails at once instead of blocking.
  EXPECT_EQ(drshwait(&none), kDrsuFailThread);  // no live worker
  // One int per slot plus one for the spawn that must be refused; their distinct addresses tell
  // the returned workers apart.
  std::vector<int> args(kDrshSlots + 1);
  for (int i = 0; i < kDrshSlots; ++i) ASSERT_EQ(drshspawn(blocking, &args[static_cast<std::size_t>(i)]), kDrsuOk);
  EXPECT_EQ(drshlive(), 256u);
  EXPECT_EQ(drshspawn(blocking, &args[kDrshSlots]), kDrsuFailThread);
  EXPECT_EQ(drshinit(), kDrsuFailThread);  // a new batch cannot start over live workers
  {
    // open is set under the mutex so no worker can check the predicate and start waiting in
    // between, missing the notification.
    std::lock_guard<std::mutex> l(g.m);
    g.open = true;
  }
  g.cv.notify_all();
  // Each worker must come back exactly once, in any order; back marks the slots already returned.
  std::vector<bool> back(kDrshSlots, false);
  for (int i = 0; i < kDrshSlots; ++i) {
    void* r = nullptr;
    ASSERT_EQ(drshwait(&r), kDrsuOk);
    // The pointer's distance from args.data() gives the worker's index.
    const auto k = static_cast<int*>(r) - args.data();
    ASSERT_TRUE(k >= 0 && k < kDrshSlots);
    EXPECT_FALSE(back[static_cast<std::size_t>(k)]);
    back[static_cast<std::size_t>(k)] = true;
  }
  EXPECT_EQ(drshlive(), 0u);
  EXPECT_EQ(drshwait(&none), kDrsuFailThread);
  // A null result pointer also fails when no worker is live.
  EXPECT_EQ(drshwait(nullptr), kDrsuFailThread);
  // The slots are free again.
  ASSERT_EQ(drshspawn(blocking, &args[0]), kDrsuOk);
  void* r = nullptr;
  ASSERT_EQ(drshwait(&r), kDrsuOk);
  EXPECT_EQ(r, &args[0]);
  // Lock 1 succeeds and lock 3 is refused; after drshclose even lock 1 is refused.
  EXPECT_EQ(drshlock(1), kDrsuOk);
  EXPECT_EQ(drshunlock(1), kDrsuOk);
  EXPECT_EQ(drshlock(3), kDrsuFailThread);
  EXPECT_EQ(drshclose(), kDrsuOk);
  EXPECT_EQ(drshlock(1), kDrsuFailThread);
  // Cleared so no later code reads the pointer to the local Gate after the test returns.
  gate = nullptr;
}

}  // namespace
