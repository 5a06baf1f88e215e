// Minimal IPv4 TCP client.
//
// Failures are reported with perror and the step that failed, and the
// caller gets -1 with errno still telling why.
#include "tcpclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// macOS has no MSG_NOSIGNAL; SO_NOSIGPIPE is set on the socket there instead.
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

namespace {

// Reports a failed step, closes the socket and returns -1, keeping errno.
int FailConnect(int sock, const char* what) {
  perror(what);
  int saved = errno;
  close(sock);
  errno = saved;
  return -1;
}

}  // namespace

// Opens a connection with the configured receive time-out.
int tcp_client_connect(TcpClientConfig* config) {
  if (config == nullptr || config->address == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    perror("socket() failed");
    return -1;
  }
#ifdef SO_NOSIGPIPE
  int on = 1;
  setsockopt(sock, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  if (config->timeout > 0) {
    struct timeval limit = {};
    limit.tv_sec = config->timeout;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0)
      return FailConnect(sock, "setsockopt(SO_RCVTIMEO) failed");
  }
  struct sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(config->port);
  int converted = inet_pton(AF_INET, config->address, &peer.sin_addr);
  if (converted <= 0) {
    // inet_pton leaves errno alone for text that is not an address.
    if (converted == 0) errno = EINVAL;
    return FailConnect(sock, "inet_pton() failed");
  }
  if (connect(sock, reinterpret_cast<struct sockaddr*>(&peer), sizeof peer) < 0)
    return FailConnect(sock, "connect() failed");
  return sock;
}

// Sends bytes in one call. A peer that hung up gives -1 (EPIPE) instead of
// the SIGPIPE that would end the process.
ssize_t tcp_client_send(int socket, const void* data, unsigned long length) {
  ssize_t sent = send(socket, data, length, MSG_NOSIGNAL);
  if (sent < 0) {
    int saved = errno;
    perror("send() failed");
    errno = saved;
  }
  return sent;
}

// Receives bytes in one call; a time-out is silent.
ssize_t tcp_client_receive(int socket, void* buffer, unsigned long size) {
  ssize_t received = recv(socket, buffer, size, 0);
  if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    int saved = errno;
    perror("recv() failed");
    errno = saved;
  }
  return received;
}

// Closes a client socket.
void tcp_client_close(int socket) {
  if (socket >= 0) close(socket);
}
