#!/usr/bin/env bash
# Content benchmark: native conversions and counting beside the JavaScript peers, in one run.
#   tools/bench_content/run.sh <wrendle-content> <bench_content> [ui-dir]
# Builds nothing: it is given the release binaries. Needs node and the ui project's packages.
# Environment: BENCH_WORDS (the novel, default 150000), BENCH_SIZES (word counts of the
# linearity series, default "62500 125000 250000 500000 1000000"), BENCH_OUT (results dir).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if (($# < 2)); then
  echo "usage: $0 <wrendle-content> <bench_content> [ui-dir]" >&2
  exit 2
fi
cli="$(realpath "$1")"
bench="$(realpath "$2")"
ui="$(realpath "${3:-$here/../../ui}")"
words="${BENCH_WORDS:-150000}"
sizes="${BENCH_SIZES:-62500 125000 250000 500000 1000000}"
out="${BENCH_OUT:-$(mktemp -d -t wrendle-bench-content.XXXXXX)}"
mkdir -p "$out"

echo "== generating novels (seeded) in $out"
files=()
for w in $words $sizes; do
  f="$out/novel-$w.json"
  [[ -f "$f" ]] || node "$here/generate_novel.mjs" "$w" > "$f"
  files+=("$f")
done
novel="$out/novel-$words.json"
"$cli" md < "$novel" > "$out/novel-$words.md"

echo "== native (Google Benchmark)"
"$bench" --benchmark_format=json --benchmark_min_time=0.3 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "${files[@]}" > "$out/native.json"

echo "== JavaScript peers (node $(node --version))"
node "$here/peer.mjs" "$ui" time "${files[@]}" > "$out/peer.jsonl"

echo "== peak memory, $words words"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
{
  echo "{"
  echo "\"native_md\": $(peak "$cli" md < "$novel"),"
  echo "\"native_tree\": $(peak "$cli" tree < "$out/novel-$words.md"),"
  echo "\"peer_md\": $(peak node "$here/peer.mjs" "$ui" once md "$novel"),"
  echo "\"peer_tree\": $(peak node "$here/peer.mjs" "$ui" once tree "$out/novel-$words.md")"
  echo "}"
} > "$out/memory.json"

node "$here/report.mjs" "$out" "$words"
