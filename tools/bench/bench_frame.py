"""Frame benchmarks: a cold start to the first painted frame, step by step, a workspace of
150,000 words loaded to the navigator painted, and the memory of the running app with the
workspace frame open (PSS of the shell, web and network processes),
under each of WebKit's memory settings.

Run through `./wrendle bench` (inside tools/test-env.sh: a private display, data dirs, keyring).
"""
import contextlib
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from webdriver import Driver  # noqa: E402

BINARY = os.environ.get("WRENDLE_BIN", "build/bin/wrendle")
SERVICE = os.environ.get("WRENDLE_SERVICE_BIN", "build/bin/wrendle-service")
RUNS = int(os.environ.get("BENCH_RUNS", "10"))
# The steps of a start, in the order they happen. "main started" is taken against the
# benchmark's own clock; the shell reports the others since its own start. The steps between
# "main started" and "web process ready" are reported by newer shells only ("-" otherwise).
# "first contentful paint" is the engine's own time for its first painted content; "first paint"
# is when two frames have been drawn since the page rendered, so it can include work the page
# starts after its first frame (the workspace's chunk) and lags the real first paint.
STEPS = ["main started", "gtk ready", "web view made", "window shown", "load started",
         "web process ready", "first script", "first contentful paint", "first paint"]
REQUIRED = ["web process ready", "first script", "first paint"]


def cold_start():
    """Each step of a start, in ms since the benchmark started the process."""
    steps = {name: [] for name in STEPS}
    sandbox = set()
    for _ in range(RUNS):
        t0 = time.time() * 1000
        out = subprocess.run([BINARY, "--exit-after-first-paint"], capture_output=True,
                             text=True, timeout=120).stdout
        main = re.search(r"main started at ([0-9.]+) ms", out)
        found = {name: re.search(name + r" after ([0-9.]+) ms", out) for name in STEPS[1:]}
        if not main or not all(found[name] for name in REQUIRED):
            sys.exit("cold start: no measurement\n" + out)
        sandbox.update(re.findall(r"web process sandbox: (\w+)", out))
        started = float(main.group(1)) - t0
        steps["main started"].append(started)
        for name, m in found.items():
            if m:
                steps[name].append(started + float(m.group(1)))
    print(f"cold start to first paint ({RUNS} runs, ms since the process was started; "
          "median [min-max]):")
    for name in STEPS:
        v = steps[name]
        if v:
            print(f"  {name:22s} {statistics.median(v):7.1f} [{min(v):.1f}-{max(v):.1f}]")
        else:
            print(f"  {name:22s}       -")
    if sandbox:
        print(f"  web process sandbox: {', '.join(sorted(sandbox))}")
    print(f"  load average at the end: {os.getloadavg()[0]:.2f}")


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_by_process(pid):
    """PSS in MB of the app and each process under it, by command name."""
    totals = {}
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                kb = int(re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M).group(1))
        except (OSError, AttributeError):
            continue
        if kb:
            totals[name] = totals.get(name, 0) + kb / 1024
    return totals


@contextlib.contextmanager
def signed_in_window(**env_extra):
    """The app signed in against a local service (the end-to-end tests' headless sign-in), with
    the workspace shown and the splash gone."""
    import test_frame

    service = test_frame.LocalService()
    try:
        env = dict(os.environ, WRENDLE_SERVICE_ORIGIN=service.origin,
                   WRENDLE_BROWSER=f"{sys.executable} {os.path.join(HERE, '..', '..', 'tests', 'e2e', 'signin_browser.py')}",
                   WRENDLE_TEST_EMAIL=test_frame.EMAIL, WRENDLE_TEST_PASSWORD=test_frame.PASSWORD,
                   WRENDLE_TEST_NAME=test_frame.NAME, **env_extra)
        d = Driver(BINARY, env=env)
        try:
            visible = lambda t: d.execute(f"return !!document.querySelector('[data-testid={t}]')")
            d.wait_for(lambda: visible("sign-in") or visible("navigator"), "a first screen", 60)
            if visible("sign-in"):
                d.click(d.find("[data-testid=sign-in]"))
            d.wait_for(lambda: visible("navigator") and not visible("splash"), "the workspace", 60)
            yield d
        finally:
            d.close()
    finally:
        service.close()


def frame_memory(tuning):
    """PSS with the signed-in workspace frame open, after the splash has gone."""
    with signed_in_window(WRENDLE_WEBKIT_MEMORY=tuning) as d:
        time.sleep(5)  # let start-up garbage go
        return pss_by_process(d.app_pid)


SWITCH = """
const done = arguments[arguments.length - 1];
const [index, expected] = [arguments[0], arguments[1]];
const label = () => document.querySelector('.wrendle-theme-control').getAttribute('aria-label');
document.querySelector('.wrendle-navigator-foot .wrendle-language-button').click();
requestAnimationFrame(() => {
  const t0 = performance.now();
  document.querySelector(`.wrendle-language-menu li:nth-child(${index}) button`).click();
  const check = () => label() === expected
    ? requestAnimationFrame(() => done(performance.now() - t0))
    : requestAnimationFrame(check);
  check();
});
"""


def language_switch(runs=20):
    """From choosing a language in the menu to the frame painted in it (English and German)."""
    with signed_in_window() as d:
        times = []
        for i in range(runs):
            german = i % 2 == 0
            times.append(d.execute_async(SWITCH, 5 if german else 1,
                                         "Designmodus" if german else "Theme mode"))
        times.sort()
        print(f"language switch to the frame painted: n={len(times)} "
              f"p50={times[len(times) // 2]:.1f}ms max={times[-1]:.1f}ms")


def memory():
    variants = ["", "no-page-cache", "document-viewer", "pressure",
                "no-page-cache,document-viewer,pressure"]
    print("memory with the workspace frame open (PSS, MB; shell / web / network / total):")
    for tuning in variants:
        by = frame_memory(tuning)
        shell = by.get("wrendle", 0)
        # Command names are cut to 15 characters: WebKitWebProces, WebKitNetworkPr.
        web = sum(v for k, v in by.items() if k.startswith("WebKitWeb"))
        net = sum(v for k, v in by.items() if k.startswith("WebKitNetwork"))
        print(f"  {tuning or 'defaults':40s} {shell:6.1f} / {web:6.1f} / {net:5.1f} / "
              f"{sum(by.values()):6.1f}")


# Page script: the service's calls and a chapter of a given number of words, as the seeds write
# them (shared with the editor benchmark).
CHAPTER_JS = """
const call = async (method, path, body) => {
  const r = await fetch('/api/v1/' + path, { method, headers: { 'Content-Type': 'application/json' },
                                             body: body && JSON.stringify(body) });
  if (!r.ok) throw new Error(method + ' ' + path + ': ' + r.status);
  return r.json();
};
const addChapter = async (id, title, words) => {
  const sentence = 'The tide came in over the salt flats while the archive slept. ';
  const made = await call('POST', `projects/${id}/documents`,
                          { nodeKind: 'document', parentId: null, title });
  const text = sentence.repeat(Math.ceil(words / 12)).trim();
  const paragraphs = text.match(/.{1,1200}(\\s|$)/g).map((p) => ({ type: 'paragraph',
    content: [{ type: 'text', text: p.trim() }] }));
  await call('PUT', `documents/${made.document.id}/content`,
             { contentJson: { type: 'doc', content: paragraphs }, contentText: text,
               updatedAt: '1970-01-01T00:00:00.000Z' });
};
"""

SEED = """
const done = arguments[arguments.length - 1];
const [chapters, words] = [arguments[0], arguments[1]];
""" + CHAPTER_JS + """
(async () => {
  const project = await call('POST', 'projects', { name: 'Long Novel', kind: 'fiction' });
  const id = project.projectId;
  for (let i = 0; i < chapters; i++) await addChapter(id, `Chapter ${i + 1}`, words);
  done(id);
})().catch((e) => done('error: ' + e.message));
"""

READY = """
const done = arguments[arguments.length - 1];
const t0 = performance.now();
window.__WRENDLE_TEST__.intent('workspace.load').then(
  () => requestAnimationFrame(() => done(performance.now() - t0)), (e) => done('error: ' + e));
"""


def workspace_ready(runs=10, chapters=60, words=2500):
    """A load of a workspace of 150,000 words in 60 chapters: from the page's request through
    the service's answer, the core's parse, the overlay and the navigator store to the next
    painted frame."""
    with signed_in_window() as d:
        d.cmd("POST", "/timeouts", {"script": 300000})
        seeded = d.execute_async(SEED, chapters, words)
        if isinstance(seeded, str) and seeded.startswith("error"):
            sys.exit("workspace ready: " + seeded)
        d.wait_for(lambda: d.execute("return document.querySelectorAll('.wrendle-nav-document')"
                                     ".length") >= chapters or
                   d.execute("window.dispatchEvent(new Event('focus')); return false"),
                   "the chapters listed", 120)
        times = []
        for _ in range(runs):
            times.append(d.execute_async(READY))
        times = [t for t in times if isinstance(t, (int, float))]
        times.sort()
        print(f"workspace ready ({chapters} chapters, {chapters * words} words): request to the "
              f"navigator painted n={len(times)} p50={times[len(times) // 2]:.1f}ms "
              f"max={times[-1]:.1f}ms")


if __name__ == "__main__":
    if "workspace" in sys.argv[1:]:
        workspace_ready()
        sys.exit(0)
    if "cold" in sys.argv[1:]:
        cold_start()
        sys.exit(0)
    cold_start()
    workspace_ready()
    language_switch()
    memory()
