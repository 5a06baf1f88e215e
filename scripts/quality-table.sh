#!/usr/bin/env bash
# Prints the print-quality table of the three halftoning modes (threshold,
# error diffusion, content-aware "auto") on our own corpus of shipping labels
# and receipts, and writes the picture of one label in the three modes.
# Usage: scripts/quality-table.sh [PAGE...]   (all pages without names)
#
# It builds what it needs in build/ (scripts/setup.sh; THERMAL_BUILD_DIR names
# another build folder), then for each page build/tests/quality/quality-measure:
#   - draws it as PDF with cairo, with its region page (every measured region
#     filled with a gray of its own): out/quality/<page>.pdf, <page>-regions.pdf
#   - rasterises both as the print server would, with the model's PPD and
#     fit-to-page: cupsfilter -p build/ppd/<model>.ppd -m application/vnd.cups-raster
#     -o fit-to-page -o PageSize=<size> <page>.pdf > out/quality/<page>.ras
#   - prints the raster with build/rastertothermal in each mode, keeping blank
#     rows so that the print has the raster's geometry: out/quality/<page>-<mode>.prn
#   - reads the printed dots back with thermal-preview's decoder and measures
#     them: codes decoded by zbar, the difference from the source in the tone
#     regions, Tesseract's character accuracy on the text regions.
# The table goes to standard output, the commands run to
# out/quality/commands.log, the pictures to docs/quality/modes.png (the three
# modes) and docs/quality/segmentation.png (what content-aware halftoning
# diffuses).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${THERMAL_BUILD_DIR:-build}
THERMAL_BUILD_TARGETS="quality-measure rastertothermal thermal_ppds" scripts/setup.sh "$build"
mkdir -p out/quality docs/quality
rm -f out/quality/*
"$build/tests/quality/quality-measure" --out out/quality --picture docs/quality/modes.png \
  --segmentation docs/quality/segmentation.png --details "$@" \
  2> out/quality/commands.log
