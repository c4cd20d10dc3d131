#!/bin/sh
# Restores the program's tables from one of its backups:
#   bash tools/restore.sh NAME [FOLDER]
# FOLDER holds the tables and the backup folder "mentes" (default: build/release/app, where
# tools/run.sh runs the program). From mentes/NAME.tar.gz only table files are taken (*.dbf,
# *.dbt, *.mdx in either case, plain names without a folder), so a swapped archive brings no
# script, program or journal along; the journals of unfinished rewrites (*.rwj, *.rwp), which
# belong to the tables being replaced, are removed first. The program must be closed on every
# workstation meanwhile.
set -eu
PATH=/usr/bin:/bin
export PATH
LC_ALL=C
export LC_ALL

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ] || [ -z "$1" ]; then
  echo 'Használat: bash tools/restore.sh MENTÉS [MAPPA]   (például: bash tools/restore.sh m250314)' >&2
  exit 2
fi
name=$1
case $name in
  */*) echo 'A mentés neve nem tartalmazhat / jelet.' >&2; exit 2 ;;
esac
dir=${2:-$(dirname -- "$0")/../build/release/app}
case $dir in
  -*) dir=./$dir ;;
esac
cd "$dir"
archive=./mentes/$name.tar.gz
if [ ! -f "$archive" ]; then
  echo "Nincs ilyen mentés: $(pwd)/mentes/$name.tar.gz" >&2
  exit 1
fi

# Everything is unpacked beside the tables first: a damaged archive stops here, before any
# table is touched.
work=$(mktemp -d ./.visszatoltes.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
trap 'exit 1' HUP INT TERM
tar -tzf "$archive" >"$work/members"
grep -E '^[A-Za-z0-9_][A-Za-z0-9_.-]*\.([dD][bB][fFtT]|[mM][dD][xX])$' "$work/members" | sort -u >"$work/tables" || true
if [ ! -s "$work/tables" ]; then
  echo "A mentésben nincs tábla: $archive" >&2
  exit 1
fi
mkdir "$work/x"
tar -xzf "$archive" -C "$work/x" --no-same-owner --no-same-permissions --no-wildcards \
  --verbatim-files-from -T "$work/tables"
while IFS= read -r table; do
  f=$work/x/$table
  if [ -L "$f" ] || [ ! -f "$f" ] || [ -n "$(find "$f" -links +1)" ]; then
    echo "A mentésben a(z) $table nem közönséges fájl; semmit sem töltöttem vissza." >&2
    exit 1
  fi
done <"$work/tables"

for journal in *.[rR][wW][jJpP]; do
  if [ -e "$journal" ] || [ -L "$journal" ]; then rm -f -- "$journal"; fi
done
# Renamed into place: a link at a table's name is replaced, never written through.
count=0
while IFS= read -r table; do
  mv -f -T -- "$work/x/$table" "./$table"
  count=$((count + 1))
done <"$work/tables"
echo "Visszatöltve $count táblafájl ide: $(pwd)"
