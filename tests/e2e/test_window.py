"""End-to-end tests of the real window: the app under WebKitWebDriver, on Xvfb when headless."""
import functools
import http.server
import os
import socket
import subprocess
import threading
import unittest
import urllib.request

from webdriver import Driver, WebDriverError, free_port

BINARY = os.environ.get("WRENDLE_BIN", "build/bin/wrendle")
UI_DIST = os.environ.get("WRENDLE_UI_DIST", "build/release/ui-dist")


def hold_port(port):
    """Listens on 127.0.0.1:port the way another program would."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


class StaticServer:
    """Serves the page build from a plain HTTP server, as a development server would."""

    def __init__(self, host, directory):
        handler = functools.partial(_QuietHandler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer((host, 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class WindowHarness(unittest.TestCase):
    """Launching the window and reaching the page's test hook (installed only under automation),
    for the test classes here and in the other e2e modules."""

    def launch(self, env=None):
        driver = Driver(BINARY, env=env)
        self.addCleanup(driver.close)
        return driver

    def page_ready(self, driver):
        driver.wait_for(lambda: driver.execute(
            "return !!window.__WRENDLE_TEST__ && "
            "document.getElementById('root').childElementCount > 0"), "the page's first screen")

    def hook(self, driver, call, *args):
        """Runs `call` (an expression on the hook `t` giving a promise) and answers its value,
        or "error: <text>" when it fails."""
        return driver.execute_async(
            "const done = arguments[arguments.length - 1]; const t = window.__WRENDLE_TEST__;"
            f"Promise.resolve().then(() => {call})"
            ".then(done, (e) => done('error: ' + (e && e.message ? e.message : e)));", *args)

    def check_shell(self, driver):
        """The page's own origin fetched through the shell's HTTP client: "HTTP <status>"."""
        return self.hook(driver, "t.checkShell()")

    def store(self, driver, name):
        return driver.execute("return window.__WRENDLE_TEST__.store(arguments[0]) ?? null", name)


class WindowTest(WindowHarness):
    def test_opens_on_the_first_preferred_port_and_round_trips_through_the_bridge(self):
        d = self.launch()
        self.assertEqual(d.page_url("the start URL"), "http://127.0.0.1:5274/")
        self.page_ready(d)
        self.assertEqual(d.title(), "Wrendle")
        self.assertTrue(d.execute("return document.documentElement.classList.contains('wrendle-native')"))
        self.assertEqual(self.check_shell(d), "HTTP 200")

    def test_core_intent_answers_after_its_patch(self):
        d = self.launch()
        self.page_ready(d)
        d.wait_for(lambda: self.store(d, "app"), "the app store")
        ping = "t.intent('app.ping').then((n) => [n, t.store('app').pings])"
        # Each answer arrives once the page's store already shows it.
        for expected in (1, 2):
            self.assertEqual(self.hook(d, ping), [expected, expected])
        # A reload starts a new page generation with stores of its own.
        d.cmd("POST", "/refresh", {})
        d.wait_for(lambda: (self.store(d, "app") or {}).get("generation") == 2,
                   "the second page generation")
        self.assertEqual(self.store(d, "app")["pings"], 0)
        self.assertEqual(self.hook(d, ping), [1, 1])

    def test_falls_back_to_the_next_port_when_5274_is_held(self):
        held = hold_port(5274)
        self.addCleanup(held.close)
        d = self.launch()
        self.assertEqual(d.page_url("the start URL"), "http://127.0.0.1:5275/")
        self.page_ready(d)
        self.assertEqual(self.check_shell(d), "HTTP 200")

    def test_dev_url_is_loaded_instead_and_its_commands_are_accepted(self):
        server = StaticServer("127.0.0.1", UI_DIST)
        self.addCleanup(server.close)
        url = f"http://localhost:{server.port}/"
        env = dict(os.environ, SHELL_DEV_URL=url)
        d = self.launch(env=env)
        self.assertEqual(d.page_url("the dev URL"), url)
        self.page_ready(d)
        self.assertEqual(self.check_shell(d), "HTTP 200")
        # No asset server was started: the first preferred port is still free.
        probe = hold_port(5274)
        probe.close()

    def test_a_browser_sign_in_reaches_the_page_through_the_relay(self):
        d = self.launch()
        self.page_ready(d)
        port = d.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__SHELL_INTERNALS__.invoke('begin_sign_in', {}).then(done, (e) => done('error: ' + e));")
        self.assertEqual(port, 5280)
        d.execute("window.__signIn = window.__SHELL_INTERNALS__.invoke('await_sign_in', {})"
                  ".then((q) => 'query: ' + q, (e) => 'error: ' + e); return true")
        # The browser comes back to the listener with the provider's answer.
        with urllib.request.urlopen(
                f"http://127.0.0.1:{port}/callback?code=abc123&state=xyz", timeout=30) as answer:
            self.assertEqual(answer.status, 200)
            self.assertIn("text/html", answer.headers["Content-Type"])
        got = d.execute_async("const done = arguments[arguments.length - 1];"
                              "window.__signIn.then(done);")
        self.assertEqual(got, "query: code=abc123&state=xyz")

    def test_a_second_launch_on_the_same_data_directory_is_refused(self):
        d = self.launch()
        self.page_ready(d)
        second = subprocess.run([BINARY], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(second.returncode, 0)
        self.assertIn("already running", second.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)


class StartupFailureTest(unittest.TestCase):
    """Start-up failures stop the process with status 101 and one line on standard error."""

    def run_app(self, args=(), **env):
        return subprocess.run([BINARY, *args], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, **env))

    def test_failures_stop_with_one_line(self):
        cases = [
            ("unknown argument", ["--no-such-flag"], {}, "unknown argument --no-such-flag"),
            ("invalid SHELL_DEV_URL", [], {"SHELL_DEV_URL": "not a url"},
             "SHELL_DEV_URL is not a valid URL"),
        ]
        for label, args, env, text in cases:
            with self.subTest(label):
                done = self.run_app(args, **env)
                self.assertEqual(done.returncode, 101, done.stderr)
                lines = [l for l in done.stderr.splitlines() if l.startswith("wrendle:")]
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(text, lines[0])
