// Page conversion for the filter: the printing core with standard output as
// its sink and standard error for its one error line.
#include "page.h"

#include <cstdio>
#include <string>

#include "output.h"
#include "rasterformat.h"
#include "thermal_core.h"

// Converts the page through the core, writing to standard output.
extern "C" int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings) {
  ThermalSink sink = ThermalStdoutSink();
  std::string error;
  const ThermalPageDesc page = PageDescFromHeader(&header);
  if (ThermalConvertPage(page, reinterpret_cast<unsigned char*>(data), size, settings, &sink, &error) == 0) return 0;
  fprintf(stderr, "ERROR: %s\n", error.c_str());
  return -1;
}

// Standard mode's page writer with standard output as the sink.
extern "C" void SendPageOnePos(ZoHandle handle, int copies, StZoInfo info, cups_page_header2_t header,
                               OEMDEV settings) {
  (void)header;
  ThermalSink sink = ThermalStdoutSink();
  ThermalSendStandardPage(handle, copies, info, settings, &sink);
}
