// One raster page on its way from a front end into the printing core (see
// page_reader.h).
#include "page_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "page_memory.h"

namespace {

// Colour lines read at a time when only the page's gray is kept.
constexpr uint32_t kBandLines = 64;

// The byte of a blank line in an accepted colour space: 0 in K, where a set
// bit or a high value is ink, else all bits set.
unsigned char WhiteByte(int32_t space) { return space == THERMAL_CSPACE_K ? 0x00 : 0xFF; }

// Widens `width` columns from `left` of a line of packed bits (set bit
// black) to gray with 0 black.
void UnpackColumns(const unsigned char* line, uint32_t left, uint32_t width, unsigned char* out) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t column = left + x;
    out[x] = (line[column / 8] & (0x80 >> (column % 8))) ? 0x00 : 0xFF;
  }
}

// Page memory of at least size bytes in *block, which holds *capacity
// bytes: a block of the next page's size or up to twice it is used again,
// since faulting a fresh block in costs a fifth of a receipt's conversion;
// any other is replaced. Null when memory runs out.
unsigned char* Reserve(unsigned char** block, size_t* capacity, size_t size) {
  if (*block && *capacity >= size && *capacity / 2 <= size) return *block;
  ThermalPageFree(*block, *capacity);
  *block = static_cast<unsigned char*>(ThermalPageAlloc(size));
  *capacity = *block ? size : 0;
  return *block;
}

// The one-line reason for memory that could not be had.
std::string NoMemoryReason(size_t bytes) {
  return "unable to allocate " + std::to_string(bytes) + " bytes for the page";
}

}  // namespace

// Frees the page memory.
ThermalPageReader::~ThermalPageReader() {
  End();
  ThermalPageFree(pixels_, pixelsCapacity_);
  ThermalPageFree(packed_, packedCapacity_);
}

// Gives the reason a page is refused.
ThermalPageStart ThermalPageReader::Refuse(const std::string& reason, std::string* error) {
  if (error) *error = reason;
  return ThermalPageStart::kRefused;
}

// A head crop needs lines that hold the page's columns, on a page of one
// byte a pixel; then the validator's checks.
ThermalPageStart ThermalPageReader::Begin(const ThermalPageDesc& page, const OEMDEV& settings,
                                          const ThermalLimits& limits, std::string* error,
                                          const ThermalLineAdapter& adapter) {
  End();
  if (adapter.lines != ThermalLineAdapter::Lines::kPage) {
    if (adapter.left > adapter.lineWidth || page.width > adapter.lineWidth - adapter.left)
      return Refuse("The print head's columns lie outside the page.", error);
    if (page.bitsPerPixel != 8) return Refuse("Cropped lines need a page of 8 bits a pixel.", error);
  }
  char reason[256];
  if (!ThermalValidatePageWithLimits(&page, &settings, &limits, reason, sizeof(reason))) return Refuse(reason, error);
  page_ = page;
  settings_ = settings;
  limits_ = limits;
  adapter_ = adapter;
  if (adapter_.lines != ThermalLineAdapter::Lines::kCropGray) adapter_.maybePacked = false;
  // A colour page that only its gray image matters for is kept as that
  // image: a third of the memory, and the colour page never exists whole.
  grayOnly_ = adapter_.lines == ThermalLineAdapter::Lines::kPage && ThermalPageReadsGray(page, settings);
  kept_ = grayOnly_ ? ThermalGrayPageDesc(page) : page;
  return Allocate(error);
}

// The page memory first, then the colour band, the maybe-packed page and
// the line marks, each refused with its size.
ThermalPageStart ThermalPageReader::Allocate(std::string* error) {
  size_ = static_cast<size_t>(static_cast<uint64_t>(kept_.height) * kept_.bytesPerLine);
  if (!Reserve(&pixels_, &pixelsCapacity_, size_)) {
    if (error) *error = NoMemoryReason(size_);
    return ThermalPageStart::kNoMemory;
  }
  active_ = true;
  size_t failed = 0;
  bandLines_ = grayOnly_ ? std::min(kBandLines, page_.height) : 0;
  if (bandLines_ > 0) {
    const size_t bandBytes = static_cast<size_t>(bandLines_) * page_.bytesPerLine;
    band_.reset(new (std::nothrow) unsigned char[bandBytes]);
    if (!band_) failed = bandBytes;
  }
  if (!failed && adapter_.maybePacked) {
    if (!Reserve(&packed_, &packedCapacity_, size_)) failed = size_;
  }
  if (!failed) {
    try {
      arrived_.assign(page_.height, false);
      if (adapter_.lines != ThermalLineAdapter::Lines::kPage) scratch_.resize(LineBytes());
    } catch (const std::bad_alloc&) {
      failed = page_.height / 8 + LineBytes();
    }
  }
  if (failed) {
    End();
    if (error) *error = NoMemoryReason(failed);
    return ThermalPageStart::kNoMemory;
  }
  return ThermalPageStart::kReady;
}

// Bytes of a line as it is handed over.
size_t ThermalPageReader::LineBytes() const {
  switch (adapter_.lines) {
    case ThermalLineAdapter::Lines::kCropGray:
      return adapter_.lineWidth;
    case ThermalLineAdapter::Lines::kCropBits:
      return (static_cast<size_t>(adapter_.lineWidth) + 7) / 8;
    case ThermalLineAdapter::Lines::kPage:
      break;
  }
  return page_.bytesPerLine;
}

// Where ReadLines reads the next line to: straight into the page, into the
// colour band, or, for a cropped line, into the scratch line.
unsigned char* ThermalPageReader::NextLineSlot() {
  if (adapter_.lines != ThermalLineAdapter::Lines::kPage) return scratch_.data();
  if (grayOnly_) return band_.get() + static_cast<size_t>(next_ - bandFirst_) * page_.bytesPerLine;
  return PageLine(next_);
}

// Books the line ReadLines has just read.
void ThermalPageReader::LineArrived() {
  if (adapter_.lines != ThermalLineAdapter::Lines::kPage) {
    PutLine(next_, scratch_.data());
  } else {
    arrived_[next_] = true;
  }
  ++next_;
  if (grayOnly_ && next_ - bandFirst_ == bandLines_) KeepBand();
}

// Converts the band's lines read so far into the gray page.
void ThermalPageReader::KeepBand() {
  if (!grayOnly_ || next_ == bandFirst_) return;
  ThermalGrayFromRgbLines(band_.get(), page_.bytesPerLine, PageLine(bandFirst_), page_.width, next_ - bandFirst_);
  bandFirst_ = next_;
}

// Pulls lines as long as the source has them and no cancel came; the
// gray band keeps what it holds at the end.
void ThermalPageReader::ReadLines(ThermalLineSource source, void* context, const volatile sig_atomic_t* cancel) {
  if (!active_ || !source || (cancel && *cancel)) return;
  while (next_ < page_.height) {
    if (!source(context, NextLineSlot(), LineBytes())) break;
    LineArrived();
    if (cancel && *cancel) break;
  }
  KeepBand();
}

// A cropped line keeps the head's columns; a maybe-packed one is also read
// as bits as long as every line so far is white beyond its bits.
void ThermalPageReader::PutLine(uint32_t y, const unsigned char* line) {
  if (!active_ || !line || y >= page_.height || kept_.bytesPerLine == 0) return;
  arrived_[y] = true;
  unsigned char* out = PageLine(y);
  switch (adapter_.lines) {
    case ThermalLineAdapter::Lines::kPage:
      if (grayOnly_)
        ThermalGrayFromRgbLines(line, page_.bytesPerLine, out, page_.width, 1);
      else
        memcpy(out, line, page_.bytesPerLine);
      return;
    case ThermalLineAdapter::Lines::kCropBits:
      UnpackColumns(line, adapter_.left, page_.width, out);
      return;
    case ThermalLineAdapter::Lines::kCropGray:
      break;
  }
  memcpy(out, line + adapter_.left, page_.width);
  if (!adapter_.maybePacked || !packedTailsWhite_) return;
  const uint32_t packedBytes = (adapter_.lineWidth + 7) / 8;
  for (uint32_t x = packedBytes; x < adapter_.lineWidth && packedTailsWhite_; ++x) packedTailsWhite_ = line[x] == 0xFF;
  if (packedTailsWhite_) UnpackColumns(line, adapter_.left, page_.width, packed_ + (out - pixels_));
}

// A page cut short by a failed read or a cancel is still printed with what
// arrived; the lines that never came are paper white, not zero bytes that
// would print as black in every colour space but K.
void ThermalPageReader::FillMissingLines() {
  const size_t lineBytes = kept_.bytesPerLine;
  for (uint32_t y = 0; y < page_.height;) {
    if (arrived_[y]) {
      ++y;
      continue;
    }
    uint32_t end = y + 1;
    while (end < page_.height && !arrived_[end]) ++end;
    const size_t offset = static_cast<size_t>(y) * lineBytes, bytes = static_cast<size_t>(end - y) * lineBytes;
    memset(pixels_ + offset, WhiteByte(kept_.colorSpace), bytes);
    if (adapter_.maybePacked) memset(packed_ + offset, 0xFF, bytes);
    y = end;
  }
}

// Checks late copies, fills the missing lines, then converts the page as
// held: packed bits where the page turned out to be them.
int ThermalPageReader::Finish(uint32_t copies, ThermalSink* sink, std::string* error, ThermalPageImages* images) {
  if (!active_) {
    if (error) *error = "No page to convert.";
    return -1;
  }
  // A front end may learn the copies only now (PAPPL's options come with
  // the page's end); they are bounded as any page's, empty pages included.
  if (copies != page_.copies) {
    page_.copies = kept_.copies = copies;
    char reason[256];
    if (!ThermalValidatePageWithLimits(&page_, &settings_, &limits_, reason, sizeof(reason))) {
      if (error) *error = reason;
      return -1;
    }
  }
  if (copies == 0 || page_.height == 0) return 0;
  KeepBand();
  FillMissingLines();
  return ThermalConvertPage(kept_, packed() ? packed_ : pixels_, size_, settings_, sink, error, images);
}

// Forgets the page; its memory is kept for the next.
void ThermalPageReader::End() {
  band_.reset();
  arrived_.clear();
  active_ = false;
  packedTailsWhite_ = true;
  next_ = bandFirst_ = bandLines_ = 0;
}
