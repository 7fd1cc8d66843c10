#!/usr/bin/env python3
"""Draws the program's pictures: the launcher's background, its two characters and the title
logo, and the game entry's thumbnail.

    pictures.py --title-font FONT OUT_DIR THUMBNAIL

writes OUT_DIR/background.png, child1.png, child2.png and logo.png, and the 256 x 256
thumbnail at THUMBNAIL. Every picture is drawn here from shapes (the title's letters from
FONT); random details come from fixed seeds, so the same script always gives the same
files. Each file is written under a temporary name and then renamed.
"""
import argparse
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

# The launcher scales the background to this width over height and the logo to this
# width over its height; the characters are square.
BACKGROUND_SIZE = (1672, 940)  # 1.7787234
LOGO_SIZE = (1080, 932)  # 1.1587983
CHARACTER_SIZE = 512
THUMBNAIL_SIZE = 256

SUPERSAMPLE = 3


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c1, c2))


def vertical_gradient(size, stops):
    """An RGBA image whose rows run through the (position, colour) stops from top to bottom."""
    w, h = size
    column = Image.new("RGBA", (1, h))
    px = column.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                px[0, y] = mix(c0, c1, (t - p0) / max(1e-6, p1 - p0))
                break
    return column.resize((w, h))


def ridge(width, base, amplitude, rng, waves=5, step=4):
    """Points of a hill line: a sum of a few sine waves of random phase."""
    parts = [(rng.uniform(0.6, 2.4), rng.uniform(0, 2 * math.pi), rng.uniform(0.3, 1.0)) for _ in range(waves)]
    norm = sum(p[2] for p in parts)
    points = []
    for x in range(0, width + step, step):
        u = x / width
        y = sum(a * math.sin(2 * math.pi * f * u * (i + 1) + ph) for i, (f, ph, a) in enumerate(parts)) / norm
        points.append((x, base - amplitude * y))
    return points


def fill_below(draw, points, bottom, colour):
    draw.polygon(points + [(points[-1][0], bottom), (points[0][0], bottom)], fill=colour)


def pine(draw, x, y, h, colour):
    """A pine tree standing at (x, y), h tall: three stacked triangles on a trunk."""
    w = h * 0.42
    draw.rectangle([x - w * 0.08, y - h * 0.18, x + w * 0.08, y], fill=colour)
    for i in range(3):
        top = y - h + i * h * 0.22
        bottom = y - h * 0.15 - (2 - i) * h * 0.18
        half = w * (0.55 + i * 0.22)
        draw.polygon([(x, top), (x - half, bottom), (x + half, bottom)], fill=colour)


def draw_background():
    s = SUPERSAMPLE
    w, h = BACKGROUND_SIZE[0] * s, BACKGROUND_SIZE[1] * s
    rng = random.Random(1907)
    # Dusk sky: deep blue at the top, warm near the horizon.
    img = vertical_gradient((w, h), [(0.0, (16, 20, 54, 255)), (0.45, (70, 58, 120, 255)),
                                     (0.62, (214, 120, 96, 255)), (0.72, (250, 196, 120, 255)),
                                     (1.0, (250, 196, 120, 255))])
    draw = ImageDraw.Draw(img)
    for _ in range(260):
        x, y = rng.uniform(0, w), rng.uniform(0, h * 0.42)
        r = rng.uniform(0.6, 2.2) * s
        a = int(lerp(255, 60, y / (h * 0.42)))
        draw.ellipse([x - r, y - r, x + r, y + r], fill=(255, 250, 230, a))

    # A low sun with a soft glow, right of the middle.
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    sx, sy = w * 0.62, h * 0.66
    for i in range(24, 0, -1):
        r = h * 0.05 + i * h * 0.012
        gd.ellipse([sx - r, sy - r, sx + r, sy + r], fill=(255, 214, 150, int(10 + (24 - i) * 1.5)))
    gd.ellipse([sx - h * 0.05, sy - h * 0.05, sx + h * 0.05, sy + h * 0.05], fill=(255, 240, 200, 255))
    img = Image.alpha_composite(img, glow)
    draw = ImageDraw.Draw(img)

    # Far mountains, then hills in front, each range darker and nearer.
    far = ridge(w, h * 0.58, h * 0.14, rng, waves=6)
    fill_below(draw, far, h, (96, 84, 140, 255))
    mid = ridge(w, h * 0.70, h * 0.07, rng, waves=4)
    fill_below(draw, mid, h, (62, 70, 112, 255))

    # A small castle on the middle hills.
    cx = w * 0.36
    cy = min(y for x, y in mid if abs(x - cx) < 60 * s) + 6 * s
    castle = (44, 48, 86, 255)
    draw.rectangle([cx - 60 * s, cy - 70 * s, cx + 60 * s, cy], fill=castle)
    for tx in (-60, 60):
        draw.rectangle([cx + (tx - 16) * s, cy - 110 * s, cx + (tx + 16) * s, cy], fill=castle)
        draw.polygon([(cx + (tx - 22) * s, cy - 110 * s), (cx + tx * s, cy - 150 * s),
                      (cx + (tx + 22) * s, cy - 110 * s)], fill=castle)
    draw.rectangle([cx - 20 * s, cy - 130 * s, cx + 20 * s, cy - 60 * s], fill=castle)
    draw.polygon([(cx - 28 * s, cy - 130 * s), (cx, cy - 185 * s), (cx + 28 * s, cy - 130 * s)], fill=castle)
    for wx, wy in ((-60, -90), (60, -90), (0, -105)):
        draw.rectangle([cx + (wx - 4) * s, cy + (wy - 8) * s, cx + (wx + 4) * s, cy + (wy + 8) * s],
                       fill=(255, 214, 120, 255))

    def forest(line, count, sink, heights, colour):
        # Pines standing on a hill line, their feet a little below its highest nearby point.
        for _ in range(count):
            x = rng.uniform(0, w)
            base = min(y for px, y in line if abs(px - x) <= 4 * s) + sink * s
            pine(draw, x, base, rng.uniform(*heights) * s, colour)

    near = ridge(w, h * 0.80, h * 0.05, rng, waves=3)
    fill_below(draw, near, h, (36, 62, 70, 255))
    forest(near, 70, 4, (50, 110), (26, 46, 54, 255))
    front = ridge(w, h * 0.92, h * 0.035, rng, waves=3)
    fill_below(draw, front, h, (20, 34, 40, 255))
    forest(front, 26, 6, (120, 200), (12, 22, 28, 255))

    # Darken the left third a little, where the launcher's options stand.
    shade = Image.new("L", (w, 1))
    for x in range(w):
        shade.putpixel((x, 0), int(170 * max(0.0, 1.0 - x / (w * 0.5)) ** 0.8))
    shade = shade.resize((w, h))
    img = Image.composite(Image.new("RGBA", (w, h), (6, 8, 20, 255)), img, shade)
    return img.resize(BACKGROUND_SIZE, Image.LANCZOS)


def outlined(draw, shape, box, fill, outline, width, **kw):
    getattr(draw, shape)(box, fill=fill, outline=outline, width=width, **kw)


def draw_child(first):
    """One of the two characters, standing, on a transparent square."""
    s = SUPERSAMPLE
    n = CHARACTER_SIZE * s
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    u = n / 100.0  # drawing unit: a hundredth of the side
    ink = (30, 24, 40, 255)
    lw = int(1.4 * u)
    skin = (246, 206, 170, 255) if first else (200, 146, 104, 255)
    cx = 50 * u

    # Shadow on the ground.
    d.ellipse([cx - 22 * u, 93 * u, cx + 22 * u, 99 * u], fill=(0, 0, 0, 70))
    # Legs and shoes.
    for side in (-1, 1):
        lx = cx + side * 7 * u
        d.rounded_rectangle([lx - 4 * u, 70 * u, lx + 4 * u, 92 * u], radius=2 * u, fill=skin, outline=ink, width=lw)
        d.rounded_rectangle([lx - 6 * u + side * 2 * u, 89 * u, lx + 6 * u + side * 2 * u, 96 * u], radius=3 * u,
                            fill=(140, 60, 40, 255) if first else (60, 60, 150, 255), outline=ink, width=lw)
    # Arms: the first waves, the second holds a lantern.
    if first:
        d.line([(cx - 14 * u, 48 * u), (cx - 24 * u, 66 * u)], fill=ink, width=int(8 * u))
        d.line([(cx - 14 * u, 48 * u), (cx - 24 * u, 66 * u)], fill=skin, width=int(5.4 * u))
        d.line([(cx + 14 * u, 48 * u), (cx + 27 * u, 30 * u)], fill=ink, width=int(8 * u))
        d.line([(cx + 14 * u, 48 * u), (cx + 27 * u, 30 * u)], fill=skin, width=int(5.4 * u))
        d.ellipse([cx + 23 * u, 24 * u, cx + 33 * u, 34 * u], fill=skin, outline=ink, width=lw)
    else:
        for side in (-1, 1):
            d.line([(cx + side * 13 * u, 48 * u), (cx + side * 20 * u, 66 * u)], fill=ink, width=int(8 * u))
            d.line([(cx + side * 13 * u, 48 * u), (cx + side * 20 * u, 66 * u)], fill=skin, width=int(5.4 * u))
        # Lantern in the right hand.
        d.line([(cx + 20 * u, 66 * u), (cx + 20 * u, 71 * u)], fill=ink, width=lw)
        d.rounded_rectangle([cx + 15 * u, 71 * u, cx + 25 * u, 84 * u], radius=2 * u, fill=(255, 214, 110, 255),
                            outline=ink, width=lw)
        d.ellipse([cx + 17.5 * u, 74 * u, cx + 22.5 * u, 81 * u], fill=(255, 250, 220, 255))
    # Body: a tunic for the first, a dress for the second.
    if first:
        d.rounded_rectangle([cx - 15 * u, 44 * u, cx + 15 * u, 74 * u], radius=6 * u, fill=(46, 130, 90, 255),
                            outline=ink, width=lw)
        d.rectangle([cx - 15 * u, 64 * u, cx + 15 * u, 67 * u], fill=(120, 80, 40, 255))
        d.rectangle([cx - 3 * u, 63.5 * u, cx + 3 * u, 67.5 * u], fill=(240, 200, 80, 255), outline=ink, width=lw // 2)
    else:
        d.polygon([(cx - 11 * u, 44 * u), (cx + 11 * u, 44 * u), (cx + 20 * u, 76 * u), (cx - 20 * u, 76 * u)],
                  fill=(196, 70, 110, 255), outline=ink, width=lw)
        d.line([(cx - 18 * u, 71 * u), (cx + 18 * u, 71 * u)], fill=(255, 230, 240, 255), width=int(1.6 * u))
    # Head.
    hy = 28 * u
    if not first:
        # Pigtails behind the head.
        for side in (-1, 1):
            d.ellipse([cx + side * 21 * u - 6 * u, hy - 2 * u, cx + side * 21 * u + 6 * u, hy + 14 * u],
                      fill=(60, 34, 30, 255), outline=ink, width=lw)
    d.ellipse([cx - 17 * u, hy - 17 * u, cx + 17 * u, hy + 17 * u], fill=skin, outline=ink, width=lw)
    if first:
        # Messy fringe under a cap with a peak.
        d.chord([cx - 18 * u, hy - 20 * u, cx + 18 * u, hy + 8 * u], 180, 360, fill=(210, 60, 50, 255),
                 outline=ink, width=lw)
        d.polygon([(cx + 4 * u, hy - 6 * u), (cx + 28 * u, hy - 4 * u), (cx + 26 * u, hy - 1 * u),
                   (cx + 4 * u, hy - 2 * u)], fill=(170, 40, 36, 255), outline=ink)
        d.ellipse([cx - 3 * u, hy - 23 * u, cx + 3 * u, hy - 17 * u], fill=(255, 240, 220, 255), outline=ink,
                  width=lw // 2)
    else:
        d.chord([cx - 17.5 * u, hy - 18 * u, cx + 17.5 * u, hy + 10 * u], 180, 360, fill=(60, 34, 30, 255),
                outline=ink, width=lw)
        d.ellipse([cx + 8 * u, hy - 19 * u, cx + 16 * u, hy - 11 * u], fill=(250, 210, 80, 255), outline=ink,
                  width=lw // 2)
    # Face: eyes, cheeks and a smile.
    for side in (-1, 1):
        ex = cx + side * 6.5 * u
        d.ellipse([ex - 2.4 * u, hy + 1 * u, ex + 2.4 * u, hy + 7 * u], fill=ink)
        d.ellipse([ex - 0.9 * u, hy + 1.8 * u, ex + 0.5 * u, hy + 3.4 * u], fill=(255, 255, 255, 255))
        d.ellipse([ex + side * 3 * u - 2.5 * u, hy + 8 * u, ex + side * 3 * u + 2.5 * u, hy + 11 * u],
                  fill=(240, 120, 120, 150))
    d.arc([cx - 5 * u, hy + 5 * u, cx + 5 * u, hy + 13 * u], 20, 160, fill=ink, width=lw)
    return img.resize((CHARACTER_SIZE, CHARACTER_SIZE), Image.LANCZOS)


def text_layer(size, text, font, centre, fill, outline, outline_width, shadow):
    """The text drawn centred on centre with a dark outline and a drop shadow."""
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    x, y = centre
    if shadow:
        shadow_layer = Image.new("RGBA", size, (0, 0, 0, 0))
        ImageDraw.Draw(shadow_layer).text((x + shadow, y + shadow), text, font=font, anchor="mm", fill=(0, 0, 0, 150),
                                          stroke_width=outline_width, stroke_fill=(0, 0, 0, 150))
        layer = Image.alpha_composite(layer, shadow_layer.filter(ImageFilter.GaussianBlur(shadow / 2)))
        d = ImageDraw.Draw(layer)
    d.text((x, y), text, font=font, anchor="mm", fill=fill, stroke_width=outline_width, stroke_fill=outline)
    return layer


def gradient_text(size, text, font, centre, top, bottom, outline, outline_width, shadow):
    """Text filled with a vertical gradient, outlined, over a soft shadow."""
    base = text_layer(size, text, font, centre, (255, 255, 255, 255), outline, outline_width, shadow)
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).text(centre, text, font=font, anchor="mm", fill=255)
    left, upper, right, lower = mask.getbbox()
    fill = Image.new("RGBA", size, (0, 0, 0, 0))
    grad = vertical_gradient((right - left, lower - upper), [(0.0, top), (1.0, bottom)])
    fill.paste(grad, (left, upper))
    return Image.composite(fill, base, mask)


def fitted_font(font_path, text, size, width):
    """The font at the given size, or smaller so that the text is no wider than width."""
    font = ImageFont.truetype(font_path, int(size))
    left, _, right, _ = font.getbbox(text)
    if right - left > width:
        font = ImageFont.truetype(font_path, int(size * width / (right - left)))
    return font


def star(draw, x, y, r, colour):
    points = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.42
        points.append((x + rr * math.cos(a), y + rr * math.sin(a)))
    draw.polygon(points, fill=colour)


def draw_logo(font_path):
    s = 2
    w, h = LOGO_SIZE[0] * s, LOGO_SIZE[1] * s
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # A banner ribbon behind the second line and a crest of stars above the first.
    band_top, band_bottom = h * 0.64, h * 0.84
    ribbon = (120, 36, 60, 255)
    ribbon_dark = (70, 18, 36, 255)
    d.polygon([(w * 0.04, band_top + 30 * s), (w * 0.14, band_top + 30 * s), (w * 0.14, band_bottom + 30 * s),
               (w * 0.04, band_bottom + 30 * s), (w * 0.08, (band_top + band_bottom) / 2 + 30 * s)], fill=ribbon_dark)
    d.polygon([(w * 0.96, band_top + 30 * s), (w * 0.86, band_top + 30 * s), (w * 0.86, band_bottom + 30 * s),
               (w * 0.96, band_bottom + 30 * s), (w * 0.92, (band_top + band_bottom) / 2 + 30 * s)], fill=ribbon_dark)
    d.rounded_rectangle([w * 0.10, band_top, w * 0.90, band_bottom], radius=18 * s, fill=ribbon,
                        outline=(255, 222, 140, 255), width=6 * s)
    for i, (fx, fy, r) in enumerate(((0.5, 0.11, 46), (0.38, 0.14, 28), (0.62, 0.14, 28))):
        star(d, w * fx, h * fy, r * s, (255, 214, 90, 255))

    title = fitted_font(font_path, "Tamsel", h * 0.40, w * 0.90)
    img = Image.alpha_composite(img, gradient_text((w, h), "Tamsel", title, (w / 2, h * 0.38), (255, 236, 150, 255),
                                                   (240, 140, 40, 255), (40, 20, 40, 255), 12 * s, 10 * s))
    sub = ImageFont.truetype(font_path, int(h * 0.12))
    img = Image.alpha_composite(img, text_layer((w, h), ": Velmorant :", sub, (w / 2, (band_top + band_bottom) / 2),
                                                (255, 244, 224, 255), (60, 14, 30, 255), 4 * s, 0))
    return img.resize(LOGO_SIZE, Image.LANCZOS)


def draw_thumbnail(background, child1, child2, font_path):
    """The launcher's scene in a rounded square: the landscape, both characters, the name."""
    n = THUMBNAIL_SIZE * SUPERSAMPLE
    bh = n
    bw = int(round(bh * BACKGROUND_SIZE[0] / BACKGROUND_SIZE[1]))
    scene = background.resize((bw, bh), Image.LANCZOS).crop(((bw - n) // 2, 0, (bw - n) // 2 + n, n))
    size = int(n * 0.5)
    scene.alpha_composite(child2.resize((size, size), Image.LANCZOS), (int(n * 0.10), n - size - int(n * 0.02)))
    scene.alpha_composite(child1.resize((size, size), Image.LANCZOS), (int(n * 0.42), n - size - int(n * 0.02)))
    font = ImageFont.truetype(font_path, int(n * 0.20))
    scene = Image.alpha_composite(scene, gradient_text((n, n), "Tamsel", font, (n / 2, n * 0.17), (255, 236, 150, 255),
                                                       (240, 140, 40, 255), (40, 20, 40, 255), int(n * 0.014),
                                                       int(n * 0.01)))
    mask = Image.new("L", (n, n), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, n - 1, n - 1], radius=n * 0.12, fill=255)
    out = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    out.paste(scene, (0, 0), mask)
    return out.resize((THUMBNAIL_SIZE, THUMBNAIL_SIZE), Image.LANCZOS)


def save(img, path):
    temporary = path + ".tmp"
    img.save(temporary, "PNG", optimize=True)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--title-font", required=True, help="font file for the title's letters")
    parser.add_argument("out_dir", help="folder for the launcher's pictures")
    parser.add_argument("thumbnail", help="path of the thumbnail PNG")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    thumbnail_dir = os.path.dirname(args.thumbnail)
    if thumbnail_dir:
        os.makedirs(thumbnail_dir, exist_ok=True)

    background = draw_background()
    child1 = draw_child(True)
    child2 = draw_child(False)
    logo = draw_logo(args.title_font)
    save(background, os.path.join(args.out_dir, "background.png"))
    save(child1, os.path.join(args.out_dir, "child1.png"))
    save(child2, os.path.join(args.out_dir, "child2.png"))
    save(logo, os.path.join(args.out_dir, "logo.png"))
    save(draw_thumbnail(background, child1, child2, args.title_font), args.thumbnail)
    return 0


if __name__ == "__main__":
    sys.exit(main())
