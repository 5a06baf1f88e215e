// The error-diffusion engine behind the gray and colour diffusers.
//
// The scan works on a padded image (2 replicated columns on the right, 2 replicated rows at
// the bottom), quantises each pixel and hands its error to later pixels by a fixed kernel.
// Every working value must come out bit for bit as if one float buffer of the padded size
// were updated in place, entry by entry in table order, so this engine keeps each cell's
// sequence of float additions unchanged and only removes the overhead around them:
//  - the kernel is a compile-time constant per algorithm, its shares too;
//  - with two levels and a power-of-two share for the next pixel (Atkinson, Burkes), that
//    share is scaled from the working value before it is compared, the same bits sooner;
//  - rows keep 2 scratch cells on each side: shares that fall off the left or right edge
//    land there and are never read back, which drops them as the bounds tests would;
//  - only three rows live at a time (current, next, one after); the padding rows at the
//    bottom are not scanned, since nothing flows back from them into the image;
//  - the current row's own shares ride along in registers instead of memory, and so do the
//    cells of the next two rows while the kernel reaches them;
//  - quantising is a comparison against precomputed thresholds, exact by construction.
#include "DiffusionFast.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "DiffusionCore.h"
#include "DiffusionKernels.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zoapi {
namespace {

constexpr int kScratch = 2;  // cells beyond each row end: the widest kernel reaches 2 columns

// Level counts up to this use threshold tables; larger ones quantise value by value.
constexpr int kMaxTableLevels = 4096;

// Sort key of a float: increasing with the value over the whole float line.
uint32_t floatKey(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The float of a sort key.
float keyFloat(uint32_t key) {
  const uint32_t bits = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
  float value = 0.f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The levels of a quantiser: level k is taken by every value v with
// threshold[k] <= v < threshold[k + 1]; the index functions are monotonic in v, so the
// smallest float reaching level k, found by bisection over the float line, is exact.
template <typename Levels>
struct LevelTable {
  int levels = 0;
  float scale = 0.f;             // approximate levels per unit of value, for the first guess
  std::vector<float> threshold;  // levels + 1 entries; the outer two are -inf and +inf
  std::vector<float> value;      // output value of each level, as a float

  // Builds the table of a level count.
  explicit LevelTable(int levelCount) : levels(levelCount) {
    scale = static_cast<float>(levels - 1) / 255.f;
    if (levels > kMaxTableLevels) return;
    value.resize(levels);
    for (int k = 0; k < levels; ++k) value[k] = Levels::byteOf(k, levels);
    threshold.assign(levels + 1, -std::numeric_limits<float>::infinity());
    threshold[levels] = std::numeric_limits<float>::infinity();
    const uint32_t lowest = floatKey(-std::numeric_limits<float>::infinity());
    const uint32_t highest = floatKey(std::numeric_limits<float>::infinity());
    for (int k = 1; k < levels; ++k) {
      uint32_t lo = lowest;   // index(lo) < k
      uint32_t hi = highest;  // index(hi) >= k
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (Levels::index(keyFloat(mid), levels) >= k)
          hi = mid;
        else
          lo = mid;
      }
      threshold[k] = keyFloat(hi);
    }
  }

  // Output value of the level a value falls in.
  float quantize(float v) const {
    if (threshold.empty()) return Levels::byteOf(Levels::index(v, levels), levels);
    const float guess = v * scale + 0.5f;
    int q = guess >= static_cast<float>(levels - 1) ? levels - 1 : (guess > 0.f ? static_cast<int>(guess) : 0);
    while (q > 0 && v < threshold[q]) --q;
    while (q < levels - 1 && v >= threshold[q + 1]) ++q;
    return value[q];
  }
};

// Working values travel in vectors of four floats, one lane per channel, unused lanes 0;
// vector comparisons give masks, so choosing a level never becomes a branch.
typedef float Vec4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// Splits v by the threshold t into the output value (hi or 0) and the error v - output.
inline void splitAt(Vec4 v, Vec4 t, Vec4 hi, Vec4& out, Vec4& error) {
#ifdef __SSE2__
  // The same selection kept in the floating-point domain, which saves a bypass
  // delay. v - 0 is v to the bit, so the error is one subtraction after the mask,
  // a shorter chain from one pixel to the next than selecting between v - hi and v.
  const __m128 high = _mm_cmpge_ps(v, t);
  out = _mm_and_ps(high, hi);
  error = _mm_sub_ps(v, out);
#else
  const Int4 high = v >= t;
  out = reinterpret_cast<Vec4>(high & reinterpret_cast<Int4>(hi));
  const Int4 lowered = reinterpret_cast<Int4>(v - hi);
  error = reinterpret_cast<Vec4>((high & lowered) | (~high & reinterpret_cast<Int4>(v)));  // v - 0 is v
#endif
}

// One gray sample per pixel, in lane 0.
struct GrayPixel {
  using V = Vec4;
  static constexpr int kStride = 1;  // floats per pixel in the row buffers
  static constexpr int kChannels = 1;

  static V load(const float* p) { return V{*p, 0.f, 0.f, 0.f}; }
  static void store(float* p, V v) { *p = v[0]; }
  static V broadcast(float f) { return V{f, 0.f, 0.f, 0.f}; }

  // Output values of a row, one byte per pixel.
  using Out = uint8_t;
  static void emit(Out* row, int x, V n) { row[x] = static_cast<uint8_t>(n[0]); }
  static void copyOut(const Out* row, int width, uint8_t* dst) { std::memcpy(dst, row, static_cast<size_t>(width)); }

  // The floats of `width` samples, sixteen at a time where SSE2 is there.
  static void widen(const uint8_t* src, int width, float* dst) {
    int x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      const __m128i low = _mm_unpacklo_epi8(bytes, zero);
      const __m128i high = _mm_unpackhi_epi8(bytes, zero);
      _mm_storeu_ps(dst + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
      _mm_storeu_ps(dst + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
      _mm_storeu_ps(dst + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
      _mm_storeu_ps(dst + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
#endif
    for (; x < width; ++x) dst[x] = src[x];
  }
};

// Three colour samples per pixel in lanes 0 .. 2; the row buffers keep four floats per pixel.
struct ColorPixel {
  using V = Vec4;
  static constexpr int kStride = 4;
  static constexpr int kChannels = 3;

  static V load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }
  static V broadcast(float f) { return V{f, f, f, 0.f}; }

  // Output values of a row, one vector of integers per pixel, packed to bytes per row.
  using Out = Int4;
  static void emit(Out* row, int x, V n) { row[x] = __builtin_convertvector(n, Int4); }
  static void copyOut(const Out* row, int width, uint8_t* dst) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < kChannels; ++c) dst[x * kChannels + c] = static_cast<uint8_t>(row[x][c]);
  }

  // The floats of `width` pixels, the fourth lane 0.
  static void widen(const uint8_t* src, int width, float* dst) {
    for (int x = 0; x < width; ++x, src += kChannels, dst += kStride) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 0.f;
    }
  }
};

// Whether a float is a power of two (and so multiplies every float exactly, short of the
// subnormal range).
constexpr bool isPowerOfTwo(float f) {
  if (!(f > 0.f)) return false;
  while (f < 1.f) f *= 2.f;
  while (f > 1.f) f /= 2.f;
  return f == 1.f;
}

// Two levels: one comparison with the threshold; the low level is always 0.
template <typename Px>
struct TwoLevelQuantizer {
  using V = typename Px::V;
  static constexpr bool kLowLevelIsZero = true;

  V threshold;
  V high;

  // Output value and error of a working value.
  void operator()(V v, V& out, V& error) const { splitAt(v, threshold, high, out, error); }

  // The share k * (v - out) of the error, for a share k that is a power of two, taken as
  // k * v - k * out, which gives the same bits:
  //  - out 0: both are k * v, rounded once;
  //  - out high: v is at least the threshold (about half of high), so v - high is 0 or at
  //    least a unit in v's last place, far above the subnormal range; k * v and k * high are
  //    exact, and scaling by k commutes with rounding the difference.
  // The product waits only for v, not for the comparison and the mask, which takes those two
  // steps off the chain from one pixel to the next.
  V scaledError(V v, V k) const {
#ifdef __SSE2__
    const __m128 scaled = _mm_mul_ps(v, k);
    const __m128 chosen = _mm_and_ps(_mm_cmpge_ps(v, threshold), _mm_mul_ps(high, k));
    return _mm_sub_ps(scaled, chosen);
#else
    const Int4 chosen = (v >= threshold) & reinterpret_cast<Int4>(high * k);
    return v * k - reinterpret_cast<Vec4>(chosen);
#endif
  }
};

// Any level count: the table, channel by channel.
template <typename Px, typename Levels>
struct TableQuantizer {
  static constexpr bool kLowLevelIsZero = false;  // nothing gained: the levels come from a table

  const LevelTable<Levels>* table;

  // Output value and error of a working value.
  void operator()(typename Px::V v, typename Px::V& out, typename Px::V& error) const {
    float lanes[4] = {0.f, 0.f, 0.f, 0.f};
    for (int c = 0; c < Px::kChannels; ++c) lanes[c] = table->quantize(v[c]);
    out = Vec4{lanes[0], lanes[1], lanes[2], 0.f};
    error = v - out;
  }
};

// The share of the error that kernel entry I of an algorithm hands on: its weight over the
// divisor, rounded to float once, as the division at run time rounds it. Known to the
// compiler, equal shares (all of Atkinson's) need one product of the error, not one each.
template <int Algorithm, int I>
constexpr float kShare = kDiffusionKernels[Algorithm].entries[I].weight / kDiffusionKernels[Algorithm].divisor;

// Position of the kernel entry (dx, dy) of an algorithm, -1 when it has none.
constexpr int entryIndex(int algorithm, int dx, int dy) {
  const DiffusionKernel& kernel = kDiffusionKernels[algorithm];
  for (int i = 0; i < kernel.count; ++i)
    if (kernel.entries[i].dx == dx && kernel.entries[i].dy == dy) return i;
  return -1;
}

// Smallest (or, with largest set, largest) dx of the entries on row offset dy; 0 if none.
constexpr int reachOf(int algorithm, int dy, bool largest) {
  const DiffusionKernel& kernel = kDiffusionKernels[algorithm];
  int reach = 0;
  bool any = false;
  for (int i = 0; i < kernel.count; ++i) {
    if (kernel.entries[i].dy != dy) continue;
    const int dx = kernel.entries[i].dx;
    if (!any || (largest ? dx > reach : dx < reach)) reach = dx;
    any = true;
  }
  return reach;
}

// The cells of one later row that the current pixel's kernel reaches, held in registers while
// the scan passes: a cell is loaded when the kernel first reaches it and stored when it leaves.
template <typename Px, int Algorithm, int Dy, int Dir>
struct RowWindow {
  using V = typename Px::V;
  static constexpr int S = Px::kStride;
  static constexpr int kMin = reachOf(Algorithm, Dy, false);
  static constexpr int kMax = reachOf(Algorithm, Dy, true);
  static constexpr int kSpan = kMax - kMin;  // cells held between pixels
  static constexpr bool kUsed = entryIndex(Algorithm, kMin, Dy) >= 0;

  V cell[kSpan + 1];

  // Loads the cells reached before the first pixel x.
  void begin(const float* row, int x) {
    for (int k = 0; k < kSpan; ++k) cell[k] = Px::load(row + (x + Dir * (kMin + k)) * S);
  }

  // Adds one kernel entry's share of the error, if the entry belongs to this row.
  template <int I, typename Shares>
  void addEntry(const Shares& shares) {
    constexpr DiffusionEntry entry = kDiffusionKernels[Algorithm].entries[I];
    if constexpr (entry.dy == Dy) cell[entry.dx - kMin] = cell[entry.dx - kMin] + shares.template of<I>();
  }

  // Spreads the error of pixel x, entries in table order, and moves on by one pixel.
  template <typename Shares, int... I>
  void step(float* row, int x, const Shares& shares, std::integer_sequence<int, I...>) {
    cell[kSpan] = Px::load(row + (x + Dir * kMax) * S);
    (addEntry<I>(shares), ...);
    Px::store(row + (x + Dir * kMin) * S, cell[0]);
    for (int k = 0; k < kSpan; ++k) cell[k] = cell[k + 1];
  }

  // Stores the cells still held once the scan has left the row at x.
  void end(float* row, int x) {
    for (int k = 0; k < kSpan; ++k) Px::store(row + (x + Dir * (kMin + k)) * S, cell[k]);
  }
};

// One row scan of one algorithm in one direction (+1 left to right, -1 right to left).
template <typename Px, typename Quantizer, int Algorithm, int Dir, bool Trace>
struct RowScan {
  using V = typename Px::V;
  static constexpr int S = Px::kStride;
  static constexpr int kCount = kDiffusionKernels[Algorithm].count;
  static constexpr int kNext = entryIndex(Algorithm, 1, 0);
  static constexpr int kSecond = entryIndex(Algorithm, 2, 0);
  // Whether the next pixel's share can be taken straight from the working value.
  static constexpr bool kScaledNext = Quantizer::kLowLevelIsZero && isPowerOfTwo(kShare<Algorithm, kNext>);

  // The shares of one pixel's error: the next pixel's share scaled from the working value where
  // it can be, and also for every entry whose share is the same float (all of Atkinson's),
  // so those need neither the error nor a product of their own; the others k * error.
  struct Shares {
    V error;
    V next;

    template <int I>
    V of() const {
      if constexpr (kScaledNext && kShare<Algorithm, I> == kShare<Algorithm, kNext>)
        return next;
      else
        return Px::broadcast(kShare<Algorithm, I>) * error;
    }
  };
  static_assert(kNext >= 0, "every kernel passes error to the next pixel");
  static_assert(reachOf(Algorithm, 0, true) <= 2 && reachOf(Algorithm, 1, false) >= -2 &&
                    reachOf(Algorithm, 2, false) >= -2 && reachOf(Algorithm, 1, true) <= 2 &&
                    reachOf(Algorithm, 2, true) <= 2,
                "kernels reach at most 2 columns, the scratch width");

  // Scans row `cur`, spreading into `next` and `after`, writing output values to `out`
  // and, when tracing, each pixel's value before quantising to `trace`.
  static void run(const float* cur, float* next, float* after, int width, const Quantizer& quantizer,
                  typename Px::Out* out, float* trace) {
    using Entries = std::make_integer_sequence<int, kCount>;
    const Quantizer quantize = quantizer;  // a local copy stays in registers across the row's stores
    RowWindow<Px, Algorithm, 1, Dir> below;
    RowWindow<Px, Algorithm, 2, Dir> twoBelow;
    int x = Dir > 0 ? 0 : width - 1;
    if constexpr (below.kUsed) below.begin(next, x);
    if constexpr (twoBelow.kUsed) twoBelow.begin(after, x);
    V v = Px::load(cur + x * S);                  // complete value of pixel x
    V following = Px::load(cur + (x + Dir) * S);  // pixel x + Dir before the share of x
    for (int i = 0; i < width; ++i, x += Dir) {
      V n;
      Shares shares;
      if constexpr (Trace)
        for (int c = 0; c < Px::kChannels; ++c) trace[x * Px::kChannels + c] = v[c];
      quantize(v, n, shares.error);
      if constexpr (kScaledNext)
        shares.next = quantize.scaledError(v, Px::broadcast(kShare<Algorithm, kNext>));
      else
        shares.next = Px::broadcast(kShare<Algorithm, kNext>) * shares.error;
      V twoAhead = Px::load(cur + (x + 2 * Dir) * S);
      if constexpr (kSecond >= 0) twoAhead = twoAhead + shares.template of<kSecond>();
      v = following + shares.next;
      following = twoAhead;
      if constexpr (below.kUsed) below.step(next, x, shares, Entries());
      if constexpr (twoBelow.kUsed) twoBelow.step(after, x, shares, Entries());
      Px::emit(out, x, n);
    }
    if constexpr (below.kUsed) below.end(next, x);
    if constexpr (twoBelow.kUsed) twoBelow.end(after, x);
  }
};

// Padded row buffers of one image: rows of the source are copied in as floats.
template <typename Px>
class RowBuffers {
 public:
  // Sets up three rows for an image of width `imageWidth` (padded to imageWidth + 2).
  explicit RowBuffers(int imageWidth)
      : imageWidth_(imageWidth),
        rowFloats_((imageWidth + 2 + 2 * kScratch) * Px::kStride),
        storage_(3 * static_cast<size_t>(rowFloats_), 0.f) {}

  // Pixel 0 of ring row r; cells -2 .. -1 and width + 2 .. width + 3 are scratch.
  float* row(int r) { return storage_.data() + static_cast<size_t>(r % 3) * rowFloats_ + kScratch * Px::kStride; }

  // Loads one 8-bit source row into ring row r, replicating its last pixel
  // twice; the scratch cells and unused lanes become 0.
  void load(int r, const uint8_t* src) {
    float* base = storage_.data() + static_cast<size_t>(r % 3) * rowFloats_;
    float* dst = base + kScratch * Px::kStride;
    std::fill(base, dst, 0.f);
    Px::widen(src, imageWidth_, dst);
    for (int x = imageWidth_; x < imageWidth_ + 2; ++x)
      std::copy(dst + (imageWidth_ - 1) * Px::kStride, dst + imageWidth_ * Px::kStride, dst + x * Px::kStride);
    std::fill(dst + (imageWidth_ + 2) * Px::kStride, base + rowFloats_, 0.f);
  }

 private:
  int imageWidth_;
  int rowFloats_;
  std::vector<float> storage_;
};

// Scans a whole image with one algorithm and quantiser.
template <typename Px, typename Quantizer, int Algorithm, bool Trace>
cv::Mat scanImage(const cv::Mat& img8, const Quantizer& quantize, bool serpentine, cv::Mat* trace) {
  const int width = img8.cols;
  const int height = img8.rows;
  const int padded = width + 2;
  RowBuffers<Px> rows(width);
  for (int r = 0; r < 3; ++r) rows.load(r, img8.ptr<uint8_t>(std::min(r, height - 1)));
  std::vector<typename Px::Out> outRow(padded);
  cv::Mat out(height, width, CV_MAKETYPE(CV_8U, Px::kChannels));
  if constexpr (Trace) trace->create(height, padded, CV_MAKETYPE(CV_32F, Px::kChannels));
  for (int y = 0; y < height; ++y) {
    float* traceRow = Trace ? trace->ptr<float>(y) : nullptr;
    if (serpentine && (y % 2 == 1))
      RowScan<Px, Quantizer, Algorithm, -1, Trace>::run(rows.row(y), rows.row(y + 1), rows.row(y + 2), padded, quantize,
                                                        outRow.data(), traceRow);
    else
      RowScan<Px, Quantizer, Algorithm, 1, Trace>::run(rows.row(y), rows.row(y + 1), rows.row(y + 2), padded, quantize,
                                                       outRow.data(), traceRow);
    Px::copyOut(outRow.data(), width, out.ptr<uint8_t>(y));
    rows.load(y, img8.ptr<uint8_t>(std::min(y + 3, height - 1)));
  }
  return out;
}

// Scans with the kernel of an algorithm index (Floyd-Steinberg for unknown ones).
template <typename Px, typename Quantizer, bool Trace>
cv::Mat scanWithKernel(const cv::Mat& img8, const Quantizer& quantize, int algorithm, bool serpentine, cv::Mat* trace) {
  switch (diffusionKernelIndex(algorithm)) {
    case 1:
      return scanImage<Px, Quantizer, 1, Trace>(img8, quantize, serpentine, trace);
    case 2:
      return scanImage<Px, Quantizer, 2, Trace>(img8, quantize, serpentine, trace);
    case 3:
      return scanImage<Px, Quantizer, 3, Trace>(img8, quantize, serpentine, trace);
    case 4:
      return scanImage<Px, Quantizer, 4, Trace>(img8, quantize, serpentine, trace);
    case 5:
      return scanImage<Px, Quantizer, 5, Trace>(img8, quantize, serpentine, trace);
    default:
      return scanImage<Px, Quantizer, 0, Trace>(img8, quantize, serpentine, trace);
  }
}

// Scans with or without recording the working values.
template <typename Px, typename Quantizer>
cv::Mat scanWithKernel(const cv::Mat& img8, const Quantizer& quantize, int algorithm, bool serpentine, cv::Mat* trace) {
  if (trace) return scanWithKernel<Px, Quantizer, true>(img8, quantize, algorithm, serpentine, trace);
  return scanWithKernel<Px, Quantizer, false>(img8, quantize, algorithm, serpentine, nullptr);
}

// Picks the quantiser for a level count and scans.
template <typename Px, typename Levels>
cv::Mat diffuse(const cv::Mat& img8, int levels, int algorithm, bool serpentine, cv::Mat* trace) {
  CV_Assert(img8.depth() == CV_8U && img8.channels() == Px::kChannels && !img8.empty());
  const LevelTable<Levels> table(levels);
  if (levels == 2) {  // levels 0 and 255
    const TwoLevelQuantizer<Px> two{Px::broadcast(table.threshold[1]), Px::broadcast(table.value[1])};
    return scanWithKernel<Px>(img8, two, algorithm, serpentine, trace);
  }
  return scanWithKernel<Px>(img8, TableQuantizer<Px, Levels>{&table}, algorithm, serpentine, trace);
}

}  // namespace

// Diffuses an 8-bit gray image (CV_8UC1) to `levels` gray levels; returns CV_8UC1 of its size.
cv::Mat diffuseGray(const cv::Mat& gray8, int levels, int algorithm, bool serpentine, cv::Mat* trace) {
  return diffuse<GrayPixel, GrayLevels>(gray8, levels, algorithm, serpentine, trace);
}

// Diffuses each channel of an 8-bit BGR image (CV_8UC3) to `levels` levels; returns CV_8UC3.
cv::Mat diffuseColor(const cv::Mat& bgr8, int levels, int algorithm, bool serpentine, cv::Mat* trace) {
  return diffuse<ColorPixel, ColorLevels>(bgr8, levels, algorithm, serpentine, trace);
}

}  // namespace zoapi
