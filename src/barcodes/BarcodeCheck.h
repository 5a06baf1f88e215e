// The barcodes and QR codes in a picture, read with zbar, and the check of a
// printed page against the page it was printed from: which codes the printed
// dots no longer carry.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace thermalbarcodes {

struct Barcode {
  std::string symbology;  // zbar's symbol name, e.g. "CODE-128", "EAN-13", "QR-Code"
  std::string data;       // the decoded text
  cv::Rect box;           // where it lies, in the picture's pixels
};

// Every barcode and QR code zbar finds in an 8-bit gray picture (CV_8UC1, 0
// black, 255 white paper), in the symbologies labels and receipts use: Code
// 128, Code 39, EAN-13, EAN-8, UPC-A, UPC-E, Interleaved 2 of 5, DataBar and
// QR. The same code printed twice is listed twice. Any other picture type
// gives an empty list.
std::vector<Barcode> FindBarcodes(const cv::Mat& gray);

// The codes of `source` that `printed` lacks (same symbology and data; a code
// present twice in the source must be found twice), in source order.
std::vector<Barcode> LostBarcodes(const std::vector<Barcode>& source, const std::vector<Barcode>& printed);

// One line for a code: "QR-Code \"https://...\" at 120,340 200x200" (data
// quoted, control characters escaped so that a hostile code cannot break a
// log line or a status message; long data is shortened).
std::string Describe(const Barcode& code);

// What the check of one printed page found.
struct PageCheck {
  std::vector<Barcode> source;  // the codes of the source page
  std::vector<Barcode> lost;    // those of them the printed dots lack, in source order
};

// The check of a printed page (0 dot, 255 paper, one pixel per dot, possibly
// offset, mirrored or turned 180 degrees) against its gray source page, fast
// enough for every page a printer prints: the source is searched where it
// holds stretches of straight bars or three QR finder squares, the printed
// dots only where the source codes lay (as printed, mirrored or turned), and
// the whole printed page only when a code is missing there. A code is lost
// only when a scan of the whole printed page lacks it, as LostBarcodes would
// find. Each thread keeps its own zbar scanner and buffers, so threads may
// check pages at the same time.
PageCheck CheckPrintedPage(const cv::Mat& sourceGray, const cv::Mat& printed);

}  // namespace thermalbarcodes
