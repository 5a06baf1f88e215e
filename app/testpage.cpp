// The built-in test page of every model: a picture as wide as the print head
// with a frame along its edges, the model's name, a gray ramp (halftoning),
// a checkerboard and one-dot lines (the head's dots), written as PNG into
// the spool folder for PAPPL to print like any picture.
#include "testpage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "drivers.h"

namespace {

// Draws the model's test page in 8-bit gray, as wide as its print head.
cv::Mat TestPicture(const ThermalModel& model) {
  const int width = static_cast<int>(model.headDots);
  const int height = model.receipt ? width * 3 / 2 : width * 3 / 2;
  const double scale = width / 384.0;
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
  const int edge = std::max(2, width / 192);
  cv::rectangle(page, cv::Rect(0, 0, width, height), cv::Scalar(0), edge);

  int y = static_cast<int>(40 * scale);
  cv::putText(page, "Test page", cv::Point(static_cast<int>(16 * scale), y), cv::FONT_HERSHEY_SIMPLEX, 1.0 * scale,
              cv::Scalar(0), std::max(1, static_cast<int>(2 * scale)));
  y += static_cast<int>(28 * scale);
  cv::putText(page, model.driverName, cv::Point(static_cast<int>(16 * scale), y), cv::FONT_HERSHEY_SIMPLEX, 0.7 * scale,
              cv::Scalar(0), std::max(1, static_cast<int>(scale)));
  y += static_cast<int>(20 * scale);
  cv::putText(page, std::to_string(model.headDots) + " dots, " + std::to_string(model.dpi) + " dpi",
              cv::Point(static_cast<int>(16 * scale), y), cv::FONT_HERSHEY_SIMPLEX, 0.5 * scale, cv::Scalar(0),
              std::max(1, static_cast<int>(scale)));

  // Gray ramp in eight steps from white to black.
  y += static_cast<int>(16 * scale);
  const int rampHeight = static_cast<int>(60 * scale), margin = static_cast<int>(16 * scale);
  const int step = (width - 2 * margin) / 8;
  for (int i = 0; i < 8; ++i)
    cv::rectangle(page, cv::Rect(margin + i * step, y, step, rampHeight), cv::Scalar(255 - i * 255 / 7), cv::FILLED);

  // Checkerboard of 8-dot cells.
  y += rampHeight + static_cast<int>(16 * scale);
  const int boardHeight = static_cast<int>(96 * scale);
  for (int row = 0; row < boardHeight / 8; ++row)
    for (int column = 0; column < (width - 2 * margin) / 8; ++column)
      if ((row + column) % 2 == 0) cv::rectangle(page, cv::Rect(margin + column * 8, y + row * 8, 8, 8), 0, cv::FILLED);

  // One-dot lines every fourth column: every head element fires.
  y += boardHeight + static_cast<int>(16 * scale);
  for (int x = margin; x < width - margin; x += 4) cv::line(page, cv::Point(x, y), cv::Point(x, height - margin), 0);
  return page;
}

}  // namespace

const char* AppTestPageCallback(pappl_printer_t* printer, char* buffer, size_t bufsize) {
  const ThermalModel* model = AppPrinterModel(printer);
  if (!model || !buffer || bufsize == 0) return nullptr;
  std::vector<unsigned char> png;
  if (!cv::imencode(".png", TestPicture(*model), png)) return nullptr;
  int fd = papplPrinterOpenFile(printer, buffer, bufsize, nullptr, "testpage", "png", "w");
  if (fd < 0) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to create the test page: %s", strerror(errno));
    return nullptr;
  }
  bool written = write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
  close(fd);
  return written ? buffer : nullptr;
}
