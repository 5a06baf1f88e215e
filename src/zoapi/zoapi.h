/*
 * C interface of the zoapi image library: the records that cross it and the
 * ZO_ functions. Usable from plain C.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Print-info record: steers the library for one page. 31 fields of 4 bytes. */
typedef struct StZoInfo {
  int32_t commandType;        /* carried, read by no step */
  int32_t imageType;          /* 0 GS v 0, 1 ESC *, 2 ESC K (0x13 form), 3 ESC K, 4 TSPL BITMAP */
  int32_t errorDiffuser;      /* diffusion kernel index */
  int32_t errorDiffuserColor; /* carried */
  int32_t end1B2A;            /* ESC * band ending */
  int32_t lineHeight1D76;     /* rows per GS v 0 command */
  int32_t lineHeightTSPL;     /* rows per TSPL BITMAP command; <= 0 whole image */
  int32_t printEndBlank;      /* non-zero keeps blank rows at the bottom */
  int32_t dwImageSelected;    /* 2 or 13: error diffusion; else threshold */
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

ZoHandle ZO_CreateObj(void);
void ZO_DestroyObj(ZoHandle h);
void ZO_SetPrintInfo(ZoHandle h, StZoInfo info);
void ZO_SetPrintInfoPointer(ZoHandle h, StZoInfo* info);
StZoInfo ZO_InitPrintInfo(ZoHandle h);
void Zo_SetBitmapDPI(ZoHandle h, int x, int y);
void ZO_SetBMPData(ZoHandle h, unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                   unsigned char* palette);
void ZO_DoAutoGrayBinary(ZoHandle h, StZoInfo info);
ZoOutMatInfo ZO_GetOutMatInfo(ZoHandle h);
void ZO_DoPrintBMP(ZoHandle h);
void ZO_AddCommandFmt(ZoHandle h, const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void ZO_AddCommand(ZoHandle h, int count, ...);
ZoPrintDatas ZO_GetPrintDatas(ZoHandle h);
void ZO_ClearPrintDatas(ZoHandle h);
void ZO_FreePrintDatas(ZoPrintDatas* datas);
void ZO_AutoGray(ZoHandle h);
void ZO_DoBinaryOTSU(ZoHandle h);
void ZO_DoGrayErrorDiffuser(ZoHandle h, int levels, int serpentine);
void ZO_DoColorErrorDiffuser(ZoHandle h, int levels, int serpentine);
void ZO_DoBMPOffset(ZoHandle h, float x, float y);
void ZO_SetGamaInfo(ZoHandle h, int type, float value);
long ZO_SetOutMapData(ZoHandle h, unsigned char* buffer, unsigned long size, int bitsPerPixel);
void ZO_SaveMat(ZoHandle h, int which, const char* path);

#ifdef __cplusplus
}
static_assert(sizeof(StZoInfo) == 31 * 4, "StZoInfo is 31 four-byte fields");
#endif
