// Page placement of the document filters (see page_fit.h).
#include "page_fit.h"

#include <algorithm>

namespace {

// Whether a page of this size fits the media either way round, allowing it
// to exceed it by 2 % as pdftopdf does.
bool FitsEitherWay(double width, double height, double mediaWidth, double mediaLength) {
  const double w = width / 1.02, h = height / 1.02;
  return (w <= mediaWidth && h <= mediaLength) || (h <= mediaWidth && w <= mediaLength);
}

}  // namespace

bool AppPageTooLarge(const AppFitRequest& request) {
  if (!request.sizeKnown) return true;
  return !FitsEitherWay(request.pageWidth, request.pageHeight, request.mediaWidth, request.mediaLength);
}

AppScaling AppResolveScaling(AppScaling requested, bool anyPageTooLarge, bool borderless) {
  switch (requested) {
    case AppScaling::kAuto:
      if (!anyPageTooLarge) return AppScaling::kNone;
      return borderless ? AppScaling::kFill : AppScaling::kFit;
    case AppScaling::kAutoFit:
      return anyPageTooLarge ? AppScaling::kFit : AppScaling::kNone;
    default:
      return requested;
  }
}

// The turn first: the orientation asked for, then a quarter turn when the
// page would otherwise lie across the media. Then the scale from the
// printable area (fit, fill) or none, and the turned page centred.
AppFit AppFitPage(const AppFitRequest& request, AppScaling resolved) {
  AppFit fit;
  const int asked = ((request.orientation % 360) + 360) % 360 / 90 * 90;
  const bool askedQuarter = asked == 90 || asked == 270;
  const bool mediaLandscape = request.mediaWidth > request.mediaLength;
  const bool pageLandscape = request.pageWidth > request.pageHeight;
  // The page must end up as the media is; it is turned before the asked
  // turn, so it must first be as the media turned by the asked turn.
  const bool turnPage = pageLandscape != (mediaLandscape != askedQuarter);
  fit.rotate = (asked + (turnPage ? 270 : 0)) % 360;
  const bool quarter = fit.rotate == 90 || fit.rotate == 270;
  const double width = quarter ? request.pageHeight : request.pageWidth;
  const double height = quarter ? request.pageWidth : request.pageHeight;

  const double areaLeft = request.left, areaTop = request.top;
  const double areaWidth = std::max(0.0, request.mediaWidth - request.left - request.right);
  const double areaHeight = std::max(0.0, request.mediaLength - request.top - request.bottom);
  if (resolved == AppScaling::kNone || width <= 0 || height <= 0) {
    fit.scale = 1;
    fit.width = width;
    fit.height = height;
    fit.x = (request.mediaWidth - width) / 2;
    fit.y = (request.mediaLength - height) / 2;
    fit.clipRight = request.mediaWidth;
    fit.clipBottom = request.mediaLength;
    return fit;
  }
  const double across = areaWidth / width, down = areaHeight / height;
  fit.scale = resolved == AppScaling::kFill ? std::max(across, down) : std::min(across, down);
  fit.width = width * fit.scale;
  fit.height = height * fit.scale;
  fit.x = areaLeft + (areaWidth - fit.width) / 2;
  fit.y = areaTop + (areaHeight - fit.height) / 2;
  fit.clipLeft = areaLeft;
  fit.clipTop = areaTop;
  fit.clipRight = areaLeft + areaWidth;
  fit.clipBottom = areaTop + areaHeight;
  return fit;
}
