"""End-to-end: the main window keeps the shell's own page.

Navigations to other origins and new-window requests go to the system browser, which here is a
stand-in registered as the desktop's handler for web addresses: it writes each address it is
given to a file.
"""
import os
import stat
import time
import unittest

import test_window
from test_window import StaticServer, UI_DIST


def install_fake_browser():
    """Registers the stand-in browser in this test session's XDG directories (never the real
    ones: tools/test-env.sh points them at a temporary root)."""
    root = os.environ.get("WRENDLE_TEST_ROOT")
    if not root:
        raise unittest.SkipTest("needs tools/test-env.sh (temporary XDG directories)")
    opened = os.path.join(root, "browser-opened.txt")
    script = os.path.join(root, "fake-browser")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
    apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "wrendle-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(os.environ["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n"
                "x-scheme-handler/http=wrendle-test-browser.desktop\n"
                "x-scheme-handler/https=wrendle-test-browser.desktop\n")
    return opened


class NavigationTest(test_window.WindowHarness):
    def setUp(self):
        self.opened_file = install_fake_browser()
        if os.path.exists(self.opened_file):
            os.remove(self.opened_file)

    def opened(self):
        try:
            with open(self.opened_file) as f:
                return f.read().split()
        except OSError:
            return []

    def wait_opened(self, url):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if url in self.opened():
                return
            time.sleep(0.05)
        self.fail(f"the browser was not given {url}; it got {self.opened()}")

    def assert_still_on_the_page(self, d, start):
        self.assertEqual(d.url(), start)
        self.assertEqual(len(d.cmd("GET", "/window/handles")), 1)
        self.assertEqual(self.check_shell(d), "HTTP 200")

    def test_a_navigation_elsewhere_goes_to_the_browser_and_the_window_stays(self):
        other = StaticServer("127.0.0.1", UI_DIST)  # our page's files, at another port
        self.addCleanup(other.close)
        d = self.launch()
        start = d.page_url("the start URL")
        self.page_ready(d)
        cases = [
            ("an outside address", "https://outside.example/docs?x=1"),
            ("another loopback port", f"http://127.0.0.1:{other.port}/"),
        ]
        for label, url in cases:
            with self.subTest(label):
                d.execute("window.location.href = arguments[0]; return true", url)
                self.wait_opened(url)
                self.assert_still_on_the_page(d, start)

    def test_new_windows_open_in_the_browser(self):
        d = self.launch()
        start = d.page_url("the start URL")
        self.page_ready(d)
        url = "https://outside.example/new-window?"
        # The page's own link handling opens links in the browser through open_url; the shell's
        # rule must hold without it, so a form that targets a new window is submitted with a
        # real click.
        d.execute("const f = document.createElement('form'); f.method = 'get';"
                  "f.action = arguments[0]; f.target = '_blank';"
                  "const b = document.createElement('button'); b.type = 'submit';"
                  "b.id = 'new-window'; b.textContent = 'new window'; f.appendChild(b);"
                  # Above the splash, which covers the page while it is up.
                  "f.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2000';"
                  "document.body.prepend(f); return true", url)
        d.click(d.find("#new-window"))
        self.wait_opened(url)
        self.assert_still_on_the_page(d, start)

    def test_a_page_that_is_not_the_shells_is_refused(self):
        # A blank page is the one other page the window may show; it gets the bridge object
        # injected like every top-level page, and its commands are refused.
        d = self.launch()
        self.page_ready(d)
        call = ("const done = arguments[arguments.length - 1];"
                "window.__SHELL_INTERNALS__.invoke('write_log', {level: 3, message: 'x'})"
                ".then(() => done('accepted'), (e) => done('refused: ' + e));")
        self.assertEqual(d.execute_async(call), "accepted")
        d.execute("window.location.href = 'about:blank'; return true")
        d.wait_for(lambda: d.url() == "about:blank", "the blank page")
        answer = d.execute_async(call)
        self.assertTrue(answer.startswith("refused: "), answer)
        self.assertIn("may not call the shell", answer)


if __name__ == "__main__":
    unittest.main(verbosity=2)
