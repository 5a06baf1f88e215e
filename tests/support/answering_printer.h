// A stand-in network printer on 127.0.0.1 that answers a status request, as
// a printer application's printer asks it, and keeps everything else it
// receives (jobs, identify bytes), one string per connection.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AnsweringPrinter {
 public:
  // A connection whose bytes so far are request gets reply, and is not
  // kept.
  AnsweringPrinter(std::string request, std::string reply);
  ~AnsweringPrinter();
  AnsweringPrinter(const AnsweringPrinter&) = delete;
  AnsweringPrinter& operator=(const AnsweringPrinter&) = delete;

  // The port it listens on; 0 when the socket could not be set up.
  int port() const { return port_; }
  // Waits until at least count connections other than status requests have
  // ended; returns their bytes, in order.
  std::vector<std::string> WaitForConnections(size_t count, int timeoutSeconds);
  // How many status requests it answered.
  int StatusRequests();

 private:
  void Serve();
  // Reads one connection until its peer closes it; false when stopped.
  bool ServeConnection(int connection);

  const std::string request_, reply_;
  int listenFd_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::string> connections_;
  int statusRequests_ = 0;
};
