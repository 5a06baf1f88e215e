// The application's command line against a server of its own: every
// command example of the README's application section, the checks of the
// application's option values (command line, jobs, printer defaults), the
// printer subcommands right after `add` (PAPPL 1.3.1 reports printer-id 0
// until a restart and sends no media-default), unknown printers, drivers
// and device URIs, and device listing and the Add Printer page without an
// avahi daemon.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "app_server.h"
#include "pdf_samples.h"
#include "printer_status.h"
#include "private_cupsd.h"
#include "run_command.h"
#include "web_page.h"

namespace fs = std::filesystem;

namespace {

const int kJobSeconds = 60;  // a job's bytes reach the listener, on a loaded machine

// A printer's attribute as text ("" when it has none).
std::string PrinterValue(const AppServer& server, const std::string& printer, const std::string& name) {
  ipp_t* request = PrinterRequest(server, IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name.c_str());
  ipp_t* response = SendToPrinter(server, printer, request);
  std::string value;
  if (ipp_attribute_t* attr = ippFindAttribute(response, name.c_str(), IPP_TAG_ZERO)) {
    char text[1024];
    ippAttributeString(attr, text, sizeof(text));
    value = text;
  }
  ippDelete(response);
  return value;
}

// The words of a shell command line: blanks separate them, quotes keep
// them together, "#" starts a comment.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The README's command examples of the application: the lines of its sh
// blocks and its inline code that run thermal-printer-app, in order.
std::vector<std::string> ReadmeExamples() {
  std::ifstream in(std::string(THERMAL_SOURCE_DIR) + "/README.md");
  std::vector<std::string> examples;
  std::string line;
  bool inSection = false, inBlock = false;
  const std::string program = "thermal-printer-app ";
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## The printer application";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```sh";
      continue;
    }
    if (inBlock) {
      if (line.rfind(program, 0) == 0) examples.push_back(line);
      continue;
    }
    for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string code = line.substr(open + 1, close - open - 1);
      if (code.rfind(program, 0) == 0) examples.push_back(code);
      open = close;
    }
  }
  return examples;
}

class AppCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << server_.Log(); }

  // Runs a subcommand; expects the exit status to be zero or not.
  CommandResult Run(const std::vector<std::string>& args, bool succeeds) {
    CommandResult result = server_.Client(args);
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    EXPECT_EQ(result.exitStatus == 0, succeeds) << command << "\n" << result.output;
    EXPECT_NE(result.exitStatus, 134) << "aborted:" << command << "\n" << result.output;
    return result;
  }

  // A picture file in the server's folder.
  std::string Picture(const std::string& name) {
    const std::string path = server_.root() + "/" + name;
    cv::Mat picture(120, 200, CV_8UC1, cv::Scalar(255));
    picture(cv::Rect(20, 20, 160, 80)).setTo(0);
    cv::imwrite(path, picture);
    return path;
  }

  // A one-page PDF label in the server's folder.
  std::string Document(const std::string& name) {
    const std::string path = server_.root() + "/" + name;
    std::ofstream(path, std::ios::binary) << thermaltest::PdfOf({{288, 432, thermaltest::LabelContent(288, 432)}});
    return path;
  }

  AppServer server_{THERMAL_APP_PATH};
};

// Every command example of the README's application section works as
// written, with the example network printer's address on a loopback
// listener and the example files made; their effects are there.
TEST_F(AppCliTest, ReadmeExamplesWork) {
  const std::vector<std::string> examples = ReadmeExamples();
  ASSERT_GE(examples.size(), 10u);
  auto listener = StatusIgnoringListener();
  const std::string address = "tcp://127.0.0.1:" + std::to_string(listener->port());
  int jobs = 0;
  for (const std::string& example : examples) {
    std::vector<std::string> words = ShellWords(example);
    words.erase(words.begin());
    // The server runs already, on a port of its own.
    if (!words.empty() && words[0] == "server") continue;
    for (std::string& word : words) {
      if (word == "socket://192.168.1.50:9100" || word == "tcp://192.168.1.50:9100") word = address;
      if (word.size() > 4 && (word.rfind(".png") == word.size() - 4 || word.rfind(".jpg") == word.size() - 4))
        word = Picture(word);
      if (word.size() > 4 && word.rfind(".pdf") == word.size() - 4) word = Document(word);
    }
    SCOPED_TRACE(example);
    Run(words, true);
    if (words[0] == "submit") ++jobs;
  }
  EXPECT_GE(jobs, 2);
  EXPECT_EQ(listener->waitForConnections(static_cast<size_t>(jobs), kJobSeconds).size(), static_cast<size_t>(jobs))
      << server_.Log();
  EXPECT_EQ(PrinterValue(server_, "Receipt80", "cutter-default"), "document");
  EXPECT_EQ(PrinterValue(server_, "Receipt80", "feed-page-end-default"), "3");
  const std::string printers = Run({"printers"}, true).output;
  EXPECT_NE(printers.find("Receipt80"), std::string::npos) << printers;
  EXPECT_EQ(printers.find("Labels"), std::string::npos) << "deleted: " << printers;
  EXPECT_EQ(Run({"default"}, true).output, "Receipt80\n");
}

// delete, default and modify -o media-default work on a printer added
// since the server started.
TEST_F(AppCliTest, ChangesRightAfterAdd) {
  Run({"add", "-d", "fresh", "-m", "tspl4in", "-v", "socket://127.0.0.1:9"}, true);
  Run({"modify", "-d", "fresh", "-o", "media-default=om_60x40mm_60x40mm", "-o", "printer-darkness-configured=60"},
      true);
  EXPECT_EQ(PrinterValue(server_, "fresh", "media-default"), "om_60x40mm_60x40mm");
  EXPECT_EQ(PrinterValue(server_, "fresh", "printer-darkness-configured"), "60");
  Run({"default", "-d", "fresh"}, true);
  EXPECT_EQ(Run({"default"}, true).output, "fresh\n");
  Run({"delete", "-d", "fresh"}, true);
  EXPECT_EQ(Run({"printers"}, true).output.find("fresh"), std::string::npos);
  // add sets the application's defaults too.
  Run({"add", "-d", "again", "-m", "escpos58", "-v", "socket://127.0.0.1:9", "-o", "cutter-default=none", "-o",
       "media-default=om_58x100mm_58x100mm"},
      true);
  EXPECT_EQ(PrinterValue(server_, "again", "cutter-default"), "none");
  EXPECT_EQ(PrinterValue(server_, "again", "media-default"), "om_58x100mm_58x100mm");
}

// An unknown printer or driver, a device URI without a host and an
// unsupported value stop the subcommand with the reason and a non-zero
// status, and change nothing.
TEST_F(AppCliTest, RefusedWithTheReason) {
  Run({"add", "-d", "rcpt", "-m", "escpos80", "-v", "socket://127.0.0.1:9"}, true);
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } kCases[] = {
      {{"status", "-d", "NOSUCH"}, "No printer named 'NOSUCH'"},
      {{"delete", "-d", "NOSUCH"}, "No printer named 'NOSUCH'"},
      {{"default", "-d", "NOSUCH"}, "No printer named 'NOSUCH'"},
      {{"jobs", "-d", "NOSUCH"}, "No printer named 'NOSUCH'"},
      {{"add", "-d", "x", "-m", "nosuch", "-v", "socket://127.0.0.1:9"}, "Unknown driver 'nosuch'"},
      {{"add", "-d", "x", "-m", "escpos80", "-v", "socket://"}, "names no host"},
      {{"add", "-d", "x", "-m", "escpos80", "-v", "socket:///x"}, "names no host"},
      {{"add", "-d", "x", "-m", "escpos80", "-v", "socket://127.0.0.1:9", "-o", "cutter-default=bogus"},
       "cutter-default=bogus is not supported (none, page or document)"},
      {{"modify", "-d", "rcpt", "-o", "cutter-default=bogus"},
       "cutter-default=bogus is not supported (none, page or document)"},
      {{"modify", "-d", "rcpt", "-o", "feed-page-end-default=99"},
       "feed-page-end-default=99 is not supported (0 to 20"},
      {{"modify", "-d", "rcpt", "-o", "offset-x-default=-11"}, "offset-x-default=-11 is not supported (-10 to 10"},
      {{"modify", "-d", "rcpt", "-o", "logo-before-default=2.5"}, "logo-before-default=2.5 is not supported"},
      {{"modify", "-d", "rcpt", "-o", "mirror-default=yes"}, "mirror-default=yes is not supported (false or true)"},
      {{"modify", "-d", "rcpt", "-o", "media-default=na_letter_8.5x11in"}, "media-default=na_letter_8.5x11in"},
      {{"modify", "-d", "rcpt", "-o", "cutter-default=document", "-o", "beeper-default=loud"}, "beeper-default=loud"},
      {{"submit", "-d", "rcpt", "-o", "cutter=bogus", THERMAL_SOURCE_DIR "/README.md"}, "cutter=bogus is not"},
      {{"submit", "-d", "rcpt", "-o", "rotate-180=1", THERMAL_SOURCE_DIR "/README.md"}, "rotate-180=1 is not"},
  };
  for (const auto& c : kCases) {
    const CommandResult result = Run(c.args, false);
    EXPECT_NE(result.output.find(c.reason), std::string::npos) << c.args[0] << " " << c.args.back() << "\n"
                                                               << result.output;
  }
  EXPECT_EQ(server_.Client({"printers"}).output, "rcpt\n");
  EXPECT_EQ(PrinterValue(server_, "rcpt", "cutter-default"), "page");  // not even the valid one of the last case
  EXPECT_EQ(PrinterValue(server_, "rcpt", "media-default"), "om_80x297mm_80x297mm");
  EXPECT_EQ(JobStates(server_, "rcpt").size(), 0u);
  // The supported values of the same options pass.
  Run({"modify", "-d", "rcpt", "-o", "feed-page-end-default=20", "-o", "offset-x-default=-10", "-o",
       "mirror-default=true", "-o", "cutter-default=none"},
      true);
  EXPECT_EQ(PrinterValue(server_, "rcpt", "feed-page-end-default"), "20");
  EXPECT_EQ(PrinterValue(server_, "rcpt", "offset-x-default"), "-10");
  EXPECT_EQ(PrinterValue(server_, "rcpt", "mirror-default"), "true");
  EXPECT_EQ(PrinterValue(server_, "rcpt", "cutter-default"), "none");
}

// A printer default set to an unsupported value over IPP (PAPPL 1.3.1
// stores it and answers successful-ok) is put back to the last supported
// one before the state is saved.
TEST_F(AppCliTest, UnsupportedDefaultsArePutBack) {
  Run({"add", "-d", "rcpt", "-m", "escpos80", "-v", "socket://127.0.0.1:9", "-o", "cutter-default=document"}, true);
  const CommandResult set =
      RunIppTest(server_, server_.PrinterUri("rcpt"),
                 "{\n OPERATION Set-Printer-Attributes\n GROUP operation-attributes-tag\n"
                 " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                 " ATTR uri printer-uri $uri\n GROUP printer-attributes-tag\n ATTR keyword cutter-default bogus\n"
                 " ATTR integer feed-page-end-default 99\n ATTR boolean mirror-default true\n}\n");
  EXPECT_EQ(set.exitStatus, 0) << set.output;
  bool putBack = false;
  for (int tries = 0; tries < 100 && !putBack; ++tries) {
    putBack = PrinterValue(server_, "rcpt", "cutter-default") == "document" &&
              PrinterValue(server_, "rcpt", "feed-page-end-default") == "5";
    if (!putBack) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(putBack) << server_.Log();
  EXPECT_EQ(PrinterValue(server_, "rcpt", "mirror-default"), "true");  // the supported value stays
  EXPECT_NE(server_.Log().find("cutter-default=bogus is not supported (none, page or document): put back to document"),
            std::string::npos);
  EXPECT_EQ(server_.Stop(), 0);
  std::ifstream state(server_.root() + "/state");
  const std::string saved((std::istreambuf_iterator<char>(state)), {});
  EXPECT_NE(saved.find("rcpt"), std::string::npos);
  EXPECT_EQ(saved.find("bogus"), std::string::npos) << saved;
  std::string error;
  ASSERT_TRUE(server_.Start(&error)) << error;
  EXPECT_EQ(PrinterValue(server_, "rcpt", "cutter-default"), "document");
}

// A job with an unsupported value prints with the printer's default in its
// place (PAPPL 1.3.1 accepts it), and says so.
TEST_F(AppCliTest, JobWithUnsupportedValuePrintsTheDefault) {
  auto listener = StatusIgnoringListener();
  std::string output;
  ASSERT_TRUE(server_.AddPrinter("rcpt", "escpos80", listener->port(), &output)) << output;
  const CommandResult sent =
      SendJob(server_, "rcpt", Picture("job.png"), "image/png", {"keyword cutter bogus", "integer feed-page-end 99"});
  EXPECT_EQ(sent.exitStatus, 0) << sent.output;
  const std::vector<std::string> data = listener->waitForConnections(1, kJobSeconds);
  ASSERT_EQ(data.size(), 1u) << server_.Log();
  EXPECT_NE(data[0].find("\x1dV"), std::string::npos) << "the default cutter (page) cuts";
  std::string message;
  for (int tries = 0; tries < 100 && message.empty(); ++tries) {
    ipp_t* request = PrinterRequest(server_, IPP_OP_GET_JOB_ATTRIBUTES, "rcpt");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 1);
    ipp_t* response = SendToPrinter(server_, "rcpt", request);
    if (const char* text = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr))
      message = text;
    ippDelete(response);
    if (message.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(message.find("cutter=bogus is not supported (none, page or document)"), std::string::npos) << message;
  EXPECT_NE(message.find("feed-page-end=99 is not supported"), std::string::npos) << message;
}

// options lists every option of the printer's driver with its values and
// the printer's default.
TEST_F(AppCliTest, OptionsListsTheDriversOptions) {
  Run({"add", "-d", "rcpt", "-m", "escpos80", "-v", "socket://127.0.0.1:9", "-o", "cutter-default=document"}, true);
  const std::string listed = Run({"options", "-d", "rcpt"}, true).output;
  EXPECT_NE(listed.find("-o media=om_80x297mm_80x297mm"), std::string::npos) << listed;  // PAPPL's part
  EXPECT_NE(listed.find("-o cutter=none|page|document (default document)"), std::string::npos) << listed;
  EXPECT_NE(listed.find("-o feed-page-end=0..20 (default 5)"), std::string::npos) << listed;
  EXPECT_NE(listed.find("-o rotate-180=false|true (default false)"), std::string::npos) << listed;
  Run({"options", "-d", "NOSUCH"}, false);
}

// Without an avahi daemon, `devices` lists what there is and the Add
// Printer page adds a network printer by its typed address; PAPPL 1.3.1
// would end the process in both.
TEST_F(AppCliTest, DiscoveryWithoutAvahi) {
  if (fs::exists("/run/avahi-daemon/socket")) GTEST_SKIP() << "an avahi daemon runs here";
  const CommandResult devices = Run({"devices"}, true);
  EXPECT_NE(devices.output.find("network printers are not discovered"), std::string::npos) << devices.output;

  const WebPage page = FetchWebPage(server_.port(), "/addprinter");
  ASSERT_EQ(page.status, 200) << server_.Log();
  EXPECT_NE(page.body.find("Network Printer"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Generic TSPL 4inch Label Printer"), std::string::npos);
  const size_t at = page.body.find("name=\"session\" value=\"");
  ASSERT_NE(at, std::string::npos) << page.body;
  const size_t begin = at + 22;
  const std::string session = page.body.substr(begin, page.body.find('"', begin) - begin);
  auto listener = StatusIgnoringListener();
  const std::string form = "session=" + session + "&printer_name=web&device_uri=socket&hostname=" +
                           FormEncoded("127.0.0.1:" + std::to_string(listener->port())) + "&driver_name=escpos80";
  const WebPage added = FetchWebPage(server_.port(), "/addprinter", form);
  EXPECT_EQ(added.status, 302) << added.body;
  EXPECT_NE(added.location.find("/web"), std::string::npos) << added.location;
  const WebPage missing =
      FetchWebPage(server_.port(), "/addprinter",
                   "session=" + session + "&printer_name=none&device_uri=socket&hostname=" + "&driver_name=escpos80");
  EXPECT_NE(missing.body.find("Please enter the printer"), std::string::npos) << missing.body;
  EXPECT_TRUE(server_.running());
  EXPECT_EQ(Run({"printers"}, true).output, "web\n");
  const CommandResult sent = SendJob(server_, "web", Picture("web.png"), "image/png", {});
  EXPECT_EQ(sent.exitStatus, 0) << sent.output;
  EXPECT_EQ(listener->waitForConnections(1, kJobSeconds).size(), 1u) << server_.Log();
}

// --help names every subcommand papplMainloop runs and every option letter
// it reads.
TEST(AppCliHelp, ListsEverySubcommandAndOption) {
  const CommandResult help = runCommand({THERMAL_APP_PATH, "--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.output;
  for (const char* subcommand :
       {"add", "autoadd", "cancel", "default", "delete", "devices", "drivers", "jobs", "modify", "options", "pause",
        "printers", "resume", "server", "shutdown", "status", "submit"})
    EXPECT_NE(help.output.find(std::string("\n  ") + subcommand + " "), std::string::npos) << subcommand;
  for (const char* option : {"-a ", "-d PRINTER", "-h HOST", "-j JOB-ID", "-m DRIVER", "-n COPIES", "-o NAME=VALUE",
                             "-t TITLE", "-u URI", "-v DEVICE-URI", "--help, --version"})
    EXPECT_NE(help.output.find(std::string("\n  ") + option), std::string::npos) << option;
}

}  // namespace
