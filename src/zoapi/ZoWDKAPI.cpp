// The image pipeline: page intake, processing to a one-bit image, geometry,
// gamma and export.
#include "ZoWDKAPI.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZoBMPTools.h"
#include "ZoBitmapCommandBase.h"
#include "ZoColorErrorDiffuser.h"
#include "ZoGamaTools.h"
#include "ZoGrayErrorDiffuser.h"
#include "ThresholdFast.h"
#include "ContentAwareHalftone.h"

// Helpers of more than one section below.
namespace {

// Row stride of a BMP or output map row: bits * width rounded up to 4 bytes.
int64_t PaddedStride(int bitsPerPixel, int64_t width) { return ((bitsPerPixel * width + 31) / 32) * 4; }

// A gray deep copy of an image: 1 channel is taken as it is, 3 and 4
// channels are converted from blue, green, red (alpha dropped).
cv::Mat GrayCopy(const cv::Mat& image) {
  cv::Mat gray;
  if (image.channels() == 1) {
    gray = image.clone();
  } else if (image.channels() == 4) {
    cv::cvtColor(image, gray, cv::COLOR_BGRA2GRAY);
  } else {
    cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  }
  return gray;
}

// A blue, green, red deep copy of an image: 1 channel is expanded, 4
// channels lose alpha, any other count is copied as it is.
cv::Mat BgrCopy(const cv::Mat& image) {
  cv::Mat colour;
  if (image.channels() == 1) {
    cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
  } else if (image.channels() == 4) {
    cv::cvtColor(image, colour, cv::COLOR_BGRA2BGR);
  } else {
    colour = image.clone();
  }
  return colour;
}

// The gray version of an image for steps that only read it: a one-channel
// image is shared, 3 and 4 channels are converted as by GrayCopy.
cv::Mat GrayOf(const cv::Mat& image) { return image.channels() == 1 ? image : GrayCopy(image); }

}  // namespace

// Creates an empty pipeline at 203 x 203 dots per inch.
ZoWDKAPI::ZoWDKAPI() = default;

// Releases both images; the attached record belongs to its caller.
ZoWDKAPI::~ZoWDKAPI() = default;

// ---------------------------------------------------------------------------
// Intake: check the caller's buffer, wrap its pixels, scale to square dots,
// turn and trim.

namespace {

// Bytes one row of the caller's buffer occupies at a bit depth; 0 when the
// depth has no layout.
uint64_t IntakeRowBytes(int bitsPerPixel, uint64_t width) {
  switch (bitsPerPixel) {
    case 1:
    case 8:
      return width;
    case 4:
      return ((width + 7) / 8) * 4;
    case 24:
      return width * 3;
    case 32:
      return width * 4;
    default:
      return 0;
  }
}

// Whether the caller's buffer holds a page of this shape and depth: pixels
// there, each side 1 .. INT_MAX, the rows of a known layout within size
// bytes, and a palette for 4 bits. Any other depth passes with no size check,
// so that its intake keeps the previous source image.
bool IntakeFits(const unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                const unsigned char* palette) {
  if (data == nullptr || width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return false;
  if (bitsPerPixel == 4 && palette == nullptr) return false;
  const uint64_t rowBytes = IntakeRowBytes(bitsPerPixel, static_cast<uint64_t>(width));
  if (rowBytes == 0) return true;
  uint64_t needed = 0;
  return !__builtin_mul_overflow(rowBytes, static_cast<uint64_t>(height), &needed) && size >= needed;
}

}  // namespace

// Records the resolution pair: the next intake scales the page by their
// ratio, and the offset step counts a millimetre at the vertical one.
void ZoWDKAPI::SetBitmapDPI(int dpiX, int dpiY) {
  iDpiX = dpiX;
  iDpiY = dpiY;
}

// Builds the source and output images from a caller's pixel buffer.
void ZoWDKAPI::SetBMPData(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                          unsigned char* palette) {
  TakeIn(data, size, width, height, bitsPerPixel, palette, false);
}

// The intake for a caller that keeps its buffer valid and unchanged until the
// next intake or the object's end, at every depth. The output image is made
// when a step first asks for it (the processing run replaces it anyway), and
// where no scaling, turn or trim changes the page, red, green, blue pixels
// stay in the buffer until a step needs the source: the processing run reads
// their gray directly. No palette: 4-bit pixels are not taken in.
void ZoWDKAPI::SetBMPDataShared(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel) {
  TakeIn(data, size, width, height, bitsPerPixel, nullptr, true);
}

// The intake of both forms; shared: the caller's buffer outlives its use. A
// buffer that cannot hold the page empties both images; a depth with no
// layout keeps the previous source and takes it through the steps again.
void ZoWDKAPI::TakeIn(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                      unsigned char* palette, bool shared) {
  pBmpData = data;
  dwBmpSize = size;
  lBmpWidth = width;
  lBmpHeight = height;
  lBmpBitCount = bitsPerPixel;
  bOutPending = false;

  if (!IntakeFits(data, size, width, height, bitsPerPixel, palette)) {
    matIntake.release();
    matSrc.release();
    matOut.release();
    return;
  }
  const bool deferred = shared && IntakeKeepsPixels();
  WrapPixels(data, static_cast<int>(width), static_cast<int>(height), bitsPerPixel, palette, deferred);
  // A deferred intake has no step to run: nothing scales, turns or trims it.
  if (deferred && (!matIntake.empty() || !matSrc.empty())) {
    SeedOutput(shared);
    return;
  }
  // Source() also makes the image of pixels a shared intake left for later:
  // a depth with no layout takes the previous page's source on from here.
  if (Source().empty()) {
    matOut.release();
    return;
  }
  ScaleToSquareDots();
  TurnAndTrim();
  SeedOutput(shared);
}

// Makes the source image of the caller's pixels: 1 and 8 bits wrapped, no
// copy; 4 bits decoded through the palette; 24 and 32 bits exchanged to blue,
// green, red, or with deferred left in the buffer as matIntake. Any other
// depth changes nothing.
void ZoWDKAPI::WrapPixels(unsigned char* data, int cols, int rows, int bitsPerPixel, const unsigned char* palette,
                          bool deferred) {
  if (bitsPerPixel == 1 || bitsPerPixel == 8) {
    matIntake.release();
    matSrc = cv::Mat(rows, cols, CV_8UC1, data);
  } else if (bitsPerPixel == 4) {
    cv::Mat decoded;
    Decode4bit(data, palette, cols, rows, decoded);
    matIntake.release();
    matSrc = decoded;
  } else if (bitsPerPixel == 24 || bitsPerPixel == 32) {
    const bool alpha = bitsPerPixel == 32;
    const cv::Mat wrapped(rows, cols, alpha ? CV_8UC4 : CV_8UC3, data);
    matIntake.release();
    if (deferred) {
      matIntake = wrapped;
      matSrc.release();
    } else {
      cv::Mat swapped;
      cv::cvtColor(wrapped, swapped, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
      matSrc = swapped;
    }
  }
}

// Resolution normalisation: scales both axes of the source by the vertical
// over the horizontal resolution so a dot is as wide as it is high. Throws
// cv::Exception when that leaves no rows or columns.
void ZoWDKAPI::ScaleToSquareDots() {
  if (Unscaled()) return;
  const float factor = static_cast<float>(iDpiY) / static_cast<float>(iDpiX);
  double minValue = 0.0;
  double maxValue = 0.0;
  int interpolation = factor < 1.0f ? cv::INTER_AREA : cv::INTER_LINEAR;
  if (matSrc.type() == CV_8UC1) {
    cv::minMaxLoc(matSrc, &minValue, &maxValue);
    // A pure black-and-white page keeps hard edges.
    if (minValue == 0.0 && maxValue == 255.0) interpolation = cv::INTER_NEAREST;
  }
  cv::Mat scaled;
  cv::resize(matSrc, scaled, cv::Size(), factor, factor, interpolation);
  matSrc = scaled;
}

// Turns the source by 90 degrees clockwise and trims its blank top and bottom
// rows as the attached record asks, writing the trimmed counts into it.
void ZoWDKAPI::TurnAndTrim() {
  if (pStInfo == nullptr) return;
  if (pStInfo->dwPaperDirection == 2) {
    cv::Mat transposed;
    cv::Mat turned;
    cv::transpose(matSrc, transposed);
    cv::flip(transposed, turned, 1);
    matSrc = turned;
  }
  if (pStInfo->iDoCutEmptyTop != 0) {
    matSrc = ZoBitmapCommandBase::CutTopBlank(matSrc, pStInfo->cutLenTop, 255);
  }
  if (pStInfo->iDoCutEmptyBottom != 0 && !matSrc.empty()) {
    matSrc = ZoBitmapCommandBase::CutBottomBlank(matSrc, pStInfo->cutLenBottom, 255);
  }
}

// The output starts as a copy of the source; a shared intake leaves the copy
// for Output() to make, since the processing run replaces it.
void ZoWDKAPI::SeedOutput(bool shared) {
  if (shared) {
    matOut.release();
    bOutPending = true;
  } else {
    matOut = matSrc.clone();
  }
}

// Equal resolutions (or one unknown): the intake does not scale the page.
bool ZoWDKAPI::Unscaled() const { return iDpiX == iDpiY || iDpiX <= 0 || iDpiY <= 0; }

// Nothing changes the page's pixels on the way in: no scaling, and no turn
// or trim asked by an attached record.
bool ZoWDKAPI::IntakeKeepsPixels() const {
  return Unscaled() && (pStInfo == nullptr || (pStInfo->dwPaperDirection != 2 && pStInfo->iDoCutEmptyTop == 0 &&
                                               pStInfo->iDoCutEmptyBottom == 0));
}

// Expands bottom-up 4-bit palette pixels into a top-down blue, green, red image.
void ZoWDKAPI::Decode4bit(const unsigned char* data, const unsigned char* palette, int width, int height,
                          cv::Mat& out) {
  if (data == nullptr || palette == nullptr || width <= 0 || height <= 0) {
    out.release();
    return;
  }
  out.create(height, width, CV_8UC3);
  const size_t stride = static_cast<size_t>((width + 7) / 8) * 4;
  for (int i = 0; i < height; ++i) {
    const unsigned char* source = data + static_cast<size_t>(i) * stride;
    cv::Vec3b* target = out.ptr<cv::Vec3b>(height - 1 - i);
    for (int j = 0; j < width; ++j) {
      const unsigned char packed = source[j / 2];
      const int index = (j % 2 == 0) ? (packed >> 4) : (packed & 0x0F);
      const unsigned char* entry = palette + index * 4;
      target[j] = cv::Vec3b(entry[0], entry[1], entry[2]);
    }
  }
}

// Loads a 24-bit BMP file and takes its pixels in as a 24-bit page. The
// file's blue, green, red bytes go in as they are, where the intake reads red,
// green, blue: blue and red trade places in the source image.
void ZoWDKAPI::SetBMPDataByPath(const char* path) {
  if (path == nullptr) return;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> padded;
  if (!ZoBMPTools::ReadBMP24(path, width, height, padded) || padded.empty()) return;

  // The file's rows are padded to 4 bytes; the 24-bit intake reads rows of
  // exactly width * 3 bytes.
  const size_t stride = static_cast<size_t>(PaddedStride(24, width));
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  std::vector<unsigned char> packed(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(packed.data() + y * rowBytes, padded.data() + y * stride, rowBytes);
  }
  padded.clear();
  SetBMPData(packed.data(), packed.size(), width, height, 24, nullptr);
}

// The source image in blue, green, red order, made from a shared intake's
// pixels the first time it is needed.
const cv::Mat& ZoWDKAPI::Source() {
  if (!matIntake.empty()) {
    cv::cvtColor(matIntake, matSrc, matIntake.channels() == 4 ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    matIntake.release();
  }
  return matSrc;
}

// The output image, copied from the source first when a shared intake left
// that for later (and nothing has set it since).
cv::Mat& ZoWDKAPI::Output() {
  if (bOutPending && matOut.empty()) matOut = Source().clone();
  bOutPending = false;
  return matOut;
}

// The gray version of the source, converted straight from a shared intake's
// red, green, blue pixels (the same weights on the same samples as after the
// exchange to blue, green, red); a one-channel source is shared.
cv::Mat ZoWDKAPI::GraySource() {
  if (matIntake.empty()) return GrayOf(matSrc);
  cv::Mat gray;
  cv::cvtColor(matIntake, gray, matIntake.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
  return gray;
}

// ---------------------------------------------------------------------------
// Processing

namespace {

// The colour and tone factors of a record, as the colour step uses them:
// gains in single precision, contrast and brightness in double.
struct ToneFactors {
  float gainR;
  float gainG;
  float gainB;
  double contrast;
  double brightness;

  explicit ToneFactors(const StZoInfo& info)
      : gainR(Gain(info.iAddColor_R)),
        gainG(Gain(info.iAddColor_G)),
        gainB(Gain(info.iAddColor_B)),
        contrast(std::max(1.0 + 2 * (info.iAddContrast / 100.0), 0.0)),
        brightness(static_cast<double>(info.iAddLight)) {}

  // Neutral settings change no sample.
  bool neutral() const {
    return gainR == 1.0f && gainG == 1.0f && gainB == 1.0f && contrast == 1.0 && brightness == 0.0;
  }

 private:
  static float Gain(int32_t percent) { return std::max(1 + percent / 100.0f, 0.0f); }
};

// Reverses every row of a one-channel image in place: a left-right mirror image.
void MirrorInPlace(cv::Mat& image) {
  for (int y = 0; y < image.rows; ++y) {
    uchar* row = image.ptr<uchar>(y);
    std::reverse(row, row + image.cols);
  }
}

// Turns a one-channel image by 180 degrees in place: the last pixel first.
void TurnInPlace(cv::Mat& image) {
  for (int top = 0, bottom = image.rows - 1; top <= bottom; ++top, --bottom) {
    uchar* upper = image.ptr<uchar>(top);
    uchar* lower = image.ptr<uchar>(bottom);
    if (top == bottom) {
      std::reverse(upper, upper + image.cols);
      break;
    }
    std::reverse(lower, lower + image.cols);
    std::swap_ranges(upper, upper + image.cols, lower);
    std::reverse(lower, lower + image.cols);
  }
}

}  // namespace

// Attaches a print-info record (not copied, not owned).
void ZoWDKAPI::SetStZoInfo(StZoInfo* info) { pStInfo = info; }

// Returns a header sharing the output image's pixels.
cv::Mat ZoWDKAPI::GetOutMat() { return Output(); }

// Runs the whole chain from the source image to the print-ready one-bit page.
void ZoWDKAPI::DoAutoGray(StZoInfo info) {
  if (matIntake.empty() && matSrc.empty()) return;
  bOutPending = false;

  // No step before the binarisation writes into its argument, so the source
  // is read in place, never copied. With sharpening, colour and gamma off,
  // the binarisation reads gray only: the page goes to one channel at once.
  cv::Mat image;
  if (ReadsGrayOnly(info)) {
    image = GraySource();
  } else {
    image = Source();
    if (info.fDoLaplacian > 0) image = Laplacian(image, static_cast<double>(info.fDoLaplacian));
    if (!ToneFactors(info).neutral()) image = DoColorChange(image, info);
    if (iGamaType != 0) image = GammaCorrection(image, fGamaValue);
  }

  if (info.dwImageSelected == ZO_HALFTONE_DIFFUSION || info.dwImageSelected == ZO_HALFTONE_DIFFUSION_ALT) {
    matOut = DoGrayErrorBinary(image, info);
  } else if (info.dwImageSelected == ZO_HALFTONE_CONTENT_AWARE) {
    matOut = DoContentAwareBinary(image, info);
  } else {
    matOut = DoNormalBinary(image, info);
  }
  image.release();

  if (info.dmOffsetHorizonal != 0 || info.dmOffsetVertical != 0) {
    DoOffsetMat(matOut, info.dmOffsetHorizonal, info.dmOffsetVertical);
  }
  // matOut is a one-channel image of this run's own from here on: the last
  // steps rearrange or invert it in place.
  if (info.bMirror != 0) MirrorInPlace(matOut);
  if (info.bNegative != 0) cv::bitwise_not(matOut, matOut);
  if (info.dwDirection == 1) TurnInPlace(matOut);
}

// No sharpening, no colour or tone change and no gamma: the binarisation
// sees the gray image alone.
bool ZoWDKAPI::ReadsGrayOnly(const StZoInfo& info) const {
  return !(info.fDoLaplacian > 0) && ToneFactors(info).neutral() && iGamaType == 0;
}

// The intake keeps the pixels as they are and the run reads only their gray.
bool ZoWDKAPI::GrayPageGivesSameOutput(const StZoInfo& info) const {
  return IntakeKeepsPixels() && ReadsGrayOnly(info);
}

// Converts the output image to 8-bit gray (the standard weights whatever the
// method and weights passed).
void ZoWDKAPI::AutoGray(zoapi::ZoGrayMethod, double, double, double) {
  if (Output().empty()) return;
  cv::Mat source = matOut.clone();
  cv::Mat eightBit;
  const bool grayOrColour = source.channels() != 2 && source.channels() <= 4;
  if (source.depth() == CV_8U) {
    eightBit = source;
  } else if (source.depth() == CV_16U && grayOrColour) {
    source.convertTo(eightBit, CV_8U, 1.0 / 256.0);
  } else {
    source.convertTo(eightBit, CV_8U, 1.0, 0.0);
  }
  cv::Mat gray;
  if (eightBit.channels() == 3 || eightBit.channels() == 4) {
    gray = GrayCopy(eightBit);
  } else {
    gray = eightBit;
  }
  matOut = gray.clone();
}

// Binarises the gray output image by Otsu's threshold.
void ZoWDKAPI::DoBinaryOTSU() {
  if (Output().empty()) return;
  matOut = zoapi::otsuBinary(matOut);
}

// Diffuses the gray output image to levels values with the attached record's kernel.
void ZoWDKAPI::DoGrayErrorDiffuser(int levels, bool serpentine) {
  if (Output().empty()) return;
  const int algorithm = pStInfo != nullptr ? pStInfo->errorDiffuser : 0;
  matOut = ZoGrayErrorDiffuser::apply(matOut, levels, algorithm, serpentine);
}

// Diffuses each colour channel of the output image to levels values.
void ZoWDKAPI::DoColorErrorDiffuser(int levels, bool serpentine) {
  if (Output().empty()) return;
  const int algorithm = pStInfo != nullptr ? pStInfo->errorDiffuser : 0;
  matOut = ZoColorErrorDiffuser::apply(matOut, levels, algorithm, serpentine);
}

// Threshold binarisation: Otsu alone, or the pixel-wise minimum of a 7 x 7
// Gaussian adaptive threshold and Otsu when bGrayMin is set.
cv::Mat ZoWDKAPI::DoNormalBinary(cv::Mat image, StZoInfo info) {
  // Both thresholds only read the gray image, so a gray argument is not copied.
  const cv::Mat gray = GrayOf(image);
  if (info.bGrayMin == 0) return zoapi::otsuBinary(gray);
  return zoapi::adaptiveAndOtsuBinary(gray);
}

// Binarisation by gray error diffusion with the record's kernel, serpentine.
cv::Mat ZoWDKAPI::DoGrayErrorBinary(cv::Mat image, StZoInfo info) {
  // The diffuser only reads its source, so a gray argument is not copied.
  return ZoGrayErrorDiffuser::apply(GrayOf(image), 2, info.errorDiffuser, true);
}

// Content-aware binarisation: the threshold mode's image where the content
// is two-tone, the diffusion mode's kernel over continuous tone.
cv::Mat ZoWDKAPI::DoContentAwareBinary(cv::Mat image, StZoInfo info) {
  return zoapi::contentAwareBinary(GrayOf(image), info.bGrayMin != 0, info.errorDiffuser);
}

// Binarisation by colour error diffusion, then gray and Otsu.
cv::Mat ZoWDKAPI::DoColorErrorBinary(cv::Mat image, StZoInfo info) {
  const cv::Mat diffused = ZoColorErrorDiffuser::apply(BgrCopy(image), 2, info.errorDiffuser, true);
  return zoapi::otsuBinary(GrayOf(diffused));
}

// ---------------------------------------------------------------------------
// Colour, tone and sharpening

namespace {

// Sign of factor x sample + offset - half, exactly, for a multiple of 0.5
// near the value. factor x sample = p + e exactly, p the rounded product and
// e = fma(factor, sample, -p) its rounding error, |e| <= ulp(p) / 2. q =
// half - offset is exact (multiples of 0.5 far below 2^52). While |p| < 2^52,
// ulp(p) <= 0.5, so p and q both lie on the grid of ulp(p): when they differ
// they differ by a whole ulp, more than |e|, and when equal, e decides.
int CompareWithHalf(double factor, double sample, double offset, double half) {
  const double q = half - offset;
  const double p = factor * sample;
  if (p != q) return p < q ? -1 : 1;
  const double e = std::fma(factor, sample, -p);
  return (e > 0.0) - (e < 0.0);
}

// OpenCV's saturating conversion of factor x sample + offset to 8 bits,
// taken exactly: the exact value rounded to the nearest integer, halves to
// even, clamped to 0..255. Rounding the value in double first would round
// twice and miss near-halves (contrast factor 0.020000000000000018 x 25 + 4
// is 4.50000000000000044, which must give 5, but is 4.5 in double). Valid for
// factors up to 2^40 and offsets within +-2^50, which holds for every 32-bit
// setting.
uchar SaturatedSample(double factor, int sample, double offset) {
  const double s = static_cast<double>(sample);
  // Off by far less than 0.25 from the exact value.
  const double approx = factor * s + offset;
  if (approx < -0.75) return 0;
  if (approx > 255.75) return 255;
  // The exact value rounds to n - 1, n or n + 1; its place against the two
  // halves beside n settles which.
  int n = static_cast<int>(std::nearbyint(approx));
  const int above = CompareWithHalf(factor, s, offset, n + 0.5);
  const int below = CompareWithHalf(factor, s, offset, n - 0.5);
  if (above > 0 || (above == 0 && n % 2 != 0)) {
    ++n;
  } else if (below < 0 || (below == 0 && n % 2 != 0)) {
    --n;
  }
  return static_cast<uchar>(std::clamp(n, 0, 255));
}

}  // namespace

// Applies colour gains, then contrast and brightness, each step saturating.
cv::Mat ZoWDKAPI::DoColorChange(cv::Mat image, StZoInfo info) {
  if (image.empty()) return cv::Mat();

  const ToneFactors factors(info);
  const float gainR = factors.gainR;
  const float gainG = factors.gainG;
  const float gainB = factors.gainB;
  const double contrast = factors.contrast;
  const double brightness = factors.brightness;

  // Neutral settings change no sample: the result is a plain deep copy, as
  // for channel counts the step leaves alone.
  const int channels = image.channels();
  if (factors.neutral() || (channels != 1 && channels != 3 && channels != 4)) return image.clone();
  CV_Assert(image.depth() == CV_8U);

  // Every step maps an 8-bit sample to an 8-bit sample, so the whole change
  // is one 256-entry table per channel, each entry rounded exactly once per
  // step. The gained sample is saturated to 8 bits before contrast and
  // brightness see it (a red 200 doubled stays 255), so a colour entry is
  // the tone entry of the gained entry.
  uchar tone[256];
  for (int s = 0; s < 256; ++s) tone[s] = SaturatedSample(contrast, s, brightness);
  cv::Mat table(1, 256, CV_8UC(channels));
  uchar* entries = table.ptr<uchar>();
  if (channels == 1) {
    std::copy(tone, tone + 256, entries);
  } else {
    // Channel order blue, green, red; the float gains widen to double
    // exactly, and a float times an 8-bit sample is exact in double.
    const double gains[3] = {gainB, gainG, gainR};
    for (int s = 0; s < 256; ++s) {
      for (int c = 0; c < 3; ++c) entries[s * channels + c] = tone[SaturatedSample(gains[c], s, 0.0)];
      // Neither the gains nor contrast and brightness touch alpha.
      if (channels == 4) entries[s * channels + 3] = static_cast<uchar>(s);
    }
  }
  // The table pass writes a new image, so the argument's pixels are never
  // written and need no copy of their own.
  cv::Mat result;
  cv::LUT(image, table, result);
  return result;
}

// Sharpens by subtracting strength times OpenCV's aperture-3 Laplacian, in
// float, then saturates back to 8 bits.
cv::Mat ZoWDKAPI::Laplacian(const cv::Mat& image, double strength) {
  cv::Mat samples;
  image.convertTo(samples, CV_32F, 1.0, 0.0);
  cv::Mat edges;
  cv::Laplacian(samples, edges, CV_32F, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
  samples = samples - strength * edges;
  samples = cv::max(samples, 0.0);
  samples = cv::min(samples, 255.0);
  cv::Mat result;
  samples.convertTo(result, CV_8U, 1.0, 0.0);
  return result;
}

// ---------------------------------------------------------------------------
// Geometry

namespace {

// Converts a shift in millimetres to whole dots, truncating; a shift past the
// image edge is held at the edge (the result is the same all-white image) and
// NaN shifts nothing.
int OffsetDots(float millimetres, float dotsPerMm, int limit) {
  const float dots = millimetres * dotsPerMm;
  if (std::isnan(dots)) return 0;
  const float bound = static_cast<float>(limit);
  return static_cast<int>(std::clamp(dots, -bound, bound));
}

}  // namespace

// Turns the output image clockwise by 90, 180 or 270 degrees; any other angle
// leaves a copy of it.
void ZoWDKAPI::DoRotate(int angle) {
  if (Output().empty()) return;
  // transpose and flip write new images, so matOut never shares the old pixels.
  cv::Mat turned;
  if (angle == 90 || angle == 270) {
    cv::Mat transposed;
    cv::transpose(matOut, transposed);
    cv::flip(transposed, turned, angle == 90 ? 1 : 0);
  } else if (angle == 180) {
    cv::flip(matOut, turned, -1);
  } else {
    turned = matOut.clone();
  }
  matOut = turned;
}

// Shifts the output image by millimetres: DoOffsetMat on the output image.
void ZoWDKAPI::DoBMPOffset(float dx, float dy) { DoOffsetMat(matOut, dx, dy); }

// Shifts the output image by (dx, dy) millimetres, truncated to whole dots,
// filling the uncovered area with white; the image argument is not used.
void ZoWDKAPI::DoOffsetMat(const cv::Mat&, float dx, float dy) {
  if (Output().empty()) return;
  // The intake brought the page to its vertical resolution, so a millimetre
  // is as many dots across as down.
  const float dotsPerMm = static_cast<float>(ZO_DotsPerMillimetre(iDpiY));
  const int tx = OffsetDots(dx, dotsPerMm, matOut.cols);
  const int ty = OffsetDots(dy, dotsPerMm, matOut.rows);
  // A shift by whole dots: every pixel comes from exactly one source pixel,
  // as a bilinear warp by a whole-dot translation gives it, and the area
  // the page leaves is white (alpha 0). One copy of the overlap, no warp.
  cv::Mat shifted(matOut.size(), matOut.type(), cv::Scalar(255, 255, 255, 0));
  const int width = matOut.cols - std::abs(tx);
  const int height = matOut.rows - std::abs(ty);
  if (width > 0 && height > 0)
    matOut(cv::Rect(std::max(-tx, 0), std::max(-ty, 0), width, height))
        .copyTo(shifted(cv::Rect(std::max(tx, 0), std::max(ty, 0), width, height)));
  matOut = shifted;
}

// ---------------------------------------------------------------------------
// Gamma

// Applies the gamma curve chosen by the channel count and the gamma method.
cv::Mat ZoWDKAPI::GammaCorrection(const cv::Mat& src, float gamma) {
  if (src.channels() == 1) return ZoGamaTools::GammaCurve(src, gamma);
  if (src.channels() != 3) return src;
  switch (iGamaType) {
    case 1:
    case 5:
      return ZoGamaTools::GammaCorrectionLUT(src, gamma);
    case 3:
      return ZoGamaTools::GammaCorrectionHSV(src, gamma);
    case 4:
      return ZoGamaTools::GammaCorrectionYCrCb(src, gamma);
    default:
      return ZoGamaTools::GammaCorrectionLab(src, gamma);
  }
}

// Stores the gamma method (0 switches the step off) and the exponent.
void ZoWDKAPI::SetGamaInfo(int method, float gamma) {
  iGamaType = method;
  fGamaValue = gamma;
}

// ---------------------------------------------------------------------------
// Output map and BMP export

namespace {

// Writes a byte buffer to a file; false when the file cannot be written.
bool WriteFile(const char* path, const unsigned char* bytes, unsigned long size) {
  if (path == nullptr) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  file.close();
  return static_cast<bool>(file);
}

// Stores a little-endian 16-bit value.
void PutLe16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

// Stores a little-endian 32-bit value.
void PutLe32(unsigned char* at, uint32_t value) {
  PutLe16(at, value & 0xFFFF);
  PutLe16(at + 2, value >> 16);
}

// Brings an image to the samples a BMP of the given depth stores: 1 channel
// for 1 and 8 bits (thresholded at 128 for 1 bit), 3 channels for 24 bits.
cv::Mat BmpSamples(const cv::Mat& image, int bitsPerPixel) {
  cv::Mat samples;
  if (image.channels() == 2) {
    cv::extractChannel(image, samples, 0);
  } else {
    samples = image;
  }
  if (bitsPerPixel == 24) return BgrCopy(samples);
  cv::Mat prepared = GrayCopy(samples);
  if (bitsPerPixel == 1) cv::threshold(prepared, prepared, 128, 255, cv::THRESH_BINARY);
  return prepared;
}

}  // namespace

// Reports the sizes of both images and the address of the output pixels.
ZoOutMatInfo ZoWDKAPI::GetOutMatInfo() {
  Output();
  // A shared intake's pixels have the source's size.
  const cv::Mat& source = matIntake.empty() ? matSrc : matIntake;
  ZoOutMatInfo info{};
  info.lSrcWidth = source.cols;
  info.lSrcHeight = source.rows;
  info.lOutWidth = matOut.cols;
  info.lOutHeight = matOut.rows;
  info.iOutChannels = matOut.channels();
  info.pOutData = matOut.data;
  stOutMatInfo = info;
  return info;
}

// Copies the output image into a caller's buffer as padded rows of 24- or
// 32-bit pixels; returns the bytes written or 0.
int64_t ZoWDKAPI::SetOutMapData(unsigned char* buffer, unsigned long bufferLength, int bitsPerPixel) {
  if (buffer == nullptr || bufferLength == 0 || Output().empty()) return 0;
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  if (matOut.depth() != CV_8U) return 0;

  const int channels = matOut.channels();
  const bool wide = bitsPerPixel == 32;
  cv::Mat pixels;
  if (channels == 1) {
    cv::cvtColor(matOut, pixels, wide ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2BGR);
  } else if (channels == 3) {
    if (wide) {
      cv::cvtColor(matOut, pixels, cv::COLOR_BGR2BGRA);
    } else {
      pixels = matOut;
    }
  } else if (channels == 4) {
    if (wide) {
      pixels = matOut;
    } else {
      cv::cvtColor(matOut, pixels, cv::COLOR_BGRA2BGR);
    }
  } else {
    return 0;
  }

  const int64_t stride = PaddedStride(bitsPerPixel, pixels.cols);
  const int64_t needed = stride * pixels.rows;
  if (static_cast<uint64_t>(needed) > bufferLength) return 0;

  const size_t rowBytes = static_cast<size_t>(pixels.cols) * (bitsPerPixel / 8);
  for (int r = 0; r < pixels.rows; ++r) {
    unsigned char* target = buffer + r * stride;
    std::memcpy(target, pixels.ptr<unsigned char>(r), rowBytes);
    std::memset(target + rowBytes, 0, static_cast<size_t>(stride) - rowBytes);
  }
  return needed;
}

// Encodes an image as a bottom-up BMP file in a new[] buffer at 1, 8 or 24
// bits per pixel; null for any other depth or an image that cannot be stored.
unsigned char* ZoWDKAPI::OpenCVMatToBMPBuffer(const cv::Mat& image, unsigned long* fileSize, int bitsPerPixel) {
  if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) return nullptr;
  if (image.empty() || image.depth() != CV_8U || image.channels() > 4) return nullptr;

  const cv::Mat samples = BmpSamples(image, bitsPerPixel);
  const int64_t width = samples.cols;
  const int64_t rows = samples.rows;
  const int64_t stride = PaddedStride(bitsPerPixel, width);
  const int64_t paletteSize = bitsPerPixel == 1 ? 8 : (bitsPerPixel == 8 ? 1024 : 0);
  const int64_t dataOffset = 54 + paletteSize;
  const int64_t total = stride * rows + dataOffset;
  // Every size field of the format is 32 bits wide.
  if (total > static_cast<int64_t>(UINT32_MAX)) return nullptr;

  unsigned char* bmp = new unsigned char[static_cast<size_t>(total)]();
  PutLe16(bmp, 0x4D42);
  PutLe32(bmp + 2, static_cast<uint32_t>(total));
  PutLe32(bmp + 10, static_cast<uint32_t>(dataOffset));
  PutLe32(bmp + 14, 40);
  PutLe32(bmp + 18, static_cast<uint32_t>(width));
  PutLe32(bmp + 22, static_cast<uint32_t>(rows));
  PutLe16(bmp + 26, 1);
  PutLe16(bmp + 28, static_cast<uint32_t>(bitsPerPixel));
  PutLe32(bmp + 34, static_cast<uint32_t>(stride * rows));

  unsigned char* palette = bmp + 54;
  if (bitsPerPixel == 1) {
    // Entry 0 black, entry 1 white.
    std::memset(palette + 4, 255, 3);
  } else if (bitsPerPixel == 8) {
    for (int k = 0; k < 256; ++k) std::memset(palette + 4 * k, k, 3);
  }

  unsigned char* pixelRows = bmp + dataOffset;
  const size_t rowBytes = static_cast<size_t>(width) * samples.channels();
  for (int64_t i = 0; i < rows; ++i) {
    const unsigned char* source = samples.ptr<unsigned char>(static_cast<int>(rows - 1 - i));
    unsigned char* target = pixelRows + i * stride;
    if (bitsPerPixel != 1) {
      std::memcpy(target, source, rowBytes);
      continue;
    }
    for (int64_t x = 0; x < width; ++x) {
      if (source[x] != 0) target[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
  }

  if (fileSize != nullptr) *fileSize = static_cast<unsigned long>(total);
  return bmp;
}

// Writes the source (which 0) or output (which 1) image as a 24-bit BMP file.
void ZoWDKAPI::SaveMat(int which, const char* path) {
  if (which != 0 && which != 1) return;
  SaveMatToBMP(which == 0 ? Source() : Output(), path);
}

// Writes an image as a 24-bit BMP file; false when it cannot be encoded or
// written.
bool ZoWDKAPI::SaveMatToBMP(cv::Mat image, const char* path) {
  unsigned long size = 0;
  unsigned char* bmp = OpenCVMatToBMPBuffer(image, &size, 24);
  if (bmp == nullptr) return false;
  const bool written = WriteFile(path, bmp, size);
  delete[] bmp;
  return written;
}
