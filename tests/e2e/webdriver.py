"""A small WebDriver client for driving the real Wrendle window through WebKitWebDriver.

Only the standard library: the protocol is plain JSON over HTTP on loopback.
"""
import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """Starts WebKitWebDriver, opens a session on the app binary, and talks to it."""

    def __init__(self, binary, args=("--automation",), env=None, timeout=60):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.timeout = timeout
        # The driver and the app it starts write here; a pipe nobody reads would fill up and
        # stall them both.
        self.log = tempfile.NamedTemporaryFile(prefix="wrendle-webdriver-", suffix=".log",
                                               delete=False)
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env or os.environ.copy(),
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        self._wait_ready()
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
                }
            }
        }
        try:
            value = self._request("POST", "/session", caps)
        except Exception as e:
            self.close()
            raise WebDriverError(f"no session: {e}\n--- driver and app log ---\n{self.log_text()}")
        self.session = value["sessionId"]
        self.app_pid = self._app_pid()

    @staticmethod
    def _app_pid():
        """The app writes its pid into the lock of its data directory."""
        data = os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share"))
        try:
            with open(os.path.join(data, "wrendle", "instance.lock")) as f:
                return int(f.read().strip() or 0) or None
        except (OSError, ValueError):
            return None

    def _wait_ready(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            try:
                self._request("GET", "/status", timeout=2)
                return
            except Exception:
                if self.proc.poll() is not None:
                    raise WebDriverError("WebKitWebDriver exited:\n" + self.log_text())
                time.sleep(0.05)
        raise WebDriverError("WebKitWebDriver did not start")

    def log_text(self):
        """What the driver and the app wrote so far (the tail, for failure messages)."""
        try:
            with open(self.log.name, errors="replace") as f:
                return f.read()[-20000:]
        except OSError:
            return ""

    def _request(self, method, path, body=None, timeout=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}")

    def cmd(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    # Commands used by the tests.
    def url(self):
        return self.cmd("GET", "/url")

    def page_url(self, what="the page's URL", timeout=30):
        """Waits for the window's page: before it, the shell shows a blank warm-up document
        (about:blank) that starts WebKit's processes early."""
        return self.wait_for(lambda: (u := self.url()) != "about:blank" and u, what, timeout)

    def title(self):
        return self.cmd("GET", "/title")

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        value = self.cmd("POST", "/element", {"using": "css selector", "value": css})
        return value[ELEMENT_KEY]

    def click(self, element):
        self.cmd("POST", f"/element/{element}/click", {})

    def text(self, element):
        return self.cmd("GET", f"/element/{element}/text")

    def wait_for(self, predicate, what, timeout=30):
        """Polls predicate() until it answers something truthy; fails with `what` otherwise."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = predicate()
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what} (last: {last!r})")

    def _end_app(self, timeout=15):
        """The app quits when its session ends; one that does not is ended so the next test
        starts clean."""
        pid = getattr(self, "app_pid", None)
        if not pid:
            return
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def close(self):
        try:
            if getattr(self, "session", None):
                self._request("DELETE", f"/session/{self.session}", timeout=20)
        except Exception:
            pass
        finally:
            self.session = None
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
            self._end_app()
            self.log.close()
            try:
                os.unlink(self.log.name)
            except OSError:
                pass


def png_pixel(png, x, y):
    """The (r, g, b) of one pixel of an 8-bit RGB or RGBA PNG (what WebDriver screenshots are)."""
    import struct
    import zlib

    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, data, width, channels = 8, b"", 0, 0
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        chunk = png[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("only 8-bit RGB and RGBA screenshots are read")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            data += chunk
    raw = zlib.decompress(data)
    stride = width * channels
    previous = bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        previous = line
    return tuple(previous[x * channels:x * channels + 3])
