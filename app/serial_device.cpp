// The application's serial device (see serial_device.h): the port opened
// raw with the settings of its URI, written in short poll() slices with the
// time limits of the tcp:// device, and paced to the baud rate where the
// line has no flow control.
#include "serial_device.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>
#include <thread>

#include "device_watch.h"
#include "network_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a status read waits for the printer's answer.
constexpr std::chrono::milliseconds kReadLimit(1000);
// The pause between attempts to open a port that is absent or busy.
constexpr std::chrono::seconds kOpenPause(1);
// Without flow control, bytes go to the port in chunks of this size, each
// once the previous one has had its time on the wire: the kernel's buffer
// stays nearly empty, so a printer with a small buffer gets the data at the
// line's pace and a cancelled job stops within a chunk.
constexpr size_t kPacedChunk = 64;

// The termios constants of the standard rates.
const struct {
  int baud;
  speed_t speed;
} kRates[] = {{1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},     {9600, B9600},
              {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
              {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}};

std::atomic<int> gTimeoutSeconds{kAppNetworkDefaultTimeout};

// One open device of the scheme.
struct SerialDevice : AppWatchedDevice {
  AppSerialSettings settings;
  int fd = -1;
  // When the next paced chunk may go (flow=none).
  Clock::time_point nextChunk;
};

// Reads a whole decimal number in [low, high]; false for anything else.
bool ReadNumber(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stol(text);
  return *value >= low && *value <= high;
}

// The place of value among names (in the order of their enum), or -1.
int ChoiceOf(const std::string& value, std::initializer_list<const char*> names) {
  int index = 0;
  for (const char* name : names) {
    if (value == name) return index;
    ++index;
  }
  return -1;
}

// Reads one NAME=VALUE of the URI's query into settings; false with the
// reason.
bool ReadParameter(const std::string& name, const std::string& value, AppSerialSettings* settings, std::string* error) {
  long number = 0;
  if (name == "baud") {
    for (const auto& rate : kRates)
      if (ReadNumber(value, rate.baud, rate.baud, &number)) {
        settings->baud = rate.baud;
        settings->speed = rate.speed;
        return true;
      }
    std::string rates;
    for (const auto& rate : kRates) rates += (rates.empty() ? "" : ", ") + std::to_string(rate.baud);
    *error = "Bad baud rate '" + value + "' (" + rates + ").";
    return false;
  }
  if (name == "flow") {
    const int choice = ChoiceOf(value, {"none", "rtscts", "xonxoff"});
    if (choice < 0) return *error = "Bad flow control '" + value + "' (none, rtscts or xonxoff).", false;
    settings->flow = static_cast<AppSerialFlow>(choice);
    return true;
  }
  if (name == "bits") {
    if (!ReadNumber(value, 5, 8, &number)) return *error = "Bad data bits '" + value + "' (5 to 8).", false;
    settings->bits = static_cast<int>(number);
    return true;
  }
  if (name == "parity") {
    const int choice = ChoiceOf(value, {"none", "even", "odd"});
    if (choice < 0) return *error = "Bad parity '" + value + "' (none, even or odd).", false;
    settings->parity = "NEO"[choice];
    return true;
  }
  if (name == "stop") {
    if (!ReadNumber(value, 1, 2, &number)) return *error = "Bad stop bits '" + value + "' (1 or 2).", false;
    settings->stopBits = static_cast<int>(number);
    return true;
  }
  *error = "Unknown serial parameter '" + name + "' (baud, flow, bits, parity, stop).";
  return false;
}

// Bits on the wire for one byte: start, data, parity and stop bits.
int BitsPerByte(const AppSerialSettings& settings) {
  return 1 + settings.bits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
}

// How long the port may take nothing more from now on: the timeout, or the
// grace once the job is cancelled or the server stops.
Clock::duration StallLimit(const SerialDevice& dev) {
  return AppDeviceStallLimit(dev, std::chrono::seconds(gTimeoutSeconds.load()));
}

// Whether errno after a read or write says the port is gone (a USB adapter
// unplugged, a Bluetooth link dropped, the far end of a pseudo-terminal
// closed).
bool PortGone(int error) { return error == EIO || error == ENXIO || error == EBADF || error == ENODEV; }

// Sets the line of an open port as the settings say, raw; 0 or errno.
int SetLine(int fd, const AppSerialSettings& settings) {
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) return errno;
  cfmakeraw(&tio);
  cfsetispeed(&tio, settings.speed);
  cfsetospeed(&tio, settings.speed);
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= kSizes[settings.bits - 5] | CLOCAL | CREAD;
  if (settings.parity != 'N') tio.c_cflag |= PARENB;
  if (settings.parity == 'O') tio.c_cflag |= PARODD;
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  if (settings.flow == AppSerialFlow::kRtsCts) tio.c_cflag |= CRTSCTS;
  // IXON: the kernel stops sending when the printer sends XOFF and goes on
  // at XON; without IXANY any other byte (a status reply) does not resume.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (settings.flow == AppSerialFlow::kXonXoff) tio.c_iflag |= IXON;
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : errno;
}

// One attempt to open and set up the port; the descriptor, or -1 with
// errno's reason in *error.
int OpenOnce(const AppSerialSettings& settings, int* error) {
  const int fd = open(settings.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return (*error = errno, -1);
  // Exclusive where the driver allows it: a second open (another printer
  // on the same port, a terminal program) then fails with EBUSY instead of
  // mixing its bytes into the job.
  ioctl(fd, TIOCEXCL);
  if ((*error = SetLine(fd, settings)) != 0) {
    close(fd);
    return -1;
  }
  tcflush(fd, TCIFLUSH);  // an old reply would be read as the answer to a new request
  return fd;
}

// Opens the port, trying again while it is absent or busy until the stall
// limit has passed since the device was asked to write or read.
bool OpenPort(pappl_device_t* device, SerialDevice* dev) {
  const Clock::time_point since = Clock::now();
  int error = 0;
  for (;;) {
    dev->fd = OpenOnce(dev->settings, &error);
    if (dev->fd >= 0) {
      dev->nextChunk = Clock::now();
      return true;
    }
    const Clock::time_point pause = Clock::now();
    while (Clock::now() - pause < kOpenPause && Clock::now() - since < StallLimit(*dev))
      std::this_thread::sleep_for(kAppDeviceSlice);
    if (Clock::now() - since >= StallLimit(*dev)) break;
  }
  AppFailDevice(device, dev, "Unable to open the printer's port " + dev->settings.path + ": " + strerror(error) + ".");
  return false;
}

// Fails the device for a port that went away, with errno's reason.
void FailGone(pappl_device_t* device, SerialDevice* dev, int error) {
  AppFailDevice(device, dev, "The printer's port " + dev->settings.path + " went away: " + strerror(error) + ".");
}

// Opens the device without touching the port: PAPPL opens devices with the
// printer's lock held, so the port is opened by the first write or read.
bool OpenDevice(pappl_device_t* device, const char* deviceUri, const char* name) {
  (void)name;
  AppSerialSettings settings;
  std::string error;
  if (!AppParseSerialUri(deviceUri, &settings, &error)) {
    papplDeviceError(device, "%s", error.c_str());
    return false;
  }
  auto* dev = new SerialDevice;
  dev->settings = settings;
  papplDeviceSetData(device, dev);
  AppWatchDevice(device, dev);
  return true;
}

// Closes the port and forgets the device. Output still queued for a failed
// or cancelled job is discarded: closing a real port otherwise waits until
// the kernel has sent it (up to 30 s on a stopped line).
void CloseDevice(pappl_device_t* device) {
  AppUnwatchDevice(device);
  auto* dev = static_cast<SerialDevice*>(papplDeviceGetData(device));
  if (!dev) return;
  if (dev->fd >= 0) {
    if (dev->failed || AppDeviceEnding(*dev)) tcflush(dev->fd, TCOFLUSH);
    close(dev->fd);
  }
  delete dev;
}

// Waits, in slices, until the next paced chunk may go; false when the
// stall limit (the grace of a cancelled job) ends the wait first.
bool WaitForChunk(const SerialDevice& dev, Clock::time_point progress) {
  while (Clock::now() < dev.nextChunk) {
    if (Clock::now() - progress >= StallLimit(dev)) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kAppDeviceSlice, dev.nextChunk - Clock::now()));
  }
  return true;
}

// Writes every byte, or fails once the port has taken nothing for the stall
// limit, could not be opened that long, or went away.
ssize_t WriteDevice(pappl_device_t* device, const void* buffer, size_t bytes) {
  auto* dev = static_cast<SerialDevice*>(papplDeviceGetData(device));
  if (!dev || dev->failed) return -1;
  if (dev->fd < 0 && !OpenPort(device, dev)) return -1;
  const bool paced = dev->settings.flow == AppSerialFlow::kNone;
  const auto byteTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(BitsPerByte(dev->settings)) / dev->settings.baud));
  const char* data = static_cast<const char*>(buffer);
  size_t sent = 0;
  Clock::time_point progress = Clock::now();
  while (sent < bytes) {
    const bool ready = !paced || WaitForChunk(*dev, progress);
    if (!ready || Clock::now() - progress >= StallLimit(*dev)) {
      const long seconds =
          static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - progress).count());
      AppFailDevice(device, dev,
                    "The printer on " + dev->settings.path + " took no data for " + std::to_string(seconds) + " s.");
      return -1;
    }
    const short events = AppPollSlice(dev->fd, POLLOUT);
    if (events & (POLLHUP | POLLERR | POLLNVAL)) {
      FailGone(device, dev, events & POLLNVAL ? EBADF : EIO);
      return -1;
    }
    if (!(events & POLLOUT)) continue;
    const size_t chunk = paced ? std::min(kPacedChunk, bytes - sent) : bytes - sent;
    const ssize_t n = write(dev->fd, data + sent, chunk);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      progress = Clock::now();
      if (paced) dev->nextChunk = std::max(dev->nextChunk, progress) + byteTime * n;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      FailGone(device, dev, errno);
      return -1;
    }
  }
  return static_cast<ssize_t>(bytes);
}

// Reads what the printer sends within a short time (-1 for nothing), for
// status requests on the same port.
ssize_t ReadDevice(pappl_device_t* device, void* buffer, size_t bytes) {
  auto* dev = static_cast<SerialDevice*>(papplDeviceGetData(device));
  if (!dev || dev->failed) return -1;
  if (dev->fd < 0 && !OpenPort(device, dev)) return -1;
  const Clock::time_point since = Clock::now();
  while (Clock::now() - since < std::min<Clock::duration>(kReadLimit, StallLimit(*dev))) {
    const short events = AppPollSlice(dev->fd, POLLIN);
    if (!(events & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    const ssize_t n = read(dev->fd, buffer, bytes);
    if (n > 0) return n;
    if ((n < 0 && PortGone(errno)) || (n == 0 && (events & POLLHUP))) {
      FailGone(device, dev, n < 0 ? errno : EIO);
      return -1;
    }
  }
  return -1;
}

// Whether a port answers as a serial port: its line settings can be read
// and set, and its modem lines read (absent ttyS ports fail here).
bool PortAnswers(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios tio;
  int lines = 0;
  const bool answers =
      tcgetattr(fd, &tio) == 0 && tcsetattr(fd, TCSANOW, &tio) == 0 && ioctl(fd, TIOCMGET, &lines) == 0;
  close(fd);
  return answers;
}

// Lists the serial ports that answer and the bound Bluetooth serial links
// (opening one would connect it, so they are listed as they are).
bool ListDevices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
  (void)errorCb;
  (void)errorData;
  for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*", "/dev/rfcomm*"}) {
    glob_t found;
    if (glob(pattern, 0, nullptr, &found) != 0) continue;
    bool stop = false;
    for (size_t i = 0; i < found.gl_pathc && !stop; ++i) {
      const std::string path = found.gl_pathv[i];
      if (path.rfind("/dev/rfcomm", 0) != 0 && !PortAnswers(path)) continue;
      const std::string uri = std::string(APP_SERIAL_SCHEME ":///") + path.substr(1) + "?baud=115200";
      const std::string info = (path.rfind("/dev/rfcomm", 0) == 0 ? "Bluetooth serial " : "Serial port ") + path;
      stop = cb(info.c_str(), uri.c_str(), "", data);
    }
    globfree(&found);
    if (stop) return true;
  }
  return false;
}

}  // namespace

bool AppParseSerialUri(const std::string& uri, AppSerialSettings* settings, std::string* error) {
  const std::string prefix = APP_SERIAL_SCHEME "://";
  *settings = AppSerialSettings();
  if (uri.compare(0, prefix.size(), prefix) != 0 || uri.size() == prefix.size() || uri[prefix.size()] != '/') {
    *error = "Bad serial device URI '" + uri + "' (for example serial:///dev/ttyUSB0?baud=115200).";
    return false;
  }
  const size_t query = uri.find('?');
  settings->path = uri.substr(prefix.size(), query == std::string::npos ? std::string::npos : query - prefix.size());
  if (settings->path.size() < 2 || settings->path.find_first_of("#%") != std::string::npos) {
    *error = "Bad serial port '" + settings->path + "' in '" + uri + "'.";
    return false;
  }
  if (query == std::string::npos) return true;
  const std::string rest = uri.substr(query + 1);
  std::set<std::string> seen;
  for (size_t begin = 0; begin <= rest.size();) {
    size_t end = rest.find('&', begin);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(begin, end - begin);
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) {
      *error = "Bad serial parameter '" + pair + "' (NAME=VALUE: baud, flow, bits, parity, stop).";
      return false;
    }
    const std::string name = pair.substr(0, equals);
    if (!seen.insert(name).second) return *error = "Serial parameter '" + name + "' given twice.", false;
    if (!ReadParameter(name, pair.substr(equals + 1), settings, error)) return false;
    begin = end + 1;
  }
  return true;
}

bool AppCheckSerialUri(const std::string& uri, AppSerialSettings* settings, std::string* error) {
  if (!AppParseSerialUri(uri, settings, error)) return false;
  struct stat info;
  if (stat(settings->path.c_str(), &info) != 0) {
    *error = "No serial port " + settings->path + ": " + strerror(errno) + ".";
    return false;
  }
  if (!S_ISCHR(info.st_mode)) {
    *error = settings->path + " is not a serial port (not a character device).";
    return false;
  }
  return true;
}

// PAPPL 1.3.1 adds its own schemes only while it has none at all: a scheme
// added first would leave it without file, socket and usb. Asking whether a
// URI is supported makes it add them.
void AppAddSerialScheme(int timeoutSeconds) {
  static std::once_flag added;
  gTimeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kAppNetworkDefaultTimeout;
  std::call_once(added, [] {
    papplDeviceIsSupported("socket://localhost");
    papplDeviceAddScheme(APP_SERIAL_SCHEME, PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice,
                         ReadDevice, WriteDevice, nullptr, nullptr);
  });
}
