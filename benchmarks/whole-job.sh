#!/usr/bin/env bash
# Speed and peak memory of whole filter jobs, as the print system runs them:
# one process per job, start-up and PPD included.
#
#   benchmarks/whole-job.sh [BUILD-DIR]        (default build)
#   FILTER=path/to/rastertothermal benchmarks/whole-job.sh   another build
#   ROUNDS=30 benchmarks/whole-job.sh         more rounds (default 15)
#   RUNS=5 benchmarks/whole-job.sh            more runs per job and round (default 3)
#
# The build is brought up to date first by scripts/setup.sh, which also
# installs hyperfine and time (Debian packages) when they are missing.
# Times come from hyperfine. Each table is measured in many short rounds:
# one hyperfine invocation per round runs each of the table's jobs a few
# times, one job after the other, so that they share that moment's load,
# and a ratio is taken within each round. The tables give the median over
# the rounds of each round's median wall time and mean processor time, and
# of each round's ratio: shared machines drift between fast and slow spells
# that last seconds, and a ratio taken within a short round leaves most of
# the drift out. The ratios:
#   - the 4 x 6 in label (812 x 1218 dots, 8-bit gray, threshold) against
#     CUPS's own rastertolabel printing the 1-bit twin of the same page with
#     the Zebra ZPL model compiled from CUPS's sample.drv (no image work);
#   - receipts of 576 x 4000 dots, 8-bit gray and RGB, threshold, error
#     diffusion and content-aware halftoning, against the empty job of the same filter (a raster stream
#     with no page: start-up and PPD only).
# Peak resident memory comes from /usr/bin/time -v (Debian package time),
# for 576 x 20000 pages in RGB and 8-bit gray, against the page's raster
# bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
filter=${FILTER:-$build/rastertothermal}
runs=${RUNS:-3}
rounds=${ROUNDS:-15}
sample=$build/thermal-sample-raster
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
label_filter=$serverbin/filter/rastertolabel
label_drv=/usr/share/cups/drv/sample.drv

THERMAL_EXTRA_PACKAGES="hyperfine time" scripts/setup.sh "$build" >/dev/null
for need in "$filter" "$sample" "$label_filter"; do
  [ -x "$need" ] || { echo "$need: not found (Debian package cups)" >&2; exit 2; }
done
command -v ppdc >/dev/null || { echo "ppdc not found (Debian package cups-ppdc)" >&2; exit 2; }
[ -f "$label_drv" ] || { echo "$label_drv not found (Debian package cups-common)" >&2; exit 2; }

work=$(mktemp -d /tmp/thermal-whole-job.XXXXXX)
trap 'rm -rf "$work"' EXIT
export THERMAL_DEBUG_LOG=$work/debug.log

ppdc -d "$work/ppd" "$label_drv" >/dev/null 2>&1
zebra=$work/ppd/zebra.ppd
[ -f "$zebra" ] || { echo "ppdc made no zebra.ppd from $label_drv" >&2; exit 2; }

# The rasters: uncompressed CUPS raster as thermal-sample-raster writes it.
printf 'RaS2' >"$work/empty.ras"
"$sample" "$work/label8.ras" --width 812 --height 1218 --bits 8
"$sample" "$work/label1.ras" --width 812 --height 1218 --bits 1
"$sample" "$work/receipt8.ras" --width 576 --height 4000 --bits 8
"$sample" "$work/receipt24.ras" --width 576 --height 4000 --bits 24
"$sample" "$work/long8.ras" --width 576 --height 20000 --bits 8
"$sample" "$work/long24.ras" --width 576 --height 20000 --bits 24

ppd=$build/ppd
# One job of this filter: PPD model, job options, raster file.
job() { echo "env PPD=$ppd/$1.ppd $filter 1 user title 1 '$2' $3"; }

# Runs hyperfine `rounds` times over name=command pairs and prints, per job,
# "name wall cpu": comma-separated, one entry per round, in ms, that round's
# median wall time and mean processor time (user + system, which other
# processes on a loaded machine disturb less).
medians() {
  local args=() round
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  for round in $(seq "$rounds"); do
    hyperfine -N -i -w 1 -r "$runs" --style none --export-json "$work/round$round.json" "${args[@]}" >/dev/null 2>&1
  done
  python3 - "$work"/round*.json <<'PY'
import json, sys
table = {}
for path in sys.argv[1:]:
    for result in json.load(open(path))["results"]:
        entry = table.setdefault(result["command"], ([], []))
        entry[0].append("%.2f" % (result["median"] * 1000))
        entry[1].append("%.2f" % ((result["user"] + result["system"]) * 1000))
for name, (wall, cpu) in table.items():
    print(name, ",".join(wall), ",".join(cpu))
PY
  rm -f "$work"/round*.json
}

# The median of comma-separated values, or of the ratios of two such lists
# taken entry by entry (round by round).
median() { python3 -c "import statistics; print('%.1f' % statistics.median([float(v) for v in '$1'.split(',')]))"; }
ratio() {
  python3 -c "import statistics; print('%.2f' % statistics.median([float(a) / float(b) for a, b in zip('$1'.split(','), '$2'.split(','))]))"
}

echo "Whole jobs, $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "filter: $filter; medians over $rounds rounds of $runs runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

declare -A ms cpu
while read -r name value processor; do ms[$name]=$value; cpu[$name]=$processor; done < <(medians \
  empty "$(job tspl4in '' "$work/empty.ras")" \
  label "$(job tspl4in '' "$work/label8.ras")" \
  labelEmpty "env PPD=$zebra $label_filter 1 user title 1 '' $work/empty.ras" \
  rastertolabel "env PPD=$zebra $label_filter 1 user title 1 '' $work/label1.ras")
# One table row: description, this filter's job, the job it is measured against.
row() {
  echo "| $1 | $(median "${ms[$2]}") ms | $(median "${ms[$3]}") ms | $(ratio "${ms[$2]}" "${ms[$3]}") |" \
    "$(median "${cpu[$2]}") / $(median "${cpu[$3]}") ms | $(ratio "${cpu[$2]}" "${cpu[$3]}") |"
}
echo "| job | this filter | CUPS rastertolabel | ratio | processor time | ratio |"
echo "|---|---|---|---|---|---|"
row "empty raster (start-up and PPD only)" empty labelEmpty
row "4 x 6 in label, 812 x 1218, 8-bit gray, threshold (theirs: the 1-bit twin)" label rastertolabel
echo

while read -r name value processor; do ms[$name]=$value; cpu[$name]=$processor; done < <(medians \
  empty "$(job escpos80 '' "$work/empty.ras")" \
  gray "$(job escpos80 '' "$work/receipt8.ras")" \
  grayDiffusion "$(job escpos80 'OP_ColorDither=1' "$work/receipt8.ras")" \
  grayAuto "$(job escpos80 'OP_ContentAware=1' "$work/receipt8.ras")" \
  rgb "$(job escpos80 '' "$work/receipt24.ras")" \
  rgbDiffusion "$(job escpos80 'OP_ColorDither=1' "$work/receipt24.ras")" \
  rgbAuto "$(job escpos80 'OP_ContentAware=1' "$work/receipt24.ras")")
echo "| receipt 576 x 4000 | time | against the empty job ($(median "${ms[empty]}") ms) | processor time |" \
  "against the empty job ($(median "${cpu[empty]}") ms) |"
echo "|---|---|---|---|---|"
for each in "8-bit gray, threshold:gray" "8-bit gray, error diffusion:grayDiffusion" \
  "8-bit gray, content-aware:grayAuto" "RGB, threshold:rgb" "RGB, error diffusion:rgbDiffusion" \
  "RGB, content-aware:rgbAuto"; do
  name=${each%%:*} key=${each#*:}
  echo "| $name | $(median "${ms[$key]}") ms | $(ratio "${ms[$key]}" "${ms[empty]}") |" \
    "$(median "${cpu[$key]}") ms | $(ratio "${cpu[$key]}" "${cpu[empty]}") |"
done
echo

# Peak resident memory of one job, in MB (10^6 bytes).
peak() {
  env PPD="$ppd/escpos80.ppd" /usr/bin/time -v "$filter" 1 user title 1 "$1" "$2" 2>&1 >/dev/null |
    awk '/Maximum resident set size/ { printf "%.1f", $NF * 1024 / 1e6 }'
}
echo "| page 576 x 20000 | raster | peak resident | per raster byte | goal |"
echo "|---|---|---|---|---|"
for format in 24 8; do
  raster=$((576 * 20000 * format / 8))
  mb=$(python3 -c "print('%.1f' % ($raster / 1e6))")
  if [ "$format" = 24 ]; then name=RGB; goal=$(python3 -c "print('%.1f' % (1.5 * $raster / 1e6 + 30))"); else
    name="8-bit gray"; goal=$(python3 -c "print('%.1f' % (2 * $raster / 1e6 + 30))"); fi
  for option in "" OP_ColorDither=1 OP_ContentAware=1; do
    case $option in
      "") label=threshold ;;
      OP_ColorDither=1) label="error diffusion" ;;
      *) label=content-aware ;;
    esac
    rss=$(peak "$option" "$work/long$format.ras")
    echo "| $name, $label | $mb MB | $rss MB | $(ratio "$rss" "$mb") | at most $goal MB |"
  done
done
