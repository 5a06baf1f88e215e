// One-connection loopback TCP server for the TCP client tests.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long the server waits for anything before it gives up.
constexpr int kGiveUpSeconds = 10;

// Opens a socket bound to 127.0.0.1 on an ephemeral port; stores the port.
int BindLoopback(uint16_t& port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(sock);
    return -1;
  }
  port = ntohs(address.sin_port);
  return sock;
}

}  // namespace

// Starts listening and serving in a thread.
LoopbackServer::LoopbackServer(ServerScript script) : script_(std::move(script)) {
  listener_ = ListenOnLoopback(1, port_);
  if (listener_ >= 0) thread_ = std::thread(&LoopbackServer::Serve, this);
}

// Joins the serving thread.
LoopbackServer::~LoopbackServer() { Request(); }

// Waits for the connection to end and returns the request received.
std::string LoopbackServer::Request() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
  }
  return request_;
}

// Accepts one client and follows the script.
void LoopbackServer::Serve() {
  struct pollfd waiting = {listener_, POLLIN, 0};
  if (poll(&waiting, 1, kGiveUpSeconds * 1000) != 1) return;
  int client = accept(listener_, nullptr, nullptr);
  if (client < 0) return;
  struct timeval limit = {kGiveUpSeconds, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  char chunk[4096];
  while (request_.size() < script_.requestBytes) {
    ssize_t got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    request_.append(chunk, static_cast<size_t>(got));
  }
  if (!script_.reply.empty()) send(client, script_.reply.data(), script_.reply.size(), MSG_NOSIGNAL);
  if (script_.holdOpen) {
    ssize_t got = 0;
    while ((got = recv(client, chunk, sizeof chunk, 0)) > 0) request_.append(chunk, static_cast<size_t>(got));
    clientClosed_ = got == 0 || errno == ECONNRESET;
  }
  close(client);
}

// Finds a loopback port with nobody listening.
uint16_t ClosedLoopbackPort() {
  uint16_t port = 0;
  int sock = BindLoopback(port);
  if (sock >= 0) close(sock);
  return port;
}

// Binds, then listens; the socket is closed when either fails.
int ListenOnLoopback(int backlog, uint16_t& port) {
  const int sock = BindLoopback(port);
  if (sock < 0 || listen(sock, backlog) == 0) return sock;
  close(sock);
  return -1;
}

// A probe connection, closed at once; the descriptor is not inherited by
// processes started meanwhile.
bool LoopbackAccepts(uint16_t port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return ok;
}

// As LoopbackAccepts, on a domain socket.
bool DomainSocketAccepts(const std::string& path) {
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool ok = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return ok;
}
