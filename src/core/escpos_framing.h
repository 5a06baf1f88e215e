/*
 * ESC/POS commands of the standard-mode document and page framing, and the
 * zero bytes before every page. Constants: commands that carry a setting (a
 * feed, a stored logo) are built per call from them.
 */
#pragma once

extern const unsigned char gbCMDPosInit[2];        /* ESC @ */
extern const unsigned char gbCMDPosCutter[3];      /* GS V 1 */
extern const unsigned char gbCMDPosFeedDot[3];     /* ESC J n */
extern const unsigned char gbCMDPosBeeper[4];      /* ESC B 3 1 */
extern const unsigned char gbCMDPosAlign[3];       /* ESC a 0 */
extern const unsigned char gbCMDPosAlignCenter[3]; /* ESC a 1 */
extern const unsigned char gbCMDPosPrintNvLogo[4]; /* FS p n m */
extern const unsigned char gbCMDPosCashDrawer1[5]; /* ESC p 0 */
extern const unsigned char gbCMDPosCashDrawer2[5]; /* ESC p 1 */
extern const unsigned char gbCMDPageZero[20];
