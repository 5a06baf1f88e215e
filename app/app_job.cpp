// The driver's job without PAPPL (see app_job.h).
#include "app_job.h"

#include <cstdio>

namespace {

// The page's width and length in hundredths of millimetres, as text in
// millimetres ("104.0 x 12500.0 mm").
std::string Millimetres(long long width, long long length) {
  char text[64];
  snprintf(text, sizeof(text), "%.1f x %.1f mm", width / 100.0, length / 100.0);
  return text;
}

// Whether the page at its resolution lies within the largest media, give or
// take a millimetre of rounding; the reason when it does not. A page without
// a resolution is left to the core, which refuses it.
bool FitsLargestMedia(const AppPageLayout& layout, std::string* error) {
  const AppMediaSize& media = layout.largestMedia;
  if (layout.dpiX == 0 || layout.dpiY == 0 || media.width <= 0 || media.length <= 0) return true;
  const long long width = static_cast<long long>(layout.width) * 2540 / layout.dpiX;
  const long long length = static_cast<long long>(layout.height) * 2540 / layout.dpiY;
  const long long tolerance = 100;
  if (width <= media.width + tolerance && length <= media.length + tolerance) return true;
  if (error)
    *error = "The page is " + Millimetres(width, length) + " (" + std::to_string(layout.width) + " x " +
             std::to_string(layout.height) + " dots at " + std::to_string(layout.dpiX) + "x" +
             std::to_string(layout.dpiY) + " dpi), larger than the printer's largest media, " +
             Millimetres(media.width, media.length) + ".";
  return false;
}

}  // namespace

// The margin in dots, clipped to the line, then the head's width at most.
AppHeadCrop AppHeadCropFor(unsigned pageWidth, int leftMargin, int dpi, unsigned headDots) {
  AppHeadCrop crop;
  if (leftMargin > 0 && dpi > 0) {
    long long dots = (static_cast<long long>(leftMargin) * dpi + 1270) / 2540;
    crop.left = dots >= pageWidth ? pageWidth : static_cast<unsigned>(dots);
  }
  unsigned rest = pageWidth - crop.left;
  crop.width = rest < headDots ? rest : headDots;
  return crop;
}

// The page the core converts is the head's columns in 8-bit gray (one-bit
// lines are widened to gray with 0 black); PAPPL's media-wide lines reach
// it through a head crop. Its copies are known only at its end.
bool AppJob::StartPage(const AppPageLayout& layout, AppHeadCrop crop, std::string* error) {
  std::string reason;
  if (layout.bitsPerPixel != 8 && layout.bitsPerPixel != 1) {
    job_.RefusePage("Unsupported raster line format (" + std::to_string(layout.bitsPerPixel) + " bits per pixel).",
                    error);
    return false;
  }
  if (!FitsLargestMedia(layout, &reason)) {
    job_.RefusePage(reason, error);
    return false;
  }
  ThermalPageDesc desc{};
  desc.width = crop.width;
  desc.height = layout.height;
  desc.bitsPerPixel = 8;
  desc.bitsPerColor = 8;
  desc.bytesPerLine = crop.width;
  desc.colorSpace = layout.bitsPerPixel == 1 ? THERMAL_CSPACE_SW : layout.colorSpace;
  desc.colorOrder = THERMAL_ORDER_CHUNKED;
  desc.resolutionX = layout.dpiX;
  desc.resolutionY = layout.dpiY;
  desc.copies = 1;
  ThermalLineAdapter lines;
  lines.lines = layout.bitsPerPixel == 1 ? ThermalLineAdapter::Lines::kCropBits : ThermalLineAdapter::Lines::kCropGray;
  lines.lineWidth = layout.width;
  lines.left = crop.left;
  lines.maybePacked = layout.maybePacked;
  switch (job_.StartPage(desc, error, lines)) {
    case ThermalPageStart::kReady:
      return true;
    case ThermalPageStart::kNoMemory:
      if (error) *error = "Unable to allocate the page.";
      return false;
    case ThermalPageStart::kRefused:
      return false;
  }
  return false;
}

// The job loop converts the page and frames its end whatever came of it;
// the check reads the pictures the conversion left.
bool AppJob::EndPage(unsigned copies, std::string* error, AppPageBarcodes* barcodes) {
  if (barcodes) *barcodes = AppPageBarcodes();
  ThermalPageImages images;
  const bool converted = job_.EndPage(copies, error, barcodes ? &images : nullptr);
  if (converted && barcodes) AppCheckPageBarcodes(images, barcodes);
  return converted;
}
