// Barcode encoders and drawing with exact area coverage.
#include "barcodes.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace thermaltest {

namespace {

// Bar and space widths of the 107 Code 128 symbols (start A, B, C at 103 to
// 105, stop at 106), bar first.
const char* const kCode128Widths[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
constexpr int kCode128StartB = 104;
constexpr int kCode128Stop = 106;

// EAN-13 left-hand odd-parity (L) digit patterns; G is R reversed, R is L inverted.
const char* const kEanLeftOdd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                     "0110001", "0101111", "0111011", "0110111", "0001011"};
// Which of the six left digits take even parity (G), by the first digit.
const char* const kEanParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                    "LGGLLG", "LGGGLG", "LGLGGL", "LGLGLG", "LGGLGL"};

// Appends the bars and spaces of one width string (bar first).
void AppendWidths(std::vector<bool>& modules, const char* widths) {
  bool bar = true;
  for (const char* w = widths; *w; ++w, bar = !bar) modules.insert(modules.end(), *w - '0', bar);
}

// Appends a 7-module pattern of '0' and '1'.
void AppendPattern(std::vector<bool>& modules, const std::string& pattern) {
  for (char c : pattern) modules.push_back(c == '1');
}

// How much of each of count pixels, from pixel first on, the modules
// [start + i * size, start + (i + 1) * size) cover: a count x modules matrix.
cv::Mat Overlaps(double start, double size, int modules, int first, int count) {
  cv::Mat overlap(count, modules, CV_64F, cv::Scalar(0));
  for (int i = 0; i < modules; ++i) {
    double from = start + i * size, to = from + size;
    int lo = std::max(first, static_cast<int>(std::floor(from)));
    int hi = std::min(first + count - 1, static_cast<int>(std::ceil(to)) - 1);
    for (int p = lo; p <= hi; ++p)
      overlap.at<double>(p - first, i) = std::max(0.0, std::min<double>(to, p + 1) - std::max<double>(from, p));
  }
  return overlap;
}

// The pixel span [first, end) that modules of size from start, with quiet
// modules on either side, touch on an axis of length limit; empty when none.
void PixelSpan(double start, double size, int modules, int quiet, int limit, int& first, int& end) {
  first = std::max(0, static_cast<int>(std::floor(start - quiet * size)));
  end = std::min(limit, static_cast<int>(std::ceil(start + (modules + quiet) * size)));
  if (end < first) end = first;
}

// Paints coverage (0 paper .. 1 black) as gray onto the page at box.
void PaintCoverage(cv::Mat& page, const cv::Rect& box, const cv::Mat& coverage) {
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x)
      page.at<unsigned char>(box.y + y, box.x + x) =
          cv::saturate_cast<unsigned char>(std::lround(255.0 * (1.0 - coverage.at<double>(y, x))));
}

}  // namespace

// Start B, the characters, the modulo-103 check symbol, stop.
std::vector<bool> Code128Modules(const std::string& text) {
  std::vector<bool> modules;
  AppendWidths(modules, kCode128Widths[kCode128StartB]);
  long long sum = kCode128StartB;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) throw std::invalid_argument("Code 128 set B holds printable ASCII only");
    AppendWidths(modules, kCode128Widths[c - 32]);
    sum += static_cast<long long>(i + 1) * (c - 32);
  }
  AppendWidths(modules, kCode128Widths[sum % 103]);
  AppendWidths(modules, kCode128Widths[kCode128Stop]);
  return modules;
}

// Weights 1 and 3 from the left over the first twelve digits.
char Ean13CheckDigit(const std::string& twelveDigits) {
  int sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += (twelveDigits[i] - '0') * (i % 2 ? 3 : 1);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Start guard, six left digits in the parity of the first, centre guard,
// six right digits, end guard.
std::vector<bool> Ean13Modules(const std::string& digits) {
  bool allDigits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!allDigits || (digits.size() != 12 && digits.size() != 13))
    throw std::invalid_argument("EAN-13 needs 12 or 13 digits");
  std::string code = digits.substr(0, 12) + Ean13CheckDigit(digits);
  if (digits.size() == 13 && digits[12] != code[12]) throw std::invalid_argument("EAN-13 check digit is wrong");
  std::vector<bool> modules;
  AppendPattern(modules, "101");
  for (int i = 1; i <= 6; ++i) {
    std::string odd = kEanLeftOdd[code[i] - '0'];
    std::string pattern = odd;
    if (kEanParity[code[0] - '0'][i - 1] == 'G') {
      for (char& c : pattern) c = c == '1' ? '0' : '1';
      std::reverse(pattern.begin(), pattern.end());
    }
    AppendPattern(modules, pattern);
  }
  AppendPattern(modules, "01010");
  for (int i = 7; i <= 12; ++i) {
    std::string pattern = kEanLeftOdd[code[i] - '0'];
    for (char& c : pattern) c = c == '1' ? '0' : '1';
    AppendPattern(modules, pattern);
  }
  AppendPattern(modules, "101");
  return modules;
}

// libqrencode's matrix holds flags; bit 0 is the module's colour.
cv::Mat QrModules(const std::string& text) {
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
  if (!code) throw std::runtime_error("libqrencode cannot encode the text");
  cv::Mat modules(code->width, code->width, CV_8UC1);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) modules.at<unsigned char>(y, x) = code->data[y * code->width + x] & 1;
  return modules;
}

// Each column's gray is the share of it that bars cover.
cv::Rect DrawBars(cv::Mat& page, const std::vector<bool>& modules, double left, int top, double moduleDots, int height,
                  int quietModules) {
  int n = static_cast<int>(modules.size());
  int first = 0, end = 0;
  PixelSpan(left, moduleDots, n, quietModules, page.cols, first, end);
  cv::Rect box = cv::Rect(first, top, end - first, height) & cv::Rect(0, 0, page.cols, page.rows);
  if (box.empty()) return box;
  cv::Mat dark(n, 1, CV_64F);
  for (int i = 0; i < n; ++i) dark.at<double>(i) = modules[i] ? 1.0 : 0.0;
  cv::Mat column = Overlaps(left, moduleDots, n, box.x, box.width) * dark;
  PaintCoverage(page, box, cv::repeat(column.t(), box.height, 1));
  return box;
}

// Coverage of pixel (y, x) = sum over dark modules of the row overlap times
// the column overlap: rows x modules, times the matrix, times modules x columns.
cv::Rect DrawMatrix(cv::Mat& page, const cv::Mat& modules, double left, double top, double moduleDots,
                    int quietModules) {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  PixelSpan(left, moduleDots, modules.cols, quietModules, page.cols, x0, x1);
  PixelSpan(top, moduleDots, modules.rows, quietModules, page.rows, y0, y1);
  cv::Rect box(x0, y0, x1 - x0, y1 - y0);
  if (box.empty()) return box;
  cv::Mat dark;
  modules.convertTo(dark, CV_64F);
  cv::Mat rows = Overlaps(top, moduleDots, modules.rows, box.y, box.height);
  cv::Mat cols = Overlaps(left, moduleDots, modules.cols, box.x, box.width);
  PaintCoverage(page, box, rows * dark * cols.t());
  return box;
}

// Code 128 needs ten modules of quiet zone on either side.
cv::Rect DrawCode128(cv::Mat& page, const std::string& text, double left, int top, double moduleDots, int height) {
  return DrawBars(page, Code128Modules(text), left, top, moduleDots, height, 10);
}

// EAN-13 needs eleven modules of quiet zone on the left (seven on the right).
cv::Rect DrawEan13(cv::Mat& page, const std::string& digits, double left, int top, double moduleDots, int height) {
  return DrawBars(page, Ean13Modules(digits), left, top, moduleDots, height, 11);
}

// QR needs four modules of quiet zone all round.
cv::Rect DrawQr(cv::Mat& page, const std::string& text, double left, double top, double moduleDots) {
  return DrawMatrix(page, QrModules(text), left, top, moduleDots, 4);
}

}  // namespace thermaltest
