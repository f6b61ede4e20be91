#!/usr/bin/env bash
# Renders the program's windows to PNG files under Xvfb, at normal and at double scale:
#   tools/screenshots/1x/*.png and tools/screenshots/2x/*.png
# Usage: tools/screenshots.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target cofferlane-screenshots -j2
out=tools/screenshots
rm -rf "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
for scale in 1 2; do
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
        xvfb-run -a -s "-screen 0 1600x1200x24" \
        "$build/src/shell/cofferlane-screenshots" "$out/${scale}x"
done
ls "$out"/*/
