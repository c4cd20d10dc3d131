#!/usr/bin/env bash
# Sets up, builds and starts the program on a default data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ ! -x build/release/app/kelvaran ]; then
  echo "The program itself is not built yet: the engine and its tests are (see tools/test.sh)."
  exit 0
fi
exec build/release/app/kelvaran "$@"
