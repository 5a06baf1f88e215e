// rastertothermal: CUPS raster filter for ESC/POS and TSPL thermal printers.
int main() { return 1; }
