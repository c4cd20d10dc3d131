#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need; only what is missing.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev clang
  # developer tools: system-call counts per operation (tools/dbf-syscalls.sh)
  strace
  # the format check (tools/check-format.sh): clang-format and clang-format-diff
  clang-format
  # application
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core cups-client
  # Qt's own Hungarian texts (standard dialogs, message-box buttons, calendar)
  qt6-translations-l10n
  # tests: display, PDF reading, printing, independent dBase programs as oracles
  locales xvfb xauth openbox x11-utils poppler-utils cups printer-driver-cups-pdf python3 python3-dbf python3-dbfread libdbd-xbase-perl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The sanitizer and fuzzer runtime must match the clang that Debian installed (14 on Debian 12,
# another major version on later releases), so it is named only once clang is there.
clang_major=$(clang -dumpversion | cut -d. -f1)
runtime=libclang-rt-${clang_major}-dev
if ! dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q "install ok installed"; then
  echo "Installing: $runtime"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends "$runtime" >/dev/null || {
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "$runtime" >/dev/null
  }
fi

# The form tests run under a Hungarian locale too: generate it where it is missing.
if ! locale -a 2>/dev/null | grep -qix 'hu_HU\.utf-\?8'; then
  echo "Generating the locale hu_HU.UTF-8"
  $SUDO localedef -i hu_HU -c -f UTF-8 hu_HU.UTF-8
fi
