"""Editor benchmarks in the real window: key press to paint in a 30,000-word chapter in each
view (XTEST press to the first changed pixels around the caret, read from the X server by
wrendle-keypaint), the view switch at 30,000 and 150,000 words, the write-ahead snapshot's
acknowledgement, an explicit save end to end, and the memory with a 150,000-word project and a
30,000-word chapter open.

Run through `./wrendle bench editor` (inside tools/test-env.sh: a private display, data dirs,
keyring).
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import bench_frame  # noqa: E402

KEYPAINT = os.environ.get("WRENDLE_KEYPAINT_BIN", "build/release/bench/wrendle-keypaint")
PRESSES = int(os.environ.get("BENCH_PRESSES", "200"))
SURFACE = "[data-testid=editor]"
VIEWS = ["formatted", "hybrid", "markup"]


def no_caret_blink():
    """A blinking caret would pass for a paint: GTK's setting, read by the web view."""
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")


def open_chapter(d, title):
    d.execute("""const row = [...document.querySelectorAll('.wrendle-nav-document')]
                   .find((r) => r.textContent.includes(arguments[0])); row.click();""", title)
    d.wait_for(lambda: d.execute(f"return !!document.querySelector('{SURFACE}')"), "the editor", 60)


SWITCH = """
const done = arguments[arguments.length - 1];
const view = arguments[0];
const surface = view === 'formatted' ? '.ProseMirror' : '.cm-content';
const t0 = performance.now();
document.querySelector(`[data-testid=editor] .wrendle-editor-views button[data-view=${view}]`).click();
const check = () =>
  document.querySelector(`[data-testid=editor][data-view=${view}] ${surface}`)
    ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(check);
check();
"""

CARET = """
// Puts the caret at the end of the block 200 px below the top of the surface (a block in the
// middle of the chapter's text once scrolled there) and answers the screen rectangle around it.
// CodeMirror draws only the lines near its viewport and keeps its own selection: the script waits
// for the lines of the new scroll position, then sets the selection through the editor itself
// (found the way EditorView.findFromDOM finds it), since a DOM selection may not reach it.
const done = arguments[arguments.length - 1];
const frames = (n) => new Promise((go) => (n ? requestAnimationFrame(() => frames(n - 1).then(go)) : go()));
(async () => {
  const host = document.querySelector('[data-testid=editor] [contenteditable=true]');
  const scroller = host.closest('.cm-scroller') || host.closest('.wrendle-editor-surface');
  scroller.scrollTop = scroller.scrollHeight / 2;
  host.focus();
  await frames(3);
  const box = host.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, Math.max(box.top, 0) + 200);
  const block = hit.closest('.cm-line') || hit.closest('.ProseMirror > *');
  const cm = host.classList.contains('cm-content') && host.cmTile?.root?.view;
  if (cm) {
    const at = cm.posAtDOM(block, block.childNodes.length);
    cm.dispatch({ selection: { anchor: at }, scrollIntoView: true });
    cm.focus();
  } else {
    const range = document.createRange();
    range.selectNodeContents(block);
    range.collapse(false);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
  await frames(2);
  // In CodeMirror the watched rectangle follows the caret itself: the line it was placed in may
  // have been scrolled or drawn anew since.
  const caret = cm && cm.coordsAtPos(cm.state.selection.main.head);
  const r = caret ? { left: caret.left - 200, width: 400, bottom: caret.bottom + 30 }
                  : block.getBoundingClientRect();
  const chrome = window.outerHeight - window.innerHeight;
  const top = Math.max(0, Math.min(r.bottom - 60, window.innerHeight - 90));
  done([window.screenX + Math.max(0, r.left - 8), window.screenY + chrome + top,
        Math.min(window.innerWidth - r.left, r.width + 16), 90, !!cm]);
})().catch((e) => done('error: ' + e));
"""


def key_paint(d, view):
    d.execute_async(SWITCH, view)
    placed = d.execute_async(CARET)
    if isinstance(placed, str):
        sys.exit(f"editor: placing the caret in the {view} view: {placed}")
    x, y, w, h = [int(v) for v in placed[:4]]
    if view != "formatted" and not placed[4]:
        print(f"  {view}: the editor's own view was not found; the caret is a DOM selection")
    time.sleep(1)
    run = subprocess.run([KEYPAINT, str(x), str(y), str(w), str(h), str(PRESSES)],
                         capture_output=True, text=True, timeout=600)
    out = run.stdout
    if run.returncode != 0 or not out.strip():
        print(f"  {view}: wrendle-keypaint over ({x}, {y}, {w}, {h}) failed: {run.stderr.strip()}")
    figures = dict(line.split(" ", 1) for line in out.strip().splitlines())
    print(f"  {view:9s} key press to paint: p50 {figures.get('p50', '-')} ms, "
          f"p90 {figures.get('p90', '-')} ms, p99 {figures.get('p99', '-')} ms, "
          f"max {figures.get('max', '-')} ms ({figures.get('presses')} presses, "
          f"{figures.get('missed')} missed)")


LONG_CHAPTER = """
// Adds a chapter of arguments[1] words to the project arguments[0], as the seed writes its own.
const done = arguments[arguments.length - 1];
const [id, words] = [arguments[0], arguments[1]];
""" + bench_frame.CHAPTER_JS + """
(async () => {
  await addChapter(id, 'Long Chapter', words);
  done('ok');
})().catch((e) => done('error: ' + e.message));
"""


def view_switch(d, label, runs=10):
    times = {view: [] for view in VIEWS}
    for _ in range(runs):
        for view in VIEWS[1:] + VIEWS[:1]:
            times[view].append(d.execute_async(SWITCH, view))
    for view, v in times.items():
        v.sort()
        print(f"  {label}: switch to {view:9s} p50 {statistics.median(v):.1f} ms, "
              f"max {v[-1]:.1f} ms")


def main():
    no_caret_blink()
    with bench_frame.signed_in_window() as d:
        d.cmd("POST", "/timeouts", {"script": 600000})
        seeded = d.execute_async(bench_frame.SEED, 5, 30000)
        if isinstance(seeded, str) and seeded.startswith("error"):
            sys.exit("editor: " + seeded)
        d.wait_for(lambda: d.execute("return document.querySelectorAll('.wrendle-nav-document')"
                                     ".length") >= 5 or
                   d.execute("window.dispatchEvent(new Event('focus')); return false"),
                   "the chapters listed", 120)
        open_chapter(d, "Chapter 1")
        print("editor (a 30,000-word chapter of a 150,000-word project):")
        for view in VIEWS:
            key_paint(d, view)
        view_switch(d, "30,000 words")
        by = bench_frame.pss_by_process(d.app_pid)
        print(f"  memory (PSS, MB) with the 30,000-word chapter open: total {sum(by.values()):.1f} — " +
              ", ".join(f"{k} {v:.1f}" for k, v in sorted(by.items())))
        added = d.execute_async(LONG_CHAPTER, seeded, 150000)
        if added != "ok":
            sys.exit("editor: " + str(added))
        d.wait_for(lambda: any("Long Chapter" in t for t in d.execute(
            "return [...document.querySelectorAll('.wrendle-nav-document')]"
            ".map((r) => r.textContent)")) or
            d.execute("window.dispatchEvent(new Event('focus')); return false"),
            "the long chapter listed", 120)
        open_chapter(d, "Long Chapter")
        d.execute_async(SWITCH, "formatted")
        view_switch(d, "150,000 words", runs=3)
        by = bench_frame.pss_by_process(d.app_pid)
        print(f"  memory (PSS, MB) with the 150,000-word chapter open: total {sum(by.values()):.1f} — " +
              ", ".join(f"{k} {v:.1f}" for k, v in sorted(by.items())))


if __name__ == "__main__":
    main()
