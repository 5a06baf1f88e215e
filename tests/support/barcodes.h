// Barcodes drawn for tests and measurements: Code 128 (code set B), EAN-13
// and QR codes, at any module width in dots. A module width that is not a
// whole number of dots gives the gray edges a page scaled to fit would have:
// each pixel is the share of it that the bars cover.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace thermaltest {

// The modules of a Code 128 symbol in code set B, start to stop with its
// check symbol (true = bar), without quiet zones. Text must be printable
// ASCII (space to '~'); anything else throws std::invalid_argument.
std::vector<bool> Code128Modules(const std::string& text);

// The 95 modules of an EAN-13 symbol (true = bar), guards included, without
// quiet zones. Digits holds 12 digits (the check digit is added) or 13 (the
// last must be the right check digit); anything else throws
// std::invalid_argument.
std::vector<bool> Ean13Modules(const std::string& digits);

// The check digit that completes 12 EAN-13 digits.
char Ean13CheckDigit(const std::string& twelveDigits);

// The module matrix of a QR code of text (libqrencode, error correction M,
// 8-bit mode), CV_8UC1 with 1 = dark, without the quiet zone.
cv::Mat QrModules(const std::string& text);

// Draws a row of modules as bars height dots tall, the first module's left
// edge at left (dots, may be fractional), with a quiet zone of quietModules
// white modules on either side, onto an 8-bit gray page (0 black, 255
// white); returns the pixels painted, clipped to the page.
cv::Rect DrawBars(cv::Mat& page, const std::vector<bool>& modules, double left, int top, double moduleDots, int height,
                  int quietModules = 10);

// Draws a module matrix (1 = dark) with its top-left corner at (left, top)
// and a quiet zone of quietModules on every side; returns the pixels painted.
cv::Rect DrawMatrix(cv::Mat& page, const cv::Mat& modules, double left, double top, double moduleDots,
                    int quietModules = 4);

// The three codes drawn with their usual quiet zones (Code 128: 10 modules,
// EAN-13: 11, QR: 4); each returns the pixels painted.
cv::Rect DrawCode128(cv::Mat& page, const std::string& text, double left, int top, double moduleDots, int height);
cv::Rect DrawEan13(cv::Mat& page, const std::string& digits, double left, int top, double moduleDots, int height);
cv::Rect DrawQr(cv::Mat& page, const std::string& text, double left, double top, double moduleDots);

}  // namespace thermaltest
