#!/usr/bin/env bash
# Sets up, builds and runs every test: the full release build, then the engine tests again
# under AddressSanitizer and UBSan, then each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh

# Includes and links follow the layers (tools/check-layers.py has the table).
python3 tools/check-layers.py
# New and changed C++ lines follow .clang-format (the script says against which commit).
bash tools/check-format.sh

jobs=$(nproc)
cmake --preset release -DKV_WERROR=ON >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# The fuzz targets over their seed corpus, a short run each (tools/fuzz.sh runs longer).
KV_FUZZ_SECONDS=${KV_FUZZ_SECONDS:-8} bash tools/fuzz.sh
