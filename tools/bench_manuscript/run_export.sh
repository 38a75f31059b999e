#!/usr/bin/env bash
# Export benchmark: every format of `wrendle-manuscript export` (rendering and the read-back
# check together) on one generated novel, side by side in one run, then the same on 2x and 4x
# the novel for the scaling.
#   command   the whole `wrendle-manuscript export` process: wall and CPU (user + system)
#             seconds, medians of BENCH_RUNS runs, and its peak memory (maximum resident set);
#             it includes process start (some 40 ms of loading Pango, Cairo, poppler and ICU)
#             and reading and parsing the chapter files
#   in-process  bench_manuscript_export, the same steps timed apart inside one process:
#             reading the chapters, rendering, the read-back check (milliseconds, medians)
# CPU time is the figure to read on a shared machine; each size's line starts with the load.
#   tools/bench_manuscript/run_export.sh <wrendle-content> <wrendle-manuscript> <bench_manuscript_export>
# Environment: BENCH_WORDS (default 150000), BENCH_NOTES (footnotes per BENCH_WORDS, default
# 300), BENCH_RUNS (default 3), BENCH_FACTORS (default "1 2 4"), BENCH_FORMATS (default all
# five), BENCH_OUT (results dir; inputs already there are reused). Needs node for the novel
# generator.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if (($# < 3)); then
  echo "usage: $0 <wrendle-content> <wrendle-manuscript> <bench_manuscript_export>" >&2
  exit 2
fi
content="$(realpath "$1")"
manuscript="$(realpath "$2")"
phases="$(realpath "$3")"
words="${BENCH_WORDS:-150000}"
notes="${BENCH_NOTES:-300}"
runs="${BENCH_RUNS:-3}"
factors="${BENCH_FACTORS:-1 2 4}"
formats="${BENCH_FORMATS:-pdf epub docx markdown html}"
out="${BENCH_OUT:-$(mktemp -d -t wrendle-bench-export.XXXXXX)}"
mkdir -p "$out"

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "command: wall/cpu s, peak MiB; in-process: read, render and check, wall/cpu ms"
printf '%-7s %-5s %-8s | %6s %6s %6s | %6s %13s %13s | %8s\n' words notes format wall cpu peak \
  read render check "file KiB"
for factor in $factors; do
  w=$((words * factor))
  n=$((notes * factor))
  dir="$out/novel-$w"
  if [[ ! -d "$dir" ]]; then
    node "$here/../bench_content/generate_novel.mjs" "$w" > "$out/novel-$w.json"
    "$content" md < "$out/novel-$w.json" > "$out/novel-$w.md"
    python3 "$here/split_novel.py" "$out/novel-$w.md" "$dir" "$n" > /dev/null
  fi
  chapters=("$dir"/chapter-*.md)
  echo "-- $(uptime | sed 's/.*load/load/')"
  for format in $formats; do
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
    # read_wall=… read_cpu=… render_wall=… render_cpu=… check_wall=… check_cpu=… bytes=…
    declare -A phase=()
    for pair in $("$phases" --runs "$runs" "$format" "${chapters[@]}"); do
      phase[${pair%%=*}]=${pair#*=}
    done
    printf '%-7s %-5s %-8s | %6s %6.2f %6.1f | %6s %13s %13s | %8d\n' "$w" "$n" "$format" \
      "$seconds" "$cpu" "$(echo "$peak / 1024" | bc -l)" "${phase[read_cpu]}" \
      "${phase[render_wall]}/${phase[render_cpu]}" "${phase[check_wall]}/${phase[check_cpu]}" \
      "$(($(stat -c %s "$out/out.$format") / 1024))"
    unset phase
    rm -f "$out/out.$format"
  done
done
