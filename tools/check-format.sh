#!/usr/bin/env bash
# Checks that the C++ lines a change adds or alters follow .clang-format (clang-format-diff);
# prints what clang-format would make of them and fails when a line should change.
#
# Most files predate .clang-format and differ from it in places, so only changed lines are held
# to it. Changed against:
#   KV_FORMAT_BASE=<commit>  that commit;
#   on a branch              the point where it left main (git merge-base HEAD main): the
#                            branch's own work;
#   on main (CI's clone)     main before the last landing: the second parent of the nearest
#                            merge along the first parents (a landing merges main into its
#                            branch), or the previous commit when there is none;
# never further back than the commit that brought .clang-format. Uncommitted changes count too.
# Reformat what it reports with: git diff -U0 <base> | clang-format-diff -p1 -i
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse -q --verify HEAD >/dev/null 2>&1; then
  echo "format: not a git checkout; nothing to compare"
  exit 0
fi
# A shallow clone may lack the commit to compare with: deepen it from its remote when one is
# reachable, and otherwise say plainly that nothing was checked.
if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  if git remote | grep -q . && git fetch -q --unshallow 2>/dev/null; then
    echo "format: this clone was shallow; fetched its history to find the commit to compare with"
  else
    echo "format: NOT CHECKED: this clone is shallow and its history could not be fetched"
    echo "        (clone without --depth, or run: git fetch --unshallow)"
    exit 0
  fi
fi
head=$(git rev-parse HEAD)
if [ -n "${KV_FORMAT_BASE:-}" ]; then
  base=$KV_FORMAT_BASE
elif git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse main)" != "$head" ]; then
  base=$(git merge-base HEAD main)
else
  merge=$(git rev-list --first-parent --merges -1 HEAD)
  if [ -n "$merge" ] && git rev-parse -q --verify "$merge^2" >/dev/null; then
    base=$(git rev-parse "$merge^2")
  elif git rev-parse -q --verify HEAD^ >/dev/null; then
    base=$(git rev-parse HEAD^)
  else
    echo "format: no earlier commit in this clone; nothing to compare"
    exit 0
  fi
fi
styled=$(git log --format=%H -1 --diff-filter=A -- .clang-format)
if [ -n "$styled" ] && git merge-base --is-ancestor "$base" "$styled"; then base=$styled; fi

changes=$(git diff -U0 --no-color "$base" -- '*.cpp' '*.h' | clang-format-diff -p1)
if [ -n "$changes" ]; then
  echo "$changes"
  echo "format: lines changed since $(git rev-parse --short "$base") do not follow .clang-format (diff above)."
  echo "        Reformat them: git diff -U0 $(git rev-parse --short "$base") | clang-format-diff -p1 -i"
  exit 1
fi
echo "format: lines changed since $(git rev-parse --short "$base") follow .clang-format"
