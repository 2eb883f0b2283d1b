#!/usr/bin/env python3
"""Draws the installer's artwork: the program icon (128), the language flags (141 to 157)
and the picture of the wizard's left panel (137), as the .ico and .bmp files that the
resource script takes. Standard library only, so that anyone can redraw them:

    scripts/make_artwork.py [OUTPUT_FOLDER]      (default: res/art beside this script)

The output is deterministic; the generated files are committed, so a build never runs this.
"""
import math
import os
import struct
import sys

# ---- file writers ---------------------------------------------------------------------------


def dib_24(pixels, width, height, mask=None):
    """A BITMAPINFOHEADER and bottom-up 24-bit rows; with `mask`, the icon form: doubled
    height and a 1-bit AND mask (1 = transparent) after the colours."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header_height = height
    if mask is not None:
        header_height = height * 2
        mstride = ((width + 31) // 32) * 4
        mrows = []
        for y in range(height - 1, -1, -1):
            bits = bytearray(mstride)
            for x in range(width):
                if mask[y][x]:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mrows.append(bytes(bits))
        data += b"".join(mrows)
    header = struct.pack("<IiiHHIIiiII", 40, width, header_height, 1, 24, 0, len(data), 0, 0, 0, 0)
    return header + data


def write_ico(path, images):
    """`images`: list of (width, height, pixels, mask)."""
    # Every icon image carries an AND mask; without one given, the picture is opaque.
    dibs = [dib_24(p, w, h, m or [[0] * w for _ in range(h)]) for (w, h, p, m) in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (w, h, _, _), dib in zip(images, dibs):
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 24, len(dib), offset)
        offset += len(dib)
    for dib in dibs:
        out += dib
    with open(path, "wb") as f:
        f.write(out)


def write_bmp_8(path, pixels, width, height):
    """A 256-colour BMP: the palette is built from the picture's colours (at most 256)."""
    palette = []
    index = {}
    for row in pixels:
        for c in row:
            if c not in index:
                index[c] = len(palette)
                palette.append(c)
    if len(palette) > 256:
        raise SystemExit("picture has more than 256 colours")
    palette += [(0, 0, 0)] * (256 - len(palette))
    stride = (width + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytes(index[c] for c in pixels[y]) + bytes(stride - width)
        rows.append(row)
    data = b"".join(rows)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + pal + data)


# ---- flags (18 x 12) ------------------------------------------------------------------------

W, H = 18, 12
RED, WHITE, BLUE = (206, 17, 38), (255, 255, 255), (0, 56, 168)
GREEN, YELLOW, BLACK = (0, 146, 70), (252, 209, 22), (0, 0, 0)


def canvas(colour, w=W, h=H):
    return [[colour] * w for _ in range(h)]


def stripes(colours, vertical):
    img = canvas(WHITE)
    n = len(colours)
    for y in range(H):
        for x in range(W):
            i = (x * n // W) if vertical else (y * n // H)
            img[y][x] = colours[i]
    return img


def nordic(field, cross, inner=None):
    """A cross set towards the hoist; with `inner`, a cross of that colour bordered by `cross`."""
    img = canvas(field)
    for y in range(H):
        for x in range(W):
            if inner is None:
                if 5 <= x <= 7 or 5 <= y <= 6:
                    img[y][x] = cross
            elif x == 6 or y in (5, 6):
                img[y][x] = inner
            elif x in (5, 7) or y in (4, 7):
                img[y][x] = cross
    return img


def star(img, cx, cy, r, colour):
    """A five-pointed star: a pixel takes the colour when at least 4 of its 9 samples fall
    inside, which keeps the points visible at this size."""
    pts = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        rr = r if k % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    for y in range(len(img)):
        for x in range(len(img[0])):
            hits = sum(inside(pts, x + (i + 0.5) / 3, y + (j + 0.5) / 3)
                       for i in range(3) for j in range(3))
            if hits >= 4:
                img[y][x] = colour


def inside(pts, px, py):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        (xi, yi), (xj, yj) = pts[i], pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def union_flag():
    navy, red = (1, 33, 105), (200, 16, 46)
    img = canvas(navy)
    diagonal = math.hypot(W, H)
    for y in range(H):
        for x in range(W):
            px, py = x + 0.5, y + 0.5
            d = min(abs(H * px - W * py), abs(H * (W - px) - W * py)) / diagonal
            if d < 1.6:
                img[y][x] = WHITE
            if d < 0.6:
                img[y][x] = red
            if 7 <= x <= 10 or 4 <= y <= 7:
                img[y][x] = WHITE
            if 8 <= x <= 9 or 5 <= y <= 6:
                img[y][x] = red
    return img


def greek():
    img = canvas(WHITE)
    for y in range(H):
        for x in range(W):
            if y % 2 == 0 or y == H - 1:
                img[y][x] = (13, 94, 175)
    for y in range(7):
        for x in range(7):
            img[y][x] = WHITE if (x == 3 or y == 3) else (13, 94, 175)
    return img


def hebrew():
    blue = (0, 56, 184)
    img = canvas(WHITE)
    for x in range(W):
        img[1][x] = img[2][x] = blue
        img[9][x] = img[10][x] = blue
    # Two interlaced triangles, drawn as their outlines.
    r = 3.0
    for turn in (0, math.pi):
        tri = [(9 + r * math.cos(turn - math.pi / 2 + k * 2 * math.pi / 3),
                6 + r * math.sin(turn - math.pi / 2 + k * 2 * math.pi / 3)) for k in range(3)]
        for y in range(H):
            for x in range(W):
                if near_outline(tri, x + 0.5, y + 0.5, 0.55):
                    img[y][x] = blue
    return img


def near_outline(pts, px, py, width):
    for i in range(len(pts)):
        (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
        if math.hypot(ax + t * vx - px, ay + t * vy - py) < width:
            return True
    return False


def chinese():
    img = canvas((222, 41, 16))
    star(img, 3.2, 3.4, 2.9, (255, 222, 0))
    for cx, cy in ((6, 1), (7, 2), (7, 4), (6, 5)):
        img[cy][cx] = (255, 222, 0)
    return img


def turkish():
    img = canvas((227, 10, 23))
    for y in range(H):
        for x in range(W):
            px, py = x + 0.5, y + 0.5
            outer = (px - 6.5) ** 2 + (py - 6) ** 2 < 3.6**2
            inner = (px - 7.5) ** 2 + (py - 6) ** 2 < 2.9**2
            if outer and not inner:
                img[y][x] = WHITE
    star(img, 11.6, 6, 1.9, WHITE)
    return img


def czech():
    img = stripes([WHITE, (215, 20, 26)], vertical=False)
    for y in range(H):
        for x in range(W):
            if x + 0.5 < 9 * (1 - abs(y + 0.5 - 6) / 6):
                img[y][x] = (17, 69, 126)
    return img


def portuguese():
    img = canvas((255, 0, 0))
    for y in range(H):
        for x in range(7):
            img[y][x] = (0, 102, 0)
    for y in range(H):
        for x in range(W):
            if (x + 0.5 - 7) ** 2 + (y + 0.5 - 6) ** 2 < 2.6**2:
                img[y][x] = (255, 255, 0)
    return img


def spanish():
    img = canvas((170, 21, 27))
    for y in range(3, 9):
        for x in range(W):
            img[y][x] = (241, 191, 0)
    return img


# Icon resource number -> picture. The language of each is in res/resource.h.
FLAGS = {
    141: lambda: stripes([BLACK, (221, 0, 0), (255, 206, 0)], vertical=False),  # German
    142: lambda: nordic((200, 16, 46), WHITE),  # Danish
    143: spanish,  # Spanish
    144: lambda: stripes([(0, 35, 149), WHITE, (237, 41, 57)], vertical=True),  # French
    145: union_flag,  # English
    146: lambda: stripes([(0, 146, 70), WHITE, (206, 43, 55)], vertical=True),  # Italian
    147: lambda: stripes([(174, 28, 40), WHITE, (33, 70, 139)], vertical=False),  # Dutch
    148: portuguese,  # Portuguese
    149: turkish,  # Turkish
    150: lambda: stripes([WHITE, (0, 150, 110), (214, 38, 18)], vertical=False),  # Bulgarian
    151: lambda: stripes([(0, 43, 127), (252, 209, 22), (206, 17, 38)], vertical=True),  # Romanian
    152: chinese,  # Chinese
    153: czech,  # Czech
    154: lambda: nordic((186, 12, 47), WHITE, inner=(0, 32, 91)),  # Norwegian
    155: greek,  # Greek
    156: lambda: stripes([WHITE, (220, 20, 60)], vertical=False),  # Polish
    157: hebrew,  # Hebrew
}

# ---- the program icon (16 and 32) -------------------------------------------------------------

WOODS = [(196, 142, 84), (122, 74, 38), (226, 189, 130), (150, 98, 52)]


def program_icon(n):
    """A rounded tile of inlaid wood (a marquetry diamond) with a green arrow pointing down
    into it: the product's craft, being installed."""
    s = n / 32.0
    pixels = canvas((0, 0, 0), n, n)
    mask = [[1] * n for _ in range(n)]
    radius = 5 * s
    for y in range(n):
        for x in range(n):
            px, py = x + 0.5, y + 0.5
            # Rounded square from 1 to n-1.
            qx = max(1 + radius - px, 0, px - (n - 1 - radius))
            qy = max(1 + radius - py, 0, py - (n - 1 - radius))
            if qx * qx + qy * qy > radius * radius:
                continue
            mask[y][x] = 0
            c = n / 2
            # Diamond inlay: quarters of a lozenge in alternating woods.
            d = abs(px - c) + abs(py - c)
            if d < 11 * s:
                k = (px < c) + 2 * (py < c)
                colour = WOODS[(k + (d < 6 * s)) % 4]
            else:
                colour = WOODS[0] if ((int(px / (4 * s)) + int(py / (4 * s))) % 2) else WOODS[2]
            edge = min(px - 1, py - 1, n - 1 - px, n - 1 - py)
            if edge < 1:
                colour = (70, 40, 20)
            pixels[y][x] = colour
    # The arrow.
    green, dark = (46, 160, 67), (20, 90, 35)
    shaft = [(n * 0.42, n * 0.10), (n * 0.58, n * 0.10), (n * 0.58, n * 0.50), (n * 0.74, n * 0.50),
             (n * 0.50, n * 0.80), (n * 0.26, n * 0.50), (n * 0.42, n * 0.50)]
    for y in range(n):
        for x in range(n):
            if inside(shaft, x + 0.5, y + 0.5):
                pixels[y][x] = green
                mask[y][x] = 0
    for y in range(n):
        for x in range(n):
            if pixels[y][x] == green:
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    xx, yy = x + dx, y + dy
                    if 0 <= xx < n and 0 <= yy < n and pixels[yy][xx] != green:
                        pixels[yy][xx] = dark
                        mask[yy][xx] = 0
    return pixels, mask


# ---- the panel picture (87 x 171, 256 colours) ----------------------------------------------


def panel():
    """A column of marquetry: a strip of inlaid diamonds on a pale ground that fades to white
    at the top, so the picture sits on the white panel without a hard edge."""
    w, h = 87, 171
    img = canvas(WHITE, w, h)
    for y in range(h):
        for x in range(w):
            fade = min(1.0, y / 60.0)
            ground = (255, int(255 - 20 * fade), int(255 - 45 * fade))
            colour = ground
            # Diamonds of 28 x 28 on a column down the middle.
            cx = 43.5
            if y >= 44:
                cy = 44 + ((y - 44) // 28) * 28 + 14
                d = abs(x + 0.5 - cx) + abs(y + 0.5 - cy)
                if d < 13:
                    k = (x + 0.5 < cx) + 2 * (y + 0.5 < cy)
                    colour = WOODS[(k + ((y - 44) // 28)) % 4]
                    if d > 11.5:
                        colour = (90, 55, 25)
                elif abs(x + 0.5 - cx) < 16 and (x % 6 == 0):
                    colour = (235, 215, 180)
            # Quantise the fade so the palette stays small.
            colour = tuple(v // 4 * 4 for v in colour)
            img[y][x] = colour
    return img, w, h


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res", "art")
    os.makedirs(out, exist_ok=True)
    images = []
    for n in (16, 32):
        p, m = program_icon(n)
        images.append((n, n, p, m))
    write_ico(os.path.join(out, "installer.ico"), images)
    for number, draw in FLAGS.items():
        write_ico(os.path.join(out, "flag%d.ico" % number), [(W, H, draw(), None)])
    img, w, h = panel()
    write_bmp_8(os.path.join(out, "panel.bmp"), img, w, h)


if __name__ == "__main__":
    main()
