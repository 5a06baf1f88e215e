// Source pages for the check of a print: the file's kind from its first
// bytes, a picture's size from its header before it is decoded, a raster
// page's header checked by the printing core's own format check (and the
// preview's page limits) before its lines are read, and the page brought to
// gray through the core's pixel layouts, as the filter reads it.
#include "PreviewSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ThermalPreview.h"
#include "page_pixels.h"
#include "page_validator.h"
#include "rasterformat.h"

namespace thermalpreview {

namespace {

// A big-endian number of count bytes at bytes[at].
long long BigEndian(const std::vector<unsigned char>& bytes, size_t at, int count) {
  long long value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// True when the first bytes are those of a CUPS raster stream (any version, either byte order).
bool IsRaster(const unsigned char* head, size_t length) {
  static const char* const kMagics[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"};
  if (length < 4) return false;
  for (const char* magic : kMagics)
    if (std::memcmp(head, magic, 4) == 0) return true;
  return false;
}

// The size in a PNG's IHDR chunk, which always comes first.
bool PngSize(const std::vector<unsigned char>& bytes, long long& width, long long& height) {
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return false;
  width = BigEndian(bytes, 16, 4);
  height = BigEndian(bytes, 20, 4);
  return true;
}

// The size in a JPEG's start-of-frame segment, found by walking the segments before it.
bool JpegSize(const std::vector<unsigned char>& bytes, long long& width, long long& height) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  size_t at = 2;
  while (at < bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) return false;
    unsigned char marker = bytes[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;           // no length
    if (marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size()) return false;  // no frame before the data
    long long length = BigEndian(bytes, at, 2);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 7 > bytes.size()) return false;
      height = BigEndian(bytes, at + 3, 2);
      width = BigEndian(bytes, at + 5, 2);
      return true;
    }
    if (length < 2) return false;
    at += static_cast<size_t>(length);
  }
  return false;
}

// The size in a PGM header ("P5" or "P2", then width, height and the largest
// value, with # comments between them).
bool PgmSize(const std::vector<unsigned char>& bytes, long long& width, long long& height) {
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '2') || !std::isspace(bytes[2]))
    return false;
  long long numbers[3] = {0, 0, 0};
  size_t at = 2;
  for (long long& number : numbers) {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    size_t digits = 0;
    while (at < bytes.size() && std::isdigit(bytes[at]) && digits < 10) {
      number = number * 10 + (bytes[at++] - '0');
      ++digits;
    }
    if (digits == 0 || digits == 10) return false;
  }
  width = numbers[0];
  height = numbers[1];
  return numbers[2] > 0 && numbers[2] < 65536;
}

// A decoded picture as gray: 16-bit samples to 8 bits, colour to luminance,
// transparent parts on white paper. False for any other layout.
bool PictureGray(const cv::Mat& decoded, cv::Mat& gray) {
  cv::Mat eight = decoded;
  if (decoded.depth() == CV_16U)
    decoded.convertTo(eight, CV_8U, 1.0 / 257);
  else if (decoded.depth() != CV_8U)
    return false;
  switch (eight.channels()) {
    case 1:
      gray = eight;
      return true;
    case 3:
      cv::cvtColor(eight, gray, cv::COLOR_BGR2GRAY);
      return true;
    case 4: {
      cv::cvtColor(eight, gray, cv::COLOR_BGRA2GRAY);
      for (int y = 0; y < gray.rows; ++y) {
        unsigned char* row = gray.ptr<unsigned char>(y);
        const unsigned char* pixels = eight.ptr<unsigned char>(y);
        for (int x = 0; x < gray.cols; ++x) {
          int alpha = pixels[4 * x + 3];
          row[x] = static_cast<unsigned char>((row[x] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
      }
      return true;
    }
    default:
      return false;
  }
}

// A page size the preview draws: within its side and pixel limits.
bool SaneSize(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxPageSide && height <= kMaxPageSide && width * height <= kMaxPagePixels;
}

}  // namespace

SourcePages::~SourcePages() {
  if (raster_) cupsRasterClose(raster_);
  delete input_;
  if (fd_ >= 0) close(fd_);
}

// Reads the first bytes for the kind; a picture is read whole, a raster stream page by page.
bool SourcePages::Open(const std::string& path, std::string& error) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    error = "cannot read " + path + ": not a file";
    return false;
  }
  unsigned char head[8];
  ssize_t got = pread(fd_, head, sizeof head, 0);
  if (got >= 0 && IsRaster(head, static_cast<size_t>(got))) {
    input_ = new ThermalRasterInput();
    input_->fd = fd_;
    raster_ = OpenBufferedRaster(input_);
    if (!raster_) {
      error = path + ": the raster stream cannot be opened";
      return false;
    }
    return true;
  }
  // A picture is read whole, up to the limit of a source file.
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  ssize_t count;
  while ((count = read(fd_, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
    if (count < 0) continue;
    bytes.insert(bytes.end(), buffer, buffer + count);
    if (static_cast<long long>(bytes.size()) > kMaxSourceFileBytes) {
      error = path + ": larger than the " + std::to_string(kMaxSourceFileBytes >> 20) + " MiB a source picture may be";
      return false;
    }
  }
  if (count < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  long long width = 0, height = 0;
  if (!PngSize(bytes, width, height) && !JpegSize(bytes, width, height) && !PgmSize(bytes, width, height)) {
    error = path + ": not a PNG, JPEG or PGM picture nor a CUPS raster stream";
    return false;
  }
  if (!SaneSize(width, height)) {
    error = path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is beyond the preview's page size limit";
    return false;
  }
  picture_ = std::move(bytes);
  isPicture_ = true;
  return true;
}

// The picture once, or the raster stream's next page.
bool SourcePages::Next(cv::Mat& gray, std::string& error) {
  error.clear();
  if (raster_) return NextRasterPage(gray, error);
  if (!isPicture_ || pagesRead_ > 0) return false;
  ++pagesRead_;
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(picture_, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    decoded.release();
  }
  std::vector<unsigned char>().swap(picture_);
  if (decoded.empty() || !PictureGray(decoded, gray)) {
    error = "the source picture cannot be decoded";
    return false;
  }
  return true;
}

// Checks the header before allocating the page, then reads its lines.
bool SourcePages::NextRasterPage(cv::Mat& gray, std::string& error) {
  cups_page_header2_t header;
  if (!cupsRasterReadHeader2(raster_, &header)) {
    if (pagesRead_ == 0) error = "the source raster stream holds no page header that can be read";
    return false;
  }
  const std::string page = "source page " + std::to_string(++pagesRead_) + ": ";
  resolution_ = static_cast<int>(header.HWResolution[0]);
  ThermalPageDesc desc = PageDescFromHeader(&header);
  bool grayPage = desc.colorSpace == THERMAL_CSPACE_W || desc.colorSpace == THERMAL_CSPACE_SW ||
                  desc.colorSpace == THERMAL_CSPACE_K;
  bool rgbPage = desc.colorSpace == THERMAL_CSPACE_RGB || desc.colorSpace == THERMAL_CSPACE_SRGB;
  if (!(grayPage && (desc.bitsPerColor == 1 || desc.bitsPerColor == 8)) && !(rgbPage && desc.bitsPerColor == 8)) {
    error = page + "colour space " + std::to_string(desc.colorSpace) + " at " + std::to_string(desc.bitsPerColor) +
            " bits per colour is not read; use gray (W, SW) at 1 or 8 bits or RGB (RGB, sRGB) at 8 bits";
    return false;
  }
  char reason[256];
  if (!ThermalCheckPageFormat(&desc, reason, sizeof reason)) {
    error = page + reason;
    return false;
  }
  if (!SaneSize(desc.width, desc.height)) {
    error = page + std::to_string(desc.width) + " x " + std::to_string(desc.height) +
            " pixels is beyond the preview's page size limit";
    return false;
  }
  std::vector<unsigned char> pixels(static_cast<size_t>(desc.bytesPerLine) * desc.height);
  for (uint32_t y = 0; y < desc.height; ++y) {
    if (cupsRasterReadPixels(raster_, pixels.data() + static_cast<size_t>(y) * desc.bytesPerLine, desc.bytesPerLine) !=
        desc.bytesPerLine) {
      error = page + "the stream ends after " + std::to_string(y) + " of " + std::to_string(desc.height) + " lines";
      return false;
    }
  }
  ThermalLibraryPage prepared;
  if (!ThermalPrepareLibraryPage(desc, pixels.data(), pixels.size(), prepared)) {
    error = page + "its pixels cannot be read";
    return false;
  }
  cv::Mat samples(static_cast<int>(desc.height), static_cast<int>(desc.width),
                  prepared.bitsPerPixel == 8 ? CV_8UC1 : CV_8UC3, prepared.data);
  if (prepared.bitsPerPixel == 8)
    gray = samples.clone();
  else
    cv::cvtColor(samples, gray, cv::COLOR_RGB2GRAY);
  return true;
}

}  // namespace thermalpreview
