#!/usr/bin/env python3
"""Writes tests/golden/functions.tsv: sine, cosine and arctangent of extended
arguments, correctly rounded to a 64-bit significand (to nearest, ties to
even), from mpmath at 400 bits.

    python3 tools/function_table.py ARGS > tests/golden/functions.tsv

ARGS lists "fn SSSS:MMMMMMMMMMMMMMMM" lines (x87 bits); the existing table
serves as one. The scene's own arguments were taken once from a run that
logged every argument Sin, Cos and Atan were asked for; the extra cases below
add large, tiny, negative and quadrant-boundary arguments.
"""
import random
import sys

from mpmath import mp, mpf, sin, cos, atan, pi, ldexp, floor

mp.prec = 400
FUNCTIONS = {"sin": sin, "cos": cos, "atan": atan}


def parse(text):
    se, m = text.split(":")
    se, m = int(se, 16), int(m, 16)
    sign = -1 if se & 0x8000 else 1
    e = se & 0x7FFF
    if e == 0:
        return mpf(sign * m) * mpf(2) ** (-16382 - 63)
    return mpf(sign * m) * mpf(2) ** (e - 16383 - 63)


def encode(v):
    """The x87 bits of v rounded to 64 significant bits, ties to even."""
    if v == 0:
        return "0000:0000000000000000"
    sign = 0x8000 if v < 0 else 0
    v = abs(v)
    e = int(floor(mp.log(v, 2)))
    # Guard against log rounding at powers of two.
    while v >= mpf(2) ** (e + 1):
        e += 1
    while v < mpf(2) ** e:
        e -= 1
    scaled = v * mpf(2) ** (63 - e)  # in [2^63, 2^64)
    m = int(floor(scaled))
    rest = scaled - m
    if rest > 0.5 or (rest == 0.5 and m & 1):
        m += 1
    if m == 1 << 64:
        m >>= 1
        e += 1
    return "%04x:%016x" % (sign | (e + 16383), m)


def extras():
    rng = random.Random(7)
    out = []
    for fn in ("sin", "cos", "atan"):
        for k in range(-40, 41, 3):  # magnitudes from 2^-40 to 2^40
            for sign in (1, -1):
                v = sign * ldexp(mpf(rng.getrandbits(64) | 1 << 63), k - 63)
                if abs(v) < mpf(2) ** 40:
                    out.append((fn, encode(v)))
        for j in range(1, 13):  # next to multiples of pi/2 and pi/4
            for d in (-1, 0, 1):
                out.append((fn, encode(j * pi / 4 + d * mpf(2) ** -62)))
    for v in ("3fbe:8000000000000000", "3fdd:ffffffffffffffff", "3fde:8000000000000000",
              "0000:0000000000000000", "8000:0000000000000000", "3fff:8000000000000000"):
        for fn in ("sin", "cos", "atan"):
            out.append((fn, v))
    return out


def main():
    rows = []
    with open(sys.argv[1]) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split()
            rows.append((fields[0], fields[1]))
    rows += extras()
    seen = set()
    print("# fn\ta\tresult: x87 bits, correctly rounded (tools/function_table.py)")
    for fn, a in rows:
        if (fn, a) in seen:
            continue
        seen.add((fn, a))
        x = parse(a)
        # mpmath has no signed zero: the sine and arctangent of a zero are that zero.
        result = a if x == 0 and fn != "cos" else encode(FUNCTIONS[fn](x))
        print("%s\t%s\t%s" % (fn, a, result))


main()
