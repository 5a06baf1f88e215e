// TCP client against a real listener on the loopback address.
#include "loopback_server.h"
#include "capture.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

using thermaltest::StderrCapture;

namespace {

// Connects to the loopback port with the given time-out.
int ConnectLoopback(uint16_t port, int32_t timeout) {
  // The fields are the address text, the port and the time-out, in that order; the same time-out
  // later ends a receive that gets no data.
  TcpClientConfig config = {"127.0.0.1", port, timeout};
  return tcp_client_connect(&config);
}

TEST(TcpClient, SendsAndReceivesThenSeesTheEnd) {
  ServerScript script;
  script.requestBytes = 4;
  script.reply = "{\"ver\":\"V1.2\"}";
  script.holdOpen = false;
  LoopbackServer server(script);

  StderrCapture capture;
  int sock = ConnectLoopback(server.Port(), 1);
  ASSERT_GE(sock, 0);
  const unsigned char request[] = {0x1f, 0x1b, 0x00, 0xff};
  EXPECT_EQ(tcp_client_send(sock, request, sizeof request), 4);

  std::string reply;
  // The chunk holds 5 bytes and the reply has 14, so the loop has to join at least three receives
  // before it sees the end.
  char chunk[5];
  ssize_t got = 0;
  while ((got = tcp_client_receive(sock, chunk, sizeof chunk)) > 0) reply.append(chunk, static_cast<size_t>(got));
  // A return of 0 means the server closed the connection (holdOpen is false); -1 would mean an
  // error or a time-out.
  EXPECT_EQ(got, 0);
  tcp_client_close(sock);
  // Normal traffic must print nothing, so any text on stderr fails the test.
  EXPECT_EQ(capture.Finish(), "");

  EXPECT_EQ(reply, script.reply);
  // The explicit length keeps the zero byte, which a plain literal would end the string at.
  EXPECT_EQ(server.Request(), std::string("\x1f\x1b\x00\xff", 4));
}

TEST(TcpClient, ReceiveTimeOutIsSilent) {
  ServerScript silent;
  LoopbackServer server(silent);
  int sock = ConnectLoopback(server.Port(), 1);
  ASSERT_GE(sock, 0);

  StderrCapture capture;
  char chunk[16];
  // Clearing errno keeps a value left over from earlier calls from passing the check.
  errno = 0;
  EXPECT_EQ(tcp_client_receive(sock, chunk, sizeof chunk), -1);
  // The time-out shows up as EAGAIN or EWOULDBLOCK and, unlike the other failures, prints no
  // message.
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << strerror(errno);
  EXPECT_EQ(capture.Finish(), "");
  tcp_client_close(sock);
  server.Request();
  EXPECT_TRUE(server.ClientClosed());
}

TEST(TcpClient, ConnectFailuresAreReportedAndLeakNoSocket) {
  struct Case {
    const char* address;
    uint16_t port;
    const char* message;
    int error;
  };
  // Every case must return -1; a host name, an empty string and an IPv6 address all fail at
  // address parsing with EINVAL, just as an out-of-range IPv4 part does.
  const Case cases[] = {
      {"127.0.0.1", ClosedLoopbackPort(), "connect() failed: Connection refused\n", ECONNREFUSED},
      {"256.1.1.1", 9100, "inet_pton() failed: Invalid argument\n", EINVAL},
      {"localhost", 9100, "inet_pton() failed: Invalid argument\n", EINVAL},
      {"", 9100, "inet_pton() failed: Invalid argument\n", EINVAL},
      {"::1", 9100, "inet_pton() failed: Invalid argument\n", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // dup always returns the lowest free descriptor, so a socket leaked by the failed attempt
    // would make the later dup return a higher number.
    int probe = dup(0);  // lowest free descriptor before the attempt
    close(probe);
    StderrCapture capture;
    TcpClientConfig config = {c.address, c.port, 1};
    errno = 0;
    EXPECT_EQ(tcp_client_connect(&config), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(capture.Finish(), c.message);
    int after = dup(0);
    close(after);
    EXPECT_EQ(after, probe) << "the failed attempt left a socket open";
  }
  // A null config must also fail.
  EXPECT_EQ(tcp_client_connect(nullptr), -1);
}

TEST(TcpClient, SendToAPeerThatHungUpFailsWithoutSignal) {
  ServerScript hangUp;
  hangUp.holdOpen = false;
  LoopbackServer server(hangUp);
  int sock = ConnectLoopback(server.Port(), 1);
  ASSERT_GE(sock, 0);
  server.Request();

  // The first send may still be accepted; the reset turns the next into EPIPE.
  StderrCapture capture;
  ssize_t sent = 0;
  // Up to 50 tries 10 ms apart, about half a second in all; the loop stops at the first failed
  // send.
  for (int i = 0; i < 50 && sent >= 0; i++) {
    sent = tcp_client_send(sock, "0123456789", 10);
    usleep(10000);
  }
  std::string messages = capture.Finish();
  // Reaching this line shows that the failing send raised no SIGPIPE, which by default would end
  // the test process.
  EXPECT_EQ(sent, -1);
  // rfind with position 0 checks that the messages start with the prefix; the error text after it
  // can differ.
  EXPECT_EQ(messages.rfind("send() failed: ", 0), 0u) << messages;
  tcp_client_close(sock);
}

TEST(TcpClient, ReceiveAndCloseOnBadDescriptors) {
  StderrCapture capture;
  char chunk[4];
  EXPECT_EQ(tcp_client_receive(-1, chunk, sizeof chunk), -1);
  EXPECT_EQ(tcp_client_send(-1, chunk, sizeof chunk), -1);
  tcp_client_close(-1);
  // Closing -1 adds no message; only the receive and the send report their failures.
  EXPECT_EQ(capture.Finish(), "recv() failed: Bad file descriptor\nsend() failed: Bad file descriptor\n");
}

}  // namespace
