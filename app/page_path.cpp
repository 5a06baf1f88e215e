// The driver's page path (see page_path.h).
#include "page_path.h"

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

// The document start of the settings' family.
void AppJob::Start() { ThermalStartJob(settings_, &sink_); }

// The page the core converts is the head's columns in 8-bit gray (one-bit
// lines are widened to gray with 0 black); PAPPL's media-wide lines reach
// it through a head crop. Its copies are known only at its end.
bool AppJob::StartPage(const AppPageLayout& layout, AppHeadCrop crop, std::string* error) {
  page_.End();
  if (layout.bitsPerPixel != 8 && layout.bitsPerPixel != 1) {
    if (error) *error = "Unsupported raster line format (" + std::to_string(layout.bitsPerPixel) + " bits per pixel).";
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
  switch (page_.Begin(desc, settings_, ThermalDefaultLimits(), error, lines)) {
    case ThermalPageStart::kReady:
      break;
    case ThermalPageStart::kNoMemory:
      if (error) *error = "Unable to allocate the page.";
      return false;
    case ThermalPageStart::kRefused:
      return false;
  }
  ThermalStartPage(settings_, &sink_);
  return true;
}

// Converts the page, then frames its end whatever came of it.
bool AppJob::EndPage(unsigned copies, std::string* error) {
  if (!page_.active()) {
    if (error) *error = "No page was started.";
    return false;
  }
  const int converted = page_.Finish(copies, &sink_, error);
  ThermalEndPage(settings_, &sink_);
  page_.End();
  return converted == 0;
}

// The document end of the settings' family.
void AppJob::End() { ThermalEndJob(settings_, &sink_); }
