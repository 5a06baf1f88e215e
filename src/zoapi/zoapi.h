/*
 * C interface of the zoapi image library: the records that cross it and the
 * ZO_ functions. Usable from plain C.
 *
 * Exceptions. The library is C++, and some ZO_ functions can throw:
 *  - std::bad_alloc, or cv::Exception (OpenCV's out-of-memory error), when
 *    memory runs out: every function below not marked "Never throws";
 *  - cv::Exception on a broken precondition: ZO_DoGrayErrorDiffuser and
 *    ZO_DoColorErrorDiffuser with levels < 2, ZO_DoBinaryOTSU on a colour
 *    output image, ZO_SetBMPData when the resolution scaling leaves the page
 *    no rows or columns;
 *  - std::length_error: ZO_AddCommand with a negative count.
 * An exception must not reach C code: C frames release nothing while one
 * passes, and with no handler above them the program is terminated. A C
 * caller either meets the preconditions below (and accepts that running out
 * of memory ends the process) or makes these calls through a C++ function
 * that catches everything and returns an error code instead.
 *
 * Handles: every function taking one does nothing for NULL (returning zeros
 * or an empty result); any other handle must come from ZO_CreateObj and not
 * have been destroyed. The output image is the one the processing calls
 * change; the source image is what ZO_SetBMPData took in.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest number a 16-bit command field carries (two little-endian bytes):
 * the dot, byte and row counts in the headers of GS v 0, ESC * and ESC K. */
#define ZO_MAX_FIELD16 65535

/* The raster encoder, StZoInfo.imageType. Any value not named here encodes
 * as ZO_IMAGE_GS_V_0. */
typedef enum ZoImageType {
  ZO_IMAGE_GS_V_0 = 0,     /* GS v 0 raster, bands of lineHeight1D76 rows */
  ZO_IMAGE_ESC_STAR = 1,   /* ESC * 24-dot columns, each band ended as end1B2A says */
  ZO_IMAGE_ESC_K_DC3 = 2,  /* ESC K's 8-dot columns under the command byte 0x13 (DC3) */
  ZO_IMAGE_ESC_K = 3,      /* ESC K 8-dot columns */
  ZO_IMAGE_TSPL_BITMAP = 4 /* TSPL BITMAP, bands of lineHeightTSPL rows */
} ZoImageType;

/* The halftoning, StZoInfo.dwImageSelected: 2 and 13 select error diffusion
 * (gray, with the kernel errorDiffuser names), 21 content-aware halftoning
 * (the threshold for two-tone content, that diffusion for continuous tone),
 * every other value the threshold (Otsu's, or with bGrayMin the darker of it
 * and an adaptive one). */
typedef enum ZoHalftoning {
  ZO_HALFTONE_DIFFUSION_ALT = 2,    /* error diffusion, the same as 13 */
  ZO_HALFTONE_THRESHOLD = 3,        /* threshold; the library's default */
  ZO_HALFTONE_DIFFUSION = 13,       /* error diffusion */
  ZO_HALFTONE_CONTENT_AWARE = 21    /* threshold or diffusion, region by region */
} ZoHalftoning;

/* Print-info record: steers the library for one page. 31 fields of 4 bytes. */
typedef struct StZoInfo {
  int32_t commandType;        /* carried, read by no step */
  int32_t imageType;          /* a ZoImageType */
  int32_t errorDiffuser;      /* diffusion kernel index */
  int32_t errorDiffuserColor; /* carried */
  int32_t end1B2A;            /* ESC * band ending */
  int32_t lineHeight1D76;     /* rows per GS v 0 command */
  int32_t lineHeightTSPL;     /* rows per TSPL BITMAP command; <= 0 whole image */
  int32_t printEndBlank;      /* non-zero keeps blank rows at the bottom */
  int32_t dwImageSelected;    /* a ZoHalftoning: 2 or 13 error diffusion, 21 content-aware, else threshold */
  int32_t dwGrayValue;        /* carried */
  int32_t bMirror;
  int32_t bNegative;
  int32_t en_bayerType; /* carried */
  int32_t en_GrayType;  /* carried */
  int32_t iAddLight;
  int32_t iAddColor_R;
  int32_t iAddColor_G;
  int32_t iAddColor_B;
  int32_t iAddContrast;
  int32_t iDoGama;          /* carried */
  int32_t dwPaperDirection; /* 2 turns the intake image by 90 degrees */
  int32_t dwDirection;      /* 1 turns the page by 180 degrees */
  float dmOffsetHorizonal;  /* millimetres */
  float dmOffsetVertical;   /* millimetres */
  int32_t bGrayMin;
  int32_t printStartBlank; /* non-zero keeps blank rows at the top */
  float fDoLaplacian;
  int32_t iDoCutEmptyTop;
  int32_t iDoCutEmptyBottom;
  int32_t cutLenTop;    /* output of the intake */
  int32_t cutLenBottom; /* output of the intake */
} StZoInfo;

/* One command of a flattened command list. */
typedef struct ZoPrintData {
  unsigned char* data; /* malloc'd bytes, or NULL */
  uint64_t length;
} ZoPrintData;

/* A flattened command list; free with ZO_FreePrintDatas. */
typedef struct ZoPrintDatas {
  ZoPrintData* entries;
  uint64_t count;
} ZoPrintDatas;

/* Sizes of the pipeline's images and the address of the output pixels. */
typedef struct ZoOutMatInfo {
  int64_t lSrcWidth;
  int64_t lSrcHeight;
  int64_t lOutWidth;
  int64_t lOutHeight;
  int32_t iOutChannels;
  unsigned char* pOutData;
} ZoOutMatInfo;

/* Opaque handle of one API manager. */
typedef void* ZoHandle;

/* A new handle with an all-zero stored record and 203 x 203 dpi; never NULL
 * (std::bad_alloc when memory runs out). */
ZoHandle ZO_CreateObj(void);
/* Releases the handle and both images; NULL is ignored. Never throws. */
void ZO_DestroyObj(ZoHandle h);
/* Stores a copy of the record and attaches that copy (ZO_SetBMPData writes
 * cutLenTop/cutLenBottom into it). Never throws. */
void ZO_SetPrintInfo(ZoHandle h, StZoInfo info);
/* Stores a copy and attaches *info itself: ZO_SetBMPData and the diffusers use
 * it, so it must outlive those calls. NULL info is ignored. Never throws. */
void ZO_SetPrintInfoPointer(ZoHandle h, StZoInfo* info);
/* Writes the library defaults into the stored record and returns a copy (all
 * zeros for NULL); only ZO_SetPrintInfo* attach a record. Never throws. */
StZoInfo ZO_InitPrintInfo(ZoHandle h);
/* Resolution for the next ZO_SetBMPData, which scales the page by y / x
 * unless they are equal or either is <= 0. Never throws. */
void Zo_SetBitmapDPI(ZoHandle h, int x, int y);
/* Takes a page in as the source and output images, then turns and trims it as
 * the attached record says. size: bytes readable at data. Layouts: 1 and 8
 * bits, top-down rows of one gray byte a pixel, possibly used in place (keep
 * the buffer valid and unchanged until the next ZO_SetBMPData or
 * ZO_DestroyObj); 24 and 32 bits, top-down unpadded R,G,B(,A) pixels; 4 bits,
 * bottom-up rows of ((width + 7) / 8) * 4 bytes, high nibble first, indexing a
 * 16-entry B,G,R,x palette. NULL data, width or height <= 0 or > INT_MAX, a
 * short buffer or no palette quietly empty both images; any other depth
 * re-runs the intake on the previous source. Throws cv::Exception when the
 * resolution scaling leaves no rows or columns (1 pixel at y / x < 0.5). */
void ZO_SetBMPData(ZoHandle h, unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                   unsigned char* palette);
/* ZO_SetBMPData for a caller that keeps the buffer valid and unchanged until
 * the next intake on the handle or ZO_DestroyObj, at every depth (no 4-bit
 * pixels, which need a palette). Where the resolutions are equal and no
 * attached record turns or trims the page, nothing is copied: the source
 * image of 24- and 32-bit pixels and the output image are made when a call
 * first needs them, and ZO_DoAutoGrayBinary reads the buffer directly. Same
 * images, same results, as ZO_SetBMPData. */
void ZO_SetBMPDataShared(ZoHandle h, unsigned char* data, unsigned long size, long width, long height,
                         int bitsPerPixel);
/* Processes the source image with this record into a one-channel 0/255
 * output image; returns quietly when no page was taken in. */
void ZO_DoAutoGrayBinary(ZoHandle h, StZoInfo info);
/* 1 when a colour page and its gray image (as OpenCV's RGB-to-gray
 * conversion makes it) give the same output with this record at the
 * handle's resolutions: the intake neither scales nor (by an attached
 * record) turns or trims the page, and ZO_DoAutoGrayBinary reads only the
 * gray (no sharpening, colour, tone or gamma step); else 0, also for a NULL
 * handle. Never throws. */
int ZO_GrayPageGivesSameOutput(ZoHandle h, StZoInfo info);
/* Sizes of both images; pOutData stays valid until the output image next
 * changes or the handle is destroyed. Never throws. */
ZoOutMatInfo ZO_GetOutMatInfo(ZoHandle h);
/* Appends the raster commands of the output image, trimmed and encoded as the
 * stored record says; an empty page or one too large for the command's 16-bit
 * sizes appends nothing. */
void ZO_DoPrintBMP(ZoHandle h);
/* A page sent in pieces. ZO_GetPrintRows: the rows of the output image that
 * ZO_DoPrintBMP encodes, after the stored record's top and bottom trims; the
 * first in *first (may be NULL), their count returned (0: nothing prints).
 * ZO_IsBlankPrintRow: 1 when the output row holds no dot for the stored
 * record's encoder, else 0 (also outside the image); never throws.
 * ZO_DoPrintBMPRows: appends the commands of output rows first .. first +
 * rows - 1 (clipped to the image), encoded as ZO_DoPrintBMP would but
 * untrimmed; GS v 0 ends with its line feed only when lineFeed is non-zero;
 * a TSPL record appends nothing. */
int64_t ZO_GetPrintRows(ZoHandle h, int64_t* first);
int ZO_IsBlankPrintRow(ZoHandle h, int64_t row);
void ZO_DoPrintBMPRows(ZoHandle h, int64_t first, int64_t rows, int lineFeed);
/* Appends printf-formatted text (no terminating zero) as one command; the
 * arguments must match format. NULL format or a format error appends nothing. */
void ZO_AddCommandFmt(ZoHandle h, const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Appends one command of count bytes, the low 8 bits of count int arguments.
 * Throws std::length_error when count < 0. */
void ZO_AddCommand(ZoHandle h, int count, ...);
/* Appends one command of exactly length bytes copied from bytes, so a caller
 * passes an array with sizeof instead of counting its bytes. NULL bytes with
 * a length appends nothing; length 0 appends an empty command. */
void ZO_AddCommandBytes(ZoHandle h, const unsigned char* bytes, unsigned long length);
/* Copies the command list out in malloc'd blocks. Check entries: it is NULL (count
 * kept) when memory runs out; a block that failed or is empty has NULL data. Never throws. */
ZoPrintDatas ZO_GetPrintDatas(ZoHandle h);
/* Empties the command list. Never throws. */
void ZO_ClearPrintDatas(ZoHandle h);
/* Frees a list from ZO_GetPrintDatas and sets entries to NULL, so a second
 * call does nothing; NULL is ignored. Never throws. */
void ZO_FreePrintDatas(ZoPrintDatas* datas);
/* Converts the output image to 8-bit gray; nothing when it is empty. */
void ZO_AutoGray(ZoHandle h);
/* Binarises the output image by Otsu's threshold; nothing when it is empty.
 * Needs one channel: a colour image throws cv::Exception (use ZO_AutoGray first). */
void ZO_DoBinaryOTSU(ZoHandle h);
/* Diffuses the output image to levels gray levels with the attached record's
 * kernel. Nothing when it is empty; else levels < 2 throws cv::Exception. */
void ZO_DoGrayErrorDiffuser(ZoHandle h, int levels, int serpentine);
/* Diffuses each channel of the output image with the attached record's kernel
 * into a 3-channel image. Nothing when it is empty; else levels < 2 throws cv::Exception. */
void ZO_DoColorErrorDiffuser(ZoHandle h, int levels, int serpentine);
/* Shifts the output image by millimetres, filling with white. A millimetre is
 * ZO_DotsPerMillimetre of the vertical resolution the intake brought the page
 * to (the one the last ZO_SetBMPData* or ZO_GrayPageGivesSameOutput passed
 * on); the shift is truncated to whole dots. Nothing when the image is empty;
 * NaN shifts nothing. */
void ZO_DoBMPOffset(ZoHandle h, float x, float y);
/* Gamma method (0 off) and exponent for the next ZO_DoAutoGrayBinary. Never throws. */
void ZO_SetGamaInfo(ZoHandle h, int type, float value);
/* Copies the output image into buffer (size bytes) as top-down B,G,R(,A) rows
 * padded to 4 bytes; returns the bytes written, or 0 without writing for NULL or
 * too small a buffer, an empty image or a depth other than 24 or 32. */
long ZO_SetOutMapData(ZoHandle h, unsigned char* buffer, unsigned long size, int bitsPerPixel);
/* Copies a one-channel 8-bit output image (a binarised page: 0 dot, 255
 * paper) into buffer as rows of its width, one byte per pixel; returns the
 * bytes written, or 0 without writing for NULL or too small a buffer, an
 * empty image or any other image type. Never throws. */
long ZO_GetOutGray(ZoHandle h, unsigned char* buffer, unsigned long size);
/* Writes the source (0) or output (1) image as a 24-bit BMP file; other
 * values, an empty image, NULL path or a failed write are ignored. */
void ZO_SaveMat(ZoHandle h, int which, const char* path);

/* Dots per millimetre at a resolution in dots per inch, as the printers count
 * them: the nearest whole number (8 at 203 dpi, 12 at 300, 24 at 600), at
 * least 1 and at most INT_MAX; 8 when dpi <= 0. Never throws. */
int ZO_DotsPerMillimetre(long dpi);

#ifdef __cplusplus
}
static_assert(sizeof(StZoInfo) == 31 * 4, "StZoInfo is 31 four-byte fields");
#endif
