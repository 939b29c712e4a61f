#!/usr/bin/env python3
"""Draws the program's icon, a compact disc, as 16-colour XPM images.

Run it in this folder to rewrite disc-16.xpm and disc-32.xpm. The PNG copies
that are installed in the desktop's icon theme are made from them with
ImageMagick: convert disc-16.xpm PNG32:disc-16.png (and the same for 32).
"""
import math

# The sixteen colours of the classic 4-bit palette, and transparency.
PALETTE = {
    ' ': 'None',
    'k': '#000000', 'r': '#800000', 'g': '#008000', 'o': '#808000',
    'n': '#000080', 'p': '#800080', 't': '#008080', 's': '#C0C0C0',
    'd': '#808080', 'R': '#FF0000', 'G': '#00FF00', 'Y': '#FFFF00',
    'B': '#0000FF', 'M': '#FF00FF', 'C': '#00FFFF', 'w': '#FFFFFF',
}

# Colours of the light on the disc, from the edge of a reflection to its middle.
SHEEN = ['s', 'C', 'M', 'Y', 'w']


def pixel(size, x, y):
    centre = (size - 1) / 2
    dx, dy = x - centre, y - centre
    radius = math.hypot(dx, dy) / (size / 2)
    if radius > 1.0 or radius < 0.16:
        return ' '  # outside, and the centre hole
    if radius > 1.0 - 2.0 / size:
        return 'd'  # rim
    if radius < 0.16 + 1.5 / size:
        return 'd'  # edge of the hole
    if radius < 0.38:
        return 'w' if radius < 0.27 else 's'  # clamping area
    # Two reflections across the data area, opposite each other.
    angle = math.atan2(dy, dx)
    light = max(math.cos(2 * (angle - math.pi / 4)), 0.0) ** 3
    return SHEEN[min(int(light * len(SHEEN)), len(SHEEN) - 1)]


def xpm(size):
    rows = [''.join(pixel(size, x, y) for x in range(size)) for y in range(size)]
    used = sorted({c for row in rows for c in row})
    lines = [f'"{size} {size} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{row}",' for row in rows]
    lines[-1] = lines[-1].rstrip(',')
    name = f'disc_{size}'
    return '/* XPM */\nstatic const char *' + name + '[] = {\n' + '\n'.join(lines) + '\n};\n'


for size in (16, 32):
    with open(f'disc-{size}.xpm', 'w') as out:
        out.write(xpm(size))
