#!/usr/bin/env bash
# Import benchmark: DOCX import beside mammoth.js, and a folder ZIP of 200 Markdown files, each
# at 1x, 2x and 4x the input to show how the time scales.
#   tools/bench_manuscript/run_import.sh <bench_manuscript_import> [<wrendle-manuscript>]
#   native    bench_manuscript_import, the conversion in-process on a warm heap (its allocator
#             thresholds fixed: see bench_import.cpp), each input in a process of its own so
#             that no input runs on a heap shaped by another
#   command   with <wrendle-manuscript>: the whole `wrendle-manuscript import FILE` process
#             (start, fresh memory, the JSON printed), median of 3, and its peak memory
#   mammoth   mammoth.js in node, in-process after a warm-up, median of 5
# Needs python3, node and npm (mammoth is installed into import_peer/ on first use).
# Environment: BENCH_WORDS (default 150000), BENCH_FOOTNOTES (default 300), BENCH_FACTORS
# (default "1 2 4"), BENCH_OUT (inputs already there are reused).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if (($# < 1)); then
  echo "usage: $0 <bench_manuscript_import>" >&2
  exit 2
fi
bench="$(realpath "$1")"
command="${2:+$(realpath "$2")}"
words="${BENCH_WORDS:-150000}"
notes="${BENCH_FOOTNOTES:-300}"
factors="${BENCH_FACTORS:-1 2 4}"
out="${BENCH_OUT:-$(mktemp -d -t wrendle-bench-import.XXXXXX)}"
mkdir -p "$out"
[[ -d "$here/import_peer/node_modules/mammoth" ]] ||
  (cd "$here/import_peer" && npm install --no-audit --no-fund --silent)

echo "== generating inputs (seeded) in $out"
docx=() zips=()
for k in $factors; do
  f="$out/novel-$((words * k)).docx"
  [[ -f "$f" ]] || python3 "$here/generate_import_inputs.py" docx $((words * k)) $((notes * k)) "$f"
  docx+=("$f")
  z="$out/folder-$((200 * k)).zip"
  [[ -f "$z" ]] || python3 "$here/generate_import_inputs.py" folder $((200 * k)) 750 "$z"
  zips+=("$z")
done

echo "== native (Google Benchmark), $(uptime | sed 's/.*load/load/')"
rm -f "$out"/native-*.json
for f in "${docx[@]}" "${zips[@]}"; do
  "$bench" --benchmark_format=json --benchmark_min_time=0.5 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$f" > "$out/native-$(basename "$f").json"
done

: > "$out/command.txt"
if [[ -n "$command" ]]; then
  echo "== command, $(uptime | sed 's/.*load/load/')"
  for f in "${docx[@]}"; do
    for r in 1 2 3; do
      /usr/bin/time -f "$(basename "$f") %e %U %S %M" -a -o "$out/command.txt" \
        "$command" import "$f" > /dev/null
    done
  done
fi

echo "== mammoth.js (node $(node --version)), $(uptime | sed 's/.*load/load/')"
: > "$out/peer.jsonl"
for f in "${docx[@]}"; do
  node "$here/import_peer/peer.mjs" "$f" 5 >> "$out/peer.jsonl"
done

python3 - "$out" <<'PY'
import glob, json, sys, os
out = sys.argv[1]
native = {}
for path in sorted(glob.glob(os.path.join(out, "native-*.json")), key=os.path.getmtime):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            native[b["run_name"]] = b
peer = {os.path.basename(p["file"]): p for p in map(json.loads, open(os.path.join(out, "peer.jsonl")))}
command = {}
for line in open(os.path.join(out, "command.txt")):
    if line.startswith("novel-"):
        file, wall, user, sys_, kib = line.split()
        command.setdefault(file, []).append((float(wall), float(user) + float(sys_), int(kib)))
def median(values):
    return sorted(values)[(len(values) - 1) // 2]
print("wall time (median) and CPU time (median; the machine may be shared), milliseconds")
print(f"{'input':24} {'native':>8} {'cpu':>8} {'mammoth':>9} {'cpu':>9} {'speed-up wall/cpu':>18}  footnotes (native/mammoth)")
base = None
for name, b in native.items():
    file = name.split("/", 1)[1]
    ms, cpu = b["real_time"], b["cpu_time"]
    if name.startswith("docx/"):
        p = peer.get(file, {})
        pm, pc = p.get("median_ms", float("nan")), p.get("cpu_ms", float("nan"))
        print(f"{file:24} {ms:8.1f} {cpu:8.1f} {pm:9.1f} {pc:9.1f} {pm / ms:8.1f}x/{pc / cpu:6.1f}x  "
              f"{int(b.get('footnotes', 0))}/{p.get('footnotes')}")
        if file in command:
            runs = command[file]
            print(f"  command: wall {median([r[0] for r in runs]) * 1000:.0f} ms, "
                  f"cpu {median([r[1] for r in runs]) * 1000:.0f} ms, "
                  f"peak {max(r[2] for r in runs) / 1024:.1f} MiB")
    else:
        print(f"{file:24} {ms:8.1f} {cpu:8.1f} {'':>9} {'':>9} {'':>18}  documents {int(b.get('documents', 0))}")
print("scaling of the native CPU time (time at 2x and 4x the input / time at 1x):")
for kind in ("docx/novel-", "folder_zip/folder-"):
    runs = sorted(((int(n.split("-")[-1].split(".")[0]), b["cpu_time"]) for n, b in native.items() if n.startswith(kind)))
    if runs:
        print(f"  {kind.split('/')[0]:10} " + "  ".join(f"{size}: {t / runs[0][1]:.2f}" for size, t in runs))
PY
