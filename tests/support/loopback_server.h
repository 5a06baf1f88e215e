// A one-connection TCP server on 127.0.0.1 that plays a printer for the
// TCP client tests: it reads a request, sends a reply and then waits for the
// client to hang up. And the probes of servers the tests start: a free port
// for them, and whether they accept connections yet.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

struct ServerScript {
  size_t requestBytes = 0;  // bytes to read before replying
  std::string reply;        // sent once the request is in
  bool holdOpen = true;     // after the reply, wait until the client closes
};

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerScript script);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t Port() const { return port_; }

  // Waits for the connection to end and returns the request received.
  std::string Request();

  // After Request(): whether the client hung up before the server gave up
  // waiting (10 s).
  bool ClientClosed() const { return clientClosed_; }

 private:
  void Serve();

  ServerScript script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  bool clientClosed_ = false;
  std::thread thread_;
};

// A loopback port that refuses connections: bound once, then released.
uint16_t ClosedLoopbackPort();

// A socket listening on 127.0.0.1 at an ephemeral port, not inherited by
// processes started meanwhile; stores the port. -1 when it cannot be set up.
int ListenOnLoopback(int backlog, uint16_t& port);

// True when a client can connect to the port on 127.0.0.1.
bool LoopbackAccepts(uint16_t port);

// True when a client can connect to the domain socket at path.
bool DomainSocketAccepts(const std::string& path);
