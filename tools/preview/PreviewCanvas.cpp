// The drawing sheet of the preview: fixed labels and page-mode areas, growing receipts.
#include "PreviewCanvas.h"

namespace thermalpreview {

// Starts a new, white sheet: fixed at width x height, or growing from it.
void PreviewCanvas::Reset(int width, int height, bool growing) {
  growing_ = growing;
  rows_ = 0;
  cols_ = 0;
  mat_.release();
  drawn_.clear();
  long long w = std::clamp(width, 0, kMaxPageSide);
  long long h = std::clamp(height, 0, kMaxPageSide);
  if (w * h > kMaxPagePixels) h = kMaxPagePixels / std::max(w, 1LL);
  rows_ = static_cast<int>(h);
  cols_ = static_cast<int>(w);
}

// Makes the whole sheet white again, keeping its size. Only the parts drawn
// on since it was last white are whitened: a stream may clear a sheet of
// 64 Mi dots with every byte (CAN, CLS), and whitening it all each time made
// a few kilobytes take minutes. Whitening a part costs no more than drawing it.
void PreviewCanvas::Clear() {
  const cv::Rect sheet(0, 0, mat_.cols, mat_.rows);
  for (const cv::Rect& part : drawn_) mat_(part & sheet).setTo(cv::Scalar(255));
  drawn_.clear();
}

// Lengthens a growing sheet to at least rows (white paper); false when clipped.
bool PreviewCanvas::ExtendRows(long long rows) {
  if (!growing_) return rows <= rows_;
  if (rows <= rows_) return true;
  long long limit = std::min<long long>(kMaxPageSide, kMaxPagePixels / std::max(cols_, 1));
  rows_ = static_cast<int>(std::min(rows, limit));
  return rows <= limit;
}

// The sheet as a deep copy, width x height; an empty sheet gives 0 x 0.
cv::Mat PreviewCanvas::Image(int fallbackWidth) const {
  int cols = cols_ > 0 ? cols_ : fallbackWidth;
  if (rows_ <= 0 || cols <= 0) return cv::Mat();
  cv::Mat image(rows_, cols, CV_8UC1, cv::Scalar(255));
  int copyRows = std::min(rows_, mat_.rows);
  int copyCols = std::min(cols, mat_.cols);
  if (copyRows > 0 && copyCols > 0) {
    mat_(cv::Rect(0, 0, copyCols, copyRows)).copyTo(image(cv::Rect(0, 0, copyCols, copyRows)));
  }
  return image;
}

// Gives a fixed sheet its pixels on first use, so that sheets nobody draws on cost nothing.
void PreviewCanvas::Allocate() {
  if (!growing_ && mat_.empty() && rows_ > 0 && cols_ > 0) mat_ = NewPixels(rows_, cols_);
}

// Takes the pixels from the allowance. Once it cannot give them it is spent
// for good, so that what is drawn does not depend on the sizes that follow.
cv::Mat PreviewCanvas::NewPixels(long long rows, long long cols) {
  if (allowance_) {
    if (*allowance_ < rows * cols) {
      *allowance_ = -1;
      return cv::Mat();
    }
    *allowance_ -= rows * cols;
  }
  return cv::Mat(static_cast<int>(rows), static_cast<int>(cols), CV_8UC1, cv::Scalar(255));
}

// Enlarges a growing sheet to rows x cols (capacity doubles); false at the limits.
bool PreviewCanvas::Grow(long long rows, long long cols) {
  bool fits = true;
  if (cols > kMaxPageSide) {
    cols = kMaxPageSide;
    fits = false;
  }
  long long newCols = std::max<long long>(cols_, cols);
  long long rowLimit = std::min<long long>(kMaxPageSide, kMaxPagePixels / std::max(newCols, 1LL));
  if (rows > rowLimit) {
    rows = rowLimit;
    fits = false;
  }
  long long newRows = std::max<long long>(rows_, rows);
  if (newRows > mat_.rows || newCols > mat_.cols) {
    // Rows double only when rows grow: a line of bands that only widens the
    // sheet keeps its rows instead of reaching the pixel limit.
    long long capRows = newRows > mat_.rows
                            ? std::max<long long>(newRows, std::min<long long>(rowLimit, 2LL * mat_.rows))
                            : std::max<long long>(newRows, std::min<long long>(rowLimit, mat_.rows));
    long long capCols = std::max<long long>(newCols, mat_.cols);
    cv::Mat bigger = NewPixels(capRows, capCols);
    if (bigger.empty()) {
      fits = false;  // the allowance is spent: the sheet keeps the pixels it has
    } else {
      // Under the pixel limit a wider sheet may get fewer spare rows than the
      // old capacity had; capRows still covers every row in use.
      if (!mat_.empty()) {
        const cv::Rect kept(0, 0, mat_.cols, static_cast<int>(std::min<long long>(mat_.rows, capRows)));
        mat_(kept).copyTo(bigger(kept));
      }
      mat_ = bigger;
    }
  }
  rows_ = static_cast<int>(newRows);
  cols_ = static_cast<int>(newCols);
  return fits;
}

// Remembers a drawing's place, clipped to the sheet's pixels.
void PreviewCanvas::NoteDrawn(long long x, long long y, long long right, long long bottom) {
  const long long x0 = std::max(x, 0LL);
  const long long y0 = std::max(y, 0LL);
  const long long x1 = std::min<long long>(right, std::min(cols_, mat_.cols));
  const long long y1 = std::min<long long>(bottom, std::min(rows_, mat_.rows));
  if (x1 > x0 && y1 > y0)
    drawn_.emplace_back(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                        static_cast<int>(y1 - y0));
}

// Sets one sx x sy block of canvas dots, clipped to the sheet.
void PreviewCanvas::Paint(long long x, long long y, int sx, int sy, bool printed, DrawMode mode) {
  long long x0 = std::max(x, 0LL);
  long long y0 = std::max(y, 0LL);
  long long x1 = std::min<long long>(x + sx, std::min(cols_, mat_.cols));
  long long y1 = std::min<long long>(y + sy, std::min(rows_, mat_.rows));
  for (long long row = y0; row < y1; ++row) {
    unsigned char* line = mat_.ptr<unsigned char>(static_cast<int>(row));
    for (long long col = x0; col < x1; ++col) {
      unsigned char& px = line[col];
      if (mode == DrawMode::Xor) {
        px = px == 0 ? 255 : 0;
      } else {
        px = printed ? 0 : 255;
      }
    }
  }
}

}  // namespace thermalpreview
