// The application's raw TCP device (see network_device.h): connect and
// write in short poll() slices, so that a stalled or absent printer fails
// its job within the network timeout, and a cancelled job or a stopping
// server waits only a short grace for a printer that takes nothing.
#include "network_device.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "device_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one connection attempt may take, and the pause after a refusal.
constexpr std::chrono::seconds kConnectAttempt(10);
constexpr std::chrono::seconds kConnectPause(1);
// A send buffer of its own (the kernel would grow it to megabytes): a job
// ends about when the printer has taken its data, and a printer that stops
// reading is noticed after the next few kilobytes, not megabytes later.
constexpr int kSendBuffer = 64 * 1024;

std::atomic<pappl_system_t*> gSystem{nullptr};
std::atomic<int> gTimeoutSeconds{kAppNetworkDefaultTimeout};
volatile sig_atomic_t gTerminating = 0;
volatile time_t gTerminatedAt = 0;

// One open device of the scheme.
struct NetworkDevice : AppWatchedDevice {
  std::string host, port;
  int fd = -1;
};

// Whether the server is stopping: a shutdown request, SIGTERM or SIGINT.
bool ServerStopping() {
  pappl_system_t* system = gSystem.load();
  return gTerminating || (system && papplSystemIsShutdown(system));
}

// How long the printer may take nothing more from now on: the network
// timeout, or the grace once the job is cancelled or the server stops.
Clock::duration StallLimit(const NetworkDevice& dev) {
  return AppDeviceStallLimit(dev, std::chrono::seconds(gTimeoutSeconds.load()));
}

// "HOST:PORT" as messages name the printer.
std::string Address(const NetworkDevice& dev) { return dev.host + ":" + dev.port; }

// One connection attempt to one address, bounded by kConnectAttempt and the
// stall limit; the connected socket, or -1 with errno's reason in *error.
int ConnectOnce(const NetworkDevice& dev, const struct addrinfo* addr, Clock::time_point since, int* error) {
  int fd = socket(addr->ai_family, addr->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, addr->ai_protocol);
  if (fd < 0) return (*error = errno, -1);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof(kSendBuffer));
  if (connect(fd, addr->ai_addr, addr->ai_addrlen) == 0) return fd;
  *error = errno;
  const Clock::time_point started = Clock::now();
  while (*error == EINPROGRESS && Clock::now() - started < kConnectAttempt && Clock::now() - since < StallLimit(dev)) {
    if (!(AppPollSlice(fd, POLLOUT) & (POLLOUT | POLLERR | POLLHUP))) continue;
    socklen_t length = sizeof(*error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length) != 0) *error = errno;
    if (*error == 0) return fd;
  }
  if (*error == EINPROGRESS) *error = ETIMEDOUT;
  close(fd);
  return -1;
}

// Connects to the printer, trying again after refusals until the stall
// limit has passed since the device was asked to write.
bool Connect(pappl_device_t* device, NetworkDevice* dev) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_socktype = SOCK_STREAM;
  const Clock::time_point since = Clock::now();
  std::string reason;
  for (;;) {
    struct addrinfo* addrs = nullptr;
    const int status = getaddrinfo(dev->host.c_str(), dev->port.c_str(), &hints, &addrs);
    if (status != 0) {
      reason = gai_strerror(status);
    } else {
      int error = 0;
      for (const struct addrinfo* addr = addrs; addr && dev->fd < 0; addr = addr->ai_next)
        dev->fd = ConnectOnce(*dev, addr, since, &error);
      freeaddrinfo(addrs);
      if (dev->fd >= 0) return true;
      reason = strerror(error);
    }
    const Clock::time_point pause = Clock::now();
    while (Clock::now() - pause < kConnectPause && Clock::now() - since < StallLimit(*dev))
      std::this_thread::sleep_for(kAppDeviceSlice);
    if (Clock::now() - since >= StallLimit(*dev)) break;
  }
  AppFailDevice(device, dev, "Unable to connect to the printer at " + Address(*dev) + ": " + reason + ".");
  return false;
}

// Opens the device without connecting: PAPPL opens devices with the
// printer's lock held, so the connection is made by the first write.
bool OpenDevice(pappl_device_t* device, const char* deviceUri, const char* name) {
  (void)name;
  char scheme[32], userpass[256], host[256], resource[256];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                      sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
      !host[0]) {
    papplDeviceError(device, "Bad device URI '%s': a network printer needs tcp://HOST[:PORT].", deviceUri);
    return false;
  }
  auto* dev = new NetworkDevice;
  dev->host = host;
  dev->port = std::to_string(port > 0 ? port : 9100);
  papplDeviceSetData(device, dev);
  AppWatchDevice(device, dev);
  return true;
}

// Closes the connection and forgets the device.
void CloseDevice(pappl_device_t* device) {
  AppUnwatchDevice(device);
  auto* dev = static_cast<NetworkDevice*>(papplDeviceGetData(device));
  if (!dev) return;
  if (dev->fd >= 0) close(dev->fd);
  delete dev;
}

// Writes every byte, or fails once the printer has taken nothing for the
// stall limit, refused the connection that long, or dropped it.
ssize_t WriteDevice(pappl_device_t* device, const void* buffer, size_t bytes) {
  auto* dev = static_cast<NetworkDevice*>(papplDeviceGetData(device));
  if (!dev || dev->failed) return -1;
  if (dev->fd < 0 && !Connect(device, dev)) return -1;
  const char* data = static_cast<const char*>(buffer);
  size_t sent = 0;
  Clock::time_point progress = Clock::now();
  while (sent < bytes) {
    if (Clock::now() - progress >= StallLimit(*dev)) {
      const long seconds =
          static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - progress).count());
      AppFailDevice(device, dev,
                    "The printer at " + Address(*dev) + " took no data for " + std::to_string(seconds) + " s.");
      return -1;
    }
    if (!AppPollSlice(dev->fd, POLLOUT)) continue;
    const ssize_t n = send(dev->fd, data + sent, bytes - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      progress = Clock::now();
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      AppFailDevice(device, dev,
                    "The printer at " + Address(*dev) + " dropped the connection: " + strerror(errno) + ".");
      return -1;
    }
  }
  return static_cast<ssize_t>(bytes);
}

// Reads what the printer sends within the stall limit (-1 for nothing).
ssize_t ReadDevice(pappl_device_t* device, void* buffer, size_t bytes) {
  auto* dev = static_cast<NetworkDevice*>(papplDeviceGetData(device));
  if (!dev || dev->failed) return -1;
  if (dev->fd < 0 && !Connect(device, dev)) return -1;
  const Clock::time_point since = Clock::now();
  while (Clock::now() - since < StallLimit(*dev)) {
    if (!(AppPollSlice(dev->fd, POLLIN) & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = recv(dev->fd, buffer, bytes, MSG_DONTWAIT);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
  }
  return -1;
}

// Notes the signal for the devices and for the server's timer, which asks
// PAPPL to shut down a moment later (see AppNetworkWatchTermination).
void OnTermination(int sig) {
  (void)sig;
  if (!gTerminating) gTerminatedAt = time(nullptr);
  gTerminating = 1;
}

}  // namespace

// PAPPL 1.3.1 adds its own schemes only while it has none at all: a scheme
// added first would leave it without file, socket and usb. Asking whether a
// URI is supported makes it add them.
void AppAddNetworkScheme(pappl_system_t* system, int timeoutSeconds) {
  gSystem = system;
  gTimeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kAppNetworkDefaultTimeout;
  papplDeviceIsSupported("socket://localhost");
  papplDeviceAddScheme(APP_NETWORK_SCHEME, PAPPL_DEVTYPE_CUSTOM_NETWORK, nullptr, OpenDevice, CloseDevice, ReadDevice,
                       WriteDevice, nullptr, nullptr);
}

void AppNetworkWatchTermination() {
  static bool watching = false;  // a second call would chain the handler to itself
  if (watching) return;
  watching = true;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool AppNetworkServerStopping() { return ServerStopping(); }

bool AppNetworkTerminationDue() { return gTerminating && time(nullptr) - gTerminatedAt >= 1; }

std::string AppNetworkDeviceUri(const std::string& uri) {
  const std::string socket = "socket://";
  if (uri.compare(0, socket.size(), socket) != 0) return uri;
  std::string rest = uri.substr(socket.size());
  // The resource (PAPPL's web form adds "/") means nothing to a raw port.
  const size_t end = rest.find_first_of("/?");
  return APP_NETWORK_SCHEME "://" + rest.substr(0, end);
}
