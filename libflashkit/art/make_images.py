#!/usr/bin/env python3
"""Draws the firmware dialog's artwork: the icons as PNG and the port
animations as two-frame GIFs, written to ../new/prefix1/image/.

Only the standard library is used (zlib for PNG, an LZW coder for GIF), so
the pictures can be made again anywhere: python3 make_images.py
"""

import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "new", "prefix1", "image")

BLUE = (87, 110, 246)
GREEN = (47, 212, 179)
RED = (248, 74, 75)
WHITE = (255, 255, 255)
GREY = (150, 152, 168)


# ---------------------------------------------------------------- shapes
# Each shape is a function (x, y) -> bool in pixel coordinates.

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r1, r2, a0=None, a1=None):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r1 * r1 <= d2 <= r2 * r2):
            return False
        if a0 is None:
            return True
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return a0 <= a <= a1 if a0 <= a1 else (a >= a0 or a <= a1)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def segment(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)
        t = max(0.0, min(1.0, t))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2.0) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / float(yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


# ---------------------------------------------------------------- PNG

def render_rgba(w, h, layers, samples=4):
    """layers: list of (shape, (r, g, b), alpha 0..1); later layers on top."""
    pixels = bytearray(w * h * 4)
    step = 1.0 / samples
    for y in range(h):
        for x in range(w):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    px, py = x + (sx + 0.5) * step, y + (sy + 0.5) * step
                    cr = cg = cb = ca = 0.0
                    for shape, colour, alpha in layers:
                        if shape(px, py):
                            cr = colour[0] * alpha + cr * (1 - alpha)
                            cg = colour[1] * alpha + cg * (1 - alpha)
                            cb = colour[2] * alpha + cb * (1 - alpha)
                            ca = alpha + ca * (1 - alpha)
                    r += cr
                    g += cg
                    b += cb
                    a += ca
            n = samples * samples
            if a > 0:
                pixels[(y * w + x) * 4:(y * w + x) * 4 + 4] = bytes(
                    (int(r / a + 0.5), int(g / a + 0.5), int(b / a + 0.5), int(a / n * 255 + 0.5)))
    return pixels


def write_png(name, w, h, rgba):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        raw += rgba[y * w * 4:(y + 1) * w * 4]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def icon(name, w, h, layers):
    write_png(name, w, h, render_rgba(w, h, layers))


# ---------------------------------------------------------------- GIF

def lzw(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    table = {}
    size = min_code_size + 1
    next_code = end + 1
    emit(clear, size)
    prefix = None
    for index in indices:
        key = (prefix, index)
        if prefix is None:
            prefix = index
            continue
        if key in table:
            prefix = table[key]
            continue
        emit(prefix, size)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {}
            size = min_code_size + 1
            next_code = end + 1
        prefix = index
    if prefix is not None:
        emit(prefix, size)
    emit(end, size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def write_gif(name, w, h, palette, frames, delay_cs=100):
    """frames: lists of palette indices (w * h each); palette: 256 colours at most."""
    bits = max(1, (len(palette) - 1).bit_length())
    entries = 1 << bits
    pal = bytearray()
    for i in range(entries):
        pal += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", w, h, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    data += pal
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for indices in frames:
        data += b"\x21\xF9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        code_size = max(2, bits)
        data.append(code_size)
        coded = lzw(indices, code_size)
        for i in range(0, len(coded), 255):
            block = coded[i:i + 255]
            data.append(len(block))
            data += block
        data.append(0)
    data.append(0x3B)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def paint_indexed(w, h, layers, background):
    """layers: (shape, palette index, bounding box); no smoothing (a palette image)."""
    pixels = bytearray([background]) * (w * h)
    for shape, index, (x0, y0, x1, y1) in layers:
        for y in range(max(0, y0), min(h, y1 + 1)):
            row = y * w
            for x in range(max(0, x0), min(w, x1 + 1)):
                if shape(x + 0.5, y + 0.5):
                    pixels[row + x] = index
    return pixels


# The interface seen from its back, a cable from the lit ports to a
# computer. Frame one lights the ports and the cable, frame two dims them, so
# the eye goes to the ports the user has to connect.
PALETTE = [
    (31, 32, 40),     # 0 background (the dialog's colour)
    (58, 60, 74),     # 1 device body
    (90, 92, 110),    # 2 port, idle
    (87, 110, 246),   # 3 lit port and cable
    (47, 212, 179),   # 4 power port and cable
    (72, 74, 90),     # 5 dim cable
    (200, 202, 214),  # 6 computer
    (120, 122, 140),  # 7 computer screen
]


def ports_animation(name, lit):
    w, h = 1224, 384
    ports = {"dc5v": (360, 196), "usbc": (520, 196), "otg": (680, 196), "audio": (840, 196)}

    def frame(on):
        layers = [(rounded(300, 120, 924, 270, 28), 1, (300, 120, 924, 270))]
        for key, (px, py) in ports.items():
            if key in lit:
                colour = (4 if key == "dc5v" else 3) if on else 2
            else:
                colour = 2
            layers.append((rounded(px - 38, py - 16, px + 38, py + 16, 12), colour, (px - 40, py - 18, px + 40, py + 18)))
        # the computer on the right, the power supply on the left
        layers.append((rounded(1010, 140, 1170, 250, 10), 6, (1010, 140, 1170, 250)))
        layers.append((rect(1022, 152, 1158, 238), 7, (1022, 152, 1158, 238)))
        layers.append((rounded(990, 252, 1190, 266, 6), 6, (990, 252, 1190, 266)))
        layers.append((rounded(90, 170, 190, 230, 12), 6, (90, 170, 190, 230)))
        for key in lit:
            px, py = ports[key]
            colour = (4 if key == "dc5v" else 3) if on else 5
            if key == "dc5v":
                path = [(px, py + 16), (px, 330), (140, 330), (140, 230)]
            else:
                path = [(px, py - 16), (px, 60), (1090, 60), (1090, 140)]
            for (ax, ay), (bx, by) in zip(path, path[1:]):
                box = (min(ax, bx) - 8, min(ay, by) - 8, max(ax, bx) + 8, max(ay, by) + 8)
                layers.append((segment(ax, ay, bx, by, 10), colour, box))
        return paint_indexed(w, h, layers, 0)

    write_gif(name, w, h, PALETTE, [frame(True), frame(False)])


def main():
    os.makedirs(OUT, exist_ok=True)
    icon("blue_rect.png", 12, 240, [(rect(0, 0, 12, 240), BLUE, 1.0)])
    icon("green_circle.png", 27, 27, [(circle(13.5, 13.5, 12.5), GREEN, 1.0)])
    icon("book.png", 60, 61, [
        (polygon([(4, 12), (28, 8), (30, 54), (4, 52)]), WHITE, 0.9),
        (polygon([(56, 12), (32, 8), (30, 54), (56, 52)]), WHITE, 0.9),
        (segment(9, 22, 24, 20, 3), BLUE, 1.0),
        (segment(9, 31, 24, 29, 3), BLUE, 1.0),
        (segment(36, 20, 51, 22, 3), BLUE, 1.0),
        (segment(36, 29, 51, 31, 3), BLUE, 1.0),
    ])
    icon("rocket.png", 60, 61, [
        (polygon([(30, 3), (40, 16), (40, 42), (20, 42), (20, 16)]), WHITE, 1.0),
        (polygon([(20, 30), (10, 46), (20, 42)]), WHITE, 1.0),
        (polygon([(40, 30), (50, 46), (40, 42)]), WHITE, 1.0),
        (circle(30, 22, 5), BLUE, 1.0),
        (polygon([(24, 44), (36, 44), (30, 58)]), (255, 190, 80), 1.0),
    ])
    icon("check_mark.png", 72, 72, [
        (circle(36, 36, 34), GREEN, 1.0),
        (segment(20, 37, 31, 48, 7), WHITE, 1.0),
        (segment(31, 48, 53, 25, 7), WHITE, 1.0),
    ])
    icon("close.png", 72, 72, [
        (segment(22, 22, 50, 50, 5), GREY, 1.0),
        (segment(50, 22, 22, 50, 5), GREY, 1.0),
    ])
    icon("close_h.png", 72, 72, [
        (circle(36, 36, 34), WHITE, 0.12),
        (segment(22, 22, 50, 50, 5), WHITE, 1.0),
        (segment(50, 22, 22, 50, 5), WHITE, 1.0),
    ])
    icon("exclamation_mark.png", 72, 72, [
        (circle(36, 36, 34), RED, 1.0),
        (segment(36, 16, 36, 42, 8), WHITE, 1.0),
        (circle(36, 54, 5), WHITE, 1.0),
    ])
    icon("waitting.png", 72, 72, [
        (ring(36, 36, 24, 32), WHITE, 0.25),
        (ring(36, 36, 24, 32, 270, 30), WHITE, 1.0),
    ])
    ports_animation("pc.gif", ["usbc"])
    ports_animation("dc5v_pc.gif", ["dc5v", "usbc"])
    ports_animation("pc_otg.gif", ["otg"])
    ports_animation("dc5v_otg.gif", ["dc5v", "otg"])


if __name__ == "__main__":
    main()
