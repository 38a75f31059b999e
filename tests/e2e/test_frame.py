"""End-to-end: the frame an author sees, against the real local service.

The service runs on 127.0.0.1 with its data in the test's temporary root; the app's sign-in page
is completed by signin_browser.py, the browser WRENDLE_BROWSER names. The refresh token lives in
the private keyring of tools/test-env.sh.
"""
import base64
import os
import subprocess
import sys
import tempfile
import time
import unittest

import test_window
from webdriver import png_pixel

SERVICE = os.environ.get("WRENDLE_SERVICE_BIN", "build/bin/wrendle-service")
HERE = os.path.dirname(os.path.abspath(__file__))
EMAIL = "ada@example.org"
PASSWORD = "correct horse battery"
NAME = "Ada Lovelace"
KEYRING_SERVICE = "com.varnholme.wrendle.desktop"


class LocalService:
    """wrendle-service on a free loopback port with a data directory of its own."""

    def __init__(self, data_dir=None, port=0):
        """A new service, or (data_dir, port) the same one started again after close()."""
        self.dir = data_dir or tempfile.mkdtemp(prefix="wrendle-service-",
                                                dir=os.environ.get("WRENDLE_TEST_ROOT"))
        self.log = open(os.path.join(self.dir, "service.log"), "a+")
        self.proc = subprocess.Popen(
            [SERVICE, "--data-dir", self.dir, "--host", "127.0.0.1", "--port", str(port)],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if "listening on" not in line:
            self.close()
            raise RuntimeError(f"wrendle-service did not start: {line!r}")
        self.origin = "http://" + line.split("listening on ")[1].split()[0]
        self.port = int(self.origin.rsplit(":", 1)[1])

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc.stdout.close()
        self.log.close()


def keyring_holds_token():
    found = subprocess.run(
        ["secret-tool", "lookup", "service", KEYRING_SERVICE, "account", "production"],
        capture_output=True, text=True)
    return found.returncode == 0 and found.stdout != ""


class FrameHarness(test_window.WindowHarness):
    def setUp(self):
        self.root = os.environ.get("WRENDLE_TEST_ROOT")
        if not self.root:
            raise unittest.SkipTest("needs tools/test-env.sh (temporary XDG directories, keyring)")
        self.service = LocalService()
        self.addCleanup(self.service.close)
        self.opened_file = os.path.join(self.root, "signin-opened.txt")
        if os.path.exists(self.opened_file):
            os.remove(self.opened_file)

    def env(self, **extra):
        browser = f"{sys.executable} {os.path.join(HERE, 'signin_browser.py')}"
        return dict(os.environ, WRENDLE_SERVICE_ORIGIN=self.service.origin,
                    WRENDLE_BROWSER=browser, WRENDLE_TEST_EMAIL=EMAIL,
                    WRENDLE_TEST_PASSWORD=PASSWORD, WRENDLE_TEST_NAME=NAME, **extra)

    def sign_in_opened(self):
        try:
            with open(self.opened_file) as f:
                return f.read().split()
        except OSError:
            return []

    def visible(self, d, testid):
        return d.execute(f"return !!document.querySelector('[data-testid={testid}]')")

    def wait_workspace(self, d):
        d.wait_for(lambda: self.visible(d, "navigator") and not self.visible(d, "splash"),
                   "the workspace with the splash gone", timeout=60)

    def sign_in(self, d):
        d.wait_for(lambda: self.visible(d, "sign-in"), "the sign-in screen")
        d.click(d.find("[data-testid=sign-in]"))
        self.wait_workspace(d)

    def set_window_width(self, d, width):
        d.cmd("POST", "/window/rect", {"width": width, "height": 800})
        d.wait_for(lambda: d.execute("return window.innerWidth") <= width, f"a {width}px window")


class SignInTest(FrameHarness):
    def test_signs_in_stays_signed_in_across_launches_and_signs_out(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.assertTrue(self.visible(d, "splash") or self.visible(d, "sign-in"))
        self.sign_in(d)
        self.assertEqual(len(self.sign_in_opened()), 1)
        self.assertTrue(self.sign_in_opened()[0].startswith(self.service.origin + "/oauth/authorize?"))
        self.assertTrue(keyring_holds_token())
        # No project yet: the empty editor offers to start one or to explore the sample.
        self.assertEqual(d.execute(
            "return document.querySelectorAll('.wrendle-centre .wrendle-empty-editor button').length"),
            2, "an empty workspace")
        # The page's own /api/v1/ reaches the service with the author's token, which the page
        # never sees.
        answer = d.execute_async(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/v1/workspace').then(async (r) => done([r.status, await r.json()]),"
            " (e) => done(['failed', String(e)]));")
        self.assertEqual(answer[0], 200, answer)
        self.assertIsInstance(answer[1].get("projects"), list)
        d.click(d.find("[data-testid=account-button]"))
        shown = "return document.querySelector(arguments[0]).textContent"
        self.assertEqual(d.execute(shown, "[data-testid=account-name]"), NAME)
        self.assertEqual(d.execute(shown, "[data-testid=account-email]"), EMAIL)
        d.close()

        # Started again: the splash, then the workspace, without the browser.
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.assertTrue(self.visible(d, "splash"))
        self.wait_workspace(d)
        self.assertEqual(len(self.sign_in_opened()), 1, "no second sign-in")

        d.click(d.find("[data-testid=account-button]"))
        d.click(d.find("[data-testid=sign-out]"))
        d.wait_for(lambda: self.visible(d, "sign-in"), "the sign-in screen after sign-out")
        self.assertFalse(keyring_holds_token(), "sign-out clears the keyring")
        refused = d.execute_async(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/v1/workspace').then((r) => done(['answered', r.status]),"
            " (e) => done(['failed', String(e)]));")
        self.assertEqual(refused,
                         ["failed", "Not signed in: /api/v1/workspace needs a Wrendle session."])


class LayoutTest(FrameHarness):
    def test_layouts_theme_and_language(self):
        d = self.launch(env=self.env())
        self.page_ready(d)
        self.sign_in(d)

        with self.subTest("wide: the five-column grid with its header"):
            self.set_window_width(d, 1280)
            self.assertTrue(d.execute("return !!document.querySelector('.wrendle-workspace')"))
            self.assertTrue(d.execute("return !!document.querySelector('.wrendle-header')"))

        with self.subTest("narrow: one column with its top bar"):
            self.set_window_width(d, 700)
            d.wait_for(lambda: d.execute("return !!document.querySelector('.wrendle-narrow-bar')"),
                       "the narrow top bar")
            self.assertFalse(d.execute("return !!document.querySelector('.wrendle-workspace')"))
            self.set_window_width(d, 1280)
            d.wait_for(lambda: d.execute("return !!document.querySelector('.wrendle-workspace')"),
                       "the grid again")

        with self.subTest("a language switch redraws the header without a reload"):
            d.execute("window.__sameDocument = true; return true")
            label = "return document.querySelector('.wrendle-theme-control').getAttribute('aria-label')"
            self.assertEqual(d.execute(label), "Theme mode")
            d.click(d.find(".wrendle-navigator-foot .wrendle-language-button"))
            d.click(d.find(".wrendle-language-menu li:nth-child(5) button"))  # Deutsch
            d.wait_for(lambda: d.execute(label) == "Designmodus", "the German header")
            self.assertTrue(d.execute("return window.__sameDocument === true"), "no reload")
            d.wait_for(lambda: (self.store(d, "device") or {}).get("language") == "de",
                       "the language kept by the core")

        with self.subTest("the dark theme is kept and applied before the first paint"):
            d.click(d.find(".wrendle-theme-control button:nth-child(2)"))  # Dark mode
            d.wait_for(lambda: (self.store(d, "device") or {}).get("themeMode") == "dark",
                       "the theme kept by the core")
            d.close()
            d = self.launch(env=self.env())
            self.page_ready(d)
            first = d.execute("return window.__WRENDLE_TEST__.firstScript")
            self.assertTrue(first["dark"], first)
            self.assertEqual(first["background"], "rgb(27, 26, 24)")
            # A screenshot while the splash is up: the page is dark.
            shot = base64.b64decode(d.cmd("GET", "/screenshot"))
            r, g, b = png_pixel(shot, 10, 10)
            self.assertLess(max(r, g, b), 60, (r, g, b))
            self.wait_workspace(d)
            self.assertEqual(d.execute(label), "Designmodus", "the language came back too")


class WindowStateTest(test_window.WindowHarness):
    def test_size_and_position_are_remembered(self):
        d = self.launch()
        self.page_ready(d)
        d.cmd("POST", "/window/rect", {"x": 40, "y": 30, "width": 1000, "height": 700})
        d.wait_for(lambda: d.cmd("GET", "/window/rect")["width"] == 1000, "the new size")
        d.close()
        d = self.launch()
        self.page_ready(d)
        rect = d.cmd("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (1000, 700))
        self.assertEqual((rect["x"], rect["y"]), (40, 30))


if __name__ == "__main__":
    unittest.main(verbosity=2)
