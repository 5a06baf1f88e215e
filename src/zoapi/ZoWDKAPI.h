// The image pipeline: page intake, processing to a one-bit image, geometry,
// gamma and export.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "zoapi.h"

namespace zoapi {
// Gray conversion methods; only the standard one exists.
enum ZoGrayMethod { ZoGrayMethodStandard = 0 };
}  // namespace zoapi

class ZoWDKAPI {
 public:
  ZoWDKAPI();
  ~ZoWDKAPI();

  // Intake
  void SetBitmapDPI(int dpiX, int dpiY);
  void SetBMPData(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                  unsigned char* palette);
  void Decode4bit(const unsigned char* data, const unsigned char* palette, int width, int height, cv::Mat& out);
  void SetBMPDataByPath(const char* path);
  void SetBMPDataShared(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel);

  // Processing
  void SetStZoInfo(StZoInfo* info);
  cv::Mat GetOutMat();
  void DoAutoGray(StZoInfo info);
  // Whether DoAutoGray with this record reads only the gray image of the
  // source: no sharpening, colour, tone or gamma step before the binarisation.
  bool ReadsGrayOnly(const StZoInfo& info) const;
  // Whether taking in the page's gray image instead of its colour pixels
  // gives the same output with this record at the current resolutions: the
  // intake keeps the pixels as they are and DoAutoGray reads only the gray.
  bool GrayPageGivesSameOutput(const StZoInfo& info) const;
  void AutoGray(zoapi::ZoGrayMethod method, double weightR, double weightG, double weightB);
  void DoBinaryOTSU();
  void DoGrayErrorDiffuser(int levels, bool serpentine);
  void DoColorErrorDiffuser(int levels, bool serpentine);
  cv::Mat DoNormalBinary(cv::Mat image, StZoInfo info);
  cv::Mat DoGrayErrorBinary(cv::Mat image, StZoInfo info);
  cv::Mat DoContentAwareBinary(cv::Mat image, StZoInfo info);
  cv::Mat DoColorErrorBinary(cv::Mat image, StZoInfo info);

  // Colour, tone and sharpening
  cv::Mat DoColorChange(cv::Mat image, StZoInfo info);
  cv::Mat Laplacian(const cv::Mat& image, double strength);

  // Geometry
  void DoRotate(int angle);
  void DoBMPOffset(float dx, float dy);
  void DoOffsetMat(const cv::Mat& image, float dx, float dy);

  // Gamma
  cv::Mat GammaCorrection(const cv::Mat& src, float gamma);
  void SetGamaInfo(int method, float gamma);

  // Output map and BMP export
  ZoOutMatInfo GetOutMatInfo();
  int64_t SetOutMapData(unsigned char* buffer, unsigned long bufferLength, int bitsPerPixel);
  unsigned char* OpenCVMatToBMPBuffer(const cv::Mat& image, unsigned long* fileSize, int bitsPerPixel);
  void SaveMat(int which, const char* path);
  bool SaveMatToBMP(cv::Mat image, const char* path);

  unsigned char* pBmpData = nullptr;
  uint64_t dwBmpSize = 0;
  // The source image (gray, or blue, green, red (, alpha)) as the intake
  // left it, and the output image the processing steps change. Both are
  // lazy after a shared intake (SetBMPDataShared):
  //  - matSrc is empty while matIntake holds the caller's red, green, blue
  //    pixels; Source() makes it from them on first use.
  //  - matOut is empty while bOutPending is set; Output() copies it from the
  //    source on first use (a processing run replaces it without a copy).
  // So code reads them through Source() and Output() (GetOutMat() from
  // outside); only after SetBMPData are both made and safe to read directly.
  cv::Mat matSrc;
  cv::Mat matOut;
  int64_t lBmpWidth = 0;
  int64_t lBmpHeight = 0;
  int64_t lBmpBitCount = 0;
  StZoInfo* pStInfo = nullptr;
  ZoOutMatInfo stOutMatInfo{};
  int32_t iDpiY = 203;
  int32_t iDpiX = 203;
  int32_t iGamaType = 0;
  float fGamaValue = 1.0f;

 private:
  // The intake in steps: TakeIn checks the buffer, then wraps, scales,
  // turns and trims, and seeds the output image.
  void TakeIn(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
              unsigned char* palette, bool shared);
  void WrapPixels(unsigned char* data, int cols, int rows, int bitsPerPixel, const unsigned char* palette,
                  bool deferred);
  void ScaleToSquareDots();
  void TurnAndTrim();
  void SeedOutput(bool shared);
  bool Unscaled() const;
  bool IntakeKeepsPixels() const;
  const cv::Mat& Source();
  cv::Mat& Output();
  cv::Mat GraySource();

  // A shared intake of R,G,B(,A) pixels leaves them here, in the caller's
  // buffer and order, until a step needs the blue, green, red source; the
  // processing run reads their gray straight from here. Empty otherwise.
  cv::Mat matIntake;
  // Set by a shared intake: matOut is still to be copied from the source.
  bool bOutPending = false;
};
