// Where a document page lands on the media: the rotation, scale and
// position the application's document filters (PDF, PNG, JPEG) give a page,
// chosen as a CUPS queue does it (cups-filters' pdftopdf with its defaults),
// so that a document prints alike through either.
#pragma once

// print-scaling.
enum class AppScaling { kAuto, kAutoFit, kFit, kFill, kNone };

// One page of a document and the media it goes on, in points (1/72 in).
struct AppFitRequest {
  // The page as it is displayed (after its own rotation). sizeKnown false:
  // only its proportions are known (a picture without a resolution); it is
  // then scaled as a page too large for the media.
  double pageWidth = 0, pageHeight = 0;
  bool sizeKnown = true;
  double mediaWidth = 0, mediaLength = 0;
  double left = 0, right = 0, top = 0, bottom = 0;  // unprintable margins
  AppScaling scaling = AppScaling::kAuto;
  // orientation-requested as a clockwise turn of the content: 0 (portrait
  // or none), 90 (landscape), 180 (reverse portrait), 270 (reverse
  // landscape).
  int orientation = 0;
};

// The page's place on the media (origin at the media's top left, y down).
struct AppFit {
  int rotate = 0;                // clockwise turn added to the page's own, 0, 90, 180 or 270
  double scale = 1;              // of the turned page
  double x = 0, y = 0;           // top left of the turned, scaled page
  double width = 0, height = 0;  // of the turned, scaled page
  // Nothing is drawn outside this rectangle: the printable area when the
  // page is scaled, the media when it is printed at its own size.
  double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
};

// print-scaling auto and auto-fit choose by the whole document: whether any
// of its pages is larger than the media (in both orientations, with 2 %
// tolerance). This tells it for one page.
bool AppPageTooLarge(const AppFitRequest& request);

// The scaling a document's pages are printed with: fit, fill or none. auto
// fits a document with a page too large for the media into the printable
// area, or fills borderless media with it; otherwise it prints at the
// page's own size, centred on the media. auto-fit fits it instead of
// filling.
AppScaling AppResolveScaling(AppScaling requested, bool anyPageTooLarge, bool borderless);

// The place of one page with a resolved scaling (fit, fill or none):
//  - The page is turned by the orientation asked for and, when it is then
//    not as the media (landscape against portrait), a further quarter turn
//    counter-clockwise, as CUPS turns pages for a printer without its own
//    landscape direction.
//  - fit: the largest size that fits the printable area, centred in it;
//    fill: the smallest size that covers it, centred and clipped to it;
//    none: the page's own size, centred on the media and clipped to it.
AppFit AppFitPage(const AppFitRequest& request, AppScaling resolved);
