#!/usr/bin/env bash
# Sets up, builds and starts the program on its default data folder, build/release/app:
# the tables lie beside the program file, and that folder is also the working directory
# (report templates, backup script, sounds). Missing tables are created; existing ones are kept.
# Without a display the program runs once on a virtual X display, saves a screenshot of its
# main window and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

data="$PWD/build/release/app"
build/release/tools/kv-make-delivered "$data" "$data"
for t in templates/*.lrf; do
  cp -u "$t" "$data/"
done
cd "$data"
if [ -n "${DISPLAY:-}" ]; then
  exec ./kelvaran "$@"
fi
shot="$data/kelvaran-main-window.png"
KV_SCREENSHOT="$shot" xvfb-run -a ./kelvaran "$@"
echo "No display here: the program ran on a virtual display; its main window is in $shot"
