#!/usr/bin/env python3
"""End-to-end tests of rastel-view under Wine, on the Xvfb screen this runs in.

The viewer runs with --test-log, which tells after every paint what it shows
(page, scale, angle, grey, where the view lies in the window and where the
window lies on the screen).  The driver presses keys and turns the wheel with
xdotool, takes a screenshot of the screen with ImageMagick's import, draws the
same view with the cross-built `rastel render` on the same screen, and
compares the two pixel for pixel: black and white exactly, greys exactly at
the precision of the screen (5 bits a channel on a 16-bit screen).  Pixels of
the window outside the view must all be the background colour.

  viewer_test.py --viewer EXE [--counted EXE] --tool EXE --wine-run SCRIPT --work DIR
                 [--pages FILE.tif] [--sample FILE.tif --screenshot OUT.png]
                 [--scenario views|messages|picture|no_grey|bench ...]

Scenarios: views (pages, zoom, turns, grey, scrolling on a real multi-page
file, default $RASTEL_CORPUS/mixed-6p.tif), messages (damaged and foreign
files, File > Open, recent files, and what the library still holds, with the
viewer built on the library's test hooks), picture (the README's picture),
no_grey (a screen without grey views), bench (repaint timings).

Every wait has a time limit; nothing waits on a fixed sleep alone.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

WINDOW_TIMEOUT = 240  # the first start of Wine in a new prefix is slow
PAINT_TIMEOUT = 90
QUIET = 0.6  # the log is settled when nothing was written for this long


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def run(args, timeout, **kwargs):
    try:
        return subprocess.run(args, timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              **kwargs)
    except subprocess.TimeoutExpired:
        raise Failure("timed out: " + " ".join(map(str, args)))


def xdotool(*args, timeout=30):
    r = run(["xdotool"] + [str(a) for a in args], timeout)
    if r.returncode != 0:
        raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), r.stderr.decode().strip()))
    return r.stdout.decode()


# ---- pictures

def read_pnm(path):
    """(kind, width, height, bytes) of a binary P5 or P6 file with maxval 255."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        if pos >= len(data):
            raise Failure("%s: cut short in its header (%d bytes)" % (path, len(data)))
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    kind, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if kind not in (b"P5", b"P6") or maxval != 255:
        raise Failure("%s: not an 8-bit P5/P6 file" % path)
    return kind, width, height, data[pos:]


def screenshot(path):
    r = run(["import", "-window", "root", "-depth", "8", "ppm:" + path], 120)
    if r.returncode != 0:
        raise Failure("import failed: " + r.stderr.decode().strip())
    kind, w, h, pixels = read_pnm(path)
    return w, h, pixels


# ---- the viewer's test log

PAINTED = re.compile(r"painted full=(\d) page=(\d+) scale=(\d+)/(\d+)(?:,(\d+)/(\d+))? angle=(\d+) grey=(\d) "
                     r"origin=(-?\d+),(-?\d+) view=(\d+),(\d+) client=(-?\d+),(-?\d+),(\d+),(\d+) us=(\d+)")


class State:
    def __init__(self, m):
        g = [int(x) if x is not None else None for x in m.groups()]
        (self.full, self.page, self.num, self.den, self.ynum, self.yden, self.angle, self.grey, self.ox,
         self.oy, self.vw, self.vh, self.sx, self.sy, self.cw, self.ch, self.us) = g
        if self.ynum is None:
            self.ynum, self.yden = self.num, self.den

    def scale(self):
        """The scale as `rastel render --scale` takes it."""
        if (self.num, self.den) == (self.ynum, self.yden):
            return "%d/%d" % (self.num, self.den)
        return "%d/%d,%d/%d" % (self.num, self.den, self.ynum, self.yden)

    def __str__(self):
        return "page %d, %s, %d degrees, grey %d, view %dx%d at %d,%d" % (
            self.page, self.scale(), self.angle, self.grey, self.vw, self.vh, self.ox, self.oy)


class TestLog:
    def __init__(self, path):
        self.path = path
        self.mark = 0

    def text(self):
        try:
            with open(self.path, "r", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def set_mark(self):
        self.mark = len(self.text())

    def new_lines(self):
        return self.text()[self.mark:].splitlines()

    def wait(self, pattern, timeout, what, process=None):
        """The first new line that matches `pattern` (a regex), waiting up to `timeout` s."""
        rx = re.compile(pattern)
        deadline = time.time() + timeout
        while True:
            for line in self.new_lines():
                m = rx.search(line)
                if m:
                    return m
            if process is not None and process.poll() is not None:
                raise Failure("the viewer ended while waiting for " + what)
            if time.time() > deadline:
                raise Failure("no %s within %d s; new log lines: %s" % (what, timeout, self.new_lines()[-8:]))
            time.sleep(0.1)

    def settle(self, timeout=30):
        """Waits until nothing new has been written for QUIET seconds."""
        deadline = time.time() + timeout
        size, since = len(self.text()), time.time()
        while time.time() < deadline:
            time.sleep(0.1)
            now = len(self.text())
            if now != size:
                size, since = now, time.time()
            elif time.time() - since >= QUIET:
                return
        raise Failure("the viewer did not settle within %d s" % timeout)

    def last_state(self):
        states = [PAINTED.search(l) for l in self.text().splitlines()]
        states = [s for s in states if s]
        if not states:
            raise Failure("no paint logged")
        return State(states[-1])

    def new_states(self):
        return [State(m) for m in (PAINTED.search(l) for l in self.new_lines()) if m]


# ---- the driver

class Driver:
    def __init__(self, opts):
        self.opts = opts
        self.work = opts.work
        self.references = {}
        self.checks = 0
        self.failures = []
        self.depth = int(os.environ.get("RASTEL_SCREEN", "1024x768x16").split("x")[2])

    def wine(self, args, timeout, cwd=None):
        return run([self.opts.wine_run] + list(args), timeout, cwd=cwd or self.work)

    # -- references drawn by the tool
    #
    # The viewer's angles are the library's (counter-clockwise) and its scales
    # already hold the page's true shape: the tool is asked for the same view
    # with its clockwise --rotate and --no-aspect.

    def reference(self, file, s):
        grey = s.grey == 1
        key = (file, s.page, s.scale(), s.angle, grey)
        if key in self.references:
            return self.references[key]
        out = os.path.join(self.work, "ref-%d.pgm" % len(self.references))
        args = [self.opts.tool, "render", file, "--page", str(s.page), "--scale", s.scale(),
                "--rotate", str((360 - s.angle) % 360), "--no-aspect", "-o", out]
        if grey:
            args.insert(-2, "--grey")
        r = self.wine(args, 300)
        if r.returncode != 0:
            raise Failure("rastel render failed: " + r.stdout.decode() + r.stderr.decode())
        kind, w, h, pixels = read_pnm(out)
        if (w, h) != (s.vw, s.vh):
            raise Failure("rastel render drew %dx%d, the viewer's view is %dx%d (%s)" % (w, h, s.vw, s.vh, s))
        self.references[key] = (w, h, pixels)
        return self.references[key]

    # -- comparing the window with the reference

    def compare(self, file, s, name):
        """Mismatches between the screen and the tool's view, as text (empty when equal)."""
        rw, rh, ref = self.reference(file, s)
        sw, sh, shot = screenshot(os.path.join(self.work, "screen.ppm"))
        # Black and white: every channel exact.  Grey on a 16-bit screen: the
        # 5 bits a channel the screen holds.  Grey on an 8-bit screen: Xvfb's
        # colour map does not show the colours Wine reports for the palette
        # entries between the static ones, so only where the view is white
        # can be compared (it shows that every piece lies where it belongs).
        level = bytes(v >> 3 for v in range(256)) if self.depth < 24 else bytes(range(256))
        white = bytes(1 if v == 255 else 0 for v in range(256))
        if not s.grey:
            def same_row(r, g, b, w):
                return r == w and g == w and b == w

            def same(r, g, b, w):
                return r == w and g == w and b == w
        elif self.depth != 8:
            def same_row(r, g, b, w):
                return r.translate(level) == w.translate(level) and b.translate(level) == w.translate(level)

            def same(r, g, b, w):
                return level[r] == level[w] and level[b] == level[w]
        else:
            def same_row(r, g, b, w):
                bits = [int.from_bytes(x.translate(white), "big") for x in (r, g, b, w)]
                return bits[0] & bits[1] & bits[2] == bits[3]

            def same(r, g, b, w):
                return (r == 255 and g == 255 and b == 255) == (w == 255)
        x0, x1 = max(0, s.ox), min(s.cw, s.ox + s.vw)
        y0, y1 = max(0, s.oy), min(s.ch, s.oy + s.vh)
        if x1 <= x0 or y1 <= y0:
            return "the view is not in the window (%s)" % s
        bg = None
        bad = 0
        first = None
        for y in range(s.ch):
            row = shot[((s.sy + y) * sw + s.sx) * 3:((s.sy + y) * sw + s.sx + s.cw) * 3]
            if y0 <= y < y1:
                want = ref[(y - s.oy) * rw + x0 - s.ox:(y - s.oy) * rw + x1 - s.ox]
                got = row[x0 * 3:x1 * 3]
                red, green, blue = got[0::3], got[1::3], got[2::3]
                if not same_row(red, green, blue, want):
                    for x in range(x1 - x0):
                        if not same(red[x], green[x], blue[x], want[x]):
                            bad += 1
                            if first is None:
                                first = "(%d,%d) screen %d,%d,%d tool %d" % (
                                    x0 + x, y, red[x], green[x], blue[x], want[x])
                outside = [row[:x0 * 3], row[x1 * 3:]]
            else:
                outside = [row]
            for part in outside:
                if not part:
                    continue
                if bg is None:
                    bg = part[:3]
                if part != bg * (len(part) // 3):
                    bad += 1
                    if first is None:
                        first = "background of row %d is not one colour" % y
        if bad:
            return "%d pixels differ, first %s" % (bad, first)
        return ""

    def check_view(self, file, name, expect=None):
        """Waits for the viewer to settle, then compares its window with the tool's view."""
        self.log.settle()
        s = self.log.last_state()
        if expect:
            for k, v in expect.items():
                if getattr(s, k) != v:
                    self.fail("%s: %s is %s, expected %s (%s)" % (name, k, getattr(s, k), v, s))
                    return s
        problem = self.compare(file, s, name)
        if problem:
            # X may still be catching up with the last drawing on a slow machine.
            time.sleep(2)
            self.log.settle()
            s = self.log.last_state()
            problem = self.compare(file, s, name)
        self.checks += 1
        if problem:
            shutil.copy(os.path.join(self.work, "screen.ppm"), os.path.join(self.work, "failed-%d.ppm" % self.checks))
            self.fail("%s: %s: %s" % (name, s, problem))
        else:
            log("ok   %s: %s" % (name, s))
        return s

    def fail(self, text):
        log("FAIL " + text)
        self.failures.append(text)

    # -- the viewer process

    def start(self, exe, files, settings, log_name, extra=()):
        path = os.path.join(self.work, log_name)
        if os.path.exists(path):
            os.remove(path)
        self.log = TestLog(path)
        self.process = subprocess.Popen([self.opts.wine_run, exe, "--settings", settings, "--test-log", path] +
                                        list(extra) + files,
                                        cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window(self, name, timeout=WINDOW_TIMEOUT):
        """The first visible window whose name matches, waited for; it gets the keyboard."""
        out = xdotool("search", "--sync", "--onlyvisible", "--name", name, timeout=timeout)
        win = out.split()[0]
        xdotool("windowfocus", "--sync", win)
        return win

    def act(self, *keys, wait=None, what="paint"):
        """Presses keys; with `wait`, waits for a new log line matching it."""
        self.log.set_mark()
        xdotool("key", "--delay", "80", *keys)
        if wait:
            return self.log.wait(wait, PAINT_TIMEOUT, what, self.process)

    def quit(self):
        self.log.set_mark()
        if self.process.poll() is None:
            xdotool("key", "ctrl+q")
        try:
            self.process.wait(timeout=90)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the viewer did not end on Ctrl+Q")
        return self.log.wait(r"exit blocks=(\d+) gdi=(\d+)", 5, "exit line")

    # -- scenarios

    def views(self):
        """Pages, zoom steps, turns, grey on and off and scrolling on a real multi-page file."""
        pages = self.opts.pages
        settings = os.path.join(self.work, "views.ini")
        if os.path.exists(settings):
            os.remove(settings)
        self.start(self.opts.viewer, [pages], settings, "views.log")
        title = os.path.basename(pages) + " - rastel-view"
        win = self.window(title)
        log("ok   window %r" % title)
        start = self.log.wait(r"start grey-supported=(\d) depth=(\d+)", 30, "start line", self.process)
        supported = start.group(1) == "1"
        # Wine shows an Xvfb screen of depth 24 as 32 bits per pixel.
        if int(start.group(2)) != (32 if self.depth == 24 else self.depth):
            self.fail("the viewer sees %s bits per pixel, the screen has %d" % (start.group(2), self.depth))
        if supported != (self.depth in (8, 16, 24, 32)):
            self.fail("IsScaleToGreySupported says %d on a %d-bit screen" % (supported, self.depth))
        self.log.wait(r"painted full=1 page=1 ", PAINT_TIMEOUT, "first paint", self.process)
        wanted_grey = 1 if supported else 0
        self.check_view(pages, "fit page", {"page": 1, "grey": wanted_grey})
        self.act("Next", wait=r"painted .* page=2 ")
        self.check_view(pages, "page down", {"page": 2, "grey": wanted_grey})
        if supported:
            self.act("ctrl+shift+g", wait=r"painted .* grey=0 ")
            self.check_view(pages, "grey off", {"page": 2, "grey": 0})
            self.act("ctrl+shift+g", wait=r"painted .* grey=1 ")
        self.act("ctrl+0", wait=r"painted .* scale=1/1 ")
        self.check_view(pages, "1:1", {"num": 1, "den": 1, "grey": 0})
        self.act("ctrl+minus", wait=r"painted .* scale=2/3 ")
        self.check_view(pages, "zoom out to 2/3", {"num": 2, "den": 3, "grey": wanted_grey})
        self.act("ctrl+minus", wait=r"painted .* scale=1/2 ")
        self.check_view(pages, "zoom out to 1/2", {"num": 1, "den": 2, "grey": wanted_grey})
        # Scrolling paints only what comes into view.
        before = self.log.last_state()
        self.act("Down", "Down", "Down", wait=r"painted full=0 ")
        after = self.check_view(pages, "arrow keys down")
        if after.oy != before.oy - 3 * 48:
            self.fail("three arrow keys moved the view from %d to %d" % (before.oy, after.oy))
        partial = [s for s in self.log.new_states()]
        if not partial or any(s.full for s in partial):
            self.fail("scrolling repainted the whole window")
        self.act("Right", "Right", wait=r"painted full=0 ")
        self.check_view(pages, "arrow keys right")
        cx, cy = before.sx + before.cw // 2, before.sy + before.ch // 2
        xdotool("mousemove", cx, cy)
        self.log.set_mark()
        xdotool("click", "--repeat", "2", "--delay", "100", "5")
        self.log.wait(r"painted full=0 ", PAINT_TIMEOUT, "paint after the wheel", self.process)
        wheel = self.check_view(pages, "wheel down")
        if wheel.oy >= after.oy:
            self.fail("the wheel did not scroll down (%d -> %d)" % (after.oy, wheel.oy))
        # Ctrl+wheel zooms in around the pointer: the page point under it stays.
        px, py = cx - wheel.sx, cy - wheel.sy
        fx, fy = (px - wheel.ox) / wheel.vw, (py - wheel.oy) / wheel.vh
        self.log.set_mark()
        xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
        self.log.wait(r"painted .* scale=2/3 ", PAINT_TIMEOUT, "paint after Ctrl+wheel", self.process)
        zoomed = self.check_view(pages, "ctrl+wheel zoom in", {"num": 2, "den": 3})
        gx, gy = (px - zoomed.ox) / zoomed.vw, (py - zoomed.oy) / zoomed.vh
        if abs(gx - fx) * zoomed.vw > 2 or abs(gy - fy) * zoomed.vh > 2:
            self.fail("Ctrl+wheel moved the point under the pointer: %.4f,%.4f -> %.4f,%.4f" % (fx, fy, gx, gy))
        # Quarter turns.
        self.act("ctrl+l", wait=r"painted .* angle=90 ")
        self.check_view(pages, "turn left", {"angle": 90})
        self.act("ctrl+r", "ctrl+r", wait=r"painted .* angle=270 ")
        self.check_view(pages, "turn right twice", {"angle": 270})
        self.act("ctrl+r", wait=r"painted .* angle=180 ")
        self.check_view(pages, "turn right", {"angle": 180})
        self.act("ctrl+r", "ctrl+r", wait=r"painted .* angle=0 ")
        # Enlargements, on the first page.
        self.act("Home", wait=r"painted .* page=1 ")
        self.act("ctrl+0", wait=r"painted .* scale=1/1 ")
        self.act("ctrl+KP_Add", wait=r"painted .* scale=2/1 ")
        self.check_view(pages, "zoom in to 2x", {"page": 1, "num": 2, "den": 1, "grey": 0})
        self.act("ctrl+l", wait=r"painted .* angle=90 ")
        self.check_view(pages, "2x turned left", {"angle": 90})
        self.act("ctrl+r", wait=r"painted .* angle=0 ")
        self.act("ctrl+minus", "ctrl+minus", "ctrl+minus", "ctrl+minus", "ctrl+minus", wait=r"painted .* scale=1/4 ")
        self.check_view(pages, "zoom out to 1/4", {"num": 1, "den": 4, "grey": wanted_grey})
        self.act("End", wait=r"painted .* page=6 ")
        self.check_view(pages, "last page", {"page": 6})
        self.act("ctrl+2", wait=r"painted full=1 ")
        fit = self.check_view(pages, "fit width")
        if not (fit.vw <= fit.cw and fit.vw * 4 >= fit.cw * 3):
            self.fail("fit width gives a view %d wide in a window %d wide" % (fit.vw, fit.cw))
        m = self.quit()
        if m.group(1) != "0":
            self.fail("the viewer held %s blocks after closing" % m.group(1))
        with open(settings, "r", errors="replace") as f:
            ini = f.read().lower()
        for want in ["zoom=fit-width", "grey=1", "recent1=", "mixed-6p.tif", "width="]:
            if want not in ini:
                self.fail("%s does not hold %r:\n%s" % (settings, want, ini))
        log("ok   settings kept: zoom=fit-width, grey, window, recent file")

    def picture(self):
        """The README's picture: the bundled two-page sample, fit to the window, in grey."""
        sample = self.opts.sample
        settings = os.path.join(self.work, "picture.ini")
        if os.path.exists(settings):
            os.remove(settings)
        self.start(self.opts.viewer, [sample], settings, "picture.log")
        win = self.window(os.path.basename(sample) + " - rastel-view")
        self.log.wait(r"painted full=1 page=1 ", PAINT_TIMEOUT, "first paint", self.process)
        self.check_view(sample, "the sample page", {"page": 1})
        self.save_picture(win)
        self.quit()

    def save_picture(self, win):
        """The window `win` as the screen shows it, into the screenshot file (PNG)."""
        out = os.path.join(self.work, "window.ppm")
        r = run(["import", "-window", win, "-depth", "8", "ppm:" + out], 60)
        png = run(["pnmtopng", "-compression", "9", out], 60)
        if r.returncode != 0 or png.returncode != 0:
            raise Failure("no picture of the window: " + (r.stderr + png.stderr).decode())
        with open(self.opts.screenshot, "wb") as f:
            f.write(png.stdout)
        log("ok   picture %s" % self.opts.screenshot)

    def no_grey(self):
        """A screen without grey views: the viewer draws in black and white and
        Ctrl+G (its menu item greyed out) changes nothing."""
        pages = self.opts.pages
        settings = os.path.join(self.work, "no-grey.ini")
        if os.path.exists(settings):
            os.remove(settings)
        self.start(self.opts.viewer, [pages], settings, "no-grey.log")
        self.window(os.path.basename(pages) + " - rastel-view")
        start = self.log.wait(r"start grey-supported=(\d) depth=(\d+)", 30, "start line", self.process)
        if start.group(1) != "0":
            self.fail("IsScaleToGreySupported says 1 on a %s-bit screen" % start.group(2))
        self.log.wait(r"painted full=1 page=1 ", PAINT_TIMEOUT, "first paint", self.process)
        self.check_view(pages, "fit page without grey", {"page": 1, "grey": 0})
        self.act("ctrl+shift+g")
        # The greyed-out item says why when it is highlighted.
        self.act("alt+v", "Up", "Up", "Up", wait=r"tip (.*)", what="the grey item's tip")
        self.act("Escape", "Escape")
        self.act("Next", wait=r"painted .* page=2 ")
        self.check_view(pages, "page down after Ctrl+G", {"page": 2, "grey": 0})
        m = self.quit()
        if m.group(1) != "0":
            self.fail("the viewer held %s blocks after closing" % m.group(1))

    def messages(self):
        """Damaged and foreign files: the message, the viewer goes on, nothing left behind."""
        settings = os.path.join(self.work, "messages.ini")
        if os.path.exists(settings):
            os.remove(settings)
        damaged = os.path.join(self.work, "damaged.tif")
        grey = os.path.join(self.work, "grey.tif")
        self.start(self.opts.counted, [damaged], settings, "messages.log")
        self.log.wait(r"open damaged.tif pages=3", WINDOW_TIMEOUT, "the damaged file's opening", self.process)
        self.check_view(damaged, "damaged file, good page 1", {"page": 1})
        self.damaged_page(damaged, "damaged file, page 2")
        self.act("Next", wait=r"painted .* page=3 ")
        self.check_view(damaged, "damaged file, good page 3", {"page": 3})
        # File > Open through the open-file dialog.
        self.log.set_mark()
        xdotool("key", "ctrl+o")
        self.window("Open", 60)
        time.sleep(0.5)
        xdotool("type", "--delay", "20", "Z:" + grey.replace("/", "\\"))
        xdotool("key", "Return")
        self.log.wait(r"open grey.tif pages=1", PAINT_TIMEOUT, "the foreign file's opening", self.process)
        # The reader refuses 8-bit greys; the message says why in the tool's words.
        self.expect_message(re.escape("grey.tif: page 1 is not black and white (grey, 1 sample of 8 bits)"))
        self.act("F1", wait=r"about \d", what="About box")
        self.window("About rastel-view", 60)
        xdotool("key", "Escape")
        # A recent file that is gone: the message, and what is open stays open.
        os.remove(grey)
        self.act("alt+f", "r", "1")
        self.expect_message(re.escape("grey.tif: cannot open: No such file or directory"))
        # Still running and drawing: back to the damaged file from the recent files.
        self.act("alt+f", "r", "2", wait=r"open damaged.tif pages=3", what="reopening")
        self.check_view(damaged, "damaged file, reopened from the recent files", {"page": 1})
        self.damaged_page(damaged, "damaged file reopened, page 2")
        self.act("Next", wait=r"painted .* page=3 ")
        self.check_view(damaged, "damaged file reopened, page 3", {"page": 3})
        m = self.quit()
        if m.group(1) != "0":
            self.fail("the viewer held %s blocks after closing" % m.group(1))
        # The library keeps the column maps it made to the end of the process
        # and nothing else: what it holds beyond the page blocks it handed
        # over grows only when a new ratio is drawn.  The reopened file shows
        # the same views again, so it must not grow at all.
        counts = re.findall(r"library blocks=(\d+) gdi=(\d+) received=(\d+)", self.log.text())
        if len(counts) != 3:
            self.fail("expected three library count lines (three files closed), got %s" % counts)
        else:
            kept = [int(b) - int(r) for b, g, r in counts]
            if kept[2] != kept[0] or kept[1] != kept[0]:
                self.fail("the library keeps %s blocks after each file: it grows" % kept)
            if any(g != "0" for b, g, r in counts):
                self.fail("the library left GDI objects: %s" % counts)
            log("ok   nothing left behind: %s page blocks handed over and released; the library keeps "
                "%d blocks (its column maps) and no GDI object" % (counts[-1][2], kept[0]))

    def damaged_page(self, damaged, name):
        """Page 2 of the damaged file: a page the library cannot read says so when it is shown;
        one whose damaged lines the decoder replaced by blank lines is shown as the tool draws
        it, without a word (rastel.dll does not tell its host how many lines it replaced)."""
        self.act("Next", wait=r"painted .* page=2 ")
        self.log.settle()
        if any(l.startswith("message ") for l in self.log.new_lines()):
            self.expect_message(re.escape("damaged.tif, page 2: coded data damaged beyond repair (105)"))
            self.log.settle()
            s = self.log.last_state()
            if s.page != 2 or s.vw != 0:
                self.fail("%s: the page that cannot be read shows a view: %s" % (name, s))
        else:
            self.check_view(damaged, name + ", its damaged lines replaced", {"page": 2})

    def bench(self):
        """Time per full repaint of a 1024 x 768 view of a 300 dpi page, at 1/3 in grey and at
        1:1, beside `rastel render` of the same view (run by bench-paint.sh, not by ctest)."""
        page_file, page = self.opts.pages, self.opts.bench_page
        settings = os.path.join(self.work, "bench.ini")
        if os.path.exists(settings):
            os.remove(settings)
        title = os.path.basename(page_file) + " - rastel-view"
        # First learn how much the frame takes, then make the view 1024 x 768.
        for attempt in range(2):
            self.start(self.opts.viewer, [page_file], settings, "bench.log")
            self.window(title)
            self.log.wait(r"painted full=1 page=1 ", PAINT_TIMEOUT, "first paint", self.process)
            self.log.settle()
            s = self.log.last_state()
            if (s.cw, s.ch) == (1024, 768):
                break
            self.quit()
            with open(settings, "r") as f:
                ini = f.read()
            w = int(re.search(r"width=(\d+)", ini).group(1)) + 1024 - s.cw
            h = int(re.search(r"height=(\d+)", ini).group(1)) + 768 - s.ch
            ini = re.sub(r"width=\d+", "width=%d" % w, ini)
            ini = re.sub(r"height=\d+", "height=%d" % h, ini)
            ini = re.sub(r"left=-?\d+", "left=0", ini)
            ini = re.sub(r"top=-?\d+", "top=0", ini)
            with open(settings, "w") as f:
                f.write(ini)
        if (s.cw, s.ch) != (1024, 768):
            raise Failure("the view is %dx%d, not 1024x768" % (s.cw, s.ch))
        if page > 1:
            self.act(*["Next"] * (page - 1), wait=r"painted .* page=%d " % page)
        results, scrolls = [], []
        for keys, scale, grey in [(["ctrl+0", "ctrl+minus", "ctrl+minus", "ctrl+minus"], "1/3", 1),
                                  (["ctrl+0"], "1/1", 0)]:
            self.act(*keys, wait=r"painted .* scale=%s " % scale)
            self.log.settle()
            draw = re.findall(r"draw page=\d+ rect=(\d+),(\d+),(\d+),(\d+) .*grey=(\d) result=0",
                              self.log.text())[-1]
            times = []
            for _ in range(self.opts.repeat):
                m = self.act("F5", wait=r"painted full=1 .* us=(\d+)")
                times.append(int(m.group(1)))
                self.log.settle(60)
            times.sort()
            paint = times[len(times) // 2] / 1000.0
            # The tool draws the same rectangle of the page at the same scale.
            rect = ",".join(draw[:4])
            args = [self.opts.tool, "render", page_file, "--page", str(page), "--scale", scale, "--crop", rect,
                    "--no-aspect", "-o", os.path.join(self.work, "bench.pgm")]
            if grey:
                args.insert(-2, "--grey")
            tool_times, start_times = [], []
            for _ in range(5):
                t0 = time.time()
                self.wine([self.opts.tool, "--version"], 120)
                t1 = time.time()
                r = self.wine(args, 300)
                t2 = time.time()
                if r.returncode != 0:
                    raise Failure("rastel render: " + r.stderr.decode())
                start_times.append(t1 - t0)
                tool_times.append(t2 - t1)
            tool = (min(tool_times) - min(start_times)) * 1000.0
            results.append((scale, grey, rect, paint, times[0] / 1000.0, tool))
            # Scrolling by arrow keys, down to the bottom and then up: each
            # paints only the strip that comes into view.
            strips, key = [], "Down"
            for _ in range(self.opts.repeat):
                v = self.log.last_state()
                if v.vh <= v.ch:
                    break
                if key == "Down" and v.ch - v.oy + 48 > v.vh:
                    key = "Up"
                elif key == "Up" and v.oy + 48 > 0:
                    key = "Down"
                m = self.act(key, wait=r"painted full=0 .* us=(\d+)")
                strips.append(int(m.group(1)))
                self.log.settle(60)
            strips.sort()
            if strips:
                scrolls.append((scale, grey, strips[len(strips) // 2] / 1000.0, strips[0] / 1000.0))
        self.quit()
        print("repainting a 1024 x 768 view of page %d of %s (%s), %d repaints each:" % (
            page, os.path.basename(page_file), "16-bit screen", self.opts.repeat))
        print("%-10s %-26s %12s %12s %22s %8s" % ("view", "rectangle", "paint ms", "best ms",
                                                 "rastel render ms", "ratio"))
        for scale, grey, rect, paint, best, tool in results:
            print("%-10s %-26s %12.1f %12.1f %22.1f %8.2f" % (
                scale + (" grey" if grey else ""), rect, paint, best, tool, tool / paint if paint else 0))
        print("scrolling by 48 pixels (an arrow key), the strip that comes into view:")
        for scale, grey, median, best in scrolls:
            print("%-10s %12.1f ms (best %.1f ms)" % (scale + (" grey" if grey else ""), median, best))
        print("paint: median of the viewer's own timing of WM_PAINT (QueryPerformanceCounter);")
        print("rastel render: best of 5 runs of the cross-built tool, less the best start of a Wine process")
        print("(it also reads and decodes the page and writes the picture).")

    # -- daily work: true shape, long files, go to page, Page Down, turns, messages

    def shape_check(self, s, page_w, page_h, xres, yres, name):
        """The view's height/width equals the page's physical height/width within 1 %."""
        ph, pw = page_h / yres, page_w / xres
        if s.angle in (90, 270):
            ph, pw = pw, ph
        got, want = s.vh / s.vw, ph / pw
        if abs(got / want - 1) > 0.01:
            self.fail("%s: view %dx%d has height/width %.4f, the page %.4f" % (name, s.vw, s.vh, got, want))
        else:
            log("ok   %s: true shape, height/width %.4f against %.4f" % (name, got, want))

    def tool_message(self, file, page):
        """What `rastel render` says of page `page` of `file` (each line without the command)."""
        r = self.wine([self.opts.tool, "render", os.path.basename(file), "--page", str(page), "-o",
                       os.path.join(self.work, "msg.pgm")], 120)
        return [l.split(": ", 1)[1] if l.startswith("rastel render: ") else l
                for l in r.stderr.decode(errors="replace").replace("\r", "").splitlines() if l.strip()]

    def last_status(self):
        self.log.settle()
        lines = [l for l in self.log.text().splitlines() if l.startswith("status ")]
        return lines[-1][len("status "):] if lines else ""

    def first_paint(self, what):
        m = self.log.wait(r"first-paint page=(\d+) pages=(\d+) open-us=(\d+) start-us=(\d+)", WINDOW_TIMEOUT,
                          "first paint of " + what, self.process)
        open_ms, start_ms = int(m.group(3)) / 1000.0, int(m.group(4)) / 1000.0
        log("ok   %s: first page painted %.1f ms after opening, %.1f ms after the process started" % (
            what, open_ms, start_ms))
        self.first_paints.append((what, open_ms, start_ms))
        # A generous bound: the goal is 100 ms; a loaded 2-core machine under Wine is slower.
        if open_ms > 3000:
            self.fail("%s: the first page took %.0f ms after opening" % (what, open_ms))
        return m

    def pgm(self, args, what):
        """A P5 picture (maxval 255) from a netpbm pipeline `args` (a shell command)."""
        out = os.path.join(self.work, "conv.pgm")
        r = run(["sh", "-c", args + " | pamdepth 255 | ppmtopgm > " + out], 120)
        if r.returncode != 0:
            raise Failure("%s: %s" % (what, r.stderr.decode()))
        kind, w, h, pixels = read_pnm(out)
        return w, h, pixels

    def tool_pgm(self, file, page, scale, angle):
        out = os.path.join(self.work, "tool.pgm")
        r = self.wine([self.opts.tool, "render", file, "--page", str(page), "--scale", scale, "--rotate",
                       str((360 - angle) % 360), "--no-aspect", "-o", out], 300)
        if r.returncode != 0:
            raise Failure("rastel render failed: " + r.stderr.decode())
        kind, w, h, pixels = read_pnm(out)
        return w, h, pixels

    def same_picture(self, got, want, name):
        if got[:2] != want[:2]:
            self.fail("%s: %dx%d, expected %dx%d" % (name, got[0], got[1], want[0], want[1]))
        elif got[2] != want[2]:
            bad = sum(1 for a, b in zip(got[2], want[2]) if a != b)
            self.fail("%s: %d pixels differ" % (name, bad))
        else:
            log("ok   %s: %dx%d, pixel for pixel" % (name, got[0], got[1]))

    def dialog_type(self, title, *keys_and_text):
        """Waits for a dialog and types into it: strings are typed, ("key", K) pressed."""
        self.window(title, 60)
        time.sleep(0.5)
        for item in keys_and_text:
            if isinstance(item, tuple):
                xdotool("key", item[1])
            else:
                xdotool("type", "--delay", "20", item)

    def clipboard(self):
        out = os.path.join(self.work, "clip.bmp")
        if os.path.exists(out):
            os.remove(out)
        r = self.wine([self.opts.clipboard_dump, out], 60)
        if r.returncode != 0:
            raise Failure("no DIB on the clipboard")
        return out

    def wait_file_text(self, pattern, what):
        deadline = time.time() + PAINT_TIMEOUT
        while True:
            m = re.search(pattern, self.log.text())
            if m:
                return m
            if time.time() > deadline:
                raise Failure("no %s within %d s" % (what, PAINT_TIMEOUT))
            time.sleep(0.2)

    def winpath(self, path):
        return "Z:" + path.replace("/", "\\")

    def page_tools(self, long87):
        """Thumbnails, copy, export, save with turns, on the 87-page file (page 57 turned right)."""
        # Thumbnails: page 8 shown, the pane opened, page 7's thumbnail clicked.
        self.act("ctrl+g", wait=r"dialog go-to", what="the Go to page dialog")
        self.window("Go to page", 60)
        self.act("ctrl+a", "8", "Return", wait=r"painted .* page=8 ")
        self.act("F4", wait=r"thumbnails client=(-?\d+),(-?\d+),(\d+),(\d+) cell=(\d+) scroll=(\d+)",
                 what="the thumbnails pane")
        self.log.settle()
        m = re.findall(r"thumbnails client=(-?\d+),(-?\d+),(\d+),(\d+) cell=(\d+) scroll=(\d+)", self.log.text())[-1]
        sx, sy, w, h, cell, scroll = [int(x) for x in m]
        y = 6 * cell + cell // 2 - scroll
        if not 0 <= y < h:
            self.fail("page 7's thumbnail is not in sight (scroll %d, pane %d high)" % (scroll, h))
        drawn = re.findall(r"draw page=7 .*grey=(\d) result=0", self.log.text())
        if not drawn:
            self.fail("the library drew no thumbnail of page 7")
        elif self.grey_supported and drawn[-1] != "1":
            self.fail("the thumbnail of page 7 is not grey where the library draws grey")
        xdotool("mousemove", sx + w // 2, sy + y)
        self.log.set_mark()
        xdotool("click", "1")
        self.log.wait(r"painted .* page=7 ", PAINT_TIMEOUT, "page 7 after the click", self.process)
        if not self.last_status().startswith("page 7 of 87"):
            self.fail("after clicking page 7's thumbnail the status bar says: " + self.last_status())
        else:
            log("ok   thumbnails: clicked page 7, the status bar says page 7 of 87")
        self.act("F4", wait=r"painted full=1 ")
        # Copy the view, and the page.
        view = self.check_view(long87, "page 7 before copying", {"page": 7})
        self.act("ctrl+c", wait=r"copied view=(\d+),(\d+) ok=1", what="the copy")
        clip = self.pgm("bmptopnm " + self.clipboard() + " | ppmtopgm", "the copied view")
        sw, sh, shot = screenshot(os.path.join(self.work, "screen.ppm"))
        rows = [shot[((view.sy + y) * sw + view.sx) * 3:((view.sy + y) * sw + view.sx + view.cw) * 3]
                for y in range(view.ch)]
        grey = bytes(rows[y][x * 3] for y in range(view.ch) for x in range(view.cw))
        # The copy holds exactly what the window shows (compared in one channel: a grey screen).
        self.same_picture(clip, (view.cw, view.ch, grey), "Ctrl+C, the view on the clipboard")
        self.act("ctrl+shift+c", wait=r"copied page=7 ok=1", what="the page copy")
        clip = self.pgm("bmptopnm " + self.clipboard(), "the copied page")
        self.same_picture(clip, self.tool_pgm(long87, 7, "1/1", 0), "Ctrl+Shift+C, page 7 on the clipboard")
        # Export pages 3 to 5 as T.6 TIFF.
        export = os.path.join(self.work, "export.tif")
        if os.path.exists(export):
            os.remove(export)
        self.log.set_mark()
        xdotool("key", "ctrl+e")
        self.dialog_type("Pages to export", ("key", "ctrl+a"), "3", ("key", "Tab"), "5", ("key", "Return"))
        self.dialog_type("Export pages", ("key", "ctrl+a"), self.winpath(export), ("key", "Return"))
        self.log.wait(r"wrote pages=3 ", PAINT_TIMEOUT, "the export", self.process)
        info = run(["tiffinfo", export], 60).stdout.decode()
        if info.count("Compression Scheme: CCITT Group 4") != 3:
            self.fail("the export does not hold 3 T.6 pages:\n" + info)
        one = os.path.join(self.work, "one.tif")
        run(["tiffcp", export + ",1", one], 60)
        self.same_picture(self.pgm("tifftopnm " + one, "exported page"), self.tool_pgm(long87, 4, "1/1", 0),
                          "export, page 4 read back by tifftopnm")
        # Export page 2 as BMP.
        bmp = os.path.join(self.work, "export.bmp")
        if os.path.exists(bmp):
            os.remove(bmp)
        self.log.set_mark()
        xdotool("key", "ctrl+e")
        self.dialog_type("Pages to export", ("key", "ctrl+a"), "2", ("key", "Tab"), ("key", "ctrl+a"), "2",
                         ("key", "Return"))
        self.dialog_type("Export pages", ("key", "ctrl+a"), self.winpath(bmp), ("key", "Return"))
        self.log.wait(r"wrote pages=1 ", PAINT_TIMEOUT, "the BMP export", self.process)
        self.same_picture(self.pgm("bmptopnm " + bmp, "exported BMP"), self.tool_pgm(long87, 2, "1/1", 0),
                          "export, page 2 as BMP read back by bmptopnm")
        # Save turned pages: page 57 is turned right.
        turned = os.path.join(self.work, "turned.tif")
        if os.path.exists(turned):
            os.remove(turned)
        self.log.set_mark()
        xdotool("key", "ctrl+s")
        self.dialog_type("Save turned pages", ("key", "ctrl+a"), self.winpath(turned), ("key", "Return"))
        self.log.wait(r"wrote pages=87 ", PAINT_TIMEOUT * 2, "the turned pages", self.process)
        info = run(["tiffinfo", turned], 60).stdout.decode()
        if info.count("Compression Scheme: CCITT Group 4") != 87:
            self.fail("the turned file does not hold 87 T.6 pages")
        run(["tiffcp", turned + ",56", one], 60)
        self.same_picture(self.pgm("tifftopnm " + one, "saved page 57"), self.tool_pgm(long87, 57, "1/1", 270),
                          "saved turned pages, page 57 turned right")
        run(["tiffcp", turned + ",55", one], 60)
        self.same_picture(self.pgm("tifftopnm " + one, "saved page 56"), self.tool_pgm(long87, 56, "1/1", 0),
                          "saved turned pages, page 56 upright")

    def print_layout(self, long87, settings):
        """File > Print into a printer-sized bitmap (Letter at 300 dpi) through the same drawing."""
        prefix = os.path.join(self.work, "print")
        self.start(self.opts.viewer, [long87], settings, "daily-print.log",
                   ["--print-bitmap", "2550,3300,300," + self.winpath(prefix)])
        self.window("fax-87.tif - rastel-view")
        self.log.wait(r"painted full=1 page=1 ", PAINT_TIMEOUT, "first paint", self.process)
        self.act("ctrl+r")
        self.act("ctrl+p", wait=r"printed page=1 scale=(\S+) angle=(\d+) at=(\d+),(\d+) view=(\d+),(\d+) "
                 r"paper=(\d+),(\d+) result=0", what="printing")
        self.log.wait(r"print file page=1 written=1", PAINT_TIMEOUT, "the printed page's file", self.process)
        m = re.search(r"printed page=1 scale=(\S+) angle=(\d+) at=(\d+),(\d+) view=(\d+),(\d+) ", self.log.text())
        scale, angle = m.group(1), int(m.group(2))
        x, y, vw, vh = [int(v) for v in m.groups()[2:]]
        pw, ph, paper = self.pgm("bmptopnm %s-1.bmp" % prefix, "the printed page")
        tw, th, ref = self.tool_pgm(long87, 1, scale, angle)
        if (tw, th) != (vw, vh) or (pw, ph) != (2550, 3300):
            self.fail("print: view %dx%d (tool %dx%d) on paper %dx%d" % (vw, vh, tw, th, pw, ph))
            return
        region = b"".join(paper[(y + r) * pw + x:(y + r) * pw + x + vw] for r in range(vh))
        self.same_picture((vw, vh, region), (tw, th, ref), "print layout, the page as the tool draws it")
        outside = sum(paper) - sum(region)
        if outside != 255 * (pw * ph - vw * vh):
            self.fail("print: the paper is not white outside the page")
        # Turned right: the page's 8.47 x 11 inches (1728 / 204 by 1078 / 98) lie 11 x 8.47 at 300 dpi.
        want_w, want_h = 1078 / 98 * 300, 1728 / 204 * 300
        if abs(vw - want_w) > 2 or abs(vh - want_h) > 2:
            # Larger than the paper: reduced with its shape kept.
            if abs((vh / vw) / (want_h / want_w) - 1) > 0.01 or vw > pw or vh > ph:
                self.fail("print: %dx%d for a page of %.0fx%.0f at 300 dpi" % (vw, vh, want_w, want_h))
        log("ok   print layout: %s, %dx%d at %d,%d on 2550x3300" % (scale, vw, vh, x, y))
        self.quit()

    def daily(self):
        make_daily_fixtures(self.opts)
        self.first_paints = []
        fax = os.path.join(self.work, "fax.tif")
        info = run(["tiffinfo", fax], 60).stdout.decode()
        w, h = [int(x) for x in re.search(r"Image Width: (\d+) Image Length: (\d+)", info).groups()]
        settings = os.path.join(self.work, "daily.ini")
        if os.path.exists(settings):
            os.remove(settings)
        self.start(self.opts.viewer, [fax], settings, "daily.log")
        self.window("fax.tif - rastel-view")
        start = self.log.wait(r"start grey-supported=(\d) depth=(\d+)", 30, "start line", self.process)
        self.grey_supported = start.group(1) == "1"
        self.first_paint("a fax page")
        # Reduced both ways (fit page): grey wherever the library can draw it.
        s = self.check_view(fax, "fax page, fit page", {"page": 1, "grey": int(start.group(1))})
        if start.group(1) == "0":
            # Where the library draws no grey, the status bar says why, whole.
            status = self.last_status()
            if "black and white: grey views need a screen of" not in status:
                self.fail("the status bar does not say why there is no grey: " + status)
            log("skipped: grey view on a %d-bit screen compared with the tool: the library says no "
                "(IsScaleToGreySupported 0); it needs the library's grey drawing on 24/32-bit screens" % self.depth)
        if self.opts.screenshot:
            win = self.window("fax.tif - rastel-view")
            self.save_picture(win)
        self.shape_check(s, w, h, 204, 98, "fit page")
        status = self.last_status()
        if "204 x 98 dpi" not in status:
            self.fail("the status bar does not give both resolutions: " + status)
        s = self.act("ctrl+2", wait=r"painted full=1 ")
        s = self.check_view(fax, "fax page, fit width")
        self.shape_check(s, w, h, 204, 98, "fit width")
        self.act("ctrl+0", wait=r"painted .* scale=1/1,102/49 ")
        s = self.check_view(fax, "fax page, 1:1", {"num": 1, "den": 1, "ynum": 102, "yden": 49})
        self.shape_check(s, w, h, 204, 98, "1:1")
        # Page Down within the tall page, then back up; Space too.
        self.act("Next", wait=r"painted full=0 ")
        down = self.check_view(fax, "Page Down within the page", {"page": 1})
        if down.oy != s.oy - (s.ch - 48):
            self.fail("Page Down moved the view from %d to %d (window %d high)" % (s.oy, down.oy, s.ch))
        self.act("Prior", wait=r"painted full=0 ")
        up = self.log.last_state()
        self.log.settle()
        up = self.log.last_state()
        if up.oy != s.oy:
            self.fail("Page Up did not come back to the top: %d" % up.oy)
        self.act("space", wait=r"painted full=0 ")
        if self.log.last_state().oy != down.oy:
            self.fail("Space is not Page Down")
        self.act("ctrl+1", wait=r"painted full=1 ")
        self.act("ctrl+l", wait=r"painted .* angle=90 ")
        s = self.check_view(fax, "fax page turned left", {"angle": 90})
        self.shape_check(s, w, h, 204, 98, "turned left")
        if "turned left" not in self.last_status():
            self.fail("the status bar does not say 'turned left'")
        self.act("ctrl+r", "ctrl+r", wait=r"painted .* angle=270 ")
        if "turned right" not in self.last_status():
            self.fail("the status bar does not say 'turned right'")
        # True shape off: the page's own pixels.
        self.act("ctrl+t", wait=r"painted .* scale=\d+/\d+ angle")
        s = self.check_view(fax, "true shape off", {"angle": 270})
        self.shape_check(s, w, h, 1, 1, "true shape off (pixels as they are)")
        self.act("ctrl+t", wait=r"painted .* scale=\d+/\d+,")
        self.quit()

        # An 87-page file: the first page at once, the others in the background.
        long87 = os.path.join(self.work, "fax-87.tif")
        self.start(self.opts.viewer, [long87], settings, "daily-87.log")
        self.window("fax-87.tif - rastel-view")
        self.first_paint("the 87-page file")
        self.act("End", wait=r"painted .* page=87 ")
        self.check_view(long87, "87 pages, the last", {"page": 87})
        # Go to page.
        self.act("ctrl+g", wait=r"dialog go-to", what="the Go to page dialog")
        self.window("Go to page", 60)
        self.act("ctrl+a", "5", "7", "Return", wait=r"painted .* page=57 ")
        self.check_view(long87, "go to page 57", {"page": 57})
        self.log.settle()
        if not [l for l in self.log.text().splitlines() if l.startswith("status page 57 of 87")]:
            self.fail("the status bar does not say page 57 of 87")
        # Turns are per page and kept while the file is open.
        self.act("ctrl+r", wait=r"painted .* page=57 .* angle=270 ")
        self.act("ctrl+Prior", wait=r"painted .* page=56 ")
        if self.log.last_state().angle != 0:
            self.fail("the turn of page 57 was applied to page 56")
        self.act("ctrl+Next", wait=r"painted .* page=57 ")
        self.check_view(long87, "page 57 keeps its turn", {"page": 57, "angle": 270})
        self.page_tools(long87)
        deadline = time.time() + PAINT_TIMEOUT
        while "decoded all pages=87" not in self.log.text():
            if time.time() > deadline:
                raise Failure("the 87 pages were not decoded in the background")
            time.sleep(0.2)
        log("ok   87 pages decoded in the background")
        self.quit()

        self.print_layout(long87, settings)

        # A 1000-page file, decoded on demand (background off): the last page
        # is shown before the pages between are decoded.
        thousand = os.path.join(self.work, "fax-1000.tif")
        with open(settings, "a") as f:
            f.write("\n[cache]\nbackground=0\n")
        self.start(self.opts.viewer, [thousand], settings, "daily-1000.log")
        self.window("fax-1000.tif - rastel-view")
        self.first_paint("the 1000-page file, on demand")
        self.act("End", wait=r"painted .* page=1000 ")
        self.check_view(thousand, "1000 pages, the last, on demand", {"page": 1000})
        last = self.last_status()
        if "decoded 2 of 1000 pages" not in last:
            self.fail("on demand, the status bar should say 2 of 1000 pages decoded: " + last)
        self.quit()
        with open(settings, "r") as f:
            ini = f.read().replace("background=0", "background=1")
        with open(settings, "w") as f:
            f.write(ini)
        self.start(self.opts.viewer, [thousand], settings, "daily-1000b.log")
        self.window("fax-1000.tif - rastel-view")
        self.first_paint("the 1000-page file, background decoding")
        self.act("End", wait=r"painted .* page=1000 ")
        text = self.log.text()
        before = "decoded all pages=1000" not in text
        log("ok   1000 pages, background decoding: the last page painted %s all were decoded" % (
            "before" if before else "after"))
        self.quit()

        # Messages in the tool's words.
        for name, page in [("cut.tif", 39), ("strip.tif", 2)]:
            path = os.path.join(self.work, name)
            want = self.tool_message(path, page)
            if not want:
                self.fail("the tool says nothing of %s page %d" % (name, page))
                continue
            self.start(self.opts.viewer, [path], settings, "daily-%s.log" % name)
            self.window(name + " - rastel-view")
            if name == "cut.tif":
                # The warning at opening, then the last page before the break.
                self.expect_message(re.escape(want[0]))
                self.act("End", wait=r"painted .* page=%d " % page)
                self.check_view(path, "cut short, last page read", {"page": page})
            else:
                self.log.wait(r"painted full=1 page=1 ", PAINT_TIMEOUT, "first paint", self.process)
                self.act("Next")
                self.expect_message(re.escape(want[-1]))
            self.quit()
        print("first paint after opening: " + "; ".join("%s %.1f ms (%.0f ms after start)" % t
                                                        for t in self.first_paints))

    def expect_message(self, text):
        """Waits for a message box whose text matches `text` (a regex) and closes it."""
        m = self.log.wait(r"message (.*)", PAINT_TIMEOUT, "message box", self.process)
        if not re.fullmatch(text, m.group(1)):
            self.fail("message %r, expected %r" % (m.group(1), text))
        box = self.window("^rastel-view$", 60)
        log("ok   message box: %s" % m.group(1))
        self.log.set_mark()
        xdotool("key", "Return")
        deadline = time.time() + 60
        while box in run(["xdotool", "search", "--onlyvisible", "--name", "^rastel-view$"], 30).stdout.decode().split():
            if time.time() > deadline:
                raise Failure("the message box did not close on Return")
            time.sleep(0.2)


def make_fixtures(opts):
    """damaged.tif: three real pages in T.4 two-dimensional coding, the
    second wiped in the middle; grey.tif: an 8-bit greyscale page."""
    work = opts.work
    three = os.path.join(work, "three-2d.tif")
    r = run(["tiffcp", "-c", "g3:2d", opts.pages + ",0,1,2", three], 120)
    if r.returncode != 0:
        raise Failure("tiffcp: " + r.stderr.decode())
    # Where the second page's strips are.
    dump = run(["tiffdump", three], 60).stdout.decode()
    dirs = dump.split("Directory ")[1:]
    offsets = re.search(r"StripOffsets \(273\) LONG \(4\) \d+<([^>]*)>", dirs[1])
    counts = re.search(r"StripByteCounts \(279\) LONG \(4\) \d+<([^>]*)>", dirs[1])
    if not offsets or not counts:
        raise Failure("tiffdump shows no strips of page 2")
    first = int(offsets.group(1).split()[0])
    total = sum(int(c) for c in counts.group(1).split())
    data = bytearray(open(three, "rb").read())
    middle = first + total // 3
    data[middle:middle + 400] = bytes(400)
    with open(os.path.join(work, "damaged.tif"), "wb") as f:
        f.write(data)
    ramp = run(["pgmramp", "-lr", "64", "48"], 30).stdout
    r = run(["pnmtotiff"], 30, input=ramp)
    with open(os.path.join(work, "grey.tif"), "wb") as f:
        f.write(r.stdout)


def tiff_directories(data):
    """(offset, {tag: (type, count, value-or-offset, entry position)}) of every directory of a
    little-endian TIFF file."""
    import struct
    assert data[:2] == b"II"
    out, at = [], struct.unpack_from("<I", data, 4)[0]
    while at and at + 2 <= len(data):
        n = struct.unpack_from("<H", data, at)[0]
        tags = {}
        for k in range(n):
            pos = at + 2 + 12 * k
            tag, typ, count, value = struct.unpack_from("<HHII", data, pos)
            tags[tag] = (typ, count, value, pos)
        out.append((at, tags))
        at = struct.unpack_from("<I", data, at + 2 + 12 * n)[0]
    return out


def make_daily_fixtures(opts):
    """fax.tif: a fax page at 204 x 98 dpi (Ghostscript's T.6 device); its
    pages repeated into an 87-page and a 1000-page file; cut.tif: the
    87-page file cut short in the middle of page 40; strip.tif: three pages
    whose second has its last strip beyond the end of the file."""
    import struct
    work = opts.work
    pages = os.environ.get("RASTEL_PAGES", "")
    pdf = os.path.join(pages, "pdf", "valgrind_manual.pdf")
    if not os.path.exists(pdf):
        pdf = os.path.join(os.path.dirname(opts.pages), "..", "pages", "pdf", "valgrind_manual.pdf")
    fax = os.path.join(work, "fax.tif")
    if not os.path.exists(fax):
        src = pdf if os.path.exists(pdf) else None
        if src is None:
            raise Failure("no PDF to render a fax page from (set RASTEL_PAGES)")
        three = os.path.join(work, "fax3.tif")
        r = run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=tiffg4", "-r204x98",
                 "-dFirstPage=12", "-dLastPage=14", "-sOutputFile=" + three, src], 300)
        if r.returncode != 0:
            raise Failure("gs: " + r.stderr.decode())
        r = run(["tiffcp", "-r", "64", three + ",0", fax], 60)
        if r.returncode != 0:
            raise Failure("tiffcp: " + r.stderr.decode())
        for n in (87, 1000):
            out = os.path.join(work, "fax-%d.tif" % n)
            args = ["tiffcp", "-r", "64"] + [three + ",%d" % (k % 3) for k in range(n)] + [out]
            r = run(args, 300)
            if r.returncode != 0:
                raise Failure("tiffcp: " + r.stderr.decode())
        data = open(os.path.join(work, "fax-87.tif"), "rb").read()
        dirs = tiff_directories(data)
        typ, count, value, pos = dirs[39][1][273]
        first = struct.unpack_from("<I", data, value)[0] if count > 1 else value
        with open(os.path.join(work, "cut.tif"), "wb") as f:
            f.write(data[:first + 100])
        # Page 2's last strip offset moved past the end of the file.
        data = bytearray(open(os.path.join(work, "fax-87.tif"), "rb").read())
        typ, count, value, pos = tiff_directories(bytes(data))[1][1][273]
        if count > 1:
            struct.pack_into("<I", data, value + 4 * (count - 1), len(data) + 5000)
        else:
            struct.pack_into("<I", data, pos + 8, len(data) + 5000)
        with open(os.path.join(work, "strip.tif"), "wb") as f:
            f.write(data)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--viewer", required=True)
    p.add_argument("--counted", default="")
    p.add_argument("--tool", required=True)
    p.add_argument("--clipboard-dump", default="")
    p.add_argument("--wine-run", required=True)
    p.add_argument("--pages", default="")
    p.add_argument("--work", required=True)
    p.add_argument("--screenshot", help="with --sample: where the picture scenario puts its PNG")
    p.add_argument("--sample", default="")
    p.add_argument("--scenario", action="append")
    p.add_argument("--bench-page", type=int, default=2)
    p.add_argument("--repeat", type=int, default=20)
    opts = p.parse_args()
    if not opts.pages:
        corpus = os.environ.get("RASTEL_CORPUS", "")
        opts.pages = os.path.join(corpus, "mixed-6p.tif") if corpus else ""
    if not opts.pages or not os.path.exists(opts.pages):
        print("no multi-page file (set RASTEL_CORPUS); skipped")
        return 77
    os.makedirs(opts.work, exist_ok=True)
    opts.work = os.path.abspath(opts.work)
    driver = Driver(opts)
    scenarios = opts.scenario or ["views", "messages"] + (["picture"] if opts.screenshot and opts.sample else [])
    try:
        if "messages" in scenarios:
            make_fixtures(opts)
        for name in scenarios:
            log("---- %s on a %d-bit screen" % (name, driver.depth))
            try:
                getattr(driver, name)()
            finally:
                if getattr(driver, "process", None) is not None and driver.process.poll() is None:
                    driver.process.kill()
                    driver.process.wait(10)
    except Failure as e:
        driver.fail(str(e))
    log("%d views compared, %d failures" % (driver.checks, len(driver.failures)))
    return 1 if driver.failures else 0


if __name__ == "__main__":
    sys.exit(main())
