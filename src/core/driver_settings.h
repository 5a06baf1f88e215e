/*
 * The driver settings record that steers one job, and the command family it
 * chooses. Front ends fill the record from their own options: the CUPS filter
 * from the PPD and the marked job options, a printer application from its
 * printer and job attributes. Nothing here depends on CUPS.
 */
#pragma once

#include <stdint.h>

/* Driver settings record; all zero until a front end fills it. */
typedef struct OEMDEV {
  int32_t modelNum;           /* *cupsModelNumber when 1001 or 1002, else 0 */
  int32_t AdvanceDistance;    /* always 0 */
  int32_t iCommandMode;       /* 0 ESC/POS page mode, 1 TSPL, 2 ESC/POS standard mode */
  int32_t iOrientation180;    /* 1 turns the page by 180 degrees */
  int32_t iMirrorPrint;       /* non-zero mirrors left to right */
  int32_t iOffsetX;           /* millimetres */
  int32_t iOffsetY;           /* millimetres */
  int32_t dwImageSelected;    /* 13 error diffusion, 3 threshold */
  int32_t iPaperType;         /* 0 continuous, 1 labels with gaps, 2 with black marks, 3 the printer's own */
  int32_t iPrintSpeedLabel;   /* TSPL SPEED when above 0 */
  int32_t iPrintDensityLabel; /* TSPL DENSITY when above 0 */
  int32_t iFeedOffset;        /* millimetres; always 0 */
  int32_t iPrintSpeedReceipt; /* non-zero: ESC * instead of GS v 0 */
  int32_t iCutter;            /* 1 after every page, 2 at document end */
  int32_t iBeeper;            /* 1 page start, 2 page end, 3 document start */
  int32_t iCashDrawer;        /* 1 drawer 1, 2 drawer 2, 3 both */
  int32_t iPrintBlankPage;    /* 1 keeps blank rows at the top */
  int32_t iPrintBlankEnd;     /* 1 keeps blank rows at the bottom */
  int32_t iFeedLengthPageEnd; /* feed after every page, in 24-row units */
  int32_t iFeedLengthDocEnd;  /* feed at document end, in 24-row units */
  int32_t iBeforeDocLogo;     /* stored logo at document start; 0 none */
  int32_t iBeforeDocLogoMode;
  int32_t iAfterDocLogo; /* stored logo at document end; 0 none */
  int32_t iAfterDocLogoMode;
  int32_t iPrintImageType;
  int32_t iPrintCommand;
  int32_t iAddLight;
  int32_t iAddColor_R;
  int32_t iAddColor_G;
  int32_t iAddColor_B;
  int32_t iAddContrast;
  int32_t bNegative;
  float fDoLaplacian;
  int32_t iFeedBlankRows; /* 1: ESC/POS standard mode feeds over white runs inside a page */
  int32_t iContentAware;  /* 1: content-aware halftoning, whatever dwImageSelected says */
  /* TSPL gap or black mark length and the offset after it, in half
     millimetres plus 1: 1 is 0 mm, 5 is 2 mm, 51 is 25 mm. 0 (a cleared
     record, a PPD without the option) and anything above 51 mean 2 mm. */
  int32_t iGapLength;
  int32_t iGapOffset;
  /* TSPL after GAP or BLINE: 0 nothing (the printer's own setting), 1 SET
     CUTTER 1 (a cut after every label), 2 SET CUTTER BATCH (after the job),
     3 SET CUTTER OFF, 4 SET PEEL ON, 5 SET TEAR ON */
  int32_t iLabelCutter;
} OEMDEV;

/* The command families, named by the iCommandMode value that selects them. */
typedef enum ThermalCommandFamily {
  THERMAL_FAMILY_PAGE_MODE = 0, /* ESC/POS page mode */
  THERMAL_FAMILY_TSPL = 1,      /* TSPL labels */
  THERMAL_FAMILY_STANDARD = 2,  /* ESC/POS standard mode with document framing */
  THERMAL_FAMILY_BITMAP_ONLY    /* any other value: TSPL BITMAP lines alone */
} ThermalCommandFamily;

/* The family a settings record chooses; a missing record chooses none of the
   framed families (bitmap only). */
ThermalCommandFamily ThermalFamilyOf(const OEMDEV* settings);
