// The printer application under load and faults, end to end: many clients
// printing raster at once, printers that stop reading, drop the connection
// or are not there, damaged pictures, pages beyond the media, a server
// killed while printing, and the state file it keeps. Each test runs a
// server of its own and checks that every request is answered, every job
// ends, and the server keeps answering, within bounded time.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app_server.h"
#include "loopback_server.h"
#include "private_cupsd.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The network timeout the servers of these tests get, and how long a
// cancelled job or a stopping server may take with a printer that takes
// nothing (the device's two-second grace, the main loop's one-second tick
// and a sanitizer build's slowness).
const int kNetworkTimeout = 12;
const double kPromptSeconds = 8.0;
// How long a job of a healthy printer may take on a loaded machine.
const int kJobSeconds = 60;

// Seconds since start.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A network printer that misbehaves: it never reads what it is sent, or it
// resets the connection after the first bytes. Its receive buffer is small,
// so a job of a few hundred kilobytes fills the connection.
class FaultyPrinter {
 public:
  enum class Fault { kNeverReads, kResetsMidJob };

  explicit FaultyPrinter(Fault fault) : fault_(fault) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(listener_, 8) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      port_ = ntohs(addr.sin_port);
    thread_ = std::thread(&FaultyPrinter::Serve, this);
  }
  ~FaultyPrinter() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) close(fd);
    close(listener_);
  }
  FaultyPrinter(const FaultyPrinter&) = delete;
  FaultyPrinter& operator=(const FaultyPrinter&) = delete;

  int port() const { return port_; }
  // Connections that sent the printer at least one byte (the application's
  // status requests are a few bytes; jobs are more).
  int Connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd pfd = {listener_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      if (fault_ == Fault::kNeverReads) {
        held_.push_back(fd);
        continue;
      }
      char buffer[1024];
      pollfd in = {fd, POLLIN, 0};
      if (poll(&in, 1, 5000) > 0 && recv(fd, buffer, sizeof(buffer), 0) > 0) {
        const linger reset = {1, 0};  // close with RST
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
      }
      close(fd);
    }
  }

  Fault fault_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// A started server whose tcp:// printers fail a job after kNetworkTimeout.
std::unique_ptr<AppServer> StartServer() {
  auto server = std::make_unique<AppServer>(THERMAL_APP_PATH);
  std::string error;
  EXPECT_TRUE(server->Start(&error, {"THERMAL_APP_NETWORK_TIMEOUT=" + std::to_string(kNetworkTimeout)})) << error;
  return server;
}

// Adds a printer of the driver with the device URI; true when `add` worked.
bool AddPrinter(const AppServer& server, const std::string& name, const std::string& driver, const std::string& uri) {
  const CommandResult result = server.Client({"add", "-d", name, "-m", driver, "-v", uri});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  return result.exitStatus == 0;
}

std::string TcpUri(int port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// An HTTP connection to the server that gives up after 30 s without an
// answer, so a hung server fails the test instead of blocking it.
std::unique_ptr<http_t, void (*)(http_t*)> Connect(const AppServer& server) {
  http_t* http = httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (http) httpSetTimeout(http, 30.0, nullptr, nullptr);
  return {http, [](http_t* h) {
            if (h) httpClose(h);
          }};
}

// A Print-Job with the document data; the IPP status of the answer (-1 for
// none) and the job's id.
struct PrintResult {
  int status = -1;
  int jobId = 0;
};
PrintResult Print(const AppServer& server, const std::string& printer, const std::string& format,
                  const std::string& data) {
  static std::atomic<int> serial{0};
  const std::string file = server.root() + "/document" + std::to_string(++serial);
  std::ofstream(file, std::ios::binary) << data;
  PrintResult result;
  auto http = Connect(server);
  if (!http) return result;
  ipp_t* request = PrinterRequest(server, IPP_OP_PRINT_JOB, printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
  if (ipp_t* response = cupsDoFileRequest(http.get(), request, ("/ipp/print/" + printer).c_str(), file.c_str())) {
    result.status = ippGetStatusCode(response);
    result.jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
  }
  unlink(file.c_str());
  return result;
}

// Waits up to seconds for the job to reach a final state (canceled,
// aborted or completed); its last state and message.
JobInfo WaitForEnd(const AppServer& server, const std::string& printer, int jobId, double seconds) {
  const Clock::time_point start = Clock::now();
  JobInfo info = GetJob(server, printer, jobId);
  while (info.state < IPP_JSTATE_CANCELED && Since(start) < seconds) {
    usleep(100 * 1000);
    info = GetJob(server, printer, jobId);
  }
  return info;
}

// Waits up to seconds for the job to be printing.
bool WaitForProcessing(const AppServer& server, const std::string& printer, int jobId, double seconds) {
  const Clock::time_point start = Clock::now();
  while (GetJob(server, printer, jobId).state != IPP_JSTATE_PROCESSING && Since(start) < seconds) usleep(50 * 1000);
  return GetJob(server, printer, jobId).state == IPP_JSTATE_PROCESSING;
}

// Sends an operation about a job (Cancel-Job); its IPP status.
int JobOperation(const AppServer& server, const std::string& printer, ipp_op_t op, int jobId) {
  ipp_t* request = PrinterRequest(server, op, printer);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ipp_t* response = SendToPrinter(server, printer, request);
  const int status = response ? ippGetStatusCode(response) : -1;
  ippDelete(response);
  return status;
}

// A printer attribute's first value as text ("" when absent).
std::string PrinterAttribute(const AppServer& server, const std::string& printer, const char* name) {
  ipp_t* request = PrinterRequest(server, IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
  ipp_t* response = SendToPrinter(server, printer, request);
  char text[256] = "";
  if (ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO))
    ippAttributeString(attr, text, sizeof(text));
  ippDelete(response);
  return text;
}

// Raw ESC/POS data the application passes on as it is: line feeds, enough
// to fill any socket buffer between the server and a printer.
std::string RawReceipt(size_t bytes) { return "\x1b@" + std::string(bytes, '\n'); }

// PWG raster pages in 8-bit gray: width x height dots at dpi, black
// stripes, with only `bodyLines` lines of data after each header (a header
// can promise more than the body holds).
std::string PwgRaster(unsigned width, unsigned height, unsigned dpi, unsigned bodyLines) {
  std::string data;
  cups_raster_t* raster = cupsRasterOpenIO(
      [](void* ctx, unsigned char* bytes, size_t length) -> ssize_t {
        static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(bytes), length);
        return static_cast<ssize_t>(length);
      },
      &data, CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG("om_40x30mm_40x30mm"), "sgray_8", static_cast<int>(dpi),
                          static_cast<int>(dpi), "one-sided", "normal");
  header.cupsWidth = width;
  header.cupsHeight = height;
  header.cupsBytesPerLine = width;
  header.PageSize[0] = width * 72 / dpi;
  header.PageSize[1] = height * 72 / dpi;
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
  EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header)) << cupsLastErrorString();
  std::vector<unsigned char> line(width);
  for (unsigned y = 0; y < bodyLines && y < height; ++y) {
    std::fill(line.begin(), line.end(), (y / 8) % 2 ? 0xFF : 0x00);
    cupsRasterWritePixels(raster, line.data(), width);
  }
  cupsRasterClose(raster);
  return data;
}

// Many clients print raster to three printers at once: every request is
// answered (accepted, or server-error-busy while the printer has a job),
// every accepted job completes, and the server keeps answering. PAPPL 1.3.1
// deadlocks here unless each printer takes one job at a time, so the test
// covers both places the application sets that: two printers come from a
// state file that names no limit (as older versions saved it), the third
// is added afterwards.
TEST(AppFaults, ConcurrentRasterClients) {
  auto server = StartServer();
  auto a = StatusIgnoringListener(), b = StatusIgnoringListener(), c = StatusIgnoringListener();
  ASSERT_TRUE(AddPrinter(*server, "a", "escpos58", TcpUri(a->port())));
  ASSERT_TRUE(AddPrinter(*server, "b", "tspl4in", TcpUri(b->port())));
  ASSERT_EQ(server->Stop(), 0) << server->Log();
  const std::string stateFile = server->root() + "/state";
  std::string state;
  {
    std::ifstream in(stateFile);
    state.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t at = state.find("MaxActiveJobs 1"); at != std::string::npos; at = state.find("MaxActiveJobs 1"))
    state.replace(at, strlen("MaxActiveJobs 1"), "MaxActiveJobs 0");
  std::ofstream(stateFile) << state;
  std::string error;
  ASSERT_TRUE(server->Start(&error, {"THERMAL_APP_NETWORK_TIMEOUT=" + std::to_string(kNetworkTimeout)})) << error;
  ASSERT_TRUE(AddPrinter(*server, "c", "escpos80", TcpUri(c->port())));
  const std::vector<std::string> printers = {"a", "b", "c"};
  for (const std::string& printer : printers)
    EXPECT_EQ(PrinterAttribute(*server, printer, "job-spooling-supported"), "stream") << printer << ": no job limit";

  const std::string page = PwgRaster(320, 240, 203, 240);
  const int kClients = 8, kJobsEach = 3;
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> accepted;
  std::vector<std::string> failures;
  std::vector<std::thread> clients;
  const Clock::time_point start = Clock::now();
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      int done = 0;
      for (int attempt = 0; done < kJobsEach && Since(start) < 120; ++attempt) {
        const std::string& printer = printers[static_cast<size_t>(client + attempt) % printers.size()];
        const PrintResult result = Print(*server, printer, "image/pwg-raster", page);
        std::lock_guard<std::mutex> lock(mutex);
        if (result.status == IPP_STATUS_OK && result.jobId > 0) {
          accepted.emplace_back(printer, result.jobId);
          ++done;
        } else if (result.status != IPP_STATUS_ERROR_BUSY) {
          failures.push_back(printer + ": status " + std::to_string(result.status));
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " requests unanswered or refused, first: " << failures[0] << "\n"
                                << server->Log().substr(0, 4000);
  EXPECT_EQ(accepted.size(), static_cast<size_t>(kClients * kJobsEach));
  for (const auto& job : accepted)
    EXPECT_EQ(WaitForEnd(*server, job.first, job.second, kJobSeconds).state, IPP_JSTATE_COMPLETED)
        << job.first << " job " << job.second;
  EXPECT_NE(PrinterAttribute(*server, "a", "printer-state"), "");
  EXPECT_EQ(server->Stop(), 0) << server->Log().substr(0, 4000);
}

// A printer that takes the connection and never reads: its job fails with
// a reason once it has taken nothing for the network timeout; a job
// cancelled while it waits ends within seconds, and so does the server
// when it is stopped with SIGTERM or the shutdown subcommand. PAPPL 1.3.1's
// own socket:// device would wait for ever in each case.
TEST(AppFaults, PrinterThatNeverReads) {
  FaultyPrinter stalled(FaultyPrinter::Fault::kNeverReads);
  auto server = StartServer();
  ASSERT_TRUE(AddPrinter(*server, "stalled", "escpos80", TcpUri(stalled.port())));
  const std::string receipt = RawReceipt(4 << 20);

  Clock::time_point start = Clock::now();
  PrintResult job = Print(*server, "stalled", "application/vnd.escpos", receipt);
  ASSERT_EQ(job.status, IPP_STATUS_OK);
  JobInfo info = WaitForEnd(*server, "stalled", job.jobId, kNetworkTimeout + 30);
  EXPECT_EQ(info.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(info.message.find("took no data"), std::string::npos) << info.message;
  EXPECT_GT(Since(start), kNetworkTimeout - 1.0);

  job = Print(*server, "stalled", "application/vnd.escpos", receipt);
  ASSERT_EQ(job.status, IPP_STATUS_OK);
  ASSERT_TRUE(WaitForProcessing(*server, "stalled", job.jobId, kJobSeconds));
  sleep(1);  // the device is waiting for the printer
  start = Clock::now();
  EXPECT_EQ(JobOperation(*server, "stalled", IPP_OP_CANCEL_JOB, job.jobId), IPP_STATUS_OK);
  info = WaitForEnd(*server, "stalled", job.jobId, kNetworkTimeout + 30);
  EXPECT_EQ(info.state, IPP_JSTATE_CANCELED);
  EXPECT_LT(Since(start), kPromptSeconds) << "Cancel-Job waited for the network timeout";

  // Stopping: SIGTERM as systemd sends it, then the shutdown subcommand
  // (outside AddressSanitizer builds, see AppServer::Stop).
  for (const bool subcommand : {false, true}) {
#if defined(__SANITIZE_ADDRESS__)
    if (subcommand) continue;
#endif
    std::string error;
    if (!server->running()) {
      ASSERT_TRUE(server->Start(&error, {"THERMAL_APP_NETWORK_TIMEOUT=" + std::to_string(kNetworkTimeout)})) << error;
    }
    job = Print(*server, "stalled", "application/vnd.escpos", receipt);
    ASSERT_EQ(job.status, IPP_STATUS_OK);
    ASSERT_TRUE(WaitForProcessing(*server, "stalled", job.jobId, kJobSeconds));
    sleep(1);
    start = Clock::now();
    EXPECT_EQ(subcommand ? server->StopWithSubcommand() : server->Stop(), 0);
    EXPECT_LT(Since(start), kPromptSeconds) << (subcommand ? "shutdown" : "SIGTERM") << " waited for the printer";
  }
}

// A printer that resets the connection in the middle of a job fails the
// job, never the server: PAPPL 1.3.1's socket:// device writes without
// MSG_NOSIGNAL, so without the server ignoring SIGPIPE the next write ends
// it. The application's tcp:// device fails the job with a reason.
TEST(AppFaults, PrinterThatResetsTheConnection) {
  FaultyPrinter resetting(FaultyPrinter::Fault::kResetsMidJob);
  auto server = StartServer();
  const std::string receipt = RawReceipt(1 << 20);
  for (const std::string scheme : {"socket", "tcp"}) {
    const std::string name = "reset-" + scheme;
    ASSERT_TRUE(AddPrinter(*server, name, "escpos80", scheme + "://127.0.0.1:" + std::to_string(resetting.port())));
    const PrintResult job = Print(*server, name, "application/vnd.escpos", receipt);
    ASSERT_EQ(job.status, IPP_STATUS_OK);
    const JobInfo info = WaitForEnd(*server, name, job.jobId, kJobSeconds);
    EXPECT_EQ(info.state, IPP_JSTATE_ABORTED) << scheme;
    ASSERT_TRUE(server->running()) << scheme << ": the server ended\n" << server->Log().substr(0, 4000);
    if (scheme == "tcp") {
      EXPECT_NE(info.message.find("dropped the connection"), std::string::npos) << info.message;
    }
  }
  EXPECT_EQ(server->Stop(), 0);
}

// A printer that is not there (its port refuses connections) fails its job
// with a reason after the network timeout, instead of holding the queue;
// the printer then takes the next job.
TEST(AppFaults, PrinterThatIsNotThere) {
  auto server = StartServer();
  ASSERT_TRUE(AddPrinter(*server, "absent", "tspl4in", TcpUri(ClosedLoopbackPort())));
  const PrintResult job = Print(*server, "absent", "application/vnd.tspl", "SIZE 100 mm,150 mm\r\nPRINT 1\r\n");
  ASSERT_EQ(job.status, IPP_STATUS_OK);
  const JobInfo info = WaitForEnd(*server, "absent", job.jobId, kNetworkTimeout + 30);
  EXPECT_EQ(info.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(info.message.find("Unable to connect"), std::string::npos) << info.message;
  EXPECT_EQ(Print(*server, "absent", "application/vnd.tspl", "PRINT 1\r\n").status, IPP_STATUS_OK);
  EXPECT_EQ(server->Stop(), 0);
}

// Damaged pictures end as failed jobs within bounded time, and the printer
// takes the next job: a PNG cut off in its image data (PAPPL 1.3.1's own
// PNG reader loops on it for ever) and a JPEG cut off likewise.
TEST(AppFaults, DamagedPicturesFail) {
  auto server = StartServer();
  auto printer = StatusIgnoringListener();
  ASSERT_TRUE(AddPrinter(*server, "pictures", "escpos80", TcpUri(printer->port())));
  cv::Mat picture(400, 300, CV_8UC1);
  cv::randu(picture, 0, 255);
  for (const std::string extension : {".png", ".jpg"}) {
    std::vector<unsigned char> encoded;
    ASSERT_TRUE(cv::imencode(extension, picture, encoded));
    const std::string damaged(encoded.begin(), encoded.begin() + static_cast<long>(encoded.size() / 2));
    const PrintResult job = Print(*server, "pictures", extension == ".png" ? "image/png" : "image/jpeg", damaged);
    if (job.status != IPP_STATUS_OK) continue;  // refused outright: fine too
    const JobInfo info = WaitForEnd(*server, "pictures", job.jobId, kJobSeconds);
    EXPECT_GE(info.state, IPP_JSTATE_CANCELED) << extension << " job still running";
    EXPECT_NE(info.state, IPP_JSTATE_COMPLETED) << extension;
  }
  const PrintResult next = Print(*server, "pictures", "application/vnd.escpos", RawReceipt(16));
  ASSERT_EQ(next.status, IPP_STATUS_OK);
  EXPECT_EQ(WaitForEnd(*server, "pictures", next.jobId, kJobSeconds).state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(server->Stop(), 0);
}

// Pages beyond the largest media are refused before anything of them is
// sent: a PWG header of 100000 x 100000 dots with a body of a few lines,
// and a small page at 1 dpi (metres long). The job fails with the reason.
TEST(AppFaults, PagesBeyondTheMediaAreRefused) {
  auto server = StartServer();
  auto printer = StatusIgnoringListener();
  ASSERT_TRUE(AddPrinter(*server, "label", "tspl4in", TcpUri(printer->port())));
  struct Case {
    const char* name;
    std::string raster;
  } cases[] = {{"100000 x 100000 dots", PwgRaster(100000, 100000, 203, 4)}, {"1 dpi", PwgRaster(200, 300, 1, 300)}};
  for (const Case& c : cases) {
    const PrintResult job = Print(*server, "label", "image/pwg-raster", c.raster);
    ASSERT_EQ(job.status, IPP_STATUS_OK) << c.name;
    const JobInfo info = WaitForEnd(*server, "label", job.jobId, kJobSeconds);
    EXPECT_EQ(info.state, IPP_JSTATE_ABORTED) << c.name;
    EXPECT_NE(info.message.find("largest media"), std::string::npos) << c.name << ": " << info.message;
    // The job may send its document framing, never the page's size or dots.
    for (const std::string& sent : printer->waitForConnections(1, 2)) {
      EXPECT_EQ(sent.find("SIZE"), std::string::npos) << c.name << ": " << sent.substr(0, 200);
      EXPECT_EQ(sent.find("BITMAP"), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(server->Stop(), 0);
}

// The state file's text.
std::string StateText(const AppServer& server) {
  std::ifstream in(server.root() + "/state");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server's process id, found by its state file on its command line.
pid_t ServerPid(const AppServer& server) {
  const std::string marker = "state-file=" + server.root() + "/state";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find(marker) != std::string::npos && cmdline.find("server") != std::string::npos)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// A server killed while one printer prints and another has a job waiting:
// after the restart the job that was printing is aborted with a reason
// (PAPPL 1.3.1 would keep it "processing" for ever, and with it the
// printer's one job), and the waiting job prints without a new job to wake
// the queue.
TEST(AppFaults, RestartAbortsThePrintingJobAndStartsTheWaitingOne) {
  FaultyPrinter stalled(FaultyPrinter::Fault::kNeverReads);
  auto waiting = StatusIgnoringListener();
  auto server = std::make_unique<AppServer>(THERMAL_APP_PATH);
  std::string error;
  ASSERT_TRUE(server->Start(&error, {"THERMAL_APP_NETWORK_TIMEOUT=600"})) << error;
  ASSERT_TRUE(AddPrinter(*server, "printing", "escpos80", TcpUri(stalled.port())));
  ASSERT_TRUE(AddPrinter(*server, "waiting", "escpos58", TcpUri(waiting->port())));
  const PrintResult printing = Print(*server, "printing", "application/vnd.escpos", RawReceipt(4 << 20));
  ASSERT_EQ(printing.status, IPP_STATUS_OK);
  ASSERT_TRUE(WaitForProcessing(*server, "printing", printing.jobId, kJobSeconds));
  ipp_t* pause = PrinterRequest(*server, IPP_OP_PAUSE_PRINTER, "waiting");
  ippAddString(pause, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ipp_t* paused = SendToPrinter(*server, "waiting", pause);
  ASSERT_EQ(ippGetStatusCode(paused), IPP_STATUS_OK);
  ippDelete(paused);
  const PrintResult pending = Print(*server, "waiting", "application/vnd.escpos", RawReceipt(16));
  ASSERT_EQ(pending.status, IPP_STATUS_OK);
  // The job's creation makes the server save its state within a second or
  // two: both jobs are in it, the first as printing (state 5), the second
  // as pending (state 3).
  const Clock::time_point start = Clock::now();
  auto saved = [&] {
    const std::string state = StateText(*server);
    return state.find("state=\"5\"") != std::string::npos && state.find("state=\"3\"") != std::string::npos;
  };
  while (!saved() && Since(start) < 30) usleep(100 * 1000);
  ASSERT_TRUE(saved()) << StateText(*server);
  const pid_t pid = ServerPid(*server);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  server->Stop();  // reaps the killed process

  ASSERT_TRUE(server->Start(&error, {"THERMAL_APP_NETWORK_TIMEOUT=600"})) << error;
  const JobInfo aborted = GetJob(*server, "printing", printing.jobId);
  EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(aborted.message.find("server stopped"), std::string::npos) << aborted.message;
  EXPECT_EQ(WaitForEnd(*server, "waiting", pending.jobId, kJobSeconds).state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(waiting->waitForConnections(1, 10).size(), 1u);
  // The printer whose job was aborted takes new jobs.
  EXPECT_EQ(Print(*server, "printing", "application/vnd.escpos", RawReceipt(16)).status, IPP_STATUS_OK);
  EXPECT_EQ(server->Stop(), 0);
}

// The state file is replaced whole: every save writes a new file and
// renames it over the old one (a new inode each time), and leaves no
// temporary file behind. PAPPL 1.3.1 rewrites the file in place, so a
// server killed while saving left half a file.
TEST(AppFaults, StateFileIsReplacedWhole) {
  auto server = StartServer();
  auto printer = StatusIgnoringListener();
  ASSERT_TRUE(AddPrinter(*server, "kept", "tspl4in", TcpUri(printer->port())));
  const std::string path = server->root() + "/state";
  struct stat before {};
  for (const Clock::time_point start = Clock::now(); stat(path.c_str(), &before) != 0 && Since(start) < 20;)
    usleep(100 * 1000);
  ASSERT_EQ(stat(path.c_str(), &before), 0) << "no state saved";
  ASSERT_EQ(server->Client({"modify", "-d", "kept", "-o", "halftoning-default=error-diffusion"}).exitStatus, 0);
  struct stat after {};
  const Clock::time_point start = Clock::now();
  while ((stat(path.c_str(), &after) != 0 || after.st_ino == before.st_ino) && Since(start) < 20) usleep(100 * 1000);
  EXPECT_NE(after.st_ino, before.st_ino) << "the state file was rewritten in place";
  EXPECT_NE(StateText(*server).find("halftoning-default error-diffusion"), std::string::npos) << StateText(*server);
  for (const auto& entry : fs::directory_iterator(server->root()))
    EXPECT_EQ(entry.path().filename().string().find("state."), std::string::npos) << entry.path();
  EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
