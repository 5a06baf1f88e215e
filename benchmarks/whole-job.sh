#!/usr/bin/env bash
# Speed and peak memory of whole filter jobs, as the print system runs them:
# one process per job, start-up and PPD included.
#
#   benchmarks/whole-job.sh [BUILD-DIR]        (default build)
#   FILTER=path/to/rastertothermal benchmarks/whole-job.sh   another build
#   RUNS=20 benchmarks/whole-job.sh            more runs per job (default 10)
#
# The build is brought up to date first by scripts/setup.sh, which also
# installs hyperfine and time (Debian packages) when they are missing.
# Times come from hyperfine, each table from one hyperfine invocation so that
# its jobs share the machine's load; they are given as medians of the wall
# time and means of the processor time and, because shared machines are
# noisy, as ratios:
#   - the 4 x 6 in label (812 x 1218 dots, 8-bit gray, threshold) against
#     CUPS's own rastertolabel printing the 1-bit twin of the same page with
#     the Zebra ZPL model compiled from CUPS's sample.drv (no image work);
#   - receipts of 576 x 4000 dots, 8-bit gray and RGB, threshold and error
#     diffusion, against the empty job of the same filter (a raster stream
#     with no page: start-up and PPD only).
# Peak resident memory comes from /usr/bin/time -v (Debian package time),
# for 576 x 20000 pages in RGB and 8-bit gray, against the page's raster
# bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
filter=${FILTER:-$build/rastertothermal}
runs=${RUNS:-10}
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

# Runs hyperfine over name=command pairs and prints, in ms, each job's
# median wall time and its mean processor time (user + system, which other
# processes on a loaded machine disturb less) as "name median cpu".
medians() {
  local args=() json=$work/hyperfine.json
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine -N -i -w 3 -r "$runs" --style none --export-json "$json" "${args[@]}" >/dev/null 2>&1
  python3 - "$json" <<'PY'
import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    cpu = result["user"] + result["system"]
    print(result["command"], "%.1f" % (result["median"] * 1000), "%.1f" % (cpu * 1000))
PY
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

echo "Whole jobs, $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "filter: $filter; medians of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

declare -A ms cpu
while read -r name value processor; do ms[$name]=$value; cpu[$name]=$processor; done < <(medians \
  empty "$(job tspl4in '' "$work/empty.ras")" \
  label "$(job tspl4in '' "$work/label8.ras")" \
  labelEmpty "env PPD=$zebra $label_filter 1 user title 1 '' $work/empty.ras" \
  rastertolabel "env PPD=$zebra $label_filter 1 user title 1 '' $work/label1.ras")
# One table row: description, this filter's job, the job it is measured against.
row() { echo "| $1 | ${ms[$2]} ms | ${ms[$3]} ms | $(ratio "${ms[$2]}" "${ms[$3]}") | ${cpu[$2]} / ${cpu[$3]} ms | $(ratio "${cpu[$2]}" "${cpu[$3]}") |"; }
echo "| job | this filter | CUPS rastertolabel | ratio | processor time | ratio |"
echo "|---|---|---|---|---|---|"
row "empty raster (start-up and PPD only)" empty labelEmpty
row "4 x 6 in label, 812 x 1218, 8-bit gray, threshold (theirs: the 1-bit twin)" label rastertolabel
echo

while read -r name value processor; do ms[$name]=$value; cpu[$name]=$processor; done < <(medians \
  empty "$(job escpos80 '' "$work/empty.ras")" \
  gray "$(job escpos80 '' "$work/receipt8.ras")" \
  grayDiffusion "$(job escpos80 'OP_ColorDither=1' "$work/receipt8.ras")" \
  rgb "$(job escpos80 '' "$work/receipt24.ras")" \
  rgbDiffusion "$(job escpos80 'OP_ColorDither=1' "$work/receipt24.ras")")
echo "| receipt 576 x 4000 | time | against the empty job (${ms[empty]} ms) | processor time | against the empty job (${cpu[empty]} ms) |"
echo "|---|---|---|---|---|"
for each in "8-bit gray, threshold:gray" "8-bit gray, error diffusion:grayDiffusion" "RGB, threshold:rgb" \
  "RGB, error diffusion:rgbDiffusion"; do
  name=${each%%:*} key=${each#*:}
  echo "| $name | ${ms[$key]} ms | $(ratio "${ms[$key]}" "${ms[empty]}") | ${cpu[$key]} ms | $(ratio "${cpu[$key]}" "${cpu[empty]}") |"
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
  for option in "" OP_ColorDither=1; do
    label=threshold
    [ -n "$option" ] && label="error diffusion"
    rss=$(peak "$option" "$work/long$format.ras")
    echo "| $name, $label | $mb MB | $rss MB | $(ratio "$rss" "$mb") | at most $goal MB |"
  done
done
