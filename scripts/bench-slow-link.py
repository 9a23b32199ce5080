#!/usr/bin/env python3
"""Measures how quickly the terminal front end reacts over a slow link.

The program runs on a pseudo-terminal whose other side is read at most RATE
bytes a second, as a slow serial line or a throttled ssh would take it. The
reader plays the terminal: it answers the primary device attributes query
(ESC [ c) once it has read up to it, and nothing else, so the program draws
braille (with --sixel, the answer says it draws sixel, and the terminal has
10 x 20 pixels a cell). After WARM seconds of the drawing (when frames are large) Space is
typed; what is measured is how long until the "Paused" caption and the
paused title have come through the link, and how far the title's drawing
percentage lags the run before the pause.

Usage: scripts/bench-slow-link.py [--program build/starburst] [--sixel] [RATE ...]
       (rates in bytes a second, default 5000 1000)
"""
import argparse
import os
import pty
import re
import select
import signal
import struct
import fcntl
import termios
import time



def measure(program, rate, warm, columns, rows, sixel):
    answer = b"\x1b[?62;4;22c" if sixel else b"\x1b[?62;22c"
    pixels = (columns * 10, rows * 20) if sixel else (0, 0)
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        for name in ("COLORTERM", "TERM_PROGRAM", "KITTY_WINDOW_ID", "TMUX", "STY"):
            os.environ.pop(name, None)
        os.execv(program, [program, "--terminal"])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, *pixels))
    os.kill(pid, signal.SIGWINCH)
    start = time.monotonic()
    seen = b""
    credit = 0.0
    last = start
    pressed = None
    caption = title = None
    titles = []  # (time, percent)
    answered = 0
    scanned = 0
    while True:
        now = time.monotonic()
        credit = min(credit + (now - last) * rate, rate * 0.05 + 1)
        last = now
        if pressed is None and now - start >= warm:
            os.write(master, b" ")
            pressed = now
        if pressed is not None and caption and title:
            break
        if now - start > warm + 60:
            break
        if credit < 1:
            time.sleep((1 - credit) / rate)
            continue
        r, _, _ = select.select([master], [], [], 0.05)
        if not r:
            continue
        try:
            got = os.read(master, int(credit))
        except OSError:
            break
        credit -= len(got)
        seen += got
        at = time.monotonic()
        # A query is answered once the reader has read up to it.
        while seen.count(b"\x1b[c") > answered:
            answered += 1
            os.write(master, answer)
        base = scanned
        for m in re.finditer(rb"\x1b\]2;starburst \xe2\x80\x94 drawing (\d+)%", seen[base:]):
            titles.append((at - start, int(m.group(1))))
            scanned = base + m.end()
        if pressed is not None:
            tail = seen[-len(got) - 64:]
            if caption is None and b"Paused" in tail:
                caption = at - pressed
            if title is None and b"\x1b]2;starburst \xe2\x80\x94 paused" in tail:
                title = at - pressed
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(master)
    # The drawing shows 3,056 frames at 60 a second after 4.85 s of
    # black... the title's percentage is of the frames shown: compare it with
    # the time the title came.
    lag = None
    if titles:
        t, percent = titles[-1]
        frames_now = t * 60
        lag = frames_now / 3056 * 100 - percent
    return caption, title, lag


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/starburst")
    parser.add_argument("--warm", type=float, default=20.0)
    parser.add_argument("--size", default="100x30")
    parser.add_argument("--sixel", action="store_true")
    parser.add_argument("rates", nargs="*", type=int, default=[5000, 1000])
    args = parser.parse_args()
    columns, rows = (int(v) for v in args.size.split("x"))
    kind = "sixel" if args.sixel else "braille"
    print(f"{args.size} cells, {kind}, Space after {args.warm:g} s of the drawing")
    print("bytes/s  caption  title   title's lag (percentage points)")
    for rate in args.rates:
        caption, title, lag = measure(args.program, rate, args.warm, columns, rows, args.sixel)
        fmt = lambda v: "never" if v is None else f"{v:.2f} s"
        lagtext = "-" if lag is None else f"{lag:.0f}"
        print(f"{rate:7d}  {fmt(caption):>7}  {fmt(title):>7}  {lagtext}")


if __name__ == "__main__":
    main()
