// rastertothermal: CUPS raster filter for ESC/POS and TSPL thermal printers.
#include "filter.h"

// Runs the print job named by the filter arguments.
int main(int argc, char* argv[]) { return RunJob(argc, argv); }
