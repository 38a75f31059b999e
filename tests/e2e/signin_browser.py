#!/usr/bin/env python3
"""The browser of end-to-end sign-ins: the app hands it the sign-in address (WRENDLE_BROWSER),
and it completes wrendle-service's sign-in page (the first-run page when the service has no
account yet) the way an author would, then follows the redirect to the app's loopback listener.

usage: signin_browser.py URL   (account from WRENDLE_TEST_EMAIL, _PASSWORD and _NAME)
Each address it is given is appended to $WRENDLE_TEST_ROOT/signin-opened.txt.
"""
import html.parser
import http.cookiejar
import os
import sys
import urllib.parse
import urllib.request


class HiddenFields(html.parser.HTMLParser):
    """The form's hidden inputs, by name."""

    def __init__(self):
        super().__init__()
        self.fields = {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("type") == "hidden" and a.get("name"):
            self.fields[a["name"]] = a.get("value") or ""


def main(url):
    root = os.environ.get("WRENDLE_TEST_ROOT")
    if root:
        with open(os.path.join(root, "signin-opened.txt"), "a") as f:
            f.write(url + "\n")
    jar = http.cookiejar.CookieJar()
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
    with opener.open(url, timeout=30) as page:
        parser = HiddenFields()
        parser.feed(page.read().decode("utf-8", "replace"))
    form = dict(parser.fields)
    form["email"] = os.environ["WRENDLE_TEST_EMAIL"]
    form["password"] = os.environ["WRENDLE_TEST_PASSWORD"]
    if form.get("action") == "setup":
        form["name"] = os.environ.get("WRENDLE_TEST_NAME", "Test Author")
    action = urllib.parse.urljoin(url, "/oauth/authorize")
    body = urllib.parse.urlencode(form).encode()
    # The answer redirects to the app's listener, which shows its own closing page.
    with opener.open(urllib.request.Request(action, data=body, method="POST"), timeout=30) as done:
        done.read()


if __name__ == "__main__":
    main(sys.argv[1])
