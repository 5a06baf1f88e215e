// A sheet of paper to draw dots on: fixed-size (a label, a page-mode area) or
// growing down and across as a receipt does, within the page size limits.
#pragma once

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "ThermalPreview.h"

namespace thermalpreview {

enum class DrawMode { Or, Overwrite, Xor };

class PreviewCanvas {
 public:
  // Sheets draw their pixels from an allowance shared with other sheets; once
  // it is spent they stay without pixels, and drawings on them are not whole.
  void UseAllowance(long long* pixelsLeft) { allowance_ = pixelsLeft; }
  // Starts a new, white sheet: fixed at width x height, or growing from it.
  void Reset(int width, int height, bool growing);
  // Makes the whole sheet white again, keeping its size.
  void Clear();
  // Lengthens a growing sheet to at least rows (white paper); false when clipped.
  bool ExtendRows(long long rows);
  // The sheet as a deep copy, width x height; an empty sheet gives 0 x 0.
  cv::Mat Image(int fallbackWidth) const;

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  bool Growing() const { return growing_; }

  // Draws a grid of w x h source dots at (x, y), each source dot covering
  // sx x sy canvas dots; dot(c, r) tells whether source dot (c, r) is printed.
  // Returns false when part of it fell outside the sheet or its limits.
  template <class DotFn>
  bool Draw(long long x, long long y, int w, int h, int sx, int sy, DrawMode mode, DotFn dot) {
    if (w <= 0 || h <= 0) return true;
    long long right = x + static_cast<long long>(w) * sx;
    long long bottom = y + static_cast<long long>(h) * sy;
    bool whole = x >= 0 && y >= 0;
    if (growing_) whole = Grow(bottom, right) && whole;
    Allocate();
    NoteDrawn(x, y, right, bottom);
    whole = whole && right <= std::min(cols_, mat_.cols) && bottom <= std::min(rows_, mat_.rows);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        bool printed = dot(c, r);
        if (!printed && mode != DrawMode::Overwrite) continue;
        Paint(x + static_cast<long long>(c) * sx, y + static_cast<long long>(r) * sy, sx, sy, printed, mode);
      }
    }
    return whole;
  }

 private:
  // Enlarges a growing sheet to rows x cols (capacity doubles); false at the limits.
  bool Grow(long long rows, long long cols);
  // Gives a fixed sheet its pixels on first use, so that sheets nobody draws on cost nothing.
  void Allocate();
  // White pixels of rows x cols from the allowance; none once it is spent.
  cv::Mat NewPixels(long long rows, long long cols);
  // Sets one sx x sy block of canvas dots, clipped to the sheet.
  void Paint(long long x, long long y, int sx, int sy, bool printed, DrawMode mode);
  // Remembers the part of the sheet from (x, y) to (right, bottom) as drawn on.
  void NoteDrawn(long long x, long long y, long long right, long long bottom);

  cv::Mat mat_;  // capacity; rows_ x cols_ of it are in use
  int rows_ = 0;
  int cols_ = 0;
  bool growing_ = true;
  std::vector<cv::Rect> drawn_;     // parts drawn on since the sheet was last all white
  long long* allowance_ = nullptr;  // pixels left to allocate; negative once spent
};

}  // namespace thermalpreview
