#!/usr/bin/env python3
"""The device view in a real browser: headless Chromium opens the page of a
client started against the local service and uses it like a person.

  device_view_browser_test.py --case CASE [--case CASE ...] --client PARLIX --service PARLIX_SERVICE
                              --bundle DIR --generated-bundle DIR --album DIR --world FILE
                              [--camera DIR] [--build-dir DIR] [--out DIR]

Several cases run one after another in the same one or two browsers, each
with a service and clients of its own; each case's name, its end ("passed"
or "FAILED") and its time are printed, and the run fails if any case did.

Every client starts with the demo album (--album) in its photo library, its
call module switched on and the settings scripts/run writes
(scripts/client_settings.py). The run-call
case starts both clients through scripts/run itself (--no-build, the programs
of --build-dir) and calls from one to the other. The meal-publish case's
service approves a new meal invitation a few seconds after it was published
(--review-meals-after), as no one reviews it here.

The first-look case writes a PNG of every step and one contact sheet of them
all into first-look/ of --out, and fails when any frame drew a bundle picture's placeholder;
the friends-timeline case does the same for each of its two clients in
friends-timeline/a/ and friends-timeline/b/, the person-page case in
person-page/a/ and person-page/b/, and the third-walk case for its three in
third-walk/a/, b/ and c/. Every client's camera sees the pictures of
--camera (the build's demo-camera/), as scripts/run gives them.

Exit 77 (a skip for ctest) only where Chromium cannot start, and never with
CI=true: there a browser that cannot start is a failure.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.request

SKIP = 77
SCREEN_WIDTH = 320
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import client_settings  # noqa: E402  the settings scripts/run writes

# A sanitizer build runs several times slower: its tree sets this factor and
# every wait for the client or the browser scales with it (1 in the normal build).
TIME_SCALE = float(os.environ.get("PARLIX_TIME_SCALE") or "1")

# PARLIX_BROWSER_TRACE=1 prints every wait of over half a second and the
# start of services and clients, with the seconds since the case began.
TRACE = bool(os.environ.get("PARLIX_BROWSER_TRACE"))
CASE_STARTED = [time.time()]


def trace(what, took):
    if TRACE and took >= 0.5:
        print("  %6.1f s  %5.1f s  %s" % (time.time() - CASE_STARTED[0], took, what), flush=True)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def skip(message):
    print("SKIPPED: " + message)
    sys.exit(SKIP)


def cannot_start_browser(message):
    """A skip on a developer's machine without Chromium; a failure in CI, where it must run."""
    if os.environ.get("CI") == "true":
        fail(message + " (CI=true: the browser cases must run)")
    skip(message)


def wait_for_line(path, pattern, proc, seconds=30):
    deadline = time.time() + seconds * TIME_SCALE
    regex = re.compile(pattern)
    while time.time() < deadline:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = regex.search(line)
                    if m:
                        return m
        except FileNotFoundError:
            pass
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    with open(path, encoding="utf-8", errors="replace") as f:
        fail("no line matching %r from %s; it wrote:\n%s" % (pattern, proc.args[0], f.read()))


def http(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10 * TIME_SCALE) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def thread_stacks(pid):
    # What a process that will not stop is waiting on, when gdb is there.
    if not shutil.which("gdb"):
        return ""
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 30"],
                             capture_output=True, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return ""
    return "; its threads:\n" + "\n".join(l for l in out.splitlines() if l.startswith(("#", "Thread")))


def stop_processes(procs):
    """SIGTERM to all at once (each goes through its close path alone), then
    waits for each."""
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p in procs:
        try:
            p.wait(timeout=15 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            stacks = thread_stacks(p.pid)
            p.kill()
            fail("%s did not stop on SIGTERM%s" % (p.args[0], stacks))


class Service:
    """One local service that every client of a run joins."""

    def __init__(self, args, work, extra_args=()):
        self.args = args
        self.work = work
        self.extra_args = list(extra_args)
        self.proc = None

    def start(self):
        a = self.args
        service_log = os.path.join(self.work, "service.log")
        key_file = os.path.join(self.work, "gateway-key.pem")
        relay_cookie = client_settings.new_relay_cookie()
        # The store's receipt key, as scripts/run makes it: the service gets the public half.
        store_key, store_public = (os.path.join(self.work, n) for n in ("store-key.pem", "store-public.pem"))
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", store_key], check=True)
        subprocess.run(["openssl", "pkey", "-in", store_key, "-pubout", "-out", store_public], check=True)
        self.proc = subprocess.Popen([a.service, "--data", os.path.join(self.work, "service"),
                                      "--public-key-out", key_file, "--relay-cookie", str(relay_cookie),
                                      "--receipt-key", store_public] + self.extra_args,
                                     stdout=open(service_log, "w"), stderr=subprocess.STDOUT)
        # The statistics endpoints are the last part to print where they listen.
        wait_for_line(service_log, r"^statistics listening on ", self.proc)
        with open(service_log, encoding="utf-8", errors="replace") as f:
            addresses = client_settings.service_addresses(f.read())
        if not addresses:
            fail("the service log does not name all its addresses")
        with open(key_file, encoding="utf-8") as f, open(store_key, encoding="utf-8") as k:
            self.settings = client_settings.service_settings(addresses, f.read(), relay_cookie, k.read())


class Browser:
    """One headless Chromium, kept for the cases that follow (it takes seconds
    to start); each case gets it on a blank page without cookies."""

    def __init__(self):
        self.driver = None

    def start(self):
        if self.driver:
            return self.driver
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError as e:
            cannot_start_browser("Chromium cannot start: python3-selenium is missing (%s)" % e)
        chromium = shutil.which("chromium")
        chromedriver = shutil.which("chromedriver")
        if not chromium or not chromedriver:
            cannot_start_browser("Chromium cannot start: chromium or chromium-driver is not installed")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=800,900", "--no-first-run", "--no-default-browser-check"):
            options.add_argument(flag)
        try:
            self.driver = webdriver.Chrome(service=Service(chromedriver), options=options)
        except Exception as e:  # the driver reports every start failure its own way
            first = (str(e).strip().splitlines() or [type(e).__name__])[0]
            cannot_start_browser("Chromium cannot start here: %s" % first)
        self.driver.set_script_timeout(20 * TIME_SCALE)
        return self.driver

    def clear(self):
        """A blank page and no cookies, as a fresh browser has; one that will
        not is quit and started again for the next case."""
        if not self.driver:
            return
        try:
            self.driver.get("about:blank")
            self.driver.execute_cdp_cmd("Network.clearBrowserCookies", {})
        except Exception:
            self.quit()

    def quit(self):
        if self.driver:
            try:
                self.driver.quit()
            except Exception:
                pass
            self.driver = None


class Run:
    """One client with its device view, and a browser on its page."""

    def __init__(self, args, service, name="client", account_index=0):
        self.args = args
        self.service = service
        self.name = name
        self.work = os.path.join(service.work, name)
        os.makedirs(self.work)
        self.account_index = account_index
        self.procs = []
        self.driver = None
        self.key = "browser-test-key-" + name
        # A client that ran this version before skips the intro pages; the
        # cases of a first sign-in clear this.
        self.seen_intro = True

    def start(self, extra_client_args=()):
        a = self.args
        world = json.load(open(a.world, encoding="utf-8"))
        self.account = world["accounts"][self.account_index]
        settings = client_settings.with_sign_in(self.service.settings, world, self.account["username"])
        settings_file = os.path.join(self.work, "settings.json")
        client_settings.write_json(settings_file, settings)
        client_settings.fill_album(a.album, os.path.join(self.work, "sandbox"))
        camera = ["--camera", a.camera] if a.camera else []
        client_settings.switch_calls_on(os.path.join(self.work, "sandbox"))
        if self.seen_intro:
            client_settings.mark_version_seen(a.bundle, os.path.join(self.work, "sandbox"))

        client_out = os.path.join(self.work, "client.out")
        client = subprocess.Popen([a.client, "--bundle", a.bundle, "--generated-bundle", a.generated_bundle,
                                   "--sandbox", os.path.join(self.work, "sandbox"), "--settings", settings_file,
                                   "--view-port", "0", "--view-key", self.key] + camera + list(extra_client_args),
                                  stdout=open(client_out, "w"),
                                  stderr=open(os.path.join(self.work, "client.log"), "w"))
        self.procs.append(client)
        self.address = wait_for_line(client_out, r"^open (http://127\.0\.0\.1:\d+/\?key=\S+)", client).group(1)
        self.origin = self.address.split("/?", 1)[0]

    def start_browser(self, browser):
        self.browser = browser
        self.driver = browser.start()

    def leave_browser(self):
        """The browser stays for the next case; its page leaves before the client goes."""
        if self.driver:
            self.browser.clear()
            self.driver = None

    def cookie(self):
        port = self.origin.rsplit(":", 1)[1]
        return "parlix_view_key_%s=%s" % (port, self.key)

    # ---- in the page ----

    def page_fetch_text(self, path):
        """GET from inside the page (its cookie carries the key)."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(r => r.text().then(t => done([r.status, t])))"
            ".catch(e => done([0, String(e)]));", path)

    def dump(self):
        if not self.driver:
            # A client whose page is not open in a browser is read with its key's cookie.
            status, body = http(self.origin + "/dump", {"Cookie": self.cookie()})
            text = body.decode("utf-8", errors="replace")
        else:
            status, text = self.page_fetch_text("/dump")
        if status != 200:
            fail("the dump answered %s: %s" % (status, text))
        return text

    def picture_digest(self):
        status, body = http(self.origin + "/frame.png", {"Cookie": self.cookie()})
        if status != 200:
            fail("/frame.png answered %s" % status)
        return hashlib.sha256(body).hexdigest()

    def wait(self, what, check, seconds=20, required=True):
        began = time.time()
        deadline = began + seconds * TIME_SCALE
        while time.time() < deadline:
            value = check()
            if value:
                trace("%s: %s" % (self.name, what), time.time() - began)
                return value
            time.sleep(0.05)
        trace("%s: %s (gave up)" % (self.name, what), time.time() - began)
        if required:
            fail("timed out waiting for " + what)
        return None

    def logged(self):
        """What the client has logged so far ("" before it starts); a client
        that scripts/run started names its own log."""
        path = getattr(self, "client_log", None) or os.path.join(self.work, "client.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def reloads_that_took_a_touch(self):
        """How often the client has logged a table reload taking a touch."""
        return self.logged().count("a reload took the touch")

    def actions(self):
        """An action chain whose pointer moves jump: ChromeDriver glides each
        move over 250 ms by default, most of a click's time."""
        from selenium.webdriver.common.action_chains import ActionChains
        return ActionChains(self.driver, duration=0)

    def click_screen(self, x, y):
        """A person's click at screen point (x, y) on the picture."""
        from selenium.webdriver.common.by import By
        img = self.driver.find_element(By.ID, "screen")
        rect = img.rect
        scale = rect["width"] / SCREEN_WIDTH
        self.actions().move_to_element_with_offset(
            img, int(x * scale - rect["width"] / 2), int(y * scale - rect["height"] / 2)).click().perform()

    def drag_screen(self, start, end, steps=8):
        """Press, move in steps, release, as a person drags on the picture."""
        from selenium.webdriver.common.by import By
        img = self.driver.find_element(By.ID, "screen")
        rect = img.rect
        scale = rect["width"] / SCREEN_WIDTH
        to = lambda p: (int(p[0] * scale - rect["width"] / 2), int(p[1] * scale - rect["height"] / 2))
        chain = self.actions().move_to_element_with_offset(img, *to(start)).click_and_hold()
        last = start
        for i in range(1, steps + 1):
            p = (start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
            chain = chain.move_by_offset(int((p[0] - last[0]) * scale), int((p[1] - last[1]) * scale)).pause(0.03)
            last = p
        chain.release().perform()

    def type_keys(self, *keys):
        self.actions().send_keys(*keys).perform()

    def paste(self, text):
        """A paste from the browser's clipboard, as Ctrl+V gives the page."""
        self.driver.execute_script(
            "const data = new DataTransfer(); data.setData('text/plain', arguments[0]);"
            "document.getElementById('keys').dispatchEvent("
            "new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));", text)


class ScriptRun(Run):
    """A client that scripts/run starts as a person does (with its service
    unless joining one), its page opened in a browser."""

    def start(self, join=None, extra=()):
        a = self.args
        world = json.load(open(a.world, encoding="utf-8"))
        self.account = world["accounts"][self.account_index]
        command = [os.path.join(ROOT, "scripts", "run"), "--no-build", "--account", self.account["username"]]
        if join:
            command += ["--service", join]
        command += list(extra)
        command += ["--", "--view-key", self.key]
        env = dict(os.environ, PARLIX_BUILD_DIR=a.build_dir, TMPDIR=self.work)
        out = os.path.join(self.work, "run.out")
        proc = subprocess.Popen(command, stdout=open(out, "w"), stderr=subprocess.STDOUT, env=env,
                                cwd=ROOT)
        self.procs.append(proc)
        self.address = wait_for_line(out, r"^open (http://127\.0\.0\.1:\d+/\?key=\S+)", proc, 60).group(1)
        self.origin = self.address.split("/?", 1)[0]
        self.client_log = wait_for_line(out, r"^client log: (\S+)", proc).group(1)
        if not join:
            self.gateway = wait_for_line(out, r"^service: gateway (\S+),", proc).group(1)


STATISTICS_FAILURE = re.compile(r"/i failed|/report failed|analytics report failed|analytics host|log host")


def case_run_call(a, b):
    """Two clients started by scripts/run, the second joining the first one's
    service: A calls B and B answers (calls go through the relay scripts/run
    wrote into the settings); neither client's log tells of a statistics host
    that does not answer."""
    case_call(a, b)
    for run, who in ((a, "A"), (b, "B")):
        with open(run.client_log, encoding="utf-8", errors="replace") as f:
            failures = [line.rstrip() for line in f if STATISTICS_FAILURE.search(line)]
        if failures:
            fail("%s's log tells of statistics failures:\n%s" % (who, "\n".join(failures)))
    print("run-call: two scripts/run clients called each other through the service's relay; no statistics "
          "failure in their logs: ok")


def loaded_page(run):
    run.driver.get(run.address)
    run.wait("the first frame", lambda: run.driver.execute_script(
        "return document.getElementById('screen').dataset.frame"))


def case_basics(run):
    loaded_page(run)
    width = run.driver.execute_script("return document.getElementById('screen').width")
    if width != 2 * SCREEN_WIDTH:
        fail("the picture is %s pixels wide, not the @2x %s" % (width, 2 * SCREEN_WIDTH))
    if "key=" in run.driver.current_url:
        fail("the key stayed in the address bar")
    if "parlix_view_key" in run.driver.execute_script("return document.cookie"):
        fail("the key cookie is readable from scripts")
    # The page's cookie reaches the test endpoint; a bare request does not.
    run.dump()
    status, _ = http(run.origin + "/dump")
    if status != 403:
        fail("a request without the key got %s" % status)
    status, _ = http(run.origin + "/screen", {"Cookie": run.cookie(), "Host": "rebound.example"})
    if status != 403:
        fail("a foreign Host header got %s" % status)
    # The sample screen: a button counting taps, a text field, a scroll view of rows.
    dump = run.wait("the sample screen", lambda: (lambda d: d if "taps: 0" in d else None)(run.dump()))
    before = run.picture_digest()
    button = centre_of(dump, "Button", "Tap me")
    run.click_screen(*button)
    run.wait("the tap to count", lambda: "taps: 1" in run.dump())
    run.wait("a new picture", lambda: run.picture_digest() != before)

    run.click_screen(*centre_of(dump, "TextField", "type here"))
    run.type_keys("hello 你好")
    run.wait("the typed text", lambda: '"hello 你好"' in run.dump())
    from selenium.webdriver.common.keys import Keys
    run.type_keys(Keys.BACKSPACE, Keys.ARROW_LEFT, "!")
    run.wait("backspace and an arrow", lambda: '"hello !你"' in run.dump())
    # Paste from the browser's clipboard types its text where the caret is.
    run.paste(" 粘贴")
    run.wait("the pasted text", lambda: '"hello ! 粘贴你"' in run.dump())
    # A paste longer than one input event takes arrives whole, in order, and
    # a character of two UTF-16 units on a piece's edge stays one.
    long_paste = "长" * 999 + "😀" + "x" * 1500
    run.paste(long_paste)
    if not run.wait("the long paste", lambda: '"hello ! 粘贴%s你"' % long_paste in run.dump(), 10, required=False):
        fail("the field does not hold the %d characters pasted:\n%s" % (len(long_paste), run.dump()[:600]))

    # The wheel over the rows scrolls them; so does dragging them up.
    row_y = lambda: centre_of(run.dump(), "Label", "row 1")[1]
    top = row_y()
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    img = run.driver.find_element(By.ID, "screen")
    ActionChains(run.driver).scroll_from_origin(ScrollOrigin.from_element(img, 0, 150), 0, 120).perform()
    run.wait("the wheel to scroll the rows", lambda: row_y() < top - 50)
    wheeled = row_y()
    # The keyboard is still up from the typing and a drag on it is its own:
    # the drag starts above it.
    run.drag_screen((160, 340), (160, 140))
    run.wait("the drag to scroll the rows", lambda: row_y() < wheeled - 100)
    print("basics: page, @2x picture, key and Host checks, tap, typing, keys, paste, wheel and drag: ok")


def centre_of(dump, cls, text):
    for line in dump.splitlines():
        m = re.match(r"\s*(\w+) \([^)]*\) @([\d.-]+),([\d.-]+)(?: \"(.*?)\")?", line)
        if m and m.group(1) == cls and (m.group(4) or "") == text:
            return float(m.group(2)), float(m.group(3))
    fail("no %s showing %r on screen:\n%s" % (cls, text, dump))


def find_welcome(dump):
    """Centres of the account field, the password field and the sign-in button, or None."""
    fields, buttons = [], []
    for line in dump.splitlines():
        m = re.match(r"\s*(\w+) \([^)]*\) @([\d.-]+),([\d.-]+)(?: \"(.*?)\")?", line)
        if not m:
            continue
        cls, x, y, text = m.group(1), float(m.group(2)), float(m.group(3)), m.group(4) or ""
        if cls == "TextField":
            fields.append((x, y, text))
        elif cls == "Button" and re.search(r"登录|Sign in|Log in", text, re.I):
            buttons.append((x, y, text))
    if len(fields) < 2 or not buttons:
        return None
    return fields[0], fields[1], buttons[0]


def still_dump(run, what, seconds=10):
    """The dump once no new frame has come for a moment: no animation runs (a
    frame comes with every look while one does), so a transition or a scroll
    has ended and its screen takes input. A caret blinks only twice a second."""
    last = [None, 0.0]

    def still():
        frame, now = screen_frame(run), time.time()
        if frame != last[0]:
            last[0], last[1] = frame, now
            return None
        return now - last[1] >= 0.2
    if not run.wait("the screen to settle for " + what, still, seconds, required=False):
        fail("the screen kept changing for %s:\n%s" % (what, run.dump()))
    return run.dump()


def wait_focused(run, what, seconds=10):
    """Waits until a view takes the keys: a screen that focuses its field on
    appearing drops what is typed before."""
    if not run.wait(what + " to take the keys", lambda: re.search(r" focused$", run.dump(), re.M), seconds,
                    required=False):
        fail("%s does not take the keys:\n%s" % (what, run.dump()))


def page_through_intro(run):
    """Pages through the intro pages as a person would and leaves from the last one."""
    for _ in range(6):
        page = still_dump(run, "an intro page")
        enter = re.search(r"^\s*Button \([^)]*\) @([\d.-]+),([\d.-]+) .*\"进入\"", page, re.M)
        if enter and 0 < float(enter.group(1)) < 320:
            run.click_screen(float(enter.group(1)), float(enter.group(2)))
            break
        run.drag_screen((280, 300), (40, 300), steps=3)  # a flick pages on
        run.wait("the next intro page", lambda: run.dump() != page, 5, required=False)


def sign_in(run):
    """Types the run's demo account into the welcome screen and clicks through to the tabs."""
    loaded_page(run)
    # The welcome screen slides in after launch.
    found = run.wait("the welcome screen", lambda: find_welcome(run.dump()), 10, required=False)
    if not found:
        fail("the client shows no welcome screen (no account field, password field and sign-in button "
             "in its dump):\n" + run.dump())
    account, password, button = found
    before = run.picture_digest()
    from selenium.webdriver.common.keys import Keys
    for field, text in ((account, run.account["username"]), (password, run.account["password"])):
        run.click_screen(field[0], field[1])
        run.type_keys(*([Keys.BACKSPACE] * 40))  # whatever was prefilled
        run.type_keys(text)
    run.wait("the typed account", lambda: run.account["username"] in run.dump(), 10)
    run.click_screen(button[0], button[1])
    # A first sign-in of this version shows the intro pages: page through them
    # as a person would and leave from the last one.
    tab_bar = lambda d: re.search(r"^\s*(KR)?TabBar(View)? ", d, re.M)
    landed = run.wait("the intro pages or the tabs",
                      lambda: (lambda d: d if "XKIntroView" in d or tab_bar(d) else None)(run.dump()), 30)
    if "XKIntroView" in landed:
        page_through_intro(run)
    signed_in = run.wait("the conversation list", lambda: (
        lambda d: find_welcome(d) is None and re.search(r"^\s*(KR)?TabBar(View)? ", d, re.M))(run.dump()), 30,
        required=False)
    if not signed_in:
        fail("no tab bar after signing in; the screen shows:\n" + run.dump())
    if run.picture_digest() == before:
        fail("the picture did not change after signing in")


def leave_friends_guide(run, required=False, walk=None):
    """Skips the friends' timeline's first-visit guide when it covers the window
    (required: it must show)."""
    guide = lambda: 'label="friends timeline guide"' in run.dump()
    if not run.wait("the friends' timeline guide", guide, 10 if required else 3, required=False):
        if required:
            fail("the first visit of the friends' timeline shows no guide:\n" + run.dump())
        return
    if walk:
        walk.step("guide")
    click_first(run, "the guide's skip button", r'^\s*Button .*"跳过"$')
    if not run.wait("the guide to leave", lambda: not guide(), 10, required=False):
        fail("\"跳过\" left the guide on screen:\n" + run.dump())


def leave_list_guide(run):
    """Taps away the list's first-time guide ("点这里发起聊天") as a person would, on
    its dimmed background well clear of its button, and waits until it is gone."""
    guide = lambda: re.search(r"\"点这里发起聊天\"", run.dump())
    if not run.wait("the list's first-time guide", guide, 5, required=False):
        return
    run.click_screen(60, 520)
    if not run.wait("the guide to leave", lambda: not guide(), 10, required=False):
        fail("the list's guide stayed after a tap on its background:\n" + run.dump())


def case_sign_in(run):
    sign_in(run)
    print("sign-in: typed and clicked through the welcome screen to the conversation list: ok")


DUMP_LINE = re.compile(r"\s*(\w+) \([^)]*\) @([\d.-]+),([\d.-]+)(?: \"(.*?)\")?")


def lines_under(lines, i):
    """The dump's lines nested under line i."""
    depth = len(lines[i]) - len(lines[i].lstrip())
    body = []
    for below in lines[i + 1:]:
        if len(below) - len(below.lstrip()) <= depth:
            break
        body.append(below)
    return body


def nested(dump, cls, anywhere=False):
    """(x, y, lines under it) for each on-screen view of class cls in the dump
    (anywhere: also those whose centre is off screen, as a message taller
    than the screen's is)."""
    lines = dump.splitlines()
    found = []
    for i, line in enumerate(lines):
        m = DUMP_LINE.match(line)
        if not m or m.group(1) != cls:
            continue
        body = lines_under(lines, i)
        x, y = float(m.group(2)), float(m.group(3))
        if anywhere or (0 <= x <= SCREEN_WIDTH and 0 <= y <= 568):
            found.append((x, y, body))
    return found


def texts(lines, cls=None):
    return [m.group(4) or "" for m in map(DUMP_LINE.match, lines) if m and (cls is None or m.group(1) == cls)]


def conversation_row(dump, name):
    """The messages tab's row titled name: (x, y, its lines), or None."""
    for row in nested(dump, "ConversationCell"):
        if name in texts(row[2], "Label"):
            return row
    return None


def badge_of(row):
    """The unread number a row's badge shows; 0 without a badge."""
    lines = row[2]
    for i, line in enumerate(lines):
        if DUMP_LINE.match(line) and DUMP_LINE.match(line).group(1) == "KRBadgeView":
            depth = len(line) - len(line.lstrip())
            for below in lines[i + 1:]:
                if len(below) - len(below.lstrip()) <= depth:
                    break
                for t in texts([below], "Label"):
                    if re.fullmatch(r"\d+", t):
                        return int(t)
    return 0


LIST_BUSY = re.compile(r"\"消息\((连接中\.\.\.|收取中\.\.\.|未连接)\)\"")


def screen_frame(run):
    """The view's frame number: it grows with every change of the view tree."""
    status, text = run.page_fetch_text("/screen")
    if status != 200:
        fail("/screen answered %s: %s" % (status, text))
    return json.loads(text)["frame"]


def row_summary(row):
    """A row's lines without its time, to tell when a new message reached it."""
    return [l for l in row[2] if not re.search(r'"\d\d:\d\d"', l)] if row else None


def open_chat(run, name, arrived=None):
    """Clicks the conversation row titled name once the list holds still, and
    waits for the chat with that title. arrived(row) names the message the row
    waits for first: its arrival reloads the list, and a reload while the
    button is down takes the click."""
    # A list still connecting or receiving reloads as each count arrives, and
    # a reload while the button is down takes the click from the row (the
    # same rows in the same places: only the frame number tells). So: a
    # steady title, and no change of the screen between two looks.
    last = [None]

    def still():
        dump = run.dump()
        row = conversation_row(dump, name)
        frame = screen_frame(run)
        quiet = (row and not LIST_BUSY.search(dump) and last[0] == (frame, row[:2])
                 and (arrived is None or arrived(row)))
        last[0] = (frame, row[:2]) if row else None
        return row if quiet else None
    opened = lambda: title_shows(run.dump(), name) and \
        (lambda d: "ChatViewController" in d or nested(d, "TextView"))(run.dump())
    tap_until_opened(run, "%s's row" % name,
                     lambda: run.wait("a conversation row for %s on a still list" % name, still, 30, required=False),
                     "chat with %s" % name, opened)
    return run.dump()


def title_shows(dump, name):
    """True when a view in the title bar shows name."""
    for line in dump.splitlines():
        m = DUMP_LINE.match(line)
        if m and float(m.group(3)) < 64 and ('"%s' % name) in line:
            return True
    return False


def chat_shows(run, cls, text, anywhere=False):
    """True when a message cell of class cls shows text (anywhere: also a
    cell taller than the screen)."""
    return any(text in t for row in nested(run.dump(), cls, anywhere) for t in texts(row[2]))


def type_in_chat(run, text, paste=False):
    """Clicks the chat's text view and types (or pastes) text into it."""
    views = nested(run.dump(), "TextView")
    if not views:
        fail("the chat shows no text view to type in:\n" + run.dump())
    run.click_screen(views[-1][0], views[-1][1])
    if paste:
        wait_focused(run, "the chat's text view")
        run.paste(text)
    else:
        run.type_keys(text)
    if not run.wait("the typed message", lambda: any(text in t for t in texts(run.dump().splitlines(), "TextView")),
                    10, required=False):
        held = texts(run.dump().splitlines(), "TextView")
        fail("the chat's text view holds %s, not the %d characters typed" % (
            ", ".join("%d characters (%r…%r)" % (len(t), t[:12], t[-12:]) for t in held) or "nothing", len(text)))


def send_text(run, text, paste=False):
    """Clicks the chat's text view, types (or pastes) text and presses Return."""
    from selenium.webdriver.common.keys import Keys
    type_in_chat(run, text, paste)
    run.type_keys(Keys.RETURN)
    if not run.wait("the message in the sender's chat", lambda: chat_shows(run, "MyChatMsgCell", text, True), 20,
                    required=False):
        fail("the sender's chat does not show the %d characters sent:\n%s" % (len(text), run.dump()))
    if any(text in t for t in texts(run.dump().splitlines(), "TextView")):
        fail("the text view still holds the sent text:\n" + run.dump())


def name_of(run):
    return run.account["userInfo"]["nickname"]


def on_both(step, a, b):
    """step(a) and step(b) at once: each run has its own browser and client.
    The first failure, with its message already printed, fails the case."""
    errors = []

    def take(run):
        try:
            step(run)
        except BaseException as e:  # fail() exits with SystemExit
            errors.append(e)
    other = threading.Thread(target=take, args=(b,))
    other.start()
    take(a)
    other.join()
    if errors:
        raise errors[0]


def sign_in_both(a, b):
    """Both runs signed in, on their conversation lists."""
    on_both(lambda run: (sign_in(run), leave_list_guide(run)), a, b)


def case_chat(a, b):
    sign_in_both(a, b)
    # B may have no row for A yet; then the row appears with the message. A
    # list done with connecting and receiving shows what it has.
    b.wait("B's list to connect and receive", lambda: not LIST_BUSY.search(b.dump()), 30)
    row = conversation_row(still_dump(b, "B's list"), name_of(a))
    unread_before = badge_of(row) if row else 0

    open_chat(a, name_of(b))
    before = b.picture_digest()
    hello = "你好 from the browser"
    send_text(a, hello)

    # B's list: the row with A rises to the top with the text and its badge.
    def risen():
        dump = b.dump()
        row = conversation_row(dump, name_of(a))
        rows = nested(dump, "ConversationCell")
        if not row or not any(hello in t for t in texts(row[2])):
            return None
        # A row the first sync listed with an unread count keeps at least it.
        return row if row[1] == min(r[1] for r in rows) and badge_of(row) >= max(1, unread_before) else None
    row = b.wait("A's message in B's conversation list", risen, 30, required=False)
    if not row:
        fail("B's list did not show the message on top with at least %d unread:\n%s" % (max(1, unread_before),
                                                                                        b.dump()))
    b.wait("B's picture to change", lambda: b.picture_digest() != before)

    open_chat(b, name_of(a))
    if not b.wait("A's message in B's chat", lambda: chat_shows(b, "OthersChatMsgCell", hello), 30,
                  required=False):
        fail("B's chat did not show the message:\n" + b.dump())
    answer = "Hi, got it"
    send_text(b, answer)
    if not a.wait("B's answer in A's chat", lambda: chat_shows(a, "OthersChatMsgCell", answer), 30,
                  required=False):
        fail("A's chat did not show the answer:\n" + a.dump())
    print("chat: A typed and sent, B's row rose with its badge, B read and answered, A saw it: ok")


def history_cleared(run, peer):
    """Where the service's history of run's conversation with peer starts
    after a clear, or None while nothing has cleared it (read from the
    service's store, opened read-only)."""
    path = os.path.join(run.service.work, "service", "service.db")
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
    try:
        if not db.execute("SELECT 1 FROM sqlite_master WHERE name = 'history_starts'").fetchone():
            return None
        row = db.execute("SELECT position FROM history_starts WHERE folder = ?",
                         ("%s-conv-%s" % (run.account["uid"], peer),)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def case_chat_link(a, b):
    """B sends A a link to the service's own route that clears a
    conversation's history, naming her conversation with A; A taps it in
    his chat. The in-app page opens and shows that there is no such page:
    the route ran nothing as A, and the service still keeps his history
    with B."""
    sign_in_both(a, b)
    peer = b.account["uid"]
    api = a.service.settings["platforms"]["1"]["apiBaseUrl"]
    link = "%s/delHistoryMessage?tId=%s&type=simple" % (api, peer)
    if history_cleared(a, peer) is not None:
        fail("A's history with B was cleared before the case began")
    open_chat(b, name_of(a))
    send_text(b, link)
    open_chat(a, name_of(b))
    if not a.wait("B's link in A's chat", lambda: chat_shows(a, "OthersChatMsgCell", link), 30, required=False):
        fail("A's chat did not show B's link:\n" + a.dump())

    def link_text():
        for row in nested(still_dump(a, "A's chat"), "OthersChatMsgCell"):
            for line in row[2]:
                m = DUMP_LINE.match(line)
                if m and m.group(4) and link in m.group(4) and 64 < float(m.group(3)) < 520:
                    return float(m.group(2)), float(m.group(3))
        return None
    tap_until_opened(a, "B's link", link_text, "the in-app page", lambda: nested(a.dump(), "WebView"))
    outcome = a.wait("the page's answer or a cleared history",
                     lambda: "cleared" if history_cleared(a, peer) is not None else
                     "refused" if title_shows(a.dump(), "页面不存在") else None, 20, required=False)
    if outcome == "cleared":
        fail("tapping the link cleared A's history with B on the service:\n" + a.dump())
    if outcome != "refused":
        fail("the in-app page did not say there is no such page:\n" + a.dump())
    still_dump(a, "the in-app page")
    if history_cleared(a, peer) is not None:
        fail("tapping the link cleared A's history with B on the service")
    print("chat-link: A tapped B's link to the history-clearing route in his chat; the page said there is no "
          "such page and the service kept his history with B: ok")


RUNNING_TIME = re.compile(r"\d\d:\d\d:\d\d")


def running_seconds(run):
    """The seconds the call screen's running time shows, or None."""
    for t in texts(run.dump().splitlines(), "Label"):
        if RUNNING_TIME.fullmatch(t):
            h, m, s = map(int, t.split(":"))
            return h * 3600 + m * 60 + s
    return None


def duration_rows(run, cls):
    """How many message rows of class cls show a duration."""
    return sum(1 for row in nested(run.dump(), cls)
               if any(re.fullmatch(r"(\d+:)?\d\d:\d\d", t) for t in texts(row[2])))


def case_call(a, b):
    """A calls B from the chat, B answers in its own page, both count, A hangs
    up and both chats show the record. The cores play silence into no sink."""
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    # B's list may have no row for A until A writes.
    send_text(a, "方便通话吗")
    # Both clients start with calls switched on, as scripts/run starts them.
    open_chat(b, name_of(a), arrived=lambda row: "方便通话吗" in texts(row[2], "Label"))
    cells = (("A", a, "MyChatMsgCell"), ("B", b, "OthersChatMsgCell"))
    before = {who: duration_rows(run, cls) for who, run, cls in cells}
    click_first(a, "the chat's more button", r'label="more"')
    click_first(a, "the call entry", r"image=aio_icons_freeaudio")
    a.wait("A's call screen", lambda: '"挂断"' in a.dump())
    if not b.wait("B's incoming call", lambda: '"接听"' in b.dump() and '"拒绝"' in b.dump(), 30, required=False):
        fail("B's page shows no incoming call:\n" + b.dump())
    click_first(b, "the answer button", r'"接听"$')
    for run, who in ((a, "A"), (b, "B")):
        if not run.wait("%s's running time" % who, lambda: (running_seconds(run) or 0) >= 2, 30, required=False):
            fail("%s's call screen does not count:\n%s" % (who, run.dump()))
    click_first(a, "the hang-up button", r'"挂断"$')
    for run, who in ((a, "A"), (b, "B")):
        if not run.wait("%s's call screen to close" % who, lambda: '"挂断"' not in run.dump(), 20, required=False):
            fail("%s's call screen stayed:\n%s" % (who, run.dump()))
    # The caller's record, with its duration, in A's chat and in B's.
    for who, run, cls in cells:
        if not run.wait("the call record in %s's chat" % who, lambda: duration_rows(run, cls) > before[who], 30,
                        required=False):
            fail("%s's chat shows no call record:\n%s" % (who, run.dump()))
    print("call: A called from the chat, B answered in its page, both counted, A hung up, both chats show the record: ok")


def find_profile(run, other):
    """From the contacts tab's add-friends entry: searches the number of other
    (a world account) written with spaces and opens the found user's page."""
    name = other["userInfo"]["nickname"]
    number = other["username"]
    written = "%s %s %s" % (number[:3], number[3:7], number[7:])
    click_first(run, "the add button", r'Button .*"添加"$')
    run.wait("the add-friends entry", lambda: "添加联系人" in run.dump())
    click_first(run, "the search field", r"^\s*(TextField|SearchBar|KRSearchBar) ")
    run.type_keys(written)
    from selenium.webdriver.common.keys import Keys
    run.type_keys(Keys.ENTER)
    # The results screen keeps the text and searches on its own Search key.
    run.wait("the user search", lambda: '"取消"' in run.dump() and written in run.dump())
    wait_focused(run, "the results screen's search field")
    run.type_keys(Keys.ENTER)
    # The search's HUD fades out as the results come in, and until it is gone
    # it takes the touches over them.
    found = lambda: (lambda d: re.search(r'Label .*"%s"$' % re.escape(name), d, re.M)
                     and not re.search(r"^\s*ProgressHUD ", d, re.M))(run.dump())
    if not run.wait("the found user with the search's HUD gone", found, 30, required=False):
        fail("the search found no %s, or its HUD stayed:\n%s" % (name, run.dump()))
    click_first(run, "the found user %s" % name, r'Label .*"%s"$' % re.escape(name), 30,
                opens=("profile", lambda: title_shows(run.dump(), "详情资料") and profile_button(run)))
    return written


def profile_button(run):
    """The title of the profile page's bottom button, once the page is loaded."""
    dump = run.dump()
    if re.search(r"^\s*ProgressHUD ", dump, re.M):
        return None
    m = re.search(r'^\s*Button .*"(聊天|通过验证|添加到联系人|打招呼)"$', dump, re.M)
    return m.group(1) if m else None


def reads_as_friend(run):
    """The page of a mutual friend: the chat button and the Fenro-number row."""
    return profile_button(run) == "聊天" and '"Fenro号"' in run.dump()


def greet_from_profile(run):
    """On another user's page: the bottom button opens the greeting dialog; its send follows."""
    click_first(run, "the page's add button", r'^\s*Button .*"添加到联系人"$',
                opens=("the greeting dialog", lambda: '"打个招呼"' in run.dump()))
    click_first(run, "the dialog's send button", r'^\s*\w*Button .*"发送"$')


def case_follow(run):
    """The second demo account finds the third by a number written with spaces
    in the add-friends entry, follows from the profile and sees the new
    following listed in the contacts tab."""
    sign_in(run)
    leave_list_guide(run)
    other = json.load(open(run.args.world, encoding="utf-8"))["accounts"][2]
    name = other["userInfo"]["nickname"]
    items = run.wait("the tab bar's items", lambda: (lambda i: i if len(i) == 5 else None)(tab_items(run.dump())))
    run.click_screen(*items[3])
    run.wait("the contacts tab", lambda: "通讯录" in run.dump())
    listed = lambda: any(name in "\n".join(lines) for _, _, lines in nested(run.dump(), "ContactItemMainCell"))
    if listed():
        fail("%s is listed before the follow:\n%s" % (name, run.dump()))
    written = find_profile(run, other)
    greet_from_profile(run)
    if not run.wait("the following to be made", lambda: profile_button(run) == "聊天", 20, required=False):
        fail("the profile still offers to follow:\n" + run.dump())
    for _ in range(3):
        x, y = back_button(still_dump(run, "the way back"))
        run.click_screen(x, y)
    if not run.wait("%s in the contacts tab" % name, listed, 20, required=False):
        fail("the contacts tab does not list %s:\n%s" % (name, run.dump()))
    print("follow: found %s by %r, followed from the profile, listed in the contacts tab: ok" % (name, written))


def case_profile_friends(a, b, out):
    """B (阿杰) finds A (Mei) and follows her from her page with a greeting.
    A opens "新的朋友" from her contacts tab, opens B's page from the notice and taps
    "通过验证". Both pages then read as friends: the chat button and the
    Fenro-number row."""
    walks = {run: Walk(run, os.path.join(out, run.name)) for run in (a, b)}
    sign_in_both(a, b)
    open_tab(b, 3, "contacts")
    find_profile(b, a.account)
    if profile_button(b) != "添加到联系人" or '"Fenro号"' in b.dump():
        fail("A's page offers B no follow, or shows the Fenro-number row to a stranger:\n" + b.dump())
    walks[b].step("stranger")
    greet_from_profile(b)
    b.wait("B's follow", lambda: profile_button(b) == "聊天", 20)

    # A: the notice of the follow in the contacts tab's new friends, and B's page from it.
    open_tab(a, 3, "contacts")
    click_first(a, "the new friends entry", r'Label .*"新的朋友"$', 30,
                opens=("the new friends", lambda: title_shows(a.dump(), "新的朋友")))
    click_first(a, "B's notice", r'Label .*"%s"$' % re.escape(name_of(b)), 30,
                opens=("B's page", lambda: title_shows(a.dump(), "详情资料") and profile_button(a)))
    if profile_button(a) != "通过验证":
        fail("B's page opened from the notice does not offer to accept:\n" + a.dump())
    walks[a].step("verify")
    click_first(a, "the accept button", r'^\s*Button .*"通过验证"$')
    if not a.wait("B's page as a friend's", lambda: reads_as_friend(a), 30, required=False):
        fail("after accepting, B's page does not read as a friend's:\n" + a.dump())
    walks[a].step("friend")

    # B: A's page, opened again, reads as a friend's.
    b.click_screen(*back_button(still_dump(b, "A's page")))
    b.wait("the search results", lambda: re.search(r'Label .*"%s"$' % re.escape(name_of(a)), b.dump(), re.M), 20)
    click_first(b, "A in the results", r'Label .*"%s"$' % re.escape(name_of(a)), 30,
                opens=("A's page again", lambda: title_shows(b.dump(), "详情资料") and profile_button(b)))
    if not b.wait("A's page as a friend's", lambda: reads_as_friend(b), 30, required=False):
        fail("A's page does not read as a friend's to B:\n" + b.dump())
    walks[b].step("friend")
    sheets = [walks[run].contact_sheet() for run in (a, b)]
    print("profile-friends: B followed A from her page, A accepted from the new-friends notice, both pages read "
          "as friends; pictures in %s: ok" % ", ".join(sheets))


def title_right_button(run):
    """The centre of the title bar's right button, once one shows."""
    def found():
        for line in run.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and m.group(1) == "KRToolBarRightButton" and float(m.group(3)) < 64 and float(m.group(2)) > 200:
                return float(m.group(2)), float(m.group(3))
        return None
    return run.wait("the title bar's right button", found, 20)


def open_scanner(run):
    """From the conversation list's menu: the QR scanner."""
    run.click_screen(*title_right_button(run))
    click_first(run, "the menu's QR entry", r'"扫二维码"$',
                opens=("the scanner", lambda: title_shows(run.dump(), "扫描二维码")))
    # Its scan line never rests: the scanner takes taps once its picture has
    # slid into place.
    run.wait("the scanner in place",
             lambda: re.search(r"^\s*LensoPreviewView \(0,0,320,568\) @160,284$", run.dump(), re.M), 20)


def library_pictures(run):
    folder = os.path.join(run.work, "sandbox", client_settings.PHOTO_LIBRARY)
    return {n for n in os.listdir(folder) if not n.endswith(".json") and not n.startswith(".")}


def case_barcode_card(a, b):
    """A opens A's own QR card from the scanner's menu and saves it to the
    album with the card's sheet. The picture reaches B's album (as a photo
    passed on would); B picks it in the scanner's album choice and lands on
    A's page, offered to greet A."""
    sign_in_both(a, b)
    open_scanner(a)
    a.click_screen(*title_right_button(a))
    click_first(a, "the scanner menu's card entry", r'"我的二维码名片"$',
                opens=("A's card", lambda: title_shows(a.dump(), "我的二维码名片")))
    before = library_pictures(a)
    # The card picture is composed a moment after the page shows.
    still_dump(a, "A's card")
    time.sleep(1)
    a.click_screen(*title_right_button(a))
    click_first(a, "the sheet's save item", r"image=s_n_sheet_op_save$")
    if not a.wait("the saved tip", lambda: '"已保存"' in a.dump(), 10, required=False):
        fail("saving the card did not say \"已保存\":\n" + a.dump())
    saved = a.wait("the card in A's album", lambda: sorted(library_pictures(a) - before), 10, required=False)
    if not saved:
        fail("no new picture in A's album after \"已保存\"")

    # Into B's album as its newest picture: the last of the album grid, which
    # opens scrolled to its end.
    b_folder = os.path.join(b.work, "sandbox", client_settings.PHOTO_LIBRARY)
    shutil.copyfile(os.path.join(a.work, "sandbox", client_settings.PHOTO_LIBRARY, saved[0]),
                    os.path.join(b_folder, "IMG_9001.PNG"))

    open_scanner(b)
    b.click_screen(*title_right_button(b))
    click_first(b, "the scanner menu's album entry", r'"从相册选择二维码"$')
    if not b.wait("the album grid's ticks", lambda: "image=photo_select_asset_unchoose" in b.dump(), 30,
                  required=False):
        fail("no picture's tick in the album grid:\n" + b.dump())
    ticks = [m for m in (DUMP_LINE.match(line) for line in still_dump(b, "the album grid").splitlines()
                         if line.rstrip().endswith("image=photo_select_asset_unchoose"))
             if m and 0 <= float(m.group(3)) <= 568]
    if not ticks:
        fail("no picture's tick on screen in the album grid:\n" + b.dump())
    newest = max(ticks, key=lambda m: (float(m.group(3)), float(m.group(2))))
    b.click_screen(float(newest.group(2)), float(newest.group(3)))
    b.wait("the tick to turn on", lambda: "image=photo_select_asset_choose" in b.dump())
    click_first(b, "the picker's send button", r'^\s*Button .*"发送"')
    if not b.wait("A's page offering a greeting", lambda: profile_button(b) == "打招呼", 30, required=False):
        fail("the scanned card did not open A's page with \"打招呼\":\n" + b.dump())
    # The button shows before the page has A's details.
    if not b.wait("A's name on the page", lambda: name_of(a) in b.dump(), 20, required=False):
        fail("the page opened from the card is not A's:\n" + b.dump())
    print("barcode-card: A saved A's QR card from its sheet; B read it from the album in the scanner and "
          "landed on A's page with \"打招呼\": ok")


def case_create_group(run):
    """The first demo account opens the conversation list's menu, creates a
    private group, lands on its page with the cover sheet and goes back to the
    list."""
    sign_in(run)
    leave_list_guide(run)
    name = "浏览器建群"

    def title_button(dump):
        for line in dump.splitlines():
            m = DUMP_LINE.match(line)
            if m and m.group(1) == "KRToolBarRightButton" and float(m.group(3)) < 64:
                return float(m.group(2)), float(m.group(3))
        return None

    run.click_screen(*run.wait("the list's add button", lambda: title_button(run.dump())))
    click_first(run, "the menu's create entry", r'"创建群组"$')
    run.wait("the kind screen", lambda: '"了解群组"' in run.dump())
    click_first(run, "the private kind", r'Button .*"私密群组"$')
    click_first(run, "the next button", r'Button .*"下一步"$')
    run.wait("the name screen", lambda: '"填写群名称"' in run.dump())
    wait_focused(run, "the name screen's field")
    run.type_keys(name)
    run.wait("the typed name", lambda: '"%s"' % name in run.dump())
    click_first(run, "the finish button", r'KRToolBarRightButton .*"完成"$')
    if not run.wait("the new group's page", lambda: "设置群组头像" in run.dump(), 30, required=False):
        fail("no group page with its cover sheet:\n" + run.dump())
    click_first(run, "the sheet's cancel", r'"取消"$')
    run.wait("the group's name on its page", lambda: name in run.dump() and '"填写群名称"' not in run.dump(), 20)
    run.click_screen(*back_button(still_dump(run, "the group's page")))
    if not run.wait("the conversation list", lambda: len(tab_items(run.dump())) == 5
                    and '"了解群组"' not in run.dump(), 20, required=False):
        fail("back did not lead to the list:\n" + run.dump())
    print("create-group: made the private group %s from the list's menu, saw its page, back on the list: ok" % name)


def click_first(run, what, pattern, seconds=20, opens=None):
    """Clicks the first on-screen line of the dump matching pattern; with
    opens, as tap_until_opened does."""
    def found():
        for line in run.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and re.search(pattern, line) and 0 <= float(m.group(2)) <= SCREEN_WIDTH \
                    and 0 <= float(m.group(3)) <= 568:
                return float(m.group(2)), float(m.group(3))
        return None
    if opens:
        tap_until_opened(run, what, lambda: run.wait(what, found, seconds, required=False), *opens)
        return
    at = run.wait(what, found, seconds, required=False)
    if not at:
        fail("no %s on screen:\n%s" % (what, run.dump()))
    run.click_screen(*at)


def tick_album_picture(run):
    """Ticks the first unticked picture of the album grid once the grid has
    come and stands still: a tap while it still moves in is lost."""
    if not run.wait("a picture's tick in the album grid",
                    lambda: "image=photo_select_asset_unchoose" in run.dump(), 30, required=False):
        fail("no picture's tick in the album grid:\n" + run.dump())
    still_dump(run, "the album grid")
    click_first(run, "a picture's tick in the album grid", r"image=photo_select_asset_unchoose$")


def tap_until_opened(run, what, locate, opened_what, opened):
    """Taps what locate() finds until opened() holds. A person taps again only
    when the client says a list reload took the tap; any other lost tap is a
    fault."""
    for attempt in range(3):
        at = locate()
        if not at:
            fail("no %s on screen:\n%s" % (what, run.dump()))
        taken = run.reloads_that_took_a_touch()
        run.click_screen(at[0], at[1])
        outcome = run.wait(opened_what, lambda: "opened" if opened() else
                           "taken" if run.reloads_that_took_a_touch() > taken else None, 20, required=False)
        if outcome == "opened":
            return
        if outcome != "taken":
            break
        print("a list reload took the click on %s; clicking again" % what)
    fail("clicking %s opened no %s:\n%s" % (what, opened_what, run.dump()))


def send_album_picture(a):
    """In the open chat: the more panel, its album entry, a picture's tick, then send."""
    click_first(a, "the chat's more button", r'label="more"')
    click_first(a, "the album entry", r"image=s_n_chat_btn_photo")
    tick_album_picture(a)
    a.wait("the tick to turn on", lambda: "image=photo_select_asset_choose" in a.dump())
    click_first(a, "the send button", r'^\s*Button .*"发送"')
    a.wait("the picture in A's chat", lambda: nested(a.dump(), "MyChatMsgCell"), 30)


def received_picture_bubble(b):
    """The centre of the newest received row's bubble in B's open chat."""
    cells = b.wait("the picture in B's chat", lambda: nested(b.dump(), "OthersChatMsgCell"), 30, required=False)
    if not cells:
        fail("B's chat shows no picture from A:\n" + b.dump())
    # The newest row is the lowest; its bubble is the button narrower than the row.
    newest = max(cells, key=lambda c: c[1])
    bubbles = [m for m in map(DUMP_LINE.match, newest[2]) if m and m.group(1) == "Button"
               and float(re.search(r"\(([\d.-]+),([\d.-]+),([\d.-]+),", m.group(0)).group(3)) < SCREEN_WIDTH]
    if not bubbles:
        fail("the picture's row has no bubble to click:\n" + b.dump())
    return float(bubbles[0].group(2)), float(bubbles[0].group(3))


def case_picture(a, b):
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    send_album_picture(a)
    # B: the chat with A shows the picture; a click opens it full screen.
    open_chat(b, name_of(a), arrived=lambda row: "图片" in texts(row[2], "Label"))
    b.click_screen(*received_picture_bubble(b))
    if not b.wait("the photo browser", lambda: "VTZoomingScrollView" in b.dump(), 20, required=False):
        fail("clicking the picture opened no browser:\n" + b.dump())
    print("picture: A picked a picture from the album in the device view and sent it; B opened it full screen: ok")


def flat_picture(run):
    """True when the whole screen is one colour (a black-out)."""
    from io import BytesIO
    from PIL import Image
    status, body = http(run.origin + "/frame.png", {"Cookie": run.cookie()})
    if status != 200:
        fail("/frame.png answered %s" % status)
    extrema = Image.open(BytesIO(body)).convert("RGB").getextrema()
    return all(low == high for low, high in extrema)


def canvas_matches_frame(run, what):
    """Waits until the page's canvas shows the newest frame, then compares it
    with a whole /frame.png of that frame, pixel for pixel (no stale patch)."""
    import base64
    from io import BytesIO
    from PIL import Image, ImageChops
    deadline = time.time() + 10 * TIME_SCALE
    while time.time() < deadline:
        time.sleep(0.05)
        shown = run.driver.execute_script("return document.getElementById('screen').dataset.frame")
        url = run.driver.execute_script("return document.getElementById('screen').toDataURL('image/png')")
        req = urllib.request.Request(run.origin + "/frame.png", headers={"Cookie": run.cookie()})
        with urllib.request.urlopen(req, timeout=10) as r:
            frame, body = r.headers.get("X-Frame"), r.read()
        # Only a still screen compares: the same frame on both sides.
        if not shown or shown != frame:
            continue
        canvas = Image.open(BytesIO(base64.b64decode(url.split(",", 1)[1]))).convert("RGB")
        whole = Image.open(BytesIO(body)).convert("RGB")
        if canvas.size != whole.size:
            fail("%s: the canvas is %s, /frame.png %s" % (what, canvas.size, whole.size))
        box = ImageChops.difference(canvas, whole).getbbox()
        if box:
            fail("%s: the page's canvas differs from /frame.png in %s (frame %s)" % (what, box, frame))
        return
    fail("%s: the page's canvas never caught up with a still screen" % what)


def wheel(run, x, y, dy):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    screen = run.driver.find_element(By.ID, "screen")
    ActionChains(run.driver).scroll_from_origin(
        ScrollOrigin.from_element(screen, int(x - SCREEN_WIDTH / 2), int(y - 284)), 0, dy).perform()


def case_scroll(run):
    """Scrolls the conversation list and a chat in the page; after each the
    canvas built from patches shows what a whole picture shows."""
    sign_in(run)
    leave_list_guide(run)
    canvas_matches_frame(run, "the conversation list")
    for dy in (240, 240, -120):
        wheel(run, 160, 300, dy)
        canvas_matches_frame(run, "the list after a wheel step of %d" % dy)
    run.drag_screen((160, 450), (160, 200))
    canvas_matches_frame(run, "the list after a drag")
    rows = run.wait("a conversation row", lambda: nested(run.dump(), "ConversationCell"))
    run.click_screen(rows[0][0], rows[0][1])
    run.wait("a chat", lambda: "ChatViewController" in run.dump() or nested(run.dump(), "TextView"))
    canvas_matches_frame(run, "the chat")
    for dy in (-300, -300, 200):
        wheel(run, 160, 250, dy)
        canvas_matches_frame(run, "the chat after a wheel step of %d" % dy)
    run.drag_screen((160, 150), (160, 420))
    canvas_matches_frame(run, "the chat after a drag")
    counts = run.driver.execute_script(
        "const d = document.getElementById('screen').dataset; return [d.moves, d.patches];")
    print("scroll: moves %s, patches %s" % tuple(counts))
    print("scroll: the list and a chat scrolled in the page; its canvas matched /frame.png after each: ok")


def title_bar_back(dump):
    """The centre of the back control at the title bar's left, or None."""
    for line in dump.splitlines():
        m = DUMP_LINE.match(line)
        if m and float(m.group(2)) < 90 and 20 < float(m.group(3)) < 64 and (
                m.group(1) in ("KRToolBarBackButton", "NavigationBarBackButton")
                or (re.search(r"Button", m.group(1)) and re.search(r'"(返回|Back)"|image=\S*back', line))):
            return float(m.group(2)), float(m.group(3))
    return None


def open_tab(run, index, name):
    items = run.wait("the tab bar's items", lambda: (lambda i: i if len(i) == 5 else None)(tab_items(run.dump())))
    run.click_screen(*items[index])
    if not run.wait("the tab %s" % name, lambda: selected_tab(run.dump()) == index, 10, required=False):
        fail("a click on the tab %s did not open it:\n%s" % (name, run.dump()))


CANCEL = r'^\s*\w*Button .*"(取消|Cancel)"$'


def search_field(run):
    for line in run.dump().splitlines():
        m = DUMP_LINE.match(line)
        if m and re.match(r"(TextField|SearchBar|KRSearchBar|SearchField)$", m.group(1)) \
                and 20 < float(m.group(3)) < 140 and 0 <= float(m.group(2)) <= SCREEN_WIDTH:
            return float(m.group(2)), float(m.group(3))
    return None


def case_no_dead_ends(a, b):
    """A person's way through places that once trapped them: A opens "我的群组"
    and comes back; searches "Mei" in the conversation list and opens the chat
    from the result; cancels a second search; picks a picture from the album
    and sends it, and B sees it (calls between two pages are the call cases')."""
    sign_in_both(a, b)
    # The contacts tab's "我的群组": a screen of its own, never a black-out, and back returns.
    open_tab(a, 3, "contacts")
    click_first(a, "the contacts' group entry", r'"我的群组"$')
    a.wait("the group screen", lambda: '"我的群组"' in a.dump() and title_bar_back(a.dump()), 20, required=False)
    if flat_picture(a):
        fail("\"我的群组\" blacked out the screen:\n" + a.dump())
    back = title_bar_back(a.dump())
    if not back:
        fail("\"我的群组\" shows no way back:\n" + a.dump())
    a.click_screen(*back)
    if not a.wait("the contacts tab again", lambda: len(tab_items(a.dump())) == 5 and selected_tab(a.dump()) == 3,
                  20, required=False):
        fail("back from \"我的群组\" did not return to the contacts tab:\n" + a.dump())

    # The conversation list's search: "Mei" finds B's chat, which opens from the result.
    open_tab(a, 0, "messages")
    mei = name_of(b)
    field = a.wait("the list's search field", lambda: search_field(a), 10, required=False)
    if not field:
        fail("the conversation list shows no search field:\n" + a.dump())
    a.click_screen(*field)
    a.wait("the search overlay", lambda: re.search(CANCEL, a.dump(), re.M), 10)
    a.type_keys("Mei")

    def result():
        # The overlay lies over the list: of the rows showing the name, the last drawn is on top.
        found = None
        for line in a.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and m.group(1) == "Label" and (m.group(4) or "") == mei and 70 < float(m.group(3)) < 568:
                found = float(m.group(2)), float(m.group(3))
        return found
    found = a.wait("a search result for %s" % mei, result, 20, required=False)
    if not found:
        fail("typing Mei in the search shows no result %s:\n%s" % (mei, a.dump()))
    a.click_screen(*found)
    if not a.wait("the chat with %s from the result" % mei, lambda: title_shows(a.dump(), mei)
                  and nested(a.dump(), "TextView"), 20, required=False):
        fail("the search result did not open the chat with %s:\n%s" % (mei, a.dump()))
    a.click_screen(*back_button(a.dump()))
    a.wait("the list or its search again", lambda: search_field(a) or re.search(CANCEL, a.dump(), re.M),
           20)
    # A second search, cancelled: the overlay closes and the tab bar is back.
    if not re.search(CANCEL, a.dump(), re.M):
        a.click_screen(*a.wait("the list's search field", lambda: search_field(a), 10))
        a.wait("the search overlay", lambda: re.search(CANCEL, a.dump(), re.M), 10)
    a.type_keys("阿")
    field_lines = lambda: [line for line in a.dump().splitlines()
                           if re.match(r"\s*(TextField|SearchBar|KRSearchBar|SearchField) ", line)]
    a.wait("the typed search", lambda: any("阿" in t for t in texts(field_lines())), 10)
    click_first(a, "the search's cancel button", CANCEL)
    if not a.wait("the overlay to close", lambda: not re.search(CANCEL, a.dump(), re.M)
                  and len(tab_items(a.dump())) == 5, 10, required=False):
        fail("cancel did not close the search overlay:\n" + a.dump())

    # A picture from the album, sent; B sees it.
    open_chat(a, mei)
    send_album_picture(a)
    open_chat(b, name_of(a), arrived=lambda row: "图片" in texts(row[2], "Label"))
    received_picture_bubble(b)

    print("no-dead-ends: \"我的群组\" and back, the search for Mei into her chat, a cancelled search, an album "
          "picture B received: ok")


EXPRESSION_PICTURE = re.compile(r"image=expression/Expression\d+_60\.png")


def expression_pictures(lines):
    """How many expression pictures the lines show."""
    return sum(1 for line in lines if DUMP_LINE.match(line) and EXPRESSION_PICTURE.search(line))


def newest_row(run, cls):
    """The lowest on-screen message row of class cls, or None."""
    rows = nested(run.dump(), cls)
    return max(rows, key=lambda r: r[1]) if rows else None


def case_expressions(a, b):
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    b_row_before = row_summary(conversation_row(b.dump(), name_of(a)))
    # A: the face button, two expressions of the classic panel, then its send button.
    click_first(a, "the chat's expression button", r'label="expression"')
    picks = a.wait("the classic expressions", lambda: [
        (float(m.group(2)), float(m.group(3))) for line in a.dump().splitlines() for m in [DUMP_LINE.match(line)]
        if m and m.group(1) == "Button" and re.search(r"image=expression/Expression\d+_", line)
        and 0 <= float(m.group(2)) <= SCREEN_WIDTH and 0 <= float(m.group(3)) <= 568], 20, required=False)
    if not picks or len(picks) < 2:
        fail("the expression panel shows fewer than two expressions:\n" + a.dump())
    for at in picks[:2]:
        a.click_screen(*at)
    typed = a.wait("two expression codes in the input", lambda: next(
        (t for t in texts(a.dump().splitlines(), "TextView") if re.fullmatch(r"(\[[^\[\]]+\]){2}", t)), None),
        10, required=False)
    if not typed:
        fail("the input does not hold the two picked expressions:\n" + a.dump())
    click_first(a, "the panel's send button", r'^\s*Button .*"发送"')
    a.wait("the expressions in A's chat", lambda: (lambda r: r and expression_pictures(r[2]) >= 2)(
        newest_row(a, "MyChatMsgCell")), 30)
    # B: the newest row of the chat with A draws both expressions as pictures.
    open_chat(b, name_of(a), arrived=lambda row: row_summary(row) != b_row_before)
    row = b.wait("the expressions in B's chat", lambda: (lambda r: r if r and expression_pictures(r[2]) >= 2
                                                         else None)(newest_row(b, "OthersChatMsgCell")),
                 30, required=False)
    if not row:
        fail("B's newest row does not draw two expression pictures for %s:\n%s" % (typed, b.dump()))
    print("expressions: A picked two expressions in the face panel and sent them; B's row draws them as "
          "pictures: ok")


PLACEHOLDERS_LINE = re.compile(r"bundle-placeholders: (\d+)")


def placeholders_drawn(dump):
    """The count on the dump's last line, "bundle-placeholders: N"; a failure without that line."""
    lines = dump.rstrip("\n").splitlines()
    m = PLACEHOLDERS_LINE.fullmatch(lines[-1]) if lines else None
    if not m:
        fail("the dump does not end with a line \"bundle-placeholders: N\"; its last line is %r"
             % (lines[-1] if lines else ""))
    return int(m.group(1))


class Walk:
    """The steps of a walk: a picture of each, and no bundle placeholder drawn in any."""

    def __init__(self, run, out):
        self.run = run
        self.out = out
        self.steps = []
        os.makedirs(out, exist_ok=True)
        for name in os.listdir(out):
            if name.endswith(".png"):
                os.remove(os.path.join(out, name))

    def step(self, name):
        run = self.run
        # The picture is taken once the screen holds still: two dumps alike a moment apart.
        last = [None]

        def still():
            d = run.dump()
            same = d == last[0]
            last[0] = d
            return d if same else None
        dump = run.wait("the screen to settle for " + name, still, 10, required=False) or run.dump()
        status, body = http(run.origin + "/frame.png", {"Cookie": run.cookie()})
        if status != 200:
            fail("/frame.png answered %s at %s" % (status, name))
        path = os.path.join(self.out, "%02d-%s.png" % (len(self.steps) + 1, name))
        with open(path, "wb") as f:
            f.write(body)
        self.steps.append((name, path))
        drawn = placeholders_drawn(dump)
        if drawn:
            fail("%d bundle picture placeholder(s) drawn by the step %s (%s):\n%s" % (drawn, name, path, dump))
        return dump

    def contact_sheet(self, columns=6):
        try:
            from PIL import Image, ImageDraw
        except ImportError as e:
            fail("the contact sheet needs python3-pil (scripts/packages.txt): %s" % e)
        frames = [(name, Image.open(path).convert("RGB")) for name, path in self.steps]
        w, h = SCREEN_WIDTH, frames[0][1].height * SCREEN_WIDTH // frames[0][1].width
        label = 18
        rows = (len(frames) + columns - 1) // columns
        sheet = Image.new("RGB", (columns * (w + 8) + 8, rows * (h + label + 8) + 8), (60, 60, 60))
        draw = ImageDraw.Draw(sheet)
        for i, (name, frame) in enumerate(frames):
            x, y = 8 + (i % columns) * (w + 8), 8 + (i // columns) * (h + label + 8)
            sheet.paste(frame.resize((w, h)), (x, y + label))
            draw.text((x + 2, y + 3), "%d %s" % (i + 1, name), fill=(255, 255, 255))
        path = os.path.join(self.out, "contact-sheet.png")
        sheet.save(path)
        return path


def tab_items(dump):
    """Centres of the tab bar's items, left to right."""
    items = [(x, y) for x, y, _ in nested(dump, "KRTabBarItemView")]
    return sorted(items)


def selected_tab(dump):
    """The index of the tab whose icon shows its selected picture, or None."""
    items = nested(dump, "KRTabBarItemView")
    items.sort(key=lambda i: i[0])
    for index, (_, _, lines) in enumerate(items):
        if any("_hover" in line for line in lines):
            return index
    return None


def back_button(dump):
    """The centre of the title bar's back button."""
    for line in dump.splitlines():
        m = DUMP_LINE.match(line)
        if m and m.group(1) == "KRToolBarBackButton" and float(m.group(3)) < 64 and float(m.group(2)) < 80:
            return float(m.group(2)), float(m.group(3))
    fail("no back button in the title bar:\n" + dump)


def sign_in_looking(run, walk):
    """As sign_in, with a picture of each step: the welcome screen, the typed
    account, every intro page, and the way out by the intro's visible button."""
    loaded_page(run)
    found = run.wait("the welcome screen", lambda: find_welcome(run.dump()), 15, required=False)
    if not found:
        fail("the client shows no welcome screen (no account field, password field and sign-in button "
             "in its dump):\n" + run.dump())
    walk.step("welcome")
    account, password, button = found
    from selenium.webdriver.common.keys import Keys
    for field, text in ((account, run.account["username"]), (password, run.account["password"])):
        run.click_screen(field[0], field[1])
        run.type_keys(*([Keys.BACKSPACE] * 40))
        run.type_keys(text)
    run.wait("the typed account", lambda: run.account["username"] in run.dump(), 10)
    walk.step("welcome-typed")
    run.click_screen(button[0], button[1])
    landed = run.wait("the intro pages", lambda: (lambda d: d if "XKIntroView" in d else None)(run.dump()), 30,
                      required=False)
    if not landed:
        fail("a new installation's first sign-in shows no intro pages:\n" + run.dump())
    enter = lambda d: re.search(r'^\s*Button \([^)]*\) @([\d.-]+),([\d.-]+) .*label="进入"', d, re.M)
    for page in range(1, 8):
        dump = walk.step("intro-%d" % page)
        m = enter(dump)
        if m and 0 < float(m.group(1)) < SCREEN_WIDTH:
            run.click_screen(float(m.group(1)), float(m.group(2)))
            break
        run.drag_screen((280, 300), (40, 300))
        run.wait("the next intro page", lambda: run.dump() != dump, 5, required=False)
    else:
        fail("no intro page showed its button \"进入\":\n" + run.dump())
    tabs = run.wait("the tab bar", lambda: (lambda d: d if len(tab_items(d)) == 5 else None)(run.dump()), 30,
                    required=False)
    if not tabs:
        fail("no tab bar of five tabs after the intro:\n" + run.dump())


def case_first_look(run, out):
    walk = Walk(run, out)
    started = time.time()
    sign_in_looking(run, walk)
    walk.step("messages")
    leave_list_guide(run)
    names = ["messages", "discover", "feeds", "contacts", "me"]
    for index in list(range(1, 5)) + [0]:
        x, y = tab_items(run.dump())[index]
        run.click_screen(x, y)
        if not run.wait("the tab %s" % names[index], lambda: selected_tab(run.dump()) == index, 10,
                        required=False):
            fail("a click on the tab %s did not open it:\n%s" % (names[index], run.dump()))
        walk.step("tab-%d-%s" % (index + 1, names[index]))
        if index == FRIENDS_TAB:
            leave_friends_guide(run)

    world = json.load(open(run.args.world, encoding="utf-8"))
    mei = next(a for a in world["accounts"] if a["uid"] == "20002")["userInfo"]["nickname"]
    group = next(g for g in world["groups"] if g["gid"] == "300001")["info"]["name"]
    seeded = lambda peer: [m["text"] for m in world["messages"] if "text" in m and peer(m)]

    def shows_plain_texts(texts_wanted):
        dump = run.dump()
        shown = [t for row in nested(dump, "OthersChatMsgCell") + nested(dump, "MyChatMsgCell")
                 for t in texts(row[2])]
        missing = [t for t in texts_wanted if not any(t in s for s in shown)]
        raw = [s for s in shown if s.lstrip().startswith("{")]
        if missing or raw:
            fail("the chat shows %s; wanted the plain texts %s (missing %s, raw %s)"
                 % (shown, texts_wanted, missing, raw))

    open_chat(run, mei)
    run.wait("the chat's texts", lambda: chat_shows(run, "OthersChatMsgCell", seeded(
        lambda m: m["from"] == "20002" and m.get("to") == "20001")[-1]), 20)
    shows_plain_texts(seeded(lambda m: {m["from"], m.get("to")} == {"20001", "20002"}))
    walk.step("chat-%s" % "one-to-one")
    send_text(run, "第一眼 first look")
    walk.step("chat-one-to-one-sent")
    run.click_screen(*back_button(run.dump()))
    run.wait("the conversation list", lambda: conversation_row(run.dump(), group), 20)
    walk.step("messages-after-chat")

    open_chat(run, group)
    run.wait("the group's texts", lambda: chat_shows(run, "OthersChatMsgCell", seeded(
        lambda m: m.get("group") == "300001" and m["from"] != "20001")[-1]), 20)
    shows_plain_texts(seeded(lambda m: m.get("group") == "300001"))
    walk.step("chat-group")
    sheet = walk.contact_sheet()
    print("first-look: %d steps in %.0f s, no bundle placeholder drawn; pictures and %s in %s: ok"
          % (len(walk.steps), time.time() - started, os.path.basename(sheet), out))


GROUP_NAME = "周末爬山群"
# The title bar's menu button of a group chat.
MENU_BUTTON = r"image=s_n_toolbar_more"


def rename_group_from_chat(a, renamed):
    """A, the group's owner in its open chat, renames it from the title bar:
    the menu, the chat settings, "编辑资料", the name row, the input, then
    "完成"; back in the chat under the new title."""
    click_first(a, "the chat's menu button", MENU_BUTTON)
    click_first(a, "the menu's settings item", r'"聊天设置"')
    a.wait("the chat settings", lambda: "SingleChatSetNvc" in a.dump() or '"编辑资料"' in a.dump(), 20)
    # The row sits low in the settings: drag the table up until it shows.
    for _ in range(4):
        if re.search(r'"编辑资料"', a.dump()) and row_on_screen(a.dump(), "编辑资料"):
            break
        a.drag_screen((160, 480), (160, 180))
        still_dump(a, "the settings after a drag")
    click_first(a, "the settings' edit row", r'"编辑资料"')
    a.wait("the group editor", lambda: '"群名称"' in a.dump(), 20)
    click_first(a, "the editor's name row", r'"群名称"')
    from selenium.webdriver.common.keys import Keys
    views = a.wait("the name input", lambda: nested(a.dump(), "TextView"), 20)
    a.click_screen(views[-1][0], views[-1][1])
    a.type_keys(*([Keys.BACKSPACE] * 20))
    a.type_keys(renamed)
    a.wait("the typed name", lambda: any(renamed in t for t in texts(a.dump().splitlines(), "TextView")), 10)
    # At a person's pace: a click while the typed keys are still being drawn
    # is lost on this screen.
    still_dump(a, "the input after typing")
    click_first(a, "the input's confirm button", r'^\s*\w*Button.*"(完成|保存)"')
    a.wait("the editor showing the new name", lambda: ('"%s"' % renamed) in a.dump() and '"群名称"' in a.dump(), 20)
    click_first(a, "the editor's finish button", r'^\s*\w*Button.*"完成"')
    if not a.wait("A back in the chat with the new title", lambda: title_shows(a.dump(), renamed), 30,
                  required=False):
        fail("A's chat did not come back with the new title:\n" + a.dump())


def case_group_rename(a, b):
    """A, the group's owner, renames it from the chat's title bar; B's open
    chat of the group shows the new title."""
    sign_in_both(a, b)
    open_chat(b, GROUP_NAME)
    open_chat(a, GROUP_NAME)
    renamed = "周六爬山群"
    rename_group_from_chat(a, renamed)
    if not b.wait("B's open chat retitled", lambda: title_shows(b.dump(), renamed), 30, required=False):
        fail("B's open chat kept its title:\n" + b.dump())
    print("group-rename: A renamed the group from the chat's settings; B's open chat shows the new title: ok")


CARD_GROUP = "周末足球队"


def case_group_apply(a, b):
    """A (the demo world's third account) sent B a card of A's private group.
    B opens it from their chat, applies on the group's page with a message; A
    approves from the group notice; B's page turns to a member's and B enters
    the group chat."""
    sign_in_both(a, b)
    open_chat(b, name_of(a))
    card = '"%s"' % CARD_GROUP
    click_first(b, "the group card in the chat", re.escape(card), 30)
    if not b.wait("the group's page with its apply button", lambda: '"申请加入该群组"' in b.dump(), 30,
                  required=False):
        fail("the card did not open the group's page for a visitor:\n" + b.dump())
    still_dump(b, "the group's page")
    click_first(b, "the apply button", r'"申请加入该群组"$')
    b.wait("the application message input", lambda: '"申请入群附言"' in b.dump(), 20)
    still_dump(b, "the application alert")
    click_first(b, "the alert's text field", r"^\s*TextField ")
    message = "我也想踢球"
    b.type_keys(message)
    b.wait("the typed message", lambda: message in b.dump(), 10)
    click_first(b, "the alert's submit button", r'"提交"$')
    if not b.wait("the button to show the application", lambda: '"已申请加入该群组"' in b.dump(), 30,
                  required=False):
        fail("the page does not show the application as sent:\n" + b.dump())

    # A: the group notice arrives as its own conversation with the request.
    def notice_row():
        for x, y, lines in nested(a.dump(), "ConversationCell"):
            if any(name_of(b) in t and "申请加入" in t for t in texts(lines)):
                return x, y
        return None
    row = a.wait("the group notice row in A's list", notice_row, 30, required=False)
    if not row:
        fail("A's list shows no group notice of the application:\n" + a.dump())
    a.click_screen(*row)
    click_first(a, "the notice's accept button", r'Button .*"同意"$', 30)
    if not a.wait("the notice marked as accepted", lambda: '"已同意"' in a.dump(), 30, required=False):
        fail("the notice was not marked as accepted:\n" + a.dump())

    if not b.wait("B's page turning to a member's", lambda: '"进入群聊"' in b.dump(), 30, required=False):
        fail("B's page did not turn to a member's after the approval:\n" + b.dump())
    # The tip "申请已发出" stays a moment after the submit and takes the touches under it.
    if not b.wait("the application's tip to go", lambda: not re.search(r"^\s*ProgressHUD ", b.dump(), re.M), 10,
                  required=False):
        fail("a tip stayed over B's page:\n" + b.dump())
    click_first(b, "the enter-chat button", r'"进入群聊"$')
    if not b.wait("the group chat", lambda: title_shows(b.dump(), CARD_GROUP) and nested(b.dump(), "TextView"),
                  30, required=False):
        fail("B did not enter the group chat:\n" + b.dump())
    print("group-apply: B opened A's group from its card, applied with a message, A approved from the notice, "
          "B's page turned to a member's and B entered the group chat: ok")


def case_attention(a, b):
    """A (Mei) opens "我的群组" from the contacts tab, finds the hiking group by
    search and enters its chat; from the chat's search screen A opens the
    special-attention view and its "关注设置", ticks B (小林) and saves. B sends
    a text in the group; A's attention view, opened again, shows it."""
    sign_in_both(a, b)
    open_tab(a, 3, "contacts")
    click_first(a, "the contacts tab's my-groups row", r'"我的群组"$', 30)
    a.wait("my groups with the hiking group", lambda: '"%s"' % GROUP_NAME in a.dump(), 30)
    still_dump(a, "my groups")
    click_first(a, "my groups' search field", r"^\s*(TextField|SearchBar|KRSearchBar) ")
    a.type_keys("爬山")
    a.wait("the typed search", lambda: "爬山" in "".join(texts(a.dump().splitlines(), "TextField")), 10)
    # The search's results lie over the list, which still holds the group:
    # the result is the last row of that name in the dump (drawn on top).
    def found_row():
        rows = [(float(m.group(2)), float(m.group(3))) for m in map(DUMP_LINE.match, a.dump().splitlines())
                if m and m.group(1) == "Label" and m.group(4) == GROUP_NAME and 64 < float(m.group(3)) < 568]
        return rows[-1] if rows else None
    tap_until_opened(a, "the found hiking group", lambda: a.wait("the search's result", found_row, 20),
                     "the group's page", lambda: '"进入群聊"' in a.dump())
    click_first(a, "the enter-chat button", r'"进入群聊"$', 30,
                opens=("the group chat", lambda: title_shows(a.dump(), GROUP_NAME) and nested(a.dump(), "TextView")))

    def open_attention_view():
        click_first(a, "the chat's menu button", MENU_BUTTON)
        click_first(a, "the menu's search item", r'"搜索聊天"$')
        a.wait("the chat search screen", lambda: '"查找聊天记录"' in a.dump(), 20)
        click_first(a, "the search screen's more button", r'^\s*\w*Button .*"更多"')
        click_first(a, "the sheet's attention item", r'"我关注的"$')
        if not a.wait("the attention view", lambda: title_shows(a.dump(), "我的关注"), 20, required=False):
            fail("the attention view did not open:\n" + a.dump())

    open_attention_view()
    # The view names itself as it loads, before its push has ended; a tap
    # lands once the screen holds still.
    still_dump(a, "the attention view")
    click_first(a, "the attention view's settings button", r'^\s*\w*Button .*"设置"', 20,
                opens=("the attention settings", lambda: title_shows(a.dump(), "关注设置")))
    a.wait("B among the members", lambda: '"%s"' % name_of(b) in a.dump(), 30)
    still_dump(a, "the attention settings")
    click_first(a, "B's row", r'Label .*"%s"$' % re.escape(name_of(b)))
    click_first(a, "the save button", r'^\s*\w*Button .*"保存"')
    if not a.wait("the saved tip", lambda: '"添加关注成功"' in a.dump(), 20, required=False):
        fail("saving B as watched showed no tip:\n" + a.dump())
    if not a.wait("back in the attention view", lambda: title_shows(a.dump(), "我的关注"), 20, required=False):
        fail("the settings did not go back to the attention view:\n" + a.dump())

    text = "明早七点山脚集合"
    open_chat(b, GROUP_NAME)
    send_text(b, text)
    # The attention view shows what it finds when it opens: A opens it again.
    a.click_screen(*back_button(still_dump(a, "the attention view")))
    a.wait("the chat search screen again", lambda: '"查找聊天记录"' in a.dump(), 20)
    click_first(a, "the search screen's more button", r'^\s*\w*Button .*"更多"')
    click_first(a, "the sheet's attention item", r'"我关注的"$')
    if not a.wait("B's text in the attention view", lambda: chat_shows(a, "OthersChatMsgCell", text), 30,
                  required=False):
        fail("A's attention view does not show B's text:\n" + a.dump())
    print("attention: A found the hiking group in my groups, entered its chat, watched B from the attention "
          "view's settings; B's text shows in A's attention view: ok")


def row_on_screen(dump, text):
    for line in dump.splitlines():
        m = DUMP_LINE.match(line)
        if m and (m.group(4) or "") == text and 64 < float(m.group(3)) < 520:
            return True
    return False


SHARED_FEED_TEXT = "老城新开的咖啡馆"


def feed_detail_open(run):
    dump = run.dump()
    return title_shows(dump, "详情") and nested(dump, "KRGrowingTextView")


def open_shared_feed(run):
    """In the open chat: clicks the card of the shared feed and waits for its detail."""
    click_first(run, "the shared feed's card", r'"[^"]*%s' % SHARED_FEED_TEXT, seconds=30,
                opens=("the feed's detail", lambda: feed_detail_open(run)))


def comment_rows(run):
    """The texts of the detail's comment rows on screen, top to bottom."""
    rows = sorted(nested(run.dump(), "FeedCommentCell"), key=lambda r: r[1])
    return [" ".join(texts(r[2], None)) for r in rows]


def shows_comment(run, text):
    return any(text in row for row in comment_rows(run))


SIZED_LINE = re.compile(r"\s*(\w+) \([\d.-]+,[\d.-]+,([\d.]+),([\d.]+)\) @([\d.-]+),([\d.-]+)")


def comment_in_view(run, text):
    """The centre of the comment row showing text when all of it lies inside
    the list on screen (a row half under the comment bar takes no tap), else
    None."""
    lines = run.dump().splitlines()
    top = bottom = None
    for i, line in enumerate(lines):
        m = SIZED_LINE.match(line)
        if not m:
            continue
        height, x, y = float(m.group(3)), float(m.group(4)), float(m.group(5))
        if m.group(1) == "TableView" and top is None:
            top, bottom = y - height / 2, y + height / 2
        if m.group(1) != "FeedCommentCell" or top is None:
            continue
        if any(text in t for t in texts(lines_under(lines, i))) and top <= y - height / 2 and y + height / 2 <= bottom:
            return x, y
    return None


def on_screen(run, pattern, top=0, bottom=568):
    """The centre of the first line of the dump matching pattern between top and bottom, or None."""
    for line in run.dump().splitlines():
        m = DUMP_LINE.match(line)
        if m and re.search(pattern, line) and 0 <= float(m.group(2)) <= SCREEN_WIDTH \
                and top <= float(m.group(3)) <= bottom:
            return float(m.group(2)), float(m.group(3))
    return None


def to_list_end(run, what, found, down=True):
    """Drags the comment list up (towards its end) or down until found() holds
    on the list at rest. A press on a list still gliding stops it and the drag
    carries it on, so only a list that shows what is looked for is waited on
    to settle (and looked at again: the glide may have carried it off)."""
    for _ in range(40):
        if found():
            still_dump(run, "the list after a drag")
            if found():
                return
        # A quick flick: the list glides on well past the finger.
        start, end = ((160, 450), (160, 120)) if down else ((160, 120), (160, 450))
        run.drag_screen(start, end, steps=3)
    still_dump(run, "the list after the last drag")
    if not run.wait(what, found, 5, required=False):
        fail("scrolled the list to its end without finding %s:\n%s" % (what, run.dump()))


def send_comment(run, text):
    """Types into the detail's comment bar and presses Return."""
    from selenium.webdriver.common.keys import Keys
    bar = [v for v in nested(still_dump(run, "the feed's detail"), "KRGrowingTextView")]
    if not bar:
        fail("the detail shows no comment bar:\n" + run.dump())
    run.click_screen(bar[-1][0], bar[-1][1])
    wait_focused(run, "the comment bar")
    run.type_keys(text)
    run.wait("the typed comment", lambda: any(text in t for t in texts(run.dump().splitlines(), "TextView")), 10)
    run.type_keys(Keys.RETURN)


def case_feed_detail(a, b):
    sign_in_both(a, b)
    # A opens B's feed from the card B shared in their chat, comments and likes it.
    open_chat(a, name_of(b))
    open_shared_feed(a)
    comment = "周末一起去试试"
    send_comment(a, comment)
    to_list_end(a, "A's comment in the list", lambda: shows_comment(a, comment))
    likes_before = a.wait("the likes count", lambda: re.search(r'"(\d+)赞 · (\d+)评"', a.dump()))
    like_button = r'^\s*Button .* image=feed_favour$'
    to_list_end(a, "the like button", lambda: on_screen(a, like_button, top=64, bottom=520), down=False)
    click_first(a, "the like button", like_button)
    if not a.wait("A's like counted", lambda: (lambda m: m and int(m.group(1)) == int(likes_before.group(1)) + 1)(
            re.search(r'"(\d+)赞 · (\d+)评"', a.dump())), 20, required=False):
        fail("the like did not count:\n" + a.dump())

    # B: the comment and the like arrive in "my messages", which the friends'
    # timeline tab counts; its entry opens them and the comment's notice opens
    # the feed's detail, where B answers A's comment.
    open_tab(b, 2, "朋友圈")
    leave_friends_guide(b)
    click_first(b, "the entry of my messages", r'"2条新消息"', seconds=30,
                opens=("my messages", lambda: title_shows(b.dump(), "我的消息")))
    click_first(b, "A's comment in my messages", r'"%s"' % re.escape(comment), seconds=30,
                opens=("the feed's detail", lambda: feed_detail_open(b)))
    # The detail may still be scrolling the notice's comment into view, and a
    # tap on a moving list only stops it: the row is tapped once the list rests
    # with all of the row above the comment bar.
    to_list_end(b, "A's whole comment in B's detail", lambda: comment_in_view(b, comment))
    still_dump(b, "B's detail")
    row = b.wait("A's whole comment at rest", lambda: comment_in_view(b, comment), 5)
    b.click_screen(row[0], row[1])
    if not b.wait("the reply placeholder", lambda: ('"回复 %s:"' % name_of(a)) in b.dump(), 10, required=False):
        fail("tapping A's comment did not start a reply:\n" + b.dump())
    answer = "好呀，周六下午见"
    from selenium.webdriver.common.keys import Keys
    wait_focused(b, "the comment bar")
    b.type_keys(answer)
    b.type_keys(Keys.RETURN)
    to_list_end(b, "B's answer", lambda: shows_comment(b, answer))

    # A opens the feed again and finds the answer under the comment.
    a.click_screen(*back_button(still_dump(a, "A's detail")))
    a.wait("A's chat again", lambda: not feed_detail_open(a), 10)
    open_shared_feed(a)
    to_list_end(a, "B's answer under A's comment", lambda: shows_comment(a, answer))
    rows = comment_rows(a)
    mine = max(i for i, r in enumerate(rows) if comment in r and answer not in r)
    theirs = max(i for i, r in enumerate(rows) if answer in r)
    if theirs <= mine or name_of(a) not in rows[theirs]:
        fail("the answer is not under A's comment as a reply to A: %r" % rows)
    print("feed-detail: A commented on and liked B's shared feed; B opened it from my messages and answered; "
          "A saw the answer under the comment: ok")


def timeline_open(run):
    """The group's feeds with their header, stand-alone or as the group's tab."""
    dump = run.dump()
    return '"添加群成员"' in dump and '"分享群组"' in dump


def open_group_timeline(run):
    """In the open group chat: the title bar's timeline button opens the
    group's feeds (the chat's group page switches to its feed tab)."""
    click_first(run, "the group chat's timeline button", r"image=s_n_chat_timeline_icon", seconds=30,
                opens=("the group timeline", lambda: timeline_open(run)))


def feed_row(run, text):
    """The timeline row (x, y, lines) whose texts hold text, or None."""
    for row in nested(run.dump(), "FeedTimelineCell2"):
        if any(text in t for t in texts(row[2])):
            return row
    return None


def row_texts(run, text):
    row = feed_row(run, text)
    return " ".join(texts(row[2])) if row else ""


def row_action_button(run, text):
    """The centre of the like-and-comment button of the row showing text, or None."""
    row = feed_row(run, text)
    for line in row[2] if row else []:
        m = DUMP_LINE.match(line)
        if m and "image=feed_like_comment_more" in line:
            return float(m.group(2)), float(m.group(3))
    return None


def open_row_actions(run, text):
    """Taps the small like-and-comment button of the row showing text until its action view opens."""
    tap_until_opened(run, "the row's like and comment button",
                     lambda: run.wait("the row's like and comment button", lambda: row_action_button(run, text), 20,
                                      required=False),
                     "the action view", lambda: "image=s_n_activity_btn_comment" in run.dump())


def like_row(run, text):
    """From the action view of the row showing text: a like, shown on the row."""
    open_row_actions(run, text)
    click_first(run, "the action view's like", r"image=s_n_activity_btn_praise(@2x)?(\.png)?$")
    if not run.wait("the like on the row", lambda: name_of(run) in row_texts(run, text), 20, required=False):
        fail("the like does not show on the row:\n" + run.dump())
    # The action view closes with the choice; the next tap opens it again.
    run.wait("the action view to close", lambda: "image=s_n_activity_btn_comment" not in still_dump(run, "the row"),
             10)


def comment_on_row(run, text, comment):
    """From the action view of the row showing text: the comment bar, the comment typed and sent."""
    open_row_actions(run, text)
    click_first(run, "the action view's comment", r"image=s_n_activity_btn_comment(@2x)?(\.png)?$")
    wait_focused(run, "the comment bar")
    run.type_keys(comment)
    from selenium.webdriver.common.keys import Keys
    run.type_keys(Keys.RETURN)
    if not run.wait("the comment on the row", lambda: comment in row_texts(run, text), 20, required=False):
        fail("the comment does not show on the row:\n" + run.dump())


def case_group_timeline(a, b):
    """A opens the group's feeds from the group chat's title button and
    publishes a feed with two pictures from the album through the publishing
    panel and the composer; B opens the same timeline, likes the feed and
    comments on it from the row's action view; A's row shows both."""
    sign_in_both(a, b)
    open_chat(a, GROUP_NAME)
    open_group_timeline(a)
    click_first(a, "the publish button", r'^\s*Button .*"发布"$',
                opens=("the publishing panel", lambda: '"相册"' in a.dump()))
    click_first(a, "the panel's album entry", r'^\s*Button .*"相册"$')
    # Two pictures, each ticked in turn.
    for count in (1, 2):
        tick_album_picture(a)
        a.wait("the tick to turn on", lambda: a.dump().count("image=photo_select_asset_choose") >= count)
    click_first(a, "the picker's send button", r'^\s*Button .*"发送"',
                opens=("the composer", lambda: title_shows(a.dump(), "发送") or nested(a.dump(), "KRGrowingTextView")))
    bar = a.wait("the composer's text view", lambda: nested(a.dump(), "KRGrowingTextView"), 20)
    a.click_screen(bar[0][0], bar[0][1])
    wait_focused(a, "the composer's text view")
    text = "周六香山的红叶"
    a.type_keys(text)
    a.wait("the typed text", lambda: any(text in t for t in texts(a.dump().splitlines(), "TextView")), 10)
    click_first(a, "the composer's send button", r'^\s*Button .*"发送"$',
                opens=("the timeline again", lambda: timeline_open(a) and feed_row(a, text)))
    # The row shows the service's two pictures once the feed was kept.
    if not a.wait("A's new feed with its pictures", lambda: (lambda r: r and sum(
            "PictureGridCell" in line for line in r[2]) == 2)(feed_row(a, text)), 60, required=False):
        fail("A's timeline does not show the new feed with two pictures:\n" + a.dump())

    # B: the same timeline lists A's feed; its action view likes, then comments.
    open_chat(b, GROUP_NAME)
    open_group_timeline(b)
    if not b.wait("A's feed in B's timeline", lambda: feed_row(b, text), 30, required=False):
        fail("B's timeline does not list A's feed:\n" + b.dump())
    like_row(b, text)
    comment = "红叶好看，下周我也去"
    comment_on_row(b, text, comment)

    # A's open timeline hears of both from the notices.
    if not a.wait("B's like and comment on A's row", lambda: name_of(b) in row_texts(a, text)
                  and comment in row_texts(a, text), 40, required=False):
        fail("A's row does not show B's like and comment:\n" + a.dump())
    print("group-timeline: A published a feed with two pictures from the group's timeline; B liked and commented on it "
          "from the row; A's row shows both: ok")


TOPIC_TITLE = "周末去哪儿"  # the demo topic, linked from the discovery tab's first banner page
TOPIC_BANNER_PAGE = r'^\s*Button .* label="%s"$' % TOPIC_TITLE
TOPIC_FEED = "周末胡同扫街路线"  # one of its feeds, which 小林 has not liked


def open_demo_topic(run):
    """From the discovery tab, a click on the banner's page of the demo topic
    once the banner has come to rest on it. The banner turns every four
    seconds and a click while a page slides lands on its neighbour; a page
    comes to rest just after a turn or a start of that timer, so a click
    then falls early in a still spell."""
    open_tab(run, 1, "discovery")

    def resting():
        at = on_screen(run, TOPIC_BANNER_PAGE)
        return at if at and at[0] == SCREEN_WIDTH / 2 else None

    def locate():
        run.wait("the banner to turn from the topic", lambda: not resting(), 20)
        return run.wait("the banner to rest on the topic", resting, 20, required=False)
    tap_until_opened(run, "the topic's banner page", locate, "the topic page",
                     lambda: (lambda d: 'label="topic"' in d and title_shows(d, TOPIC_TITLE))(run.dump()))


def feed_in_view(run, text):
    """Drags the list up (or back after an overshoot) until the row showing
    text has its like-and-comment button well inside the list."""
    for _ in range(20):
        at = row_action_button(run, text)
        if at and 100 <= at[1] <= 460:
            return
        if at and at[1] < 100:
            run.drag_screen((160, 250), (160, 400))
        else:
            run.drag_screen((160, 400), (160, 250))
        still_dump(run, "the list after a drag")
    fail("dragging the list did not bring the row of %s into view:\n%s" % (text, run.dump()))


def case_discover_topic(a, b):
    """Both open the demo topic from the discovery tab's banner, and B drags
    the list to a feed that shows no like or comment of A's. A likes that
    feed and comments on it from the row's action view. B, back at the top,
    pulls to refresh; the feed's row then shows A's like and comment."""
    sign_in_both(a, b)
    on_both(lambda run: (open_demo_topic(run), feed_in_view(run, TOPIC_FEED)), a, b)
    if name_of(a) in row_texts(b, TOPIC_FEED):
        fail("B's row names A before A liked or commented:\n" + b.dump())

    like_row(a, TOPIC_FEED)
    comment = "下周六一起去扫街"

    def comments():
        """The row's count of comments: it grows with the service's answer, not with the comment shown at once."""
        m = re.search(r"赞 · (\d+)评论", row_texts(a, TOPIC_FEED))
        return int(m.group(1)) if m else None
    before = comments()
    comment_on_row(a, TOPIC_FEED, comment)
    if before is None or not a.wait("the service to keep A's comment", lambda: comments() == before + 1, 20,
                                    required=False):
        fail("A's row does not count the kept comment (%s before):\n%s" % (before, a.dump()))

    # B: the list back at its top, then a pull; the band shows until the topic is answered and a moment after.
    wheel(b, 160, 300, -5000)
    still_dump(b, "B's list at its top")
    b.drag_screen((160, 150), (160, 450), steps=12)
    if not b.wait("B's refresh", lambda: re.search(r'"(加载中\.\.\.|刷新成功)"', b.dump()), 10, required=False):
        fail("B's pull did not start a refresh:\n" + b.dump())
    if not b.wait("the band to close", lambda: "PullToRefreshView" not in b.dump(), 10, required=False):
        fail("the refresh band stayed open on B's list:\n" + b.dump())
    feed_in_view(b, TOPIC_FEED)
    seen = lambda: (lambda t: t.count(name_of(a)) == 2 and "%s: %s" % (name_of(a), comment) in t)(
        row_texts(b, TOPIC_FEED))
    if not b.wait("A's like and comment on B's row", seen, 20, required=False):
        fail("B's refreshed row does not show A's like and comment once each: %r\n%s"
             % (row_texts(b, TOPIC_FEED), b.dump()))
    print("discover-topic: both opened %s from the discovery tab's banner; A liked and commented on a feed from its "
          "row; B's pull showed both on that row: ok" % TOPIC_TITLE)


FRIENDS_TAB = 2
NOTICES = re.compile(r'^\s*Label .*"(\d+)条新消息"$', re.M)


def notices_shown(run):
    """The number the friends' timeline's entry to my messages shows; None while it is hidden."""
    m = NOTICES.search(run.dump())
    return int(m.group(1)) if m else None


def friends_dot(run):
    """True when the red dot shows on the friends' side of the title bar's switch."""
    for _, _, lines in nested(run.dump(), "FeedChooseButton"):
        for line in lines:
            m = DUMP_LINE.match(line)
            if m and "image=s_n_round_red_dot" in line and float(m.group(2)) < SCREEN_WIDTH / 2:
                return True
    return False


def open_friends_timeline(run, walk):
    """The third tab for the first time: its guide covers the window until "跳过"."""
    open_tab(run, FRIENDS_TAB, "朋友圈")
    leave_friends_guide(run, required=True, walk=walk)
    if not run.wait("the friends' feeds", lambda: nested(run.dump(), "FeedTimelineCell2")
                    and 'label="friends feeds"' in run.dump(), 30, required=False):
        fail("the friends' timeline shows no feeds:\n" + run.dump())


def case_friends_timeline(a, b, out):
    """A (小林) and B (Mei) follow each other. Both open the friends' timeline
    tab and skip its guide. B publishes a picture from the album with a text
    through the camera button; A's friends button gets its dot, a tap on the
    tab refreshes the list with B's feed; A likes and comments on it from the
    row. B's header counts each notice, B's row takes A's like and comment,
    and the entry opens my messages, after which it is gone."""
    walks = {run: Walk(run, os.path.join(out, run.name)) for run in (a, b)}
    sign_in_both(a, b)
    on_both(lambda run: open_friends_timeline(run, walks[run]), a, b)
    walks[a].step("friends-timeline")
    if friends_dot(a):
        fail("A's friends button shows a dot before anyone published:\n" + a.dump())
    if notices_shown(b) is not None:
        fail("B's header shows unread notices before anyone wrote:\n" + b.dump())

    # B: the camera button's sheet, a picture of the album, the composer.
    click_first(b, "the camera button", r'label="camera"', opens=("the camera's sheet", lambda: re.search(
        r'^\s*\w*Button .*"从手机相册选择"$', b.dump(), re.M)))
    click_first(b, "the sheet's album entry", r'^\s*\w*Button .*"从手机相册选择"$')
    tick_album_picture(b)
    b.wait("the tick to turn on", lambda: "image=photo_select_asset_choose" in b.dump())
    click_first(b, "the picker's send button", r'^\s*Button .*"发送"',
                opens=("the composer", lambda: nested(b.dump(), "KRGrowingTextView")))
    # The composer slides in; a click lands once it holds still.
    bar = b.wait("the composer's text view", lambda: nested(still_dump(b, "the composer"), "KRGrowingTextView"), 20)
    b.click_screen(bar[0][0], bar[0][1])
    wait_focused(b, "the composer's text view")
    text = "楼下新开的面包店"
    b.type_keys(text)
    b.wait("the typed text", lambda: any(text in t for t in texts(b.dump().splitlines(), "TextView")), 10)
    walks[b].step("composer")
    click_first(b, "the composer's send button", r'^\s*Button .*"发送"$',
                opens=("B's friends' timeline with the feed", lambda: feed_row(b, text)))
    walks[b].step("published")

    # A: the dot on the friends button; a tap on the tab shows B's feed and clears it.
    if not a.wait("the dot on A's friends button", lambda: friends_dot(a), 30, required=False):
        fail("A's friends button shows no dot after B published:\n" + a.dump())
    walks[a].step("unread-dot")
    a.click_screen(*tab_items(a.dump())[FRIENDS_TAB])
    if not a.wait("B's feed in A's friends' timeline", lambda: feed_row(a, text), 30, required=False):
        fail("a tap on the tab did not bring B's feed into A's friends' timeline:\n" + a.dump())
    if not a.wait("the dot to go", lambda: not friends_dot(a), 10, required=False):
        fail("the dot stayed on A's friends button after the refresh:\n" + a.dump())
    walks[a].step("b-feed")

    # Each notice counts once in B's entry: the like, then the comment.
    like_row(a, text)
    if not b.wait("one notice in B's header", lambda: notices_shown(b) == 1, 30, required=False):
        fail("B's header does not show \"1条新消息\" after A's like (it shows %s):\n%s"
             % (notices_shown(b), b.dump()))
    walks[b].step("one-notice")
    comment = "闻着就香，周末去买"
    comment_on_row(a, text, comment)
    walks[a].step("liked-and-commented")
    if not b.wait("two notices in B's header", lambda: notices_shown(b) == 2, 30, required=False):
        fail("B's header does not show \"2条新消息\" after A's comment (it shows %s):\n%s"
             % (notices_shown(b), b.dump()))
    if not b.wait("A's like and comment on B's row", lambda: name_of(a) in row_texts(b, text)
                  and comment in row_texts(b, text), 20, required=False):
        fail("B's row does not show A's like and comment:\n" + b.dump())
    # Each notice reaches the row once: A's name on the likes line and before the comment.
    still_dump(b, "B's row")
    if row_texts(b, text).count(name_of(a)) != 2:
        fail("B's row names A other than once for the like and once for the comment: %r" % row_texts(b, text))
    walks[b].step("two-notices")

    # The entry opens my messages; read, the header lets it go.
    click_first(b, "the notices entry", r'label="new notices"',
                opens=("my messages", lambda: title_shows(b.dump(), "我的消息")))
    if not b.wait("A's comment in my messages", lambda: comment in b.dump(), 20, required=False):
        fail("my messages does not show A's comment:\n" + b.dump())
    walks[b].step("my-messages")
    b.click_screen(*back_button(still_dump(b, "my messages")))
    if not b.wait("the friends' timeline without the entry", lambda: 'label="friends feeds"' in b.dump()
                  and notices_shown(b) is None, 20, required=False):
        fail("the entry stayed after the notices were read:\n" + b.dump())
    walks[b].step("notices-read")
    sheets = [walks[run].contact_sheet() for run in (a, b)]
    print("friends-timeline: B published from the camera button; A's dot, refresh, like and comment; B's header "
          "counted 1 then 2 notices and let them go once read; pictures in %s: ok" % ", ".join(sheets))


def person_row(run, text):
    """The person page's row (x, y, lines) whose texts hold text, or None."""
    for row in nested(run.dump(), "PersonDynamicCell"):
        if any(text in t for t in texts(row[2])):
            return row
    return None


def row_avatar(run, text):
    """The avatar button of the friends' timeline row showing text: the row's leftmost button."""
    row = feed_row(run, text)
    if not row:
        return None
    for line in row[2]:
        m = DUMP_LINE.match(line)
        if m and m.group(1) == "Button" and float(m.group(2)) < 60:
            return float(m.group(2)), float(m.group(3))
    return None


def case_person_page(a, b, out):
    """A (小林) and B (Mei) follow each other. A opens A's own page from the
    avatar in the friends' timeline's header and publishes a picture from the
    album through the "today" entry's camera button; the feed shows on A's
    page. B refreshes the friends' timeline, opens A's page from A's avatar in
    the row and sees the feed. A opens the feed in the album preview and
    deletes it through its sheet, then the demo world's older feed the album
    moves on to; B's pull on A's page shows the visitor tip."""
    walks = {run: Walk(run, os.path.join(out, run.name)) for run in (a, b)}
    sign_in_both(a, b)
    on_both(lambda run: open_friends_timeline(run, walks[run]), a, b)

    # A: the own page from the header's avatar.
    click_first(a, "A's avatar in the header", r'label="avatar"',
                opens=("A's own page", lambda: 'label="person feeds"' in a.dump() and title_shows(a.dump(), "我的相册")))
    if not a.wait("the today entry", lambda: 'label="take a photo"' in a.dump(), 20, required=False):
        fail("A's own page shows no camera entry:\n" + a.dump())
    walks[a].step("own-page")
    click_first(a, "the entry's camera button", r'label="take a photo"', opens=("the camera's sheet", lambda: re.search(
        r'^\s*\w*Button .*"从手机相册选择"$', a.dump(), re.M)))
    click_first(a, "the sheet's album entry", r'^\s*\w*Button .*"从手机相册选择"$')
    tick_album_picture(a)
    a.wait("the tick to turn on", lambda: "image=photo_select_asset_choose" in a.dump())
    click_first(a, "the picker's send button", r'^\s*Button .*"发送"',
                opens=("the composer", lambda: nested(a.dump(), "KRGrowingTextView")))
    bar = a.wait("the composer's text view", lambda: nested(still_dump(a, "the composer"), "KRGrowingTextView"), 20)
    a.click_screen(bar[0][0], bar[0][1])
    wait_focused(a, "the composer's text view")
    text = "窗外的晚霞"
    a.type_keys(text)
    a.wait("the typed text", lambda: any(text in t for t in texts(a.dump().splitlines(), "TextView")), 10)
    click_first(a, "the composer's send button", r'^\s*Button .*"发送"$',
                opens=("A's page with the feed", lambda: person_row(a, text)))
    if not a.wait("the feed published", lambda: person_row(a, text) and 'label="person feeds"' in a.dump(), 30,
                  required=False):
        fail("A's page does not show the published feed:\n" + a.dump())
    walks[a].step("published")

    # B: the friends' timeline brings A's feed; A's avatar in the row opens A's page.
    b.click_screen(*tab_items(b.dump())[FRIENDS_TAB])
    if not b.wait("A's feed in B's friends' timeline", lambda: feed_row(b, text), 30, required=False):
        fail("B's friends' timeline does not show A's feed:\n" + b.dump())
    at = b.wait("A's avatar on the row", lambda: row_avatar(b, text), 10)
    b.click_screen(*at)
    if not b.wait("A's page with the feed", lambda: 'label="person feeds"' in b.dump() and person_row(b, text)
                  and title_shows(b.dump(), name_of(a)), 30, required=False):
        fail("A's page does not show A's feed to B:\n" + b.dump())
    if 'label="no feeds to see"' in b.dump():
        fail("B sees the visitor tip over A's feed:\n" + b.dump())
    walks[b].step("a-page")

    # A: the feed in the album preview; its sheet deletes it.
    row = still_dump(a, "A's page") and person_row(a, text)
    a.click_screen(row[0] + 120, row[1] + 30)
    if not a.wait("the album preview", lambda: 'label="more"' in a.dump(), 20, required=False):
        fail("a tap on the picture row did not open the album preview:\n" + a.dump())
    walks[a].step("album-preview")

    def album_caption():
        for line in a.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and m.group(1) == "KRExpressionLabel" and float(m.group(3)) > 450:
                return m.group(4) or ""
        return None

    # The album runs through A's feeds with pictures: the new one, then the
    # demo world's older one, each deleted from its sheet until none is left.
    for _ in range(4):
        # The album moves on to the next feed or closes; either ends before the next look.
        if 'label="more"' not in still_dump(a, "the album"):
            break
        caption = album_caption()
        click_first(a, "the preview's more button", r'label="more"',
                    opens=("the feed's sheet", lambda: re.search(r'"删除"', a.dump())))
        # The sheet's items are pictures with their names in labels below them.
        click_first(a, "the sheet's delete", r'^\s*Button .*image=s_n_sheet_op_del$',
                    opens=("the confirmation", lambda: "是否确认删除?" in a.dump()))
        walks[a].step("confirm-delete")
        click_first(a, "the confirmation's button", r'^\s*\w*Button .*"确认"$')
        if not a.wait("the album to move on or close", lambda: 'label="more"' not in a.dump()
                      or album_caption() not in (caption, None), 30, required=False):
            fail("the album still shows the deleted feed:\n" + a.dump())
    if not a.wait("A's page without feeds", lambda: 'label="person feeds"' in a.dump()
                  and not person_row(a, text) and 'label="more"' not in a.dump(), 30, required=False):
        fail("the deleted feed stayed on A's page:\n" + a.dump())
    if len(nested(a.dump(), "PersonDynamicCell")) != 1:
        fail("A's page shows more than the today entry once every feed was deleted:\n" + a.dump())
    walks[a].step("deleted")

    # B: a pull on A's page; nothing left, the visitor tip shows.
    b.drag_screen((160, 200), (160, 420), steps=12)
    if not b.wait("the visitor tip", lambda: 'label="no feeds to see"' in b.dump() and not person_row(b, text), 30,
                  required=False):
        fail("B's pull on A's page did not bring the visitor tip:\n" + b.dump())
    walks[b].step("visitor-tip")
    sheets = [walks[run].contact_sheet() for run in (a, b)]
    print("person-page: A published from the own page's entry, B saw it on A's page, A deleted it through the "
          "album preview's sheet and B's pull showed the visitor tip; pictures in %s: ok" % ", ".join(sheets))



# Beside the demo places (WGS-84): on the map grid this is by 望京花园.
SEND_POSITION_FIX = "39.9948,116.4640"


def case_send_position(a, b):
    """A's device stands beside the demo places. From the chat's more panel she
    opens the map, waits for the place under the pin to be named and sends it;
    B's chat shows the place and opens it on the map."""
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    click_first(a, "the chat's more button", r'label="more"')
    click_first(a, "the position entry", r"image=s_n_chat_btn_gps")
    choose = r'^\s*\w*Button .*"选择"'
    if not a.wait("the map's choose button", lambda: re.search(choose, a.dump(), re.M), 30, required=False):
        fail("the map screen never offered \"选择\":\n" + a.dump())
    if not a.wait("the place under the pin named", lambda: "望京" in a.dump(), 30, required=False):
        fail("the map did not name the place under the pin:\n" + a.dump())
    click_first(a, "the choose button", choose)
    if not a.wait("the position in A's chat", lambda: chat_shows(a, "MyChatMsgCell", "望京花园"), 30,
                  required=False):
        fail("A's chat shows no position named 望京花园:\n" + a.dump())

    open_chat(b, name_of(a))
    if not b.wait("the position in B's chat", lambda: chat_shows(b, "OthersChatMsgCell", "望京花园"), 30,
                  required=False):
        fail("B's chat shows no position from A:\n" + b.dump())
    cells = [c for c in nested(b.dump(), "OthersChatMsgCell") if any("望京花园" in t for t in texts(c[2]))]
    b.click_screen(cells[-1][0], cells[-1][1])
    if not b.wait("the map in show mode", lambda: re.search(r'"位置信息"|"路线"', b.dump()), 30, required=False):
        fail("clicking the position opened no map:\n" + b.dump())
    print("send-position: A sent where her device stands from the chat's map, B saw 望京花园 and opened it: ok")

# Two devices a street apart (WGS-84), away from the demo world's people nearby.
PEOPLE_NEARBY_FIXES = {"a": "31.2304,121.4737", "b": "31.2316,121.4741"}


def open_people_nearby(run):
    """From the contacts tab's add screen, its "附近的人" row below the radar's;
    the one-time explanation agreed to. Waits for the list to have rows (the
    demo world has people near both fixes)."""
    open_tab(run, 3, "contacts")
    click_first(run, "the contacts tab's add button", r'^\s*\w*Button .*"添加"$', 30)
    run.wait("the add screen", lambda: '"雷达加人"' in run.dump(), 20)
    run.drag_screen((160, 450), (160, 200))
    still_dump(run, "the add screen scrolled")
    click_first(run, "the people nearby row", r'"附近的人"$', 20,
                opens=("the people nearby list", lambda: "image=15_personprofile_top" in run.dump()))
    if run.wait("the one-time explanation", lambda: '"查看附近的人"' in run.dump(), 10, required=False):
        click_first(run, "the explanation's button", r'^\s*\w*Button .*"确定"$')
    if not run.wait("the list loaded", lambda: '"正在获取附近的人，请稍等"' not in run.dump()
                    and nested(run.dump(), "NearByUserCell") and '"查看附近的人"' not in run.dump(), 30,
                    required=False):
        fail("people nearby did not load:\n" + run.dump())


def lists_person(run, name):
    return any(name in t for c in nested(run.dump(), "NearByUserCell") for t in texts(c[2]))


def case_people_nearby(a, b):
    """Each device, started at a fix of its own, opens people nearby: A first
    (nobody near yet stores A's position), then B, who finds A; A picks
    "查看全部" again, which asks afresh, and finds B."""
    sign_in_both(a, b)
    open_people_nearby(a)
    open_people_nearby(b)
    if not b.wait("A in B's list", lambda: lists_person(b, name_of(a)), 20, required=False):
        fail("B's people nearby does not list A:\n" + b.dump())
    click_first(a, "the list's menu button", r"image=15_personprofile_top")
    click_first(a, "the filter that shows everyone", r'"\s*查看全部(  √)?"$', 20)
    if not a.wait("B in A's list", lambda: lists_person(a, name_of(b)), 30, required=False):
        fail("A's people nearby does not list B after asking again:\n" + a.dump())
    print("people-nearby: B found A, and A, asking again, found B: ok")


MEAL_TOPIC = "今晚簋街小龙虾"  # Mei's invitation in the demo world, open tonight


def open_meals(run):
    """From the discovery tab's "蹭饭", the nearby invitations with Mei's."""
    open_tab(run, 1, "discovery")
    # The banner, when it comes, goes above the rows and moves them down: a
    # click aimed before it lands on the row above.
    run.wait("the discovery tab's banner", lambda: re.search(TOPIC_BANNER_PAGE, run.dump(), re.M), 20)
    click_first(run, "the discovery tab's meal row", r'Label .*"蹭饭"$', 20,
                opens=("the meal list", lambda: nested(run.dump(), "RubMealViewCell")))
    if not run.wait("Mei's invitation in the list", lambda: row_on_screen(run.dump(), MEAL_TOPIC), 30,
                    required=False):
        fail("the meal list does not show %s:\n%s" % (MEAL_TOPIC, run.dump()))


def case_meal_room(a, b):
    """A (小林) opens "蹭饭" from the discovery tab, opens Mei's invitation and
    applies with a message; from the success dialog A enters the invitation's
    chat room and writes; Mei, its host, finds the room in her list, reads
    and answers, and A sees the answer."""
    sign_in_both(a, b)
    open_meals(a)
    click_first(a, "Mei's invitation", r'"%s"$' % MEAL_TOPIC, 20,
                opens=("the invitation's detail", lambda: title_shows(a.dump(), "蹭饭详情")
                       and re.search(r'Button .*"我要报名"$', a.dump(), re.M)))
    click_first(a, "the apply button", r'Button .*"我要报名"$')
    a.wait("the application dialog", lambda: '"报名申请"' in a.dump(), 10)
    field = a.wait("the application's field", lambda: (nested(a.dump(), "TextView") or [None])[-1], 10)
    a.click_screen(field[0], field[1])
    wait_focused(a, "the application's field")
    a.type_keys("我也爱吃小龙虾")
    a.wait("the typed message", lambda: "我也爱吃小龙虾" in a.dump(), 10)
    click_first(a, "the submit button", r'Button .*"提交"$')
    if not a.wait("the success dialog", lambda: "已发送，等待确认" in a.dump(), 30, required=False):
        fail("the application was not confirmed:\n" + a.dump())
    def dialog_button():
        # The dialog's own "进入群聊", not the main button it covers: the
        # dialog's window comes last in the dump.
        found = None
        for line in a.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and m.group(1) == "Button" and (m.group(4) or "") == "进入群聊":
                found = float(m.group(2)), float(m.group(3))
        return found
    tap_until_opened(a, "the dialog's chat button", lambda: a.wait("the dialog's chat button", dialog_button, 10,
                                                                    required=False),
                     "the chat room", lambda: title_shows(a.dump(), MEAL_TOPIC) and nested(a.dump(), "TextView"))
    hello = "我报名了，几点到？"
    send_text(a, hello)

    # Chat rooms gather under one row of Mei's list.
    b.wait("Mei's list to connect and receive", lambda: not LIST_BUSY.search(b.dump()), 30)
    click_first(b, "the chat rooms' row", r'Label .*"聊天室"$', 30,
                opens=("the chat rooms", lambda: row_on_screen(b.dump(), MEAL_TOPIC)))
    click_first(b, "the invitation's room", r'Label .*"%s"$' % MEAL_TOPIC, 20,
                opens=("the chat room", lambda: title_shows(b.dump(), MEAL_TOPIC) and nested(b.dump(), "TextView")))
    if not b.wait("A's message in the room", lambda: chat_shows(b, "OthersChatMsgCell", hello), 30,
                  required=False):
        fail("Mei's chat room does not show A's message:\n" + b.dump())
    answer = "七点半，门口见"
    send_text(b, answer)
    if not a.wait("Mei's answer in A's room", lambda: chat_shows(a, "OthersChatMsgCell", answer), 30,
                  required=False):
        fail("A's chat room does not show Mei's answer:\n" + a.dump())
    if not title_shows(a.dump(), MEAL_TOPIC):
        fail("A's chat room is no longer titled after the invitation:\n" + a.dump())
    print("meal-room: A opened 蹭饭 from discovery, applied to %s, entered its chat room and wrote; Mei read "
          "and answered there: ok" % MEAL_TOPIC)


def meal_detail_open(run):
    return title_shows(run.dump(), "蹭饭详情")


def case_meal_comment(a, b):
    """A comments on Mei's invitation; Mei's meal list announces it, its
    notice opens the detail already answering A, and Mei replies; A opens the
    invitation again and finds the reply under the comment."""
    sign_in_both(a, b)
    open_meals(a)
    click_first(a, "Mei's invitation", r'"%s"$' % MEAL_TOPIC, 20,
                opens=("the invitation's detail", lambda: meal_detail_open(a)
                       and re.search(r'Button .*"评论"$', a.dump(), re.M)))
    from selenium.webdriver.common.keys import Keys
    click_first(a, "the comment button", r'Button .*"评论"$')
    wait_focused(a, "the comment bar")
    comment = "几点开始？我想带个朋友"
    a.type_keys(comment)
    a.wait("the typed comment", lambda: any(comment in t for t in texts(a.dump().splitlines(), "TextView")), 10)
    a.type_keys(Keys.RETURN)
    to_list_end(a, "A's comment in the list", lambda: shows_comment(a, comment))

    # Mei: the meal list's bar counts the comment's notice, which opens the
    # detail with the bar already answering A.
    open_meals(b)
    click_first(b, "the meal notices' bar", r'"1条新消息"$', 30,
                opens=("the notices", lambda: re.search(r'"%s"' % re.escape(name_of(a)), b.dump())))
    click_first(b, "A's notice", r'Label .*"%s"$' % re.escape(name_of(a)), 30,
                opens=("the detail answering A", lambda: meal_detail_open(b)
                       and ('"回复 %s:"' % name_of(a)) in b.dump()))
    wait_focused(b, "the comment bar")
    answer = "七点，人多热闹"
    b.type_keys(answer)
    b.wait("the typed answer", lambda: any(answer in t for t in texts(b.dump().splitlines(), "TextView")), 10)
    b.type_keys(Keys.RETURN)
    to_list_end(b, "Mei's answer", lambda: shows_comment(b, answer))

    # A opens the invitation again and finds the answer under the comment.
    a.click_screen(*back_button(still_dump(a, "A's detail")))
    a.wait("A's meal list again", lambda: not meal_detail_open(a), 10)
    click_first(a, "Mei's invitation", r'"%s"$' % MEAL_TOPIC, 20,
                opens=("the invitation's detail", lambda: meal_detail_open(a)))
    to_list_end(a, "Mei's answer under A's comment", lambda: shows_comment(a, answer))
    rows = comment_rows(a)
    mine = max(i for i, r in enumerate(rows) if comment in r and answer not in r)
    theirs = max(i for i, r in enumerate(rows) if answer in r)
    if theirs <= mine or name_of(a) not in rows[theirs]:
        fail("the answer is not under A's comment as a reply to A: %r" % rows)
    print("meal-comment: A commented on %s; Mei opened the notice from her meal list and answered; A saw the "
          "answer under the comment: ok" % MEAL_TOPIC)


# The service's stand-in reviewer approves a new invitation this long after
# it was published (seconds).
MEAL_REVIEW_SECONDS = 3
PUBLISHED_TOPIC = "周五后海涮羊肉"
MEAL_PLACE = "望京花园"  # the place picker's nearest to SEND_POSITION_FIX


def place_ticked(run, title):
    """True when the place picker's row of title carries the tick."""
    return any(title in texts(lines, "Label") and any("image=s_choose_hover_bg" in l for l in lines)
               for _, _, lines in nested(run.dump(), "LocationInfoCell"))


def meal_row(dump, topic):
    """The meal list's on-screen row (x, y, lines) showing topic, or None."""
    for row in nested(dump, "RubMealViewCell"):
        if topic in texts(row[2]) and 64 < row[1] < 568:
            return row
    return None


def grid_picture_shown(run, label):
    """True when the picture cell labelled label holds a loaded picture: its
    image view no longer names a placeholder (a loaded picture has no name)
    and its part of the screen is not one colour."""
    lines = run.dump().splitlines()
    for i, line in enumerate(lines):
        if 'label="%s"' % label not in line:
            continue
        inner = lines[i + 1] if i + 1 < len(lines) else ""
        if not re.match(r"\s*ImageView ", inner) or "image=" in inner:
            return False
        size = re.search(r"\([\d.-]+,[\d.-]+,([\d.]+),([\d.]+)\) @([\d.-]+),([\d.-]+)", line)
        w, h, x, y = (float(v) for v in size.groups())
        return any(low != high for low, high in screen_region(run, w, h, x, y).getextrema())
    return False


def screen_region(run, w, h, x, y):
    """The part of a whole /frame.png under a view of size (w, h) centred at
    (x, y), less a 2-point rim."""
    from io import BytesIO
    from PIL import Image
    status, body = http(run.origin + "/frame.png", {"Cookie": run.cookie()})
    if status != 200:
        fail("/frame.png answered %s" % status)
    frame = Image.open(BytesIO(body)).convert("RGB")
    scale = frame.width / SCREEN_WIDTH
    return frame.crop(tuple(int(v * scale) for v in (x - w / 2 + 2, y - h / 2 + 2, x + w / 2 - 2, y + h / 2 - 2)))


def publish_meal(a):
    """A (a phone bound, nothing published today), on the meal list, publishes
    an invitation: a topic, a time, a place from the place picker and a
    picture from the album; the new invitation's detail opens in its
    just-published mode, under review. Answers when the review is over."""
    click_first(a, "the list's publish button", r'Button .*"发布"$', 20,
                opens=("the publisher", lambda: title_shows(a.dump(), "发布蹭饭")))
    still_dump(a, "the publisher")
    click_first(a, "the topic field", r'^\s*TextField .*"蹭饭主题"$')
    wait_focused(a, "the topic field")
    a.type_keys(PUBLISHED_TOPIC)
    a.wait("the typed topic", lambda: re.search(r'TextField .*"%s"' % PUBLISHED_TOPIC, a.dump()), 10)
    click_first(a, "the time row", r'^\s*Label .*"选择蹭饭时间"$')
    a.wait("a time chosen", lambda: re.search(r'Label .*"\d\d-\d\d \d\d:\d\d"$', a.dump(), re.M), 10)
    # The first tap took the wheel's time; a second one puts the panel away.
    click_first(a, "the time row", r'^\s*Label .*"时间"$')
    a.wait("the date panel to go", lambda: "DatePicker" not in a.dump(), 10)
    click_first(a, "the place row", r'^\s*Label .*"地点"$', 20,
                opens=("the place picker", lambda: title_shows(a.dump(), "地点")
                       and re.search(r'KRToolBarRightButton .*"确定"$', a.dump(), re.M)))
    # The places come after a fix; the locating HUD fades out over them.
    a.wait("the places nearby", lambda: row_on_screen(a.dump(), MEAL_PLACE), 30)
    still_dump(a, "the place picker")
    click_first(a, "the nearest place", r'^\s*Label .*"%s"$' % MEAL_PLACE)
    a.wait("the place ticked", lambda: place_ticked(a, MEAL_PLACE), 10)
    click_first(a, "the picker's confirm button", r'KRToolBarRightButton .*"确定"$', 20,
                opens=("the publisher with the place", lambda: title_shows(a.dump(), "发布蹭饭")
                       and re.search(r'Label .*"%s"$' % MEAL_PLACE, a.dump(), re.M)))
    click_first(a, "the grid's add item", r"image=s_n_rubmeal_add_pic(\.png)?$", 20,
                opens=("the picture sheet", lambda: re.search(r'^\s*\w*Button .*"从手机相册选择"$', a.dump(), re.M)))
    click_first(a, "the sheet's album entry", r'^\s*\w*Button .*"从手机相册选择"$')
    tick_album_picture(a)
    a.wait("the tick to turn on", lambda: "image=photo_select_asset_choose" in a.dump())
    click_first(a, "the picker's send button", r'^\s*Button .*"发送"$', 20,
                opens=("the publisher with a picture", lambda: title_shows(a.dump(), "发布蹭饭")
                       and len(nested(a.dump(), "PictureGridCell")) == 2))
    click_first(a, "the publisher's send button", r'KRToolBarRightButton .*"发送"$', 20,
                opens=("the published alert", lambda: "搞定！蹭饭发布成功！" in a.dump()))
    # The detail slides in over the publisher: until it has landed both are in the dump.
    click_first(a, "the alert's button", r'^\s*Button .*"确定"$', 20,
                opens=("the just-published detail", lambda: (lambda d: not title_shows(d, "发布蹭饭") and re.search(r'Button .*"完成"$', d, re.M) and PUBLISHED_TOPIC in d)(a.dump())))
    # The service stored it before the alert came: from here on its age is at least the time passed.
    reviewed_at = time.time() + MEAL_REVIEW_SECONDS
    if not a.wait("the detail's review badge", lambda: "审核中" in a.dump(), 20, required=False):
        fail("the just-published detail does not say the invitation is under review:\n" + a.dump())
    if not a.wait("the picture in A's detail", lambda: grid_picture_shown(a, "picture0"), 30, required=False):
        fail("A's just-published detail shows no picture:\n" + a.dump())
    return reviewed_at


def case_meal_publish(a, b):
    """A (小林) opens "蹭饭" from discovery and publishes an invitation with a
    place and an album picture. Once the service approved it, Mei opens
    "蹭饭", finds A's invitation nearby and its detail shows the picture."""
    sign_in_both(a, b)
    # Mei has the list open before A publishes; she pulls it once the review is over.
    open_meals(b)
    open_meals(a)
    reviewed_at = publish_meal(a)
    if meal_row(b.dump(), PUBLISHED_TOPIC):
        fail("Mei's list shows A's invitation before she refreshed it:\n" + b.dump())
    time.sleep(max(0.0, reviewed_at - time.time()))
    still_dump(b, "Mei's list")
    b.drag_screen((160, 160), (160, 460), steps=12)
    if not b.wait("A's invitation in Mei's list", lambda: meal_row(b.dump(), PUBLISHED_TOPIC), 30,
                  required=False):
        fail("Mei's pulled list does not show A's invitation once reviewed:\n" + b.dump())
    # A tap while the pulled list still springs back only stops it.
    still_dump(b, "Mei's list")
    click_first(b, "A's invitation", r'"%s"$' % PUBLISHED_TOPIC, 20,
                opens=("its detail", lambda: meal_detail_open(b) and PUBLISHED_TOPIC in b.dump()))
    if not b.wait("the invitation's picture in Mei's detail", lambda: grid_picture_shown(b, "picture0"), 30,
                  required=False):
        fail("Mei's detail of A's invitation shows no picture:\n" + b.dump())
    print("meal-publish: A published %s with a place and an album picture and saw its detail under review; "
          "the service approved it and Mei found it nearby, its detail showing the picture: ok" % PUBLISHED_TOPIC)


def back_to(run, what, done):
    """The title bar's back, until done()."""
    run.click_screen(*back_button(still_dump(run, what)))
    if not run.wait("back from " + what, done, 20, required=False):
        fail("back from %s did not return:\n%s" % (what, run.dump()))


def on_discovery(run):
    return len(tab_items(run.dump())) == 5 and selected_tab(run.dump()) == 1


def group_rows(run):
    return [r for cls in ("NewGroupCell", "GroupListCell", "KRGroupCell", "GroupCell", "GroupSortCell")
            for r in nested(run.dump(), cls)]


NO_POSITION = r'"[^"]*(无法获取你的位置|定位服务)[^"]*"'


def case_newcomer_walk(a, b, c, w, browsers):
    """What a newcomer meets on two clients of scripts/run's own settings: a
    search left for another tab and closed on return; a category's whole
    group list and the hot nearby groups; the new follower followed back; a
    like that names the liker; calls in the chat's "+" panel. Then a fresh
    client signs in with Weibo, and a client without a position finds people
    and groups nearby saying that the position is missing, and leaves both."""
    sign_in_both(a, b)

    # The messages tab's search, left for another tab: back on the tab, "取消" closes it.
    open_tab(a, 0, "messages")
    a.click_screen(*a.wait("the list's search field", lambda: search_field(a), 10))
    a.wait("the search overlay", lambda: re.search(CANCEL, a.dump(), re.M), 10)
    open_tab(a, 1, "discovery")
    open_tab(a, 0, "messages")
    if re.search(CANCEL, a.dump(), re.M):
        click_first(a, "the search's cancel button", CANCEL)
    if not a.wait("the list without its search", lambda: not re.search(CANCEL, a.dump(), re.M)
                  and search_field(a) and len(tab_items(a.dump())) == 5, 10, required=False):
        fail("the search stayed after another tab and cancel:\n" + a.dump())
    leave_list_guide(a)

    # 分类群组 → 显示全部: the whole list, without a pull.
    open_tab(a, 1, "discovery")
    a.wait("the discovery tab's banner", lambda: re.search(TOPIC_BANNER_PAGE, a.dump(), re.M), 20)
    click_first(a, "the category row", r'Label .*"分类群组"$', 20,
                opens=("the categories", lambda: re.search(r'"显示全部"$', a.dump(), re.M)))
    click_first(a, "show all", r'"显示全部"$', 20)
    if not a.wait("the groups of every category", lambda: "周末爬山群" in a.dump() or len(group_rows(a)) > 1, 20,
                  required=False):
        fail("\"显示全部\" lists no groups:\n" + a.dump())
    back_to(a, "the whole list", lambda: re.search(r'"显示全部"$', a.dump(), re.M))
    back_to(a, "the categories", lambda: on_discovery(a))

    # 附近群组 → 热门群组: groups or the empty text, never a blank page.
    click_first(a, "the nearby groups row", r'Label .*"附近群组"$', 20,
                opens=("the nearby groups", lambda: re.search(r'"热门群组"$', a.dump(), re.M)))
    click_first(a, "the hot groups tab", r'"热门群组"$')
    if not a.wait("the hot groups", lambda: len(group_rows(a)) > 0 or re.search(r'"暂无[^"]*"', a.dump()), 20,
                  required=False):
        fail("the hot groups tab is blank:\n" + a.dump())
    back_to(a, "the nearby groups", lambda: on_discovery(a))

    # 新的朋友: the new follower's button follows back.
    open_tab(a, 3, "contacts")
    click_first(a, "the new friends row", r'"新的朋友"$', 20,
                opens=("the new friends", lambda: title_shows(a.dump(), "新的朋友")))
    button = a.wait("a follow-back button", lambda: (lambda m: m and (float(m.group(1)), float(m.group(2))))(
        re.search(r'^\s*\w*Button \([^)]*\) @([\d.-]+),([\d.-]+) "\+?\s*(加为好友|加关注)"$', a.dump(), re.M)), 20,
        required=False)
    if not button:
        fail("the new friends show no follow-back button:\n" + a.dump())
    a.click_screen(*button)
    if not a.wait("the follow taken", lambda: re.search(r'"(已添加|已关注|互相关注)"$', a.dump(), re.M), 20,
                  required=False):
        fail("the follow-back button did nothing:\n" + a.dump())
    back_to(a, "the new friends", lambda: len(tab_items(a.dump())) == 5)

    # A like in the friends' timeline names the liker on the row.
    # The first feed of someone else; a like of A's from earlier is taken back first.
    open_friends_timeline(a, None)
    row = a.wait("another's feed", lambda: next(
        (r for r in nested(a.dump(), "FeedTimelineCell2") if name_of(a) not in texts(r[2])[:1]), None), 20,
        required=False)
    if not row:
        fail("A's timeline shows no feed of someone else:\n" + a.dump())
    # The feed's own text: not the likers' line (indented) nor a comment ("name: …").
    text = max((t for t in texts(row[2]) if not t.startswith(" ") and ": " not in t), key=len)
    open_row_actions(a, text)
    if "image=s_n_activity_btn_praise_cancel" in a.dump():
        click_first(a, "the action view's 取消赞", r"image=s_n_activity_btn_praise_cancel(@2x)?(\.png)?$")
    else:
        a.click_screen(60, 100)
    a.wait("the action view to close", lambda: "image=s_n_activity_btn_comment" not in still_dump(a, "the row"), 10)
    like_row(a, text)

    # The chat's "+" offers calls at once.
    open_tab(a, 0, "messages")
    open_chat(a, name_of(b))
    click_first(a, "the chat's more button", r'label="more"')
    if not a.wait("the call entry", lambda: '"免费通话"' in a.dump(), 10, required=False):
        fail("the chat's \"+\" panel offers no call:\n" + a.dump())

    # A fresh client signs in with Weibo: the Weibo application's page, which
    # in a new sandbox asks once for the Weibo password, "授权", and the new
    # account's first steps (phone binding later, the brief profile).
    a.leave_browser()
    w.start_browser(browsers[0])
    loaded_page(w)
    click_first(w, "the Weibo sign-in", r'"微博登录"$', 30,
                opens=("the Weibo authorisation", lambda: re.search(r'"授权"$', w.dump(), re.M)))
    weibo_password = json.load(open(w.args.world, encoding="utf-8"))["weiboUsers"][0]["password"]
    click_first(w, "the Weibo password field", r'"请输入微博密码"$')
    w.type_keys(weibo_password)
    if not w.wait("the typed Weibo password", lambda: not re.search(r'"请输入微博密码"$', w.dump(), re.M), 10,
                  required=False):
        fail("the Weibo password field took no typing:\n" + w.dump())
    if weibo_password in w.dump():
        fail("the Weibo password shows in the clear:\n" + w.dump())
    click_first(w, "authorise", r'"授权"$')
    landed = w.wait("the intro pages or the tabs", lambda: (lambda d: d if "XKIntroView" in d or re.search(
        r"^\s*(KR)?TabBar(View)? ", d, re.M) else None)(w.dump()), 40, required=False)
    if not landed:
        fail("Weibo sign-in did not sign in:\n" + w.dump())
    if "XKIntroView" in landed:
        page_through_intro(w)
    if w.wait("the phone binding", lambda: '"以后再说"' in w.dump(), 30, required=False):
        click_first(w, "later", r'"以后再说"$')
    if not w.wait("the brief profile of the Weibo user", lambda: title_shows(w.dump(), "编辑个人资料")
                  and '"山野画册"' in w.dump(), 30, required=False):
        fail("the Weibo sign-in did not reach the new account's profile:\n" + w.dump())

    # A client without a position: people and groups nearby say so, and are left.
    b.leave_browser()
    c.start_browser(browsers[1])
    sign_in(c)
    leave_list_guide(c)
    if not c.wait("the tabs", lambda: len(tab_items(c.dump())) == 5, 20, required=False):
        fail("the client without a position shows no tabs:\n" + c.dump())
    open_tab(c, 3, "contacts")
    click_first(c, "the contacts tab's add button", r'^\s*\w*Button .*"添加"$', 30)
    c.wait("the add screen", lambda: '"雷达加人"' in c.dump(), 20)
    c.drag_screen((160, 450), (160, 200))
    still_dump(c, "the add screen scrolled")
    click_first(c, "the people nearby row", r'"附近的人"$', 20)
    if c.wait("the one-time explanation", lambda: '"查看附近的人"' in c.dump(), 10, required=False):
        click_first(c, "the explanation's button", r'^\s*\w*Button .*"确定"$')
    if not c.wait("people nearby saying the position is missing", lambda: re.search(NO_POSITION, c.dump())
                  and '"正在获取附近的人，请稍等"' not in c.dump(), 20, required=False):
        fail("people nearby without a position does not say so:\n" + c.dump())
    if c.wait("an alert", lambda: ui_alert_button(c), 3, required=False):
        c.click_screen(*ui_alert_button(c))
    back_to(c, "people nearby", lambda: '"雷达加人"' in c.dump())
    back_to(c, "the add screen", lambda: len(tab_items(c.dump())) == 5)
    open_tab(c, 1, "discovery")
    click_first(c, "the nearby groups row", r'Label .*"附近群组"$', 20,
                opens=("the nearby groups", lambda: re.search(r'"热门群组"$', c.dump(), re.M)))
    if not c.wait("nearby groups saying the position is missing", lambda: re.search(NO_POSITION, c.dump()), 20,
                  required=False):
        fail("nearby groups without a position does not say so:\n" + c.dump())
    if c.wait("an alert", lambda: ui_alert_button(c), 3, required=False):
        c.click_screen(*ui_alert_button(c))
    back_to(c, "nearby groups", lambda: on_discovery(c))
    print("newcomer-walk: a search left and closed, every category's groups, the hot groups, a follow back, a "
          "named like, calls in the chat's panel, a Weibo sign-in and nearby without a position: ok")


def ui_alert_button(run):
    """The centre of an open alert's cancel-like button, or None."""
    for line in run.dump().splitlines():
        m = DUMP_LINE.match(line)
        if m and re.match(r"\w*Button$", m.group(1)) and (m.group(4) or "") in ("确定", "知道了", "取消", "好"):
            if "AlertView" in run.dump():
                return float(m.group(2)), float(m.group(3))
    return None


DEMO_UNION = "京郊户外联盟"
DEMO_UNION_GROUPS = ("城市骑行群", "溯溪小分队")


def open_my_union(run):
    """From the contacts tab's "我的联盟", the demo union's page."""
    open_tab(run, 3, "contacts")
    click_first(run, "the contacts' union entry", r'"我的联盟"$', 30)
    run.wait("my unions with the demo union", lambda: '"%s"' % DEMO_UNION in run.dump(), 30)
    still_dump(run, "my unions")
    click_first(run, "the demo union", r'Label .*"%s"$' % DEMO_UNION, 20,
                opens=("the union's page", lambda: re.search(r'"子群"', run.dump())))


def case_union_groups(run):
    """The demo account owns the demo union. From the contacts tab's "我的联盟"
    it opens the union's page and its "子群" row: the union's groups with the
    bar to create and to manage; the manager lists the same groups and goes
    back. Then "加入群组" from the add screen and a category's groups."""
    sign_in(run)
    leave_list_guide(run)
    open_my_union(run)
    still_dump(run, "the union's page")
    click_first(run, "the union's groups row", r'"子群"$', 20,
                opens=("the union's groups", lambda: title_shows(run.dump(), "联盟群组")))
    listed = lambda: all('"%s"' % name in run.dump() for name in DEMO_UNION_GROUPS)
    if not run.wait("the union's groups listed", listed, 30, required=False):
        fail("the union's page does not list its groups:\n" + run.dump())
    for caption in ("创建联盟群组", "管理联盟群组"):
        if not re.search(r'^\s*\w*Button .*"%s"$' % caption, run.dump(), re.M):
            fail("the owner's bar has no \"%s\":\n%s" % (caption, run.dump()))
    still_dump(run, "the union's groups")
    click_first(run, "the manage button", r'^\s*\w*Button .*"管理联盟群组"$', 20,
                opens=("the manager", lambda: title_shows(run.dump(), "管理联盟群组")
                       and '"移出联盟"' in run.dump()))
    if not run.wait("the manager's rows", listed, 30, required=False):
        fail("the manager does not list the union's groups:\n" + run.dump())
    run.click_screen(*back_button(still_dump(run, "the manager")))
    if not run.wait("back on the union's groups", lambda: title_shows(run.dump(), "联盟群组")
                    and '"移出联盟"' not in run.dump(), 20, required=False):
        fail("the manager's back did not return to the union's groups:\n" + run.dump())
    # Back to the tabs, as a person does: one screen at a time.
    for _ in range(4):
        dump = still_dump(run, "the way back to the contacts")
        if len(tab_items(dump)) == 5:
            break
        run.click_screen(*back_button(dump))
    if not run.wait("the contacts tab", lambda: len(tab_items(run.dump())) == 5, 20, required=False):
        fail("back did not lead to the contacts tab:\n" + run.dump())

    click_first(run, "the contacts tab's add button", r'^\s*\w*Button .*"添加"$', 30)
    click_first(run, "the join-group row", r'"加入群组"$', 20,
                opens=("the join-group screen", lambda: title_shows(run.dump(), "加入群组")))
    run.wait("the categories", lambda: '"户外"' in run.dump(), 30)
    still_dump(run, "the join-group screen")
    # A category is its picture, with its name under it.
    def outdoor_tile():
        for line in run.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and m.group(1) == "Label" and m.group(4) == "户外" and float(m.group(3)) > 64:
                return float(m.group(2)), float(m.group(3)) - 40
        return None
    tap_until_opened(run, "the outdoor category", lambda: run.wait("the outdoor tile", outdoor_tile, 20, required=False),
                     "the category's groups", lambda: title_shows(run.dump(), "户外"))
    if not run.wait("the category's groups listed", lambda: nested(run.dump(), "NewGroupCell"), 30, required=False):
        fail("the category lists no groups:\n" + run.dump())
    run.click_screen(*back_button(still_dump(run, "the category's groups")))
    if not run.wait("back on the join-group screen", lambda: title_shows(run.dump(), "加入群组"), 20,
                    required=False):
        fail("back did not return to the join-group screen:\n" + run.dump())
    print("union-groups: the owner opened the demo union's groups from my unions, saw both buttons, "
          "opened the manager and came back, then a category's groups from \"加入群组\": ok")


THROUGH_TRAIN_GROUP = "城市骑行群"


def case_through_train(a, b):
    """A manages the demo union: from the union's page, its settings and
    "管理设置", A opens "联盟直通车", picks a picture from the album for the
    union's group chats, ticks one group (B is in it) and sends, and is back
    on the menu after the tip. B's list shows the group with the picture
    unread; in its chat a click on the picture's bubble opens it full screen."""
    sign_in_both(a, b)
    b.wait("B's list to connect and receive", lambda: not LIST_BUSY.search(b.dump()), 30)
    row = conversation_row(still_dump(b, "B's list"), THROUGH_TRAIN_GROUP)
    unread_before = badge_of(row) if row else 0
    open_my_union(a)
    still_dump(a, "the union's page")
    click_first(a, "the union page's settings button", r'KRToolBarRightButton .*"设置"$', 20,
                opens=("the union's settings", lambda: '"管理设置"' in a.dump()))
    still_dump(a, "the union's settings")
    click_first(a, "the settings' manage row", r'Label .*"管理设置"$', 20,
                opens=("the union's management", lambda: title_shows(a.dump(), "管理设置")))
    still_dump(a, "the union's management")
    click_first(a, "the through-train row", r'Label .*"联盟直通车"$', 20,
                opens=("the through-train's menu", lambda: title_shows(a.dump(), "联盟直通车")))
    still_dump(a, "the through-train's menu")
    click_first(a, "the message row", r'"发布消息到联盟群组的群聊"$', 20,
                opens=("the message screen", lambda: title_shows(a.dump(), "新的聊天消息")))
    # The day's quota shows once the service has answered.
    if not a.wait("the day's quota", lambda: "今天还可以发布" in a.dump(), 20, required=False):
        fail("the message screen shows no quota:\n" + a.dump())
    click_first(a, "the album row", r'"从相册选取照片"$')
    tick_album_picture(a)
    a.wait("the tick to turn on", lambda: "image=photo_select_asset_choose" in a.dump())
    click_first(a, "the album's send button", r'^\s*Button .*"发送"')
    a.wait("the group picker", lambda: title_shows(a.dump(), "选择联盟群组"), 20)
    # The stored list shows first; the service's list replaces it and clears
    # the choice, and "全选" comes back once it has.
    if not a.wait("the service's list of the union's groups", lambda: re.search(
            r'^\s*Button .*"全选"$', a.dump(), re.M) and '"%s"' % THROUGH_TRAIN_GROUP in a.dump(), 30,
            required=False):
        fail("the picker does not list the union's groups:\n" + a.dump())
    still_dump(a, "the group picker")

    def group_row():
        for _, _, lines in nested(a.dump(), "NewGroupCell"):
            if THROUGH_TRAIN_GROUP in texts(lines, "Label"):
                return lines
        return None
    click_first(a, "the group's row", r'Label .*"%s"$' % THROUGH_TRAIN_GROUP, 20,
                opens=("the group ticked", lambda: "image=s_choose_hover_bg.png" in "".join(group_row() or [])))
    click_first(a, "the send button", r'^\s*Button .*"发布到所选群组"$')
    if not a.wait("the sent tip", lambda: '"发送图片消息成功"' in a.dump(), 30, required=False):
        fail("sending to the group showed no success:\n" + a.dump())
    if not a.wait("back on the through-train's menu", lambda: title_shows(a.dump(), "联盟直通车")
                  and '"发布消息到联盟群组的群聊"' in a.dump(), 20, required=False):
        fail("the sent picture did not lead back to the menu:\n" + a.dump())

    # B: the group's row shows A's picture with one more unread; the chat opens on it.
    summary = "%s: 图片" % name_of(a)

    def arrived():
        row = conversation_row(b.dump(), THROUGH_TRAIN_GROUP)
        return row and summary in texts(row[2], "Label") and badge_of(row) == unread_before + 1
    if not b.wait("the picture in B's list", arrived, 30, required=False):
        fail("B's list does not show the group with %r and one more unread:\n%s" % (summary, b.dump()))
    open_chat(b, THROUGH_TRAIN_GROUP)
    b.click_screen(*received_picture_bubble(b))
    if not b.wait("the photo browser", lambda: "VTZoomingScrollView" in b.dump(), 20, required=False):
        fail("clicking the group's picture opened no browser:\n" + b.dump())
    for run, who in ((a, "A"), (b, "B")):
        if placeholders_drawn(run.dump()):
            fail("%s's screens drew a bundle picture's placeholder:\n%s" % (who, run.dump()))
    print("through-train: A sent an album picture from the union's through-train to %s; B saw it in the list "
          "and opened it from the group chat: ok" % THROUGH_TRAIN_GROUP)


PAID_GROUP = "读书会员俱乐部"


def case_vip_membership(run):
    """The demo account, not in the demo paid group, finds it among the
    categories' groups of "加入群组", opens its page and taps "成为会员": the
    membership page offers the fees. It buys a month, says "购买" in the store's alert, and the page
    turns into a member's with the membership's end."""
    sign_in(run)
    leave_list_guide(run)
    open_tab(run, 3, "contacts")
    click_first(run, "the contacts tab's add button", r'^\s*\w*Button .*"添加"$', 30)
    click_first(run, "the join-group row", r'"加入群组"$', 20,
                opens=("the join-group screen", lambda: title_shows(run.dump(), "加入群组")))
    run.wait("the categories", lambda: '"户外"' in run.dump(), 30)
    still_dump(run, "the join-group screen")

    # A category is its picture, with its name under it; the first row ends in "更多".
    def tile(name):
        def at():
            for line in run.dump().splitlines():
                m = DUMP_LINE.match(line)
                if m and m.group(1) == "Label" and m.group(4) == name and 64 < float(m.group(3)) <= 568:
                    return float(m.group(2)), float(m.group(3)) - 40
            return None
        return at
    tap_until_opened(run, "the more tile", lambda: run.wait("the more tile", tile("更多"), 20, required=False),
                     "the categories' groups", lambda: title_shows(run.dump(), "分类群组"))
    run.wait("the categories' groups", lambda: nested(run.dump(), "SortGroupTile"), 30)
    # The categories come a page at a time as the list goes down; the group's tile is its picture over its name.
    paid_tile = tile(PAID_GROUP)
    for _ in range(12):
        still_dump(run, "the categories' groups")
        if paid_tile() and paid_tile()[1] > 160:
            break
        wheel(run, 160, 400, 150)
    tap_until_opened(run, "the paid group's tile", lambda: run.wait("the paid group's tile", paid_tile, 20, required=False),
                     "the paid group's page", lambda: '"成为会员"' in run.dump())
    still_dump(run, "the paid group's page")
    click_first(run, "the become-a-member button", r'Button .*"成为会员"$', 20,
                opens=("the membership page", lambda: '"您还不是%sVIP会员，开通会员获得特权"' % PAID_GROUP in run.dump()))
    if not run.wait("the fees", lambda: '"月度会员"' in run.dump(), 30, required=False):
        fail("the membership page shows no fees:\n" + run.dump())
    still_dump(run, "the membership page")
    click_first(run, "the monthly fee", r'Label .*"月度会员"$', 20,
                opens=("the store's alert", lambda: '"确认购买"' in run.dump()))
    still_dump(run, "the store's alert")
    click_first(run, "the alert's buy button", r'"购买"$', 20)
    if not run.wait("the member's page", lambda: '"续费"' in run.dump() and "你的会员到期时间为20" in run.dump(), 60,
                    required=False):
        fail("the page did not turn into a member's after buying:\n" + run.dump())
    still_dump(run, "the member's page")
    print("vip-membership: the demo account found the paid group among the categories' groups, bought a month in the "
          "store's alert and saw the member's page with its end: ok")


def web_link(run, text):
    """The centre of the on-screen link showing text on a web page, or None."""
    for line in run.dump().splitlines():
        m = DUMP_LINE.match(line)
        if m and m.group(1) == "Link" and m.group(4) == text and 0 <= float(m.group(2)) <= SCREEN_WIDTH \
                and 64 < float(m.group(3)) <= 568:
            return float(m.group(2)), float(m.group(3))
    return None


def case_web_purchase(run):
    """The demo paid group's member goes from its chat to its feeds, from their
    group picture to the feeds on their own and from their "群资料" to the
    group's page, whose book-list plug-in banner opens
    the service's plug-in page. A click on the page's purchase link asks the
    store; "购买" in the store's alert buys the video, the service grants it
    and the page, loaded again, links the bought video; a click on that link
    shows the video's page."""
    sign_in(run)
    leave_list_guide(run)
    open_chat(run, PAID_GROUP)
    open_group_timeline(run)
    home = lambda: "GroupPluginViewCell" in run.dump()
    # The group's picture in the feeds' header opens its feeds on their own, whose title bar offers "群资料".
    click_first(run, "the group picture in the feeds' header", r"image=s_group_head_120_normal", 30,
                opens=("the feeds on their own", lambda: '"群资料"' in run.dump()))
    click_first(run, "the feeds' group page button", r'^\s*\w*Button .*"群资料"$', 30,
                opens=("the group's page with its plug-in", home))
    for _ in range(8):
        banner = [r for r in nested(still_dump(run, "the group's page"), "GroupPluginViewCell") if 64 < r[1] < 520]
        if banner:
            break
        wheel(run, 160, 400, 150)
    else:
        fail("the group's page shows no plug-in banner:\n" + run.dump())
    tap_until_opened(run, "the plug-in's banner", lambda: banner[0][:2],
                     "the plug-in's page", lambda: web_link(run, "购买"))
    still_dump(run, "the plug-in's page")
    tap_until_opened(run, "the purchase link", lambda: web_link(run, "购买"),
                     "the store's alert", lambda: '"确认购买"' in run.dump())
    still_dump(run, "the store's alert")
    click_first(run, "the alert's buy button", r'^\s*\w*Button .*"购买"$', 20)
    if not run.wait("the bought video's link", lambda: web_link(run, "观看"), 60, required=False):
        fail("the page does not link the bought video:\n" + run.dump())
    still_dump(run, "the page after buying")
    tap_until_opened(run, "the video's link", lambda: web_link(run, "观看"),
                     "the video's page", lambda: title_shows(run.dump(), "作者访谈"))
    print("web-purchase: the paid group's member opened the plug-in's page from the group's page, clicked its "
          "purchase link, bought the video in the store's alert and opened the bought video's page: ok")


def open_gift_panel(run, balance):
    """In the open chat: the more panel, its gift entry; waits for the
    balance and the demo gifts."""
    click_first(run, "the chat's more button", r'label="more"')
    click_first(run, "the gift entry", r"image=s_n_chat_btn_gift", 20,
                opens=("the gift panel", lambda: '"赠送"' in run.dump()))
    if not run.wait("the balance and the gifts", lambda: '"%dFenro币"' % balance in run.dump() and '"玫瑰"' in run.dump(),
                    30, required=False):
        fail("the gift panel shows no balance of %d or no gifts:\n%s" % (balance, run.dump()))
    still_dump(run, "the gift panel")


def choose_gift(run, name, count):
    """The gift named name, then count from the count list."""
    click_first(run, "the gift " + name, r'^\s*Label .*"%s"$' % name)
    run.wait("the gift chosen", lambda: "image=gift_selected" in run.dump(), 10)
    click_first(run, "the count button", r"image=gift_num$", 20,
                opens=("the count list", lambda: re.search(r'^\s*Label .*"99"$', run.dump(), re.M)))
    still_dump(run, "the count list")
    click_first(run, "the count %s" % count, r'^\s*Label .*"%s"$' % count)
    if not run.wait("the count list closed", lambda: not re.search(r'^\s*Label .*"99"$', run.dump(), re.M), 10,
                    required=False):
        fail("the count list stayed open:\n" + run.dump())


def case_gift_recharge(a, b):
    """A (小林, nothing in her balance) opens the gift panel in her chat with
    B, picks 玫瑰 (10 each) × 5 and is told she lacks 50; "充值" opens the
    currency page, where she buys 60 in the store's alert. Back in the chat
    the panel shows 60; she sends, 10 is left, and B's chat shows the gift."""
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    open_gift_panel(a, 0)
    choose_gift(a, "玫瑰", "5")
    click_first(a, "the send button", r'^\s*Button .*"赠送"$', 20,
                opens=("the short-balance alert", lambda: "还需要50Fenro币" in a.dump()))
    # The alert's own "充值" (drawn last, over the panel), not the panel's beside the balance.
    recharge = [m for m in map(DUMP_LINE.match, still_dump(a, "the short-balance alert").splitlines())
                if m and m.group(1) == "Button" and m.group(4) == "充值"]
    if len(recharge) < 2:
        fail("the short-balance alert offers no \"充值\":\n" + a.dump())
    a.click_screen(float(recharge[-1].group(2)), float(recharge[-1].group(3)))
    if not a.wait("the currency page", lambda: title_shows(a.dump(), "我的Fenro币") and '"60Fenro币"' in a.dump(), 30,
                  required=False):
        fail("\"充值\" opened no currency page with its packages:\n" + a.dump())
    still_dump(a, "the currency page")
    click_first(a, "the 60 package", r'^\s*Label .*"60Fenro币"$', 20,
                opens=("the store's alert", lambda: '"确认购买"' in a.dump()))
    still_dump(a, "the store's alert")
    click_first(a, "the store alert's buy button", r'"购买"$', 20)
    if not a.wait("the recharge result", lambda: '"返回聊天"' in a.dump(), 60, required=False):
        fail("no recharge result page after buying:\n" + a.dump())
    still_dump(a, "the recharge result")
    click_first(a, "the back-to-chat button", r'^\s*Button .*"返回聊天"$', 20,
                opens=("the chat with the panel", lambda: title_shows(a.dump(), name_of(b)) and '"赠送"' in a.dump()))
    # The panel asks for its balance again once told of the purchase.
    if not a.wait("the bought balance on the panel", lambda: '"60Fenro币"' in a.dump(), 30, required=False):
        fail("the panel does not show the bought 60:\n" + a.dump())
    still_dump(a, "the panel after recharging")
    click_first(a, "the send button", r'^\s*Button .*"赠送"$')
    if not a.wait("what is left", lambda: '"10Fenro币"' in a.dump(), 30, required=False):
        fail("the panel does not show 10 left after sending 5 roses:\n" + a.dump())

    open_chat(b, name_of(a))
    gift_rows = lambda: [c for c in nested(b.dump(), "OthersChatMsgCell")
                         if any(t.startswith("送给@") for t in texts(c[2]))]
    if not b.wait("the gift in B's chat", gift_rows, 40, required=False):
        fail("B's chat shows no gift from A:\n" + b.dump())
    still_dump(b, "B's chat")
    if len(gift_rows()) != 1:
        fail("B's chat shows the gift %d times:\n%s" % (len(gift_rows()), b.dump()))
    print("gift-recharge: A was 50 short for 5 roses, bought 60 from the panel's alert through the store's alert, "
          "sent them with 10 left, and B's chat shows the gift once: ok")


def case_gift_pages(a, b):
    """A (小林) gives B (Mei) five 棒棒糖, free for a limited time, in their
    chat. B's chat draws the gift "送给@你"; B opens 我的礼物 from the me tab,
    its records, taps A's record and the gift's show plays."""
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    open_gift_panel(a, 0)
    choose_gift(a, "棒棒糖", "5")
    click_first(a, "the send button", r'^\s*Button .*"赠送"$')
    if not a.wait("the gift's show in A's chat", lambda: nested(a.dump(), "GiftsGifShowView"), 30, required=False):
        fail("sending the gift played no show:\n" + a.dump())

    open_chat(b, name_of(a))
    gift_rows = lambda: [c for c in nested(b.dump(), "OthersChatMsgCell")
                         if "送给@你 棒棒糖 x5" in texts(c[2]) and "个" in texts(c[2])]
    if not b.wait("the gift in B's chat", gift_rows, 40, required=False):
        fail("B's chat shows no gift from A with its unit:\n" + b.dump())
    back_to_tabs(b, "the way back to the tabs")
    open_tab(b, ME_TAB, "me")
    click_first(b, "the my-gifts row", r'Label .*"我的礼物"$', 20,
                opens=("my gifts", lambda: title_shows(b.dump(), "我的礼物")))
    still_dump(b, "my gifts")
    click_first(b, "the records button", r'^\s*\w*Button .*"礼物记录"$', 20,
                opens=("the gift records", lambda: title_shows(b.dump(), "我的礼物记录")))
    # Newest first: A's gift heads the received records.
    first = lambda: next((c for c in sorted(nested(b.dump(), "TableViewCell"), key=lambda c: c[1])), None)
    if not b.wait("A's record on top", lambda: (lambda c: c and name_of(a) in texts(c[2]) and
                                                  any("棒棒糖" in t for t in texts(c[2])))(first()), 30,
                  required=False):
        fail("the records do not start with A's 棒棒糖:\n" + b.dump())
    still_dump(b, "the gift records")
    row = first()
    # Away from the name, which opens A's profile.
    b.click_screen(250, row[1])
    if not b.wait("the gift's show", lambda: nested(b.dump(), "GiftsGifShowView"), 30, required=False):
        fail("tapping the record played no show:\n" + b.dump())
    print("gift-pages: A gave B five 棒棒糖, B's chat drew them for her, and her gift records played the show: ok")


ME_TAB = 4


def rename_in_editor(run, renamed):
    """From the me tab's header, the profile editor: types renamed on the
    nickname row's input and saves; back on the me tab showing it."""
    open_tab(run, ME_TAB, "me")
    click_first(run, "the me tab's header", r'Label .*"%s"$' % re.escape(name_of(run)), 30,
                opens=("the editor", lambda: title_shows(run.dump(), "编辑个人资料")))
    click_first(run, "the nickname row", r'Label .*"昵称"$', 20,
                opens=("the nickname input", lambda: nested(run.dump(), "TextView")))
    from selenium.webdriver.common.keys import Keys
    views = run.wait("the nickname input", lambda: nested(run.dump(), "TextView"), 20)
    run.click_screen(views[-1][0], views[-1][1])
    wait_focused(run, "the nickname input")
    run.type_keys(*([Keys.BACKSPACE] * 10))
    run.type_keys(renamed)
    run.wait("the typed nickname", lambda: any(renamed in t for t in texts(run.dump().splitlines(), "TextView")), 10)
    click_first(run, "the input's finish button", r'^\s*\w*Button.*"完成"')
    run.wait("the editor with the new nickname",
             lambda: title_shows(run.dump(), "编辑个人资料") and ('"%s"' % renamed) in run.dump(), 20)
    click_first(run, "the editor's save button", r'^\s*\w*Button.*"保存"')
    if not run.wait("the me tab with the new name", lambda: title_shows(run.dump(), "我")
                    and re.search(r'Label .*"%s"$' % re.escape(renamed), run.dump(), re.M), 30, required=False):
        fail("the editor did not come back to a me tab showing %s:\n%s" % (renamed, run.dump()))


def case_edit_profile(run):
    """The demo account (小林) opens his profile editor from the me tab's
    header, types a new nickname on the nickname row's input and saves. The
    editor closes by itself, the tab's header shows the new name, and so does
    his own page, opened from his avatar beside his message in a chat."""
    sign_in(run)
    leave_list_guide(run)
    renamed = "林间小路"
    rename_in_editor(run, renamed)
    # His own page: his avatar beside his own message in the chat with Mei.
    open_tab(run, 0, "messages")
    open_chat(run, "Mei")

    def own_avatar():
        for _, _, body in nested(still_dump(run, "the chat"), "MyChatMsgCell"):
            for line in body:
                m = DUMP_LINE.match(line)
                if m and m.group(1) == "KRRoundImageView":
                    return float(m.group(2)), float(m.group(3))
        return None
    tap_until_opened(run, "his avatar beside his message", lambda: run.wait("his own message", own_avatar, 20),
                     "his own page", lambda: title_shows(run.dump(), "我的资料"))
    if not run.wait("the own page with the new name", lambda: ('"%s"' % renamed) in run.dump(), 30, required=False):
        fail("the own page does not show %s:\n%s" % (renamed, run.dump()))
    print("edit-profile: renamed from the me tab's editor; the tab's header and the own page show %s: ok" % renamed)


def open_settings(run):
    """The me tab's settings (设置)."""
    open_tab(run, ME_TAB, "me")
    click_first(run, "the settings row", r'Label .*"设置"$', 20,
                opens=("the settings", lambda: title_shows(run.dump(), "设置")))


SIGN_OUT = r'^\s*\w*Button .*"退出登录"$'
SIGN_OUT_SHEET = "退出后不会删除任何历史数据，下次登录依然可以使用本账户。"


def sign_out(run):
    """设置 → 退出登录 at the list's end, and its sheet's 退出登录: the welcome
    screen, with no password to set for an account that has one."""
    open_settings(run)
    to_list_end(run, "the sign-out button", lambda: on_screen(run, SIGN_OUT, 64))
    click_first(run, "the sign-out button", SIGN_OUT,
                opens=("the sign-out sheet", lambda: SIGN_OUT_SHEET in run.dump()))
    # The sheet's own button is the last one the dump names.
    buttons = [(float(m.group(2)), float(m.group(3))) for line in run.dump().splitlines()
               for m in [DUMP_LINE.match(line)] if m and re.search(SIGN_OUT, line)]
    run.click_screen(*buttons[-1])
    left = run.wait("the welcome screen", lambda: find_welcome(run.dump()) or "设置密码" in run.dump(), 30,
                    required=False)
    if not left or "设置密码" in run.dump():
        fail("signing out did not lead to the welcome screen:\n" + run.dump())


def back_to_tabs(run, what):
    """Back, screen by screen once each holds still, until the tab bar shows."""
    for _ in range(8):
        dump = still_dump(run, what)
        if len(tab_items(dump)) == 5:
            return
        run.click_screen(*back_button(dump))
    if not run.wait(what, lambda: len(tab_items(run.dump())) == 5, 10, required=False):
        fail("back did not lead to the tab bar:\n" + run.dump())


def black_list_from_profile(a, b):
    """A finds B in the contacts tab's add-friends entry and black-lists her
    from her page (更多, 拉黑/举报, 加入黑名单, 确定), back on the tabs."""
    open_tab(a, 3, "contacts")
    find_profile(a, b.account)
    click_first(a, "the page's more button", r'^\s*\w*Button .*"更多"$',
                opens=("the page's sheet", lambda: '"拉黑/举报"' in a.dump()))
    click_first(a, "the sheet's black-list row", r'"拉黑/举报"$',
                opens=("the black-list sheet", lambda: '"加入黑名单"' in a.dump()))
    click_first(a, "the sheet's add row", r'"加入黑名单"$',
                opens=("the confirmation", lambda: '"您确定拉黑此用户不再收到他的消息"' in a.dump()))
    click_first(a, "the confirmation's button", r'^\s*\w*Button .*"确定"$')
    a.wait("the page after black-listing", lambda: profile_button(a) and profile_button(a) != "聊天", 30)
    back_to_tabs(a, "the way back to the tabs")


def black_listed_with_her_chat_open(a, b):
    """Both signed in; A writes to B first, so that B has the chat with A
    open, then black-lists her from her page."""
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    send_text(a, "在吗")
    a.click_screen(*back_button(still_dump(a, "the chat")))
    a.wait("the conversation list", lambda: len(tab_items(a.dump())) == 5, 20)
    open_chat(b, name_of(a))
    black_list_from_profile(a, b)


def case_blacklist_call(a, b):
    """A (小林) black-lists B (Mei) from her page; B's call from the chat she
    keeps open is answered busy ("对方忙") and A's page never rings."""
    black_listed_with_her_chat_open(a, b)
    click_first(b, "the chat's more button", r'label="more"')
    click_first(b, "the call entry", r"image=aio_icons_freeaudio")
    rang = []

    def told_busy():
        if '"接听"' in a.dump():
            rang.append(True)
        return '"对方忙"' in b.dump()
    if not b.wait("the busy answer on B's call screen", told_busy, 30, required=False):
        fail("B's call was not answered busy:\n" + b.dump())
    # The callee's page stays quiet while the caller's screen closes.
    b.wait("B's call screen to close", lambda: (rang.append(True) if '"接听"' in a.dump() else None)
           or '"挂断"' not in b.dump(), 20)
    if rang or '"接听"' in a.dump():
        fail("A's page rang for a black-listed caller:\n" + a.dump())
    print("blacklist-call: A black-listed B from her page; B's call was answered busy and A's page never rang: ok")


def hold_screen(run, x, y, seconds, while_held=None):
    """A person's press at screen point (x, y), held for seconds; while_held()
    runs halfway through, with the button still down."""
    from selenium.webdriver.common.by import By
    img = run.driver.find_element(By.ID, "screen")
    rect = img.rect
    scale = rect["width"] / SCREEN_WIDTH
    run.actions().move_to_element_with_offset(
        img, int(x * scale - rect["width"] / 2), int(y * scale - rect["height"] / 2)).click_and_hold().perform()
    try:
        time.sleep(seconds / 2)
        if while_held:
            while_held()
        time.sleep(seconds / 2)
    finally:
        run.actions().release().perform()


def line_at(run, what, pattern, seconds=20):
    """The screen point of the first on-screen dump line matching pattern."""
    def found():
        for line in run.dump().splitlines():
            m = DUMP_LINE.match(line)
            if m and re.search(pattern, line) and 0 <= float(m.group(2)) <= SCREEN_WIDTH \
                    and 0 <= float(m.group(3)) <= 568:
                return float(m.group(2)), float(m.group(3))
        return None
    at = run.wait(what, found, seconds, required=False)
    if not at:
        fail("no %s on screen:\n%s" % (what, run.dump()))
    return at


def row_picture_drawn(run, row, smallest=60):
    """True when the message row holds a loaded picture (an image view that
    names no placeholder, of sticker size or more: `smallest` points a side)
    whose part of the screen is not one colour."""
    for line in row[2]:
        m = re.match(r"\s*ImageView \([\d.-]+,[\d.-]+,([\d.]+),([\d.]+)\) @([\d.-]+),([\d.-]+)$", line)
        if not m:
            continue
        w, h, x, y = (float(v) for v in m.groups())
        if w < smallest or h < smallest:
            continue
        colours = screen_region(run, w, h, x, y).getcolors(1 << 16)
        # A drawing (a sticker has a handful of colours), not a flat or
        # two-tone placeholder.
        return colours is None or len(colours) > 4
    return False


def numbered_sentences(sentence, count):
    """count characters of sentences numbered from 1 (sentence has a %d),
    the last one cut where the count ends."""
    text, n = "", 0
    while len(text) < count:
        n += 1
        text += sentence % n
    return text[:count]


def text_measure(text):
    """The chat's length measure: a character past ASCII counts 1, one of
    ASCII a half, rounded up."""
    return (sum(2 if ord(ch) > 127 else 1 for ch in text) + 1) // 2


# The configured length limit (its default); a text may measure half of it,
# the number the alert names.
TEXT_LIMIT = 3000
TEXT_LIMIT_ALERT = "文字最多个数%d,请重新编辑" % (TEXT_LIMIT // 2)


def longest_text_shown(run, cls, start):
    """The longest text a message cell of class cls shows that begins with start."""
    return max((t for row in nested(run.dump(), cls, True) for t in texts(row[2]) if t.startswith(start)), key=len,
               default="")


def switch_in_row(run, title):
    """(w, h, x, y) of the switch on the table row titled title, or None."""
    for _, _, body in nested(run.dump(), "ChatSettingCell"):
        if title in texts(body, "Label"):
            for line in body:
                m = re.match(r"\s*Switch \([\d.-]+,[\d.-]+,([\d.]+),([\d.]+)\) @([\d.-]+),([\d.-]+)", line)
                if m:
                    return tuple(float(v) for v in m.groups())
    return None


def switch_reads_on(run, title):
    """True when the switch on the row titled title shows its green track, as a
    person tells it is on; None without the row on screen."""
    at = switch_in_row(run, title)
    if not at:
        return None
    region = screen_region(run, *at)
    green = sum(n for n, (r, g, b) in region.getcolors(1 << 16) if g > 180 and r < 140 and b < 160)
    return green * 3 > region.width * region.height


HIDE_DETAIL = "隐藏消息详情"


def open_notify_settings(run):
    """设置 → 新消息提醒, once its rows hold still."""
    open_settings(run)
    click_first(run, "the new-message row", r'Label .*"新消息提醒"$', 20,
                opens=("the new-message settings", lambda: title_shows(run.dump(), "新消息提醒")
                       and switch_in_row(run, HIDE_DETAIL)))
    still_dump(run, "the new-message settings")


def hide_detail_shown_on(run, when):
    if not run.wait("%s on %s" % (HIDE_DETAIL, when), lambda: switch_reads_on(run, HIDE_DETAIL), 10,
                    required=False):
        fail("%s shows off %s:\n%s" % (HIDE_DETAIL, when, run.dump()))


def case_second_walk(a, b, c, browsers):
    """What a person met on a second walk: A (小林) downloads a demo sticker
    pack in the chat with B (Mei) and sends a sticker, which B's open chat
    draws; A holds 按住说话 for 3.5 s, sees the recording overlay, and B gets a
    voice bubble of that length. A pastes 1,997 characters that the limit
    admits, and B's chat shows them whole; 1,997 that it does not are refused
    with the limit said, and a return pressed under the alert sends nothing.
    A switches 隐藏消息详情 on and finds it on after leaving the screen and
    after signing out and in. A publishes a meal; once it is reviewed, B's
    circle shows it as a meal with its place, not as its record. C (阿杰) renames himself and writes to A while
    A is signed out: A's list, done receiving, shows C's row with the text
    and the badge at its first look. C writes twice more, opening the chat anew in between:
    A's row for him shows the new name and a badge counting all three."""
    sign_in_both(a, b)
    open_chat(a, name_of(b))
    hello = "来试试表情和语音"
    send_text(a, hello)
    open_chat(b, name_of(a), arrived=lambda row: hello in texts(row[2], "Label"))

    # A sticker: the face button, a pack's tab, its download, a sticker.
    click_first(a, "the chat's expression button", r'label="expression"')
    click_first(a, "a sticker pack's tab", r"image=15_chat_face17_p$")
    click_first(a, "the pack's download button", r'^\s*Button .*"下载\(')
    if not a.wait("the downloaded pack's stickers", lambda: 'label="大笑" image=02.png' in a.dump()
                  or "表情包下载失败" in a.dump(), 60, required=False) or "表情包下载失败" in a.dump():
        fail("the sticker pack did not download:\n" + a.dump())
    click_first(a, "a sticker", r'^\s*Button .*label="大笑" image=02\.png$')
    # B's newest row was the text; the sticker's row holds a picture.
    drawn = lambda: (lambda r: r and row_picture_drawn(b, r))(newest_row(b, "OthersChatMsgCell"))
    if not b.wait("the sticker drawn in B's chat", drawn, 40, required=False):
        fail("B's chat does not draw the sticker A sent:\n" + b.dump())

    # A voice message: the talk button, then 按住说话 held.
    click_first(a, "the chat's talk button", r'label="talk"')
    x, y = line_at(a, "the hold-to-talk button", r'^\s*Button .*"按住说话"$')
    overlay = []
    hold_screen(a, x, y, 3.5, lambda: overlay.append(a.dump()))
    if not overlay or "手指上滑，取消发送" not in overlay[0] or not re.search(r'"00:0\d"', overlay[0]):
        fail("no recording overlay while 按住说话 was held:\n" + (overlay[0] if overlay else ""))
    voice = lambda: (lambda r: r and "image=rcv_voice_playing_default" in "\n".join(r[2]) and next(
        (t for t in texts(r[2], "Label") if re.fullmatch(r"0[34]''", t)), None))(newest_row(b, "OthersChatMsgCell"))
    length = b.wait("the voice bubble in B's chat", voice, 40, required=False)
    if not length:
        fail("B's chat shows no voice bubble of about 3.5 s:\n" + b.dump())

    # 1,997 characters within the limit: B's chat shows them whole.
    from selenium.webdriver.common.keys import Keys
    click_first(a, "the chat's talk button", r'label="talk"')
    a.wait("the chat's text view", lambda: nested(a.dump(), "TextView"), 10)
    admitted = numbered_sentences("第%d句 a long paste, 长文. ", 1997)
    refused = numbered_sentences("第%d句：山里下雪了。", 1997)
    if not text_measure(admitted) <= TEXT_LIMIT // 2 < text_measure(refused):
        fail("the long texts do not lie either side of the limit")
    send_text(a, admitted, paste=True)
    if not b.wait("the whole long text in B's chat", lambda: chat_shows(b, "OthersChatMsgCell", admitted, True), 40,
                  required=False):
        fail("B's chat does not show the 1,997 characters whole; the longest it shows ends in %r" %
             longest_text_shown(b, "OthersChatMsgCell", "第1句")[-30:])

    # 1,997 characters past it: the alert names the limit, the input keeps
    # what it admits, and a return under the alert sends nothing.
    type_in_chat(a, refused, paste=True)
    a.type_keys(Keys.RETURN)
    if not a.wait("the length alert", lambda: TEXT_LIMIT_ALERT in a.dump(), 10, required=False):
        fail("no alert naming the limit for a text past it:\n" + a.dump())
    cut = refused
    while text_measure(cut) > TEXT_LIMIT // 2:
        cut = cut[:-1]
    a.type_keys(Keys.RETURN)
    click_first(a, "the alert's button", r'^\s*\w*Button .*"确定"$')
    if not a.wait("the alert to close", lambda: TEXT_LIMIT_ALERT not in a.dump(), 10, required=False):
        fail("the length alert stayed after 确定:\n" + a.dump())
    held = texts(a.dump().splitlines(), "TextView")
    if cut not in held:
        fail("the input does not hold the admitted part (to %r) after the alert; it holds %r" %
             (cut[-20:], [t[-20:] for t in held]))
    if longest_text_shown(a, "MyChatMsgCell", refused[:10]) or longest_text_shown(b, "OthersChatMsgCell",
                                                                                 refused[:10]):
        fail("the refused text went out:\n" + b.dump())

    # 隐藏消息详情: on, and on again after leaving the screen and after signing out and in.
    back_to_tabs(a, "the way back from the chat")
    open_notify_settings(a)
    if switch_reads_on(a, HIDE_DETAIL):
        fail("%s is on before anyone switched it:\n%s" % (HIDE_DETAIL, a.dump()))
    a.click_screen(*switch_in_row(a, HIDE_DETAIL)[2:])
    hide_detail_shown_on(a, "after the tap")
    back_to(a, "the new-message settings", lambda: title_shows(a.dump(), "设置") and not title_shows(
        a.dump(), "新消息提醒"))
    click_first(a, "the new-message row", r'Label .*"新消息提醒"$', 20,
                opens=("the new-message settings", lambda: title_shows(a.dump(), "新消息提醒")
                       and switch_in_row(a, HIDE_DETAIL)))
    still_dump(a, "the new-message settings again")
    hide_detail_shown_on(a, "after leaving and coming back")
    back_to_tabs(a, "the way back from the settings")
    sign_out(a)
    sign_in(a)
    leave_list_guide(a)
    open_notify_settings(a)
    hide_detail_shown_on(a, "after signing out and in")
    back_to_tabs(a, "the way back from the settings")

    # A publishes a meal; once reviewed, B's circle shows it as a meal, never as its record.
    open_meals(a)
    reviewed_at = publish_meal(a)
    back_to_tabs(a, "the way back from the meal's detail")
    back_to_tabs(b, "the way back from the chat")
    time.sleep(max(0.0, reviewed_at - time.time()))
    open_friends_timeline(b, None)
    meal = b.wait("A's meal in B's circle", lambda: feed_row(b, PUBLISHED_TOPIC), 30, required=False)
    if not meal:
        fail("B's circle does not show the meal A published:\n" + b.dump())
    shown = texts(meal[2])
    if "分享了一个蹭饭" not in shown or not any(MEAL_PLACE in t for t in shown):
        fail("B's circle shows A's meal not as a meal: %s" % shown)
    if re.search(r'"topic"|start_time|"expense"', b.dump()):
        fail("B's circle shows the meal's record as text:\n" + b.dump())

    # C renames himself; A's row takes the new name before he writes, and
    # his texts then raise A's badge under it.
    b.leave_browser()
    c.start_browser(browsers[1])
    sign_in(c)
    leave_list_guide(c)
    renamed = "山野阿杰"
    rename_in_editor(c, renamed)
    open_tab(c, 0, "messages")
    open_tab(a, 0, "messages")
    unread = badge_of(a.wait("C's new name on A's list", lambda: (lambda d: not LIST_BUSY.search(d) and conversation_row(
        d, renamed))(still_dump(a, "A's list")), 20))
    sign_out(a)
    first = "改名了，看得到吗"
    open_chat(c, name_of(a))
    send_text(c, first)
    back_to_tabs(c, "the way back from the chat")

    # A's first sync: once the list is done connecting and receiving, the
    # row's first look has the text and one more on the badge. While it still
    # receives, the row may show what was stored before.
    sign_in(a)
    looks = []

    def row_of_c():
        dump = a.dump()
        if LIST_BUSY.search(dump):
            return None
        row = conversation_row(dump, renamed) or conversation_row(dump, name_of(c))
        if row:
            looks.append(row)
        return row
    a.wait("C's row on A's list", row_of_c, 30)
    seen = looks[0]
    if not any(first in t for t in texts(seen[2])) or badge_of(seen) != unread + 1:
        fail("A's list first showed C's row as %s with a badge of %d:\n%s" % (texts(seen[2]), badge_of(seen),
                                                                          "\n".join(seen[2])))
    unread = badge_of(looks[-1])
    if renamed not in texts(seen[2], "Label"):
        print("A's list first showed C's row under his old name: %s" % texts(seen[2], "Label"))

    # C opens the chat anew (its reading is C's own) and writes twice: A's badge counts both.
    leave_list_guide(a)
    second, third = "刚才在忙", "现在有空了"
    open_chat(c, name_of(a))
    send_text(c, second)
    back_to_tabs(c, "the way back from the chat")
    open_chat(c, name_of(a))
    send_text(c, third)
    counted = lambda: (lambda r: r if r and any(third in t for t in texts(r[2])) else None)(
        conversation_row(a.dump(), renamed) or conversation_row(a.dump(), name_of(c)))
    row = a.wait("C's third text on A's list", counted, 40, required=False)
    if not row or renamed not in texts(row[2], "Label") or badge_of(row) != unread + 2:
        fail("A's list shows C's row, after two more texts, not under %s with a badge of %d:\n%s" % (
            renamed, unread + 2, "\n".join(row[2]) if row else a.dump()))
    badge = badge_of(row)
    print("second-walk: A downloaded a sticker pack and sent a sticker B's chat draws; A held 按住说话 3.5 s "
          "with the recording overlay and B got a %s voice bubble; 1,997 characters went whole, 1,997 past the "
          "limit were refused with %s; %s stayed on; B's circle showed A's meal as a meal; C's texts under his "
          "new name raised A's badge to %d: ok" % (length, TEXT_LIMIT_ALERT, HIDE_DETAIL, badge))


class ThirdWalk:
    """The phones of the third walk and what its legs share: A (小林) and B
    (Mei) in their browsers, C (阿杰) signed in first and then read without
    a page; each phone's steps as pictures under third-walk/ of --out. A leg
    is a function of this walk (THIRD_WALK_LEGS); more legs append there."""

    def __init__(self, a, b, c, browsers, out):
        self.a, self.b, self.c, self.browsers = a, b, c, browsers
        self.walks = {run: Walk(run, os.path.join(out, run.name)) for run in (a, b, c)}

    def step(self, run, name):
        return self.walks[run].step(name)

    def sign_in(self):
        """C signs in first in the second browser and leaves it to B; A meanwhile in the first."""
        a, b, c = self.a, self.b, self.c
        b.leave_browser()
        c.start_browser(self.browsers[1])
        on_both(lambda run: (sign_in(run), leave_list_guide(run)), a, c)
        c.leave_browser()
        b.start_browser(self.browsers[1])
        sign_in(b)
        leave_list_guide(b)


def bubble_of(row):
    """(centre x, centre y, width) of a message row's bubble: the row's
    button narrower than the row."""
    for line in row[2]:
        m = SIZED_LINE.match(line)
        if m and m.group(1) == "Button" and float(m.group(2)) < SCREEN_WIDTH:
            return float(m.group(4)), float(m.group(5)), float(m.group(2))
    fail("the message row has no bubble:\n" + "\n".join(row[2]))


def edit_menu(run):
    """The titles of the drawn edit menu's items, or None while none shows."""
    menus = nested(run.dump(), "EditMenuView")
    return texts(menus[0][2], "Button") if menus else None


def hold_with_small_moves(run, x, y, seconds):
    """A person's hold at (x, y): the finger down, wandering a point or two, then up."""
    from selenium.webdriver.common.by import By
    img = run.driver.find_element(By.ID, "screen")
    rect = img.rect
    scale = rect["width"] / SCREEN_WIDTH
    chain = run.actions().move_to_element_with_offset(
        img, int(x * scale - rect["width"] / 2), int(y * scale - rect["height"] / 2)).click_and_hold()
    for dx, dy in ((2, 1), (-1, 2), (-1, -3)):
        chain = chain.pause(seconds / 4).move_by_offset(dx, dy)
    chain.pause(seconds / 4).release().perform()


def menu_by_holding(run, what, point_of):
    """Holds what point_of() finds until its edit menu shows, as a person
    would: a hold that only puts the keyboard or a panel away shows nothing,
    so one more is needed then (never otherwise). Answers the menu's items."""
    for attempt in range(2):
        dump = still_dump(run, what)
        put_away = re.search(r" focused$", dump, re.M) or nested(dump, "ChatMoreFunctionViews")
        hold_with_small_moves(run, *point_of(), 1.2)
        items = run.wait("the edit menu over " + what, lambda: edit_menu(run), 5, required=False)
        if items:
            return items
        if not put_away:
            break
    fail("holding %s shows no menu:\n%s" % (what, run.dump()))


def choose_in_menu(run, item):
    """Clicks the drawn menu's item; the menu goes."""
    menus = nested(run.dump(), "EditMenuView")
    at = next(((float(m.group(2)), float(m.group(3))) for m in map(DUMP_LINE.match, menus[0][2] if menus else [])
               if m and m.group(1) == "Button" and m.group(4) == item), None)
    if not at:
        fail("the edit menu offers no %s:\n%s" % (item, run.dump()))
    run.click_screen(*at)
    if not run.wait("the menu to go", lambda: edit_menu(run) is None, 10, required=False):
        fail("the edit menu stayed after %s:\n%s" % (item, run.dump()))


def received_row(run, text):
    """The received message row showing text in the open chat, or None."""
    return next((r for r in nested(run.dump(), "OthersChatMsgCell") if text in texts(r[2])), None)


def own_row(run, text):
    return next((r for r in nested(run.dump(), "MyChatMsgCell", True) if text in texts(r[2])), None)


CHAT_CAMERA = r'"拍照"[\s\S]*"取消"'  # the chat's camera: 拍照 beside 取消
WHISPER_CAMERA = r'"拍照"[\s\S]*"相册"'  # the whisper camera: 拍照 beside 相册
WHISPER_COMPOSER = r'"涂鸦"[\s\S]*"发送"'
WHISPER_HINT = "按住查看"  # a received picture whisper's bubble


def camera_shows_a_picture(run, screen):
    """True when the camera screen (a pattern of its dump) is up and the
    middle of the screen is a picture (many colours), not black."""
    if not re.search(screen, run.dump()):
        return False
    colours = screen_region(run, 200, 200, 160, 300).getcolors(1 << 16)
    return colours is None or len(colours) > 16


def third_walk_forward_copy_delete(w):
    """B writes to A. A holds B's message on its text: the menu offers
    复制/转发/删除; 转发 to 阿杰 (C) reaches C's phone. A holds it again and
    复制, holds the chat's input and 粘贴: the copied text goes out as A's own.
    A holds a message of her own by its edge and 删除: it is gone from the
    chat, and still gone once the chat is opened anew."""
    a, b, c = w.a, w.b, w.c
    open_chat(b, name_of(a))
    passed_on = "周末的票买好了，帮我转告阿杰"
    send_text(b, passed_on)
    open_chat(a, name_of(b), arrived=lambda row: passed_on in texts(row[2], "Label"))
    if not a.wait("B's message in A's chat", lambda: received_row(a, passed_on), 30, required=False):
        fail("A's chat does not show B's message:\n" + a.dump())

    on_text = lambda: bubble_of(received_row(a, passed_on))[:2]
    items = menu_by_holding(a, "B's message", on_text)
    if items != ["复制", "转发", "删除"]:
        fail("the menu of a received text offers %s, not 复制/转发/删除" % items)
    w.step(a, "menu")
    choose_in_menu(a, "转发")
    click_first(a, "C's row in the recent chats", r'^\s*Label .*"%s"$' % name_of(c),
                opens=("the chooser to close", lambda: title_shows(a.dump(), name_of(b))))
    w.step(a, "forwarded")
    forwarded = lambda: (lambda r: r if r and any(passed_on in t for t in texts(r[2])) else None)(
        conversation_row(c.dump(), name_of(a)))
    if not c.wait("the forwarded text on C's list", forwarded, 30, required=False):
        fail("C's list shows no row of A with the forwarded text:\n" + c.dump())
    w.step(c, "forward-arrived")

    # 复制, then a hold on the input offers 粘贴; the pasted text goes out.
    menu_by_holding(a, "B's message", on_text)
    choose_in_menu(a, "复制")
    field = lambda: nested(a.dump(), "TextView")[-1][:2]
    items = menu_by_holding(a, "the chat's input", field)
    if "粘贴" not in items:
        fail("holding the chat's input after 复制 offers %s, no 粘贴" % items)
    choose_in_menu(a, "粘贴")
    if not a.wait("the pasted text in the input",
                  lambda: passed_on in texts(a.dump().splitlines(), "TextView"), 10, required=False):
        fail("粘贴 left the input holding %s" % texts(a.dump().splitlines(), "TextView"))
    w.step(a, "pasted")
    from selenium.webdriver.common.keys import Keys
    a.type_keys(Keys.RETURN)
    if not a.wait("the pasted text sent", lambda: own_row(a, passed_on), 20, required=False):
        fail("the pasted text did not go out:\n" + a.dump())

    # 删除 from the edge of one's own message: gone, and gone after coming back.
    wrong = "这句发错了，删掉"
    send_text(a, wrong)
    on_edge = lambda: (lambda x, y, width: (x - width / 2 + 6, y))(*bubble_of(own_row(a, wrong)))
    items = menu_by_holding(a, "A's own message", on_edge)
    if "删除" not in items:
        fail("the menu of A's own text offers %s, no 删除" % items)
    choose_in_menu(a, "删除")
    if not a.wait("the deleted message to go", lambda: not own_row(a, wrong), 10, required=False):
        fail("删除 left the message in the chat:\n" + a.dump())
    w.step(a, "deleted")
    back_to_tabs(a, "the way back from the chat")
    open_chat(a, name_of(b))
    still_dump(a, "the chat opened anew")
    if own_row(a, wrong) or not own_row(a, passed_on):
        fail("the chat opened anew does not show what it kept (the deleted text back, or the pasted one gone):\n"
             + a.dump())


def third_walk_camera(w):
    """A shoots a picture in the chat with B (更多 → 拍摄 → 拍照): the camera
    shows the demo pictures, and B's chat draws the picture. A starts a
    picture whisper (密语 → 图片密语): its camera shows a picture too, 拍照
    opens the composer, 发送 sends it, and B's chat gets the whisper."""
    a, b = w.a, w.b
    if not title_shows(a.dump(), name_of(b)):
        open_chat(a, name_of(b))
    if not title_shows(b.dump(), name_of(a)):
        open_chat(b, name_of(a))

    def more_entry(image, what):
        if not nested(still_dump(a, "the chat"), "ChatMoreFunctionViews") or \
                not on_screen(a, r"image=%s$" % image, 64):
            click_first(a, "the chat's more button", r'label="more"')
        click_first(a, what, r"image=%s$" % image)

    more_entry("s_n_chat_btn_shoot", "the more panel's 拍摄")
    if not a.wait("the camera's picture", lambda: camera_shows_a_picture(a, CHAT_CAMERA), 20,
                  required=False):
        fail("the chat's camera shows no picture:\n" + a.dump())
    w.step(a, "chat-camera")
    click_first(a, "the camera's 拍照", r'^\s*\w*Button .*"拍照"$',
                opens=("the chat again", lambda: not re.search(CHAT_CAMERA, a.dump())))
    # A portrait shot's bubble is narrower than a sticker's.
    arrived = lambda: (lambda r: r and row_picture_drawn(b, r, 40))(newest_row(b, "OthersChatMsgCell"))
    if not b.wait("the shot drawn in B's chat", arrived, 40, required=False):
        fail("B's chat does not draw the picture A shot:\n" + b.dump())
    w.step(b, "picture-arrived")

    more_entry("my_chat_icon_normal", "the more panel's 密语")
    click_first(a, "the whisper sheet's 图片密语", r'^\s*Button .*"图片密语"$')
    if not a.wait("the whisper camera's picture",
                  lambda: camera_shows_a_picture(a, WHISPER_CAMERA) or "无法拍照" in a.dump(), 20,
                  required=False) or "无法拍照" in a.dump():
        fail("the whisper camera shows no picture:\n" + a.dump())
    w.step(a, "whisper-camera")
    click_first(a, "the whisper camera's 拍照", r'^\s*\w*Button .*"拍照"$',
                opens=("the whisper composer", lambda: re.search(WHISPER_COMPOSER, a.dump())))
    w.step(a, "whisper-composer")
    click_first(a, "the composer's 发送", r'^\s*\w*Button .*"发送"$',
                opens=("the chat again", lambda: title_shows(a.dump(), name_of(b))
                       and not re.search(WHISPER_COMPOSER, a.dump())))
    whisper = lambda: (lambda r: r and WHISPER_HINT in texts(r[2]))(newest_row(b, "OthersChatMsgCell"))
    if not b.wait("the whisper in B's chat", whisper, 40, required=False):
        fail("B's chat shows no whisper from A:\n" + b.dump())
    w.step(b, "whisper-arrived")


CANCEL_REASON = "临时加班"


def open_meal_detail(run, topic, what, mine=False):
    """From the meal list (mine: its 我的 side, a host's own invitations),
    pulled until it shows topic, the invitation's detail."""
    still_dump(run, "the meal list")
    if mine:
        click_first(run, "the list's 我的", r'^\s*Button .*"我的"$')
    elif not meal_row(run.dump(), topic):
        run.drag_screen((160, 160), (160, 460), steps=12)
    if not run.wait("%s in the list" % topic, lambda: row_on_screen(run.dump(), topic), 30, required=False):
        fail("%s's meal list does not show %s:\n%s" % (what, topic, run.dump()))
    # A tap while the pulled list still springs back only stops it.
    still_dump(run, "the meal list")
    click_first(run, "the invitation %s" % topic, r'"%s"$' % topic, 20,
                opens=("its detail", lambda: meal_detail_open(run) and topic in run.dump()
                       and not re.search(r"^\s*ProgressHUD ", run.dump(), re.M)))


def third_walk_meal_cancelled(w):
    """A publishes a meal; once it is reviewed B applies, A agrees to her
    from 管理报名 and then calls it off (取消蹭饭, with a reason). B's meal
    list announces a notice that names the meal and the reason, and the
    detail it opens reads 已取消, offering no way into the room."""
    a, b = w.a, w.b
    back_to_tabs(a, "the way back to the tabs")
    back_to_tabs(b, "the way back to the tabs")
    open_meals(a)
    reviewed_at = publish_meal(a)
    back_to(a, "the just-published detail", lambda: nested(a.dump(), "RubMealViewCell")
            and not meal_detail_open(a))
    time.sleep(max(0.0, reviewed_at - time.time()))

    open_meals(b)
    open_meal_detail(b, PUBLISHED_TOPIC, "B")
    click_first(b, "the apply button", r'Button .*"我要报名"$')
    b.wait("the application dialog", lambda: '"报名申请"' in b.dump(), 10)
    field = b.wait("the application's field", lambda: (nested(b.dump(), "TextView") or [None])[-1], 10)
    b.click_screen(field[0], field[1])
    wait_focused(b, "the application's field")
    note = "算我一个，我带饮料"
    b.type_keys(note)
    b.wait("the typed note", lambda: note in b.dump(), 10)
    click_first(b, "the submit button", r'Button .*"提交"$')
    if not b.wait("the success dialog", lambda: "已发送，等待确认" in b.dump(), 30, required=False):
        fail("B's application was not confirmed:\n" + b.dump())
    w.step(b, "meal-applied")
    click_first(b, "the dialog's 取消", r'^\s*Button .*"取消"$', 20,
                opens=("the dialog to go", lambda: "已发送，等待确认" not in b.dump()))
    back_to_tabs(b, "the way back from the applied meal")

    # A: the detail's 管理报名, 同意, then 取消蹭饭 from the title bar's menu.
    open_meal_detail(a, PUBLISHED_TOPIC, "A", mine=True)
    click_first(a, "the detail's applicants area", r'Button .*"管理报名"$', 20,
                opens=("the applicants", lambda: title_shows(a.dump(), "报名管理") and '"%s"' % note in a.dump()))
    click_first(a, "the applicant's agree button", r'Button .*"同意"$', 20,
                opens=("the agreed row", lambda: '"已同意"' in a.dump()))
    w.step(a, "meal-agreed")
    back_to(a, "the applicants", lambda: meal_detail_open(a) and not title_shows(a.dump(), "报名管理"))
    click_first(a, "the detail's menu button", r"^\s*KRToolBarRightButton ", 20,
                opens=("the detail's sheet", lambda: re.search(r'Label .*"取消蹭饭"$', a.dump(), re.M)))
    click_first(a, "the sheet's 取消蹭饭", r"^\s*Button .*image=s_n_sheet_op_del_activity$", 20,
                opens=("the cancel alert", lambda: "真的要冷酷的取消饭局吗？" in a.dump()))
    field = a.wait("the reason's field", lambda: (nested(a.dump(), "TextView") or [None])[-1], 10)
    a.click_screen(field[0], field[1])
    wait_focused(a, "the reason's field")
    a.type_keys(CANCEL_REASON)
    a.wait("the typed reason", lambda: CANCEL_REASON in a.dump(), 10)
    w.step(a, "meal-cancel-reason")
    click_first(a, "the alert's 是", r'^\s*\w*Button .*"是"$', 20,
                opens=("the alert to go", lambda: "真的要冷酷的取消饭局吗？" not in a.dump()))

    # B: the list's notice bar, the notice, the detail it opens.
    open_meals(b)
    click_first(b, "the list's notice bar", r'Label .*"\d+条新消息"$', 30,
                opens=("the meal notices", lambda: "RubMealViewCell" not in b.dump()
                       and not meal_detail_open(b)))
    notice = "取消了饭局「%s」：%s" % (PUBLISHED_TOPIC, CANCEL_REASON)
    if not b.wait("the cancel notice", lambda: on_screen(b, r'"[^"]*%s[^"]*"' % re.escape(notice)), 30,
                  required=False):
        fail("B's meal notices do not say the meal is off and why (%s):\n%s" % (notice, b.dump()))
    w.step(b, "meal-cancel-notice")
    click_first(b, "the notice", r'"[^"]*%s[^"]*"$' % re.escape(notice), 20,
                opens=("the meal's detail", lambda: meal_detail_open(b) and PUBLISHED_TOPIC in b.dump()
                       and not re.search(r"^\s*ProgressHUD ", b.dump(), re.M)))
    cancelled = lambda: re.search(r'Label .*"[^"]*已取消"$', b.dump(), re.M) and \
        re.search(r'Button .*"已取消"$', b.dump(), re.M)
    if not b.wait("the detail to read cancelled", cancelled, 20, required=False) or '"进入群聊"' in b.dump():
        fail("B's detail of the cancelled meal does not read 已取消, or still offers 进入群聊:\n" + b.dump())
    w.step(b, "meal-cancelled-detail")
    back_to_tabs(a, "the way back from the cancelled meal")
    back_to_tabs(b, "the way back from the cancelled meal")


VOICE_LENGTH = re.compile(r"\d\d''")


def voice_whisper_length(row):
    """The length (such as 03'') a voice whisper's row shows, or None for any
    other row: a voice whisper's bubble is wider and lower (123 by 65) than a
    picture whisper's."""
    if not row or not any(re.match(r"\s*Button \([\d.-]+,[\d.-]+,123,65\)", line) for line in row[2]):
        return None
    return next((t for t in texts(row[2], "Label") if VOICE_LENGTH.fullmatch(t)), None)


def third_walk_voice_whisper(w):
    """A records a voice whisper for B (更多 → 密语 → 语音密语, the record
    button held 3 s, 发送): A's row shows the recording's length as it
    starts to count down, and B's row the same length."""
    a, b = w.a, w.b
    for run, peer in ((a, b), (b, a)):
        if not title_shows(run.dump(), name_of(peer)):
            back_to_tabs(run, "the way back to the tabs")
            open_tab(run, 0, "messages")
            open_chat(run, name_of(peer))
    if not nested(still_dump(a, "the chat"), "ChatMoreFunctionViews") or \
            not on_screen(a, r"image=my_chat_icon_normal$", 64):
        click_first(a, "the chat's more button", r'label="more"')
    click_first(a, "the more panel's 密语", r"image=my_chat_icon_normal$")
    click_first(a, "the whisper sheet's 语音密语", r'^\s*Button .*"语音密语"$',
                opens=("the voice whisper composer", lambda: "按住按钮开始录制密语" in a.dump()))
    x, y = line_at(a, "the record button", r"image=my_voice_press_to_record_normal$")
    held = []
    hold_screen(a, x, y, 3.0, lambda: held.append(a.dump()))
    if not held or "松手完成录音" not in held[0]:
        fail("the composer did not say it was recording while its button was held:\n" + (held[0] if held else ""))
    if not a.wait("the recorded whisper", lambda: "密语录音完成" in a.dump(), 10, required=False):
        fail("the composer did not finish the recording:\n" + a.dump())
    w.step(a, "voice-whisper-recorded")
    sent = []

    def own_length():
        length = voice_whisper_length(newest_row(a, "MyChatMsgCell"))
        if length:
            sent.append(length)
        return length
    click_first(a, "the composer's 发送", r'^\s*\w*Button .*"发送"$',
                opens=("the chat again", lambda: title_shows(a.dump(), name_of(b))
                       and "按住按钮开始录制密语" not in a.dump() and "密语录音完成" not in a.dump()))
    received = b.wait("the voice whisper in B's chat", lambda: voice_whisper_length(newest_row(b, "OthersChatMsgCell")),
                      40, required=False)
    a.wait("the length on A's row", own_length, 20, required=False)
    w.step(b, "voice-whisper-received")
    if received not in ("03''", "04''"):
        fail("B's row of a whisper recorded 3 s reads %s:\n%s" % (received, b.dump()))
    # A's own row counts down from the length once sent; its first figure is B's.
    if not sent or sent[0] not in (received, "%02d''" % (int(received[:2]) - 1)):
        fail("A's row of the whisper B reads as %s first read %s" % (received, sent[0] if sent else "nothing"))
    print("third-walk: A's row of the voice whisper first read %s, B's %s" % (sent[0], received))


def third_walk_names_travel(w):
    """C renames himself while A has his chat open and B his row in her list:
    A's title and B's row follow without C writing. A renames the group he
    owns: B's and C's rows of it take the new name, with a line saying who
    named it what."""
    a, b, c = w.a, w.b, w.c
    back_to_tabs(a, "the way back to the tabs")
    open_tab(a, 0, "messages")
    open_chat(a, name_of(c))
    back_to_tabs(b, "the way back to the tabs")
    open_tab(b, 0, "messages")
    b.wait("C's row on B's list", lambda: conversation_row(b.dump(), name_of(c)), 30)
    # B's phone is read without its page from here on; C takes the browser.
    b.leave_browser()
    c.start_browser(w.browsers[1])
    loaded_page(c)
    renamed = "杰哥Jay"
    rename_in_editor(c, renamed)
    if not a.wait("A's open chat retitled", lambda: title_shows(a.dump(), renamed), 30, required=False):
        fail("A's open chat with C kept its title after he renamed himself:\n" + a.dump())
    w.step(a, "renamed-title")
    if not b.wait("C's new name on B's list", lambda: conversation_row(b.dump(), renamed), 30, required=False):
        fail("B's list shows C's row under his old name:\n" + b.dump())
    w.step(b, "renamed-row")
    back_to_tabs(a, "the way back from the chat")
    open_tab(a, 0, "messages")
    if not a.wait("C's new name on A's list", lambda: conversation_row(a.dump(), renamed), 20, required=False):
        fail("A's list shows C's row under his old name:\n" + a.dump())

    open_tab(c, 0, "messages")
    open_chat(a, GROUP_NAME)
    group_renamed = "周六香山群"
    rename_group_from_chat(a, group_renamed)
    said = "%s 将群名称改为“%s”" % (name_of(a), group_renamed)
    for run in (b, c):
        row = run.wait("the group's new name on %s's list" % run.name,
                       lambda: conversation_row(run.dump(), group_renamed), 30, required=False)
        if not row or not any(said in t for t in texts(row[2])):
            fail("%s's list does not show the group as %s with %s:\n%s" % (
                run.name, group_renamed, said, "\n".join(row[2]) if row else run.dump()))
        w.step(run, "group-renamed-row")


# The legs of the third walk, in order; each takes the ThirdWalk.
THIRD_WALK_LEGS = [third_walk_forward_copy_delete, third_walk_camera, third_walk_meal_cancelled,
                   third_walk_voice_whisper, third_walk_names_travel]


def case_third_walk(a, b, c, browsers, out):
    """What a person met on a third walk, leg by leg (THIRD_WALK_LEGS)."""
    w = ThirdWalk(a, b, c, browsers, out)
    w.sign_in()
    for leg in THIRD_WALK_LEGS:
        leg(w)
    for walk in w.walks.values():
        walk.contact_sheet()
    print("third-walk: %s: ok" % ", ".join(leg.__name__.replace("third_walk_", "") for leg in THIRD_WALK_LEGS))


def case_privacy_blacklist(a, b):
    """A (小林) black-lists B (Mei) from her page, then releases her in the
    privacy settings' contact black list ("解除", the row's delete control and
    its "删除"); B's next text then reaches A's conversation list."""
    black_listed_with_her_chat_open(a, b)

    # A: me tab, settings, privacy, the contact black list.
    open_settings(a)
    click_first(a, "the privacy row", r'Label .*"隐私"$', 20,
                opens=("the privacy settings", lambda: title_shows(a.dump(), "隐私设置")))
    click_first(a, "the black-list row", r'Label .*"联系人黑名单"$', 20,
                opens=("the black list", lambda: title_shows(a.dump(), "联系人黑名单")))
    name = name_of(b)
    listed = lambda: re.search(r'Label .*"%s"$' % re.escape(name), a.dump(), re.M) \
        and not re.search(r"^\s*ProgressHUD ", a.dump(), re.M)
    if not a.wait("%s in the black list" % name, listed, 30, required=False):
        fail("the black list does not show %s:\n%s" % (name, a.dump()))
    click_first(a, "the release button", r'^\s*\w*Button .*"解除"$',
                opens=("the editing list", lambda: '"完成"' in a.dump()))
    click_first(a, "the row's delete control", r'^\s*Button .*"\u2212"',
                opens=("the delete button", lambda: re.search(r'^\s*Button .*"删除"', a.dump(), re.M)))
    click_first(a, "the delete button", r'^\s*Button .*"删除"')
    if not a.wait("%s to leave the list" % name, lambda: not re.search(
            r'Label .*"%s"$' % re.escape(name), a.dump(), re.M), 30, required=False):
        fail("%s stayed in the black list:\n%s" % (name, a.dump()))
    back_to_tabs(a, "the way back to the tabs")
    open_tab(a, 0, "messages")

    # B writes in the chat she kept open; the text reaches A's list.
    text = "放出来啦"
    send_text(b, text)
    if not a.wait("B's text on A's list", lambda: (lambda r: r and any(text in t for t in texts(r[2])))(
            conversation_row(a.dump(), name)), 40, required=False):
        fail("B's text did not reach A's conversation list:\n" + a.dump())
    print("privacy-blacklist: A black-listed B from her page, released her in the privacy settings' black list, "
          "and B's next text reached A's list: ok")


def newest_row_with(run, cls, text):
    """The lowest on-screen message row of class cls showing text, or None."""
    rows = [r for r in nested(run.dump(), cls) if any(text in t for t in texts(r[2]))]
    return max(rows, key=lambda r: r[1]) if rows else None


def member_avatar(run, name):
    """The centre of the avatar of the lowest received run of messages whose
    sender's name is name (a run shows its avatar and name on its first row)."""
    found = None
    for x, y, lines in nested(run.dump(), "OthersChatMsgCell"):
        avatars = [m for m in map(DUMP_LINE.match, lines) if m and m.group(1) == "KRRoundImageView"]
        if avatars and name in texts(lines, "Label") and (found is None or y > found[1]):
            found = (float(avatars[0].group(2)), float(avatars[0].group(3)))
    return found


LEFT_GROUP_BAR = "你已不在该群组"
LEFT_GROUP_REASON = "你已不在该群组，消息没有发出"


def case_refused_send(a, c):
    """A (小林) owns the hiking group; C (阿杰), a member, has its chat open
    and writes. A takes C out of the group from C's avatar in the group chat.
    C, still in the chat, writes again: the text shows the failed mark with
    the reason beside it and never reaches A, and C's input bar says C is no
    longer in the group in place of its controls."""
    sign_in_both(a, c)
    open_chat(c, GROUP_NAME)
    open_chat(a, GROUP_NAME)
    hello = "我先到山脚了"
    send_text(c, hello)
    if not a.wait("C's text in A's group chat", lambda: newest_row_with(a, "OthersChatMsgCell", hello), 30,
                  required=False):
        fail("A's group chat does not show C's text:\n" + a.dump())

    # A: C's avatar beside the text, the member sheet's removal, the confirmation.
    still_dump(a, "A's group chat")
    avatar = member_avatar(a, name_of(c))
    if not avatar:
        fail("A's chat shows no avatar of C:\n" + a.dump())
    a.click_screen(*avatar)
    click_first(a, "the member sheet's removal", r'^\s*\w*Button .*"移出群组"')
    a.wait("the removal's confirmation", lambda: '"确认移出该成员？"' in a.dump(), 20)
    click_first(a, "the confirmation's button", r'^\s*\w*Button .*"确定"$')

    # C: the removal reaches the open chat, and C writes again.
    if not c.wait("the removal in C's open chat", lambda: "被请出该群组" in c.dump(), 30, required=False):
        fail("C's open chat does not show the removal:\n" + c.dump())
    refused = "我还能说话吗"
    send_text(c, refused)
    failed = lambda: (lambda r: r and "image=s_chat_send_fail" in "\n".join(r[2]))(
        newest_row_with(c, "MyChatMsgCell", refused))
    if not c.wait("the failed mark on C's text", failed, 30, required=False):
        fail("C's refused text shows no failed mark:\n" + c.dump())
    if not c.wait("the reason in C's chat", lambda: ('"%s"' % LEFT_GROUP_REASON) in c.dump(), 20, required=False):
        fail("C's chat does not say why the text failed:\n" + c.dump())
    locked = lambda: ('"%s"' % LEFT_GROUP_BAR) in c.dump() and not nested(c.dump(), "TextView") \
        and 'label="talk"' not in c.dump() and 'label="more"' not in c.dump()
    if not c.wait("C's input bar locked", locked, 20, required=False):
        fail("C's input bar still takes input:\n" + c.dump())
    # A never gets it.
    time.sleep(2)
    if chat_shows(a, "OthersChatMsgCell", refused, True):
        fail("A's group chat shows the text of a removed member:\n" + a.dump())
    print("refused-send: A took C out of the group from C's avatar; C's next text in the open chat showed the "
          "failed mark and %s, C's bar said %s and took no input, and A never got it: ok" % (LEFT_GROUP_REASON,
                                                                                             LEFT_GROUP_BAR))


CASES = ("basics", "sign-in", "scroll", "chat", "picture", "expressions", "first-look", "follow", "create-group",
         "group-rename", "group-apply", "attention", "call", "run-call", "no-dead-ends",
         "feed-detail", "group-timeline", "friends-timeline", "person-page", "send-position", "people-nearby",
         "union-groups", "through-train", "vip-membership", "profile-friends", "meal-room", "meal-comment", "meal-publish",
         "edit-profile", "privacy-blacklist", "gift-recharge", "gift-pages", "barcode-card", "web-purchase",
         "discover-topic", "newcomer-walk", "chat-link", "blacklist-call", "second-walk", "third-walk",
         "refused-send")


def run_case(args, case, browsers):
    """One case with a service and clients of its own (the cases change what
    the service stores), in the browsers the cases share."""
    work = tempfile.mkdtemp(prefix="parlix-browser-")
    service = Service(args, work, ["--review-meals-after", str(MEAL_REVIEW_SECONDS)]
                      if case in ("meal-publish", "second-walk", "third-walk") else [])
    runs = []
    try:
        if case in ("chat", "picture", "expressions", "group-rename", "call", "no-dead-ends", "feed-detail",
                    "group-timeline", "friends-timeline", "person-page", "send-position", "people-nearby",
                    "meal-room", "meal-comment", "meal-publish", "privacy-blacklist", "gift-recharge",
                    "gift-pages", "discover-topic", "chat-link", "blacklist-call"):
            runs = [Run(args, service, "a", 0), Run(args, service, "b", 1)]
        elif case == "second-walk":
            # The third account renames himself late, in the second one's browser.
            runs = [Run(args, service, "a", 0), Run(args, service, "b", 1), Run(args, service, "c", 2)]
        elif case == "third-walk":
            # The third account signs in first in the second browser, then is read without a page.
            runs = [Run(args, service, "a", 0), Run(args, service, "b", 1), Run(args, service, "c", 2)]
        elif case in ("profile-friends", "barcode-card"):
            # The third account does not follow the second yet.
            runs = [Run(args, service, "a", 1), Run(args, service, "b", 2)]
        elif case == "attention":
            # A member of the hiking group watches its owner.
            runs = [Run(args, service, "a", 1), Run(args, service, "b", 0)]
        elif case == "run-call":
            runs = [ScriptRun(args, service, "a", 0), ScriptRun(args, service, "b", 1)]
        elif case == "newcomer-walk":
            # Two clients of scripts/run's own settings; later a fresh one
            # signs in with Weibo in the first one's browser, and one started
            # without a position takes the second one's.
            runs = [ScriptRun(args, service, "a", 0), ScriptRun(args, service, "b", 1),
                    ScriptRun(args, service, "c", 2), ScriptRun(args, service, "w", 3)]
        elif case == "refused-send":
            # The hiking group's owner takes its third account out.
            runs = [Run(args, service, "a", 0), Run(args, service, "c", 2)]
        elif case == "through-train":
            # The union's manager sends to a group of the union the third account is in.
            runs = [Run(args, service, "a", 3), Run(args, service, "b", 2)]
        elif case == "group-apply":
            # The third account owns the group whose card it sent the second.
            runs = [Run(args, service, "a", 2), Run(args, service, "b", 1)]
        elif case == "follow":
            # The second account does not follow the third yet.
            runs = [Run(args, service, "client", 1)]
        elif case == "web-purchase":
            # The third account is the member of the paid group.
            runs = [Run(args, service, "client", 2)]
        else:
            runs = [Run(args, service)]
        if case in ("sign-in", "first-look"):
            for run in runs:
                run.seen_intro = False
        began = time.time()
        for run, browser in zip(runs, browsers):
            run.start_browser(browser)
        trace("browsers ready", time.time() - began)
        if case in ("run-call", "newcomer-walk"):
            # scripts/run starts the service with the first client; the others join it.
            runs[0].start()
            runs[1].start(join=runs[0].gateway)
            if case == "newcomer-walk":
                runs[2].start(join=runs[0].gateway, extra=["--location", "none"])
                runs[3].start(join=runs[0].gateway)
        else:
            began = time.time()
            service.start()
            trace("service started", time.time() - began)
            # The basics run on the view's sample screen; the others need the client's own.
            for run in runs:
                extra = ["--view-sample"] if case == "basics" else []
                if case == "send-position" and run.name == "a":
                    extra = ["--location", SEND_POSITION_FIX]
                if case == "people-nearby":
                    extra = ["--location", PEOPLE_NEARBY_FIXES[run.name]]
                if case in ("union-groups", "vip-membership", "meal-room", "meal-comment", "meal-publish",
                            "second-walk", "third-walk"):
                    extra = ["--location", SEND_POSITION_FIX]
                began = time.time()
                run.start(extra)
                trace("%s: client started" % run.name, time.time() - began)
        if case == "chat":
            case_chat(*runs)
        elif case == "chat-link":
            case_chat_link(*runs)
        elif case == "picture":
            case_picture(*runs)
        elif case == "expressions":
            case_expressions(*runs)
        elif case == "group-rename":
            case_group_rename(*runs)
        elif case == "group-apply":
            case_group_apply(*runs)
        elif case == "attention":
            case_attention(*runs)
        elif case == "call":
            case_call(*runs)
        elif case == "run-call":
            case_run_call(*runs)
        elif case == "newcomer-walk":
            case_newcomer_walk(*runs, browsers)
        elif case == "no-dead-ends":
            case_no_dead_ends(*runs)
        elif case == "feed-detail":
            case_feed_detail(*runs)
        elif case == "group-timeline":
            case_group_timeline(*runs)
        elif case == "friends-timeline":
            case_friends_timeline(*runs, os.path.join(args.out, case))
        elif case == "person-page":
            case_person_page(*runs, os.path.join(args.out, case))
        elif case == "send-position":
            case_send_position(*runs)
        elif case == "people-nearby":
            case_people_nearby(*runs)
        elif case == "first-look":
            case_first_look(runs[0], os.path.join(args.out, case))
        elif case == "edit-profile":
            case_edit_profile(runs[0])
        elif case == "union-groups":
            case_union_groups(runs[0])
        elif case == "through-train":
            case_through_train(*runs)
        elif case == "vip-membership":
            case_vip_membership(runs[0])
        elif case == "web-purchase":
            case_web_purchase(runs[0])
        elif case == "profile-friends":
            case_profile_friends(*runs, os.path.join(args.out, case))
        elif case == "meal-room":
            case_meal_room(*runs)
        elif case == "meal-comment":
            case_meal_comment(*runs)
        elif case == "meal-publish":
            case_meal_publish(*runs)
        elif case == "privacy-blacklist":
            case_privacy_blacklist(*runs)
        elif case == "blacklist-call":
            case_blacklist_call(*runs)
        elif case == "second-walk":
            case_second_walk(*runs, browsers)
        elif case == "third-walk":
            case_third_walk(*runs, browsers, os.path.join(args.out, case))
        elif case == "refused-send":
            case_refused_send(*runs)
        elif case == "gift-recharge":
            case_gift_recharge(*runs)
        elif case == "gift-pages":
            case_gift_pages(*runs)
        elif case == "barcode-card":
            case_barcode_card(*runs)
        elif case == "discover-topic":
            case_discover_topic(*runs)
        else:
            {"basics": case_basics, "sign-in": case_sign_in, "scroll": case_scroll, "follow": case_follow,
             "create-group": case_create_group}[case](runs[0])
    finally:
        if sys.exc_info()[0] is not None:
            # What each client logged last tells why a step failed.
            for run in runs:
                tail = run.logged().splitlines()[-60:]
                if tail:
                    print("--- the end of %s's client log:\n%s" % (run.name, "\n".join(tail)), file=sys.stderr)
        # The clients first, as Ctrl-C in scripts/run stops them, then the service they talk to.
        for run in runs:
            run.leave_browser()
        stop_processes([p for run in runs for p in run.procs])
        if service.proc:
            stop_processes([service.proc])
        shutil.rmtree(work, ignore_errors=True)


def main():
    # Debian's selenium lives with Debian's python; another python3 first on PATH lacks it.
    try:
        import selenium  # noqa: F401
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system] + sys.argv)
    p = argparse.ArgumentParser()
    p.add_argument("--case", choices=CASES, action="append", required=True,
                   help="a case to run; several run in turn in the same browsers")
    p.add_argument("--client", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--generated-bundle", required=True)
    p.add_argument("--world", required=True)
    p.add_argument("--album", required=True, help="the demo album's photos (the build's demo-album/)")
    p.add_argument("--camera", help="the pictures every client's camera sees (the build's demo-camera/)")
    p.add_argument("--build-dir", help="the build folder scripts/run takes its programs from (run-call)")
    p.add_argument("--out", help="the folder whose first-look/ takes the first-look case's pictures")
    args = p.parse_args()
    for case in ("first-look", "friends-timeline", "person-page", "third-walk"):
        if case in args.case and not args.out:
            p.error("the %s case needs --out" % case)
    if "third-walk" in args.case and not args.camera:
        p.error("the third-walk case needs --camera")
    if "run-call" in args.case and not args.build_dir:
        p.error("the run-call case needs --build-dir")
    browsers = [Browser(), Browser()]
    failed = []
    try:
        for case in args.case:
            print("=== %s" % case, flush=True)
            started = time.time()
            CASE_STARTED[0] = started
            try:
                run_case(args, case, browsers)
            except SystemExit as e:
                if e.code == SKIP:
                    raise
                failed.append(case)
            except Exception:
                traceback.print_exc()
                failed.append(case)
            if failed and failed[-1] == case:
                print("=== %s: FAILED after %.1f s" % (case, time.time() - started), flush=True)
                sys.stderr.flush()
                # The next case starts from browsers that saw nothing of this one.
                for browser in browsers:
                    browser.quit()
            else:
                print("=== %s: passed in %.1f s" % (case, time.time() - started), flush=True)
    finally:
        for browser in browsers:
            browser.quit()
    if failed:
        fail("%d of %d cases failed: %s" % (len(failed), len(args.case), ", ".join(failed)))


if __name__ == "__main__":
    main()
