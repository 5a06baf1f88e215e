// Threshold binarisation of gray pages without page-sized float images.
//
// OpenCV's Gaussian adaptive threshold converts the whole image to float,
// blurs it in float and rounds the mean back to 8 bits: 8 bytes a pixel of
// temporaries and six passes over the page. The 7-tap kernel it uses for
// this size is (2, 7, 14, 18, 14, 7, 2) / 64 on each axis, so every product
// and partial sum of the float blur is a multiple of 1 / 4096 below 256,
// which a float holds exactly: the float mean is exactly S / 4096, with S
// the integer sum of the taps' products. Here S is computed in integers, a
// row at a time, and rounded half to even as the conversion to 8 bits
// rounds, so the result is the same to the bit, in one pass and with one
// row of column sums as the only temporary.
#include "ThresholdFast.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// AVX2 versions of the row passes, chosen at run time where the processor
// has AVX2; the build itself targets the baseline.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define THERMAL_THRESHOLD_AVX2 1
#include <immintrin.h>
#endif

namespace zoapi {

namespace {

constexpr int kHalo = 3;      // the 7 x 7 neighbourhood reaches 3 pixels each way
constexpr int kDelta = 3;     // C, already whole (OpenCV takes its ceiling)
constexpr int kShift = 12;    // S / 4096: both axes' weights sum to 64

// Column sums of one output row: the vertical taps over rows[0 .. 6], the
// row itself being rows[3]. At most 64 * 255, so 16 bits hold them.
void VerticalSums(const uint8_t* const rows[7], int cols, uint16_t* sums) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i seven = _mm_set1_epi16(7);
  const __m128i fourteen = _mm_set1_epi16(14);
  const __m128i eighteen = _mm_set1_epi16(18);
  // Eight samples of row j widened to 16 bits.
  const auto samples = [&](int j) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[j] + x)), zero);
  };
  for (; x + 8 <= cols; x += 8) {
    const __m128i outer = _mm_slli_epi16(_mm_add_epi16(samples(0), samples(6)), 1);
    const __m128i near = _mm_mullo_epi16(_mm_add_epi16(samples(1), samples(5)), seven);
    const __m128i inner = _mm_mullo_epi16(_mm_add_epi16(samples(2), samples(4)), fourteen);
    const __m128i centre = _mm_mullo_epi16(samples(3), eighteen);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(outer, near), _mm_add_epi16(inner, centre));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), sum);
  }
#endif
  for (; x < cols; ++x) {
    const int sum = 2 * (rows[0][x] + rows[6][x]) + 7 * (rows[1][x] + rows[5][x]) + 14 * (rows[2][x] + rows[4][x]) +
                    18 * rows[3][x];
    sums[x] = static_cast<uint16_t>(sum);
  }
}

// The local mean of a total S of weight 4096, rounded half to even.
inline int RoundedMean(uint32_t total) { return static_cast<int>((total + 2047 + ((total >> kShift) & 1)) >> kShift); }

// White under the adaptive threshold: sample - mean > -C, that is
// mean - (C - 1) <= sample, where a mean below C - 1 admits every sample.
inline bool AdaptiveWhite(int mean, int sample) { return std::max(mean - (kDelta - 1), 0) <= sample; }

// Counts the samples of one row into four histograms of 256 bins, which
// keeps runs of one value from waiting on their own increments. Sixteen
// samples that are all paper white and solid black only add their white
// mask to byte counters, summed once for the row; sixteen equal samples
// count as one addition.
void CountRow(const uint8_t* row, int cols, int (*counts)[256]) {
  int x = 0;
#ifdef __SSE2__
  __m128i whites = _mm_setzero_si128();  // per lane: white samples of the two-tone chunks since the last sum
  int twoToneChunks = 0;
  const auto sumTwoTone = [&] {
    const __m128i sums = _mm_sad_epu8(whites, _mm_setzero_si128());
    const int whiteCount = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    counts[0][255] += whiteCount;
    counts[1][0] += 16 * twoToneChunks - whiteCount;
    whites = _mm_setzero_si128();
    twoToneChunks = 0;
  };
  for (; x + 16 <= cols; x += 16) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i white = _mm_cmpeq_epi8(samples, _mm_set1_epi8(static_cast<char>(255)));
    const __m128i black = _mm_cmpeq_epi8(samples, _mm_setzero_si128());
    if (_mm_movemask_epi8(_mm_or_si128(white, black)) == 0xFFFF) {
      whites = _mm_sub_epi8(whites, white);  // a set lane is -1
      if (++twoToneChunks == 255) sumTwoTone();  // before a byte counter could wrap
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(samples, _mm_set1_epi8(static_cast<char>(row[x])))) == 0xFFFF) {
      counts[0][row[x]] += 16;
      continue;
    }
    for (int i = 0; i < 16; i += 4) {
      ++counts[0][row[x + i]];
      ++counts[1][row[x + i + 1]];
      ++counts[2][row[x + i + 2]];
      ++counts[3][row[x + i + 3]];
    }
  }
  if (twoToneChunks > 0) sumTwoTone();
#endif
  for (; x < cols; ++x) ++counts[0][row[x]];
}

// White under the Otsu threshold t: sample > t.
inline bool OtsuWhite(int threshold, int sample) { return sample > threshold; }

// One output row: the horizontal taps over the column sums (padded with 3
// replicated cells each side), the rounded mean, and both thresholds:
// white (255) where the Otsu threshold and the adaptive one call it white.
// The Otsu threshold is below 255.
void ThresholdRow(const uint16_t* padded, const uint8_t* gray, uint8_t* out, int cols, int otsu) {
  int x = 0;
#ifdef __SSE2__
  const __m128i aboveOtsu = _mm_set1_epi8(static_cast<char>(otsu + 1));  // sample > t: sample >= t + 1
  // Pairs of symmetric column sums are below 2 * 16320, so they stay
  // positive as signed 16-bit lanes and multiply-add into 32 bits.
  const __m128i outerNear = _mm_set1_epi32((7 << 16) | 2);
  const __m128i innerCentre = _mm_set1_epi32((18 << 16) | 14);
  const __m128i rounding = _mm_set1_epi32(2047);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i lowest = _mm_set1_epi8(static_cast<char>(kDelta - 1));
  // Eight column sums from cell i on.
  const auto cells = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + x + i)); };
  for (; x + 8 <= cols; x += 8) {
    const __m128i outer = _mm_add_epi16(cells(0), cells(6));
    const __m128i near = _mm_add_epi16(cells(1), cells(5));
    const __m128i inner = _mm_add_epi16(cells(2), cells(4));
    const __m128i centre = cells(3);
    // The rounded means of four pixels from the pairs (outer, near) and (inner, centre).
    const auto means = [&](__m128i a, __m128i b) {
      const __m128i total = _mm_add_epi32(_mm_madd_epi16(a, outerNear), _mm_madd_epi16(b, innerCentre));
      const __m128i odd = _mm_and_si128(_mm_srli_epi32(total, kShift), one);
      return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(total, rounding), odd), kShift);
    };
    const __m128i low = means(_mm_unpacklo_epi16(outer, near), _mm_unpacklo_epi16(inner, centre));
    const __m128i high = means(_mm_unpackhi_epi16(outer, near), _mm_unpackhi_epi16(inner, centre));
    const __m128i means16 = _mm_packs_epi32(low, high);
    const __m128i limit = _mm_subs_epu8(_mm_packus_epi16(means16, means16), lowest);
    const __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gray + x));
    const __m128i white = _mm_cmpeq_epi8(_mm_max_epu8(limit, samples), samples);
    const __m128i otsuWhite = _mm_cmpeq_epi8(_mm_max_epu8(aboveOtsu, samples), samples);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(otsuWhite, white));
  }
#endif
  for (; x < cols; ++x) {
    const uint16_t* c = padded + x;
    const uint32_t total = 2u * (c[0] + c[6]) + 7u * (c[1] + c[5]) + 14u * (c[2] + c[4]) + 18u * c[3];
    out[x] = (OtsuWhite(otsu, gray[x]) && AdaptiveWhite(RoundedMean(total), gray[x])) ? 255 : 0;
  }
}

#ifdef THERMAL_THRESHOLD_AVX2
#define THERMAL_AVX2 __attribute__((target("avx2")))

// VerticalSums, sixteen columns at a time.
THERMAL_AVX2 void VerticalSumsAvx2(const uint8_t* const rows[7], int cols, uint16_t* sums) {
  const __m256i seven = _mm256_set1_epi16(7);
  const __m256i fourteen = _mm256_set1_epi16(14);
  const __m256i eighteen = _mm256_set1_epi16(18);
  const uint8_t* const r0 = rows[0];
  const uint8_t* const r1 = rows[1];
  const uint8_t* const r2 = rows[2];
  const uint8_t* const r3 = rows[3];
  const uint8_t* const r4 = rows[4];
  const uint8_t* const r5 = rows[5];
  const uint8_t* const r6 = rows[6];
#define THERMAL_WIDEN(row) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>((row) + x)))
  if (cols < 16) {
    VerticalSums(rows, cols, sums);
    return;
  }
  // The last sixteen columns end the row, overlapping columns already done
  // (each column's sum depends on that column alone).
  for (int next = 0; next < cols;) {
    const int x = std::min(next, cols - 16);
    next = x + 16;
    const __m256i outer = _mm256_slli_epi16(_mm256_add_epi16(THERMAL_WIDEN(r0), THERMAL_WIDEN(r6)), 1);
    const __m256i near = _mm256_mullo_epi16(_mm256_add_epi16(THERMAL_WIDEN(r1), THERMAL_WIDEN(r5)), seven);
    const __m256i inner = _mm256_mullo_epi16(_mm256_add_epi16(THERMAL_WIDEN(r2), THERMAL_WIDEN(r4)), fourteen);
    const __m256i centre = _mm256_mullo_epi16(THERMAL_WIDEN(r3), eighteen);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(outer, near), _mm256_add_epi16(inner, centre));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), sum);
  }
#undef THERMAL_WIDEN
}

// The rounded means of eight pixels from the interleaved pairs (outer, near)
// and (inner, centre), as ThresholdRow computes four.
THERMAL_AVX2 inline __m256i MeansAvx2(__m256i outerNear, __m256i innerCentre) {
  const __m256i total = _mm256_add_epi32(_mm256_madd_epi16(outerNear, _mm256_set1_epi32((7 << 16) | 2)),
                                         _mm256_madd_epi16(innerCentre, _mm256_set1_epi32((18 << 16) | 14)));
  const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(total, kShift), _mm256_set1_epi32(1));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(total, _mm256_set1_epi32(2047)), odd), kShift);
}

// ThresholdRow, sixteen pixels at a time. The interleaving and the packing
// both work within each 128-bit half, so the means come out in pixel order
// per half: pixels 0 .. 7 in the low half, 8 .. 15 in the high one.
THERMAL_AVX2 void ThresholdRowAvx2(const uint16_t* padded, const uint8_t* gray, uint8_t* out, int cols, int otsu) {
  const __m128i aboveOtsu = _mm_set1_epi8(static_cast<char>(otsu + 1));
  const __m128i lowest = _mm_set1_epi8(static_cast<char>(kDelta - 1));
  if (cols < 16) {
    ThresholdRow(padded, gray, out, cols, otsu);
    return;
  }
  // The last sixteen pixels end the row, overlapping pixels already done.
  for (int next = 0; next < cols;) {
    const int x = std::min(next, cols - 16);
    next = x + 16;
#define THERMAL_CELLS(i) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded + x + (i)))
    const __m256i outer = _mm256_add_epi16(THERMAL_CELLS(0), THERMAL_CELLS(6));
    const __m256i near = _mm256_add_epi16(THERMAL_CELLS(1), THERMAL_CELLS(5));
    const __m256i inner = _mm256_add_epi16(THERMAL_CELLS(2), THERMAL_CELLS(4));
    const __m256i centre = THERMAL_CELLS(3);
#undef THERMAL_CELLS
    const __m256i low = MeansAvx2(_mm256_unpacklo_epi16(outer, near), _mm256_unpacklo_epi16(inner, centre));
    const __m256i high = MeansAvx2(_mm256_unpackhi_epi16(outer, near), _mm256_unpackhi_epi16(inner, centre));
    const __m256i means16 = _mm256_packs_epi32(low, high);
    const __m128i means8 = _mm_packus_epi16(_mm256_castsi256_si128(means16), _mm256_extracti128_si256(means16, 1));
    const __m128i limit = _mm_subs_epu8(means8, lowest);
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + x));
    const __m128i white = _mm_cmpeq_epi8(_mm_max_epu8(limit, samples), samples);
    const __m128i otsuWhite = _mm_cmpeq_epi8(_mm_max_epu8(aboveOtsu, samples), samples);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(otsuWhite, white));
  }
}

#undef THERMAL_AVX2
#endif

// The row passes for the vectors asked for: the widest this processor has,
// or the baseline the build targets.
struct RowPasses {
  void (*sums)(const uint8_t* const rows[7], int cols, uint16_t* sums);
  void (*threshold)(const uint16_t* padded, const uint8_t* gray, uint8_t* out, int cols, int otsu);
};

RowPasses RowPassesFor(ThresholdVectors vectors) {
#ifdef THERMAL_THRESHOLD_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (vectors == ThresholdVectors::Widest && avx2) return {VerticalSumsAvx2, ThresholdRowAvx2};
#else
  (void)vectors;
#endif
  return {VerticalSums, ThresholdRow};
}

}  // namespace

// Four histograms filled row by row, then added.
std::array<int, 256> grayHistogram(const cv::Mat& gray) {
  CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
  int counts[4][256] = {};
  for (int y = 0; y < gray.rows; ++y) CountRow(gray.ptr<uint8_t>(y), gray.cols, counts);
  std::array<int, 256> histogram;
  for (int i = 0; i < 256; ++i) histogram[i] = counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i];
  return histogram;
}

// The histogram, then OpenCV's search over it in the same double arithmetic
// and order: the class probabilities and means bin by bin, skipping splits
// that leave a class (nearly) empty, the first bin of the largest
// between-class variance winning.
int otsuThreshold(const cv::Mat& gray) {
  const std::array<int, 256> histogram = grayHistogram(gray);

  const double scale = 1. / static_cast<double>(static_cast<int64_t>(gray.cols) * gray.rows);
  double mu = 0;
  for (int i = 0; i < 256; ++i) mu += i * static_cast<double>(histogram[i]);
  mu *= scale;
  double mu1 = 0;
  double q1 = 0;
  double maxSigma = 0;
  int threshold = 0;
  for (int i = 0; i < 256; ++i) {
    const double p = histogram[i] * scale;
    mu1 *= q1;
    q1 += p;
    const double q2 = 1. - q1;
    if (std::min(q1, q2) < FLT_EPSILON || std::max(q1, q2) > 1. - FLT_EPSILON) continue;
    mu1 = (mu1 + i * p) / q1;
    const double mu2 = (mu - q1 * mu1) / q2;
    const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
    if (sigma > maxSigma) {
      maxSigma = sigma;
      threshold = i;
    }
  }
  return threshold;
}

// One pass for the histogram, one for the output.
cv::Mat otsuBinary(const cv::Mat& gray) {
  cv::Mat binary;
  cv::threshold(gray, binary, otsuThreshold(gray), 255, cv::THRESH_BINARY);
  return binary;
}

// Otsu's threshold first; then, row by row, the column sums of the row's 7 neighbours
// (page edges replicated, as the whole-page blur with BORDER_REPLICATE |
// BORDER_ISOLATED does), their horizontal taps, and the adaptive threshold
// and Otsu's applied together. On a page of one row or one column all 7 taps
// of that axis read the same replicated pixel, which gives the unblurred
// axis OpenCV uses there.
cv::Mat adaptiveAndOtsuBinary(const cv::Mat& gray, ThresholdVectors vectors) {
  const int otsu = otsuThreshold(gray);  // below 255: at 255 the upper class is empty
  cv::Mat result(gray.rows, gray.cols, CV_8UC1);
  adaptiveAndOtsuRows(gray, otsu, 0, gray.rows, result, vectors);
  return result;
}

// The rows of adaptiveAndOtsuBinary, each computed from its own neighbours,
// so that any range gives the whole page's rows.
void adaptiveAndOtsuRows(const cv::Mat& gray, int otsu, int firstRow, int endRow, cv::Mat& result,
                         ThresholdVectors vectors) {
  CV_Assert(gray.type() == CV_8UC1 && result.type() == CV_8UC1 && result.size() == gray.size());
  CV_Assert(firstRow >= 0 && firstRow <= endRow && endRow <= gray.rows);
  const RowPasses passes = RowPassesFor(vectors);
  const int rows = gray.rows;
  const int cols = gray.cols;
  std::vector<uint16_t> padded(static_cast<size_t>(cols) + 2 * kHalo);
  uint16_t* sums = padded.data() + kHalo;
  for (int y = firstRow; y < endRow; ++y) {
    const uint8_t* neighbours[7];
    for (int j = 0; j < 7; ++j) neighbours[j] = gray.ptr<uint8_t>(std::clamp(y - kHalo + j, 0, rows - 1));
    passes.sums(neighbours, cols, sums);
    std::fill(padded.begin(), padded.begin() + kHalo, sums[0]);
    std::fill(padded.end() - kHalo, padded.end(), sums[cols - 1]);
    passes.threshold(padded.data(), gray.ptr<uint8_t>(y), result.ptr<uint8_t>(y), cols, otsu);
  }
}

}  // namespace zoapi
