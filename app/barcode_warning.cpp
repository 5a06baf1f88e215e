// The barcode check of a printed page and its warnings (see
// barcode_warning.h).
#include "barcode_warning.h"

#include <exception>
#include <utility>

#include <opencv2/core.hpp>

#include "zoapi.h"

namespace {

// How many codes of a page, and how many later pages, are named; the bytes
// one code's description may take. The whole message stays well under
// PAPPL's 1023 bytes: 3 x 240 for the codes, the page numbers and the hint.
constexpr size_t kNamedCodes = 3;
constexpr size_t kNamedPages = 12;
constexpr size_t kCodeBytes = 240;
constexpr size_t kJobMessageBytes = 1023;

// The text cut to at most bytes, between whole UTF-8 characters, with "..."
// in place of what was cut.
std::string Shortened(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// "a", "a and b", "a, b and c", for strings of a list.
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// Whether every dot of the page was chosen by error diffusion.
bool DiffusedPage(const OEMDEV& settings) {
  return settings.dwImageSelected != ZO_HALFTONE_THRESHOLD && settings.iContentAware == 0;
}

}  // namespace

// The page's two pictures as OpenCV sees them, checked by the barcode
// library.
void AppCheckPageBarcodes(ThermalPageImages& images, AppPageBarcodes* result) {
  *result = AppPageBarcodes();
  const size_t sourceSize = static_cast<size_t>(images.sourceWidth) * images.sourceHeight;
  const size_t printedSize = static_cast<size_t>(images.printedWidth) * images.printedHeight;
  if (sourceSize == 0 || printedSize == 0) return;
  if (images.source.size() != sourceSize || images.printed.size() != printedSize) {
    result->failure = "the page's pictures do not match their sizes";
    return;
  }
  try {
    const cv::Mat source(static_cast<int>(images.sourceHeight), static_cast<int>(images.sourceWidth), CV_8UC1,
                         images.source.data());
    const cv::Mat printed(static_cast<int>(images.printedHeight), static_cast<int>(images.printedWidth), CV_8UC1,
                          images.printed.data());
    thermalbarcodes::PageCheck check = thermalbarcodes::CheckPrintedPage(source, printed);
    result->found = check.source.size();
    result->lost = std::move(check.lost);
  } catch (const std::exception& e) {
    *result = AppPageBarcodes();
    result->failure = e.what();
  }
}

std::string AppLostBarcodesWarning(unsigned page, const std::vector<thermalbarcodes::Barcode>& lost,
                                   const OEMDEV& settings) {
  if (lost.empty()) return "";
  std::vector<std::string> codes;
  for (size_t i = 0; i < lost.size() && i < kNamedCodes; ++i)
    codes.push_back(Shortened(thermalbarcodes::Describe(lost[i]), kCodeBytes));
  if (lost.size() > kNamedCodes) codes.push_back(std::to_string(lost.size() - kNamedCodes) + " more");
  const char* hint = DiffusedPage(settings)
                         ? "try halftoning=threshold or auto"
                         : "check that the code lies inside the printed area and is not scaled too small";
  return "Page " + std::to_string(page) + ": " + (lost.size() == 1 ? "barcode " : "barcodes ") + Listed(codes) +
         " will not scan in the printed dots (" + hint + ").";
}

std::string AppBarcodeJobMessage(const std::string& firstWarning, const std::vector<unsigned>& laterPages,
                                 const std::string& earlier) {
  std::string message = firstWarning;
  if (!laterPages.empty()) {
    std::vector<std::string> pages;
    for (size_t i = 0; i < laterPages.size() && i < kNamedPages; ++i) pages.push_back(std::to_string(laterPages[i]));
    if (laterPages.size() > kNamedPages) pages.push_back(std::to_string(laterPages.size() - kNamedPages) + " more");
    message += (laterPages.size() == 1 ? " Also page " : " Also pages ") + Listed(pages) + ".";
  }
  if (!earlier.empty()) message += " " + earlier;
  return Shortened(message, kJobMessageBytes);
}
