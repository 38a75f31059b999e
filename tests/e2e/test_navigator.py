"""End-to-end: the navigator in the real window against the real local service."""
import os
import signal
import subprocess
import unittest

from test_frame import FrameHarness

CTRL_N = ("window.dispatchEvent(new KeyboardEvent('keydown',"
          " { key: 'n', ctrlKey: true, bubbles: true }))")


class NavigatorHarness(FrameHarness):
    def navigator(self, d):
        return self.store(d, "navigator") or {}

    def rows(self, d):
        listing = self.navigator(d).get("listing") or {}
        return listing.get("rows") or []


class NavigatorTest(NavigatorHarness):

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


class OfflineTest(NavigatorHarness):
    """Changes made while the service is down are kept on the device and arrive once it is back,
    also when the app was killed in between."""

    def offline_store(self, d):
        return self.store(d, "offline") or {}

    def restart_service(self):
        import test_frame
        self.service = test_frame.LocalService(self.service.dir, self.service.port)
        self.addCleanup(self.service.close)

    def start_project(self, d):
        self.hook(d, "t.intent('navigator.createProject', arguments[0])",
                  {"name": "Offline Tales", "kind": "fiction", "brief": ""})
        d.wait_for(lambda: self.navigator(d).get("listing") is not None, "the project selected")

    def test_created_and_renamed_offline_arrive_under_the_real_id(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        self.start_project(d)

        self.service.close()
        d.execute(CTRL_N)
        d.wait_for(lambda: len(self.rows(d)) == 1, "the document made offline listed")
        local = self.rows(d)[0]["id"]
        self.assertTrue(local.startswith("local:"), local)
        self.assertEqual(self.rows(d)[0]["title"], "New document")
        self.hook(d, "t.intent('navigator.rename', arguments[0])", {"id": local, "title": "Prologue"})
        d.wait_for(lambda: self.rows(d)[0]["title"] == "Prologue", "the rename shown at once")
        d.wait_for(lambda: self.visible(d, "offline-badge"), "Saved on this device")

        self.restart_service()
        d.execute("window.dispatchEvent(new Event('focus'))")
        d.wait_for(lambda: self.rows(d) and not self.rows(d)[0]["id"].startswith("local:"),
                   "the document under its real id", timeout=60)
        row = self.rows(d)[0]
        self.assertEqual(row["title"], "Prologue")
        self.assertEqual(self.navigator(d)["selection"]["documentId"], row["id"],
                         "the selection follows the real id")
        d.wait_for(lambda: not self.visible(d, "offline-badge"), "the badge gone", timeout=20)
        self.assertEqual(len(self.rows(d)), 1, "nothing made twice")

    def test_changes_queued_when_the_app_is_killed_replay_on_the_next_start(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)
        self.start_project(d)
        self.service.close()
        d.execute(CTRL_N)
        d.wait_for(lambda: len(self.rows(d)) == 1, "the document made offline listed")
        d.wait_for(lambda: (self.offline_store(d).get("pendingCount") or 0) >= 1,
                   "the change kept on the device")
        os.kill(d.app_pid, signal.SIGKILL)
        d.close()

        self.restart_service()
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.wait_workspace(d)
        d.wait_for(lambda: len(self.rows(d)) == 1 and not self.rows(d)[0]["id"].startswith("local:"),
                   "the kept document replayed to the service", timeout=60)
        answer = d.execute_async(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/v1/workspace').then(async (r) => done(await r.json()), (e) => done(String(e)));")
        titles = [doc["title"] for doc in answer["projects"][0]["documents"]
                  if doc["nodeKind"] == "document" and doc["title"] not in ("Project Brief",)]
        self.assertEqual(len(titles), 1, titles)
