// The printer application's barcode check: after a page is converted, its
// printed dots are read for the codes of its source page. In the page path
// without a server: which codes a print loses, that the check never changes
// the printed bytes, the warning's words and where the setting comes from.
// Through a server of its own: a label printer (check on by default) warns
// in the job's message and the printer's state reasons, naming the page; a
// later clean job clears the printer's warning; a receipt printer (check off
// by default) checks only when a job or its default asks.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "app_job.h"
#include "app_options.h"
#include "app_server.h"
#include "barcode_warning.h"
#include "barcodes.h"
#include "loopback_server.h"
#include "models.h"
#include "run_command.h"

namespace {

constexpr char kParcelUrl[] = "https://example.com/parcel/0001";
// The gray of the code's dark modules: the threshold prints it black; error
// diffusion over the whole page scatters it into dots zbar cannot read.
constexpr int kDarkGray = 60;
constexpr double kModuleDots = 3;

// A white page of width x height dots with the parcel's QR code at column
// left, its dark modules in the given gray.
cv::Mat QrPage(int width, int height, int left, int gray) {
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
  thermaltest::DrawQr(page, kParcelUrl, left, 40, kModuleDots);
  page.setTo(cv::Scalar(gray), page < 128);
  return page;
}

// One page of a 203-dpi label printer's head width through the driver's page
// path with the job's vendor values; with check, the barcode check's
// findings in *found. The printed bytes are returned.
std::string PrintPage(const cv::Mat& page, const std::map<std::string, std::string>& jobValues,
                      AppPageBarcodes* found) {
  const ThermalModel& model = *ThermalFindModel("tspl4in");
  AppJobValues values;
  values.job = jobValues;
  std::string out;
  AppJob job(AppJobSettings(model, values), ThermalStringSink(&out));
  job.Start();
  AppPageLayout layout;
  layout.width = static_cast<unsigned>(page.cols);
  layout.height = static_cast<unsigned>(page.rows);
  layout.dpiX = layout.dpiY = 203;
  std::string error;
  EXPECT_TRUE(job.StartPage(layout, AppHeadCrop{0, layout.width}, &error)) << error;
  for (int y = 0; y < page.rows; ++y) job.WriteLine(static_cast<unsigned>(y), page.ptr<unsigned char>(y));
  EXPECT_TRUE(job.EndPage(1, &error, found)) << error;
  job.End();
  return out;
}

// Whether text is valid UTF-8 without control characters.
bool CleanUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    const size_t length = byte < 0x80           ? 1
                          : (byte >> 5) == 0x6  ? 2
                          : (byte >> 4) == 0xE  ? 3
                          : (byte >> 3) == 0x1E ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The code the print loses, and the hint the warning gives for it: diffusion
// over the whole page breaks the gray code up; an offset pushes a black
// code off the head; the threshold keeps the gray code.
TEST(AppBarcodeCheck, FindsTheCodesThePrintLosesWithoutChangingTheBytes) {
  struct Case {
    const char* name;
    int left, gray;
    std::map<std::string, std::string> job;
    size_t lost;
    const char* hint;
  };
  const std::vector<Case> cases = {
      {"gray code, diffusion", 100, kDarkGray, {{"halftoning", "error-diffusion"}}, 1, "halftoning=threshold or auto"},
      {"gray code, threshold", 100, kDarkGray, {{"halftoning", "threshold"}}, 0, ""},
      {"black code pushed off the head", 832 - 140, 0, {{"offset-x", "10"}}, 1, "inside the printed area"},
      {"black code moved within the head", 832 - 140, 0, {{"offset-x", "-10"}}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat page = QrPage(832, 300, c.left, c.gray);
    AppPageBarcodes found;
    const std::string checked = PrintPage(page, c.job, &found);
    EXPECT_EQ(found.failure, "");
    EXPECT_EQ(found.found, 1u);
    ASSERT_EQ(found.lost.size(), c.lost);
    EXPECT_EQ(PrintPage(page, c.job, nullptr), checked) << "the check changed the printed bytes";
    if (c.lost == 0) continue;
    EXPECT_EQ(found.lost[0].symbology, "QR-Code");
    EXPECT_EQ(found.lost[0].data, kParcelUrl);
    AppJobValues values;
    values.job = c.job;
    const std::string warning =
        AppLostBarcodesWarning(1, found.lost, AppJobSettings(*ThermalFindModel("tspl4in"), values));
    EXPECT_EQ(warning.rfind(std::string("Page 1: barcode QR-Code \"") + kParcelUrl + "\"", 0), 0u) << warning;
    EXPECT_NE(warning.find(c.hint), std::string::npos) << warning;
  }
}

// A page of many codes names a few and counts the rest; hostile data (control
// characters, long multibyte text) leaves one line of valid UTF-8 that fits
// PAPPL's job message; later pages are listed by number, many of them
// counted.
TEST(AppBarcodeCheck, WarningsStayShortAndClean) {
  std::string hostile = "line\nbreak\x1b[31m\"quoted\"";
  for (int i = 0; i < 600; ++i) hostile += "\xc3\xa9";  // é
  std::vector<thermalbarcodes::Barcode> lost;
  for (int i = 0; i < 5; ++i) lost.push_back({"CODE-128", i == 0 ? hostile : "ITEM-" + std::to_string(i), {}});
  OEMDEV settings{};
  const std::string warning = AppLostBarcodesWarning(7, lost, settings);
  EXPECT_EQ(warning.rfind("Page 7: barcodes CODE-128 ", 0), 0u) << warning;
  EXPECT_NE(warning.find("ITEM-2"), std::string::npos);
  EXPECT_EQ(warning.find("ITEM-3"), std::string::npos);
  EXPECT_NE(warning.find(" and 2 more will not scan"), std::string::npos) << warning;
  EXPECT_TRUE(CleanUtf8(warning)) << warning;

  std::vector<unsigned> pages;
  for (unsigned page = 8; page <= 30; ++page) pages.push_back(page);
  const std::string message = AppBarcodeJobMessage(warning, pages);
  EXPECT_LT(message.size(), 1024u);
  EXPECT_TRUE(CleanUtf8(message));
  EXPECT_NE(message.find("Also pages 8, 9, "), std::string::npos) << message;
  EXPECT_NE(message.find(", 19 and 11 more."), std::string::npos) << message;
  EXPECT_EQ(AppBarcodeJobMessage("Page 1: x.", {4}), "Page 1: x. Also page 4.");
  EXPECT_EQ(AppBarcodeJobMessage("Page 1: x.", {}, "cutter=bogus is not supported."),
            "Page 1: x. cutter=bogus is not supported.");
  std::string longEarlier = "cutter=";
  for (int i = 0; i < 600; ++i) longEarlier += "\xc3\xa9";
  const std::string crowded = AppBarcodeJobMessage(warning, pages, longEarlier);
  EXPECT_LE(crowded.size(), 1023u);
  EXPECT_TRUE(CleanUtf8(crowded)) << "cut inside a character";
  EXPECT_EQ(crowded.rfind(message + " cutter=", 0), 0u) << "the earlier message pushes the warning out";
}

// The job's own barcode-check wins, then the printer's default, then the
// model's: on for labels, off for receipts; a value that is neither true
// nor false is passed over.
TEST(AppBarcodeCheck, SettingFromJobPrinterOrModel) {
  struct Case {
    const char* model;
    std::map<std::string, std::string> job, printer;
    bool on;
  };
  const std::vector<Case> cases = {
      {"tspl4in", {}, {}, true},
      {"tspl300", {}, {}, true},
      {"escpos58", {}, {}, false},
      {"escpos80", {}, {}, false},
      {"escpos80", {{"barcode-check", "true"}}, {}, true},
      {"tspl4in", {}, {{"barcode-check", "false"}}, false},
      {"tspl4in", {{"barcode-check", "true"}}, {{"barcode-check", "false"}}, true},
      {"escpos58", {{"barcode-check", "maybe"}}, {{"barcode-check", "true"}}, true},
      {"tspl4in", {{"barcode-check", "1"}}, {}, true},
  };
  for (const Case& c : cases) {
    AppJobValues values;
    values.job = c.job;
    values.printerDefaults = c.printer;
    EXPECT_EQ(AppBarcodeCheckOn(*ThermalFindModel(c.model), values), c.on) << c.model;
  }
  EXPECT_EQ(AppFindOption("barcode-check"), &kAppBarcodeCheck);
}

// ------------------------------------------------------------ the server

constexpr int kJobSeconds = 60;

// A PWG raster file of 8-bit gray pages for the media, each page drawn by
// draw(page number from 1, page as wide and long as the media).
template <typename Draw>
std::string WriteRaster(const std::string& path, const char* media, int dpi, int pages, Draw draw) {
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG(media), "sgray_8", dpi, dpi, "one-sided", "normal");
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  for (int number = 1; number <= pages; ++number) {
    cv::Mat page(static_cast<int>(header.cupsHeight), static_cast<int>(header.cupsWidth), CV_8UC1, cv::Scalar(255));
    draw(number, page);
    cupsRasterWriteHeader2(raster, &header);
    for (int y = 0; y < page.rows; ++y)
      cupsRasterWritePixels(raster, page.ptr<unsigned char>(y), header.cupsBytesPerLine);
  }
  cupsRasterClose(raster);
  close(fd);
  return path;
}

// The newest job of a printer as Get-Jobs reports it.
struct JobReport {
  int state = 0;
  std::string message;
  std::vector<std::string> reasons;
  // Whether job-state-reasons holds the reason.
  bool hasReason(const std::string& reason) const {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
  }
};

// The newest job once it has ended (or as it is after kJobSeconds).
JobReport NewestJob(const AppServer& server, const std::string& printer) {
  JobReport report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kJobSeconds);
  do {
    ipp_t* request = PrinterRequest(server, IPP_OP_GET_JOBS, printer);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kWanted[] = {"job-id", "job-state", "job-state-message", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kWanted);
    ipp_t* response = SendToPrinter(server, printer, request);
    report = JobReport();
    int newest = 0, id = 0;
    JobReport current;
    auto keep = [&] {
      if (id > newest) newest = id, report = current;
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
      if (!ippGetName(attr)) {  // the end of a job's group
        keep();
        id = 0, current = JobReport();
        continue;
      }
      const std::string name = ippGetName(attr);
      if (name == "job-id") id = ippGetInteger(attr, 0);
      if (name == "job-state") current.state = ippGetInteger(attr, 0);
      if (name == "job-state-message") current.message = ippGetString(attr, 0, nullptr);
      if (name == "job-state-reasons")
        for (int i = 0; i < ippGetCount(attr); ++i) current.reasons.push_back(ippGetString(attr, i, nullptr));
    }
    keep();
    ippDelete(response);
    if (report.state >= IPP_JSTATE_CANCELED) return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  ADD_FAILURE() << "the job of " << printer << " did not end";
  return report;
}

// Whether the printer's printer-state-reasons hold the reason.
bool PrinterShows(const AppServer& server, const std::string& printer, const std::string& reason) {
  const std::vector<std::string> reasons = PrinterStateReasons(server, printer);
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

class AppBarcodeServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = StartSuiteServer(THERMAL_APP_PATH); }
  static void TearDownTestSuite() { StopSuiteServer(server_); }
  void SetUp() override {
    if (findProgram("ipptool").empty()) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
    ASSERT_NE(server_, nullptr);
  }

  // A 4 x 6 in label file of two pages at 203 dpi: page 1 with a black
  // code, page 2 with the gray one.
  std::string LabelFile() {
    return WriteRaster(server_->root() + "/labels.pwg", "na_index-4x6_4x6in", 203, 2, [](int number, cv::Mat& page) {
      page = QrPage(page.cols, page.rows, 100, number == 2 ? kDarkGray : 0);
    });
  }
  // An 80 mm receipt of one page with the gray code under the head.
  std::string ReceiptFile() {
    return WriteRaster(server_->root() + "/receipt.pwg", "om_80x100mm_80x100mm", 203, 1,
                       [](int, cv::Mat& page) { page = QrPage(page.cols, page.rows, 100, kDarkGray); });
  }

  // Prints a file with the job attributes (ipptool ATTR lines); the bytes the
  // printer received as its count-th job.
  std::string Print(const std::string& printer, LoopbackListener& listener, size_t count, const std::string& file,
                    const std::vector<std::string>& attrs) {
    const CommandResult sent = SendJob(*server_, printer, file, "image/pwg-raster", attrs);
    EXPECT_EQ(sent.exitStatus, 0) << sent.output;
    return ReceivedJob(*server_, listener, count, kJobSeconds);
  }

  static AppServer* server_;
};
AppServer* AppBarcodeServer::server_ = nullptr;

// A label printer checks by default: the page whose code is lost is named
// in the job's message and the log, the job ends with warnings, and the
// printer shows 'other' until a later job prints without a lost code.
TEST_F(AppBarcodeServer, LabelPrinterWarnsOfTheLostCodeAndItsPage) {
  auto listener = AddListenedPrinter(*server_, "label", "tspl4in");
  const std::string file = LabelFile();
  EXPECT_FALSE(Print("label", *listener, 1, file, {"keyword halftoning error-diffusion"}).empty());
  const JobReport lost = NewestJob(*server_, "label");
  EXPECT_EQ(lost.state, IPP_JSTATE_COMPLETED) << "the job still prints";
  EXPECT_EQ(lost.message.rfind(std::string("Page 2: barcode QR-Code \"") + kParcelUrl + "\"", 0), 0u) << lost.message;
  EXPECT_NE(lost.message.find("try halftoning=threshold or auto"), std::string::npos) << lost.message;
  EXPECT_EQ(lost.message.find("Page 1"), std::string::npos) << lost.message;
  EXPECT_TRUE(lost.hasReason("warnings-detected"));
  EXPECT_TRUE(lost.hasReason("job-completed-with-warnings"));
  EXPECT_TRUE(PrinterShows(*server_, "label", "other"));
  EXPECT_NE(server_->Log().find("Page 2: barcode QR-Code"), std::string::npos);

  Print("label", *listener, 2, file, {"keyword halftoning threshold"});
  const JobReport clean = NewestJob(*server_, "label");
  EXPECT_EQ(clean.state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(clean.message.find("barcode"), std::string::npos) << clean.message;
  EXPECT_FALSE(clean.hasReason("job-completed-with-warnings"));
  EXPECT_FALSE(PrinterShows(*server_, "label", "other"));
}

// A receipt printer does not check unless asked: the same lost code warns
// only for the job that sets barcode-check, keeping the message about its
// unsupported value, and both jobs print the same bytes.
TEST_F(AppBarcodeServer, ReceiptPrinterChecksOnlyWhenAsked) {
  auto listener = AddListenedPrinter(*server_, "receipt", "escpos80");
  const std::string file = ReceiptFile();
  const std::string unchecked = Print("receipt", *listener, 1, file, {"keyword halftoning error-diffusion"});
  const JobReport quiet = NewestJob(*server_, "receipt");
  EXPECT_EQ(quiet.message.find("barcode"), std::string::npos) << quiet.message;
  EXPECT_FALSE(PrinterShows(*server_, "receipt", "other"));

  const std::string checked =
      Print("receipt", *listener, 2, file,
            {"keyword halftoning error-diffusion", "boolean barcode-check true", "keyword cutter bogus"});
  const JobReport warned = NewestJob(*server_, "receipt");
  EXPECT_EQ(warned.message.rfind("Page 1: barcode QR-Code", 0), 0u) << warned.message;
  EXPECT_NE(warned.message.find("cutter=bogus is not supported"), std::string::npos) << warned.message;
  EXPECT_TRUE(PrinterShows(*server_, "receipt", "other"));
  EXPECT_FALSE(unchecked.empty());
  EXPECT_EQ(checked, unchecked) << "the check changed the printed bytes";
}

// The printer's default is set with `modify`, listed by `options`, and an
// unsupported value is refused before anything is sent.
TEST_F(AppBarcodeServer, DefaultSetFromTheCommandLine) {
  auto listener = AddListenedPrinter(*server_, "quiet_label", "tspl4in");
  const CommandResult refused = server_->Client({"modify", "-d", "quiet_label", "-o", "barcode-check-default=maybe"});
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_NE(refused.output.find("barcode-check-default=maybe is not supported (false or true)"), std::string::npos)
      << refused.output;
  const CommandResult modified = server_->Client({"modify", "-d", "quiet_label", "-o", "barcode-check-default=false"});
  ASSERT_EQ(modified.exitStatus, 0) << modified.output;
  const CommandResult options = server_->Client({"options", "-d", "quiet_label"});
  EXPECT_NE(options.output.find("-o barcode-check=false|true (default false)"), std::string::npos) << options.output;

  Print("quiet_label", *listener, 1, LabelFile(), {"keyword halftoning error-diffusion"});
  const JobReport quiet = NewestJob(*server_, "quiet_label");
  EXPECT_EQ(quiet.state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(quiet.message.find("barcode"), std::string::npos) << quiet.message;
  EXPECT_FALSE(PrinterShows(*server_, "quiet_label", "other"));
}

}  // namespace
