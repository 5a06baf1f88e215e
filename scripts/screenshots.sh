#!/usr/bin/env bash
# Takes the screenshots of the printer application's web interface that the
# README shows (docs/screenshots/*.png): a server of the script's own on
# 127.0.0.1 (scripts/app-server.sh) with a receipt and a label printer, and
# their pages photographed with headless Chromium (Debian package chromium)
# in the language the browser asks for.
#
#   scripts/screenshots.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
app=$build/app/thermal-printer-app
out=docs/screenshots
if [ ! -x "$app" ]; then
  echo "$app not found: build the printer application first (scripts/setup.sh $build)" >&2
  exit 1
fi
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
  echo "chromium not found: THERMAL_EXTRA_PACKAGES=chromium scripts/setup.sh $build installs it" >&2
  exit 1
fi

. scripts/app-server.sh
start_app_server "$app" thermal-screenshots
# The printers are never printed to; their address is a closed port.
"$app" add -d Receipt -m escpos80 -v "socket://127.0.0.1:$(free_port)"
"$app" add -d Label -m tspl4in -v "socket://127.0.0.1:$(free_port)"

# shot FILE PATH LANGUAGE HEIGHT: the page at PATH as a browser asking for
# LANGUAGE shows it, 1100 pixels wide. Chromium runs as root only without
# its sandbox, and keeps its profile in the server's folder.
shot() {
  local file=$1 path=$2 language=$3 height=$4
  local sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
  timeout 120 "$chromium" --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars \
    --user-data-dir="$app_dir/chromium" --accept-lang="$language" --window-size="1100,$height" \
    --screenshot="$out/$file" "http://127.0.0.1:$server_port$path" > "$app_dir/chromium.log" 2>&1 || {
    echo "chromium could not take $file:" >&2
    tail -n 20 "$app_dir/chromium.log" >&2
    exit 1
  }
  echo "$out/$file"
}

mkdir -p "$out"
shot home.png / en 760
shot printer-defaults-receipt.png /Receipt/printing en 1300
shot printer-defaults-label.png /Label/printing en 1000
shot printer-defaults-receipt-de.png /Receipt/printing de 1300
shot printer-defaults-label-fr.png /Label/printing fr 1000
