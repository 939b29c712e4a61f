#!/usr/bin/env python3
"""Draws the program's icon, a compact disc, for both windows.

Run it to rewrite, beside it, disc-16.xpm and disc-32.xpm (16 colours, for
the Qt window), and win32/disc.ico (for zezoreduz.exe): the same two images,
4 bits a pixel, and the disc drawn anew at 48 x 48 and 256 x 256 in full
colour with smooth edges, the largest stored as PNG. With --into DIR all
three are written into DIR instead. Only Python's standard library is used,
and the same run always gives the same bytes.

The PNG copies that are installed in the desktop's icon theme are made from
the XPM images with ImageMagick: convert disc-16.xpm PNG32:disc-16.png (and
the same for 32).
"""
import argparse
import math
import os
import struct
import zlib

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

# The disc's rings, as shares of its radius.
HOLE = 0.16        # the centre hole
CLEAR_RING = 0.27  # the white ring around it ends here,
HUB = 0.38         # and the clamping area here, where the data begins


def light(dx, dy):
    """How much light the disc reflects towards dx, dy from its centre, 0 to 1.

    Two reflections across the data area, opposite each other, at the top
    left and the bottom right.
    """
    angle = math.atan2(dy, dx)
    return max(math.cos(2 * (angle - math.pi / 4)), 0.0) ** 3


def pixel(size, x, y):
    """The 16-colour image's pixel x, y, as a letter of PALETTE."""
    centre = (size - 1) / 2
    dx, dy = x - centre, y - centre
    radius = math.hypot(dx, dy) / (size / 2)
    if radius > 1.0 or radius < HOLE:
        return ' '  # outside, and the centre hole
    if radius > 1.0 - 2.0 / size:
        return 'd'  # rim
    if radius < HOLE + 1.5 / size:
        return 'd'  # edge of the hole
    if radius < HUB:
        return 'w' if radius < CLEAR_RING else 's'  # clamping area
    return SHEEN[min(int(light(dx, dy) * len(SHEEN)), len(SHEEN) - 1)]


def rows(size):
    return [''.join(pixel(size, x, y) for x in range(size)) for y in range(size)]


def xpm(size):
    image = rows(size)
    used = sorted({c for row in image for c in row})
    lines = [f'"{size} {size} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{row}",' for row in image]
    lines[-1] = lines[-1].rstrip(',')
    name = f'disc_{size}'
    return '/* XPM */\nstatic const char *' + name + '[] = {\n' + '\n'.join(lines) + '\n};\n'


def rgb(letter):
    value = int(PALETTE[letter][1:], 16)
    return (value >> 16, (value >> 8) & 0xFF, value & 0xFF)


def sheen_colour(amount):
    """The reflection's colour, blended smoothly through the colours of SHEEN."""
    place = min(max(amount * len(SHEEN) - 0.5, 0.0), len(SHEEN) - 1.0)
    low = min(int(place), len(SHEEN) - 2)
    a, b = rgb(SHEEN[low]), rgb(SHEEN[low + 1])
    share = place - low
    return tuple(a[i] + (b[i] - a[i]) * share for i in range(3))


def colour_at(size, px, py):
    """The full-colour disc's colour at the point px, py of a size x size
    picture, or None outside it and in the hole. The rim and the edge of the
    hole keep a width in pixels that grows slowly with the size."""
    half = size / 2
    dx, dy = px - half, py - half
    radius = math.hypot(dx, dy) / half
    if radius > 1.0 or radius < HOLE:
        return None
    if radius > 1.0 - max(1.0, size / 48) / half or radius < HOLE + max(1.0, size / 96) / half:
        return rgb('d')
    if radius < HUB:
        return rgb('w') if radius < CLEAR_RING else rgb('s')
    return sheen_colour(light(dx, dy))


def full_colour(size, samples):
    """The disc at size x size, rows top first, each pixel (r, g, b, alpha):
    the mean of samples x samples points, its alpha the share inside."""
    image = []
    for y in range(size):
        row = []
        for x in range(size):
            total, inside = [0.0, 0.0, 0.0], 0
            for j in range(samples):
                for i in range(samples):
                    colour = colour_at(size, x + (i + 0.5) / samples, y + (j + 0.5) / samples)
                    if colour is None:
                        continue
                    inside += 1
                    for k in range(3):
                        total[k] += colour[k]
            if inside == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(t / inside) for t in total) +
                           (round(255 * inside / (samples * samples)),))
        image.append(row)
    return image


# The 4-bit images' palette in the order the icon's first version had, so
# that their bytes stay as they were; the last entry, black, stands under
# the transparent pixels.
ICO_PALETTE = ['Y', 'M', 'C', 'd', 's', 'w', ' ']


def mask_rows(size, transparent):
    """The AND mask, bottom row first: a bit set where the pixel is transparent,
    each row padded to four bytes."""
    stride = (size + 31) // 32 * 4
    out = b''
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


def four_bit_bmp(size):
    image = rows(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 4, 0, size * size // 2, 0, 0, 16, 16)
    palette = b''
    for letter in ICO_PALETTE + [' '] * (16 - len(ICO_PALETTE)):
        r, g, b = rgb(letter) if letter != ' ' else (0, 0, 0)
        palette += bytes((b, g, r, 0))
    pixels = b''
    for row in reversed(image):
        indexes = [ICO_PALETTE.index(c) for c in row]
        pixels += bytes(indexes[i] << 4 | indexes[i + 1] for i in range(0, size, 2))
    return header + palette + pixels + mask_rows(size, lambda x, y: image[y][x] == ' ')


def full_colour_bmp(image):
    size = len(image)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(image) for (r, g, b, a) in row)
    return header + pixels + mask_rows(size, lambda x, y: image[y][x][3] == 0)


def png(image):
    size = len(image)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in image)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def ico():
    """The icon file: 32 and 16 in 16 colours, 48 and 256 in full colour."""
    images = [
        (32, 16, 4, four_bit_bmp(32)),
        (16, 16, 4, four_bit_bmp(16)),
        (48, 0, 32, full_colour_bmp(full_colour(48, 8))),
        (256, 0, 32, png(full_colour(256, 4))),
    ]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    for size, colours, bits, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--into', metavar='DIR', help='write all three files into DIR')
    args = parser.parse_args()
    targets = {f'disc-{size}.xpm': os.path.join(args.into or here, f'disc-{size}.xpm') for size in (16, 32)}
    targets['disc.ico'] = os.path.join(args.into or os.path.join(here, '..', '..', 'win32'), 'disc.ico')
    for size in (16, 32):
        with open(targets[f'disc-{size}.xpm'], 'w') as out:
            out.write(xpm(size))
    with open(targets['disc.ico'], 'wb') as out:
        out.write(ico())


if __name__ == '__main__':
    main()
