#!/bin/sh
# Restores the program's tables from one of its backups:
#   bash tools/restore.sh NAME [FOLDER]
# FOLDER holds the tables and the backup folder "mentes" (default: build/release/app, where
# tools/run.sh runs the program). The work is kv-restore's (built with the program; another
# build of it is named by KV_RESTORE_TOOL): from mentes/NAME.tar.gz only table files are taken
# (*.dbf, *.dbt, *.mdx in either case, plain names without a folder), unpacked beside the
# tables, and swapped in all or nothing. Nothing is deleted: every file replaced (with the
# journals of unfinished changes of the tables brought back) goes into a dated folder in
# "mentes", named before the restore starts. It is refused, with nothing changed, while a
# program on any workstation has a table open.
set -eu
PATH=/usr/bin:/bin
export PATH

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ] || [ -z "$1" ]; then
  echo 'Használat: bash tools/restore.sh MENTÉS [MAPPA]   (például: bash tools/restore.sh m250314)' >&2
  exit 2
fi
name=$1
case $name in
  */*) echo 'A mentés neve nem tartalmazhat / jelet.' >&2; exit 2 ;;
esac
root=$(cd -- "$(dirname -- "$0")/.." && pwd)
dir=${2:-$root/build/release/app}
case $dir in
  -*) dir=./$dir ;;
esac
if ! dir=$(cd -- "$dir" 2>/dev/null && pwd); then
  echo "Nincs ilyen mappa: ${2:-$root/build/release/app}" >&2
  exit 1
fi
tool=${KV_RESTORE_TOOL:-$root/build/release/tools/kv-restore}
if [ ! -x "$tool" ]; then
  echo "A visszatöltő program nincs lefordítva ($tool). Fordítsa le a tároló mappájából:" >&2
  echo "  cmake --preset release && cmake --build --preset release --target kv-restore" >&2
  exit 1
fi
echo "A(z) $name mentés visszatöltése ide: $dir"
echo "A mentés óta a táblákba került adatok nem vesznek el: a mostani táblafájlokat a visszatöltés a"
echo "mentes mappába teszi félre, dátummal jelölt mappába (a helyét kiírja, mielőtt bármit lecserél)."
exec "$tool" "$name" "$dir"
