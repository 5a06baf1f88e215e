// The picture filters (see image_filters.h). Each reads its picture
// (libpng, libjpeg) into 8-bit gray, checks it against the limits, places it
// on the media as a CUPS queue would (page_fit.h), draws it on a page as
// large as the media at the printer's resolution, and prints that page
// through the driver's job for the document (document_job.h). A bad picture
// ends its job with one message.
#include "image_filters.h"

#include <jpeglib.h>
#include <png.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "document_job.h"
#include "page_fit.h"

namespace {

// A decoded picture in 8-bit gray, with its resolution when the file
// gives one (0 otherwise).
struct Picture {
  cv::Mat gray;
  double ppiX = 0, ppiY = 0;
};

enum class Decoded { kOk, kCanceled, kFailed };

// libpng's state for one file. Everything the decoder changes lives here,
// outside the function that calls setjmp, so nothing is lost when libpng
// jumps back on an error.
struct PngDecode {
  pappl_job_t* job = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<unsigned char> pixels;  // the decoded gray (and alpha) rows
  std::vector<png_bytep> rows;
  int width = 0, height = 0, channels = 0;
  bool canceled = false;
  std::string error;
};

// libpng's error handler: keeps the message and leaves the decoder. It must
// not return. PAPPL 1.3.1's own PNG filter has a handler that logs and
// returns, so a truncated PNG makes it report the same read error again
// and again, forever and past Cancel-Job: that is why this filter handles
// image/png before PAPPL's.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  static_cast<PngDecode*>(png_get_error_ptr(png))->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

// libpng's warnings are ignored.
void PngWarning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

// Reads the PNG into decode->pixels as gray (and alpha) rows; false on a
// damaged or too large file (decode->error says why). Any interlaced file
// is read in its passes, and the job's cancel is checked between rows.
bool ReadPng(PngDecode* decode, FILE* file) {
  if (setjmp(png_jmpbuf(decode->png))) return false;
  png_init_io(decode->png, file);
  png_read_info(decode->png, decode->info);
  decode->width = static_cast<int>(png_get_image_width(decode->png, decode->info));
  decode->height = static_cast<int>(png_get_image_height(decode->png, decode->info));
  if (decode->width < 1 || decode->height < 1 ||
      static_cast<long long>(decode->width) * decode->height > kAppMaxImagePixels) {
    decode->error = "the picture is " + std::to_string(decode->width) + " x " + std::to_string(decode->height) +
                    " pixels; at most " + std::to_string(kAppMaxImagePixels) + " pixels are printed";
    return false;
  }
  const png_byte colorType = png_get_color_type(decode->png, decode->info);
  png_set_expand(decode->png);  // palette to colour, low bit depths to 8 bits, transparency to alpha
  png_set_strip_16(decode->png);
  if (colorType & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(decode->png, 1, 31000, 61000);
  const int passes = png_set_interlace_handling(decode->png);
  png_read_update_info(decode->png, decode->info);
  decode->channels = png_get_channels(decode->png, decode->info);
  const size_t rowBytes = png_get_rowbytes(decode->png, decode->info);
  if ((decode->channels != 1 && decode->channels != 2) ||
      rowBytes != static_cast<size_t>(decode->width) * decode->channels) {
    decode->error = "unexpected pixel layout";
    return false;
  }
  decode->pixels.assign(rowBytes * decode->height, 255);
  decode->rows.resize(decode->height);
  for (int y = 0; y < decode->height; ++y) decode->rows[y] = decode->pixels.data() + rowBytes * y;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < decode->height; ++y) {
      if (y % 64 == 0 && papplJobIsCanceled(decode->job)) {
        decode->canceled = true;
        return true;
      }
      png_read_row(decode->png, decode->rows[y], nullptr);
    }
  png_read_end(decode->png, nullptr);
  return true;
}

// A PNG file as a gray picture; transparent parts are white (paper).
Decoded DecodePng(pappl_job_t* job, FILE* file, Picture* picture, std::string* error) {
  PngDecode decode;
  decode.job = job;
  decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, PngError, PngWarning);
  decode.info = decode.png ? png_create_info_struct(decode.png) : nullptr;
  if (!decode.info) {
    png_destroy_read_struct(&decode.png, nullptr, nullptr);
    *error = "Unable to start the PNG decoder.";
    return Decoded::kFailed;
  }
  const bool read = ReadPng(&decode, file);
  png_uint_32 resX = 0, resY = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (read && png_get_pHYs(decode.png, decode.info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    picture->ppiX = resX * 0.0254;
    picture->ppiY = resY * 0.0254;
  }
  png_destroy_read_struct(&decode.png, &decode.info, nullptr);
  if (!read) {
    *error = "The PNG file is damaged: " + decode.error + ".";
    return Decoded::kFailed;
  }
  if (decode.canceled) return Decoded::kCanceled;
  picture->gray.create(decode.height, decode.width, CV_8UC1);
  for (int y = 0; y < decode.height; ++y) {
    const unsigned char* in = decode.rows[y];
    unsigned char* out = picture->gray.ptr<unsigned char>(y);
    if (decode.channels == 1) {
      std::copy(in, in + decode.width, out);
      continue;
    }
    for (int x = 0; x < decode.width; ++x, in += 2)
      out[x] = static_cast<unsigned char>((in[0] * in[1] + 255 * (255 - in[1]) + 127) / 255);
  }
  return Decoded::kOk;
}

// libjpeg's state for one file, kept outside the function that calls
// setjmp like PngDecode.
struct JpegDecode {
  pappl_job_t* job = nullptr;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  cv::Mat gray;
  std::vector<unsigned char> row;
  bool canceled = false;
  std::string error;
};

// libjpeg's fatal errors leave the decoder with the message.
[[noreturn]] void JpegError(j_common_ptr info) {
  auto* decode = static_cast<JpegDecode*>(info->client_data);
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  decode->error = message;
  std::longjmp(decode->jump, 1);
}

// libjpeg's warnings are about damaged data (a truncated file, corrupt
// entropy data), which it would print filled with gray: they fail the job
// instead. Its trace messages are ignored.
void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegError(info);
}

// Reads the JPEG into decode->gray; false on a damaged or too large file.
// CMYK files (Adobe's, with inverted values) are turned into gray too.
bool ReadJpeg(JpegDecode* decode, FILE* file) {
  if (setjmp(decode->jump)) return false;
  jpeg_stdio_src(&decode->info, file);
  jpeg_read_header(&decode->info, TRUE);
  const long long pixels = static_cast<long long>(decode->info.image_width) * decode->info.image_height;
  if (pixels < 1 || pixels > kAppMaxImagePixels) {
    decode->error = "the picture is " + std::to_string(decode->info.image_width) + " x " +
                    std::to_string(decode->info.image_height) + " pixels; at most " +
                    std::to_string(kAppMaxImagePixels) + " pixels are printed";
    return false;
  }
  const bool cmyk = decode->info.jpeg_color_space == JCS_CMYK || decode->info.jpeg_color_space == JCS_YCCK;
  decode->info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_start_decompress(&decode->info);
  const int width = static_cast<int>(decode->info.output_width), height = static_cast<int>(decode->info.output_height);
  decode->gray.create(height, width, CV_8UC1);
  decode->row.resize(static_cast<size_t>(width) * decode->info.output_components);
  const bool inverted = decode->info.saw_Adobe_marker;
  while (decode->info.output_scanline < decode->info.output_height) {
    const int y = static_cast<int>(decode->info.output_scanline);
    if (y % 64 == 0 && papplJobIsCanceled(decode->job)) {
      decode->canceled = true;
      return true;
    }
    JSAMPROW rows[1] = {cmyk ? decode->row.data() : decode->gray.ptr<unsigned char>(y)};
    if (jpeg_read_scanlines(&decode->info, rows, 1) != 1) {
      decode->error = "the picture data ends early";
      return false;
    }
    if (!cmyk) continue;
    unsigned char* out = decode->gray.ptr<unsigned char>(y);
    const unsigned char* in = decode->row.data();
    for (int x = 0; x < width; ++x, in += 4) {
      const unsigned c = inverted ? in[0] : 255u - in[0], m = inverted ? in[1] : 255u - in[1];
      const unsigned yellow = inverted ? in[2] : 255u - in[2], k = inverted ? in[3] : 255u - in[3];
      out[x] = AppGrayOf(c * k / 255, m * k / 255, yellow * k / 255);
    }
  }
  jpeg_finish_decompress(&decode->info);
  return true;
}

// A JPEG file as a gray picture.
Decoded DecodeJpeg(pappl_job_t* job, FILE* file, Picture* picture, std::string* error) {
  JpegDecode decode;
  decode.job = job;
  decode.info.err = jpeg_std_error(&decode.errors);
  decode.errors.error_exit = JpegError;
  decode.errors.emit_message = JpegMessage;
  decode.info.client_data = &decode;
  jpeg_create_decompress(&decode.info);
  const bool read = ReadJpeg(&decode, file);
  if (read && (decode.info.density_unit == 1 || decode.info.density_unit == 2) && decode.info.X_density > 0 &&
      decode.info.Y_density > 0) {
    const double perInch = decode.info.density_unit == 1 ? 1.0 : 2.54;
    picture->ppiX = decode.info.X_density * perInch;
    picture->ppiY = decode.info.Y_density * perInch;
  }
  jpeg_destroy_decompress(&decode.info);
  if (!read) {
    *error = "The JPEG file is damaged: " + decode.error + ".";
    return Decoded::kFailed;
  }
  if (decode.canceled) return Decoded::kCanceled;
  picture->gray = decode.gray;
  return Decoded::kOk;
}

// Draws a picture at its place on the page of dots: shrunk by area
// averaging, enlarged by linear interpolation of the part that shows.
void DrawPicture(const cv::Mat& gray, const AppFit& fit, double dotsX, double dotsY, cv::Mat* page) {
  cv::Mat turned;
  switch (fit.rotate) {
    case 90:
      cv::rotate(gray, turned, cv::ROTATE_90_CLOCKWISE);
      break;
    case 180:
      cv::rotate(gray, turned, cv::ROTATE_180);
      break;
    case 270:
      cv::rotate(gray, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    default:
      turned = gray;
  }
  const cv::Size size = page->size();
  const cv::Rect placed = AppDotsOf(fit.x, fit.y, fit.x + fit.width, fit.y + fit.height, dotsX, dotsY, size);
  const cv::Rect clip = AppDotsOf(fit.clipLeft, fit.clipTop, fit.clipRight, fit.clipBottom, dotsX, dotsY, size);
  const cv::Rect shown = placed & clip;
  if (shown.empty()) return;
  const double left = fit.x * dotsX, top = fit.y * dotsY;
  const double scaleX = fit.width * dotsX / turned.cols, scaleY = fit.height * dotsY / turned.rows;
  if (scaleX <= 1 && scaleY <= 1) {
    // The whole picture shrunk is no larger than the picture itself.
    cv::Mat shrunk;
    cv::resize(turned, shrunk,
               cv::Size(std::max(1, static_cast<int>(std::lround(fit.width * dotsX))),
                        std::max(1, static_cast<int>(std::lround(fit.height * dotsY)))),
               0, 0, cv::INTER_AREA);
    const cv::Point origin(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
    const cv::Rect target = cv::Rect(origin, shrunk.size()) & clip;
    if (!target.empty()) shrunk(target - origin).copyTo((*page)(target));
    return;
  }
  // Pixel centres map to pixel centres.
  const cv::Matx23d toShown(scaleX, 0, 0.5 * scaleX - 0.5 + left - shown.x, 0, scaleY,
                            0.5 * scaleY - 0.5 + top - shown.y);
  cv::Mat region = (*page)(shown);
  cv::warpAffine(turned, region, toShown, shown.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

// image/png and image/jpeg: one page, once per copy.
bool PictureFilter(pappl_job_t* job, pappl_device_t* device, bool png) {
  const char* filename = papplJobGetFilename(job);
  FILE* file = filename ? fopen(filename, "rb") : nullptr;
  if (!file) return AppFailJob(job, PAPPL_JREASON_NONE, "Unable to open the print file.");
  Picture picture;
  std::string error;
  Decoded decoded;
  try {
    decoded = png ? DecodePng(job, file, &picture, &error) : DecodeJpeg(job, file, &picture, &error);
  } catch (const std::exception& e) {
    decoded = Decoded::kFailed;
    error = std::string("Unable to decode the picture: ") + e.what();
  }
  fclose(file);
  if (decoded == Decoded::kCanceled) return true;
  if (decoded == Decoded::kFailed) return AppFailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);

  AppDocumentJob out(job, device);
  if (!out.Prepare(1)) return false;
  const bool sized = picture.ppiX > 0 && picture.ppiY > 0;
  const AppFitRequest request = out.Request(sized ? picture.gray.cols * 72.0 / picture.ppiX : picture.gray.cols,
                                            sized ? picture.gray.rows * 72.0 / picture.ppiY : picture.gray.rows, sized);
  const AppFit fit = AppFitPage(request, AppResolveScaling(out.Scaling(), AppPageTooLarge(request), out.Borderless()));
  cv::Mat page = out.BlankPage();
  try {
    DrawPicture(picture.gray, fit, out.DotsX(), out.DotsY(), &page);
  } catch (const std::exception& e) {
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                      std::string("Unable to draw the picture: ") + e.what());
  }
  picture.gray.release();
  papplJobSetImpressions(job, 1);
  if (!out.Start()) return false;
  for (int copy = 0; copy < out.Copies(); ++copy)
    if (!out.PrintPage(page, 1)) return papplJobIsCanceled(job);
  return out.Finish();
}

}  // namespace

// One PNG picture.
bool AppPngFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)data;
  return PictureFilter(job, device, true);
}

// One JPEG picture.
bool AppJpegFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)data;
  return PictureFilter(job, device, false);
}
