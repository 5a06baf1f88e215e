// A CUPS driverless queue in front of the printer application prints as
// the filter's PPD queue does. A private cupsd has "everywhere" queues,
// added with no options, for a label and a receipt printer of a private
// application server, whose printers write to loopback listeners; a PPD
// queue of the same label model writes to a listener of its own. A PDF
// label with margins must come out at the label's size with its ink where
// the PPD queue puts it, dot for dot within one dot, and a text receipt
// must be cut as the printer's cutter setting says.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ThermalPreview.h"
#include "app_server.h"
#include "decoded_stream.h"
#include "models.h"
#include "pdf_samples.h"
#include "private_cupsd.h"
#include "run_command.h"
#include "temp_folder.h"

namespace {

const int kJobSeconds = 120;     // a job through cupsd and the application
const int kQueueSeconds = 60;    // cupsd makes a driverless queue's PPD
const double kPoint = 1 / 72.0;  // inches

// The label: 4 x 6 in, a frame 4 pt wide whose outer edge lies 18 pt
// (a quarter inch) inside the page, and a block in its top left corner
// that tells top from bottom and left from right.
const double kLabelWidthPt = 288, kLabelHeightPt = 432, kMarginPt = 18, kFramePt = 4;
std::string LabelPdf() {
  const double inner = kLabelWidthPt - 2 * kMarginPt, tall = kLabelHeightPt - 2 * kMarginPt;
  const struct {
    double x, y, width, height;  // points from the top left corner
  } boxes[] = {{kMarginPt, kMarginPt, inner, kFramePt},
               {kMarginPt, kLabelHeightPt - kMarginPt - kFramePt, inner, kFramePt},
               {kMarginPt, kMarginPt, kFramePt, tall},
               {kLabelWidthPt - kMarginPt - kFramePt, kMarginPt, kFramePt, tall},
               {36, 36, 108, 54}};
  std::string content = "0 g\n";
  for (const auto& box : boxes)  // PDF's origin is the bottom left corner
    content += std::to_string(box.x) + " " + std::to_string(kLabelHeightPt - box.y - box.height) + " " +
               std::to_string(box.width) + " " + std::to_string(box.height) + " re f\n";
  return thermaltest::PdfOf({{kLabelWidthPt, kLabelHeightPt, content, 0}});
}

// The dot at which a length in points from the page's edge starts.
int Dots(double points, int dpi) { return static_cast<int>(points * kPoint * dpi + 0.5); }

// Whether every dot of a has a dot of b at most one dot away.
bool DotsNear(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat inkB = b == 0, grown;
  cv::dilate(inkB, grown, cv::Mat::ones(3, 3, CV_8U));
  cv::Mat strays = (a == 0) & ~grown;
  return cv::countNonZero(strays) == 0;
}

class DriverlessQueues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = PrivateCupsd::missingParts();
    if (findProgram("ipptool").empty()) missing_ += " ipptool";
    if (!missing_.empty()) return;
    server_ = new AppServer(THERMAL_APP_PATH);
    if (!server_->Start(&error_)) return;
    cupsd_ = new PrivateCupsd(RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd");
    if (!cupsd_->start(&error_)) return;
    // The application's printers, and the PPD queue's printer.
    for (auto* listener : {&labelPrinter_, &receiptPrinter_, &ppdPrinter_}) {
      *listener = StatusIgnoringListener().release();
    }
    std::string output;
    if (!server_->AddPrinter("label", "tspl4in", labelPrinter_->port(), &output) ||
        !server_->AddPrinter("receipt", "escpos58", receiptPrinter_->port(), &output)) {
      error_ = "adding the application's printers failed: " + output;
      return;
    }
    for (const auto& [queue, printer] :
         {std::pair<const char*, const char*>{"dl_label", "label"}, {"dl_receipt", "receipt"}}) {
      CommandResult added = cupsd_->addQueue(queue, "everywhere", server_->PrinterUri(printer));
      if (added.exitStatus != 0) error_ += "lpadmin " + std::string(queue) + ": " + added.output;
    }
    CommandResult added = cupsd_->addQueue("ppd_label", "rastertothermal/tspl4in.ppd", ppdPrinter_->deviceUri());
    if (added.exitStatus != 0) error_ += "lpadmin ppd_label: " + added.output;
  }

  static void TearDownTestSuite() {
    delete cupsd_;
    for (auto* listener : {&labelPrinter_, &receiptPrinter_, &ppdPrinter_}) {
      delete *listener;
      *listener = nullptr;
    }
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    }
    delete server_;
    cupsd_ = nullptr;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "missing:" << missing_;
    ASSERT_TRUE(error_.empty()) << error_ << (server_ ? server_->Log() : "");
  }

  // The queue's PPD, once cupsd has made it from the printer's attributes
  // (until then a driverless queue has none); "" when it never comes.
  static std::string QueuePpd(const std::string& queue) {
    const std::string path = server_->root() + "/" + queue + ".ppd";
    for (int tries = 0; tries < kQueueSeconds * 4; ++tries) {
      ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PPD);
      const std::string uri = "ipp://localhost/printers/" + queue;
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
      http_t* http =
          httpConnect2(cupsd_->server().c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ipp_t* response = http && fd >= 0 ? cupsDoIORequest(http, request, "/", -1, fd) : (ippDelete(request), nullptr);
      const bool got = response && ippGetStatusCode(response) == IPP_STATUS_OK;
      ippDelete(response);
      if (fd >= 0) close(fd);
      httpClose(http);
      if (got) return thermaltest::FileContents(path);
      usleep(250 * 1000);
    }
    return "";
  }

  // The value of a PPD's main keyword ("*NAME: value").
  static std::string PpdValue(const std::string& ppd, const std::string& name) {
    const std::string key = "\n*" + name + ": ";
    const size_t at = ppd.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return ppd.substr(start, ppd.find('\n', start) - start);
  }

  // Prints a file with no options and returns what the printer received.
  static std::string Print(const std::string& queue, const std::string& file, LoopbackListener* printer) {
    const size_t before = printer->waitForConnections(0, 0).size();
    std::string output;
    const int job = cupsd_->print(queue, file, {}, &output);
    EXPECT_GT(job, 0) << output;
    if (job <= 0) return "";
    EXPECT_EQ(cupsd_->waitForJob(job, kJobSeconds), IPP_JSTATE_COMPLETED) << cupsd_->jobLog(job);
    std::vector<std::string> received = printer->waitForConnections(before + 1, kJobSeconds);
    EXPECT_GT(received.size(), before) << cupsd_->jobLog(job) << server_->Log();
    return received.size() > before ? received[before] : "";
  }

  static std::string Document(const std::string& name, const std::string& contents) {
    const std::string path = server_->root() + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  static std::string missing_, error_;
  static AppServer* server_;
  static PrivateCupsd* cupsd_;
  static LoopbackListener *labelPrinter_, *receiptPrinter_, *ppdPrinter_;
};
std::string DriverlessQueues::missing_, DriverlessQueues::error_;
AppServer* DriverlessQueues::server_ = nullptr;
PrivateCupsd* DriverlessQueues::cupsd_ = nullptr;
LoopbackListener *DriverlessQueues::labelPrinter_ = nullptr, *DriverlessQueues::receiptPrinter_ = nullptr,
                 *DriverlessQueues::ppdPrinter_ = nullptr;

// The queue's default size is the printer's media-default, and one of the
// PPD's sizes: a default that names none prints on Letter.
TEST_F(DriverlessQueues, DefaultSizeIsTheMediaDefault) {
  for (const auto& [queue, size] :
       {std::pair<std::string, std::string>{"dl_label", "4x6"}, {"dl_receipt", "58x297mm"}}) {
    SCOPED_TRACE(queue);
    const std::string ppd = QueuePpd(queue);
    ASSERT_FALSE(ppd.empty()) << cupsd_->errorLog();
    EXPECT_EQ(PpdValue(ppd, "DefaultPageSize"), size);
    EXPECT_NE(ppd.find("\n*PageSize " + size + ":"), std::string::npos) << ppd;
  }
}

// A PDF label with margins: the label's size, the frame where the document
// has it, and the same dots as the PPD queue within one dot.
TEST_F(DriverlessQueues, LabelPrintsLikeThePpdQueue) {
  ASSERT_FALSE(QueuePpd("dl_label").empty());
  const std::string pdf = Document("label.pdf", LabelPdf());
  const thermalpreview::Preview driverless = thermaltest::DecodedCleanly(Print("dl_label", pdf, labelPrinter_));
  const thermalpreview::Preview ppd = thermaltest::DecodedCleanly(Print("ppd_label", pdf, ppdPrinter_));
  ASSERT_EQ(driverless.pages.size(), 1u);
  ASSERT_EQ(ppd.pages.size(), 1u);
  const thermalpreview::Page& label = driverless.pages[0];
  EXPECT_EQ(label.family, thermalpreview::Family::Tspl);
  EXPECT_NEAR(label.labelWidthMm, 101.6, 1.0);
  EXPECT_NEAR(label.labelHeightMm, 152.4, 1.0);
  EXPECT_EQ(label.labelWidthMm, ppd.pages[0].labelWidthMm);
  EXPECT_EQ(label.labelHeightMm, ppd.pages[0].labelHeightMm);

  const int dpi = ThermalFindModel("tspl4in")->dpi;
  const cv::Rect ink = cv::boundingRect(label.image == 0);
  EXPECT_NEAR(ink.x, Dots(kMarginPt, dpi), 1) << ink;
  EXPECT_NEAR(ink.y, Dots(kMarginPt, dpi), 1) << ink;
  EXPECT_NEAR(ink.x + ink.width, Dots(kLabelWidthPt - kMarginPt, dpi), 1) << ink;
  EXPECT_NEAR(ink.y + ink.height, Dots(kLabelHeightPt - kMarginPt, dpi), 1) << ink;
  // The block in the top left corner, a few dots inside its edges.
  const cv::Rect block(Dots(36, dpi) + 2, Dots(36, dpi) + 2, Dots(108, dpi) - 4, Dots(54, dpi) - 4);
  EXPECT_EQ(cv::countNonZero(label.image(block & cv::Rect(0, 0, label.image.cols, label.image.rows)) != 0), 0);

  const cv::Mat& reference = ppd.pages[0].image;
  ASSERT_EQ(label.image.size(), reference.size());
  EXPECT_TRUE(DotsNear(label.image, reference)) << "a dot of the driverless label is not on the PPD queue's";
  EXPECT_TRUE(DotsNear(reference, label.image)) << "a dot of the PPD queue's label is not on the driverless one";
}

// A text receipt through the driverless queue is cut after its page, as the
// printer's cutter setting (page) says, although CUPS asks for finishings
// none with every job.
TEST_F(DriverlessQueues, ReceiptIsCut) {
  ASSERT_FALSE(QueuePpd("dl_receipt").empty());
  const std::string text = Document("receipt.txt", "Coffee      2.50\nCake        3.20\n\nTotal       5.70\n");
  const thermalpreview::Preview receipt = thermaltest::DecodedCleanly(Print("dl_receipt", text, receiptPrinter_));
  ASSERT_GE(receipt.pages.size(), 1u);
  for (const thermalpreview::Page& page : receipt.pages) {
    EXPECT_EQ(page.family, thermalpreview::Family::EscPos);
    EXPECT_EQ(page.cuts, 1);
  }
  EXPECT_GT(cv::countNonZero(receipt.pages[0].image == 0), 100) << "the text has ink";
}

}  // namespace
