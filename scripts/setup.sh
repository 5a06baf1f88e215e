#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds. Usage: scripts/setup.sh [build-dir [extra cmake args...]]
# THERMAL_EXTRA_PACKAGES names more packages for a special use: clang for the
# fuzz builds (scripts/fuzz.sh, scripts/fuzz-coverage.sh), hyperfine and time
# for benchmarks/whole-job.sh, chromium for the web interface's screenshots
# (scripts/screenshots.sh); the tests (scripts/test.sh, CI) need none of them;
# THERMAL_BUILD_TARGETS, when set, the only targets built.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  libopencv-dev libcups2-dev libcupsimage2-dev libcjson-dev
  libgtest-dev libbenchmark-dev
  cups cups-client cups-ppdc cups-filters
  libpappl-dev cups-ipp-utils
  libpoppler-cpp-dev libpng-dev libjpeg-dev
  libzbar-dev libqrencode-dev libcairo2-dev libtesseract-dev tesseract-ocr-eng
  dpkg-dev lintian
)
read -r -a extra <<<"${THERMAL_EXTRA_PACKAGES:-}"
PACKAGES+=("${extra[@]}")

missing=()
for pkg in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" "$@" >/dev/null
read -r -a targets <<<"${THERMAL_BUILD_TARGETS:-}"
cmake --build "$build_dir" -j"$(nproc)" ${targets[@]:+--target "${targets[@]}"}
