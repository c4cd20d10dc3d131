#!/usr/bin/env bash
# Remakes the README's pictures, docs/fomenu.png (the main window) and docs/szamla.png (the
# print preview of an invoice), on a virtual X display under the Hungarian locale:
# kv-readme-pictures enters a sample issuer, customer, articles and invoice into a fresh
# data folder and saves the invoice's preview; then the program itself runs on that folder
# in its headless mode (KV_SCREENSHOT), which saves its main window and ends.
# Run after a release build: bash tools/readme-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/release"
data="$(mktemp -d /tmp/kv-readme-XXXXXX)"
trap 'rm -rf "$data"' EXIT
cp templates/*.lrf "$data/"
# The program keeps its tables beside the program file: a copy of it runs in the folder.
cp "$build/app/kelvaran" "$data/"
export LC_ALL=hu_HU.UTF-8
unset DISPLAY
(cd "$data" && xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/kv-readme-pictures" . "$root/docs/szamla.png")
(cd "$data" && KV_SCREENSHOT="$root/docs/fomenu.png" xvfb-run -a -s "-screen 0 1280x1024x24" ./kelvaran)
ls -l docs/fomenu.png docs/szamla.png
