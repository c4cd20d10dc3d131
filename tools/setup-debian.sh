#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need; only what is missing.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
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

# The form tests run under a Hungarian locale too: generate it where it is missing.
if ! locale -a 2>/dev/null | grep -qix 'hu_HU\.utf-\?8'; then
  echo "Generating the locale hu_HU.UTF-8"
  $SUDO localedef -i hu_HU -c -f UTF-8 hu_HU.UTF-8
fi
