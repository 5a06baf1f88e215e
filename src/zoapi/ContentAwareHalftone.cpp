// Content-aware halftoning (see ContentAwareHalftone.h).
#include "ContentAwareHalftone.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "DiffusionFast.h"
#include "ThresholdFast.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zoapi {

namespace {

// Every other row of a tile is counted: half the work, and a tile's content
// is still seen whole, since nothing that matters is one row high.
constexpr int kRowStep = 2;
constexpr int kTileSamples = kContentTile * kContentTile / kRowStep;

// A pixel is smooth when it differs by at most kSmoothStep from the four
// pixels kReach dots away (left, right, above, below): photo noise and
// gradients stay below it; an anti-aliased edge of a letter, a bar or a
// module, or a partly covered gap between two bars, has ink or paper that
// close. Looking two dots away, not one, also leaves out the inside of
// strokes up to four dots wide, so that gray text (filled strokes of one
// gray, 3 to 4 dots wide at 300 dpi) counts as two-tone, not as a gray fill.
constexpr int kSmoothStep = 32;
constexpr int kReach = 2;

// A pixel is sharp when it differs by more than this from one of those four
// pixels: it lies on or beside an edge.
constexpr int kSharpStep = 96;

// Mid-tones: far enough from black and white that a threshold loses them.
constexpr int kMidLow = 24;
constexpr int kMidHigh = 231;

// A tile is toned when at least kSeedMid of its counted pixels are smooth
// mid-tones and at most kSeedSharp sharp: the inside of a photo, a gradient
// or a gray fill, not a code or text drawn in gray, whose edges are
// everywhere. A region starts where a tile and its eight neighbours are all
// toned, a gray area at least three tiles across (3 mm at 203 dpi): a
// module, a stroke or a short run of modules of a code drawn in gray is
// smaller. It grows over toned tiles and over tiles with at least kGrowFlat
// smooth gray pixels and no more sharp ones than toned tiles (a gradient's
// pale or dark end).
constexpr int kSeedMid = kTileSamples / 4;
constexpr int kSeedSharp = kTileSamples / 8;
constexpr int kGrowFlat = 2;

constexpr uint8_t kContinuous = 255;

// What one tile holds, counted over its pixels.
struct TileCounts {
  uint16_t flat = 0;   // gray and smooth
  uint16_t sharp = 0;  // on or beside an edge
  uint16_t mid = 0;    // smooth mid-tones
};

// Adds one row's flags to the per-column counts: flat (gray, neither 0 nor
// 255, and smooth), mid (a smooth mid-tone) and sharp. above and below are the rows
// kReach away (clamped to the page); near the left and right edges the
// pixels beyond are taken as the edge pixel.
void CountRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int cols, uint8_t* flatCount,
              uint8_t* midCount, uint8_t* sharpCount) {
  int x = 0;
  // The scalar form, for the edge columns and the end of the row.
  const auto countOne = [&](int at) {
    const int p = row[at];
    const int left = row[std::max(at - kReach, 0)];
    const int right = row[std::min(at + kReach, cols - 1)];
    const int step = std::max(std::max(std::abs(p - left), std::abs(p - right)),
                              std::max(std::abs(p - above[at]), std::abs(p - below[at])));
    const bool flat = p != 0 && p != 255 && step <= kSmoothStep;
    flatCount[at] = static_cast<uint8_t>(flatCount[at] + flat);
    midCount[at] = static_cast<uint8_t>(midCount[at] + (flat && p >= kMidLow && p <= kMidHigh));
    sharpCount[at] = static_cast<uint8_t>(sharpCount[at] + (step > kSharpStep));
  };
#ifdef __SSE2__
  if (cols >= 16 + 2 * kReach) {
    for (; x < kReach; ++x) countOne(x);
    const __m128i zero = _mm_setzero_si128();
    const __m128i white = _mm_set1_epi8(static_cast<char>(255));
    const __m128i smoothStep = _mm_set1_epi8(static_cast<char>(kSmoothStep));
    const __m128i sharpStep = _mm_set1_epi8(static_cast<char>(kSharpStep));
    const __m128i midLow = _mm_set1_epi8(static_cast<char>(kMidLow));
    const __m128i midHigh = _mm_set1_epi8(static_cast<char>(kMidHigh));
    // 0xFF where a is 0 in that byte.
    const auto isZero = [&](__m128i a) { return _mm_cmpeq_epi8(a, zero); };
    const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // |p - q| of unsigned bytes.
    const auto distance = [](__m128i p, __m128i q) { return _mm_or_si128(_mm_subs_epu8(p, q), _mm_subs_epu8(q, p)); };
    // A flag of 0xFF is -1: subtracting it counts one.
    const auto add = [&](uint8_t* count, __m128i flags) {
      __m128i* at = reinterpret_cast<__m128i*>(count + x);
      _mm_storeu_si128(at, _mm_sub_epi8(_mm_loadu_si128(at), flags));
    };
    for (; x + 16 + kReach <= cols; x += 16) {
      const __m128i p = load(row + x);
      const __m128i step =
          _mm_max_epu8(_mm_max_epu8(distance(p, load(row + x - kReach)), distance(p, load(row + x + kReach))),
                       _mm_max_epu8(distance(p, load(above + x)), distance(p, load(below + x))));
      const __m128i gray = _mm_andnot_si128(_mm_or_si128(isZero(p), _mm_cmpeq_epi8(p, white)), white);
      const __m128i flat = _mm_and_si128(gray, isZero(_mm_subs_epu8(step, smoothStep)));
      add(flatCount, flat);
      add(sharpCount, _mm_xor_si128(isZero(_mm_subs_epu8(step, sharpStep)), white));
      add(midCount,
          _mm_and_si128(flat, _mm_and_si128(isZero(_mm_subs_epu8(midLow, p)), isZero(_mm_subs_epu8(p, midHigh)))));
    }
  }
#endif
  for (; x < cols; ++x) countOne(x);
}

// Adds per-column counts to the tiles of one tile row, kContentTile (8)
// columns to a tile.
void AddToTiles(const uint8_t* columns, int cols, TileCounts* tileRow, uint16_t TileCounts::*count) {
  int x = 0;
#ifdef __SSE2__
  static_assert(kContentTile == 8, "one sum of absolute differences per tile");
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= cols; x += 16) {
    const __m128i sums = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + x)), zero);
    tileRow[x / kContentTile].*count = static_cast<uint16_t>(_mm_cvtsi128_si32(sums));
    tileRow[x / kContentTile + 1].*count = static_cast<uint16_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; x < cols; ++x)
    tileRow[x / kContentTile].*count = static_cast<uint16_t>(tileRow[x / kContentTile].*count + columns[x]);
}

// Counts every tile of the page (every kRowStep-th row): per column over a
// band of tile rows first, then per tile.
std::vector<TileCounts> CountTiles(const cv::Mat& gray, int tileRows, int tileCols) {
  std::vector<TileCounts> tiles(static_cast<size_t>(tileRows) * tileCols);
  const int cols = gray.cols;
  std::vector<uint8_t> flatColumn(cols), midColumn(cols), sharpColumn(cols);
  for (int ty = 0; ty < tileRows; ++ty) {
    std::fill(flatColumn.begin(), flatColumn.end(), 0);
    std::fill(midColumn.begin(), midColumn.end(), 0);
    std::fill(sharpColumn.begin(), sharpColumn.end(), 0);
    const int top = ty * kContentTile;
    const int bottom = std::min(top + kContentTile, gray.rows);
    for (int y = top; y < bottom; y += kRowStep)
      CountRow(gray.ptr<uint8_t>(std::max(y - kReach, 0)), gray.ptr<uint8_t>(y),
               gray.ptr<uint8_t>(std::min(y + kReach, gray.rows - 1)), cols, flatColumn.data(), midColumn.data(),
               sharpColumn.data());
    TileCounts* tileRow = &tiles[static_cast<size_t>(ty) * tileCols];
    AddToTiles(flatColumn.data(), cols, tileRow, &TileCounts::flat);
    AddToTiles(midColumn.data(), cols, tileRow, &TileCounts::mid);
    AddToTiles(sharpColumn.data(), cols, tileRow, &TileCounts::sharp);
  }
  return tiles;
}

// Whether a tile's pixels are those of a gray area.
bool IsToned(const TileCounts& tile) { return tile.mid >= kSeedMid && tile.sharp <= kSeedSharp; }

// Whether a region grows over a tile beside it.
bool GrowsInto(const TileCounts& tile) { return IsToned(tile) || (tile.flat >= kGrowFlat && tile.sharp <= kSeedSharp); }

// The tile map from the counts: seeds (toned tiles among toned neighbours;
// beyond the page counts as toned), then growth.
cv::Mat ClassifyTiles(const std::vector<TileCounts>& tiles, int tileRows, int tileCols) {
  cv::Mat toned(tileRows, tileCols, CV_8UC1);
  for (int i = 0; i < tileRows * tileCols; ++i) toned.data[i] = IsToned(tiles[i]) ? kContinuous : 0;
  cv::Mat map;
  cv::erode(toned, map, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(kContinuous));
  std::vector<cv::Point> pending;
  for (int ty = 0; ty < tileRows; ++ty)
    for (int tx = 0; tx < tileCols; ++tx)
      if (map.at<uint8_t>(ty, tx)) pending.emplace_back(tx, ty);
  while (!pending.empty()) {
    const cv::Point tile = pending.back();
    pending.pop_back();
    for (int ny = std::max(tile.y - 1, 0); ny <= std::min(tile.y + 1, tileRows - 1); ++ny) {
      uint8_t* mapRow = map.ptr<uint8_t>(ny);
      const TileCounts* countRow = &tiles[static_cast<size_t>(ny) * tileCols];
      for (int nx = std::max(tile.x - 1, 0); nx <= std::min(tile.x + 1, tileCols - 1); ++nx)
        if (mapRow[nx] == 0 && GrowsInto(countRow[nx])) {
          mapRow[nx] = kContinuous;
          pending.emplace_back(nx, ny);
        }
    }
  }
  return map;
}

// Whether the gray pixel at (x, y) of a tile beside a region continues the
// region's tone: it is gray and at least three of its four neighbours are
// close to it. The outer row or column of a photo or gradient has paper on
// one side only; an anti-aliased edge of a letter or a bar has ink on one
// side and paper on the other.
bool ContinuesTone(const cv::Mat& gray, int x, int y) {
  const uint8_t* row = gray.ptr<uint8_t>(y);
  const int p = row[x];
  if (p == 0 || p == 255) return false;
  const int neighbours[4] = {x > 0 ? row[x - 1] : p, x + 1 < gray.cols ? row[x + 1] : p,
                             y > 0 ? gray.ptr<uint8_t>(y - 1)[x] : p,
                             y + 1 < gray.rows ? gray.ptr<uint8_t>(y + 1)[x] : p};
  int close = 0;
  for (int n : neighbours) close += std::abs(p - n) <= kSmoothStep;
  return close >= 3;
}

// One region's pixels (the tiles labelled region, and in the two-tone tiles
// beside them the pixels that continue its tone, so that a photo's outer
// rows are diffused with it even where they fill too little of a tile to
// count) diffused over box, its bounding box with a ring of tiles (ringBox
// in tiles), into out. In the box the other pixels stand as out has them
// (thresholded, or diffused with an earlier region): black or white, they
// hand no error of their own to the region, and the diffusion's own values
// for them are dropped.
void DiffuseRegion(const cv::Mat& gray, const cv::Mat& tiles, const cv::Mat& labels, int region,
                   const cv::Rect& ringBox, const cv::Rect& box, int algorithm, cv::Mat& out) {
  // Per pixel of the box: 255 where the region takes it.
  cv::Mat take(box.size(), CV_8UC1);
  cv::Mat source(box.size(), CV_8UC1);
  std::vector<uint8_t> ring(ringBox.width);
  for (int y = box.y; y < box.br().y; ++y) {
    const int ty = y / kContentTile;
    const int* tileLabels = labels.ptr<int>(ty);
    const uint8_t* tileKinds = tiles.ptr<uint8_t>(ty);
    if (y % kContentTile == 0 || y == box.y) {
      // The two-tone tiles of this tile row that touch the region.
      for (int tx = ringBox.x; tx < ringBox.br().x; ++tx) {
        bool touches = false;
        for (int ny = std::max(ty - 1, 0); ny <= std::min(ty + 1, labels.rows - 1) && !touches; ++ny)
          for (int nx = std::max(tx - 1, 0); nx <= std::min(tx + 1, labels.cols - 1); ++nx)
            touches = touches || labels.ptr<int>(ny)[nx] == region;
        ring[tx - ringBox.x] = touches && tileKinds[tx] == 0;
      }
    }
    const uint8_t* grayRow = gray.ptr<uint8_t>(y);
    const uint8_t* outRow = out.ptr<uint8_t>(y);
    uint8_t* takeRow = take.ptr<uint8_t>(y - box.y);
    uint8_t* sourceRow = source.ptr<uint8_t>(y - box.y);
    for (int tx = ringBox.x; tx < ringBox.br().x; ++tx) {
      const int x0 = tx * kContentTile;
      const int x1 = std::min(x0 + kContentTile, box.br().x);
      for (int x = x0; x < x1; ++x) {
        const bool taken = tileLabels[tx] == region || (ring[tx - ringBox.x] && ContinuesTone(gray, x, y));
        takeRow[x - box.x] = taken ? kContinuous : 0;
        sourceRow[x - box.x] = taken ? grayRow[x] : outRow[x];
      }
    }
  }
  diffuseGray(source, 2, algorithm, true).copyTo(out(box), take);
}

}  // namespace

cv::Mat continuousToneTiles(const cv::Mat& gray) {
  CV_Assert(gray.type() == CV_8UC1);
  const int tileRows = (gray.rows + kContentTile - 1) / kContentTile;
  const int tileCols = (gray.cols + kContentTile - 1) / kContentTile;
  if (tileRows == 0 || tileCols == 0) return cv::Mat(tileRows, tileCols, CV_8UC1);
  return ClassifyTiles(CountTiles(gray, tileRows, tileCols), tileRows, tileCols);
}

// Thresholds the rows that hold two-tone tiles, then diffuses each region
// over its bounding box and takes the region's own tiles from it.
cv::Mat contentAwareBinary(const cv::Mat& gray, bool adaptive, int algorithm) {
  CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
  const cv::Mat tiles = continuousToneTiles(gray);
  // Continuous tone all over: the page as the diffusion mode prints it.
  if (cv::countNonZero(tiles) == static_cast<int>(tiles.total())) return diffuseGray(gray, 2, algorithm, true);
  cv::Mat out(gray.rows, gray.cols, CV_8UC1);

  // The threshold of the whole page, as the threshold mode finds it, so that
  // two-tone content prints as it prints there; rows of continuous tone
  // alone are left to the diffusion.
  int otsu = -1;
  for (int ty = 0; ty < tiles.rows;) {
    if (cv::countNonZero(tiles.row(ty)) == tiles.cols) {
      ++ty;
      continue;
    }
    int end = ty + 1;
    while (end < tiles.rows && cv::countNonZero(tiles.row(end)) < tiles.cols) ++end;
    if (otsu < 0) otsu = otsuThreshold(gray);
    const int first = ty * kContentTile;
    const int last = std::min(end * kContentTile, gray.rows);
    if (adaptive) {
      adaptiveAndOtsuRows(gray, otsu, first, last, out);
    } else {
      cv::Mat rows = out.rowRange(first, last);
      cv::threshold(gray.rowRange(first, last), rows, otsu, 255, cv::THRESH_BINARY);
    }
    ty = end;
  }
  if (cv::countNonZero(tiles) == 0) return out;

  cv::Mat labels, stats, centroids;
  const int regions = cv::connectedComponentsWithStats(tiles, labels, stats, centroids, 8, CV_32S);
  const cv::Rect allTiles(0, 0, tiles.cols, tiles.rows);
  for (int region = 1; region < regions; ++region) {
    const cv::Rect tileBox(stats.at<int>(region, cv::CC_STAT_LEFT), stats.at<int>(region, cv::CC_STAT_TOP),
                           stats.at<int>(region, cv::CC_STAT_WIDTH), stats.at<int>(region, cv::CC_STAT_HEIGHT));
    // The region with the ring of tiles around it, in tiles and in pixels.
    const cv::Rect ringBox = cv::Rect(tileBox.x - 1, tileBox.y - 1, tileBox.width + 2, tileBox.height + 2) & allTiles;
    const cv::Rect box = cv::Rect(ringBox.x * kContentTile, ringBox.y * kContentTile, ringBox.width * kContentTile,
                                  ringBox.height * kContentTile) &
                         cv::Rect(0, 0, gray.cols, gray.rows);
    DiffuseRegion(gray, tiles, labels, region, ringBox, box, algorithm, out);
  }
  return out;
}

}  // namespace zoapi
