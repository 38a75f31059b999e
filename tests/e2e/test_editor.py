"""End-to-end: writing in the real window against the real local service — nothing typed is
lost to a killed app, a missing network or a connector writing at the same time."""
import json
import os
import signal
import unittest
import urllib.request

from test_navigator import NavigatorHarness

SURFACE = "[data-testid=editor] .ProseMirror"

# Puts the caret at the end of the formatted view's first paragraph.
CARET_AT_END = """
const p = document.querySelector('[data-testid=editor] .ProseMirror p');
const range = document.createRange();
range.selectNodeContents(p);
range.collapse(false);
const selection = window.getSelection();
selection.removeAllRanges();
selection.addRange(range);
document.querySelector('[data-testid=editor] .ProseMirror').focus();
"""

# Pastes arguments[0] numbered paragraphs of plain text at the caret, as the clipboard would.
PASTE_PARAGRAPHS = """
const line = 'The tide came in over the salt flats while the archive slept, and nobody woke.';
const text = Array.from({ length: arguments[0] }, (_, i) => `Paragraph ${i + 1}: ${line}`).join('\\n\\n');
const data = new DataTransfer();
data.setData('text/plain', text);
document.querySelector('[data-testid=editor] .ProseMirror').dispatchEvent(
  new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
"""

# The view aids as drawn in the real window: for every space of the text on screen, whether a dot
# of the aids layer is at its middle; each paragraph's end mark against its last character; the
# numbers beside the paragraphs' first lines. Answers what failed (an empty list when all is well).
AIDS_DRAWN = """
const host = document.querySelector('.wrendle-editor-surface');
const pm = host.querySelector('.ProseMirror');
const layer = host.querySelector('.wrendle-aids-layer');
if (!layer) return ['no aids layer'];
const origin = layer.getBoundingClientRect();
const d = layer.querySelector('.wrendle-space-dots path').getAttribute('d') || '';
const dots = [...d.matchAll(/M([-\\d.]+) ([-\\d.]+)a([\\d.]+)/g)]
  .map((m) => [origin.left + +m[1] + +m[3], origin.top + +m[2]]);
const view = host.getBoundingClientRect();
const failed = [];
const range = document.createRange();
const paragraphs = [...pm.querySelectorAll(':scope > p')].filter((p) => {
  const r = p.getBoundingClientRect();
  return r.top >= view.top && r.bottom <= view.bottom;
});
if (!paragraphs.length) return ['no paragraph wholly on screen'];
for (const p of paragraphs) {
  const text = [...p.childNodes].find((n) => n.nodeType === 3);
  for (let i = text.data.indexOf(' '); i >= 0; i = text.data.indexOf(' ', i + 1)) {
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    const r = [...range.getClientRects()].find((q) => q.width > 0);
    if (!r) continue;
    const x = r.left + r.width / 2;
    if (!dots.some(([dx, dy]) => Math.abs(dx - x) < 1 && dy > r.top && dy < r.bottom)) {
      failed.push(`no dot on the space at ${i} of "${text.data.slice(0, 20)}"`);
    }
  }
  range.setStart(text, text.data.length - 1);
  range.setEnd(text, text.data.length);
  const last = [...range.getClientRects()].pop();
  const marks = [...layer.querySelectorAll('.wrendle-invisible-mark-paragraph')]
    .map((m) => m.getBoundingClientRect());
  if (!marks.some((m) => Math.abs(m.left - last.right) < 1 && m.top < last.bottom && m.bottom > last.top)) {
    failed.push(`no end mark after "${text.data.slice(-20)}"`);
  }
  const first = p.getBoundingClientRect();
  const numbers = [...layer.querySelectorAll('.wrendle-paragraph-number')]
    .map((n) => n.getBoundingClientRect());
  // A number ends where its paragraph starts (its own padding keeps it off the text).
  if (!numbers.some((n) => Math.abs(n.right - first.left) < 1 && Math.abs(n.top - first.top) < 2)) {
    failed.push(`no number beside "${text.data.slice(0, 20)}"`);
  }
}
return failed;
"""

FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0], { method: arguments[1], headers: { 'Content-Type': 'application/json' },
                      body: arguments[2] })
  .then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ error: String(e) }));
"""


class EditorTest(NavigatorHarness):
    def restart_service(self):
        import test_frame
        self.service = test_frame.LocalService(self.service.dir, self.service.port)
        self.addCleanup(self.service.close)

    def editor(self, d):
        return self.store(d, "editor") or {}

    def open_sample_document(self, d):
        self.hook(d, "t.intent('navigator.createSample')")
        d.wait_for(lambda: any(r["kind"] == "document" for r in self.rows(d)), "the sample")
        document = next(r for r in self.rows(d) if r["kind"] == "document")
        self.hook(d, "t.intent('navigator.selectDocument', arguments[0])",
                  {"documentId": document["id"], "toggle": False, "range": False})
        self.formatted(d)
        return document["id"]

    def formatted(self, d):
        # By attribute: an earlier test may have left the device in another language.
        button = "[data-testid=editor] .wrendle-editor-views button[data-view=formatted]"
        d.wait_for(lambda: d.execute(f"return !!document.querySelector('{button}')"),
                   "the editor", timeout=30)
        d.execute(f"document.querySelector('{button}').click()")
        d.wait_for(lambda: d.execute(f"return !!document.querySelector('{SURFACE} p')"),
                   "the formatted view", timeout=30)

    def paste_paragraphs(self, d, n):
        """Pastes n paragraphs at the end of the text; answers how many paragraphs it then has."""
        count = lambda: d.execute(f"return document.querySelectorAll('{SURFACE} p').length")
        d.execute(CARET_AT_END)
        d.execute(PASTE_PARAGRAPHS, n)
        d.wait_for(lambda: count() > n, "the pasted paragraphs")
        return count()

    def type(self, d, text):
        d.execute(CARET_AT_END)
        d.cmd("POST", f"/element/{d.find(SURFACE)}/value", {"text": text})

    def journalled(self, d):
        return int(d.execute("return document.querySelector('[data-testid=editor]')"
                             ".dataset.journalledSeq") or 0)

    def api(self, d, path, method="GET", body=None):
        answer = d.execute_async(FETCH, path, method, json.dumps(body) if body else None)
        self.assertNotIn("error", answer, answer)
        return answer

    def served_text(self, d, document_id):
        answer = self.api(d, f"/api/v1/documents/{document_id}")
        if answer["status"] != 200:
            return ""
        document = json.loads(answer["body"])
        return (document.get("document") or document).get("contentText") or ""

    def test_the_view_aids_are_drawn_on_the_text_they_mark(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        self.open_sample_document(d)
        self.paste_paragraphs(d, 30)
        answer = self.hook(d, "t.intent('device.set_preferences', {preferences: {"
                              "...(t.store('device') || {}).preferences, showSpaces: true, "
                              "showBlockEndMarks: true, showParagraphNumbers: true}})")
        self.assertFalse(str(answer).startswith("error"), answer)
        problems = []

        def drawn():
            problems[:] = d.execute(AIDS_DRAWN)
            return not problems

        for step in ("shown", "typed and scrolled"):
            if step != "shown":
                self.type(d, " and more words at the end")
                d.execute("document.querySelector('.wrendle-editor-surface').scrollTop -= 250")
            try:
                d.wait_for(drawn, f"the aids on the text ({step})", timeout=10)
            except AssertionError:
                self.fail(f"{step}: {problems[:5]}")

    def test_text_journalled_before_a_kill_is_offered_back_and_saved(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        document_id = self.open_sample_document(d)
        typed = " Kept through a crash."
        self.type(d, typed)
        d.wait_for(lambda: self.journalled(d) >= len(typed), "the snapshot journalled")
        os.kill(d.app_pid, signal.SIGKILL)
        d.close()

        d = self.launch(env=self.env())
        self.page_ready(d)
        self.wait_workspace(d)
        d.wait_for(lambda: self.editor(d).get("documentId") == document_id, "the same document")

        def saved_or_offered():
            if self.editor(d).get("recovered"):
                self.hook(d, "t.intent('editor.recover', arguments[0])",
                          {"documentId": document_id, "choice": "restore"})
            return typed.strip() in self.served_text(d, document_id)

        d.wait_for(saved_or_offered, "the typed text on the service", timeout=60)

    def test_a_long_chapter_scrolls_inside_the_writing_surface_and_the_frame_stays(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        self.open_sample_document(d)
        self.paste_paragraphs(d, 400)
        # The caret ends at the last pasted paragraph, scrolled into view: by the writing surface,
        # never by the whole window (which would carry the header and the navigator away) nor by
        # the centre (the editor's toolbar and status line stay in view).
        d.wait_for(lambda: d.execute("return document.querySelector('.wrendle-editor-surface')"
                                     ".scrollTop") > 1000, "the surface scrolled to the caret")
        self.assertEqual(d.execute("return document.scrollingElement.scrollTop"), 0)
        self.assertEqual(d.execute("return document.querySelector('.wrendle-centre').scrollTop"), 0)
        self.assertEqual(d.execute("return document.querySelector('.wrendle-header')"
                                   ".getBoundingClientRect().top"), 0)
        self.assertEqual(d.execute("return Math.round(document.querySelector("
                                   "'[data-testid=editor-status]').getBoundingClientRect().bottom)"),
                         d.execute("return innerHeight"))

    def test_a_layout_change_keeps_the_text_and_what_is_typed_after_it_is_saved(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        d.cmd("POST", "/window/rect", {"width": 1280, "height": 800})
        self.sign_in(d)
        document_id = self.open_sample_document(d)
        pasted = self.paste_paragraphs(d, 40)
        count = lambda: d.execute(f"return document.querySelectorAll('{SURFACE} p').length")
        # Narrow: the frame makes the editor anew in its other place.
        d.cmd("POST", "/window/rect", {"width": 700, "height": 800})
        d.wait_for(lambda: d.execute("return innerWidth") < 768, "the narrow layout")
        d.wait_for(lambda: count() == pasted, "the pasted text in the new editor")
        self.type(d, " Written after the switch.")
        d.wait_for(lambda: "Written after the switch." in self.served_text(d, document_id) and
                   "Paragraph 40:" in self.served_text(d, document_id),
                   "both texts on the service", timeout=60)

    def test_typing_while_the_service_is_gone_is_kept_and_sent_when_it_returns(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        document_id = self.open_sample_document(d)
        self.service.close()
        typed = " Written on the train."
        self.type(d, typed)
        d.wait_for(lambda: self.editor(d).get("parked"), "the text parked on the device",
                   timeout=30)
        d.wait_for(lambda: self.visible(d, "offline-badge"), "Saved on this device")
        status = self.store(d, "saveStatus") or {}
        self.assertNotEqual(status.get("status"), "error", status)

        self.restart_service()
        d.execute("window.dispatchEvent(new Event('focus'))")
        d.wait_for(lambda: typed.strip() in self.served_text(d, document_id),
                   "the parked text sent", timeout=60)
        d.wait_for(lambda: not self.editor(d).get("parked"), "the badge gone", timeout=30)

    def test_a_connector_write_while_typing_keeps_both_versions(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        document_id = self.open_sample_document(d)
        token = json.loads(self.api(d, "/api/v1/connector/token", "POST", {})["body"])
        theirs = "The assistant's own paragraph."
        request = urllib.request.Request(
            f"{self.service.origin}/connector/v1/documents/{document_id}/content",
            method="PUT", headers={"Authorization": f"Bearer {token['connectorToken']}",
                                   "Content-Type": "application/json"},
            data=json.dumps({"client": "Claude", "contentText": theirs, "contentJson": {
                "type": "doc", "content": [{"type": "paragraph",
                                            "content": [{"type": "text", "text": theirs}]}]}})
            .encode())
        typed = " Mine, typed meanwhile."
        self.type(d, typed)
        with urllib.request.urlopen(request, timeout=10) as answer:
            self.assertEqual(answer.status, 200)
        d.wait_for(lambda: self.editor(d).get("conflict"), "the conflict dialog", timeout=30)
        d.execute("document.querySelector('[role=dialog] button[data-answer=keep]').click()")
        d.wait_for(lambda: any(r["title"].startswith("Conflict (") for r in self.rows(d)),
                   "the conflict copy listed", timeout=30)
        copy = next(r for r in self.rows(d) if r["title"].startswith("Conflict ("))
        d.wait_for(lambda: typed.strip() in self.served_text(d, copy["id"]),
                   "the author's text in the copy", timeout=30)
        self.assertEqual(self.served_text(d, document_id).strip(), theirs,
                         "the original keeps the connector's text")


if __name__ == "__main__":
    unittest.main()
