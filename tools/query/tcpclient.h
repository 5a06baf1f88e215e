// Minimal IPv4 TCP client for talking to network printers.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where to connect and how long a receive may wait.
typedef struct TcpClientConfig {
  const char* address;  // dotted IPv4 address, e.g. "192.168.1.100"
  uint16_t port;        // host byte order
  int32_t timeout;      // receive time-out in seconds; 0 or less: none
} TcpClientConfig;

// Connects to the configured address; returns the socket, or -1 after
// reporting the failing step with perror.
int tcp_client_connect(TcpClientConfig* config);

// Sends length bytes in one call; returns the bytes sent, or -1.
ssize_t tcp_client_send(int socket, const void* data, unsigned long length);

// Receives up to size bytes in one call; returns the bytes received, 0 at
// the end of the stream, or -1 (errno EAGAIN/EWOULDBLOCK on a time-out).
ssize_t tcp_client_receive(int socket, void* buffer, unsigned long size);

// Closes a socket from tcp_client_connect; negative descriptors are ignored.
void tcp_client_close(int socket);

#ifdef __cplusplus
}
#endif
