#!/usr/bin/env bash
# Export benchmark: every format of `wrendle-manuscript export` (rendering and the read-back
# check together) on one generated novel, side by side in one run, then the same on 2x and 4x
# the novel for the scaling. Wall and CPU (user + system) seconds are medians of BENCH_RUNS
# runs (CPU time is the figure to read on a shared machine); peak memory is the process's
# maximum resident set. Each run includes reading and parsing the chapter files.
#   tools/bench_manuscript/run_export.sh <wrendle-content> <wrendle-manuscript>
# Environment: BENCH_WORDS (default 150000), BENCH_NOTES (footnotes per BENCH_WORDS, default
# 300), BENCH_RUNS (default 3), BENCH_OUT (results dir). Needs node for the novel generator.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if (($# < 2)); then
  echo "usage: $0 <wrendle-content> <wrendle-manuscript>" >&2
  exit 2
fi
content="$(realpath "$1")"
manuscript="$(realpath "$2")"
words="${BENCH_WORDS:-150000}"
notes="${BENCH_NOTES:-300}"
runs="${BENCH_RUNS:-3}"
out="${BENCH_OUT:-$(mktemp -d -t wrendle-bench-export.XXXXXX)}"
mkdir -p "$out"

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

printf '%-9s %-9s %-9s %8s %8s %10s %10s\n' words notes format wall cpu "peak MiB" "file KiB"
for factor in 1 2 4; do
  w=$((words * factor))
  n=$((notes * factor))
  dir="$out/novel-$w"
  if [[ ! -d "$dir" ]]; then
    node "$here/../bench_content/generate_novel.mjs" "$w" > "$out/novel-$w.json"
    "$content" md < "$out/novel-$w.json" > "$out/novel-$w.md"
    python3 "$here/split_novel.py" "$out/novel-$w.md" "$dir" "$n" > /dev/null
  fi
  chapters=("$dir"/chapter-*.md)
  for format in pdf epub docx markdown html; do
    times=()
    cpus=()
    peak=0
    for ((r = 0; r < runs; r++)); do
      if ! /usr/bin/time -f '%e %U %S %M' -o "$out/time.txt" "$manuscript" export --format "$format" \
        --title "Benchmark Novel" --author "Wrendle" -o "$out/out.$format" "${chapters[@]}" \
        > /dev/null 2> "$out/err.txt"; then
        echo "export $format failed:" >&2
        cat "$out/err.txt" >&2
        exit 1
      fi
      stats="$(tail -1 "$out/time.txt")"
      read -r wall user sys kib <<< "$stats"
      times+=("$wall")
      cpus+=("$(echo "$user + $sys" | bc -l)")
      ((kib > peak)) && peak=$kib
    done
    seconds="$(printf '%s\n' "${times[@]}" | median)"
    cpu="$(printf '%s\n' "${cpus[@]}" | median)"
    printf '%-9s %-9s %-9s %8s %8.2f %10.1f %10d\n' "$w" "$n" "$format" "$seconds" "$cpu" \
      "$(echo "$peak / 1024" | bc -l)" "$(($(stat -c %s "$out/out.$format") / 1024))"
    rm -f "$out/out.$format"
  done
done
