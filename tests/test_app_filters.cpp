// End to end through the printer application's document filters: a server
// of its own whose printers write to loopback listeners, documents sent as
// PDF, PNG and JPEG with ipptool and the `submit` subcommand. A PDF must
// print the same dots, within one dot, as through a CUPS queue with the
// model's PPD (cups-filters' pdftopdf, then Ghostscript's gstoraster, which
// CUPS prefers to pdftoraster, then rastertothermal) in the tests' private
// cupsd; bad documents must fail their job with a
// clear message, promptly, and leave the server serving.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ThermalPreview.h"
#include "app_server.h"
#include "decoded_stream.h"
#include "page_fit.h"
#include "pdf_filter.h"
#include "pdf_samples.h"
#include "private_cupsd.h"

namespace {

using thermaltest::DecodedCleanly;
using thermaltest::LabelContent;
using thermaltest::PdfOf;
using thermaltest::PdfPage;

const int kJobSeconds = 120;  // a job reaches its end (both paths), on a loaded sanitizer build

// The dots of a page that have no dot of the other page at most one dot
// away (3 x 3 neighbourhood), counted both ways over the larger page.
int DotsFartherThanOne(const cv::Mat& a, const cv::Mat& b) {
  const cv::Size size(std::max(a.cols, b.cols), std::max(a.rows, b.rows));
  const auto ink = [&size](const cv::Mat& page) {
    cv::Mat padded(size, CV_8UC1, cv::Scalar(0));
    cv::Mat(page == 0).copyTo(padded(cv::Rect(0, 0, page.cols, page.rows)));
    return padded;
  };
  const cv::Mat inkA = ink(a), inkB = ink(b);
  cv::Mat nearA, nearB;
  cv::dilate(inkA, nearA, cv::Mat::ones(3, 3, CV_8U));
  cv::dilate(inkB, nearB, cv::Mat::ones(3, 3, CV_8U));
  return cv::countNonZero(inkA & ~nearB) + cv::countNonZero(inkB & ~nearA);
}

// The last job of a printer: its state and job-state-message.
struct JobOutcome {
  int state = 0;
  std::string message;
};

class AppFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (findProgram("ipptool").empty()) return;
    server_ = new AppServer(THERMAL_APP_PATH);
    if (!server_->Start(&error_)) return;
    if (!PrivateCupsd::missingParts().empty()) return;
    if (const char* stateFile = getenv("THERMAL_SHARED_CUPSD")) {
      cupsd_ = PrivateCupsd::attach(stateFile, false, &cupsdError_);
    } else {
      cupsd_ = std::make_unique<PrivateCupsd>(RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd");
      if (!cupsd_->start(&cupsdError_)) cupsd_.reset();
    }
  }
  static void TearDownTestSuite() {
    cupsd_.reset();
    StopSuiteServer(server_);
  }
  void SetUp() override {
    if (findProgram("ipptool").empty()) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
    ASSERT_TRUE(error_.empty()) << error_;
  }

  // A printer of the driver printing to a new listener.
  static std::unique_ptr<LoopbackListener> AddPrinter(const std::string& name, const std::string& driver) {
    return AddListenedPrinter(*server_, name, driver);
  }

  // The bytes of a listener's count-th connection (one job each).
  static std::string Received(LoopbackListener& listener, size_t count = 1) {
    return ReceivedJob(*server_, listener, count, kJobSeconds);
  }

  static std::string Document(const std::string& name, const std::string& bytes) {
    const std::string path = server_->root() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Waits for the printer's newest job to end; its state and message.
  static JobOutcome LastJob(const std::string& printer) {
    JobOutcome outcome;
    for (int tries = 0; tries < kJobSeconds * 10; ++tries) {
      ipp_t* request = PrinterRequest(*server_, IPP_OP_GET_JOBS, printer);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
      const char* wanted[] = {"job-id", "job-state", "job-state-message"};
      ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
      ipp_t* response = SendToPrinter(*server_, printer, request);
      // Newest first: the first job group.
      outcome.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
      const char* message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr);
      outcome.message = message ? message : "";
      ippDelete(response);
      if (outcome.state >= IPP_JSTATE_CANCELED) break;
      usleep(100 * 1000);
    }
    return outcome;
  }

  static inline AppServer* server_ = nullptr;
  static inline std::string error_;
  static inline std::unique_ptr<PrivateCupsd> cupsd_;
  static inline std::string cupsdError_;
};

// Placement as CUPS does it, case by case, in points on portrait media:
// pages that fit are centred at their size, larger ones fill borderless
// media and fit media with margins, landscape pages are turned a quarter
// counter-clockwise, and print-scaling and orientation-requested are
// honoured.
TEST(AppPageFit, PlacesPagesAsCupsDoes) {
  const double kLabelW = 288, kLabelH = 432;            // 4 x 6 in, borderless
  const double kReceiptW = 164.41, kReceiptH = 841.89;  // 58 x 297 mm
  const double kReceiptMargin = 14.09;                  // 4.97 mm each side
  struct Case {
    const char* name;
    double pageW, pageH, mediaW, mediaH, margin;
    AppScaling scaling;
    int orientation;
    AppScaling resolved;
    int rotate;
    double scale, x, y;
  };
  const double letterFill = 432.0 / 792;  // fills the height; the width spills over
  const double receiptFit = (kReceiptW - 2 * kReceiptMargin) / 612;
  const Case cases[] = {
      {"same size", kLabelW, kLabelH, kLabelW, kLabelH, 0, AppScaling::kAuto, 0, AppScaling::kNone, 0, 1, 0, 0},
      {"smaller: centred", 72, 144, kLabelW, kLabelH, 0, AppScaling::kAuto, 0, AppScaling::kNone, 0, 1, 108, 144},
      {"within 2 %", 293, 440, kLabelW, kLabelH, 0, AppScaling::kAuto, 0, AppScaling::kNone, 0, 1, -2.5, -4},
      {"letter on a label: fill", 612, 792, kLabelW, kLabelH, 0, AppScaling::kAuto, 0, AppScaling::kFill, 0, letterFill,
       (kLabelW - 612 * letterFill) / 2, 0},
      {"letter on a receipt: fit", 612, 792, kReceiptW, kReceiptH, kReceiptMargin, AppScaling::kAuto, 0,
       AppScaling::kFit, 0, receiptFit, kReceiptMargin, (kReceiptH - 792 * receiptFit) / 2},
      {"auto-fit never fills", 612, 792, kLabelW, kLabelH, 0, AppScaling::kAutoFit, 0, AppScaling::kFit, 0,
       kLabelW / 612, 0, (kLabelH - 792 * kLabelW / 612) / 2},
      {"fit enlarges", 72, 144, kLabelW, kLabelH, 0, AppScaling::kFit, 0, AppScaling::kFit, 0, 3, 36, 0},
      {"none keeps the size", 612, 792, kLabelW, kLabelH, 0, AppScaling::kNone, 0, AppScaling::kNone, 0, 1,
       (kLabelW - 612) / 2, (kLabelH - 792) / 2},
      {"landscape page turned", kLabelH, kLabelW, kLabelW, kLabelH, 0, AppScaling::kAuto, 0, AppScaling::kNone, 270, 1,
       0, 0},
      {"landscape asked, landscape page", kLabelH, kLabelW, kLabelW, kLabelH, 0, AppScaling::kAuto, 90,
       AppScaling::kNone, 90, 1, 0, 0},
      {"reverse landscape asked", kLabelH, kLabelW, kLabelW, kLabelH, 0, AppScaling::kAuto, 270, AppScaling::kNone, 270,
       1, 0, 0},
      {"landscape asked, portrait page", kLabelW, kLabelH, kLabelW, kLabelH, 0, AppScaling::kAuto, 90,
       AppScaling::kNone, 0, 1, 0, 0},
      {"upside down asked", kLabelW, kLabelH, kLabelW, kLabelH, 0, AppScaling::kAuto, 180, AppScaling::kNone, 180, 1, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFitRequest request;
    request.pageWidth = c.pageW;
    request.pageHeight = c.pageH;
    request.mediaWidth = c.mediaW;
    request.mediaLength = c.mediaH;
    request.left = request.right = c.margin;
    request.scaling = c.scaling;
    request.orientation = c.orientation;
    const AppScaling resolved = AppResolveScaling(c.scaling, AppPageTooLarge(request), c.margin == 0);
    EXPECT_EQ(resolved, c.resolved);
    const AppFit fit = AppFitPage(request, resolved);
    EXPECT_EQ(fit.rotate, c.rotate);
    EXPECT_NEAR(fit.scale, c.scale, 1e-6);
    EXPECT_NEAR(fit.x, c.x, 1e-6);
    EXPECT_NEAR(fit.y, c.y, 1e-6);
    // Scaled pages are clipped to the printable area, others to the media.
    EXPECT_NEAR(fit.clipLeft, resolved == AppScaling::kNone ? 0 : c.margin, 1e-6);
    EXPECT_NEAR(fit.clipRight, resolved == AppScaling::kNone ? c.mediaW : c.mediaW - c.margin, 1e-6);
  }
  // A picture without a resolution counts as too large: it is fitted.
  AppFitRequest picture;
  picture.pageWidth = 10;
  picture.pageHeight = 10;
  picture.sizeKnown = false;
  picture.mediaWidth = kLabelW;
  picture.mediaLength = kLabelH;
  EXPECT_TRUE(AppPageTooLarge(picture));
}

// PDF through the application prints the dots the same PDF prints through
// the model's PPD queue, within one dot: labels of the media's size,
// smaller and larger (letter) pages, landscape pages with and without
// orientation-requested, print-scaling fit, and a receipt with margins.
// One job goes through `submit`, the others through IPP.
TEST_F(AppFilters, PdfPrintsAsThroughTheCupsQueue) {
  if (!cupsd_) GTEST_SKIP() << "no private cupsd: " << PrivateCupsd::missingParts() << cupsdError_;
  struct Case {
    const char* name;
    const char* driver;
    double width, height;
    std::vector<std::string> ippAttrs, lpArgs;
    bool submit;
  };
  const std::vector<Case> cases = {
      {"label", "tspl4in", 288, 432, {}, {}, true},
      {"small", "tspl4in", 144, 72, {}, {}, false},
      {"letter", "tspl4in", 612, 792, {}, {}, false},
      {"landscape", "tspl4in", 432, 288, {}, {}, false},
      {"asked", "tspl4in", 432, 288, {"enum orientation-requested 4"}, {"-o", "orientation-requested=4"}, false},
      {"fit", "tspl4in", 144, 96, {"keyword print-scaling fit"}, {"-o", "print-scaling=fit"}, false},
      {"label300", "tspl300", 288, 432, {}, {}, false},
      {"receipt", "escpos58", 164.41, 300, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Document(std::string("cmp_") + c.name + ".pdf",
                                     PdfOf({{c.width, c.height, LabelContent(c.width, c.height, false)}}));
    const std::string printer = std::string("cmp_") + c.name;
    auto appListener = AddPrinter(printer, c.driver);
    if (c.submit) {
      CommandResult sent = server_->Client({"submit", "-d", printer, pdf});
      ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    } else {
      CommandResult sent = SendJob(*server_, printer, pdf, "application/pdf", c.ippAttrs);
      ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    }
    const std::string appBytes = Received(*appListener);

    LoopbackListener cupsListener;
    const std::string queue = std::string("filters_") + c.name;
    CommandResult added =
        cupsd_->addQueue(queue, std::string("rastertothermal/") + c.driver + ".ppd", cupsListener.deviceUri());
    ASSERT_EQ(added.exitStatus, 0) << added.output;
    std::string lpOutput;
    const int job = cupsd_->print(queue, pdf, c.lpArgs, &lpOutput);
    ASSERT_GT(job, 0) << lpOutput;
    ASSERT_EQ(cupsd_->waitForJob(job, kJobSeconds), IPP_JSTATE_COMPLETED) << cupsd_->jobLog(job);
    const std::vector<std::string> cupsBytes = cupsListener.waitForConnections(1, kJobSeconds);
    ASSERT_EQ(cupsBytes.size(), 1u);

    const thermalpreview::Preview app = DecodedCleanly(appBytes), cups = DecodedCleanly(cupsBytes[0]);
    ASSERT_EQ(app.pages.size(), 1u) << server_->Log();
    ASSERT_EQ(cups.pages.size(), 1u);
    const thermalpreview::Page &a = app.pages[0], &b = cups.pages[0];
    EXPECT_EQ(a.family, b.family);
    EXPECT_NEAR(a.labelWidthMm, b.labelWidthMm, 0.2);
    EXPECT_NEAR(a.labelHeightMm, b.labelHeightMm, 0.2);
    EXPECT_NEAR(a.image.cols, b.image.cols, 1);
    EXPECT_NEAR(a.image.rows, b.image.rows, 1);
    EXPECT_GT(cv::countNonZero(a.image == 0), 2000) << "the label's ink";
    const int strays = DotsFartherThanOne(a.image, b.image);
    EXPECT_EQ(strays, 0) << "dots of one path farther than one dot from the other's";
    if (const char* keep = getenv("THERMAL_KEEP_DOTS")) {  // a folder for both pages, to look at them
      cv::imwrite(std::string(keep) + "/" + c.name + "-app.png", a.image);
      cv::imwrite(std::string(keep) + "/" + c.name + "-cups.png", b.image);
    }
  }
}

// Documents that cannot be printed fail their job promptly with a message
// that says why, nothing reaches the printer but the connection, and the
// printer then prints the next job. The truncated PNG is the one PAPPL
// 1.3.1's own PNG filter would read forever: this job ends only because
// the application's filter handles PNG first.
TEST_F(AppFilters, BadDocumentsFailTheirJobClearly) {
  const std::string label = PdfOf({{288, 432, LabelContent(288, 432)}});
  std::vector<PdfPage> many(kAppMaxDocumentPages + 1, PdfPage{72, 72, "0 0 10 10 re f"});
  cv::Mat picture(300, 400, CV_8UC1, cv::Scalar(255));
  cv::circle(picture, {200, 150}, 100, cv::Scalar(0), cv::FILLED);
  std::vector<unsigned char> png, jpeg;
  cv::imencode(".png", picture, png);
  cv::imencode(".jpg", picture, jpeg);
  const std::string pngBytes(png.begin(), png.end()), jpegBytes(jpeg.begin(), jpeg.end());
  struct Case {
    const char* name;
    std::string bytes;
    const char* format;
    const char* message;  // a part of job-state-message
  };
  const std::vector<Case> cases = {
      {"damaged.pdf", "%PDF-1.4\n" + std::string(3000, '\x01'), "application/pdf", "damaged"},
      {"truncated.pdf", thermaltest::Truncated(label, 300), "application/pdf", "damaged"},
      {"encrypted.pdf", PdfOf({{288, 432, LabelContent(288, 432)}}, true), "application/pdf", "password"},
      {"many.pdf", PdfOf(many), "application/pdf", "at most 2000"},
      {"huge.pdf", PdfOf({{20000, 20000, "0 0 100 100 re f"}}), "application/pdf", "200 in"},
      {"truncated.png", thermaltest::Truncated(pngBytes, pngBytes.size() / 2), "image/png", "PNG file is damaged"},
      {"truncated.jpg", thermaltest::Truncated(jpegBytes, jpegBytes.size() / 2), "image/jpeg", "JPEG file is damaged"},
  };
  auto listener = AddPrinter("bad", "tspl4in");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandResult sent = SendJob(*server_, "bad", Document(c.name, c.bytes), c.format, {});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    const JobOutcome outcome = LastJob("bad");
    EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED) << server_->Log();
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
    ASSERT_TRUE(server_->running());
  }
  // The network device connects at its first byte: the failed jobs sent
  // nothing, so the good job's connection is the printer's first and only.
  CommandResult sent = SendJob(*server_, "bad", Document("good.pdf", label), "application/pdf", {});
  ASSERT_EQ(sent.exitStatus, 0) << sent.output;
  EXPECT_EQ(DecodedCleanly(Received(*listener, 1)).pages.size(), 1u);
  EXPECT_EQ(listener->waitForConnections(2, 2).size(), 1u);
  EXPECT_EQ(LastJob("bad").state, IPP_JSTATE_COMPLETED);
}

// Every page of a PDF in the page ranges, once per copy; pictures with a
// resolution print at their own size, centred, through the application's
// own PNG and JPEG filters.
TEST_F(AppFilters, PagesCopiesAndPictureSizes) {
  std::vector<PdfPage> pages;
  for (int i = 0; i < 4; ++i)
    pages.push_back({288, 432, "0 0 " + std::to_string(20 * (i + 1)) + " 20 re f"});  // page i: a bar 20(i+1) pt wide
  const std::string pdf = Document("four.pdf", PdfOf(pages));
  {
    auto listener = AddPrinter("ranges", "tspl4in");
    CommandResult sent =
        SendJob(*server_, "ranges", pdf, "application/pdf", {"rangeOfInteger page-ranges 2-3", "integer copies 2"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    const thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    ASSERT_EQ(preview.pages.size(), 4u);
    const int widths[] = {2, 3, 2, 3};  // bars of 40 and 60 pt, collated copies
    for (size_t i = 0; i < 4; ++i) {
      const cv::Rect ink = cv::boundingRect(preview.pages[i].image == 0);
      EXPECT_NEAR(ink.width, widths[i] * 20 * 203 / 72.0, 1.5) << "page " << i;
    }
  }
  // A 203-dpi picture of 300 x 400 pixels: 300 x 400 dots in the middle of
  // the 4 x 6 in label (812 x 1218 dots).
  cv::Mat picture(400, 300, CV_8UC1, cv::Scalar(0));
  std::vector<unsigned char> png;
  cv::imencode(".png", picture, png);
  // pHYs: 7992 pixels per metre is 203 dpi; inserted after the header chunk.
  const unsigned char phys[] = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x1f, 0x38, 0, 0, 0x1f, 0x38, 1};
  std::string bytes(png.begin(), png.end());
  std::string chunk(reinterpret_cast<const char*>(phys), sizeof phys);
  unsigned long crc = 0xffffffff;  // PNG's CRC-32 of the chunk's type and data
  for (size_t i = 4; i < chunk.size(); ++i) {
    crc ^= static_cast<unsigned char>(chunk[i]);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  crc ^= 0xffffffff;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xff);
  bytes.insert(33, chunk);
  auto listener = AddPrinter("sized", "tspl4in");
  CommandResult sent = SendJob(*server_, "sized", Document("sized.png", bytes), "image/png", {});
  ASSERT_EQ(sent.exitStatus, 0) << sent.output;
  const thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
  ASSERT_EQ(preview.pages.size(), 1u);
  const cv::Rect ink = cv::boundingRect(preview.pages[0].image == 0);
  EXPECT_NEAR(ink.width, 300, 1);
  EXPECT_NEAR(ink.height, 400, 1);
  EXPECT_NEAR(ink.x, (812 - 300) / 2, 1);
}

// A long PDF cancelled while it prints ends cancelled after few pages.
TEST_F(AppFilters, CancelStopsAPdfBetweenPages) {
  std::vector<PdfPage> pages(200, PdfPage{288, 432, "0 0 288 432 re f"});
  auto listener = AddPrinter("cancel_pdf", "tspl4in");
  CommandResult sent = SendJob(*server_, "cancel_pdf", Document("long.pdf", PdfOf(pages)), "application/pdf", {});
  ASSERT_EQ(sent.exitStatus, 0) << sent.output;
  CommandResult canceled = server_->Client({"cancel", "-d", "cancel_pdf", "-a"});
  EXPECT_EQ(canceled.exitStatus, 0) << canceled.output;
  EXPECT_EQ(LastJob("cancel_pdf").state, IPP_JSTATE_CANCELED);
  // A job cancelled before its first page sends nothing at all (the
  // network device connects at its first byte).
  const std::vector<std::string> data = listener->waitForConnections(1, 2);
  if (!data.empty()) {
    EXPECT_LT(DecodedCleanly(data[0]).pages.size(), 200u);
  }
}

}  // namespace
