// End to end through the real print system: a private cupsd with the filter
// and the PPD files installed, queues of the printer models printing over
// socket:// to loopback listeners, real documents printed with lp. What the
// listener receives is decoded with the preview decoder and checked for its
// command family, pages, sizes, copies, framing and printed picture.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ThermalPreview.h"
#include "decoded_stream.h"
#include "private_cupsd.h"
#include "raster_writer.h"
#include "reference_streams.h"

namespace fs = std::filesystem;

namespace {

const int kJobTimeoutSeconds = 180;
const int kPngWidth = 240, kPngHeight = 320;

// Size of the test PDF's pages in points.
const double kPdfWidth = 200, kPdfHeight = 400;

// Builds a PDF of `pages` pages, each with a line of text and a picture: a
// black bar and an 8 x 8 checkerboard drawn as an image, inside a frame 2 pt
// wide along the page edge (points 1 to 3 from each edge) that marks where
// the page lands on the paper.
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
                          ") Tj ET\n0 g 20 260 160 60 re f\n0 G 2 w 2 2 196 396 re S\nq 120 0 0 120 40 60 cm\n"
                          "BI /W 8 /H 8 /BPC 8 /CS /G ID\n" +
                          checkerboard + "\nEI Q\n";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 400] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * page) + " 0 R >>");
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

// Where a framed document landed on a printed page: the frame along the
// document's edge is the outermost ink, so a rectangle given in document
// units (origin top left) maps linearly into the frame's bounding box.
struct Placement {
  cv::Rect frame;       // bounding box of the ink on the page image
  cv::Rect2d document;  // the frame's outer edge in document units

  // The page image rectangle of a document rectangle.
  cv::Rect Map(double x, double y, double width, double height) const {
    double sx = frame.width / document.width, sy = frame.height / document.height;
    int left = frame.x + static_cast<int>(std::lround((x - document.x) * sx));
    int top = frame.y + static_cast<int>(std::lround((y - document.y) * sy));
    return cv::Rect(left, top, static_cast<int>(std::lround(width * sx)), static_cast<int>(std::lround(height * sy)));
  }
};

// Finds the framed document on a page image (255 paper, 0 dot) and checks
// that it kept its proportions.
Placement Locate(const cv::Mat& image, const cv::Rect2d& document) {
  cv::Mat dots = image == 0;
  Placement placement{cv::boundingRect(dots), document};
  EXPECT_GT(placement.frame.area(), 0) << "nothing printed";
  if (placement.frame.area() > 0) {
    double printed = static_cast<double>(placement.frame.width) / placement.frame.height;
    EXPECT_NEAR(printed, document.width / document.height, 0.03 * document.width / document.height)
        << "frame " << placement.frame;
  }
  return placement;
}

// Share of the dots in a rectangle of a page image, 0 (white) to 1 (black).
double DotShare(const cv::Mat& image, const cv::Rect& area) {
  cv::Rect inside = area & cv::Rect(0, 0, image.cols, image.rows);
  EXPECT_EQ(inside, area) << "outside the page of " << image.cols << " x " << image.rows;
  if (inside.area() == 0) return -1;
  return static_cast<double>(cv::countNonZero(image(inside) == 0)) / inside.area();
}

// Checks the picture of one test PDF page: the frame keeps the page's
// proportions, the bar is black, the space below it white, the checkerboard
// alternates black and white cells starting with black at its top left
// (neither inverted nor mirrored), and the text line has ink.
void ExpectPdfPicture(const cv::Mat& image, const std::string& what) {
  SCOPED_TRACE(what);
  Placement at = Locate(image, cv::Rect2d(1, 1, kPdfWidth - 2, kPdfHeight - 2));
  if (at.frame.area() == 0) return;
  // Document rectangles with the origin at the page's top left: the bar is
  // x 20..180, y 80..140, the checkerboard x 40..160, y 220..340 in cells of
  // 15 pt; each is checked a few points inside its edges.
  EXPECT_GT(DotShare(image, at.Map(25, 85, 150, 50)), 0.97) << "bar";
  EXPECT_LT(DotShare(image, at.Map(20, 150, 160, 60)), 0.01) << "between bar and checkerboard";
  EXPECT_LT(DotShare(image, at.Map(10, 350, 180, 40)), 0.01) << "below the checkerboard";
  for (int row = 0; row < 8; row++)
    for (int column = 0; column < 8; column++) {
      double share = DotShare(image, at.Map(40 + 15 * column + 4, 220 + 15 * row + 4, 7, 7));
      if ((row + column) % 2 == 0)
        EXPECT_GT(share, 0.9) << "black cell " << row << "," << column;
      else
        EXPECT_LT(share, 0.1) << "white cell " << row << "," << column;
    }
  double text = DotShare(image, at.Map(20, 18, 100, 28));
  EXPECT_GT(text, 0.05) << "text";
  EXPECT_LT(text, 0.7) << "text";
}

// Checks the picture of the test PNG printed with error diffusion: the frame
// keeps the picture's proportions, the square is black, the white between
// square and ramp stays white, and the ramp's dots grow denser from its white
// end to its black end.
void ExpectPngPicture(const cv::Mat& image) {
  Placement at = Locate(image, cv::Rect2d(0, 0, kPngWidth, kPngHeight));
  if (at.frame.area() == 0) return;
  EXPECT_GT(DotShare(image, at.Map(65, 65, 110, 110)), 0.97) << "square";
  EXPECT_LT(DotShare(image, at.Map(10, 190, 220, 25)), 0.01) << "between square and ramp";
  double previous = -1;
  for (int step = 0; step < 5; step++) {
    double share = DotShare(image, at.Map(25 + 40 * step, 225, 30, 70));
    EXPECT_GT(share, previous) << "ramp step " << step;
    previous = share;
  }
  EXPECT_LT(DotShare(image, at.Map(25, 225, 20, 70)), 0.15) << "white end of the ramp";
  EXPECT_GT(DotShare(image, at.Map(195, 225, 20, 70)), 0.85) << "black end of the ramp";
}

using thermaltest::CommandCount;
using thermaltest::DecodedCleanly;
using thermaltest::kCut;
using thermaltest::kInit;
using thermaltest::RasterRun;
using thermaltest::RasterRuns;

// Counts the non-overlapping occurrences of `needle` in `data`.
size_t countOf(const std::string& data, const std::string& needle) {
  size_t count = 0;
  for (size_t at = data.find(needle); at != std::string::npos; at = data.find(needle, at + needle.size())) count++;
  return count;
}

// All tests print through one scheduler. Under ctest that is the one a
// set-up test started for the whole suite (THERMAL_SHARED_CUPSD names its
// state file); run on its own, the program starts one for all its tests.
// Each test prints to queues of its own and waits for its own jobs, so the
// tests may run in any order and at the same time.
class PrintSystem : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = PrivateCupsd::missingParts();
    if (!missing_.empty()) return;
    if (const char* stateFile = getenv("THERMAL_SHARED_CUPSD")) {
      cupsd_ = PrivateCupsd::attach(stateFile, false, &startError_);
      return;
    }
    cupsd_ = std::make_unique<PrivateCupsd>(RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd");
    if (!cupsd_->start(&startError_)) cupsd_.reset();
  }

  // Stops a scheduler this program started; a shared one is left to ctest.
  static void TearDownTestSuite() { cupsd_.reset(); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "the print system is not installed, missing:" << missing_;
    ASSERT_TRUE(cupsd_) << startError_;
    documents_ = fs::temp_directory_path() / ("thermal-documents-" + std::to_string(getpid()));
    fs::create_directories(documents_);
  }

  void TearDown() override {
    if (!documents_.empty()) fs::remove_all(documents_);
  }

  // The queue of this test: named after it, so no other test prints to it.
  static std::string queueName(const std::string& suffix = "") {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
  }

  // Writes a document for lp into the test's folder; returns its path.
  std::string document(const std::string& name, const std::string& bytes) {
    fs::path path = documents_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A PNG picture, 240 x 320 pixels: on white, a black square (x and y
  // 60..180), below it a gray ramp from white on the left to black on the
  // right (x 20..220, y 220..300), and a frame 3 pixels wide along the edge.
  std::string pngDocument() {
    cv::Mat picture(kPngHeight, kPngWidth, CV_8UC3, cv::Scalar::all(255));
    // A line 6 pixels wide centred on the edge: 3 of them fall inside.
    cv::rectangle(picture, cv::Rect(0, 0, kPngWidth, kPngHeight), cv::Scalar::all(0), 6);
    cv::rectangle(picture, cv::Rect(60, 60, 120, 120), cv::Scalar::all(0), cv::FILLED);
    for (int x = 20; x < 220; x++) picture(cv::Rect(x, 220, 1, 80)).setTo(cv::Scalar::all(255 - 255 * (x - 20) / 199));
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
    std::string queue = queueName();
    CommandResult added = cupsd_->addQueue(queue, model, printer.deviceUri());
    EXPECT_EQ(added.exitStatus, 0) << added.output;
    std::string lpOutput;
    int job = cupsd_->print(queue, file, lpArgs, &lpOutput);
    EXPECT_GT(job, 0) << lpOutput;
    if (job <= 0) return "";
    ipp_jstate_t state = cupsd_->waitForJob(job, kJobTimeoutSeconds);
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << cupsd_->jobLog(job);
    // The backend has closed the connection by the time the job completes.
    std::vector<std::string> received = printer.waitForConnections(1, state == IPP_JSTATE_COMPLETED ? 30 : 1);
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? "" : received.front();
  }

  // Prints a raster file to a receipt queue on printer_ (added on first use)
  // whose filter must fail: the job must end aborted or stopped, not
  // completed. Returns the job id.
  int printFailingRaster(const std::string& file) {
    std::string queue = queueName("_failing");
    if (!failingQueue_) {
      CommandResult added = cupsd_->addQueue(queue, "rastertothermal/escpos58.ppd", printer_.deviceUri());
      EXPECT_EQ(added.exitStatus, 0) << added.output;
      failingQueue_ = true;
    }
    std::string lpOutput;
    int job = cupsd_->print(queue, file, {"-o", "document-format=application/vnd.cups-raster"}, &lpOutput);
    EXPECT_GT(job, 0) << lpOutput;
    if (job <= 0) return job;
    ipp_jstate_t state = cupsd_->waitForJob(job, kJobTimeoutSeconds);
    EXPECT_TRUE(state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_STOPPED) << "job state " << state;
    std::string log = cupsd_->jobLog(job);
    EXPECT_NE(log.find("rastertothermal) stopped with status 1"), std::string::npos) << log;
    return job;
  }

  static inline std::string missing_;     // what the machine lacks to run the tests
  static inline std::string startError_;  // why there is no scheduler
  static inline std::unique_ptr<PrivateCupsd> cupsd_;
  fs::path documents_;
  LoopbackListener printer_;  // the stand-in printer of failing jobs
  bool failingQueue_ = false;
};

// Default page end of the receipt models: feed 5 x 24 = 120 dot rows, cut.
const std::string kFeedAndCut = std::string("\x1b\x4a\x78", 3) + kCut;

// The installed PPD files are what lpinfo -m offers for lpadmin -m.
TEST_F(PrintSystem, ListsInstalledModels) {
  CommandResult models = cupsd_->client("lpinfo", {"-m"});
  ASSERT_EQ(models.exitStatus, 0) << models.output;
  for (const char* line : {"rastertothermal/escpos58.ppd Generic ESC/POS 58mm Receipt Printer (rastertothermal)",
                           "rastertothermal/escpos80.ppd Generic ESC/POS 80mm Receipt Printer (rastertothermal)",
                           "rastertothermal/tspl4in.ppd Generic TSPL 4inch Label Printer (rastertothermal)",
                           "rastertothermal/tspl300.ppd Generic TSPL 4inch Label Printer 300 dpi (rastertothermal)"})
    EXPECT_NE(models.output.find(line), std::string::npos) << line << "\n" << models.output;
}

// A PDF with text and a picture, three copies, cut once at the end: CUPS hands
// the copies to the filter in the page header rather than repeating the page,
// and standard mode sends the page's bitmap three times on one receipt.
TEST_F(PrintSystem, ReceiptPdfWithCopiesAndCutAtEnd) {
  std::string data = printJob("rastertothermal/escpos58.ppd", document("text-and-picture.pdf", makePdf(1)),
                              {"-n", "3", "-o", "OP_Cutter=2"});
  ASSERT_GE(data.size(), kInit.size());
  EXPECT_EQ(data.substr(0, 2), kInit);
  EXPECT_EQ(countOf(data, kCut), 1u);
  EXPECT_EQ(data.substr(data.size() - kCut.size()), kCut);

  thermalpreview::Preview preview = DecodedCleanly(data);
  ASSERT_EQ(preview.pages.size(), 1u);
  const thermalpreview::Page& receipt = preview.pages[0];
  EXPECT_EQ(receipt.family, thermalpreview::Family::EscPos);
  EXPECT_FALSE(receipt.pageMode);
  EXPECT_EQ(receipt.cuts, 1);
  EXPECT_EQ(receipt.image.cols, 384);
  std::vector<RasterRun> copies = RasterRuns(preview);
  ASSERT_EQ(copies.size(), 3u);
  for (const RasterRun& copy : copies)
    EXPECT_EQ(data.substr(copy.offset, copy.length), data.substr(copies[0].offset, copies[0].length));
  // The first copy starts at the top of the receipt.
  ExpectPdfPicture(receipt.image.rowRange(0, copies[0].rows), "first copy");
}

// A three-page PDF on the 80 mm model with its defaults: three receipts, each
// with its own picture, each fed past the cutter and cut.
TEST_F(PrintSystem, ReceiptMultiPagePdf) {
  std::string data = printJob("rastertothermal/escpos80.ppd", document("three-pages.pdf", makePdf(3)), {});
  ASSERT_GE(data.size(), kInit.size());
  EXPECT_EQ(data.substr(0, 2), kInit);
  EXPECT_EQ(countOf(data, kFeedAndCut), 3u);
  EXPECT_EQ(data.substr(data.size() - kFeedAndCut.size()), kFeedAndCut);

  thermalpreview::Preview preview = DecodedCleanly(data);
  ASSERT_EQ(preview.pages.size(), 3u);
  for (size_t i = 0; i < preview.pages.size(); i++) {
    const thermalpreview::Page& receipt = preview.pages[i];
    EXPECT_EQ(receipt.family, thermalpreview::Family::EscPos);
    EXPECT_EQ(receipt.image.cols, 576);
    EXPECT_EQ(receipt.cuts, 1);
    EXPECT_EQ(receipt.cutKind, "partial");
    ExpectPdfPicture(receipt.image, "page " + std::to_string(i + 1));
  }
  EXPECT_EQ(RasterRuns(preview).size(), 3u);
  // "Page 1", "Page 2" and "Page 3": each receipt prints its own page.
  EXPECT_GT(cv::norm(preview.pages[0].image, preview.pages[1].image, cv::NORM_L1), 0);
  EXPECT_GT(cv::norm(preview.pages[1].image, preview.pages[2].image, cv::NORM_L1), 0);
}

// A PNG on the 58 mm model, with framing options given as -o: beeper once at
// document start, both cash drawers, no cut; error diffusion for the ramp.
TEST_F(PrintSystem, ReceiptPngWithFramingOptions) {
  std::string data =
      printJob("rastertothermal/escpos58.ppd", pngDocument(),
               {"-o", "OP_Beeper=3", "-o", "OP_CashDrawer=3", "-o", "OP_Cutter=0", "-o", "OP_ColorDither=1"});
  const std::string start = kInit + std::string("\x1b\x42\x03\x01", 4) + std::string("\x1b\x70\x00\x30\x30", 5) +
                            std::string("\x1b\x70\x01\x30\x30", 5);
  ASSERT_GE(data.size(), start.size());
  EXPECT_EQ(data.substr(0, start.size()), start);
  EXPECT_EQ(countOf(data, kCut), 0u);

  thermalpreview::Preview preview = DecodedCleanly(data);
  EXPECT_EQ(CommandCount(preview, "ESC B"), 1u);
  EXPECT_EQ(CommandCount(preview, "ESC p"), 2u);
  ASSERT_EQ(preview.pages.size(), 1u);
  EXPECT_EQ(preview.pages[0].cuts, 0);
  EXPECT_EQ(preview.pages[0].image.cols, 384);
  ExpectPngPicture(preview.pages[0].image);
}

// ESC/POS page mode on gap paper, chosen by -o on the 80 mm model: one
// page-mode page whose copies the copy command carries.
TEST_F(PrintSystem, ReceiptPageModeWithCopies) {
  std::string data = printJob("rastertothermal/escpos80.ppd", document("page-mode.pdf", makePdf(1)),
                              {"-n", "2", "-o", "OP_CommandMode=0", "-o", "OP_PaperType=1"});
  thermalpreview::Preview preview = DecodedCleanly(data);
  ASSERT_EQ(preview.pages.size(), 1u);
  const thermalpreview::Page& page = preview.pages[0];
  EXPECT_TRUE(page.pageMode);
  EXPECT_EQ(page.copies, 2);
  EXPECT_EQ(page.image.cols, 576);
  EXPECT_EQ(countOf(data, std::string("\x1f\x55\x38\x02\x0c", 5)), 1u);
  EXPECT_EQ(countOf(data, kCut), 0u);
  ExpectPdfPicture(page.image, "page-mode page");
}

// The label model prints a two-page PDF with copies in TSPL on its default
// 4 x 6 in labels: 812 x 1218 dots, which SIZE rounds up to whole
// millimetres at 8 dots each. ESC/POS framing must not appear.
TEST_F(PrintSystem, LabelPdfWithCopies) {
  std::string data = printJob("rastertothermal/tspl4in.ppd", document("labels.pdf", makePdf(2)),
                              {"-n", "2", "-o", "OP_PrintSpeedLabel=4", "-o", "OP_PrintDensityLabel=8"});
  EXPECT_EQ(data.find(kInit), std::string::npos);
  EXPECT_EQ(countOf(data, kCut), 0u);
  EXPECT_EQ(countOf(data, "SIZE 102 mm,153 mm\r\nGAP 2 mm,2 mm\r\n"), 2u);
  EXPECT_EQ(countOf(data, "SPEED 4\r\nDENSITY 8\r\n"), 2u);
  EXPECT_EQ(countOf(data, "PRINT 1,2\r\n"), 2u);

  thermalpreview::Preview preview = DecodedCleanly(data);
  ASSERT_EQ(preview.pages.size(), 2u);
  for (size_t i = 0; i < preview.pages.size(); i++) {
    const thermalpreview::Page& label = preview.pages[i];
    EXPECT_EQ(label.family, thermalpreview::Family::Tspl);
    EXPECT_EQ(label.labelWidthMm, 102);
    EXPECT_EQ(label.labelHeightMm, 153);
    EXPECT_EQ(label.gapMm, 2);
    EXPECT_EQ(label.sets, 1);
    EXPECT_EQ(label.copies, 2);
    ExpectPdfPicture(label.image, "label " + std::to_string(i + 1));
  }
}

// A label size chosen with -o media reaches the printer as SIZE: the
// 4 x 4 in label is 812 x 812 dots, and fit-to-page scales the page onto it.
TEST_F(PrintSystem, LabelSizeFromJobOption) {
  std::string data = printJob("rastertothermal/tspl4in.ppd", document("square-label.pdf", makePdf(1)),
                              {"-o", "media=4x4", "-o", "fit-to-page"});
  EXPECT_EQ(countOf(data, "SIZE 102 mm,102 mm\r\n"), 1u);
  EXPECT_EQ(countOf(data, "PRINT 1,1\r\n"), 1u);
  thermalpreview::Preview preview = DecodedCleanly(data);
  ASSERT_EQ(preview.pages.size(), 1u);
  EXPECT_EQ(preview.pages[0].labelWidthMm, 102);
  EXPECT_EQ(preview.pages[0].labelHeightMm, 102);
  EXPECT_EQ(preview.pages[0].copies, 1);
  ExpectPdfPicture(preview.pages[0].image, "4 x 4 in label");
}

// The 300-dpi label printer counts 12 dots to the millimetre: its 4 x 6 in
// label is 1200 x 1800 dots, SIZE 100 mm,150 mm in the printer's millimetres
// (at 8 dots it would claim a label 150 mm wide), and its bitmap rows are
// 1200 dots across.
TEST_F(PrintSystem, LabelAt300DpiHasItsRealSize) {
  std::string data = printJob("rastertothermal/tspl300.ppd", document("label-300dpi.pdf", makePdf(1)), {});
  EXPECT_EQ(countOf(data, "SIZE 100 mm,150 mm\r\nGAP 2 mm,2 mm\r\n"), 1u) << data.substr(0, 700);
  EXPECT_EQ(countOf(data, "PRINT 1,1\r\n"), 1u);
  const size_t bitmap = data.find("BITMAP 0,");
  ASSERT_NE(bitmap, std::string::npos);
  int x = -1, y = -1, bytesPerRow = -1, rows = -1;
  ASSERT_EQ(sscanf(data.c_str() + bitmap, "BITMAP %d,%d,%d,%d,", &x, &y, &bytesPerRow, &rows), 4);
  EXPECT_EQ(bytesPerRow, 150);
  EXPECT_GT(rows, 0);
  EXPECT_LE(y + rows, 1800);
}

// A job whose filter fails is not reported as printed: the queue's error
// policy aborts it, and the log names the filter's failure. A raster stream
// that ends after its sync word has no page the filter could print.
TEST_F(PrintSystem, FailingFilterAbortsTheJob) {
  int job = printFailingRaster(document("truncated.ras", "RaS3"));
  std::string log = cupsd_->jobLog(job);
  EXPECT_NE(log.find("[Job " + std::to_string(job) + "] The raster stream holds no readable page"), std::string::npos)
      << log;
}

// Raster formats the filter refuses (CMYK; RGB in planes instead of chunky
// pixels) end the job before the page with the filter's own error in the
// log, and no picture reaches the printer.
TEST_F(PrintSystem, RefusedRasterFormatAbortsTheJob) {
  cups_page_header2_t cmyk = thermaltest::MakePageHeader(64, 32, 32);
  cmyk.cupsColorSpace = CUPS_CSPACE_CMYK;
  cups_page_header2_t planar = thermaltest::MakePageHeader(64, 32, 8);
  planar.cupsColorSpace = CUPS_CSPACE_RGB;
  planar.cupsNumColors = 3;
  planar.cupsColorOrder = CUPS_ORDER_PLANAR;
  struct Case {
    const char* name;
    cups_page_header2_t header;
    const char* error;
  } cases[] = {{"cmyk.ras", cmyk, "Page 1: Unsupported raster format (color space 6, 8 bits per color)"},
               {"planar.ras", planar, "Page 1: Unsupported raster color order 2"}};
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    std::string raster = thermaltest::RasterStream({thermaltest::MakeFilledPage(refused.header, 0)});
    int job = printFailingRaster(document(refused.name, raster));
    std::string log = cupsd_->jobLog(job);
    EXPECT_NE(log.find("[Job " + std::to_string(job) + "] " + refused.error), std::string::npos) << log;
  }
  // The backend may have opened the connection; nothing of a page arrived.
  for (const std::string& received : printer_.waitForConnections(0, 0))
    EXPECT_TRUE(DecodedCleanly(received).pages.empty()) << received.size() << " bytes";
}

}  // namespace
