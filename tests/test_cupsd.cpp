// End to end through the real print system: a private cupsd with the filter
// and the PPD files installed, one queue per printer model printing over
// socket:// to a loopback listener, real documents printed with lp.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "private_cupsd.h"

namespace fs = std::filesystem;

namespace {

const int kJobTimeoutSeconds = 180;

// Builds a PDF of `pages` pages, each with a line of text and a picture: a
// black bar and an 8 x 8 gray checkerboard drawn as an image.
std::string makePdf(int pages) {
  std::vector<std::string> objects;  // objects 1..n, in order
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int page = 0; page < pages; page++) kids += std::to_string(4 + 2 * page) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string checkerboard;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) checkerboard += static_cast<char>((x + y) % 2 ? 0xff : 0x00);
  for (int page = 0; page < pages; page++) {
    std::string content = "BT /F1 24 Tf 20 360 Td (Page " + std::to_string(page + 1) +
                          ") Tj ET\n0 g 20 260 160 60 re f\nq 120 0 0 120 40 60 cm\n"
                          "BI /W 8 /H 8 /BPC 8 /CS /G ID\n" + checkerboard + "\nEI Q\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 400] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * page) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[21];
    snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Counts the non-overlapping occurrences of `needle` in `data`.
size_t countOf(const std::string& data, const std::string& needle) {
  size_t count = 0;
  for (size_t at = data.find(needle); at != std::string::npos; at = data.find(needle, at + needle.size())) count++;
  return count;
}

class PrintSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = PrivateCupsd::missingParts();
    if (!missing.empty()) GTEST_SKIP() << "the print system is not installed, missing:" << missing;
    documents_ = fs::temp_directory_path() / ("thermal-documents-" + std::to_string(getpid()));
    fs::create_directories(documents_);
    cupsd_ = std::make_unique<PrivateCupsd>(RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd");
    std::string error;
    ASSERT_TRUE(cupsd_->start(&error)) << error;
  }

  void TearDown() override {
    cupsd_.reset();
    if (!documents_.empty()) fs::remove_all(documents_);
  }

  // Writes a document for lp into the test's folder; returns its path.
  std::string document(const std::string& name, const std::string& bytes) {
    fs::path path = documents_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A PNG photo-like picture: a gray ramp with a black block in the middle.
  std::string pngDocument() {
    cv::Mat picture(240, 320, CV_8UC3);
    for (int x = 0; x < picture.cols; x++) picture.col(x).setTo(cv::Scalar::all(255 - 255 * x / picture.cols));
    cv::rectangle(picture, cv::Rect(100, 60, 120, 120), cv::Scalar(0, 0, 0), cv::FILLED);
    std::string path = (documents_ / "picture.png").string();
    cv::imwrite(path, picture);
    return path;
  }

  // Adds a queue for a model and prints one file to it with lp; returns what
  // the stand-in printer received. Fails the test if the job does not
  // complete.
  std::string printJob(const std::string& model, const std::string& file, const std::vector<std::string>& lpArgs) {
    LoopbackListener printer;
    EXPECT_NE(printer.port(), 0);
    std::string queue = model.substr(model.find('/') + 1, model.find('.') - model.find('/') - 1);
    CommandResult added = cupsd_->addQueue(queue, model, printer.deviceUri());
    EXPECT_EQ(added.exitStatus, 0) << added.output;
    std::string lpOutput;
    int job = cupsd_->print(queue, file, lpArgs, &lpOutput);
    EXPECT_GT(job, 0) << lpOutput;
    if (job <= 0) return "";
    ipp_jstate_t state = cupsd_->waitForJob(job, kJobTimeoutSeconds);
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << cupsd_->errorLog();
    // The backend has closed the connection by the time the job completes.
    std::vector<std::string> received = printer.waitForConnections(1, state == IPP_JSTATE_COMPLETED ? 30 : 1);
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? "" : received.front();
  }

  fs::path documents_;
  std::unique_ptr<PrivateCupsd> cupsd_;
};

const std::string kInit("\x1b\x40", 2);
const std::string kCut("\x1d\x56\x01", 3);
// Default page end of the receipt models: feed 5 x 24 = 120 dot rows, cut.
const std::string kFeedAndCut = std::string("\x1b\x4a\x78", 3) + kCut;

// The installed PPD files are what lpinfo -m offers for lpadmin -m.
TEST_F(PrintSystem, ListsInstalledModels) {
  CommandResult models = cupsd_->client("lpinfo", {"-m"});
  ASSERT_EQ(models.exitStatus, 0) << models.output;
  for (const char* line : {"rastertothermal/escpos58.ppd Generic ESC/POS 58mm Receipt Printer (rastertothermal)",
                           "rastertothermal/escpos80.ppd Generic ESC/POS 80mm Receipt Printer (rastertothermal)",
                           "rastertothermal/tspl4in.ppd Generic TSPL 4inch Label Printer (rastertothermal)"})
    EXPECT_NE(models.output.find(line), std::string::npos) << line << "\n" << models.output;
}

// A PDF with text and a picture, three copies, cut once at the end: CUPS hands
// the copies to the filter in the page header rather than repeating the page,
// so the framing shows one page.
TEST_F(PrintSystem, ReceiptPdfWithCopiesAndCutAtEnd) {
  std::string data = printJob("rastertothermal/escpos58.ppd", document("text-and-picture.pdf", makePdf(1)),
                              {"-n", "3", "-o", "OP_Cutter=2"});
  ASSERT_GE(data.size(), kInit.size());
  EXPECT_EQ(data.substr(0, 2), kInit);
  EXPECT_EQ(countOf(data, kCut), 1u);
  EXPECT_EQ(data.substr(data.size() - kCut.size()), kCut);
}

// A three-page PDF on the 80 mm model with its defaults: every page ends with
// the feed past the cutter and a cut.
TEST_F(PrintSystem, ReceiptMultiPagePdf) {
  std::string data = printJob("rastertothermal/escpos80.ppd", document("three-pages.pdf", makePdf(3)), {});
  ASSERT_GE(data.size(), kInit.size());
  EXPECT_EQ(data.substr(0, 2), kInit);
  EXPECT_EQ(countOf(data, kFeedAndCut), 3u);
  EXPECT_EQ(data.substr(data.size() - kFeedAndCut.size()), kFeedAndCut);
}

// A PNG on the 58 mm model, with framing options given as -o: beeper once at
// document start, both cash drawers, no cut.
TEST_F(PrintSystem, ReceiptPngWithFramingOptions) {
  std::string data = printJob("rastertothermal/escpos58.ppd", pngDocument(),
                              {"-o", "OP_Beeper=3", "-o", "OP_CashDrawer=3", "-o", "OP_Cutter=0"});
  const std::string start = kInit + std::string("\x1b\x42\x03\x01", 4) + std::string("\x1b\x70\x00\x30\x30", 5) +
                            std::string("\x1b\x70\x01\x30\x30", 5);
  ASSERT_GE(data.size(), start.size());
  EXPECT_EQ(data.substr(0, start.size()), start);
  EXPECT_EQ(countOf(data, kCut), 0u);
}

// The label model prints a multi-page PDF with copies in TSPL. ESC/POS
// framing must not appear.
TEST_F(PrintSystem, LabelPdfWithCopies) {
  std::string data = printJob("rastertothermal/tspl4in.ppd", document("labels.pdf", makePdf(2)),
                              {"-n", "2", "-o", "OP_PrintSpeedLabel=4", "-o", "OP_PrintDensityLabel=8"});
  EXPECT_EQ(data.find(kInit), std::string::npos);
  EXPECT_EQ(countOf(data, kCut), 0u);
}

// A job whose filter fails is not reported as printed: the queue's error
// policy aborts it, and the log names the filter's failure. A raster stream
// that ends after its sync word has no page the filter could print.
TEST_F(PrintSystem, FailingFilterAbortsTheJob) {
  LoopbackListener printer;
  ASSERT_EQ(cupsd_->addQueue("receipt", "rastertothermal/escpos58.ppd", printer.deviceUri()).exitStatus, 0);
  std::string lpOutput;
  int job = cupsd_->print("receipt", document("truncated.ras", "RaS3"),
                          {"-o", "document-format=application/vnd.cups-raster"}, &lpOutput);
  ASSERT_GT(job, 0) << lpOutput;
  ipp_jstate_t state = cupsd_->waitForJob(job, kJobTimeoutSeconds);
  EXPECT_TRUE(state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_STOPPED) << "job state " << state;
  std::string log = cupsd_->errorLog();
  EXPECT_NE(log.find("[Job " + std::to_string(job) + "] "), std::string::npos);
  EXPECT_NE(log.find("rastertothermal) stopped with status 1"), std::string::npos) << log;
}

}  // namespace
