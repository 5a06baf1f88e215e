// CUPS's IPP conformance files against every model of the printer
// application, and the attributes the drivers themselves decide: which
// options each model shows, its finishings, icons, identify action and
// paper supply. Each model's printer writes to a stand-in printer on the
// loopback address that answers the status request of its language.
//
// A conformance check may fail only for a fault of PAPPL 1.3.1 itself that
// the drivers cannot mend (kPapplFailures, each with its cause in PAPPL's
// source); any other failed check fails the test.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "answering_printer.h"
#include "app_options.h"
#include "app_server.h"
#include "command_family.h"
#include "models.h"
#include "options.h"
#include "run_command.h"
#include "web_page.h"

namespace {

const int kIppToolSeconds = 300;  // one conformance file against one printer
const int kStatusSeconds = 30;    // the printer's status reaches its attributes

// A check of the conformance files that PAPPL 1.3.1 fails whatever the
// driver does: the start of the line ipptool prints for it, and why.
struct KnownFailure {
  const char* line;
  const char* cause;
};
const KnownFailure kPapplFailures[] = {
    {"EXPECTED: printer-uri-supported (1 values) SAME-COUNT-AS uri-security-supported (2 values)",
     "printer-uri-supported lists the ipps URI only to clients that are not on the loopback address "
     "(printer-ipp.c), while uri-security-supported is made once, when the printer is created, with none and tls "
     "(printer.c)"},
    {"EXPECTED: uri-security-supported (2 values) SAME-COUNT-AS uri-authentication-supported (1 values)",
     "uri-authentication-supported has one value for a client on the loopback address (printer-ipp.c), "
     "uri-security-supported always two (printer.c)"},
    {"Duplicate \"printer-strings-languages-supported\" attribute",
     "once the system has a strings file, every Get-Printer-Attributes adds printer-strings-languages-supported "
     "to the printer's own attributes instead of the response (printer-ipp.c; 1.4 adds it to the response), so "
     "from the second request on it appears twice"},
    {"EXPECTED: printer-up-time WITH-VALUE \">0\"",
     "printer-up-time is the whole seconds since the printer was created (printer-ipp.c), so 0 in its first "
     "second"},
    {"EXPECTED: preferred-attributes-supported", "never reported (no Get-Printer-Attributes preferred attributes)"},
    {"EXPECTED: overrides-supported", "page overrides are not supported and the attribute is never reported"},
    {"EXPECTED: print-rendering-intent-default", "print-rendering-intent is never reported"},
    {"EXPECTED: print-rendering-intent-supported", "print-rendering-intent is never reported"},
    {"EXPECTED: pwg-raster-document-sheet-back",
     "reported only for a two-sided driver (driver data duplex, printer-driver.c), which also announces two-sided "
     "printing in urf-supported (DMn); thermal printers print one side"},
};

// Whether a line of ipptool's output dumps an attribute of the response:
// `NAME (SYNTAX) = VALUE`, the name running up to the first blank.
bool IsAttributeDump(const std::string& line) {
  size_t blank = 0;
  while (blank < line.size() && !std::isspace(static_cast<unsigned char>(line[blank]))) ++blank;
  if (blank == 0 || line.compare(blank, 2, " (") != 0) return false;
  const size_t close = line.find(')', blank + 2);
  return close != std::string::npos && line.compare(close, 4, ") = ") == 0;
}

// The reasons ipptool gives for its failed checks: the lines of each
// [FAIL] block that are neither the response's summary nor a dump of its
// attributes.
std::vector<std::string> FailedChecks(const std::string& output) {
  std::vector<std::string> reasons;
  std::istringstream lines(output);
  bool inFailure = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) == 0 && line.rfind("        ", 0) != 0) {  // a check's own line
      inFailure = line.find("[FAIL]") != std::string::npos;
      continue;
    }
    if (!inFailure || line.rfind("        ", 0) != 0) continue;
    const std::string reason = line.substr(8);
    if (reason.rfind("RECEIVED:", 0) == 0 || reason.rfind("status-code =", 0) == 0 || reason.rfind("GOT:", 0) == 0 ||
        IsAttributeDump(reason))
      continue;
    reasons.push_back(reason);
  }
  return reasons;
}

// The known PAPPL failure a reason is, or null.
const KnownFailure* KnownPapplFailure(const std::string& reason) {
  for (const KnownFailure& known : kPapplFailures)
    if (reason.rfind(known.line, 0) == 0) return &known;
  return nullptr;
}

// What a printer of each language answers to its status request: paper
// present, nothing open.
std::string ReadyReply(ThermalCommandFamily language) {
  return language == THERMAL_FAMILY_TSPL ? std::string(1, '\0') : std::string("\x12\x12", 2);
}

class Conformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (findProgram("ipptool").empty()) return;
    server_ = new AppServer(THERMAL_APP_PATH);
    if (!server_->Start(&error_)) return;
    for (int i = 0; i < kThermalModelCount; ++i) {
      const ThermalModel& model = kThermalModels[i];
      const ThermalCommandFamily language = ThermalModelLanguage(model);
      printers_.push_back(std::make_unique<AnsweringPrinter>(ThermalStatusRequest(language), ReadyReply(language)));
      std::string output;
      if (!server_->AddPrinter(model.driverName, model.driverName, printers_.back()->port(), &output))
        error_ += std::string("adding ") + model.driverName + ": " + output;
    }
    picture_ = server_->root() + "/picture.png";
    cv::Mat picture(200, 160, CV_8UC1, cv::Scalar(255));
    picture(cv::Rect(20, 20, 120, 60)).setTo(0);
    cv::imwrite(picture_, picture);
  }

  static void TearDownTestSuite() {
    StopSuiteServer(server_);
    printers_.clear();
  }

  void SetUp() override {
    if (findProgram("ipptool").empty()) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(error_.empty()) << error_ << server_->Log();
  }

  // The printer's attributes (null when the server cannot be reached).
  static ipp_t* PrinterAttributes(const std::string& printer) {
    return SendToPrinter(*server_, printer, PrinterRequest(*server_, IPP_OP_GET_PRINTER_ATTRIBUTES, printer));
  }

  // The body of an HTTP GET of a resource of the server ("" unless 200 OK).
  static std::string Fetch(const std::string& resource) {
    const WebPage page = FetchWebPage(server_->port(), resource);
    return page.status == HTTP_STATUS_OK ? page.body : "";
  }

  // The values of an attribute as text, one per value.
  static std::vector<std::string> Values(ipp_t* attrs, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attr = ippFindAttribute(attrs, name, IPP_TAG_ZERO);
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
      if (ippGetValueTag(attr) == IPP_TAG_ENUM || ippGetValueTag(attr) == IPP_TAG_INTEGER) {
        values.push_back(std::to_string(ippGetInteger(attr, i)));
      } else if (ippGetValueTag(attr) == IPP_TAG_STRING) {
        int length = 0;
        const char* data = static_cast<const char*>(ippGetOctetString(attr, i, &length));
        values.emplace_back(data, static_cast<size_t>(length));
      } else {
        values.emplace_back(ippGetString(attr, i, nullptr) ? ippGetString(attr, i, nullptr) : "");
      }
    }
    return values;
  }

  static std::string error_, picture_;
  static AppServer* server_;
  static std::vector<std::unique_ptr<AnsweringPrinter>> printers_;
};
std::string Conformance::error_, Conformance::picture_;
AppServer* Conformance::server_ = nullptr;
std::vector<std::unique_ptr<AnsweringPrinter>> Conformance::printers_;

// ipp-1.1, ipp-2.0 and ipp-everywhere against every model: every failed
// check is one of PAPPL 1.3.1's.
TEST_F(Conformance, IppFilesPassButForPapplsOwnFaults) {
  for (int i = 0; i < kThermalModelCount; ++i) {
    const std::string printer = kThermalModels[i].driverName;
    // The printer's first answer to a status request gives it its supply;
    // the application asks in the background once its attributes are read.
    bool supplied = false;
    for (int tries = 0; tries < kStatusSeconds * 4 && !supplied; ++tries) {
      ipp_t* attrs = PrinterAttributes(printer);
      supplied = ippFindAttribute(attrs, "printer-supply", IPP_TAG_ZERO) != nullptr;
      ippDelete(attrs);
      if (!supplied) usleep(250 * 1000);
    }
    EXPECT_TRUE(supplied) << printer << " reported no paper supply";
    for (const char* file : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
      SCOPED_TRACE(printer + " " + file);
      const std::string path = "/usr/share/cups/ipptool/" + std::string(file);
      if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not installed";
      CommandResult run =
          runCommand({"ipptool", "-T", "30", "-t", "-V", "2.0", "-f", picture_, server_->PrinterUri(printer), path}, {},
                     kIppToolSeconds);
      ASSERT_FALSE(run.timedOut) << run.output;
      ASSERT_NE(run.output.find("[PASS]"), std::string::npos) << run.output;
      for (const std::string& reason : FailedChecks(run.output))
        EXPECT_NE(KnownPapplFailure(reason), nullptr) << "a check failed: " << reason;
      // ipptool fails the run for the known failures alone too; a run
      // without any failed check must succeed.
      if (FailedChecks(run.output).empty()) {
        EXPECT_EQ(run.exitStatus, 0) << run.output;
      }
    }
  }
}

// The parser reads ipptool's failure blocks: the reasons, not the summary
// lines or the attribute dumps, and only of failed checks.
TEST(ConformanceOutput, FailedChecksAreTheReasons) {
  const std::string output =
      "\"/usr/share/cups/ipptool/ipp-1.1.test\":\n"
      "    RFC 8011 section 4.2.1: Print-Job Operation                          [PASS]\n"
      "    RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)   [FAIL]\n"
      "        RECEIVED: 11432 bytes in response\n"
      "        status-code = successful-ok (successful-ok)\n"
      "        EXPECTED: orientation-requested-default WITH-VALUE \"3,4,5,6\"\n"
      "        GOT: orientation-requested-default=7\n"
      "        compression-supported (1setOf keyword) = deflate,gzip,none\n"
      "        Duplicate \"printer-strings-languages-supported\" attribute in printer-attributes-tag group\n"
      "    RFC 8011 section 4.2.3: Validate-Job Operation                       [PASS]\n"
      "        EXPECTED: something a passed check never prints\n";
  EXPECT_EQ(FailedChecks(output),
            (std::vector<std::string>{
                "EXPECTED: orientation-requested-default WITH-VALUE \"3,4,5,6\"",
                "Duplicate \"printer-strings-languages-supported\" attribute in printer-attributes-tag group"}));
  EXPECT_EQ(KnownPapplFailure(FailedChecks(output)[0]), nullptr);
  EXPECT_NE(KnownPapplFailure(FailedChecks(output)[1]), nullptr);
}

// Each model shows the options its languages act on, with the choices it
// offers; finishings, identify and orientation come from its own language.
TEST_F(Conformance, EachModelShowsItsOwnOptions) {
  for (int i = 0; i < kThermalModelCount; ++i) {
    const ThermalModel& model = kThermalModels[i];
    SCOPED_TRACE(model.driverName);
    ipp_t* attrs = PrinterAttributes(model.driverName);
    ASSERT_NE(attrs, nullptr);
    for (const ThermalOption* entry : AppAttributeOptions()) {
      const ThermalOption& option = *entry;
      const std::string supported = std::string(option.ippName) + "-supported";
      EXPECT_EQ(ippFindAttribute(attrs, supported.c_str(), IPP_TAG_ZERO) != nullptr, AppOptionOffered(option, model))
          << supported;
    }
    const std::vector<std::string> modes = Values(attrs, "command-mode-supported");
    EXPECT_EQ(modes, model.receipt ? (std::vector<std::string>{"escpos-page", "escpos-standard"})
                                   : (std::vector<std::string>{"escpos-page", "tspl"}));
    EXPECT_EQ(Values(attrs, "command-mode-default"),
              std::vector<std::string>{model.receipt ? "escpos-standard" : "tspl"});
    const std::vector<std::string> finishings = Values(attrs, "finishings-supported");
    const bool trims =
        std::find(finishings.begin(), finishings.end(), std::to_string(IPP_FINISHINGS_TRIM)) != finishings.end();
    EXPECT_EQ(trims, model.receipt);
    EXPECT_EQ(Values(attrs, "identify-actions-supported"), std::vector<std::string>{"sound"});
    EXPECT_EQ(Values(attrs, "orientation-requested-default"), std::vector<std::string>{"3"});
    ippDelete(attrs);
  }
}

// Identify-Printer sends each language's sound: ESC/POS's beeper command,
// TSPL's SOUND.
TEST_F(Conformance, IdentifySoundsInTheModelsLanguage) {
  for (int i = 0; i < kThermalModelCount; ++i) {
    const ThermalModel& model = kThermalModels[i];
    SCOPED_TRACE(model.driverName);
    const size_t before = printers_[i]->WaitForConnections(0, 0).size();
    CommandResult run =
        RunIppTest(*server_, server_->PrinterUri(model.driverName),
                   "{\n OPERATION Identify-Printer\n GROUP operation-attributes-tag\n"
                   " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                   " ATTR uri printer-uri $uri\n ATTR keyword identify-actions sound\n STATUS successful-ok\n}\n");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::vector<std::string> received = printers_[i]->WaitForConnections(before + 1, kStatusSeconds);
    ASSERT_GT(received.size(), before);
    EXPECT_EQ(received[before], model.receipt ? std::string("\x1b\x42\x03\x01", 4) : std::string("SOUND 5,100\r\n"));
  }
}

// The icons the printers name in printer-icons are our own PNG pictures of
// the three sizes, a receipt printer's different from a label printer's.
TEST_F(Conformance, PrintersHaveOurIcons) {
  std::set<std::string> pictures;
  for (const char* printer : {"escpos58", "tspl4in"}) {
    ipp_t* attrs = PrinterAttributes(printer);
    const std::vector<std::string> icons = Values(attrs, "printer-icons");
    ippDelete(attrs);
    ASSERT_EQ(icons.size(), 3u);
    const int sizes[] = {48, 128, 512};
    for (size_t i = 0; i < icons.size(); ++i) {
      SCOPED_TRACE(icons[i]);
      const std::string png = Fetch(icons[i].substr(icons[i].find('/', strlen("http://"))));
      const cv::Mat icon = cv::imdecode(std::vector<unsigned char>(png.begin(), png.end()), cv::IMREAD_UNCHANGED);
      ASSERT_FALSE(icon.empty());
      EXPECT_EQ(icon.cols, sizes[i]);
      EXPECT_EQ(icon.rows, sizes[i]);
      EXPECT_EQ(icon.channels(), 4);
      pictures.insert(png);
    }
  }
  EXPECT_EQ(pictures.size(), 6u) << "six different pictures";
}

// The paper's state from the printer's status becomes printer-supply:
// present, low and empty, in each language's own reply.
TEST_F(Conformance, PaperSupplyFromTheStatus) {
  struct Case {
    const char* driver;
    std::string reply;
    int level;
  };
  const std::vector<Case> cases = {
      {"escpos80", std::string("\x12\x12", 2), 100},
      {"escpos80", std::string("\x12\x1e", 2), 10},  // roll near its end
      {"escpos80", std::string("\x12\x72", 2), 0},   // paper end
      {"tspl4in", std::string(1, '\0'), 100},
      {"tspl4in", std::string(1, '\x04'), 0},  // paper out
      {"tspl4in", "LP\r\n", 10},               // the status word for paper low
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.driver) + " level " + std::to_string(c.level));
    const ThermalModel& model = *ThermalFindModel(c.driver);
    auto printer = std::make_unique<AnsweringPrinter>(ThermalStatusRequest(ThermalModelLanguage(model)), c.reply);
    const std::string name = "supply" + std::to_string(i);
    std::string output;
    ASSERT_TRUE(server_->AddPrinter(name, c.driver, printer->port(), &output)) << output;
    const std::string expected = "level=" + std::to_string(c.level) + ";";
    std::vector<std::string> supply;
    for (int tries = 0; tries < kStatusSeconds * 4; ++tries) {
      ipp_t* attrs = PrinterAttributes(name);
      supply = Values(attrs, "printer-supply");
      ippDelete(attrs);
      if (supply.size() == 1 && supply[0].find(expected) != std::string::npos) break;
      usleep(250 * 1000);
    }
    ASSERT_EQ(supply.size(), 1u);
    EXPECT_NE(supply[0].find(expected), std::string::npos) << supply[0];
    EXPECT_GT(printer->StatusRequests(), 0);
    server_->Client({"delete", "-d", name});
  }
}

}  // namespace
