// The application's serial:// device: its URIs, and its writes and reads
// through PAPPL's device functions on a pseudo-terminal, whose master plays
// the printer (it reads, stops reading, sends XOFF and XON, or goes away).
// And one server end to end printing to a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_server.h"
#include "device_watch.h"
#include "serial_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// The time limit the devices of these tests get, in seconds.
const int kTimeout = 3;

// Seconds since start.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A pseudo-terminal pair: the device opens the slave path, the test holds
// the master, which a server started meanwhile does not inherit.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Reads from the master until want bytes came or seconds passed.
  std::string Read(size_t want, double seconds) {
    std::string got;
    const Clock::time_point start = Clock::now();
    char buffer[65536];
    while (got.size() < want && Since(start) < seconds) {
      pollfd pfd = {master, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      const ssize_t n = read(master, buffer, std::min(sizeof(buffer), want - got.size()));
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      if (n < 0 && errno == EIO) usleep(20 * 1000);  // no slave open between jobs
    }
    return got;
  }
  // Sends bytes from the printer.
  void Send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  int master = -1;
  std::string slave;
};

// Random bytes, every value among them (XON and XOFF too: they only mean
// something in the printer's direction).
std::string RandomBytes(size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A serial:// device on a pseudo-terminal opened through PAPPL, with the
// errors it reports collected.
class SerialDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    AppAddSerialScheme(kTimeout);
    ASSERT_FALSE(pty.slave.empty()) << "no pseudo-terminal: " << strerror(errno);
  }
  void TearDown() override {
    if (device) papplDeviceClose(device);
  }
  // Opens the device on the pty's slave with the URI's query.
  void Open(const std::string& query) {
    device = papplDeviceOpen(("serial://" + pty.slave + "?" + query).c_str(), "test", CollectError, &errors);
    ASSERT_NE(device, nullptr) << errors;
  }
  // Writes bytes (then flushes) in a thread of its own; the result and the
  // time it took land in writeResult and writeSeconds.
  std::thread StartWriter(const std::string& bytes) {
    return std::thread([this, &bytes] {
      const Clock::time_point start = Clock::now();
      writeResult = papplDeviceWrite(device, bytes.data(), bytes.size());
      flushed = AppDeviceFlush(device);
      writeSeconds = Since(start);
    });
  }
  static void CollectError(const char* message, void* data) { *static_cast<std::string*>(data) += message; }

  Pty pty;
  pappl_device_t* device = nullptr;
  std::string errors;
  // Set by the writer thread, read by the test meanwhile.
  std::atomic<ssize_t> writeResult{0};
  std::atomic<bool> flushed{false};
  std::atomic<double> writeSeconds{0};
};

// Good URIs with what they set, and bad ones with a word of their reason.
TEST(SerialUri, ParseTable) {
  struct Good {
    const char* uri;
    int baud;
    speed_t speed;
    AppSerialFlow flow;
    int bits;
    char parity;
    int stop;
  };
  const Good goods[] = {
      {"serial:///dev/ttyUSB0", 115200, B115200, AppSerialFlow::kNone, 8, 'N', 1},
      {"serial:///dev/ttyUSB0?baud=1200", 1200, B1200, AppSerialFlow::kNone, 8, 'N', 1},
      {"serial:///dev/ttyACM1?baud=921600&flow=rtscts", 921600, B921600, AppSerialFlow::kRtsCts, 8, 'N', 1},
      {"serial:///dev/rfcomm0?flow=xonxoff&baud=9600", 9600, B9600, AppSerialFlow::kXonXoff, 8, 'N', 1},
      {"serial:///dev/ttyS0?baud=19200&bits=7&parity=even&stop=2", 19200, B19200, AppSerialFlow::kNone, 7, 'E', 2},
      {"serial:///dev/ttyS0?bits=5&parity=odd&flow=none", 115200, B115200, AppSerialFlow::kNone, 5, 'O', 1},
  };
  for (const Good& good : goods) {
    AppSerialSettings s;
    std::string error;
    ASSERT_TRUE(AppParseSerialUri(good.uri, &s, &error)) << good.uri << ": " << error;
    EXPECT_EQ(s.baud, good.baud) << good.uri;
    EXPECT_EQ(s.speed, good.speed) << good.uri;
    EXPECT_EQ(s.flow, good.flow) << good.uri;
    EXPECT_EQ(s.bits, good.bits) << good.uri;
    EXPECT_EQ(s.parity, good.parity) << good.uri;
    EXPECT_EQ(s.stopBits, good.stop) << good.uri;
    EXPECT_EQ(s.path, std::string(good.uri).substr(9, std::string(good.uri).find('?') - 9)) << good.uri;
  }
  const struct {
    const char* uri;
    const char* reason;
  } bads[] = {
      {"serial:/dev/ttyUSB0", "serial:///dev/"},
      {"serial://host/dev/ttyUSB0", "serial:///dev/"},
      {"serial:///", "Bad serial port"},
      {"socket://printer", "serial:///dev/"},
      {"serial:///dev/ttyUSB0?baud=1000", "baud rate '1000'"},
      {"serial:///dev/ttyUSB0?baud=1000000", "baud rate"},
      {"serial:///dev/ttyUSB0?baud=", "baud rate"},
      {"serial:///dev/ttyUSB0?baud=9600x", "baud rate"},
      {"serial:///dev/ttyUSB0?flow=hardware", "flow control 'hardware'"},
      {"serial:///dev/ttyUSB0?bits=9", "data bits"},
      {"serial:///dev/ttyUSB0?bits=4", "data bits"},
      {"serial:///dev/ttyUSB0?parity=mark", "parity 'mark'"},
      {"serial:///dev/ttyUSB0?stop=3", "stop bits"},
      {"serial:///dev/ttyUSB0?speed=9600", "Unknown serial parameter 'speed'"},
      {"serial:///dev/ttyUSB0?baud", "NAME=VALUE"},
      {"serial:///dev/ttyUSB0?baud=9600&", "NAME=VALUE"},
      {"serial:///dev/ttyUSB0?baud=9600&baud=1200", "given twice"},
  };
  for (const auto& bad : bads) {
    AppSerialSettings s;
    std::string error;
    EXPECT_FALSE(AppParseSerialUri(bad.uri, &s, &error)) << bad.uri;
    EXPECT_NE(error.find(bad.reason), std::string::npos) << bad.uri << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// The check of add: the path must be a character device.
TEST(SerialUri, PathMustBeACharacterDevice) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  AppSerialSettings s;
  std::string error;
  EXPECT_TRUE(AppCheckSerialUri("serial://" + pty.slave + "?baud=9600", &s, &error)) << error;
  EXPECT_FALSE(AppCheckSerialUri("serial:///etc/passwd", &s, &error));
  EXPECT_NE(error.find("not a serial port"), std::string::npos) << error;
  EXPECT_FALSE(AppCheckSerialUri("serial:///dev/ttyNOSUCH9", &s, &error));
  EXPECT_NE(error.find("No serial port"), std::string::npos) << error;
  EXPECT_FALSE(AppCheckSerialUri("serial://" + pty.slave + "?baud=7", &s, &error));
  EXPECT_NE(error.find("baud rate"), std::string::npos) << error;
}

// A bad URI is refused when PAPPL opens the device, with the reason.
TEST_F(SerialDevice, BadUriIsRefusedOnOpen) {
  device = papplDeviceOpen(("serial://" + pty.slave + "?flow=maybe").c_str(), "test", CollectError, &errors);
  EXPECT_EQ(device, nullptr);
  EXPECT_NE(errors.find("flow control 'maybe'"), std::string::npos) << errors;
}

// Every byte arrives intact with each kind of flow control; without any,
// the writes are paced to the baud rate (ten bits a byte at 8N1).
TEST_F(SerialDevice, BytesArriveIntact) {
  const struct {
    const char* query;
    size_t bytes;
    double leastSeconds;  // the time on the wire when paced
  } cases[] = {
      {"baud=115200&flow=rtscts", 400 << 10, 0},
      {"baud=9600&flow=xonxoff", 400 << 10, 0},
      {"baud=921600&flow=none", 200 << 10, (200 << 10) * 10.0 / 921600},
      {"baud=230400&bits=7&parity=even&stop=2", 20 << 10, (20 << 10) * 11.0 / 230400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Open(c.query);
    const std::string sent = RandomBytes(c.bytes);
    std::thread writer = StartWriter(sent);
    const std::string got = pty.Read(sent.size(), 60);
    writer.join();
    EXPECT_EQ(writeResult, ssize_t(sent.size())) << errors;
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes, or different ones";
    EXPECT_GE(writeSeconds, c.leastSeconds * 0.9);
    papplDeviceClose(device);
    device = nullptr;
  }
}

// XOFF from the printer stops the writer (the kernel holds the data) and
// XON lets it go on: every byte arrives, none lost, and the job does not
// fail while the printer holds it for less than the time limit.
TEST_F(SerialDevice, XoffStopsAndXonResumes) {
  Open("baud=115200&flow=xonxoff");
  pty.Send("\x13");
  usleep(200 * 1000);  // the line discipline takes the byte asynchronously
  const std::string sent = RandomBytes(400 << 10);
  std::thread writer = StartWriter(sent);
  std::string got = pty.Read(sent.size(), kTimeout / 2.0);
  EXPECT_LT(got.size(), 4096u) << "the writer went on after XOFF";
  EXPECT_EQ(writeSeconds, 0) << "the write ended while the printer held it";
  pty.Send("\x11");
  got += pty.Read(sent.size() - got.size(), 60);
  writer.join();
  EXPECT_EQ(writeResult, ssize_t(sent.size())) << errors;
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes, or different ones";
}

// A printer that stops reading fails the write after the time limit, with
// a reason; later writes fail at once and the flush reports the failure.
TEST_F(SerialDevice, PrinterThatStopsReadingFailsWithinTheTimeLimit) {
  Open("baud=115200&flow=rtscts");
  const std::string sent = RandomBytes(1 << 20);
  std::thread writer = StartWriter(sent);
  writer.join();
  EXPECT_EQ(writeResult, -1);
  EXPECT_FALSE(flushed);
  EXPECT_GE(writeSeconds, kTimeout - 0.5);
  EXPECT_LT(writeSeconds, kTimeout + 3.0);
  EXPECT_NE(errors.find("took no data for"), std::string::npos) << errors;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(papplDeviceWrite(device, sent.data(), 64 << 10), -1);
  EXPECT_LT(Since(start), 0.5);
}

// A printer that goes away mid-job (the far end closes) fails the write
// at once, not after the time limit.
TEST_F(SerialDevice, PrinterThatGoesAwayFailsTheWrite) {
  Open("baud=115200&flow=xonxoff");
  const std::string sent = RandomBytes(4 << 20);
  std::thread writer = StartWriter(sent);
  EXPECT_EQ(pty.Read(64 << 10, 30).size(), size_t(64 << 10));
  const Clock::time_point closed = Clock::now();
  pty.CloseMaster();
  writer.join();
  EXPECT_EQ(writeResult, -1);
  EXPECT_LT(Since(closed), kTimeout - 1.0) << "the device waited for the time limit";
  EXPECT_NE(errors.find("went away"), std::string::npos) << errors;
}

// A port that is not there fails the write with the reason once the time
// limit has passed (a USB adapter may still be coming up).
TEST_F(SerialDevice, AbsentPortFailsAfterTheTimeLimit) {
  device = papplDeviceOpen("serial:///dev/ttyUSB-absent?baud=9600", "test", CollectError, &errors);
  ASSERT_NE(device, nullptr) << errors;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(papplDeviceWrite(device, std::string(16 << 10, 'x').data(), 16 << 10), -1);
  EXPECT_GE(Since(start), kTimeout - 0.5);
  EXPECT_NE(errors.find("Unable to open the printer's port /dev/ttyUSB-absent"), std::string::npos) << errors;
}

// A status request goes out and its answer comes back through the same
// port; a printer that does not answer costs at most about a second.
TEST_F(SerialDevice, StatusReadThroughThePort) {
  Open("baud=115200&flow=xonxoff");
  const std::string request = "\x10\x04\x01";
  ASSERT_EQ(papplDeviceWrite(device, request.data(), request.size()), ssize_t(request.size()));
  papplDeviceFlush(device);
  EXPECT_EQ(pty.Read(request.size(), 10), request);
  pty.Send(std::string("\x16", 1));
  char reply[16];
  ASSERT_EQ(papplDeviceRead(device, reply, sizeof(reply)), 1) << errors;
  EXPECT_EQ(reply[0], '\x16');
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(papplDeviceRead(device, reply, sizeof(reply)), -1);
  EXPECT_GT(Since(start), 0.5);
  EXPECT_LT(Since(start), 2.5);
  EXPECT_TRUE(AppDeviceFlush(device)) << "a silent printer failed the device: " << errors;
}

// The newest job of a printer: its id, state and message (id 0 for none).
struct Job : JobInfo {
  int id = 0;
};
Job NewestJob(const AppServer& server, const std::string& printer) {
  ipp_t* request = PrinterRequest(server, IPP_OP_GET_JOBS, printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
  ipp_t* response = SendToPrinter(server, printer, request);
  Job job;  // the response lists the newest first
  job.id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  ippDelete(response);
  // Get-Jobs gives PAPPL's word for the state; the job's own message (the
  // device's reason) comes with Get-Job-Attributes.
  static_cast<JobInfo&>(job) = GetJob(server, printer, job.id);
  return job;
}

// Waits up to seconds for the newest job to reach at least the state.
Job WaitForNewestJob(const AppServer& server, const std::string& printer, int state, double seconds) {
  const Clock::time_point start = Clock::now();
  Job job = NewestJob(server, printer);
  for (; job.state < state && Since(start) < seconds; job = NewestJob(server, printer)) usleep(100 * 1000);
  return job;
}

// Sends a file of raw ESC/POS data to the printer; whether it was taken.
bool PrintRaw(const AppServer& server, const std::string& printer, const std::string& data) {
  const std::string file = server.root() + "/raw.bin";
  std::ofstream(file, std::ios::binary) << data;
  const CommandResult result = SendJob(server, printer, file, "application/vnd.escpos", {});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  return result.exitStatus == 0;
}

// The server with a printer on a pseudo-terminal's slave: `add` refuses
// bad serial URIs with the reason; a job's bytes arrive intact on the
// master; a job the printer stops taking is cancelled promptly, and the
// next one fails after the time limit with a reason; once the printer
// reads again, the next job opens the port again and prints.
TEST(AppSerialServer, PrintsOnAPseudoTerminal) {
  const int kServerTimeout = 12;
  const double kPromptSeconds = 8.0;  // grace, tick and a sanitizer build's slowness
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  AppServer server(THERMAL_APP_PATH);
  std::string error;
  ASSERT_TRUE(server.Start(&error, {"THERMAL_APP_NETWORK_TIMEOUT=" + std::to_string(kServerTimeout)})) << error;

  const struct {
    std::string uri, reason;
  } refused[] = {{"serial:///etc/passwd", "not a serial port"},
                 {"serial://" + pty.slave + "?baud=1000", "Bad baud rate '1000'"},
                 {"serial://" + pty.slave + "?flow=rts", "Bad flow control 'rts'"},
                 {"serial:/dev/ttyUSB0", "serial:///dev/ttyUSB0"}};
  for (const auto& bad : refused) {
    const CommandResult result = server.Client({"add", "-d", "bad", "-m", "escpos80", "-v", bad.uri});
    EXPECT_EQ(result.exitStatus, 1) << bad.uri;
    EXPECT_NE(result.output.find(bad.reason), std::string::npos) << result.output;
  }
  const std::string uri = "serial://" + pty.slave + "?baud=921600&flow=xonxoff";
  const CommandResult added = server.Client({"add", "-d", "serial", "-m", "escpos80", "-v", uri});
  ASSERT_EQ(added.exitStatus, 0) << added.output;

  const std::string receipt = "\x1b@" + RandomBytes(200 << 10);
  ASSERT_TRUE(PrintRaw(server, "serial", receipt));
  EXPECT_TRUE(pty.Read(receipt.size(), 60) == receipt) << server.Log().substr(0, 4000);
  EXPECT_EQ(WaitForNewestJob(server, "serial", IPP_JSTATE_COMPLETED, 30).state, IPP_JSTATE_COMPLETED);

  // The printer stops reading: Cancel-Job ends the job within the grace.
  const std::string large = "\x1b@" + std::string(4 << 20, '\n');
  ASSERT_TRUE(PrintRaw(server, "serial", large));
  Job job = WaitForNewestJob(server, "serial", IPP_JSTATE_PROCESSING, 30);
  ASSERT_EQ(job.state, IPP_JSTATE_PROCESSING);
  sleep(1);  // the device is waiting for the port
  ipp_t* cancel = PrinterRequest(server, IPP_OP_CANCEL_JOB, "serial");
  ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job.id);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  const Clock::time_point cancelled = Clock::now();
  ippDelete(SendToPrinter(server, "serial", cancel));
  EXPECT_EQ(WaitForNewestJob(server, "serial", IPP_JSTATE_CANCELED, 30).state, IPP_JSTATE_CANCELED);
  EXPECT_LT(Since(cancelled), kPromptSeconds) << "Cancel-Job waited for the time limit";

  // Still not reading: the next job fails after the time limit.
  ASSERT_TRUE(PrintRaw(server, "serial", large));
  job = WaitForNewestJob(server, "serial", IPP_JSTATE_CANCELED, kServerTimeout + 30);
  EXPECT_EQ(job.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(job.message.find("took no data"), std::string::npos) << job.message;

  // Reading again (what the failed jobs left behind is dropped first).
  while (!pty.Read(1 << 20, 1.0).empty()) {
  }
  const std::string small = "\x1b@" + RandomBytes(20 << 10);
  ASSERT_TRUE(PrintRaw(server, "serial", small));
  EXPECT_TRUE(pty.Read(small.size(), 60) == small) << server.Log().substr(0, 4000);
  EXPECT_EQ(WaitForNewestJob(server, "serial", IPP_JSTATE_COMPLETED, 30).state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(server.Stop(), 0) << server.Log().substr(0, 4000);
}

}  // namespace
