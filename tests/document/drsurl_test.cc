// The URL datastore over a scripted loopback server: batches, the fetch
// order across hosts, delivery in the order fetches finish, the change
// run's batches, "file" URLs, the failures of single rows, and workers
// left by a selection opened again.  Orders are asserted by what the
// servers saw and by gates the test opens, never by time.
#include "document/drsurl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "drs_fixture.h"
#include "support/http_server.h"

namespace {

using drstest::DrsTest;
using support::http_response;
using support::HttpAnswer;
using support::HttpServer;

HttpAnswer ok(const std::string& body, const std::string& gate = "") {
  return {http_response(200, body), SIZE_MAX, false, gate};
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// A loopback peer of the test's own: each connection's request, read to
// its empty line, goes to `serve` on a thread of its own, which answers on
// the socket.  Ending the peer stops it taking connections and tells every
// `serve` to end (`put` then fails); it gives up by itself after a minute.
class Peer {
 public:
  using Serve = std::function<void(Peer& peer, int fd, const std::string& request)>;
  explicit Peer(Serve serve) : serve_(std::move(serve)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("peer cannot listen");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Peer() {
    stop_.store(true);
    acceptor_.join();
    for (std::thread& t : served_) t.join();
    ::close(listen_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  // Sends bytes: false when the client has gone or the peer is ending.
  bool put(int fd, const std::string& bytes) {
    return !ending() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool ending() const { return stop_.load() || std::chrono::steady_clock::now() >= give_up_; }

 private:
  void accept_loop() {
    while (!ending()) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) served_.emplace_back([this, fd] { serve_one(fd); });
    }
  }
  void serve_one(int fd) {
    std::string request;
    while (!ending() && request.find("\n\n") == std::string::npos && request.size() < 4096) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    serve_(*this, fd, request);
    ::close(fd);
  }

  Serve serve_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  const std::chrono::steady_clock::time_point give_up_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<std::thread> served_;
  std::thread acceptor_;
};

class DrsUrlTest : public DrsTest {
 protected:
  void TearDown() override {
    drshtesttimeout(0);
    DrsTest::TearDown();
    EXPECT_EQ(drshlive(), 0u) << "workers left behind";
  }

  // Table URLS (id, url): the rows (NULL for an empty url).
  void urls(const std::vector<std::string>& rows) {
    ASSERT_EQ(exec("create table urls (id number primary key, url varchar2(4000))"), 0);
    for (std::size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(exec("insert into urls values (" + std::to_string(i + 1) + ", " +
                     (rows[i].empty() ? std::string("NULL") : quoted(rows[i])) + ")"),
                0);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  DrsxStore* store(const std::vector<std::pair<std::string, std::string>>& attrs) {
    policy(1, "URLS", "URL", "ID", 1, 2, 4, attrs);
    DrsxStore* ds = datastore(1);
    EXPECT_NE(ds, nullptr) << stack_text();
    return ds;
  }

  struct Got {
    int rc;
    std::int32_t op;
    std::string key;
    std::string text;
    std::vector<int> errors;
    std::string current;
  };
  Got next(DrsxStore* ds) {
    Got g{};
    char key[kDrsxKeySize] = {};
    drueclear(kh_);
    g.rc = ds->next(ds, &g.op, key);
    g.key = key;
    g.errors = stack();
    if (g.rc == 0) g.text = text(ds);
    if (!g.errors.empty()) g.text = stack_text();
    g.current = drsurlcurrent(ds);
    return g;
  }

  // A row's URL and what reading it gives: rc, the errors and the
  // document (rc 0) or a part of the error text.
  struct Expected {
    std::string url;
    int rc;
    std::vector<int> errors;
    std::string text;
  };
  // Reads the rows of `cases` through a datastore of `attrs`, in any order,
  // and checks each document against its case.
  void expect_documents(const std::vector<Expected>& cases,
                        const std::vector<std::pair<std::string, std::string>>& attrs = {}) {
    std::vector<std::string> rows;
    for (const Expected& c : cases) rows.push_back(c.url);
    ASSERT_NO_FATAL_FAILURE(urls(rows));
    DrsxStore* ds = store(attrs);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
    std::map<std::string, Got> got;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Got g = next(ds);
      ASSERT_NE(g.rc, 2) << "document " << i;
      got[g.key] = g;
    }
    EXPECT_EQ(next(ds).rc, 2);
    int id = 0;
    for (const Expected& c : cases) {
      SCOPED_TRACE(c.url);
      const Got& g = got[std::to_string(++id)];
      EXPECT_EQ(g.rc, c.rc);
      EXPECT_EQ(g.errors, c.errors);
      if (c.rc == 0) {
        EXPECT_EQ(g.text, c.text);
      } else {
        EXPECT_NE(g.text.find(c.text), std::string::npos) << g.text;
      }
    }
  }
};

TEST_F(DrsUrlTest, SixHundredRowsComeInBatchesOfMaxurls) {
  HttpServer s("127.0.0.1");
  s.answer("*", ok("page"));
  std::vector<std::string> rows;
  for (int i = 1; i <= 600; ++i) rows.push_back(s.url("/d" + std::to_string(i)));
  ASSERT_NO_FATAL_FAILURE(urls(rows));
  DrsxStore* ds = store({{"maxurls", "256"}, {"maxthreads", "1024"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::set<std::string> keys;
  // Every fetch of a batch starts at once (maxthreads passes maxurls), so
  // the workers live after the first document of a batch are the batch's
  // other rows.
  const std::map<int, std::uint32_t> live_after = {{1, 255}, {257, 255}, {513, 87}};
  for (int i = 1; i <= 600; ++i) {
    const Got g = next(ds);
    ASSERT_EQ(g.rc, 0) << g.text;
    EXPECT_EQ(g.text, "page");
    keys.insert(g.key);
    if (auto it = live_after.find(i); it != live_after.end()) {
      EXPECT_EQ(drshlive(), it->second) << "document " << i;
    }
  }
  EXPECT_EQ(keys.size(), 600u);
  const Got end = next(ds);
  EXPECT_EQ(end.rc, 2);
  EXPECT_EQ(end.op, kDrsxOpEnd);
  EXPECT_EQ(end.key, "");
  EXPECT_EQ(s.requests().size(), 600u);
  // Opened again, the selection starts over.
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  EXPECT_EQ(next(ds).rc, 0);
  ASSERT_EQ(ds->close(ds, 2), 0);
}

TEST_F(DrsUrlTest, ConsecutiveFetchesGoToDifferentHosts) {
  HttpServer a("127.0.0.1"), b("127.0.0.2"), c("127.0.0.3");
  for (HttpServer* s : {&a, &b, &c}) s->answer("*", ok("x"));
  ASSERT_NO_FATAL_FAILURE(urls({a.url("/a1"), a.url("/a2"), a.url("/a3"), b.url("/b1"), c.url("/c1"), c.url("/c2")}));
  DrsxStore* ds = store({{"maxthreads", "1"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::vector<std::string> delivered;
  for (int i = 0; i < 6; ++i) {
    const Got g = next(ds);
    ASSERT_EQ(g.rc, 0) << g.text;
    delivered.push_back(g.key);
  }
  EXPECT_EQ(next(ds).rc, 2);
  std::vector<std::string> seen;
  for (const auto& r : support::http_merged({&a, &b, &c})) seen.push_back(r.target);
  EXPECT_EQ(seen, (std::vector<std::string>{"/a1", "/b1", "/c1", "/a2", "/c2", "/a3"}));
  EXPECT_EQ(delivered, (std::vector<std::string>{"1", "4", "5", "2", "6", "3"}));
}

TEST_F(DrsUrlTest, DocumentsComeInTheOrderTheirFetchesFinish) {
  HttpServer s("127.0.0.1");
  std::vector<std::string> rows;
  for (int i = 1; i <= 4; ++i) {
    s.answer("/g" + std::to_string(i), ok("body " + std::to_string(i), "g" + std::to_string(i)));
    rows.push_back(s.url("/g" + std::to_string(i)));
  }
  ASSERT_NO_FATAL_FAILURE(urls(rows));
  DrsxStore* ds = store({{"maxthreads", "8"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  for (const char* k : {"3", "1", "4", "2"}) {
    s.release(std::string("g") + k);
    const Got g = next(ds);
    ASSERT_EQ(g.rc, 0) << g.text;
    EXPECT_EQ(g.key, k);
    EXPECT_EQ(g.text, std::string("body ") + k);
    EXPECT_EQ(g.current, s.url(std::string("/g") + k));
    // The first next started every fetch: all four are asked while three
    // are still held.
    EXPECT_TRUE(s.wait_requests(4));
  }
  EXPECT_EQ(s.requests().size(), 4u);
  EXPECT_EQ(next(ds).rc, 2);
}

TEST_F(DrsUrlTest, EachRowSucceedsOrFailsOnItsOwn) {
  HttpServer s("127.0.0.1");
  ASSERT_NO_FATAL_FAILURE(dir_.write("local.bin", std::string("a\0b\r\nc", 6)));
  s.answer("/r1", {http_response(302, "", {"Location: " + s.url("/r2")}), SIZE_MAX, false, ""});
  s.answer("/r2", {http_response(302, "", {"Location: " + s.url("/r3")}), SIZE_MAX, false, ""});
  s.answer("/r3", ok("final"));
  s.answer("/small", ok(std::string(1000, 's')));
  s.answer("/large", ok(std::string(3000, 'l')));
  s.answer("/stall", {"", SIZE_MAX, true, ""});
  drshtesttimeout(200);
  const std::string long_url = s.url("/") + std::string(300, 'u');
  ASSERT_NO_FATAL_FAILURE(
      urls({s.url("/r1"), s.url("/missing"), "file://" + dir_.file("local.bin"), "file://" + dir_.file("nothing.here"),
            long_url.substr(0, 256), "", s.url("/small"), s.url("/large"), s.url("/stall"), "gopher://x/"}));
  DrsxStore* ds = store({{"maxthreads", "3"}, {"maxdocsize", "256"}, {"urlsize", "256"}, {"timeout", "15"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::map<std::string, Got> got;
  for (int i = 0; i < 10; ++i) {
    Got g = next(ds);
    ASSERT_NE(g.rc, 2) << "document " << i;
    EXPECT_EQ(g.op, kDrsxOpInsert);
    got[g.key] = g;
  }
  EXPECT_EQ(next(ds).rc, 2);
  struct Want {
    const char* key;
    int rc;
    std::vector<int> errors;
    std::string text;  // the document, or a part of the error text
  };
  const Want want[] = {
      {"1", 0, {}, "final"},
      {"2", 1, {11605}, s.url("/missing")},
      {"3", 0, {}, std::string("a\0b\r\nc", 6)},
      {"4", 1, {11101, 11609}, "nothing.here"},
      {"5", 1, {11617}, "row 5"},
      {"6", 1, {11619}, "row 6 is empty"},
      {"7", 0, {}, std::string(1000, 's')},  // read ahead whole: not compared with maxdocsize
      {"8", 1, {11618}, s.url("/large")},
      {"9", 1, {11614}, s.url("/stall")},
      {"10", 1, {11611}, "gopher://x/"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.key);
    ASSERT_EQ(got.count(w.key), 1u);
    const Got& g = got[w.key];
    EXPECT_EQ(g.rc, w.rc);
    EXPECT_EQ(g.errors, w.errors);
    if (w.rc == 0) {
      EXPECT_TRUE(g.text == w.text) << g.text.size();
    } else {
      EXPECT_NE(g.text.find(w.text), std::string::npos) << g.text;
    }
  }
  EXPECT_EQ(got["1"].current, s.url("/r3"));
  EXPECT_EQ(got["3"].current, "");
}

// A "file" URL reads a regular file only, opened without blocking and
// bounded by `maxdocsize` as a fetched body is.
TEST_F(DrsUrlTest, FileUrlsReadRegularFilesOnly) {
  ASSERT_NO_FATAL_FAILURE(dir_.write("plain.txt", "plain text"));
  ASSERT_NO_FATAL_FAILURE(dir_.write("exact.txt", std::string(256, 'e')));
  ASSERT_NO_FATAL_FAILURE(dir_.write("big.txt", std::string(257, 'b')));
  ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir_.file("plain.txt").c_str(), dir_.file("link.txt").c_str()), 0);
  drstest::Fifo fifo(dir_.file("pipe"));
  ASSERT_TRUE(fifo.made());
  const std::string at = "file://";
  expect_documents(
      {
          {at + dir_.file("plain.txt"), 0, {}, "plain text"},
          {at + dir_.file("missing.txt"), 1, {11101, 11609}, "missing.txt"},
          {at + dir_.file("sub"), 1, {11624, 11609}, "sub"},
          {at + dir_.file("pipe"), 1, {11624, 11609}, "pipe"},
          {at + "/dev/zero", 1, {11624, 11609}, "/dev/zero"},
          {at + dir_.file("big.txt"), 1, {11618}, "file://" + dir_.file("big.txt")},
          {at + dir_.file("exact.txt"), 0, {}, std::string(256, 'e')},
          {at + dir_.file("link.txt"), 0, {}, "plain text"},
      },
      {{"maxdocsize", "256"}});
}

// A "file" URL's path is written as a URL writes it: %XX is the byte XX
// (either case), so blanks, '%' and UTF-8 names are reached; a '%' without
// two hex digits is itself; an escaped NUL names no file (11609 alone: no
// file was looked for).
TEST_F(DrsUrlTest, FileUrlsDecodeTheirEscapes) {
  ASSERT_NO_FATAL_FAILURE(dir_.write("my notes.txt", "blank"));
  ASSERT_NO_FATAL_FAILURE(dir_.write("\xC3\xA9t\xC3\xA9.txt", "summer"));
  ASSERT_NO_FATAL_FAILURE(dir_.write("100%.txt", "percent"));
  ASSERT_NO_FATAL_FAILURE(dir_.write("a%20b.txt", "literal"));
  const std::string at = "file://" + dir_.file("");
  expect_documents({
      {at + "my%20notes.txt", 0, {}, "blank"},
      {at + "%C3%A9t%C3%A9.txt", 0, {}, "summer"},
      {at + "%c3%a9t%c3%a9.txt", 0, {}, "summer"},
      {at + "100%25.txt", 0, {}, "percent"},
      {at + "a%2520b.txt", 0, {}, "literal"},
      {at + "my notes.txt", 0, {}, "blank"},
      {at + "100%.txt", 0, {}, "percent"},
      {at + "bad%2", 1, {11101, 11609}, "bad%2"},
      {at + "bad%zz.txt", 1, {11101, 11609}, "bad%zz.txt"},
      {at + "nul%00.txt", 1, {11609}, "nul%00.txt"},
      {at + "no%20such.txt", 1, {11101, 11609}, "no%20such.txt"},
  });
}

// A peer that sends a byte at a time, each well within `timeout`, never
// holds a fetch past its bound: the head (with the worker's read-ahead)
// within `timeout`, the rest of the body within `timeout` from when it is
// read.  Each trickle stops after 300 bytes; a fetch that waited for the
// end of one would be delivered whole.
TEST_F(DrsUrlTest, APeerTricklingBytesCannotHoldAFetch) {
  constexpr int kTrickle = 300;
  std::mutex m;
  std::map<std::string, int> trickled;  // bytes trickled per target
  Peer peer([&](Peer& p, int fd, const std::string& request) {
    const std::string target = request.substr(4, request.find(' ', 4) - 4);
    std::string first = "HTTP/1.0 200 OK\r\n";
    if (target == "/head") first += "X-Slow: ";
    if (target == "/readahead") first += "\r\n";
    if (target == "/body") first += "\r\n" + std::string(600, 'b');
    if (!p.put(fd, first)) return;
    for (int i = 0; i < kTrickle && p.put(fd, "t"); ++i) {
      {
        std::lock_guard<std::mutex> g(m);
        ++trickled[target];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  drshtesttimeout(300);
  ASSERT_NO_FATAL_FAILURE(
      urls({peer.url("127.0.0.1", "/head"), peer.url("127.0.0.1", "/readahead"), peer.url("127.0.0.1", "/body")}));
  DrsxStore* ds = store({{"maxthreads", "3"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::map<std::string, Got> got;
  for (int i = 0; i < 3; ++i) {
    Got g = next(ds);
    ASSERT_NE(g.rc, 2);
    got[g.key] = g;
  }
  EXPECT_EQ(next(ds).rc, 2);
  const char* targets[] = {"/head", "/readahead", "/body"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(targets[i]);
    const Got& g = got[std::to_string(i + 1)];
    EXPECT_EQ(g.rc, 1);
    EXPECT_EQ(g.errors, std::vector<int>{11614}) << g.text;
    std::lock_guard<std::mutex> l(m);
    EXPECT_LT(trickled[targets[i]], kTrickle);
  }
}

// Every request names its host (and a port other than 80), so that a
// server of several sites answers with the right one; without it such a
// server refuses the request (400).
TEST_F(DrsUrlTest, RequestsNameTheirHost) {
  Peer peer([](Peer& p, int fd, const std::string& request) {
    const std::string port = std::to_string(p.port());
    for (const std::string site : {"127.0.0.1", "localhost"}) {
      if (request.find("\nHost: " + site + ":" + port + "\n") != std::string::npos) {
        p.put(fd, http_response(200, "site " + site));
        return;
      }
    }
    p.put(fd, http_response(400, "which site?"));
  });
  ASSERT_NO_FATAL_FAILURE(urls({peer.url("127.0.0.1", "/"), peer.url("localhost", "/")}));
  DrsxStore* ds = store({{"maxthreads", "1"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::map<std::string, Got> got;
  for (int i = 0; i < 2; ++i) {
    Got g = next(ds);
    got[g.key] = g;
  }
  EXPECT_EQ(next(ds).rc, 2);
  EXPECT_EQ(got["1"].text, "site 127.0.0.1");
  EXPECT_EQ(got["2"].text, "site localhost");
}

// A Location without a scheme is resolved against the URL that answered:
// an absolute path, a relative path (with its dot segments and query) and
// a network path.
TEST_F(DrsUrlTest, RelativeLocationsFollowTheUrlThatAnswered) {
  HttpServer s("127.0.0.1");
  HttpServer other("127.0.0.2");
  const auto moved = [](const std::string& to) {
    return HttpAnswer{http_response(302, "", {"Location: " + to}), SIZE_MAX, false, ""};
  };
  s.answer("/d/abs", moved("/d/x"));
  s.answer("/d/e/rel", moved("../y?q=1"));
  s.answer("/d/net", moved("//127.0.0.2:" + std::to_string(other.port()) + "/z"));
  s.answer("/d/x", ok("x body"));
  s.answer("/d/y?q=1", ok("y body"));
  other.answer("/z", ok("z body"));
  ASSERT_NO_FATAL_FAILURE(urls({s.url("/d/abs"), s.url("/d/e/rel"), s.url("/d/net")}));
  DrsxStore* ds = store({{"maxthreads", "1"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::map<std::string, Got> got;
  for (int i = 0; i < 3; ++i) {
    Got g = next(ds);
    got[g.key] = g;
  }
  EXPECT_EQ(next(ds).rc, 2);
  struct Want {
    const char* key;
    std::string text;
    std::string current;
  };
  const Want want[] = {
      {"1", "x body", s.url("/d/x")}, {"2", "y body", s.url("/d/y?q=1")}, {"3", "z body", other.url("/z")}};
  for (const Want& w : want) {
    SCOPED_TRACE(w.key);
    EXPECT_EQ(got[w.key].rc, 0);
    EXPECT_EQ(got[w.key].text, w.text);
    EXPECT_EQ(got[w.key].current, w.current);
  }
  EXPECT_EQ(s.requests().size() + other.requests().size(), 6u);
}

TEST_F(DrsUrlTest, AChangeRunEndsItsBatchAtTheFirstInsertion) {
  HttpServer s("127.0.0.1");
  s.answer("*", ok("fresh"));
  ASSERT_NO_FATAL_FAILURE(urls({s.url("/1"), "", s.url("/3")}));
  kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
  const std::string sid = std::to_string(kh_->audit_session_id);
  struct Case {
    const char* maxthreads;
    std::vector<std::uint32_t> live;  // workers live after each of the batch's documents
  };
  // Queued: 1 and 2 changed, 7 and 8 deleted.  The first batch holds the
  // four deletions and the insertion of 1; the insertion starts only when
  // the deletions have finished, with fewer threads than rows (2: after the
  // third document one deletion runs and the insertion waits) and with
  // more (8: the deletions start at once, the insertion after the last of
  // them is taken), so that it never comes before a deletion, whatever
  // order the workers finish in.
  const Case cases[] = {{"2", {2, 2, 1, 1, 0}}, {"8", {3, 2, 1, 1, 0}}};
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxthreads);
    dictionary({"delete from DRQ_INPROG", "insert into DRQ_INPROG values (" + sid + ", '1')",
                "insert into DRQ_INPROG values (" + sid + ", '2')", "insert into DRQ_INPROG values (" + sid + ", '7')",
                "insert into DRQ_INPROG values (" + sid + ", '8')"});
    policy(id, "URLS", "URL", "ID", 1, 2, 4, {{"maxthreads", c.maxthreads}});
    DrsxStore* ds = datastore(id++);
    ASSERT_NE(ds, nullptr) << stack_text();
    ASSERT_EQ(ds->opendml(ds), 0) << stack_text();
    std::vector<std::string> got;
    std::vector<std::uint32_t> live;
    for (int i = 0; i < 5; ++i) {
      const Got g = next(ds);
      got.push_back(std::to_string(g.rc) + ":" + std::to_string(g.op) + ":" + g.key + ":" + g.text);
      live.push_back(drshlive());
    }
    // Documents come in the order their workers finish; the insertion,
    // which waited for the deletions, is last.
    EXPECT_EQ(got.back(), "0:1:1:fresh");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"0:1:1:fresh", "0:3:1:", "0:3:2:", "0:3:7:", "0:3:8:"}));
    EXPECT_EQ(live, c.live);
    // The second batch: the insertion of 2, whose URL is empty.
    const Got g = next(ds);
    EXPECT_EQ(g.rc, 1);
    EXPECT_EQ(g.op, kDrsxOpInsert);
    EXPECT_EQ(g.key, "2");
    EXPECT_EQ(g.errors, std::vector<int>{11619});
    EXPECT_EQ(next(ds).rc, 2);
  }
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST_F(DrsUrlTest, ASelectionOpenedAgainMidBatchLeavesNoWorker) {
  HttpServer s("127.0.0.1");
  s.answer("/1", ok("one"));
  for (int i = 2; i <= 6; ++i) s.answer("/" + std::to_string(i), ok("doc", "later"));
  ASSERT_NO_FATAL_FAILURE(urls({s.url("/1"), s.url("/2"), s.url("/3"), s.url("/4"), s.url("/5"), s.url("/6")}));
  // No fetch here is meant to time out: the bound only ends a hung test,
  // and a loaded machine may take well over 200 ms to answer the first.
  drshtesttimeout(5000);
  DrsxStore* ds = store({{"maxthreads", "4"}});
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  Got g = next(ds);
  ASSERT_EQ(g.rc, 0) << g.text;
  EXPECT_EQ(g.key, "1");
  ASSERT_TRUE(s.wait_requests(5));
  EXPECT_EQ(drshlive(), 4u);
  // Opened again while four fetches wait on the server: the next batch
  // joins them first and delivers the whole selection again.
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  s.release("later");
  std::set<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    g = next(ds);
    ASSERT_EQ(g.rc, 0) << g.text;
    keys.insert(g.key);
  }
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(next(ds).rc, 2);
  EXPECT_EQ(drshlive(), 0u);
  // Closed or freed mid-batch: no worker stays.
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  ASSERT_EQ(next(ds).rc, 0);
  ASSERT_EQ(ds->close(ds, 1), 0);
  EXPECT_EQ(drshlive(), 0u);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  ASSERT_EQ(next(ds).rc, 0);
}

TEST_F(DrsUrlTest, TooManyNoProxyEntriesFailCreation) {
  ASSERT_NO_FATAL_FAILURE(urls({"http://127.0.0.1/x"}));
  std::string many = "h0";
  for (int i = 1; i < 17; ++i) many += ", h" + std::to_string(i);
  policy(1, "URLS", "URL", "ID", 1, 2, 4, {{"no_proxy", many}});
  EXPECT_EQ(datastore(1), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{11623, 10000}));
}

}  // namespace
