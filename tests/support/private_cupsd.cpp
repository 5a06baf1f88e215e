#include "private_cupsd.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "loopback_server.h"

namespace fs = std::filesystem;

namespace {

// Removes trailing white space (command output).
std::string trimmed(std::string text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// A folder of the CUPS installation as cups-config reports it, or the Debian
// default.
std::string cupsFolder(const std::string& option, const std::string& fallback) {
  CommandResult run = runCommand({"cups-config", option}, {}, 10);
  std::string folder = trimmed(run.output);
  return run.exitStatus == 0 && fs::is_directory(folder) ? folder : fallback;
}

std::string systemServerBin() { return cupsFolder("--serverbin", "/usr/lib/cups"); }
std::string systemDataDir() { return cupsFolder("--datadir", "/usr/share/cups"); }

// Writes a whole file; false on failure.
bool writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Makes `target` a folder of symbolic links to every entry of `source`
// except the names in `skip`.
void linkEntries(const fs::path& source, const fs::path& target, const std::vector<std::string>& skip) {
  fs::create_directories(target);
  for (const auto& entry : fs::directory_iterator(source)) {
    std::string name = entry.path().filename();
    bool skipped = false;
    for (const auto& s : skip) skipped = skipped || s == name;
    if (!skipped) fs::create_symlink(entry.path(), target / name);
  }
}

// Temporary folders of the schedulers start with this.
const char kRootPrefix[] = "/tmp/thermal-cupsd-";

// True when the process has ended: a child of this process is reaped; a
// scheduler started by another process (whose parent is gone) is gone or
// left as a zombie for whoever adopted it.
bool processEnded(pid_t pid) {
  pid_t reaped = waitpid(pid, nullptr, WNOHANG);
  if (reaped == pid) return true;
  if (reaped == 0 || errno != ECHILD) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  // pid (name) state ...: the state follows the name's closing parenthesis.
  size_t name = fields.rfind(')');
  return name != std::string::npos && fields.compare(name, 3, ") Z") == 0;
}

// Waits up to timeoutMs for the process to end; true when it has.
bool endedWithin(pid_t pid, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    if (processEnded(pid)) return true;
    usleep(50 * 1000);
  }
  return false;
}

// True when pid is the cupsd of the folder root (the copy it was started
// from), so that a recorded process id that has since been reused is never
// signalled.
bool runsCupsdOf(pid_t pid, const std::string& root) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string program;
  std::getline(cmdline, program, '\0');
  return program == root + "/cupsd" && !processEnded(pid);
}

}  // namespace

// --- LoopbackListener ---------------------------------------------------------

LoopbackListener::LoopbackListener() {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  uint16_t port = 0;
  listenFd_ = ListenOnLoopback(8, port);
  if (listenFd_ < 0) return;
  port_ = port;
  thread_ = std::thread(&LoopbackListener::serve, this);
}

LoopbackListener::~LoopbackListener() {
  if (thread_.joinable()) {
    (void)!write(stopPipe_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) close(fd);
}

std::string LoopbackListener::deviceUri() const {
  // snmp=false: no supply-level queries to the stand-in printer.
  return "socket://127.0.0.1:" + std::to_string(port_) + "/?snmp=false";
}

// Serves one connection after the other until stopped.
void LoopbackListener::serve() {
  for (;;) {
    pollfd waiting[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) continue;
    if (waiting[1].revents) return;
    int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string data;
    char buffer[65536];
    for (;;) {
      pollfd reading[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(reading, 2, -1) < 0) continue;
      if (reading[1].revents) {
        close(connection);
        return;
      }
      ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    close(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(ignored_.begin(), ignored_.end(), data) != ignored_.end()) continue;
    connections_.push_back(std::move(data));
    ended_.notify_all();
  }
}

void LoopbackListener::ignoreConnectionsOf(std::vector<std::string> requests) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignored_ = std::move(requests);
}

std::vector<std::string> LoopbackListener::waitForConnections(size_t count, int timeoutSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait_for(lock, std::chrono::seconds(timeoutSeconds), [&] { return connections_.size() >= count; });
  return connections_;
}

// --- PrivateCupsd ---------------------------------------------------------------

PrivateCupsd::PrivateCupsd(std::string filterPath, std::string ppdDir)
    : filterPath_(std::move(filterPath)), ppdDir_(std::move(ppdDir)) {}

PrivateCupsd::~PrivateCupsd() { stop(); }

std::string PrivateCupsd::missingParts() {
  std::string missing;
  for (const char* program : {"cupsd", "lp", "lpadmin", "lpinfo"})
    if (findProgram(program).empty()) missing += std::string(" ") + program;
  std::string serverBin = systemServerBin();
  for (const char* part :
       {"filter/pdftopdf", "filter/pdftoraster", "filter/imagetoraster", "backend/socket", "daemon/cups-driverd"})
    if (!fs::exists(serverBin + "/" + part)) missing += " " + serverBin + "/" + part;
  return missing;
}

bool PrivateCupsd::buildTree(std::string* error) {
  std::string rootTemplate = std::string(kRootPrefix) + "XXXXXX";
  if (!mkdtemp(rootTemplate.data())) {
    *error = "cannot create a temporary folder";
    return false;
  }
  root_ = rootTemplate;
  fs::path root(root_);
  // The filters and backends run as the unprivileged user lp when cupsd
  // runs as root: everything they read must be reachable for others.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  for (const char* dir : {"etc", "spool/tmp", "log", "cache", "state"}) fs::create_directories(root / dir);

  // ServerBin: the system's programs plus our filter. The filter is copied,
  // not linked, so that lp can run it even when the build tree lies in a
  // folder only root may enter.
  fs::path serverBin = root / "bin";
  linkEntries(systemServerBin(), serverBin, {"filter"});
  linkEntries(systemServerBin() + "/filter", serverBin / "filter", {"rastertothermal"});
  fs::copy_file(filterPath_, serverBin / "filter" / "rastertothermal");

  // DataDir: the system's data, with the PPD files installed as
  // `cmake --install` does, below model/rastertothermal.
  fs::path dataDir = root / "data";
  linkEntries(systemDataDir(), dataDir, {"model"});
  fs::create_directories(dataDir / "model" / "rastertothermal");
  for (const auto& entry : fs::directory_iterator(ppdDir_))
    if (entry.path().extension() == ".ppd")
      fs::copy_file(entry.path(), dataDir / "model" / "rastertothermal" / entry.path().filename());

  // The AppArmor profile of the system's cupsd (Debian) would keep it from
  // running programs outside the system folders; a copy is not confined.
  fs::copy_file(findProgram("cupsd"), root / "cupsd");

  socketPath_ = root_ + "/cupsd.sock";
  std::string user = "lp", group = "lp", systemGroup = "root";
  if (getuid() != 0) {  // an unprivileged cupsd runs everything as its own user
    const struct passwd* pw = getpwuid(getuid());
    const struct group* gr = getgrgid(getgid());
    user = pw ? pw->pw_name : std::to_string(getuid());
    group = gr ? gr->gr_name : std::to_string(getgid());
    systemGroup = group;
  }
  std::string files = "User " + user + "\nGroup " + group + "\nSystemGroup " + systemGroup + "\nAccessLog " + root_ +
                      "/log/access_log\nErrorLog " + root_ + "/log/error_log\nPageLog " + root_ +
                      "/log/page_log\nCacheDir " + root_ + "/cache\nDataDir " + dataDir.string() + "\nDocumentRoot " +
                      systemDataDir() + "/doc-root\nRequestRoot " + root_ + "/spool\nTempDir " + root_ +
                      "/spool/tmp\nServerBin " + serverBin.string() + "\nStateDir " + root_ + "/state\nPrintcap " +
                      root_ +
                      "/printcap\nLogFilePerm 0644\nFileDevice No\n"
                      "Sandboxing Relaxed\n";
  // Every operation is allowed: only this test's processes can reach the
  // socket, which lives in the test's own folder.
  std::string conf = "LogLevel debug\nMaxLogSize 0\nListen " + socketPath_ +
                     "\nBrowsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
                     "ErrorPolicy abort-job\nPreserveJobHistory Yes\nJobRetryLimit 0\n"
                     "<Location />\n  Order Deny,Allow\n</Location>\n"
                     "<Policy default>\n  <Limit All>\n    Order Deny,Allow\n  </Limit>\n</Policy>\n";
  // cupsd gives filters a clean environment; a sanitizer build of the filter
  // gets the test's sanitizer settings (other builds ignore them). libcups
  // leaks one small block when cupsMarkOptions builds its PPD cache for the
  // IPP attributes cupsd passes with every job (print-color-mode, media);
  // that one leak is suppressed, which needs full stacks to name the libcups
  // function.
  std::string leakSuppressions = root_ + "/lsan.supp";
  if (!writeFile(leakSuppressions, "leak:_ppdCacheCreateWithPPD\n")) {
    *error = "cannot write the leak suppressions";
    return false;
  }
  std::vector<std::pair<std::string, std::string>> sanitizerSettings = {
      {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"},
      {"UBSAN_OPTIONS", ""},
      {"LSAN_OPTIONS", "suppressions=" + leakSuppressions + ":print_suppressions=0"}};
  for (const auto& [name, added] : sanitizerSettings) {
    const char* value = getenv(name.c_str());
    std::string setting = value ? value : "";
    if (!added.empty()) setting += (setting.empty() ? "" : ":") + added;
    if (!setting.empty()) files += "SetEnv " + name + " " + setting + "\n";
  }
  if (!writeFile(root / "etc" / "cups-files.conf", files) || !writeFile(root / "etc" / "cupsd.conf", conf)) {
    *error = "cannot write the configuration";
    return false;
  }
  return true;
}

bool PrivateCupsd::start(std::string* error) {
  try {
    if (!buildTree(error)) return false;
  } catch (const fs::filesystem_error& e) {
    *error = e.what();
    return false;
  }
  std::string cupsd = root_ + "/cupsd", conf = root_ + "/etc/cupsd.conf", files = root_ + "/etc/cups-files.conf";
  std::string out = root_ + "/log/cupsd.out";
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // Nothing of the starting process's standard streams: when that process
    // is a short-lived one (see release), whoever waits for its output must
    // not wait for the scheduler too.
    int in = open("/dev/null", O_RDONLY);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    setsid();  // keep the terminal's signals away from it
    execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < 15000; waited += 100) {
    if (DomainSocketAccepts(socketPath_)) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(out);
      std::stringstream text;
      text << log.rdbuf() << errorLog();
      *error = "cupsd ended at start-up:\n" + text.str();
      return false;
    }
    usleep(100 * 1000);
  }
  *error = "cupsd did not open its socket within 15 s";
  return false;
}

void PrivateCupsd::stop() {
  if (owner_ && pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!endedWithin(pid_, 10000)) {
      kill(pid_, SIGKILL);
      endedWithin(pid_, 10000);
    }
  }
  if (owner_ && !root_.empty() && !getenv("THERMAL_KEEP_CUPSD")) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  pid_ = -1;
  root_.clear();
}

bool PrivateCupsd::save(const std::string& stateFile, std::string* error) const {
  if (pid_ <= 0 || root_.empty()) {
    *error = "no scheduler running";
    return false;
  }
  if (!writeFile(stateFile, std::to_string(pid_) + "\n" + root_ + "\n")) {
    *error = "cannot write " + stateFile;
    return false;
  }
  return true;
}

std::unique_ptr<PrivateCupsd> PrivateCupsd::attach(const std::string& stateFile, bool takeOver, std::string* error) {
  std::ifstream state(stateFile);
  long pid = 0;
  std::string root;
  if (!(state >> pid >> root)) {
    *error = "no scheduler recorded in " + stateFile;
    return nullptr;
  }
  // Only a folder of this class is ever removed.
  if (root.rfind(kRootPrefix, 0) != 0 || root.find("/..") != std::string::npos || !fs::is_directory(root)) {
    *error = stateFile + " names no scheduler folder: " + root;
    return nullptr;
  }
  bool running = pid > 0 && runsCupsdOf(static_cast<pid_t>(pid), root);
  if (!running && !takeOver) {
    *error = "the scheduler recorded in " + stateFile + " (process " + std::to_string(pid) + ") is not running";
    return nullptr;
  }
  auto cupsd = std::make_unique<PrivateCupsd>("", "");
  cupsd->root_ = root;
  cupsd->socketPath_ = root + "/cupsd.sock";
  cupsd->pid_ = running ? static_cast<pid_t>(pid) : -1;
  cupsd->owner_ = takeOver;
  return cupsd;
}

CommandResult PrivateCupsd::client(const std::string& program, std::vector<std::string> args,
                                   int timeoutSeconds) const {
  std::string path = findProgram(program);
  args.insert(args.begin(), {path.empty() ? program : path, "-h", socketPath_});
  return runCommand(args, {}, timeoutSeconds);
}

CommandResult PrivateCupsd::addQueue(const std::string& queue, const std::string& model,
                                     const std::string& deviceUri) const {
  return client("lpadmin", {"-p", queue, "-E", "-v", deviceUri, "-m", model, "-o", "printer-error-policy=abort-job"});
}

int PrivateCupsd::print(const std::string& queue, const std::string& file, const std::vector<std::string>& lpArgs,
                        std::string* output) const {
  std::vector<std::string> args = {"-d", queue};
  args.insert(args.end(), lpArgs.begin(), lpArgs.end());
  args.push_back(file);
  CommandResult run = client("lp", args);
  *output = run.output;
  // "request id is <queue>-<job> (1 file(s))"
  std::string marker = "request id is " + queue + "-";
  size_t at = run.output.find(marker);
  if (run.exitStatus != 0 || at == std::string::npos) return 0;
  return atoi(run.output.c_str() + at + marker.size());
}

ipp_jstate_t PrivateCupsd::waitForJob(int jobId, int timeoutSeconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    http_t* http = httpConnect2(socketPath_.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    if (http) {
      cups_job_t* jobs = nullptr;
      int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
      for (int i = 0; i < count; i++)
        if (jobs[i].id == jobId) state = jobs[i].state;
      cupsFreeJobs(count, jobs);
      httpClose(http);
    }
    if (state >= IPP_JSTATE_STOPPED) return state;
    usleep(200 * 1000);
  }
  return IPP_JSTATE_PENDING;
}

std::string PrivateCupsd::jobLog(int jobId) const {
  std::istringstream log(errorLog());
  std::string tag = "[Job " + std::to_string(jobId) + "] ", line, lines;
  while (std::getline(log, line))
    if (line.find(tag) != std::string::npos) lines += line + "\n";
  return lines;
}

std::string PrivateCupsd::errorLog() const {
  std::ifstream log(root_ + "/log/error_log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}
