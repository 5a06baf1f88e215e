// The barcode check on codes drawn as a page would carry them: zbar reads
// them at every module width a label uses, the quick survey of a source page
// finds what a full scan finds, and a print that lost a code (or holds it
// mirrored, turned or shifted) is judged as a full scan of the print judges it.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "BarcodeCheck.h"
#include "barcodes.h"

using thermalbarcodes::Barcode;
using thermalbarcodes::CheckPrintedPage;
using thermalbarcodes::Describe;
using thermalbarcodes::FindBarcodes;
using thermalbarcodes::LostBarcodes;
using thermalbarcodes::PageCheck;

namespace {

enum class Kind { Code128, Ean13, Qr };

// One code to draw: kind, data, module width in dots, bar height.
struct CodeSpec {
  Kind kind;
  std::string data;
  double module;
  int height;
};

// The symbology zbar names a code of this kind by.
std::string Symbology(Kind kind) {
  return kind == Kind::Code128 ? "CODE-128" : kind == Kind::Ean13 ? "EAN-13" : "QR-Code";
}

// Draws a code at (x, y) and returns where it went.
cv::Rect Draw(cv::Mat& page, const CodeSpec& code, double x, int y) {
  switch (code.kind) {
    case Kind::Code128:
      return thermaltest::DrawCode128(page, code.data, x, y, code.module, code.height);
    case Kind::Ean13:
      return thermaltest::DrawEan13(page, code.data, x, y, code.module, code.height);
    default:
      return thermaltest::DrawQr(page, code.data, x, y, code.module);
  }
}

// "SYMBOLOGY data" of each code, for readable comparisons.
std::vector<std::string> Names(const std::vector<Barcode>& codes) {
  std::vector<std::string> names;
  for (const Barcode& code : codes) names.push_back(code.symbology + " " + code.data);
  return names;
}

// The same names in sorted order.
std::vector<std::string> SortedNames(const std::vector<Barcode>& codes) {
  std::vector<std::string> names = Names(codes);
  std::sort(names.begin(), names.end());
  return names;
}

// Lines of text and a noisy photo-like ramp: what surrounds the codes on a
// label, and what the survey must not take for codes nor let hide them.
void DrawSurroundings(cv::Mat& page, int textTop, int photoTop) {
  cv::RNG rng(5);
  for (int y = textTop; y < textTop + 120; y += 30)
    cv::putText(page, "SHIP TO: ACME 1234 MAIN ST", cv::Point(16, y), cv::FONT_HERSHEY_SIMPLEX, 0.8, 0, 2);
  cv::Mat photo = page(cv::Rect(16, photoTop, page.cols - 32, 160));
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols; ++x)
      photo.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(64 + x * 128 / photo.cols + rng.gaussian(12));
}

// A 4 x 6 inch label at 203 dpi with a shipping code, a tracking QR code, a
// product code, text and a photo.
cv::Mat ShippingLabel() {
  cv::Mat page(1218, 832, CV_8UC1, cv::Scalar(255));
  DrawSurroundings(page, 40, 1000);
  thermaltest::DrawCode128(page, "1Z999AA10123456784", 40, 200, 3, 140);
  thermaltest::DrawQr(page, "https://example.com/t?1Z999AA10123456784", 500, 420, 4.5);
  thermaltest::DrawEan13(page, "4006381333931", 40, 460, 2.5, 110);
  return page;
}

// The page as a printer without gray prints it: dots where it is darker than mid-gray.
cv::Mat Thresholded(const cv::Mat& gray) {
  cv::Mat dots;
  cv::threshold(gray, dots, 127, 255, cv::THRESH_BINARY);
  return dots;
}

// Every code kind at the module widths a person prints, whole and
// fractional (gray edges), down to 8-dot bars and 2-dot QR modules.
const CodeSpec kCodes[] = {
    {Kind::Code128, "ABC-123", 1, 8},
    {Kind::Code128, "Hello, label!", 1.5, 24},
    {Kind::Code128, "PARCEL 0042", 2.3, 60},
    {Kind::Code128, "x", 4, 40},
    {Kind::Ean13, "590123412345", 1, 40},
    {Kind::Ean13, "4006381333931", 1.7, 12},
    {Kind::Ean13, "9780201379624", 3, 80},
    {Kind::Qr, "https://example.com/a?b=c", 2, 0},
    {Kind::Qr, "WIFI:S:shop;T:WPA;P:secret;;", 2.6, 0},
    {Kind::Qr, std::string(300, 'Q'), 3, 0},
    {Kind::Qr, "tiny", 6.25, 0},
};

}  // namespace

TEST(BarcodeCheck, FindsEachCodeAtEveryModuleWidthWhereItWasDrawn) {
  for (const CodeSpec& spec : kCodes) {
    SCOPED_TRACE(Symbology(spec.kind) + " " + spec.data.substr(0, 20) + " module " + std::to_string(spec.module));
    cv::Mat page(700, 832, CV_8UC1, cv::Scalar(255));
    cv::Rect drawn = Draw(page, spec, 60, 80);
    std::vector<Barcode> codes = FindBarcodes(page);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].symbology, Symbology(spec.kind));
    EXPECT_EQ(codes[0].data, spec.data + (spec.kind == Kind::Ean13 && spec.data.size() == 12
                                              ? std::string(1, thermaltest::Ean13CheckDigit(spec.data))
                                              : ""));
    EXPECT_EQ((codes[0].box & drawn), codes[0].box) << "found outside the drawing";
    EXPECT_GE(codes[0].box.width, drawn.width / 2);
  }
}

TEST(BarcodeCheck, SurveyOfASourcePageFindsWhatAFullScanFinds) {
  // Each code alone among text and a photo, upright and turned on its side,
  // then the whole label: the quick survey must miss none.
  for (const CodeSpec& spec : kCodes) {
    for (bool turned : {false, true}) {
      SCOPED_TRACE(Symbology(spec.kind) + " module " + std::to_string(spec.module) + (turned ? " turned" : ""));
      cv::Mat page(1218, 832, CV_8UC1, cv::Scalar(255));
      DrawSurroundings(page, 40, 1000);
      Draw(page, spec, 100, 400);
      if (turned) cv::rotate(page, page, cv::ROTATE_90_CLOCKWISE);
      std::vector<Barcode> full = FindBarcodes(page);
      ASSERT_EQ(full.size(), 1u);
      PageCheck check = CheckPrintedPage(page, page);
      EXPECT_EQ(SortedNames(check.source), SortedNames(full));
      EXPECT_TRUE(check.lost.empty());
    }
  }
  cv::Mat label = ShippingLabel();
  EXPECT_EQ(SortedNames(CheckPrintedPage(label, Thresholded(label)).source), SortedNames(FindBarcodes(label)));
  EXPECT_EQ(FindBarcodes(label).size(), 3u);
}

TEST(BarcodeCheck, PrintsThatLostCodesAreCaughtAndMovedOnesAreNot) {
  cv::Mat label = ShippingLabel();
  cv::Mat print = Thresholded(label);
  cv::Mat shifted = cv::Mat(print.size(), CV_8UC1, cv::Scalar(255));
  print(cv::Rect(0, 0, print.cols - 30, print.rows - 20))
      .copyTo(shifted(cv::Rect(30, 20, print.cols - 30, print.rows - 20)));
  cv::Mat mirrored, turned, blank(print.size(), CV_8UC1, cv::Scalar(255)), broken = print.clone();
  cv::flip(print, mirrored, 1);
  cv::flip(print, turned, -1);
  // A white streak down the Code 128 (a dead heating dot row would leave
  // one across every bar): its middle bars are gone.
  broken(cv::Rect(300, 150, 40, 260)).setTo(255);

  struct Case {
    const char* name;
    cv::Mat printed;
    std::vector<std::string> lost;
  };
  const std::vector<Case> cases = {
      {"as printed", print, {}},
      {"shifted by the margins", shifted, {}},
      {"mirrored", mirrored, {}},
      {"turned 180 degrees", turned, {}},
      {"bars destroyed", broken, {"CODE-128 1Z999AA10123456784"}},
      {"nothing printed",
       blank,
       {"CODE-128 1Z999AA10123456784", "QR-Code https://example.com/t?1Z999AA10123456784", "EAN-13 4006381333931"}},
  };
  std::vector<Barcode> source = FindBarcodes(label);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected = c.lost;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedNames(LostBarcodes(source, FindBarcodes(c.printed))), expected);
    EXPECT_EQ(SortedNames(CheckPrintedPage(label, c.printed).lost), expected);
  }
}

TEST(BarcodeCheck, ThreadsCheckPagesAtTheSameTime) {
  // Each thread keeps its own scanner and buffers: checks running side by
  // side, one finding a lost code and one not, give what one alone gives.
  cv::Mat label = ShippingLabel();
  cv::Mat print = Thresholded(label);
  cv::Mat broken = print.clone();
  broken(cv::Rect(300, 150, 40, 260)).setTo(255);
  std::vector<std::vector<std::string>> lost(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < lost.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        lost[t] = SortedNames(CheckPrintedPage(label, t % 2 ? broken : print).lost);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < lost.size(); ++t) {
    EXPECT_EQ(lost[t], t % 2 ? std::vector<std::string>{"CODE-128 1Z999AA10123456784"} : std::vector<std::string>{});
  }
}

TEST(BarcodeCheck, ACodePrintedTwiceMustBeFoundTwice) {
  cv::Mat page(900, 832, CV_8UC1, cv::Scalar(255));
  thermaltest::DrawCode128(page, "SAME-CODE", 60, 60, 2, 80);
  thermaltest::DrawCode128(page, "SAME-CODE", 60, 400, 2, 80);
  thermaltest::DrawQr(page, "twin", 80, 650, 3);
  thermaltest::DrawQr(page, "twin", 500, 650, 3);
  std::vector<Barcode> source = FindBarcodes(page);
  std::vector<std::string> names = SortedNames(source);
  EXPECT_EQ(names,
            (std::vector<std::string>{"CODE-128 SAME-CODE", "CODE-128 SAME-CODE", "QR-Code twin", "QR-Code twin"}));

  cv::Mat oneLeft = page.clone();
  oneLeft(cv::Rect(0, 380, 832, 130)).setTo(255);    // the second bar code
  oneLeft(cv::Rect(480, 620, 300, 150)).setTo(255);  // the second QR code
  std::vector<std::string> expected = {"CODE-128 SAME-CODE", "QR-Code twin"};
  EXPECT_EQ(SortedNames(LostBarcodes(source, FindBarcodes(oneLeft))), expected);
  EXPECT_EQ(SortedNames(CheckPrintedPage(page, oneLeft).lost), expected);
  EXPECT_TRUE(CheckPrintedPage(page, page).lost.empty());
}

TEST(BarcodeCheck, LostBarcodesMatchesBySymbologyAndDataInSourceOrder) {
  auto code = [](const char* symbology, const char* data) { return Barcode{symbology, data, cv::Rect(1, 2, 3, 4)}; };
  std::vector<Barcode> source = {code("CODE-128", "A"), code("QR-Code", "A"), code("CODE-128", "A"),
                                 code("EAN-13", "4006381333931")};
  // Position never matters; the symbology does; each printed code counts once.
  std::vector<Barcode> printed = {Barcode{"CODE-128", "A", cv::Rect(500, 500, 9, 9)}, code("EAN-13", "4006381333931"),
                                  code("CODE-39", "A")};
  EXPECT_EQ(Names(LostBarcodes(source, printed)), (std::vector<std::string>{"QR-Code A", "CODE-128 A"}));
  EXPECT_TRUE(LostBarcodes({}, printed).empty());
  EXPECT_EQ(LostBarcodes(source, {}).size(), source.size());
}

TEST(BarcodeCheck, DescribeKeepsAHostileCodeOnOneQuotedLine) {
  struct Case {
    std::string data;
    std::string shown;
  };
  const Case cases[] = {
      {"https://example.com/?a=1", "\"https://example.com/?a=1\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"line\nSTATE: +paused\r\x1b[2J", "\"line\\x0ASTATE: +paused\\x0D\\x1B[2J\""},
      {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC\""},                      // UTF-8 stays
      {"bad \xC3 \xFF", "\"bad \\xC3 \\xFF\""},  // malformed does not
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xAE"
       "c\xC2\x85",
       "\"a\\xE2\\x80\\xA8b\\xE2\\x80\\xAEc\\xC2\\x85\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Barcode{"QR-Code", c.data, cv::Rect(120, 340, 200, 210)}),
              "QR-Code " + c.shown + " at 120,340 200x210");
  }
  std::string longText = Describe(Barcode{"QR-Code", std::string(1000, 'x'), cv::Rect()});
  EXPECT_LT(longText.size(), 300u);
  EXPECT_NE(longText.find("... (1000 bytes)"), std::string::npos) << longText;

  // A real code with a hostile payload, read back from the page.
  cv::Mat page(300, 300, CV_8UC1, cv::Scalar(255));
  thermaltest::DrawQr(page, "ok\nERROR: \x1b]0;owned\x07", 40, 40, 4);
  std::vector<Barcode> codes = FindBarcodes(page);
  ASSERT_EQ(codes.size(), 1u);
  std::string line = Describe(codes[0]);
  EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      << line;
  EXPECT_EQ(line.rfind("QR-Code \"ok\\x0AERROR: \\x1B]0;owned\\x07\" at ", 0), 0u) << line;
}

TEST(BarcodeCheck, PicturesZbarCannotReadGiveNoCodes) {
  cv::Mat page(300, 400, CV_8UC1, cv::Scalar(255));
  thermaltest::DrawCode128(page, "COLOUR", 20, 20, 2, 60);
  cv::Mat colour;
  cv::cvtColor(page, colour, cv::COLOR_GRAY2BGR);
  EXPECT_TRUE(FindBarcodes(colour).empty());
  EXPECT_TRUE(FindBarcodes(cv::Mat()).empty());
  EXPECT_TRUE(CheckPrintedPage(colour, page).source.empty());
  // A print that cannot be read has lost every code of its source.
  EXPECT_EQ(Names(CheckPrintedPage(page, colour).lost), (std::vector<std::string>{"CODE-128 COLOUR"}));
  // A view into a larger picture is read as the part it shows, in its own coordinates.
  std::vector<Barcode> part = FindBarcodes(page(cv::Rect(10, 10, 380, 200)));
  ASSERT_EQ(part.size(), 1u);
  EXPECT_LT(part[0].box.x, 30);
}
