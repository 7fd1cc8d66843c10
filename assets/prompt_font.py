#!/usr/bin/env python3
"""Builds the controller and keyboard prompt font (family "promptfont").

    prompt_font.py --letters LETTER_FONT OUT.ttf

Each glyph is drawn here from simple shapes: face buttons are discs with their letter cut
out, shoulders and triggers rounded plates with their name, the d-pad a cross with the
pressed arm filled, stick directions a stick with an arrow, and keyboard keys a key cap
with the key's name. The letters and digits of the names are taken from LETTER_FONT (a
TrueType font with quadratic outlines, DejaVu Sans Bold), which also gives the plain
letters and digits the prompts mix with the glyphs; its copyright and licence notice is
kept in the font's name table. The file is written under a temporary name and renamed.
"""
import argparse
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

UPM = 1000
ASCENT = 900
DESCENT = -250
# Glyphs are drawn around this centre line, a little above the middle of a capital.
MID = 330
SIZE = 1000  # advance of a square glyph

# Controller buttons by SDL button index, in the order the input code lists them.
BUTTONS = [
    (0x21A7, "face", "A"), (0x21A6, "face", "B"), (0x21A4, "face", "X"), (0x21A5, "face", "Y"),
    (0x21FA, "back", None), (0x21F9, "guide", None), (0x21FB, "start", None),
    (0x21BA, "stick_press", "L"), (0x21BB, "stick_press", "R"),
    (0x2198, "shoulder", "LB"), (0x2199, "shoulder", "RB"),
    (0x219F, "dpad", "up"), (0x21A1, "dpad", "down"), (0x219E, "dpad", "left"), (0x21A0, "dpad", "right"),
    (0x21E5, "misc", None),
    (0x2276, "paddle", "P1"), (0x2277, "paddle", "P2"), (0x2278, "paddle", "P3"), (0x2279, "paddle", "P4"),
    (0x21E7, "touchpad", None),
]
# Axis directions: sticks (axis 1-4, positive then negative) and triggers (axis 5-6).
AXES = [
    (0x21C0, "stick", ("L", "right")), (0x21BC, "stick", ("L", "left")),
    (0x21C2, "stick", ("L", "down")), (0x21BE, "stick", ("L", "up")),
    (0x21C1, "stick", ("R", "right")), (0x21BD, "stick", ("R", "left")),
    (0x21C3, "stick", ("R", "down")), (0x21BF, "stick", ("R", "up")),
    (0x2196, "trigger", "LT"), (0x21DC, "trigger_released", "LT"),
    (0x2197, "trigger", "RT"), (0x21DD, "trigger_released", "RT"),
]
# Keyboard keys: a key cap with the key's name.
KEYS = [(0xFF21 + i, chr(ord("A") + i)) for i in range(26)]
KEYS += [(0xFF10 + i, str(i)) for i in range(10)]
KEYS += [(0x2460 + i, "F" + str(i + 1)) for i in range(12)]
KEYS += [(0x2429, "Shift"), (0x242B, "Tab"), (0x242C, "Caps"), (0x242D, "Bksp"), (0x242E, "Enter"),
         (0x242F, "Esc"), (0x2430, "PrtSc"), (0x2431, "ScrLk"), (0x2432, "Pause"), (0x2433, "Num"),
         (0x2434, "Ins"), (0x2435, "Home"), (0x2436, "PgUp"), (0x2437, "Del"), (0x2438, "End"),
         (0x2439, "PgDn"), (0x243A, "Space")]
ARROW_KEYS = [(0x23F4, "left"), (0x23F5, "right"), (0x23F6, "up"), (0x23F7, "down")]
# Plain characters copied from the letter font, for the prompts that mix text and glyphs.
PLAIN = [chr(c) for c in range(0x21, 0x7F)]


class Glyph:
    """Contours of one glyph: filled shapes wind clockwise, cut-outs anticlockwise."""

    def __init__(self, width=SIZE):
        self.width = width
        self.pen = TTGlyphPen(None)

    def polygon(self, points, cut=False):
        # Clockwise in y-up coordinates has a negative signed area.
        area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
        if (area > 0) != cut:
            points = list(reversed(points))
        self.pen.moveTo(points[0])
        for p in points[1:]:
            self.pen.lineTo(p)
        self.pen.closePath()

    def curve(self, segments, cut=False):
        """A closed contour of (on_point, off_point or None) pairs, drawn clockwise unless cut."""
        ons = [on for on, _ in segments]
        area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ons, ons[1:] + ons[:1]))
        if (area > 0) != cut:
            # Reverse: each off point belongs between its on point and the next one.
            n = len(segments)
            segments = [(segments[(n - i) % n][0], segments[(n - i - 1) % n][1]) for i in range(n)]
        self.pen.moveTo(segments[0][0])
        for i in range(len(segments)):
            nxt = segments[(i + 1) % len(segments)][0]
            off = segments[i][1]
            if off is None:
                self.pen.lineTo(nxt)
            else:
                self.pen.qCurveTo(off, nxt)
        self.pen.closePath()

    def circle(self, cx, cy, r, cut=False):
        k = r / math.cos(math.pi / 8)
        segments = []
        for i in range(8):
            a = i * math.pi / 4
            b = a + math.pi / 8
            segments.append(((round(cx + r * math.cos(a)), round(cy + r * math.sin(a))),
                             (round(cx + k * math.cos(b)), round(cy + k * math.sin(b)))))
        self.curve(segments, cut)

    def ring(self, cx, cy, r, thickness, cut=False):
        self.circle(cx, cy, r, cut)
        self.circle(cx, cy, r - thickness, not cut)

    def rounded_rect(self, x0, y0, x1, y1, r, cut=False):
        r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
        if r <= 0:
            self.polygon([(x0, y0), (x0, y1), (x1, y1), (x1, y0)], cut)
            return
        pts = [
            ((x0 + r, y0), None), ((x1 - r, y0), (x1, y0)), ((x1, y0 + r), None), ((x1, y1 - r), (x1, y1)),
            ((x1 - r, y1), None), ((x0 + r, y1), (x0, y1)), ((x0, y1 - r), None), ((x0, y0 + r), (x0, y0)),
        ]
        # Drop repeated points where a side has no straight part.
        segments = []
        for on, off in pts:
            on = (round(on[0]), round(on[1]))
            off = None if off is None else (round(off[0]), round(off[1]))
            if segments and segments[-1][0] == on and segments[-1][1] is None:
                segments[-1] = (on, off)
            else:
                segments.append((on, off))
        if segments[0][0] == segments[-1][0]:
            segments.pop()
        self.curve(segments, cut)

    def rounded_frame(self, x0, y0, x1, y1, r, thickness, cut=False):
        self.rounded_rect(x0, y0, x1, y1, r, cut)
        t = thickness
        self.rounded_rect(x0 + t, y0 + t, x1 - t, y1 - t, max(0, r - t), not cut)

    def triangle(self, cx, cy, size, direction, cut=False):
        """An arrowhead centred on (cx, cy) pointing up, down, left or right."""
        h = size * 0.5
        shapes = {
            "up": [(cx - h, cy - h * 0.8), (cx, cy + h * 0.9), (cx + h, cy - h * 0.8)],
            "down": [(cx - h, cy + h * 0.8), (cx + h, cy + h * 0.8), (cx, cy - h * 0.9)],
            "left": [(cx + h * 0.8, cy - h), (cx - h * 0.9, cy), (cx + h * 0.8, cy + h)],
            "right": [(cx - h * 0.8, cy - h), (cx - h * 0.8, cy + h), (cx + h * 0.9, cy)],
        }
        self.polygon([(round(x), round(y)) for x, y in shapes[direction]], cut)

    def glyph(self):
        return self.pen.glyph()


class Letters:
    """Outlines of the letter font's characters, placed and scaled into our glyphs."""

    def __init__(self, path):
        self.font = TTFont(path)
        self.cmap = self.font.getBestCmap()
        self.glyphs = self.font.getGlyphSet()
        self.scale = UPM / self.font["head"].unitsPerEm
        self.cap_height = self._bounds("H")[3]

    def _bounds(self, ch):
        pen = BoundsPen(self.glyphs)
        self.glyphs[self.cmap[ord(ch)]].draw(pen)
        return pen.bounds or (0, 0, 0, 0)

    def advance(self, ch):
        return self.font["hmtx"][self.cmap[ord(ch)]][0]

    def text_width(self, text):
        return sum(self.advance(ch) for ch in text)

    def draw_text(self, glyph, text, cx, cy, cap, max_width, cut):
        """The text centred on (cx, cy) with capitals cap units tall, narrowed to max_width."""
        s = cap / self.cap_height
        s = min(s, max_width / max(1, self.text_width(text)))
        x = cx - self.text_width(text) * s / 2
        y = cy - self.cap_height * s / 2
        for ch in text:
            pen = TransformPen(glyph.pen, (s, 0, 0, s, x, y))
            # The letter font's outer contours are clockwise: reversed, they cut.
            self._draw(ch, ReverseContourPen(pen) if cut else pen)
            x += self.advance(ch) * s

    def copy(self, ch):
        """The character as it is in the letter font, scaled to our em."""
        glyph = Glyph(round(self.advance(ch) * self.scale))
        self._draw(ch, TransformPen(glyph.pen, (self.scale, 0, 0, self.scale, 0, 0)))
        return glyph

    def _draw(self, ch, pen):
        # Composite glyphs are drawn as their parts' outlines: this font has no such parts.
        recording = DecomposingRecordingPen(self.glyphs)
        self.glyphs[self.cmap[ord(ch)]].draw(recording)
        recording.replay(pen)


def face_button(letters, label):
    g = Glyph()
    g.circle(500, MID, 440)
    letters.draw_text(g, label, 500, MID, 420, 560, cut=True)
    return g


def back_button(_letters, _label):
    # Two overlapping windows, the view button's usual picture, cut from a disc.
    g = Glyph()
    g.circle(500, MID, 440)
    g.rounded_frame(280, MID - 60, 600, MID + 160, 30, 60, cut=True)
    g.rounded_rect(400, MID - 200, 720, MID + 20, 30, cut=True)
    g.rounded_rect(460, MID - 140, 660, MID - 40, 10)
    return g


def guide_button(_letters, _label):
    g = Glyph()
    g.circle(500, MID, 440)
    g.ring(500, MID, 300, 80, cut=True)
    g.circle(500, MID, 110, cut=True)
    return g


def start_button(_letters, _label):
    # Three bars: the menu button's usual picture.
    g = Glyph()
    g.circle(500, MID, 440)
    for dy in (-150, 0, 150):
        g.rounded_rect(290, MID + dy - 45, 710, MID + dy + 45, 40, cut=True)
    return g


def stick_press(letters, label):
    g = Glyph()
    g.ring(500, MID, 460, 70)
    g.circle(500, MID, 330)
    letters.draw_text(g, label, 500, MID, 300, 360, cut=True)
    return g


def shoulder(letters, label):
    g = Glyph(1300)
    left = label.startswith("L")
    # A bumper: flat bottom, rounded top, higher at its outer end.
    x0, x1 = 60, 1240
    low, high = MID - 230, MID + 230
    if left:
        g.curve([((x0, low), None), ((x1, low), None), ((x1, MID + 120), (x1, high)), ((x1 - 200, high), None),
                 ((x0 + 300, high), (x0, high)), ((x0, low + 260), None)])
    else:
        g.curve([((x0, low), None), ((x1, low), None), ((x1, low + 260), (x1, high)), ((x1 - 300, high), None),
                 ((x0 + 200, high), (x0, high)), ((x0, MID + 120), None)])
    letters.draw_text(g, label, 650, MID - 20, 280, 700, cut=True)
    return g


def trigger(letters, label, released=False):
    g = Glyph()
    # A trigger plate: tall, its top rounded.
    x0, x1, y0, y1 = 170, 830, MID - 440, MID + 440
    if released:
        g.rounded_frame(x0, y0, x1, y1, 250, 70)
        letters.draw_text(g, label, 500, MID - 40, 250, 480, cut=False)
    else:
        g.rounded_rect(x0, y0, x1, y1, 250)
        letters.draw_text(g, label, 500, MID - 40, 250, 480, cut=True)
    return g


def dpad(_letters, direction):
    g = Glyph()
    arm = 150  # half the arm's width
    reach = 450
    cx, cy = 500, MID
    cross = [(cx - arm, cy + reach), (cx + arm, cy + reach), (cx + arm, cy + arm), (cx + reach, cy + arm),
             (cx + reach, cy - arm), (cx + arm, cy - arm), (cx + arm, cy - reach), (cx - arm, cy - reach),
             (cx - arm, cy - arm), (cx - reach, cy - arm), (cx - reach, cy + arm), (cx - arm, cy + arm)]
    t = 60
    inner = [(cx - arm + t, cy + reach - t), (cx + arm - t, cy + reach - t), (cx + arm - t, cy + arm - t),
             (cx + reach - t, cy + arm - t), (cx + reach - t, cy - arm + t), (cx + arm - t, cy - arm + t),
             (cx + arm - t, cy - reach + t), (cx - arm + t, cy - reach + t), (cx - arm + t, cy - arm + t),
             (cx - reach + t, cy - arm + t), (cx - reach + t, cy + arm - t), (cx - arm + t, cy + arm - t)]
    g.polygon(cross)
    g.polygon(inner, cut=True)
    pressed = {
        "up": (cx - arm, cy + arm - t, cx + arm, cy + reach),
        "down": (cx - arm, cy - reach, cx + arm, cy - arm + t),
        "left": (cx - reach, cy - arm, cx - arm + t, cy + arm),
        "right": (cx + arm - t, cy - arm, cx + reach, cy + arm),
    }[direction]
    x0, y0, x1, y1 = pressed
    g.polygon([(x0, y0), (x0, y1), (x1, y1), (x1, y0)])
    return g


def misc_button(_letters, _label):
    # The capture button: a rounded square with a dot.
    g = Glyph()
    g.rounded_rect(110, MID - 390, 890, MID + 390, 160)
    g.circle(500, MID, 190, cut=True)
    return g


def paddle(letters, label):
    g = Glyph()
    g.rounded_rect(130, MID - 440, 870, MID + 440, 370)
    letters.draw_text(g, label, 500, MID, 260, 520, cut=True)
    return g


def touchpad(_letters, _label):
    g = Glyph(1300)
    g.rounded_frame(60, MID - 330, 1240, MID + 330, 140, 70)
    g.circle(650, MID, 90)
    return g


def stick(letters, which, direction):
    g = Glyph()
    offsets = {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}
    dx, dy = offsets[direction]
    # The stick's cap, pushed a little toward the direction, and an arrow beyond it.
    cx, cy = 500 - dx * 90, MID - dy * 90
    g.circle(cx, cy, 300)
    letters.draw_text(g, which, cx, cy, 280, 300, cut=True)
    g.triangle(cx + dx * 390, cy + dy * 390, 230, direction)
    return g


def key_cap(letters, label):
    text_width = letters.text_width(label) * 400 / letters.cap_height
    width = max(SIZE, round(text_width + 360))
    g = Glyph(width)
    g.rounded_frame(40, MID - 420, width - 40, MID + 420, 140, 70)
    letters.draw_text(g, label, width / 2, MID, 400, width - 260, cut=False)
    return g


def arrow_key(_letters, direction):
    g = Glyph()
    g.rounded_frame(40, MID - 420, 960, MID + 420, 140, 70)
    g.triangle(500, MID, 380, direction)
    return g


def build(letter_font, out_path):
    letters = Letters(letter_font)
    drawers = {
        "face": face_button, "back": back_button, "guide": guide_button, "start": start_button,
        "stick_press": stick_press, "shoulder": shoulder, "dpad": dpad, "misc": misc_button, "paddle": paddle,
        "touchpad": touchpad,
    }
    glyphs = {".notdef": Glyph(600), "space": Glyph(300)}
    cmap = {0x20: "space"}

    def add(cp, glyph):
        name = "uni%04X" % cp
        glyphs[name] = glyph
        cmap[cp] = name

    g = glyphs[".notdef"]
    g.rounded_frame(60, -100, 540, 800, 0, 60)
    for cp, kind, arg in BUTTONS:
        add(cp, drawers[kind](letters, arg))
    for cp, kind, arg in AXES:
        if kind == "stick":
            add(cp, stick(letters, *arg))
        else:
            add(cp, trigger(letters, arg, released=(kind == "trigger_released")))
    for cp, label in KEYS:
        add(cp, key_cap(letters, label))
    for cp, direction in ARROW_KEYS:
        add(cp, arrow_key(letters, direction))
    for ch in PLAIN:
        add(ord(ch), letters.copy(ch))

    order = list(glyphs)
    built = {name: glyph.glyph() for name, glyph in glyphs.items()}
    metrics = {}
    for name, glyph in glyphs.items():
        built[name].recalcBounds(None)
        metrics[name] = (glyph.width, getattr(built[name], "xMin", 0))

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(built)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    source = letters.font["name"]
    notice = source.getDebugName(0) or ""
    licence = source.getDebugName(13) or ""
    fb.setupNameTable({
        "copyright": "Controller and key drawings made for this program. Letters and digits from "
                     "DejaVu Sans Bold: " + notice,
        "familyName": "promptfont",
        "styleName": "Regular",
        "uniqueFontIdentifier": "promptfont-regular",
        "fullName": "promptfont Regular",
        "psName": "promptfont-Regular",
        "version": "Version 1.0",
        "licenseDescription": licence,
    })
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=-DESCENT, achVendID="TMSL")
    fb.setupPost()
    fb.setupHead(unitsPerEm=UPM)

    temporary = out_path + ".tmp"
    fb.font.save(temporary)
    os.replace(temporary, out_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--letters", required=True, help="TrueType font whose letters and digits the glyphs use")
    parser.add_argument("out", help="path of the font file to write")
    args = parser.parse_args()
    out_dir = os.path.dirname(args.out)
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)
    build(args.letters, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
