#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), writes a reproducible sample raster
# job, runs the filter on it the way CUPS would, and shows what the printer
# receives. Everything produced goes to out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

mkdir -p out
build/thermal-sample-raster out/sample.ras --pages 2 --width 576 --height 480 --bits 24

# Receipt printer in ESC/POS standard mode; the job options override the
# PPD's defaults just as options chosen in a print dialog would.
ppd=tests/data/receipt.ppd
options="OP_Beeper=3 OP_CashDrawer=1 OP_FeedLengthPageEnd=4 OP_Cutter=1"
echo "== Filter run"
echo "PPD=$ppd rastertothermal 1 demo 'Sample receipt' 1 '$options' out/sample.ras > out/sample.prn"
status=0
PPD=$ppd build/rastertothermal 1 demo "Sample receipt" 1 "$options" out/sample.ras \
  > out/sample.prn 2> out/sample.log || status=$?
if [ -s out/sample.log ]; then
  echo "== Messages to the print system"
  cat out/sample.log
fi
echo "== Exit status: $status"
[ "$status" -eq 0 ] || exit "$status"

echo "== Printer data: out/sample.prn ($(wc -c < out/sample.prn) bytes)"
od -An -tx1 -v out/sample.prn
cat <<'LEGEND'
   1b 40          initialise the printer
   1b 42 03 01    beep (once, at document start)
   1b 70 00 30 30 open cash drawer 1
   1b 4a 60       feed 96 dot rows after each page (4 x 24)
   1d 56 01       cut after each page
Page images are not converted yet; each page shows only its framing.
LEGEND
