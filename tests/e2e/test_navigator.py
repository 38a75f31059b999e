"""End-to-end: the navigator in the real window against the real local service."""
import subprocess
import unittest

from test_frame import FrameHarness

CTRL_N = ("window.dispatchEvent(new KeyboardEvent('keydown',"
          " { key: 'n', ctrlKey: true, bubbles: true }))")


class NavigatorTest(FrameHarness):
    def navigator(self, d):
        return self.store(d, "navigator") or {}

    def rows(self, d):
        listing = self.navigator(d).get("listing") or {}
        return listing.get("rows") or []

    def test_start_a_project_create_documents_and_trash_one_with_undo(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        # The empty editor offers to start a project; the dialog creates it with its Brief.
        d.click(d.find(".wrendle-empty-editor button"))
        name = d.find(".wrendle-new-project input")
        d.cmd("POST", f"/element/{name}/value", {"text": "Salt Roads"})
        d.click(d.find(".wrendle-new-project button[type=submit]"))
        d.wait_for(lambda: [p["name"] for p in self.navigator(d).get("projects", [])] == ["Salt Roads"],
                   "the new project in the Library")
        nav = self.navigator(d)
        self.assertEqual(nav["selection"]["projectId"], nav["projects"][0]["id"])
        self.assertEqual(nav["tree"]["brief"], "empty")
        self.assertEqual(len(nav["tree"]["systemFolders"]), 4)

        # Ctrl+N twice: two documents, the second selected.
        d.execute(CTRL_N)
        d.wait_for(lambda: len(self.rows(d)) == 1, "the first document listed")
        d.execute(CTRL_N)
        d.wait_for(lambda: len(self.rows(d)) == 2, "the second document listed")
        second = self.rows(d)[1]["id"]
        d.wait_for(lambda: self.navigator(d)["selection"]["documentId"] == second,
                   "the new document selected")
        self.assertEqual(d.execute("return document.querySelectorAll("
                                   "'.wrendle-nav-document[aria-current=true]').length"), 1)
        if self.screenshots:
            subprocess.run(["import", "-window", "root", "/tmp/wrendle-navigator.png"], check=False)

        # Delete on the focused row trashes it; the notice's Undo brings it back.
        d.execute("document.querySelector('.wrendle-nav-document[aria-current=true]').focus();"
                  "document.activeElement.dispatchEvent(new KeyboardEvent('keydown',"
                  " { key: 'Delete', bubbles: true }))")
        d.wait_for(lambda: len(self.rows(d)) == 1, "the trashed document gone")
        d.wait_for(lambda: self.navigator(d).get("notice"), "the undo notice")
        d.click(d.find(".wrendle-undo-notice button"))
        d.wait_for(lambda: len(self.rows(d)) == 2, "the document restored")

    screenshots = False


if __name__ == "__main__":
    unittest.main()
