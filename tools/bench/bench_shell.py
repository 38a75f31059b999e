"""Shell benchmarks: start to first paint, bridge round trip, asset request latency.

Run through `./wrendle bench` (inside tools/test-env.sh, so a private display and data dirs).
"""
import http.client
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from webdriver import Driver  # noqa: E402

BINARY = os.environ.get("WRENDLE_BIN", "build/bin/wrendle")
RUNS = int(os.environ.get("BENCH_RUNS", "10"))


def pct(values, p):
    values = sorted(values)
    k = max(0, min(len(values) - 1, round(p / 100 * (len(values) - 1))))
    return values[k]


def summary(name, values, unit="ms"):
    mean = sum(values) / len(values)
    print(f"{name}: n={len(values)} mean={mean:.3f}{unit} p50={pct(values, 50):.2f}{unit} "
          f"p99={pct(values, 99):.2f}{unit} min={min(values):.2f}{unit} max={max(values):.2f}{unit}")


def first_paint():
    times = []
    for _ in range(RUNS):
        out = subprocess.run([BINARY, "--exit-after-first-paint"], capture_output=True, text=True,
                             timeout=120)
        m = re.search(r"first paint after ([0-9.]+) ms", out.stdout)
        if not m:
            print("first paint: no measurement\n" + out.stdout + out.stderr, file=sys.stderr)
            sys.exit(1)
        times.append(float(m.group(1)))
    summary("start to first paint", times)


ROUND_TRIPS = """
const done = arguments[arguments.length - 1];
const [cmd, n] = [arguments[0], arguments[1]];
(async () => {
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const gen = (await invoke('ui.attach', {})).gen;
  const args = cmd === 'write_log' ? {level: 1, message: 'bench'} : cmd === 'ui.resync' ? {gen, seq: 0} : {gen};
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    await invoke(cmd, args);
    times.push(performance.now() - t0);
  }
  done(times);
})().catch((e) => done('error: ' + e));
"""


def bridge_and_assets():
    d = Driver(BINARY)
    try:
        d.wait_for(lambda: d.execute("return !!document.querySelector('[data-testid=shell-check]')"),
                   "the start screen")
        # The page clamps performance.now() to whole milliseconds: the means are the figures
        # to read for the fast paths.
        labels = {
            "write_log": "shell only",
            "ui.resync": "shell -> core loop -> shell, no patch",
            "app.ping": "shell -> core -> shell, plus the patch the page renders",
        }
        for cmd in labels:
            times = d.execute_async(ROUND_TRIPS, cmd, 1000)
            if isinstance(times, str):
                print(f"bridge round trip ({cmd}): {times}", file=sys.stderr)
                continue
            summary(f"bridge round trip ({cmd}: {labels[cmd]})", times)
        url = d.url()
        port = int(url.split(":")[2].split("/")[0])
        script = d.execute("return document.querySelector('script[type=module]').getAttribute('src')")
        conn = http.client.HTTPConnection("127.0.0.1", port)
        for path, label in (("/", "index.html"), (script, "main script")):
            times = []
            for _ in range(300):
                t0 = time.perf_counter()
                conn.request("GET", path)
                body = conn.getresponse().read()
                times.append((time.perf_counter() - t0) * 1000)
            summary(f"asset request, keep-alive ({label}, {len(body)} bytes)", times)
    finally:
        d.close()


if __name__ == "__main__":
    first_paint()
    bridge_and_assets()
