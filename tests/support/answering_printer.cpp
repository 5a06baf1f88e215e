// A stand-in network printer that answers status requests (see
// answering_printer.h).
#include "answering_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "loopback_server.h"

AnsweringPrinter::AnsweringPrinter(std::string request, std::string reply)
    : request_(std::move(request)), reply_(std::move(reply)) {
  // The stop pipe is made first so the destructor can always wake the serving thread; if either
  // setup step fails, no thread starts and port stays 0.
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  uint16_t port = 0;
  listenFd_ = ListenOnLoopback(8, port);
  if (listenFd_ < 0) return;
  port_ = port;
  // The thread starts last because Serve reads listenFd_ and stopPipe_, which must be set by then.
  thread_ = std::thread(&AnsweringPrinter::Serve, this);
}

AnsweringPrinter::~AnsweringPrinter() {
  if (thread_.joinable()) {
    (void)!write(stopPipe_[1], "x", 1);
    thread_.join();
  }
  // Descriptors close only after the join, so the thread never polls a closed one.
  for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) close(fd);
}

// One connection after the other until stopped.
void AnsweringPrinter::Serve() {
  for (;;) {
    pollfd waiting[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) continue;
    // When the stop byte and a connection arrive together, stopping wins.
    if (waiting[1].revents) return;
    const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const bool going = ServeConnection(connection);
    close(connection);
    if (!going) return;
  }
}

// The reply goes out once the bytes received are the request; the printer
// application closes the connection when it has read it.
bool AnsweringPrinter::ServeConnection(int connection) {
  std::string data;
  bool answered = false;
  char buffer[65536];
  for (;;) {
    pollfd reading[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(reading, 2, -1) < 0) continue;
    if (reading[1].revents) return false;
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    // The whole buffer is compared, so a request split over two reads is answered after the
    // second.
    if (!answered && data == request_) {
      answered = send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply_.size());
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A connection whose bytes equal the request is only counted; any other, even an empty one, is
  // kept.
  if (data == request_) {
    ++statusRequests_;
  } else {
    connections_.push_back(std::move(data));
  }
  ended_.notify_all();
  return true;
}

std::vector<std::string> AnsweringPrinter::WaitForConnections(size_t count, int timeoutSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // On timeout it returns whatever has ended, possibly fewer than count.
  ended_.wait_for(lock, std::chrono::seconds(timeoutSeconds), [&] { return connections_.size() >= count; });
  return connections_;
}

int AnsweringPrinter::StatusRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return statusRequests_;
}
