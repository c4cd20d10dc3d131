#!/usr/bin/env bash
# Counts the system calls per operation of dbf-bench's append, seek and walk workloads, in
# shared and in exclusive mode, with `strace -c -f`, and prints one Markdown table.
# A developer tool (strace comes with tools/setup-debian.sh).
#
#   bash tools/dbf-syscalls.sh [N] [DBF_BENCH]
#
# N: records appended, then sought and walked (default 20000); DBF_BENCH: the dbf-bench
# program (default build/release/tools/dbf-bench). Each count is the program's whole run
# (opening the files included) divided by the operations its last line reports: appended
# records, seeks, walked entries (every tag's). For N in the thousands the opening is
# lost in the rounding.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-20000}
bench=${2:-build/release/tools/dbf-bench}
[ -x "$bench" ] || { echo "dbf-syscalls: $bench not found (build the release preset)" >&2; exit 2; }
command -v strace >/dev/null || { echo "dbf-syscalls: strace is missing (tools/setup-debian.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/shared" "$work/exclusive"

# The columns: the calls the engine makes on its files; the rest are summed under "other".
columns=(pread64 pwrite64 fcntl fstat fsync fdatasync)

# run NAME ARGS...: one workload under strace; prints a table row.
run() {
  local name=$1
  shift
  strace -c -f -o "$work/strace.txt" "$bench" "$@" >"$work/out.txt"
  # Last line: "<what>: <count> <unit> in <s> s: <rate> <unit>/s".
  local count
  count=$(tail -n 1 "$work/out.txt" | awk '{print $2}')
  awk -v name="$name" -v count="$count" -v cols="${columns[*]}" '
    BEGIN { n = split(cols, col, " "); for (i = 1; i <= n; ++i) want[col[i]] = i }
    # strace -c rows: % time, seconds, usecs/call, calls, [errors,] syscall
    $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" {
      call = $NF; calls = $4
      if (call == "newfstatat" || call == "statx") call = "fstat"
      if (call in want) per[call] += calls; else other += calls
      total += calls
    }
    END {
      row = "| " name " | " count
      for (i = 1; i <= n; ++i) row = row sprintf(" | %.2f", per[col[i]] / count)
      row = row sprintf(" | %.2f | %.2f |", other / count, total / count)
      print row
    }' "$work/strace.txt"
}

header="| workload | operations"
rule="|---|---:"
for c in "${columns[@]}"; do
  header+=" | $c"
  rule+="|---:"
done
echo "$header | other | all |"
echo "$rule|---:|---:|"
run "append, shared" append "$work/shared" "$n"
run "append, exclusive" append "$work/exclusive" "$n" --exclusive
run "seek, shared" seek "$work/shared"
run "seek, exclusive" seek "$work/shared" --exclusive
run "walk, shared" walk "$work/shared"
run "walk, exclusive" walk "$work/shared" --exclusive
