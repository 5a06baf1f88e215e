// End to end through the printer application: a server of its own on the
// loopback address (its own port, state file, spool folder and domain
// socket), printers added with the application's `add` subcommand printing
// over socket:// to loopback listeners, jobs sent with ipptool as PNG, JPEG,
// PWG raster (sgray_8 and black_1) and Apple raster. What the listeners
// receive is decoded with the preview decoder and checked: command family,
// pages, copies, framing and picture.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ThermalPreview.h"
#include "app_options.h"
#include "app_server.h"
#include "decoded_stream.h"
#include "loopback_server.h"
#include "printer_status.h"
#include "private_cupsd.h"
#include "run_command.h"
#include "models.h"
#include "options.h"

namespace fs = std::filesystem;

namespace {

// Bounds for a loaded machine and a sanitizer build (where the server runs
// several times slower): generous, never unlimited.
const int kJobSeconds = 60;  // a job's bytes reach the listener

using thermaltest::CommandCount;
using thermaltest::DecodedCleanly;
using thermaltest::RasterRuns;

// printer-make-and-model of a queue of a private scheduler.
std::string QueueMakeAndModel(const PrivateCupsd& cupsd, const std::string& queue) {
  std::string value;
  http_t* http = httpConnect2(cupsd.server().c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) return value;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-make-and-model");
  ipp_t* response = cupsDoRequest(http, request, "/");
  if (const char* text = ippGetString(ippFindAttribute(response, "printer-make-and-model", IPP_TAG_TEXT), 0, nullptr))
    value = text;
  ippDelete(response);
  httpClose(http);
  return value;
}

// The test picture: a frame 4 pixels wide along its edges (the outermost
// ink, so the ink's bounding box is the picture), a black bar across the
// top third, white below it, and a checkerboard of 8 x 4 cells starting
// with a black cell at the left, from half the height.
cv::Mat Picture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC1, cv::Scalar(255));
  cv::rectangle(picture, cv::Rect(0, 0, width, height), cv::Scalar(0), 8);
  cv::rectangle(picture, cv::Rect(0, 0, width, height / 3), cv::Scalar(0), cv::FILLED);
  const int cell = width / 8;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 8; ++column)
      if ((row + column) % 2 == 0)
        cv::rectangle(picture, cv::Rect(column * cell, height / 2 + row * cell, cell, cell), cv::Scalar(0), cv::FILLED);
  return picture;
}

// Checks a printed picture (width / height = aspect): the ink's bounding
// box keeps the proportions, the top third is black, the band below it
// white, the checkerboard's first cell black and its second white (neither
// mirrored nor turned).
void ExpectPicture(const cv::Mat& image, double aspect) {
  cv::Rect ink = cv::boundingRect(image == 0);
  ASSERT_GT(ink.area(), 0) << "nothing printed";
  EXPECT_NEAR(static_cast<double>(ink.width) / ink.height, aspect, 0.03 * aspect) << ink;
  auto share = [&](double x, double y, double w, double h) {
    cv::Rect r(ink.x + static_cast<int>(x * ink.width), ink.y + static_cast<int>(y * ink.height),
               static_cast<int>(w * ink.width), static_cast<int>(h * ink.height));
    return static_cast<double>(cv::countNonZero(image(r) == 0)) / r.area();
  };
  EXPECT_GT(share(0.05, 0.03, 0.9, 0.27), 0.97) << "bar";
  EXPECT_LT(share(0.05, 0.36, 0.9, 0.12), 0.02) << "white band";
  const double cellW = 1.0 / 8, cellH = cellW * aspect;
  EXPECT_GT(share(0.03, 0.5 + 0.01, cellW * 0.7, cellH * 0.7), 0.95) << "first cell";
  EXPECT_LT(share(cellW + 0.01, 0.5 + 0.01, cellW * 0.7, cellH * 0.7), 0.05) << "second cell";
}

// Writes a raster file of pages as wide as the media, the picture under
// the head's columns (from the left margin in dots). type: "sgray_8" or
// "black_1"; apple: Apple raster instead of PWG.
std::string WriteRaster(const std::string& path, const char* media, const char* type, int dpi, int left,
                        const cv::Mat& picture, int pages, bool apple) {
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG(media), type, dpi, dpi, "one-sided", "normal");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  cups_raster_t* raster = cupsRasterOpen(fd, apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
  for (int page = 0; page < pages; ++page) {
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      const bool oneBit = header.cupsBitsPerPixel == 1;
      std::fill(line.begin(), line.end(), oneBit ? 0x00 : 0xFF);
      for (int x = 0;
           y < static_cast<unsigned>(picture.rows) && x < picture.cols && left + x < static_cast<int>(header.cupsWidth);
           ++x) {
        if (picture.at<unsigned char>(static_cast<int>(y), x) >= 128) continue;
        const int column = left + x;
        if (oneBit)
          line[column / 8] |= static_cast<unsigned char>(0x80 >> (column % 8));
        else
          line[column] = 0;
      }
      cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  close(fd);
  return path;
}

class AppServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (findProgram("ipptool").empty()) return;
    server_ = new AppServer(THERMAL_APP_PATH);
    std::string error;
    if (!server_->Start(&error)) {
      ADD_FAILURE() << error;
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() { StopSuiteServer(server_); }
  void SetUp() override {
    if (findProgram("ipptool").empty()) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
    ASSERT_NE(server_, nullptr);
  }

  // A printer of the given driver printing to a new listener.
  std::unique_ptr<LoopbackListener> AddPrinter(const std::string& name, const std::string& driver) {
    return AddListenedPrinter(*server_, name, driver);
  }

  // The bytes of the first connection of a listener (one job).
  std::string Received(LoopbackListener& listener, size_t count = 1) {
    return ReceivedJob(*server_, listener, count, kJobSeconds);
  }

  std::string PngFile(int width, int height, const std::string& name) {
    std::string path = server_->root() + "/" + name;
    cv::imwrite(path, Picture(width, height));
    return path;
  }

  static AppServer* server_;
};
AppServer* AppServerTest::server_ = nullptr;

// Every model prints a PNG in its own command family, the picture where it
// belongs, with its document framing.
TEST_F(AppServerTest, PngOnEveryModel) {
  const std::string png = PngFile(240, 320, "picture.png");
  struct Case {
    const char* driver;
    thermalpreview::Family family;
  };
  for (const Case& c : std::vector<Case>{{"escpos58", thermalpreview::Family::EscPos},
                                         {"escpos80", thermalpreview::Family::EscPos},
                                         {"tspl4in", thermalpreview::Family::Tspl},
                                         {"tspl300", thermalpreview::Family::Tspl}}) {
    SCOPED_TRACE(c.driver);
    std::string name = std::string("png_") + c.driver;
    auto listener = AddPrinter(name, c.driver);
    // Labels are borderless: fit the picture on them rather than fill them.
    CommandResult sent = SendJob(*server_, name, png, "image/png", {"keyword print-scaling fit"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    ASSERT_EQ(preview.pages.size(), 1u);
    const thermalpreview::Page& page = preview.pages[0];
    EXPECT_EQ(page.family, c.family);
    if (std::string(c.driver) == "tspl300") {
      // The decoder draws labels at 8 dots to the millimetre: a 300-dpi
      // bitmap is clipped there, so only its size is checked.
      EXPECT_NEAR(page.labelWidthMm, 100, 1);  // 4 x 6 in is 1200 x 1800 dots, 100 x 150 mm of 12 dots
      EXPECT_NEAR(page.labelHeightMm, 150, 1);
      bool fullWidth = false;
      for (const auto& command : preview.commands)
        fullWidth = fullWidth || (command.name == "BITMAP" && command.meaning.find("1200 x") != std::string::npos);
      EXPECT_TRUE(fullWidth);
      continue;
    }
    ExpectPicture(page.image, 240.0 / 320.0);
    if (c.family == thermalpreview::Family::EscPos) {
      ASSERT_FALSE(preview.commands.empty());
      EXPECT_EQ(preview.commands.front().name, "ESC @");
      EXPECT_EQ(page.cuts, 1);  // receipts cut after every page by default
      EXPECT_LE(page.image.cols, c.driver == std::string("escpos58") ? 384 : 576);
    } else {
      EXPECT_NEAR(page.labelWidthMm, 102, 1);  // 4 x 6 in, the default label
      EXPECT_NEAR(page.labelHeightMm, 153, 1);
      EXPECT_GT(page.gapMm, 0);  // gap labels
    }
  }
}

// Copies are made once: PAPPL repeats a picture's page per copy, a raster
// job's page carries the count in the printer commands.
TEST_F(AppServerTest, CopiesAreNotMultipliedTwice) {
  const std::string png = PngFile(200, 120, "copies.png");
  cv::Mat picture = Picture(400, 240);
  const std::string pwg =
      WriteRaster(server_->root() + "/copies.pwg", "na_index-4x6_4x6in", "sgray_8", 203, 0, picture, 1, false);
  {
    auto listener = AddPrinter("copies_label_png", "tspl4in");
    ASSERT_EQ(SendJob(*server_, "copies_label_png", png, "image/png", {"integer copies 3"}).exitStatus, 0);
    thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    int printed = 0;
    for (const auto& page : preview.pages) printed += page.copies * page.sets;
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(CommandCount(preview, "PRINT"), 3u);
  }
  {
    auto listener = AddPrinter("copies_label_pwg", "tspl4in");
    CommandResult sent = SendJob(*server_, "copies_label_pwg", pwg, "image/pwg-raster", {"integer copies 3"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    ASSERT_EQ(preview.pages.size(), 1u);
    EXPECT_EQ(preview.pages[0].copies, 3);
    EXPECT_EQ(CommandCount(preview, "PRINT"), 1u);
  }
  {
    // Receipts: the bitmap three times either way; PAPPL's repeated picture
    // pages are cut one by one, a raster page's copies (as in the filter)
    // are one receipt cut once.
    const std::string receiptPwg =
        WriteRaster(server_->root() + "/copies80.pwg", "om_80x100mm_80x100mm", "sgray_8", 203, 32, picture, 1, false);
    for (const auto& [name, file, format] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"copies_receipt_png", png, "image/png"}, {"copies_receipt_pwg", receiptPwg, "image/pwg-raster"}}) {
      SCOPED_TRACE(name);
      auto listener = AddPrinter(name, "escpos80");
      ASSERT_EQ(SendJob(*server_, name, file, format, {"integer copies 3"}).exitStatus, 0);
      thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
      EXPECT_EQ(RasterRuns(preview).size(), 3u);
      const size_t pages = format == "image/png" ? 3 : 1;
      EXPECT_EQ(preview.pages.size(), pages);
      EXPECT_EQ(CommandCount(preview, "GS V"), pages);
    }
  }
}

// The formats clients send: pictures (PNG, JPEG) and raster pages as wide
// as the media (PWG raster in 8-bit gray and 1-bit black, Apple raster).
TEST_F(AppServerTest, EveryInputFormat) {
  const cv::Mat picture = Picture(384, 512);  // the 58 mm head's width
  const std::string dir = server_->root();
  cv::imwrite(dir + "/picture.jpg", picture);
  struct Case {
    const char* name;
    std::string file;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"jpeg", dir + "/picture.jpg", "image/jpeg"},
      {"sgray", WriteRaster(dir + "/sgray.pwg", "om_58x100mm_58x100mm", "sgray_8", 203, 40, picture, 1, false),
       "image/pwg-raster"},
      {"black", WriteRaster(dir + "/black.pwg", "om_58x100mm_58x100mm", "black_1", 203, 40, picture, 1, false),
       "image/pwg-raster"},
      {"urf", WriteRaster(dir + "/sgray.urf", "om_58x100mm_58x100mm", "sgray_8", 203, 40, picture, 1, true),
       "image/urf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("format_") + c.name;
    auto listener = AddPrinter(name, "escpos58");
    CommandResult sent = SendJob(*server_, name, c.file, c.format, {});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    ASSERT_EQ(preview.pages.size(), 1u);
    EXPECT_EQ(preview.pages[0].cuts, 1);
    EXPECT_EQ(preview.pages[0].image.cols, 384);
    ExpectPicture(preview.pages[0].image, 384.0 / 512.0);
    if (std::string(c.format) != "image/jpeg") {
      // Raster pages are printed dot for dot: the frame is the page's edge.
      cv::Rect ink = cv::boundingRect(preview.pages[0].image == 0);
      EXPECT_EQ(ink, cv::Rect(0, 0, 384, 512));
    }
  }
}

// Standard and vendor attributes of a job reach the printer commands.
TEST_F(AppServerTest, JobAttributesBecomeCommands) {
  const std::string png = PngFile(200, 120, "attributes.png");
  {
    // Labels: darkness, speed and continuous paper.
    auto listener = AddPrinter("attr_label", "tspl4in");
    CommandResult sent =
        SendJob(*server_, "attr_label", png, "image/png",
                {"integer print-darkness 50", "integer print-speed 10160", "keyword print-scaling fit",
                 "collection media-col { MEMBER keyword media-tracking continuous MEMBER collection media-size { "
                 "MEMBER integer x-dimension 10160 MEMBER integer y-dimension 5080 } }"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    const std::string data = Received(*listener);
    EXPECT_NE(data.find("DENSITY 8\r\n"), std::string::npos) << data.substr(0, 200);
    EXPECT_NE(data.find("SPEED 4\r\n"), std::string::npos);
    EXPECT_NE(data.find("GAP 0 mm,0 mm"), std::string::npos);
    thermalpreview::Preview preview = DecodedCleanly(data);
    ASSERT_EQ(preview.pages.size(), 1u);
    EXPECT_NEAR(preview.pages[0].labelWidthMm, 102, 1);  // 4 x 2 in
    EXPECT_NEAR(preview.pages[0].labelHeightMm, 51, 1);
  }
  {
    // Labels: black marks with their length in hundredths of a millimetre,
    // and the tear bar.
    auto listener = AddPrinter("attr_marks", "tspl4in");
    CommandResult sent = SendJob(*server_, "attr_marks", png, "image/png",
                                 {"integer label-gap-length 250", "keyword label-cutter tear",
                                  "collection media-col { MEMBER keyword media-tracking mark MEMBER collection "
                                  "media-size { MEMBER integer x-dimension 10160 MEMBER integer y-dimension 5080 } }"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    const std::string data = Received(*listener);
    EXPECT_NE(data.find("BLINE 2.5 mm,2 mm\r\nSET TEAR ON\r\nDIRECTION"), std::string::npos) << data.substr(0, 200);
    DecodedCleanly(data);
  }
  {
    // Receipts: cutter none, no cut (finishings none leaves the cut to the
    // cutter setting); the beeper and drawer at the start.
    auto listener = AddPrinter("attr_receipt", "escpos80");
    CommandResult sent = SendJob(*server_, "attr_receipt", png, "image/png",
                                 {"enum finishings 3", "keyword cutter none", "keyword beeper document-start",
                                  "keyword cash-drawer drawer-2", "keyword halftoning error-diffusion"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.output;
    thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    EXPECT_EQ(CommandCount(preview, "GS V"), 0u);
    EXPECT_EQ(CommandCount(preview, "ESC B"), 1u);
    EXPECT_EQ(CommandCount(preview, "ESC p"), 1u);
  }
  {
    // The printer's defaults apply to every job: set with `modify`.
    auto listener = AddPrinter("attr_defaults", "escpos58");
    CommandResult modified = server_->Client(
        {"modify", "-d", "attr_defaults", "-o", "cutter-default=none", "-o", "feed-page-end-default=0"});
    ASSERT_EQ(modified.exitStatus, 0) << modified.output;
    ASSERT_EQ(SendJob(*server_, "attr_defaults", png, "image/png", {}).exitStatus, 0);
    thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
    EXPECT_EQ(CommandCount(preview, "GS V"), 0u);
    EXPECT_EQ(CommandCount(preview, "ESC J"), 0u);
  }
}

// Documents the application cannot print are refused or end as aborted
// jobs, and the server goes on serving. PAPPL 1.3 accepts a Print-Job of
// any document-format and aborts the job when it has no filter for it;
// later versions refuse it with client-error-document-format-not-supported.
// A PDF without pages ends in the application's own PDF filter.
TEST_F(AppServerTest, BrokenDocumentsEndWithoutHarm) {
  auto listener = AddPrinter("refuse", "escpos58");
  const std::string pdf = server_->root() + "/document.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  const std::string garbage = server_->root() + "/garbage.pwg";
  std::ofstream(garbage) << "RaS2" << std::string(5000, '\x7f');
  struct Case {
    std::string file, format;
  };
  const std::vector<Case> cases = {
      {pdf, "application/pdf"}, {pdf, "application/octet-stream"}, {garbage, "image/pwg-raster"}};
  for (const Case& c : cases) {
    CommandResult sent = SendJob(*server_, "refuse", c.file, c.format, {},
                                 "successful-ok OR client-error-document-format-not-supported OR "
                                 "client-error-document-format-error");
    EXPECT_EQ(sent.exitStatus, 0) << c.format << ": " << sent.output;
    ASSERT_TRUE(server_->running()) << c.format;
  }
  // Every job that was accepted ended aborted, none completed.
  std::vector<int> states;
  for (int tries = 0; tries < kJobSeconds * 20; ++tries) {
    states = JobStates(*server_, "refuse");
    bool done = true;
    for (int state : states) done = done && state >= IPP_JSTATE_CANCELED;
    if (done) break;
    usleep(50 * 1000);
  }
  for (int state : states) EXPECT_EQ(state, IPP_JSTATE_ABORTED);
  // The printer still prints; what it received before is no page at all.
  ASSERT_EQ(SendJob(*server_, "refuse", PngFile(100, 100, "after.png"), "image/png", {}).exitStatus, 0);
  std::vector<std::string> received = listener->waitForConnections(states.size() + 1, kJobSeconds);
  ASSERT_EQ(received.size(), states.size() + 1);
  for (size_t i = 0; i + 1 < received.size(); ++i) EXPECT_TRUE(DecodedCleanly(received[i]).pages.empty());
  EXPECT_EQ(DecodedCleanly(received.back()).pages.size(), 1u);
}

// Identify-Printer makes a receipt printer beep: one beeper command.
TEST_F(AppServerTest, IdentifyBeeps) {
  auto listener = AddPrinter("identify", "escpos58");
  CommandResult identified =
      RunIppTest(*server_, server_->PrinterUri("identify"),
                 "{\n OPERATION Identify-Printer\n GROUP operation-attributes-tag\n"
                 " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                 " ATTR uri printer-uri $uri\n ATTR keyword identify-actions sound\n STATUS successful-ok\n}\n");
  ASSERT_EQ(identified.exitStatus, 0) << identified.output;
  EXPECT_EQ(Received(*listener), std::string("\x1b\x42\x03\x01", 4));
}

// An idle printer is asked for its status when a client reads its
// attributes; what it answers becomes printer-state-reasons. This printer
// answers one ESC/POS real-time status request with "paper end" and is
// silent afterwards (its port closes), which keeps the reasons it gave.
TEST_F(AppServerTest, PaperOutFromTheRealTimeStatus) {
  LoopbackServer printer(ServerScript{6, std::string("\x12\x72", 2), false});
  std::string output;
  ASSERT_TRUE(server_->AddPrinter("status", "escpos58", printer.Port(), &output)) << output;
  std::vector<std::string> reasons;
  for (int tries = 0; tries < 120; ++tries) {
    reasons = PrinterStateReasons(*server_, "status");
    if (std::find(reasons.begin(), reasons.end(), "media-empty") != reasons.end()) break;
    usleep(250 * 1000);
  }
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "media-empty"), reasons.end()) << server_->Log();
  EXPECT_EQ(std::find(reasons.begin(), reasons.end(), "media-low"), reasons.end());
  EXPECT_EQ(printer.Request(), ThermalStatusRequest(THERMAL_FAMILY_STANDARD));
}

// CUPS prints a PDF through the application: a private scheduler with a
// driverless "everywhere" queue pointing at one of its printers turns the
// sample PDF into raster and sends it over IPP.
TEST_F(AppServerTest, PdfThroughACupsEverywhereQueue) {
  const std::string missing = PrivateCupsd::missingParts();
  if (!missing.empty()) GTEST_SKIP() << "missing for a private cupsd:" << missing;
  auto listener = AddPrinter("everywhere", "escpos58");
  PrivateCupsd cupsd(RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd");
  std::string error;
  ASSERT_TRUE(cupsd.start(&error)) << error;
  CommandResult added = cupsd.addQueue("driverless", "everywhere", server_->PrinterUri("everywhere"));
  ASSERT_EQ(added.exitStatus, 0) << added.output;
  // The scheduler makes the queue's PPD from the printer's attributes after
  // lpadmin returns; meanwhile the queue is a raw one ("Local Raw Printer")
  // that would send the PDF as it is.
  std::string makeAndModel;
  for (int tries = 0; tries < kJobSeconds * 4; ++tries) {
    makeAndModel = QueueMakeAndModel(cupsd, "driverless");
    if (!makeAndModel.empty() && makeAndModel != "Local Raw Printer") break;
    usleep(250 * 1000);
  }
  ASSERT_NE(makeAndModel.find("IPP Everywhere"), std::string::npos) << makeAndModel;
  std::string output;
  const int job = cupsd.print("driverless", std::string(THERMAL_SOURCE_DIR) + "/samples/sample.pdf", {}, &output);
  ASSERT_GT(job, 0) << output;
  EXPECT_EQ(cupsd.waitForJob(job, kJobSeconds), IPP_JSTATE_COMPLETED) << cupsd.jobLog(job);
  thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
  ASSERT_GE(preview.pages.size(), 1u) << cupsd.jobLog(job) << server_->Log();
  const cv::Mat& page = preview.pages[0].image;
  EXPECT_EQ(static_cast<unsigned>(page.cols), ThermalFindModel("escpos58")->headDots);
  EXPECT_GT(cv::countNonZero(page == 0), 1000);  // the sample's text and pictures
}

// Two printers print at the same time in one process: both streams are
// complete and each holds its own job.
TEST_F(AppServerTest, TwoPrintersAtOnce) {
  auto receipt = AddPrinter("both_receipt", "escpos80");
  auto label = AddPrinter("both_label", "tspl4in");
  const cv::Mat picture = Picture(576, 768);
  const std::string receiptFile =
      WriteRaster(server_->root() + "/both80.pwg", "om_80x297mm_80x297mm", "sgray_8", 203, 32, picture, 3, false);
  const std::string labelFile = WriteRaster(server_->root() + "/both4x6.pwg", "na_index-4x6_4x6in", "sgray_8", 203, 0,
                                            Picture(812, 1083), 3, false);
  CommandResult first, second;
  std::thread a([&] { first = SendJob(*server_, "both_receipt", receiptFile, "image/pwg-raster", {}); });
  std::thread b([&] { second = SendJob(*server_, "both_label", labelFile, "image/pwg-raster", {}); });
  a.join();
  b.join();
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  ASSERT_EQ(second.exitStatus, 0) << second.output;
  thermalpreview::Preview receipts = DecodedCleanly(Received(*receipt));
  thermalpreview::Preview labels = DecodedCleanly(Received(*label));
  ASSERT_EQ(receipts.pages.size(), 3u);
  ASSERT_EQ(labels.pages.size(), 3u);
  for (const auto& page : receipts.pages) {
    EXPECT_EQ(page.family, thermalpreview::Family::EscPos);
    ExpectPicture(page.image, 576.0 / 768.0);
  }
  for (const auto& page : labels.pages) {
    EXPECT_EQ(page.family, thermalpreview::Family::Tspl);
    ExpectPicture(page.image, 812.0 / 1083.0);
  }
}

// How many pages the server's drivers have started so far (the driver logs
// each at debug level).
size_t PagesStarted(const AppServer& server) {
  std::istringstream log(server.Log());
  size_t count = 0;
  for (std::string line; std::getline(log, line);)
    count += line.find("] Page ") != std::string::npos && line.find(" started: ") != std::string::npos;
  return count;
}

// A job cancelled in the middle of a page still ends with the printer's
// closing commands: the page printed as far as it came, then its feed and
// cut. The cancel is sent once the driver has started the page, whatever
// the machine's speed.
TEST_F(AppServerTest, CancelDuringAPageSendsTheClosingCommands) {
  auto listener = AddPrinter("cancel", "escpos58");
  const size_t pagesBefore = PagesStarted(*server_);
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG("om_58x297mm_58x297mm"), "sgray_8", 203, 203, "one-sided", "normal");
  auto connect = [&] {
    return std::unique_ptr<http_t, void (*)(http_t*)>(
        httpConnect2("127.0.0.1", server_->port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr),
        httpClose);
  };
  auto http = connect();
  ASSERT_NE(http, nullptr);
  const std::string uri = server_->PrinterUri("cancel");
  std::unique_ptr<ipp_t, void (*)(ipp_t*)> request(ippNewRequest(IPP_OP_PRINT_JOB), ippDelete);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
  ASSERT_EQ(cupsSendRequest(http.get(), request.get(), "/ipp/print/cancel", CUPS_LENGTH_VARIABLE),
            HTTP_STATUS_CONTINUE);
  cups_raster_t* raster = cupsRasterOpenIO(
      [](void* ctx, unsigned char* data, size_t length) -> ssize_t {
        return cupsWriteRequestData(static_cast<http_t*>(ctx), reinterpret_cast<const char*>(data), length) ==
                       HTTP_STATUS_CONTINUE
                   ? static_cast<ssize_t>(length)
                   : -1;
      },
      http.get(), CUPS_RASTER_WRITE_PWG);
  ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
  std::vector<unsigned char> black(header.cupsBytesPerLine, 0);
  for (int y = 0; y < 300; ++y) cupsRasterWritePixels(raster, black.data(), header.cupsBytesPerLine);
  httpFlushWrite(http.get());

  // The page is open once the driver has started it; then cancel the job
  // (the printer's only one).
  bool started = false;
  for (int tries = 0; tries < kJobSeconds * 20 && !(started = PagesStarted(*server_) > pagesBefore); ++tries)
    usleep(50 * 1000);
  ASSERT_TRUE(started) << server_->Log();
  auto other = connect();
  ASSERT_NE(other, nullptr);
  ipp_t* jobs = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(jobs, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_t* response = cupsDoRequest(other.get(), jobs, "/ipp/print/cancel");
  const int jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  ippDelete(response);
  ASSERT_NE(jobId, 0);
  ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippDelete(cupsDoRequest(other.get(), cancel, "/ipp/print/cancel"));
  EXPECT_EQ(cupsLastError(), IPP_STATUS_OK) << cupsLastErrorString();

  // The rest of the page and a second page would follow; the job is gone.
  for (int y = 0; y < 100; ++y) cupsRasterWritePixels(raster, black.data(), header.cupsBytesPerLine);
  cupsRasterClose(raster);
  ippDelete(cupsGetResponse(http.get(), "/ipp/print/cancel"));

  thermalpreview::Preview preview = DecodedCleanly(Received(*listener));
  ASSERT_EQ(preview.pages.size(), 1u);
  EXPECT_EQ(preview.pages[0].cuts, 1);        // the page's closing cut
  EXPECT_EQ(preview.pages[0].feedRows, 150);  // and its feed
  // The lines that arrived before the cancel are black, the page ends there.
  const cv::Rect ink = cv::boundingRect(preview.pages[0].image == 0);
  EXPECT_EQ(ink.y, 0);
  EXPECT_GT(ink.height, 0);
  EXPECT_LE(ink.height, 400);
  EXPECT_EQ(cv::countNonZero(preview.pages[0].image(ink) != 0), 0);
}

// --help lists every printer option of the application with the values it
// takes, as the user types them.
TEST(AppCommandLine, HelpListsEveryPrinterOption) {
  const CommandResult help = runCommand({THERMAL_APP_PATH, "--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.output;
  for (const ThermalOption* entry : AppAttributeOptions()) {
    const ThermalOption& option = *entry;
    SCOPED_TRACE(option.ippName);
    std::string values;
    if (option.kind == ThermalOptionKind::Range)
      values = std::to_string(option.minValue) + ".." + std::to_string(option.maxValue);
    for (int choice = option.minValue; option.kind != ThermalOptionKind::Range && choice <= option.maxValue; ++choice)
      values += std::string(choice > option.minValue ? "|" : "") + ThermalOptionKeyword(option, choice);
    EXPECT_NE(help.output.find(std::string("-o ") + option.ippName + "=" + values + "\n"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find(option.label), std::string::npos);
  }
  EXPECT_NE(help.output.find("cutter=none|page|document"), std::string::npos);
}

// The state file keeps the printers and their defaults across a restart;
// the drivers subcommand lists the four models without touching any state.
TEST(AppServerState, PrintersSurviveARestart) {
  if (findProgram("ipptool").empty()) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
  AppServer server(THERMAL_APP_PATH);
  std::string error, output;
  ASSERT_TRUE(server.Start(&error)) << error;
  std::unique_ptr<LoopbackListener> listener = StatusIgnoringListener();
  ASSERT_TRUE(server.AddPrinter("kept", "tspl300", listener->port(), &output)) << output;
  ASSERT_EQ(server.Client({"modify", "-d", "kept", "-o", "halftoning-default=error-diffusion"}).exitStatus, 0);
  EXPECT_EQ(server.Stop(), 0) << server.Log();
  ASSERT_TRUE(server.Start(&error)) << error;
  CommandResult printers = server.Client({"printers"});
  EXPECT_NE(printers.output.find("kept"), std::string::npos) << printers.output;
  CommandResult kept = RunIppTest(
      server, server.PrinterUri("kept"),
      "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
      " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
      " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes halftoning-default,printer-make-and-model\n"
      " STATUS successful-ok\n EXPECT halftoning-default WITH-VALUE error-diffusion\n"
      " EXPECT printer-make-and-model WITH-VALUE \"Generic TSPL 4inch Label Printer 300 dpi\"\n}\n");
  EXPECT_EQ(kept.exitStatus, 0) << kept.output;
  EXPECT_EQ(server.Stop(), 0) << server.Log();

  const auto before = std::distance(fs::directory_iterator(server.root()), fs::directory_iterator());
  CommandResult drivers = server.Client({"drivers"});
  EXPECT_EQ(drivers.exitStatus, 0);
  for (const char* driver : {"escpos58 ", "escpos80 ", "tspl4in ", "tspl300 "})
    EXPECT_NE(drivers.output.find(driver), std::string::npos) << drivers.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(server.root()), fs::directory_iterator()), before);
}

// The shutdown subcommand stops the server within a few seconds: PAPPL
// notices the request only when its main loop wakes up, which the
// application's one-second timer makes happen.
TEST(AppServerState, ShutdownSubcommandIsPrompt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "PAPPL 1.3.1 deletes its system while the subcommand's connection is still served; "
                  "AddressSanitizer reports the thread's later logging as a use-after-free inside PAPPL";
#endif
  AppServer server(THERMAL_APP_PATH);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(server.StopWithSubcommand(), 0) << server.Log();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_LT(seconds, 8.0);  // PAPPL alone wakes up every 30 s
}

}  // namespace
