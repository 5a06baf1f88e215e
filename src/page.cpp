/*
 * Page conversion: one raster page into printer commands on standard output.
 */
#include "page.h"

// Converts one page and writes it. Pages are not converted yet: the job loop
// and the framing around each page are in place, the image work is not.
int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings) {
  (void)data;
  (void)size;
  (void)header;
  (void)settings;
  return 0;
}
