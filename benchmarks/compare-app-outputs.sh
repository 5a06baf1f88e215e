#!/usr/bin/env bash
# Runs two builds of benchmarks/app_outputs.cpp over the same jobs and
# compares what the printer application's page path writes, byte for byte:
# a change to the driver, its option table or the printing core must leave
# every job's output as it was.
#
#   benchmarks/compare-app-outputs.sh OLD-APP-OUTPUTS [NEW-APP-OUTPUTS]
#
# NEW-APP-OUTPUTS defaults to build/benchmarks/app_outputs. The jobs: every
# model in every command mode, with every value of every vendor attribute
# (and some outside their choices), media tracking, darkness, speed, content
# optimisation, finishings, copies and 1-bit lines. Prints one line per
# differing job and a closing count; exits 1 when any job differs.
set -euo pipefail
cd "$(dirname "$0")/.."

old=${1:?usage: $0 OLD-APP-OUTPUTS [NEW-APP-OUTPUTS]}
new=${2:-build/benchmarks/app_outputs}
for tool in "$old" "$new"; do
  [ -x "$tool" ] || { echo "$tool: not an executable" >&2; exit 2; }
done

work=$(mktemp -d /tmp/thermal-app-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Each entry: attribute values that make one job each.
values=(
  "halftoning=threshold" "halftoning=error-diffusion"
  "rotate-180=true" "rotate-180=false" "mirror=true"
  "offset-x=-10" "offset-x=4" "offset-x=10" "offset-x=11" "offset-y=-3" "offset-y=10" "offset-y=3mm"
  "blank-rows-top=keep" "blank-rows-bottom=keep" "blank-rows-top=keep blank-rows-bottom=keep"
  "raster-command=gs-v-0" "raster-command=esc-star"
  "cutter=none" "cutter=page" "cutter=document" "cutter=bogus"
  "feed-page-end=0" "feed-page-end=1" "feed-page-end=20" "feed-page-end=21"
  "feed-document-end=7" "feed-document-end=20"
  "blank-rows-inside=feed" "blank-rows-inside=feed raster-command=esc-star"
  "beeper=page-start" "beeper=page-end" "beeper=document-start"
  "cash-drawer=drawer-1" "cash-drawer=drawer-2" "cash-drawer=both"
  "logo-before=1 logo-before-size=double-width" "logo-before=10 logo-before-size=double-both" "logo-before=11"
  "logo-after=3 logo-after-size=double-height" "logo-after=10 logo-after-size=normal"
  "media-tracking=gap" "media-tracking=continuous"
  "printer-darkness-configured=1" "printer-darkness-configured=50" "printer-darkness-configured=100"
  "printer-darkness-configured=50 print-darkness=-30" "printer-darkness-configured=90 print-darkness=30"
  "print-speed=2540" "print-speed=7620" "print-speed=15240" "print-speed=99999"
  "print-content-optimize=photo" "print-content-optimize=graphic" "print-content-optimize=text"
  "print-content-optimize=photo halftoning=threshold" "print-content-optimize=text halftoning=error-diffusion"
  "finishings=trim" "finishings=none" "finishings=trim cutter=document" "finishings=trim cutter=none"
  "copies=2" "copies=300" "copies=300 media-tracking=gap" "bits=1" "bits=1 halftoning=error-diffusion"
)

jobs=$work/jobs
: >"$jobs"
for model in escpos58 escpos80 tspl4in tspl300; do
  for mode in "" escpos-page tspl escpos-standard bogus; do
    command=${mode:+command-mode=$mode}
    echo "$model $command" >>"$jobs"
    for value in "${values[@]}"; do echo "$model $command $value" >>"$jobs"; done
  done
done

mkdir "$work/old" "$work/new"
"$old" "$work/old" <"$jobs"
"$new" "$work/new" <"$jobs"

total=$(wc -l <"$jobs")
differ=0
for ((n = 1; n <= total; n++)); do
  if ! cmp -s "$work/old/$n.prn" "$work/new/$n.prn" ||
    [ "$(cat "$work/old/$n.err" 2>/dev/null)" != "$(cat "$work/new/$n.err" 2>/dev/null)" ]; then
    differ=$((differ + 1))
    echo "DIFFERS: $(sed -n "${n}p" "$jobs")"
  fi
done
echo "$total jobs compared: $((total - differ)) identical, $differ differ"
[ "$differ" -eq 0 ]
