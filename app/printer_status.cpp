// Paper and cover status from the printer: a bounded exchange over a raw TCP
// port, and the monitor that asks in the background and backs off while the
// printer stays silent.
#include "printer_status.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A duration in whole milliseconds.
int64_t Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Waits for events on fd until deadline; false on timeout or error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // The remaining time is computed again on each pass, so a poll() cut short by a signal resumes
  // without running past the deadline.
  for (;;) {
    const int64_t left = Milliseconds(deadline - std::chrono::steady_clock::now());
    if (left <= 0) return false;
    struct pollfd pfd = {fd, events, 0};
    // Each poll() waits at most 60000 ms, which keeps a far deadline from overflowing the int
    // argument; the loop then waits again.
    const int ready = poll(&pfd, 1, static_cast<int>(left > 60000 ? 60000 : left));
    // A hang-up or error counts as ready, so the caller's send() or recv() meets the failure at
    // once instead of waiting out the deadline.
    if (ready > 0) return (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The part of a raw TCP device URI after its scheme; false for any other URI.
bool StripRawTcpScheme(const std::string& uri, std::string* rest) {
  for (const char* scheme : {"socket://", "tcp://"}) {
    if (uri.rfind(scheme, 0) != 0) continue;
    *rest = uri.substr(strlen(scheme));
    return true;
  }
  return false;
}

// Host and port of socket://HOST[:PORT][/...] or tcp://HOST[:PORT][/...];
// false for any other URI.
bool SplitSocketUri(const std::string& uri, std::string* host, std::string* port) {
  std::string rest;
  if (!StripRawTcpScheme(uri, &rest)) return false;
  rest = rest.substr(0, rest.find_first_of("/?"));
  size_t colon = rest.rfind(':');
  // For "[::1]:9101" the host is "::1" and the colon is searched after the ']' (port "9101");
  // "[::1]" gives no colon, so port 9100. Without brackets the last colon splits the address.
  if (!rest.empty() && rest[0] == '[') {  // [IPv6]:port
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    *host = rest.substr(1, close - 1);
    colon = rest.find(':', close);
  } else {
    *host = rest.substr(0, colon);
  }
  *port = colon == std::string::npos ? "9100" : rest.substr(colon + 1);
  return !host->empty() && !port->empty() && port->find_first_not_of("0123456789") == std::string::npos;
}

// Connects to one address within the deadline; -1 on failure.
int ConnectBounded(const struct addrinfo* addr, std::chrono::steady_clock::time_point deadline) {
  // Non-blocking, so that connect() returns EINPROGRESS and the wait can be bounded by the
  // deadline.
  int fd = socket(addr->ai_family, addr->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, addr->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, addr->ai_addr, addr->ai_addrlen) == 0) return fd;
  int error = 0;
  socklen_t length = sizeof(error);
  // Once the socket is writable, SO_ERROR tells whether the pending connect succeeded or failed.
  if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline) &&
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
    return fd;
  close(fd);
  return -1;
}

}  // namespace

bool AppIsRawTcpUri(const std::string& deviceUri) {
  std::string rest;
  return StripRawTcpScheme(deviceUri, &rest);
}

std::string AppSocketStatusExchange(const std::string& deviceUri, const std::string& request,
                                    ThermalCommandFamily language, std::chrono::milliseconds connectTimeout,
                                    std::chrono::milliseconds replyTimeout) {
  std::string host, port;
  if (!SplitSocketUri(deviceUri, &host, &port)) return "";
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* addrs = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &addrs) != 0) return "";
  const auto connectDeadline = std::chrono::steady_clock::now() + connectTimeout;
  int fd = -1;
  // Every resolved address shares one deadline, so trying several addresses still takes at most
  // connectTimeout in all.
  for (const struct addrinfo* addr = addrs; addr && fd < 0; addr = addr->ai_next)
    fd = ConnectBounded(addr, connectDeadline);
  freeaddrinfo(addrs);
  if (fd < 0) return "";

  std::string reply;
  // One deadline covers both sending the request and reading the reply.
  const auto deadline = std::chrono::steady_clock::now() + replyTimeout;
  size_t sent = 0;
  while (sent < request.size() && WaitFor(fd, POLLOUT, deadline)) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    if (n > 0) sent += static_cast<size_t>(n);
  }
  unsigned status = 0;
  // Reading starts only when the whole request went out. It stops when the parser accepts the
  // reply, at 256 bytes, when the peer closes, or at the deadline. A partial reply is returned as
  // it is.
  while (sent == request.size() && reply.size() < 256 && !ThermalParseStatusReply(language, reply, &status) &&
         WaitFor(fd, POLLIN, deadline)) {
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    if (n > 0) reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

// A maxInterval below minInterval is raised to it. nextRequest_ starts at now, so the first Poll
// asks at once.
AppStatusMonitor::AppStatusMonitor(ThermalCommandFamily language, Exchange exchange, Clock::duration minInterval,
                                   Clock::duration maxInterval)
    : language_(language),
      exchange_(std::move(exchange)),
      minInterval_(minInterval),
      maxInterval_(maxInterval < minInterval ? minInterval : maxInterval),
      interval_(minInterval),
      nextRequest_(Clock::now()) {}

AppStatusMonitor::~AppStatusMonitor() {
  // Ask runs on this object, so the object must outlive a request in flight.
  if (worker_.joinable()) worker_.join();
}

bool AppStatusMonitor::Poll(const std::string& deviceUri, unsigned* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inFlight_ && Clock::now() >= nextRequest_) {
    // inFlight_ is false, so Ask has already finished its locked part and the join returns
    // quickly.
    if (worker_.joinable()) worker_.join();  // finished: it cleared inFlight_
    inFlight_ = true;
    worker_ = std::thread(&AppStatusMonitor::Ask, this, deviceUri);
  }
  // The request just started has no effect here; its answer is seen by a later Poll.
  if (answered_) *status = status_;
  return answered_;
}

void AppStatusMonitor::Ask(std::string deviceUri) {
  // The exchange runs without the lock, so Poll never waits for the printer.
  const std::string reply = exchange_(deviceUri, ThermalStatusRequest(language_));
  unsigned status = 0;
  const bool understood = ThermalParseStatusReply(language_, reply, &status);
  std::lock_guard<std::mutex> lock(mutex_);
  if (understood) {
    answered_ = true;
    status_ = status;
    interval_ = minInterval_;
  } else {
    // With the defaults, silent replies move the interval 2, 4, 8 … 256 s, then hold it at 300 s.
    // answered_ and status_ keep the last answer.
    interval_ = interval_ * 2 > maxInterval_ ? maxInterval_ : interval_ * 2;
  }
  // The next request is timed from the end of this exchange, not from its start.
  nextRequest_ = Clock::now() + interval_;
  inFlight_ = false;
  idle_.notify_all();
}

void AppStatusMonitor::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !inFlight_; });
}

AppStatusMonitor::Clock::duration AppStatusMonitor::Interval() {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_;
}
