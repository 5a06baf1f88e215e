#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then prints the sample PDF
# (samples/sample.pdf) on each printer model without a print server: CUPS's
# own filters (cupsfilter with the model's PPD) turn the PDF into raster
# pages, rastertothermal turns them into printer bytes, and thermal-preview
# shows what the printer would do with them. Everything produced goes to out/:
#   out/<model>.ras       the raster pages CUPS would hand the filter
#   out/<model>.prn       the bytes the printer would receive
#   out/<model>.log       the filter's messages to the print system
#   out/<model>-1.png     the printed page, one pixel per dot
# When CUPS cannot rasterise the PDF here, the demo says so and prints a
# sample raster job of build/thermal-sample-raster instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

sample=samples/sample.pdf
mkdir -p out
rm -f out/*.ras out/*.prn out/*.log out/*.png

# Turns the sample PDF into CUPS raster pages for a model's PPD, as the print
# server would (pdftopdf, then the PDF rasteriser of cups-filters); scaled to
# fit the model's default paper. Returns non-zero when CUPS cannot do it.
rasterise() {
  local model=$1 copies=$2
  if ! command -v cupsfilter >/dev/null; then
    echo "cupsfilter not found (Debian package cups)" > "out/$model-cups.log"
    return 1
  fi
  cupsfilter -p "build/ppd/$model.ppd" -m application/vnd.cups-raster -n "$copies" -o fit-to-page \
    "$sample" > "out/$model.ras" 2> "out/$model-cups.log" || return 1
  [ -s "out/$model.ras" ]
}

# The built-in stand-in for CUPS's rasteriser: a generated test page as wide
# as the model's print head.
sample_raster() {
  local model=$1 copies=$2 width=$3
  build/thermal-sample-raster "out/$model.ras" --pages 1 --width "$width" --height 480 --bits 8 \
    --copies "$copies"
}

# model, print head width in dots, copies, job options (they override the
# PPD's defaults, as options chosen in a print dialog would)
models=(
  "escpos58 384 1 OP_ColorDither=1"
  "escpos80 576 1 OP_Beeper=3 OP_CashDrawer=1 OP_Cutter=2"
  "tspl4in 832 2 OP_ColorDither=1 OP_PrintSpeedLabel=4 OP_PrintDensityLabel=8"
)

for entry in "${models[@]}"; do
  read -r model width copies options <<< "$entry"
  ppd=build/ppd/$model.ppd
  echo
  echo "== $model: $(sed -n 's/^\*NickName: "\(.*\)"/\1/p' "$ppd")"
  if rasterise "$model" "$copies"; then
    echo "cupsfilter -p $ppd -m application/vnd.cups-raster -n $copies -o fit-to-page $sample > out/$model.ras"
  else
    echo "NOTE: CUPS could not rasterise $sample here (see out/$model-cups.log);"
    echo "      printing a sample raster job of build/thermal-sample-raster instead."
    sample_raster "$model" "$copies" "$width"
  fi
  echo "PPD=$ppd rastertothermal 1 demo sample 1 '$options' out/$model.ras > out/$model.prn"
  status=0
  PPD=$ppd build/rastertothermal 1 demo sample 1 "$options" "out/$model.ras" \
    > "out/$model.prn" 2> "out/$model.log" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "out/$model.log"
    echo "rastertothermal failed with exit status $status"
    exit "$status"
  fi
  echo "thermal-preview -o out/$model out/$model.prn   ($(wc -c < "out/$model.prn") bytes)"
  build/thermal-preview -o "out/$model" "out/$model.prn"
done
