/*
 * The image library's C interface used from plain C, as a C program would:
 * the null-handle behaviour of every function, the stored print-info record,
 * the command list and its release, and a small image through the whole chain.
 */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zoapi.h"

static int failures = 0;

/* Reports a failed condition with its line and counts it. */
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      failures++;                                                                   \
    }                                                                               \
  } while (0)

/* Whether an entry of a command list holds exactly the given bytes. */
static int EntryIs(const ZoPrintData* entry, const unsigned char* bytes, size_t length) {
  return entry->data != NULL && entry->length == length && memcmp(entry->data, bytes, length) == 0;
}

/* Whether a record is all zero, field by field. */
static int RecordIsZero(StZoInfo info) {
  StZoInfo zero;
  memset(&zero, 0, sizeof(zero));
  return memcmp(&info, &zero, sizeof(info)) == 0;
}

/* A 16 x 2 gray page: row 0 has dots in columns 0..3 and 12, row 1 in 8..15. */
static void SmallPage(unsigned char page[32]) {
  int x;
  memset(page, 255, 32);
  for (x = 0; x < 4; x++) page[x] = 0;
  page[12] = 0;
  for (x = 8; x < 16; x++) page[16 + x] = 0;
}

/* Every function with a null handle returns at once with its empty result. */
static void TestNullHandle(void) {
  unsigned char page[32];
  unsigned char map[256];
  StZoInfo info;
  ZoPrintDatas datas;
  ZoOutMatInfo out;
  const char* path = "/tmp/thermal-c-interface-null.bmp";
  SmallPage(page);
  memset(&info, 0, sizeof(info));
  unlink(path);

  datas = ZO_GetPrintDatas(NULL);
  CHECK(datas.entries == NULL);
  CHECK(datas.count == 0);
  CHECK(RecordIsZero(ZO_InitPrintInfo(NULL)));
  CHECK(ZO_SetOutMapData(NULL, map, sizeof(map), 24) == 0);
  CHECK(ZO_GetOutGray(NULL, map, sizeof(map)) == 0);
  out = ZO_GetOutMatInfo(NULL);
  CHECK(out.lSrcWidth == 0 && out.lSrcHeight == 0 && out.lOutWidth == 0 && out.lOutHeight == 0);
  CHECK(out.iOutChannels == 0 && out.pOutData == NULL);

  ZO_DestroyObj(NULL);
  ZO_SetPrintInfo(NULL, info);
  ZO_SetPrintInfoPointer(NULL, &info);
  Zo_SetBitmapDPI(NULL, 300, 200);
  ZO_SetBMPData(NULL, page, sizeof(page), 16, 2, 8, NULL);
  ZO_DoAutoGrayBinary(NULL, info);
  ZO_DoPrintBMP(NULL);
  ZO_AddCommandFmt(NULL, "SIZE %d mm\r\n", 2);
  ZO_AddCommand(NULL, 2, 0x1B, 0x40);
  ZO_AddCommandBytes(NULL, page, sizeof(page));
  ZO_ClearPrintDatas(NULL);
  ZO_AutoGray(NULL);
  ZO_DoBinaryOTSU(NULL);
  ZO_DoGrayErrorDiffuser(NULL, 2, 1);
  ZO_DoColorErrorDiffuser(NULL, 2, 1);
  ZO_DoBMPOffset(NULL, 1.0f, 1.0f);
  ZO_SetGamaInfo(NULL, 1, 2.2f);
  ZO_SaveMat(NULL, 1, path);
  CHECK(access(path, F_OK) != 0);
  CHECK(RecordIsZero(info)); /* the pointer form wrote nothing back */
}

/* Freeing a result is safe on null, on a freed result and twice. */
static void TestFreePrintDatas(void) {
  ZoHandle h = ZO_CreateObj();
  ZoPrintDatas datas;
  ZoPrintDatas empty;
  ZO_FreePrintDatas(NULL);
  empty.entries = NULL;
  empty.count = 5;
  ZO_FreePrintDatas(&empty);
  CHECK(empty.entries == NULL && empty.count == 5);

  ZO_AddCommand(h, 2, 0x1B, 0x40);
  ZO_AddCommandFmt(h, "CLS\r\n");
  datas = ZO_GetPrintDatas(h);
  CHECK(datas.count == 2);
  ZO_FreePrintDatas(&datas);
  CHECK(datas.entries == NULL);
  CHECK(datas.count == 2); /* the count is left as it was */
  ZO_FreePrintDatas(&datas);
  CHECK(datas.entries == NULL);
  ZO_DestroyObj(h);
}

/* Defaults of a fresh handle, and the fields a later initialisation keeps. */
static void TestInitPrintInfo(void) {
  ZoHandle h = ZO_CreateObj();
  StZoInfo info = ZO_InitPrintInfo(h);
  StZoInfo expected;
  memset(&expected, 0, sizeof(expected));
  expected.commandType = 2;
  expected.imageType = 1;
  expected.errorDiffuser = 5;
  expected.end1B2A = 1;
  expected.lineHeight1D76 = 24;
  expected.dwImageSelected = 3;
  expected.bGrayMin = 1;
  expected.printStartBlank = 1;
  CHECK(memcmp(&info, &expected, sizeof(info)) == 0);

  info.lineHeightTSPL = 100;
  info.imageType = 3;
  info.iDoCutEmptyBottom = 1;
  info.cutLenTop = 7;
  ZO_SetPrintInfo(h, info);
  info = ZO_InitPrintInfo(h);
  CHECK(info.lineHeightTSPL == 100);  /* kept */
  CHECK(info.iDoCutEmptyBottom == 1); /* kept */
  CHECK(info.imageType == 1);         /* default again */
  CHECK(info.cutLenTop == 0);         /* default again */
  ZO_DestroyObj(h);
}

/* The pointer form attaches the caller's record: the intake writes the
   trimmed row counts back into it. */
static void TestSetPrintInfoPointer(void) {
  ZoHandle h = ZO_CreateObj();
  unsigned char page[5 * 16];
  StZoInfo info = ZO_InitPrintInfo(h);
  ZoOutMatInfo out;
  memset(page, 255, sizeof(page));
  page[3 * 16 + 5] = 0; /* three blank rows above, one below */
  info.iDoCutEmptyTop = 1;
  info.iDoCutEmptyBottom = 1;
  ZO_SetPrintInfoPointer(h, &info);
  ZO_SetPrintInfoPointer(h, NULL); /* changes nothing */
  ZO_SetBMPData(h, page, sizeof(page), 16, 5, 8, NULL);
  CHECK(info.cutLenTop == 3);
  CHECK(info.cutLenBottom == 1);
  out = ZO_GetOutMatInfo(h);
  CHECK(out.lSrcWidth == 16 && out.lSrcHeight == 1);
  ZO_DestroyObj(h);
}

/* The resolution pair reaches the pipeline only with the next page. */
static void TestBitmapDpi(void) {
  ZoHandle h = ZO_CreateObj();
  unsigned char page[32];
  ZoOutMatInfo out;
  SmallPage(page);
  ZO_SetBMPData(h, page, sizeof(page), 16, 2, 8, NULL);
  Zo_SetBitmapDPI(h, 300, 200);
  out = ZO_GetOutMatInfo(h);
  CHECK(out.lOutWidth == 16 && out.lOutHeight == 2);
  ZO_SetBMPData(h, page, sizeof(page), 16, 2, 8, NULL);
  out = ZO_GetOutMatInfo(h);
  CHECK(out.lOutWidth == 11 && out.lOutHeight == 1); /* scaled by 200/300 */
  ZO_DestroyObj(h);
}

static const unsigned char kBand[] = {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0xF0, 0x08, 0x00, 0xFF};
static const unsigned char kBandNegative[] = {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x0F, 0xF7, 0xFF, 0x00};
static const unsigned char kLineFeed[] = {0x0A};

/* A small gray page through the whole chain, with text and byte commands
   around the bitmap; the result outlives the handle. */
static void TestWholeChain(void) {
  ZoHandle h = ZO_CreateObj();
  unsigned char page[32];
  static const unsigned char init[] = {0x1B, 0x40};
  static const unsigned char size[] = "SIZE 2 mm\r\n";
  StZoInfo info = ZO_InitPrintInfo(h);
  ZoOutMatInfo out;
  ZoPrintDatas datas;
  SmallPage(page);
  info.imageType = 0; /* GS v 0 */
  ZO_SetPrintInfo(h, info);
  Zo_SetBitmapDPI(h, 203, 203);
  ZO_SetBMPData(h, page, sizeof(page), 16, 2, 8, NULL);
  ZO_DoAutoGrayBinary(h, info);
  out = ZO_GetOutMatInfo(h);
  CHECK(out.lSrcWidth == 16 && out.lSrcHeight == 2 && out.lOutWidth == 16 && out.lOutHeight == 2);
  CHECK(out.iOutChannels == 1 && out.pOutData != NULL);
  {
    /* The output image row by row; a buffer one byte short takes nothing. */
    unsigned char dots[32];
    memset(dots, 7, sizeof(dots));
    CHECK(ZO_GetOutGray(h, dots, sizeof(dots) - 1) == 0 && dots[0] == 7);
    CHECK(ZO_GetOutGray(h, NULL, sizeof(dots)) == 0);
    CHECK(ZO_GetOutGray(h, dots, sizeof(dots)) == 32);
    CHECK(memcmp(dots, out.pOutData, sizeof(dots)) == 0);
  }
  ZO_AddCommandFmt(h, "SIZE %d mm\r\n", 2);
  ZO_AddCommand(h, 2, 0x1B, 0x40);
  ZO_DoPrintBMP(h);
  datas = ZO_GetPrintDatas(h);
  ZO_DestroyObj(h);
  CHECK(datas.count == 4);
  if (datas.count == 4) {
    CHECK(EntryIs(&datas.entries[0], size, sizeof(size) - 1));
    CHECK(EntryIs(&datas.entries[1], init, sizeof(init)));
    CHECK(EntryIs(&datas.entries[2], kBand, sizeof(kBand)));
    CHECK(EntryIs(&datas.entries[3], kLineFeed, sizeof(kLineFeed)));
  }
  ZO_FreePrintDatas(&datas);

  /* Clearing empties the list. */
  h = ZO_CreateObj();
  ZO_AddCommand(h, 1, 0x18);
  ZO_ClearPrintDatas(h);
  datas = ZO_GetPrintDatas(h);
  CHECK(datas.count == 0);
  ZO_FreePrintDatas(&datas);
  ZO_DestroyObj(h);
}

/* The bitmap assembly appends on every call and encodes with the stored
   record; a record passed by value steers only that one processing run. */
static void TestStoredRecord(void) {
  ZoHandle h = ZO_CreateObj();
  unsigned char page[32];
  StZoInfo stored = ZO_InitPrintInfo(h);
  StZoInfo once;
  ZoPrintDatas datas;
  SmallPage(page);
  stored.imageType = 0;
  ZO_SetPrintInfo(h, stored);
  ZO_SetBMPData(h, page, sizeof(page), 16, 2, 8, NULL);
  once = stored;
  once.imageType = 4; /* TSPL, were it used for encoding */
  once.bNegative = 1; /* used: the page comes out inverted */
  ZO_DoAutoGrayBinary(h, once);
  ZO_DoPrintBMP(h);
  ZO_DoPrintBMP(h);
  datas = ZO_GetPrintDatas(h);
  CHECK(datas.count == 4);
  if (datas.count == 4) {
    CHECK(EntryIs(&datas.entries[0], kBandNegative, sizeof(kBandNegative)));
    CHECK(EntryIs(&datas.entries[1], kLineFeed, sizeof(kLineFeed)));
    CHECK(EntryIs(&datas.entries[2], kBandNegative, sizeof(kBandNegative)));
    CHECK(EntryIs(&datas.entries[3], kLineFeed, sizeof(kLineFeed)));
  }
  ZO_FreePrintDatas(&datas);
  ZO_DestroyObj(h);
}

/* A command given as an array and its sizeof arrives byte for byte, zero
   bytes included; NULL bytes with a length append nothing, length 0 an
   empty command. */
static void TestAddCommandBytes(void) {
  ZoHandle h = ZO_CreateObj();
  static const unsigned char area[] = {0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x00, 0x04};
  static const unsigned char init[] = {0x1B, 0x40};
  ZoPrintDatas datas;
  ZO_AddCommandBytes(h, area, sizeof(area));
  ZO_AddCommandBytes(h, NULL, 5);
  ZO_AddCommandBytes(h, area, 0);
  ZO_AddCommandBytes(h, NULL, 0);
  ZO_AddCommand(h, 2, 0x1B, 0x40);
  datas = ZO_GetPrintDatas(h);
  CHECK(datas.count == 4);
  if (datas.count == 4) {
    CHECK(EntryIs(&datas.entries[0], area, sizeof(area)));
    CHECK(datas.entries[1].data == NULL && datas.entries[1].length == 0);
    CHECK(datas.entries[2].data == NULL && datas.entries[2].length == 0);
    CHECK(EntryIs(&datas.entries[3], init, sizeof(init)));
  }
  ZO_FreePrintDatas(&datas);
  ZO_DestroyObj(h);
}

/* Dots per millimetre: the nearest whole number, never 0, 8 when unknown. */
static void TestDotsPerMillimetre(void) {
  static const struct {
    long dpi;
    int dots;
  } cases[] = {
      /* the printers' resolutions */
      {203, 8},
      {300, 12},
      {600, 24},
      /* unknown */
      {0, 8},
      {-203, 8},
      /* rounds to 0: held at 1 */
      {12, 1},
      {1, 1},
      /* 1.496 and 1.535 */
      {38, 1},
      {39, 2},
      /* the largest 32-bit resolution, and more than an int holds */
      {4294967295L, 169093201},
      {LONG_MAX, INT_MAX},
  };
  size_t i;
  for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    if (ZO_DotsPerMillimetre(cases[i].dpi) != cases[i].dots) {
      fprintf(stderr, "ZO_DotsPerMillimetre(%ld) = %d, expected %d\n", cases[i].dpi, ZO_DotsPerMillimetre(cases[i].dpi),
              cases[i].dots);
      failures++;
    }
  }
}

/* Counts the samples of the output image that are neither 0 nor 255, and the 0s. */
static void CountSamples(ZoHandle h, long* gray, long* black) {
  ZoOutMatInfo out = ZO_GetOutMatInfo(h);
  long i;
  long samples = (long)(out.lOutWidth * out.lOutHeight * out.iOutChannels);
  *gray = 0;
  *black = 0;
  for (i = 0; i < samples; i++) {
    if (out.pOutData[i] == 0)
      ++*black;
    else if (out.pOutData[i] != 255)
      ++*gray;
  }
}

/* A 64 x 16 RGB ramp, dark on the left. */
static void Ramp(unsigned char ramp[64 * 16 * 3]) {
  int x, y, c;
  for (y = 0; y < 16; y++)
    for (x = 0; x < 64; x++)
      for (c = 0; c < 3; c++) ramp[(y * 64 + x) * 3 + c] = (unsigned char)(x * 4);
}

/* The single pipeline steps: gray, Otsu, both diffusers, offset, gamma,
   output map and BMP export. */
static void TestPipelineSteps(void) {
  ZoHandle h = ZO_CreateObj();
  static unsigned char ramp[64 * 16 * 3];
  unsigned char map[64 * 16 * 3];
  StZoInfo info = ZO_InitPrintInfo(h);
  ZoOutMatInfo out;
  long gray, black, blackPlain, blackGamma;
  const char* path = "/tmp/thermal-c-interface.bmp";
  FILE* file;
  char magic[2] = {0, 0};
  Ramp(ramp);

  ZO_SetBMPData(h, ramp, sizeof(ramp), 64, 16, 24, NULL);
  CHECK(ZO_GetOutMatInfo(h).iOutChannels == 3);
  ZO_DoColorErrorDiffuser(h, 2, 1);
  CountSamples(h, &gray, &black);
  CHECK(ZO_GetOutMatInfo(h).iOutChannels == 3 && gray == 0 && black > 0);

  ZO_SetBMPData(h, ramp, sizeof(ramp), 64, 16, 24, NULL);
  ZO_AutoGray(h);
  out = ZO_GetOutMatInfo(h);
  CHECK(out.iOutChannels == 1 && out.pOutData[0] == 0 && out.pOutData[63] == 252);
  ZO_DoBinaryOTSU(h);
  CountSamples(h, &gray, &black);
  CHECK(gray == 0 && black > 0 && black < 64 * 16);

  ZO_SetBMPData(h, ramp, sizeof(ramp), 64, 16, 24, NULL);
  ZO_AutoGray(h);
  ZO_SetPrintInfo(h, info);
  ZO_DoGrayErrorDiffuser(h, 2, 1);
  CountSamples(h, &gray, &blackPlain);
  CHECK(gray == 0 && blackPlain > 0);

  /* One millimetre to the right: eight white columns enter on the left. */
  ZO_DoBMPOffset(h, 1.0f, 0.0f);
  out = ZO_GetOutMatInfo(h);
  CHECK(out.pOutData[0] == 255 && out.pOutData[7] == 255 && out.pOutData[8] == 0);

  /* A gamma above 1 darkens the ramp before it is diffused. */
  info.dwImageSelected = 13;
  ZO_SetBMPData(h, ramp, sizeof(ramp), 64, 16, 24, NULL);
  ZO_DoAutoGrayBinary(h, info);
  CountSamples(h, &gray, &blackPlain);
  ZO_SetGamaInfo(h, 1, 2.2f);
  ZO_DoAutoGrayBinary(h, info);
  CountSamples(h, &gray, &blackGamma);
  CHECK(blackGamma != blackPlain);

  /* The output map: 24-bit rows of 64 pixels, 192 bytes each, no padding needed. */
  CHECK(ZO_SetOutMapData(h, map, sizeof(map), 24) == 64 * 16 * 3);
  CHECK(ZO_SetOutMapData(h, map, sizeof(map) - 1, 24) == 0);

  unlink(path);
  ZO_SaveMat(h, 1, path);
  file = fopen(path, "rb");
  CHECK(file != NULL);
  if (file) {
    CHECK(fread(magic, 1, 2, file) == 2 && magic[0] == 'B' && magic[1] == 'M');
    fclose(file);
  }
  unlink(path);
  ZO_DestroyObj(h);
}

int main(void) {
  TestNullHandle();
  TestFreePrintDatas();
  TestInitPrintInfo();
  TestSetPrintInfoPointer();
  TestBitmapDpi();
  TestWholeChain();
  TestStoredRecord();
  TestAddCommandBytes();
  TestDotsPerMillimetre();
  TestPipelineSteps();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all C interface checks passed\n");
  return 0;
}
