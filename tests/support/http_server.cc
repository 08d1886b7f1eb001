/*
 * Runs a loopback HTTP test server. The constructor binds the socket and starts an acceptor
 * thread, which gives each accepted connection its own worker thread running serve. A worker reads
 * the request head, records it under m_, and answers from script_, then from folder_, else with
 * 404. Test-side methods take the same mutex, and cv_ wakes waiters on each recorded request and
 * each release. The destructor sets stop_ and joins the acceptor before the workers, since only
 * the acceptor adds to workers_.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

namespace {

// Shared by every server in the process, so seq orders requests across servers; http_merged sorts
// on it.
std::atomic<std::uint64_t> next_seq{0};
// Reading stops once at least this many bytes have arrived, even with no blank line, and the
// request is recorded as it stands.
constexpr std::size_t kRequestMax = 16384;
// Every poll waits at most this long, so each loop rechecks stop_ and its deadline this often.
constexpr int kPollMs = 50;

bool stopped(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline) {
  return stop.load() || std::chrono::steady_clock::now() >= deadline;
}

// The bytes of file `folder` + `target` into *body: false when the target
// is no plain path below the folder or names no regular file.
bool folder_file(const std::string& folder, const std::string& target, std::string* body) {
  // Wrapping in slashes finds ".." as a whole segment anywhere: "/../x" becomes "//../x/", which
  // contains "/../", while "/a..b" passes.
  if (folder.empty() || target.empty() || target[0] != '/' || target.find('\0') != std::string::npos ||
      ("/" + target + "/").find("/../") != std::string::npos)
    return false;
  struct stat st {};
  if (::stat((folder + target).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(folder + target, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  if (st.st_size > 0) bytes << in.rdbuf();
  *body = bytes.str();
  return true;
}

}  // namespace

std::string http_response(int status, const std::string& body, const std::vector<std::string>& headers) {
  // The reason phrase is a fixed "X"; only the status number varies.
  std::string r = "HTTP/1.0 " + std::to_string(status) + " X\r\n";
  for (const std::string& h : headers) r += h + "\r\n";
  return r + "\r\n" + body;
}

HttpServer::HttpServer(const std::string& address, std::uint16_t port, int max_requests, int max_seconds)
    : address_(address), max_requests_(max_requests), max_seconds_(max_seconds) {
  if (address.rfind("127.", 0) != 0) throw std::runtime_error("test servers listen on loopback addresses only");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("cannot listen on " + address);
  }
  // With port 0 the system picks the port; getsockname reads it back so url() can report it.
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  stop_.store(true);
  cv_.notify_all();
  acceptor_.join();
  for (std::thread& t : workers_) t.join();
  ::close(listen_fd_);
}

std::string HttpServer::url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void HttpServer::answer(const std::string& target, const HttpAnswer& a) {
  std::lock_guard<std::mutex> g(m_);
  script_[target] = a;
}

void HttpServer::serve_folder(const std::string& dir) {
  std::lock_guard<std::mutex> g(m_);
  folder_ = dir;
}

void HttpServer::release(const std::string& gate) {
  {
    std::lock_guard<std::mutex> g(m_);
    released_.insert(gate);
  }
  cv_.notify_all();
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> g(m_);
  return requests_;
}

bool HttpServer::wait_requests(std::size_t n, int ms) const {
  std::unique_lock<std::mutex> g(m_);
  // The predicate is rechecked on each notify from serve, so a request already recorded returns
  // true at once.
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return requests_.size() >= n; });
}

void HttpServer::accept_loop() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds_);
  int accepted = 0;
  // Once max_requests_ connections are accepted or the time bound passes, no further connection is
  // accepted.
  while (!stopped(stop_, deadline) && accepted < max_requests_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds_);
  std::string in;
  // The request ends with an empty line (LF LF, or CR LF CR LF).
  while (!stopped(stop_, deadline) && in.size() < kRequestMax && in.find("\n\n") == std::string::npos &&
         in.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t sp = in.find(' ');
  const std::size_t sp2 = sp == std::string::npos ? sp : in.find(' ', sp + 1);
  // The target is the text between the first two spaces: "GET /a.html HTTP/1.0" gives "/a.html";
  // with fewer than two spaces it is empty.
  const std::string target = sp2 == std::string::npos ? std::string() : in.substr(sp + 1, sp2 - sp - 1);
  HttpAnswer a;
  {
    std::lock_guard<std::mutex> g(m_);
    requests_.push_back({next_seq.fetch_add(1), address_, target, in});
    auto it = script_.find(target);
    if (it == script_.end()) it = script_.find("*");
    std::string body;
    if (it != script_.end())
      a = it->second;
    else if (folder_file(folder_, target, &body))
      a = HttpAnswer{http_response(200, body), SIZE_MAX, false, ""};
    else
      a = HttpAnswer{http_response(404, "no such page"), SIZE_MAX, false, ""};
  }
  cv_.notify_all();
  if (!a.gate.empty()) {
    std::unique_lock<std::mutex> g(m_);
    // The wait polls every kPollMs instead of relying only on release's notify, so stop_ and the
    // deadline also end it.
    while (!stopped(stop_, deadline) && released_.count(a.gate) == 0)
      cv_.wait_for(g, std::chrono::milliseconds(kPollMs));
  }
  if (a.silent) {
    // Holds the connection until the client gives up or the server stops.
    while (!stopped(stop_, deadline)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      char c;
      if (::recv(fd, &c, 1, 0) <= 0) break;
    }
  } else {
    // close_after cuts the answer short: with 100 bytes and close_after 10, only the first 10 are
    // sent before closing.
    const std::size_t n = std::min(a.bytes.size(), a.close_after);
    std::size_t sent = 0;
    while (sent < n && !stopped(stop_, deadline)) {
      // MSG_NOSIGNAL keeps a client that closed early from raising SIGPIPE; send fails instead and
      // the loop ends.
      const ssize_t k = ::send(fd, a.bytes.data() + sent, n - sent, MSG_NOSIGNAL);
      if (k <= 0) break;
      sent += static_cast<std::size_t>(k);
    }
  }
  ::close(fd);
}

std::vector<HttpRequest> http_merged(const std::vector<const HttpServer*>& servers) {
  std::vector<HttpRequest> all;
  for (const HttpServer* s : servers) {
    const auto r = s->requests();
    all.insert(all.end(), r.begin(), r.end());
  }
  std::sort(all.begin(), all.end(), [](const HttpRequest& a, const HttpRequest& b) { return a.seq < b.seq; });
  return all;
}

}  // namespace support
