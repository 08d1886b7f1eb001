// A scripted HTTP server for the URL datastore's tests.
//
// It listens on a loopback address (127.0.0.1, or 127.0.0.2 and 127.0.0.3
// as other hosts), at port 0 (the system's choice) unless a port is
// given, and answers every request with the answer scripted for its
// request target (the second word of its first line).  Each request's
// bytes are recorded with a sequence number shared by every server of the
// process, so that a test can see the order in which several servers were
// asked.  The server stops by itself after `max_requests` requests or
// `max_seconds` seconds, whichever comes first, and when it is destroyed.
// The time bound only ends a server a test left running: it is far longer
// than any test, since a test of the real programs under the sanitizers on
// a loaded machine can take minutes between its requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace support {

struct HttpAnswer {
  std::string bytes;                   // what is sent: status line, headers, body
  std::size_t close_after = SIZE_MAX;  // close the connection after this many bytes
  bool silent = false;                 // send nothing; hold the connection until the client closes
  std::string gate;                    // send only once this gate is released (empty: at once)
};

struct HttpRequest {
  std::uint64_t seq;   // order among every server's requests
  std::string server;  // the address that received it
  std::string target;  // second word of the first line
  std::string bytes;   // everything the client sent
};

// A plain answer: the status line, CR LF header lines, and the body.
std::string http_response(int status, const std::string& body, const std::vector<std::string>& headers = {});

class HttpServer {
 public:
  explicit HttpServer(const std::string& address = "127.0.0.1", std::uint16_t port = 0, int max_requests = 1000,
                      int max_seconds = 900);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  // "http://<address>:<port><path>"
  std::string url(const std::string& path) const;

  // The answer to requests for target ("*": any target without its own;
  // none: 404).
  void answer(const std::string& target, const HttpAnswer& a);
  // Serves the files of folder `dir` as they are when asked: a target
  // without an answer of its own that names a regular file below `dir`
  // ("/a.html" is dir/a.html; no ".." segment) gets 200 and its bytes;
  // any other still 404.
  void serve_folder(const std::string& dir);
  void release(const std::string& gate);
  std::vector<HttpRequest> requests() const;
  // Waits until n requests have arrived (at most `ms`): whether they did.
  bool wait_requests(std::size_t n, int ms = 10000) const;

 private:
  void accept_loop();
  void serve(int fd);

  std::string address_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int max_requests_;
  int max_seconds_;
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::map<std::string, HttpAnswer> script_;
  std::string folder_;  // the folder of serve_folder, empty for none
  std::set<std::string> released_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// Every request of the servers, in the order they arrived.
std::vector<HttpRequest> http_merged(const std::vector<const HttpServer*>& servers);

}  // namespace support
