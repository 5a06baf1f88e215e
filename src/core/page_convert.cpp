// Page conversion: one raster page through the image library into the
// printer commands of the chosen command family.
#include <climits>
#include <cstdio>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "command_family.h"
#include "page_pixels.h"
#include "page_validator.h"
#include "thermal_core.h"
#include "zoapi.h"

namespace {

// The text on one line: OpenCV's messages end in a line break, and a
// message to the print system is a single line.
std::string OneLine(const char* text) {
  std::string line = text ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Sets *error when the caller asked for it.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The page's gray from the intake's layout (8-bit gray, or red, green, blue
// with or without alpha), and the library's output image.
void KeepImages(const ThermalPageDesc& desc, const ThermalLibraryPage& page, ZoHandle handle, const ZoOutMatInfo& out,
                ThermalPageImages* images) {
  const int rows = static_cast<int>(desc.height);
  const int cols = static_cast<int>(desc.width);
  images->sourceWidth = desc.width;
  images->sourceHeight = desc.height;
  images->source.resize(static_cast<size_t>(desc.width) * desc.height);
  cv::Mat gray(rows, cols, CV_8UC1, images->source.data());
  if (page.bitsPerPixel == 8)
    cv::Mat(rows, cols, CV_8UC1, page.data).copyTo(gray);
  else if (page.bitsPerPixel == 24)
    ThermalGrayFromRgbLines(page.data, static_cast<size_t>(desc.width) * 3, gray.data, desc.width, desc.height);
  else
    cv::cvtColor(cv::Mat(rows, cols, CV_8UC4, page.data), gray, cv::COLOR_RGBA2GRAY);
  images->printedWidth = static_cast<uint32_t>(out.lOutWidth);
  images->printedHeight = static_cast<uint32_t>(out.lOutHeight);
  images->printed.resize(static_cast<size_t>(out.lOutWidth) * static_cast<size_t>(out.lOutHeight));
  if (images->printed.empty() ||
      ZO_GetOutGray(handle, images->printed.data(), static_cast<unsigned long>(images->printed.size())) <= 0) {
    images->printedWidth = images->printedHeight = 0;
    images->printed.clear();
  }
}

}  // namespace

void ThermalStartJob(const OEMDEV& settings, ThermalSink* sink) {
  ThermalFamilyOfSettings(settings).startJob(settings, sink);
}

void ThermalEndJob(const OEMDEV& settings, ThermalSink* sink) {
  ThermalFamilyOfSettings(settings).endJob(settings, sink);
}

void ThermalStartPage(const OEMDEV& settings, ThermalSink* sink) {
  ThermalFamilyOfSettings(settings).startPage(settings, sink);
}

void ThermalEndPage(const OEMDEV& settings, ThermalSink* sink) {
  ThermalFamilyOfSettings(settings).endPage(settings, sink);
}

// Owns one API manager and destroys it on every path.
class OwnedHandle {
 public:
  OwnedHandle() : handle_(ZO_CreateObj()) {}
  ~OwnedHandle() { ZO_DestroyObj(handle_); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ZoHandle get() const { return handle_; }

 private:
  ZoHandle handle_;
};

// Intake, processing, the family's size check, then the family's commands.
// OpenCV reports failures as exceptions; they end here as one error line.
int ThermalConvertPage(const ThermalPageDesc& desc, unsigned char* data, size_t size, const OEMDEV& settings,
                       ThermalSink* sink, std::string* error, ThermalPageImages* images) {
  if (!data || size == 0) return 0;
  if (desc.copies > static_cast<uint32_t>(INT_MAX)) {
    SetError(error, "Page asks for " + std::to_string(desc.copies) + " copies, more than can be printed.");
    return -1;
  }
  const int copies = desc.copies < 2 ? 1 : static_cast<int>(desc.copies);
  const ThermalFamily& family = ThermalFamilyOfSettings(settings);

  ThermalLibraryPage page;
  if (!ThermalPrepareLibraryPage(desc, data, size, page)) {
    SetError(error, "Unsupported raster page format.");
    return -1;
  }

  try {
    OwnedHandle owned;
    ZoHandle handle = owned.get();
    StZoInfo info = ZO_InitPrintInfo(handle);
    ThermalZoInfoFromSettings(&info, settings);
    Zo_SetBitmapDPI(handle, static_cast<int>(desc.resolutionX), static_cast<int>(desc.resolutionY));
    // page and the caller's buffer outlive the handle.
    ZO_SetBMPDataShared(handle, page.data, page.size, desc.width, desc.height, page.bitsPerPixel);
    ZO_DoAutoGrayBinary(handle, info);
    ZoOutMatInfo out = ZO_GetOutMatInfo(handle);
    if (images) {
      // The pictures serve a check after printing: without memory for them
      // the page still prints, with nothing to check.
      try {
        KeepImages(desc, page, handle, out, images);
      } catch (const std::exception&) {
        *images = ThermalPageImages();
      }
    }

    char reason[256];
    if (!family.fitsCommand(static_cast<uint64_t>(out.lOutWidth), static_cast<uint64_t>(out.lOutHeight), settings,
                            reason, sizeof(reason))) {
      SetError(error, reason);
      return -1;
    }
    // The library brings the page to its vertical resolution.
    if (family.writePage(handle, info, out.lOutWidth, out.lOutHeight, ZO_DotsPerMillimetre(desc.resolutionY), copies,
                         settings, sink) != 0) {
      SetError(error, "Unable to hold the page's printer commands in memory.");
      return -1;
    }
  } catch (const std::exception& e) {
    SetError(error, "Unable to convert the page: " + OneLine(e.what()));
    return -1;
  }
  return 0;
}

bool ThermalPageReadsGray(const ThermalPageDesc& page, const OEMDEV& settings) {
  if (page.colorOrder != THERMAL_ORDER_CHUNKED || page.bitsPerColor != 8 ||
      ThermalSamplesPerPixel(page.colorSpace) != 3 || page.width == 0)
    return false;
  OwnedHandle owned;
  StZoInfo info = ZO_InitPrintInfo(owned.get());
  ThermalZoInfoFromSettings(&info, settings);
  Zo_SetBitmapDPI(owned.get(), static_cast<int>(page.resolutionX), static_cast<int>(page.resolutionY));
  return ZO_GrayPageGivesSameOutput(owned.get(), info) != 0;
}

ThermalPageDesc ThermalGrayPageDesc(const ThermalPageDesc& page) {
  ThermalPageDesc gray = page;
  gray.colorSpace = THERMAL_CSPACE_W;
  gray.colorOrder = THERMAL_ORDER_CHUNKED;
  gray.bitsPerColor = 8;
  gray.bitsPerPixel = 8;
  gray.bytesPerLine = page.width;
  return gray;
}

// OpenCV's own conversion, so the gray is the one the library takes of the
// whole colour page to the bit; a pixel's gray depends on that pixel alone.
void ThermalGrayFromRgbLines(const unsigned char* rgb, size_t rgbStride, unsigned char* gray, uint32_t width,
                             uint32_t lines) {
  if (width == 0 || lines == 0) return;
  const cv::Mat source(static_cast<int>(lines), static_cast<int>(width), CV_8UC3, const_cast<unsigned char*>(rgb),
                       rgbStride);
  cv::Mat target(static_cast<int>(lines), static_cast<int>(width), CV_8UC1, gray);
  cv::cvtColor(source, target, cv::COLOR_RGB2GRAY);
}

// Copies every setting the library reads into its record.
void ThermalZoInfoFromSettings(StZoInfo* info, const OEMDEV& settings) {
  if (!info) return;
  info->commandType = settings.iPrintCommand;
  info->imageType = settings.iPrintImageType;
  info->dwImageSelected = settings.iContentAware ? ZO_HALFTONE_CONTENT_AWARE : settings.dwImageSelected;
  info->iAddLight = settings.iAddLight;
  info->iAddColor_R = settings.iAddColor_R;
  info->iAddColor_G = settings.iAddColor_G;
  info->iAddColor_B = settings.iAddColor_B;
  info->iAddContrast = settings.iAddContrast;
  info->bMirror = settings.iMirrorPrint;
  info->bNegative = settings.bNegative;
  info->dwDirection = settings.iOrientation180;
  info->dmOffsetHorizonal = static_cast<float>(settings.iOffsetX);
  info->dmOffsetVertical = static_cast<float>(settings.iOffsetY);
  info->printStartBlank = settings.iPrintBlankPage;
  info->printEndBlank = settings.iPrintBlankEnd;
  info->fDoLaplacian = settings.fDoLaplacian;
}
