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


def wait_listed(d, title, what):
    """Waits until the navigator lists a document whose row holds `title`; a focus event asks
    the workspace to refresh meanwhile."""
    d.wait_for(lambda: any(title in t for t in d.execute(
        "return [...document.querySelectorAll('.wrendle-nav-document')]"
        ".map((r) => r.textContent)")) or
        d.execute("window.dispatchEvent(new Event('focus')); return false"), what, 120)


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
  // The element that scrolls: CodeMirror's own scroller, or the writing surface around it.
  const scroller = [host.closest('.cm-scroller'), host.closest('.wrendle-editor-surface')]
    .find((e) => e && e.scrollHeight > e.clientHeight);
  // CodeMirror is focused first: focusing it scrolls its caret, at the start, back into view.
  const cmHost = host.classList.contains('cm-content');
  if (cmHost) host.focus({ preventScroll: true });
  scroller.scrollTop = scroller.scrollHeight / 2;
  if (!cmHost) host.focus();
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


def key_paint(d, view, label=None):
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
    print(f"  {label or view:9s} key press to paint: p50 {figures.get('p50', '-')} ms, "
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


EDIT = """
// Types a letter at the end of the editor's text (the view converts on the next switch). An edit
// command on the DOM does not reach CodeMirror: its own view (found as CARET finds it) takes it.
const host = document.querySelector('[data-testid=editor] [contenteditable=true]');
host.focus();
const cm = host.classList.contains('cm-content') && host.cmTile?.root?.view;
if (cm) {
  cm.dispatch({ changes: { from: cm.state.doc.length, insert: 'x' }, userEvent: 'input.type' });
} else {
  const last = host.lastElementChild || host;
  const range = document.createRange();
  range.selectNodeContents(last);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  document.execCommand('insertText', false, 'x');
}
"""


def view_switch(d, label, runs=10):
    """Switches round the views, with nothing changed between (a switch back takes the last
    conversion's other form) and with a letter typed before each switch (a whole conversion)."""
    for edited in (False, True):
        times = {view: [] for view in VIEWS}
        for _ in range(runs):
            for view in VIEWS[1:] + VIEWS[:1]:
                if edited:
                    d.execute(EDIT)
                    time.sleep(0.4)
                times[view].append(d.execute_async(SWITCH, view))
        for view, v in times.items():
            v.sort()
            print(f"  {label}{', after an edit' if edited else ''}: switch to {view:9s} "
                  f"p50 {statistics.median(v):.1f} ms, max {v[-1]:.1f} ms")


SAVE = """
// Types a letter into the formatted view's text and answers how long until the core reported the
// autosave as saved (the service accepted it) and the page drew the next frame, and when the
// save began: [end to end, edit to "saving"]. The store is read every few milliseconds.
const done = arguments[arguments.length - 1];
const hook = window.__WRENDLE_TEST__;
const host = document.querySelector('[data-testid=editor] .ProseMirror');
host.focus();
const block = host.children[Math.floor(host.children.length / 2)];
const range = document.createRange();
range.selectNodeContents(block);
range.collapse(false);
getSelection().removeAllRanges();
getSelection().addRange(range);
setTimeout(() => {
  const t0 = performance.now();
  document.execCommand('insertText', false, 'x');
  let saving = null;
  const seen = [];
  const poll = () => {
    const status = hook.store('saveStatus');
    const now = performance.now();
    if (status.status === 'saving' && saving === null) saving = now - t0;
    if (status.status === 'saved' && saving !== null) {
      return requestAnimationFrame(() => done([performance.now() - t0, saving]));
    }
    if (seen[seen.length - 1] !== status.status) seen.push(status.status);
    if (now - t0 > 30000) return done('error: no save within 30 s: ' + seen.join(' → '));
    setTimeout(poll, 2);
  };
  poll();
}, 100);
"""

SNAPSHOT_ACK = """
// Sends the open document's tree as a write-ahead snapshot (what the page pushes while the author
// types) and answers the time until the core has journalled it on the device and answered.
const done = arguments[arguments.length - 1];
const seq = arguments[0];
const hook = window.__WRENDLE_TEST__;
const editor = hook.store('editor');
const t0 = performance.now();
hook.intent('editor.snapshot', { documentId: editor.documentId, instance: editor.instance, seq,
                                 view: 'formatted', tree: editor.load.tree, markdown: null,
                                 save: 'none' })
  .then((answer) => done(answer && answer.seq === seq ? performance.now() - t0 : 'error: ' +
                         JSON.stringify(answer)), (e) => done('error: ' + e));
"""


def saving(d, runs=5):
    """An autosave end to end, and the write-ahead snapshot's acknowledgement, on a 30,000-word
    chapter in the formatted view."""
    d.execute_async(SWITCH, "formatted")
    ends, starts = [], []
    for _ in range(runs):
        got = d.execute_async(SAVE)
        if isinstance(got, str):
            sys.exit("editor: " + got)
        ends.append(got[0])
        starts.append(got[1])
    ends.sort()
    starts.sort()
    print(f"  save end to end (a letter typed → autosave → the service accepted → saved in the "
          f"page): p50 {statistics.median(ends):.0f} ms, max {ends[-1]:.0f} ms; of which the "
          f"autosave's wait after the edit (2 s by design) p50 {statistics.median(starts):.0f} ms")
    # The snapshots of this instance are numbered above the page's own from here on.
    acks = []
    for i in range(20):
        got = d.execute_async(SNAPSHOT_ACK, 1_000_000 + i)
        if isinstance(got, str):
            sys.exit("editor: snapshot: " + got)
        acks.append(got)
    acks.sort()
    print(f"  write-ahead snapshot (the whole tree) to journalled and answered: p50 "
          f"{statistics.median(acks):.1f} ms, p90 {acks[int(len(acks) * 0.9)]:.1f} ms, "
          f"max {acks[-1]:.1f} ms")


PASTE_TARGETS = """
// Adds arguments[1] empty documents "Paste target N" to the project arguments[0].
const done = arguments[arguments.length - 1];
const [id, count] = [arguments[0], arguments[1]];
""" + bench_frame.CHAPTER_JS + """
(async () => {
  for (let i = 1; i <= count; i++) {
    await call('POST', `projects/${id}/documents`,
               { nodeKind: 'document', parentId: null, title: `Paste target ${i}` });
  }
  done('ok');
})().catch((e) => done('error: ' + e.message));
"""

PASTE = """
// Pastes about arguments[1] characters of Markdown or HTML (arguments[0]) into the editor at its
// caret, as a paste event with the clipboard's flavours, and watches the page's main thread with a
// heartbeat from before the paste until arguments[2] ms after the pasted text's first frame: the
// answer is the time to that frame, the longest gap between two beats, and the gaps over 200 ms
// (their start after the paste and their length).
const done = arguments[arguments.length - 1];
const [kind, size, settle] = [arguments[0], arguments[1], arguments[2]];
const sentence = 'The tide came in over the *salt flats* while the archive slept, and nobody woke. ';
const paragraph = sentence.repeat(8).trim();
const markdown = [], html = [], plain = [];
let length = 0;
// Every paragraph differs (its number), as in a real manuscript: nothing counted once is reused.
for (let i = 1; length < size; i++) {
  const own = `Paragraph ${i}: ${paragraph}`;
  const md = i % 10 === 1 ? `## Part ${i}\\n\\n${own}` : own;
  const h = own.replace(/\\*([^*]+)\\*/g, '<em>$1</em>');
  const markup = i % 10 === 1 ? `<h2>Part ${i}</h2><p>${h}</p>` : `<p>${h}</p>`;
  markdown.push(md);
  html.push(markup);
  plain.push(own.replace(/\\*/g, ''));
  length += kind === 'html' ? markup.length : md.length + 2;
}
const data = new DataTransfer();
if (kind === 'html') {
  data.setData('text/html', '<meta charset="utf-8">' + html.join(''));
  data.setData('text/plain', plain.join('\\n\\n'));
} else {
  data.setData('text/plain', markdown.join('\\n\\n'));
}
const host = document.querySelector('[data-testid=editor] [contenteditable=true]');
host.focus();
let last = performance.now(), longest = 0;
const gaps = [];
let t0 = 0;
const beat = setInterval(() => {
  const now = performance.now();
  if (now - last > longest) longest = now - last;
  if (now - last > 200 && t0) gaps.push([Math.round(last - t0), Math.round(now - last)]);
  last = now;
}, 10);
setTimeout(() => {
  t0 = performance.now();
  last = t0;
  host.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true,
                                                   cancelable: true }));
  // A large paste into the formatted view goes in a part at a time, the editor busy meanwhile.
  const busy = () => !!document.querySelector('[data-testid=editor] [aria-busy=true]');
  const inside = () => busy() ? setTimeout(inside, 20) : requestAnimationFrame(() => {
    const painted = performance.now() - t0;
    setTimeout(() => {
      clearInterval(beat);
      const now = performance.now();
      if (now - last > longest) longest = now - last;
      done([painted, longest, gaps, length]);
    }, settle);
  });
  inside();
}, 200);
"""


# The largest paste each view takes (ui/src/editor/paste_limit.ts), a little under it.
PASTE_SIZES = {"formatted": 1_000_000, "hybrid": 5_000_000, "markup": 5_000_000}


def paste(d, project, settle_ms=8000):
    """A paste of the largest size a view takes, of Markdown and of HTML, into each view, each
    into an empty document of its own: the time until the whole text is in and painted, and the
    longest stall of the page's main thread from the paste until `settle_ms` later (the snapshot,
    the history, the word count, the core's answers and the autosave all fall inside)."""
    # BENCH_PASTE_VIEWS narrows the views (comma-separated), BENCH_PASTE_CHARS sets the size.
    views = os.environ.get("BENCH_PASTE_VIEWS", ",".join(VIEWS)).split(",")
    size = os.environ.get("BENCH_PASTE_CHARS")
    runs = [(view, kind, int(size) if size else PASTE_SIZES[view]) for view in views
            for kind in ("markdown", "html")]
    added = d.execute_async(PASTE_TARGETS, project, len(runs))
    if added != "ok":
        sys.exit("editor: " + str(added))
    wait_listed(d, "Paste target", "the paste targets listed")
    for n, (view, kind, size) in enumerate(runs, 1):
        open_chapter(d, f"Paste target {n}")
        d.execute_async(SWITCH, view)
        time.sleep(1)
        painted, longest, gaps, length = d.execute_async(PASTE, kind, size, settle_ms)
        words = d.execute("return document.querySelector('[data-testid=editor-status]')"
                          ".textContent")
        stalls = ", ".join(f"{g[1]} ms at {g[0]}" for g in gaps) or "none over 200 ms"
        print(f"  paste {length / 1e6:.1f} MB of {kind:8s} into {view:9s}: in and painted after "
              f"{painted:.0f} ms, longest stall {longest:.0f} ms ({stalls}); then: {words}")


def main():
    # BENCH_EDITOR names the parts to run (comma-separated; "aids" is the formatted view's key
    # press with every view aid on); all of them when unset.
    everything = "keypaint,aids,switch,save,memory,paste"
    parts = set(filter(None, os.environ.get("BENCH_EDITOR", everything).split(",")))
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
        if "keypaint" in parts:
            for view in VIEWS:
                key_paint(d, view)
        if "aids" in parts:
            # The formatted view with every view aid on: spaces, paragraph and line ends, numbers.
            # BENCH_AIDS narrows it to some of them (comma-separated preference names).
            aids = os.environ.get("BENCH_AIDS", "showSpaces,showBlockEndMarks,showParagraphNumbers")
            d.execute("""const t = window.__WRENDLE_TEST__;
              const kept = (t.store('device') || {}).preferences || {};
              const on = Object.fromEntries(arguments[0].split(',').map((k) => [k, true]));
              return t.intent('device.set_preferences', {preferences: {...kept, ...on}});""", aids)
            time.sleep(2)
            key_paint(d, "formatted", f"formatted, {aids} on,")
            # Off again for the parts after this one.
            d.execute("""const t = window.__WRENDLE_TEST__;
              const kept = (t.store('device') || {}).preferences || {};
              const off = Object.fromEntries(arguments[0].split(',').map((k) => [k, false]));
              return t.intent('device.set_preferences', {preferences: {...kept, ...off}});""", aids)
            time.sleep(1)
        if "switch" in parts:
            view_switch(d, "30,000 words")
        if "save" in parts:
            open_chapter(d, "Chapter 2")
            saving(d)
        if "memory" in parts:
            by = bench_frame.pss_by_process(d.app_pid)
            print(f"  memory (PSS, MB) with the 30,000-word chapter open: total "
                  f"{sum(by.values()):.1f} — " +
                  ", ".join(f"{k} {v:.1f}" for k, v in sorted(by.items())))
        if "switch" in parts or "memory" in parts:
            added = d.execute_async(LONG_CHAPTER, seeded, 150000)
            if added != "ok":
                sys.exit("editor: " + str(added))
            wait_listed(d, "Long Chapter", "the long chapter listed")
            open_chapter(d, "Long Chapter")
            d.execute_async(SWITCH, "formatted")
        if "switch" in parts:
            view_switch(d, "150,000 words", runs=3)
        if "memory" in parts:
            by = bench_frame.pss_by_process(d.app_pid)
            print(f"  memory (PSS, MB) with the 150,000-word chapter open: total "
                  f"{sum(by.values()):.1f} — " +
                  ", ".join(f"{k} {v:.1f}" for k, v in sorted(by.items())))
        if "paste" in parts:
            paste(d, seeded)


if __name__ == "__main__":
    main()
