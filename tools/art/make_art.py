#!/usr/bin/python3
"""Draws the client's pictures: the application icon, the toolbar grid, the
transfer-list and account-tab images, and the installer's side pictures.

Every picture is drawn from shapes on a design grid, rendered eight times
larger and reduced by area averaging, so edges are smooth at every size. Each
bitmap comes in three sizes, for 100 %, 150 % and 200 % display scaling:

    name            100 %          150 %          200 %
    toolbar         32 px cells    48 px cells    64 px cells   (four-state grid)
    transfers       16 px          24 px          32 px         (six images in a row)
    tabs            16 px          24 px          32 px         (three images in a row)

Usage: make_art.py OUT_DIR [--preview]

Writes toolbar.bmp, toolbar_150.bmp, toolbar_200.bmp, transfers*.bmp,
tabs*.bmp, brevlin.ico, installer_wizard.bmp, installer_header.bmp, and with
--preview a PNG of each next to it, for looking at them.
"""
import io
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

SS = 8  # supersampling factor

# Colours (flat palette).
BLUE = (26, 115, 232)
BLUE_DARK = (21, 88, 176)
BLUE_LIGHT = (138, 190, 255)
GREEN = (30, 142, 62)
TEAL = (0, 137, 123)
AMBER = (242, 153, 0)
RED = (217, 48, 37)
SLATE = (84, 96, 112)
GREY = (138, 145, 156)
WHITE = (255, 255, 255)
INK = (51, 60, 72)

# Toolbar cell backgrounds: white bar; hot and pressed get a rounded plate.
BAR = (255, 255, 255)
HOT_FILL, HOT_LINE = (229, 241, 251), (204, 228, 247)
PRESSED_FILL, PRESSED_LINE = (204, 228, 247), (153, 201, 239)

# Key colours of the image lists (pixels of exactly this colour are see-through).
TRANSFERS_KEY = (255, 255, 255)
TABS_KEY = (248, 248, 248)


# --- drawing on a design grid -------------------------------------------------

class Pen:
    """Draws on an RGBA layer in design units; `unit` pixels per unit."""

    def __init__(self, layer, unit, ox=0.0, oy=0.0):
        self.d = ImageDraw.Draw(layer)
        self.u = unit
        self.ox, self.oy = ox, oy

    def p(self, x, y):
        return (self.ox + x * self.u, self.oy + y * self.u)

    def box(self, x0, y0, x1, y1):
        a, b = self.p(x0, y0), self.p(x1, y1)
        return [a[0], a[1], b[0] - 1, b[1] - 1]

    def rect(self, x0, y0, x1, y1, fill, r=0.0):
        if r > 0:
            self.d.rounded_rectangle(self.box(x0, y0, x1, y1), radius=r * self.u, fill=fill)
        else:
            self.d.rectangle(self.box(x0, y0, x1, y1), fill=fill)

    def ring(self, x0, y0, x1, y1, fill, width, r=0.0):
        self.d.rounded_rectangle(self.box(x0, y0, x1, y1), radius=r * self.u, outline=fill,
                                 width=max(1, round(width * self.u)))

    def circle(self, cx, cy, r, fill):
        self.d.ellipse(self.box(cx - r, cy - r, cx + r, cy + r), fill=fill)

    def circle_line(self, cx, cy, r, fill, width):
        self.d.ellipse(self.box(cx - r, cy - r, cx + r, cy + r), outline=fill,
                       width=max(1, round(width * self.u)))

    def poly(self, pts, fill):
        self.d.polygon([self.p(x, y) for x, y in pts], fill=fill)

    def line(self, pts, fill, width, caps=True):
        w = width * self.u
        self.d.line([self.p(x, y) for x, y in pts], fill=fill, width=max(1, round(w)), joint="curve")
        if caps:
            for x, y in (pts[0], pts[-1]):
                self.circle(x, y, width / 2, fill)

    def arc(self, cx, cy, r, start, end, fill, width):
        self.d.arc(self.box(cx - r, cy - r, cx + r, cy + r), start, end, fill=fill,
                   width=max(1, round(width * self.u)))

    def pie(self, cx, cy, r, start, end, fill):
        self.d.pieslice(self.box(cx - r, cy - r, cx + r, cy + r), start, end, fill=fill)


def render(size, grid, draw, pad=0.0):
    """An RGBA image of size x size pixels; `draw(pen)` works on a grid of
    `grid` units, inset by `pad` units on every side."""
    big = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    unit = size * SS / (grid + 2 * pad)
    draw(Pen(big, unit, pad * unit, pad * unit))
    return big.reduce(SS)


# --- glyphs on a 24-unit grid (toolbar) ----------------------------------------

def arrow_down(p, color, cx=12, top=2.5, bottom=15, shaft=3.4, head=7.5):
    p.rect(cx - shaft / 2, top, cx + shaft / 2, bottom - 4, color, r=shaft / 2)
    p.poly([(cx - head, bottom - 6.5), (cx + head, bottom - 6.5), (cx, bottom + 1.2)], color)


def arrow_up(p, color, cx=12, top=2.5, bottom=15, shaft=3.4, head=7.5):
    p.rect(cx - shaft / 2, top + 5, cx + shaft / 2, bottom, color, r=shaft / 2)
    p.poly([(cx - head, top + 7.5), (cx + head, top + 7.5), (cx, top - 1.2)], color)


def tray(p, color):
    # An open tray: base and two low walls.
    p.line([(3.5, 15.5), (3.5, 20.5), (20.5, 20.5), (20.5, 15.5)], color, 2.6)


def g_download(p):
    arrow_down(p, BLUE)
    tray(p, INK)


def g_upload(p):
    arrow_up(p, TEAL, top=3, bottom=16)
    tray(p, INK)


def g_settings(p, color=SLATE):
    import math
    cx = cy = 12
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        for da, r in ((-13, 10.2), (13, 10.2)):
            teeth.append((cx + r * math.cos(a + math.radians(da)), cy + r * math.sin(a + math.radians(da))))
        b = math.radians(i * 45 + 22.5)
        for da, r in ((-9, 7.6), (9, 7.6)):
            teeth.append((cx + r * math.cos(b + math.radians(da)), cy + r * math.sin(b + math.radians(da))))
    p.poly(teeth, color)
    p.circle(cx, cy, 7.7, color)
    p.circle(cx, cy, 3.4, WHITE)


def g_accounts(p):
    p.circle(12, 7.6, 4.6, BLUE)
    p.pie(12, 21.5, 8.6, 180, 360, BLUE)
    p.rect(3.4, 21.4, 20.6, 21.6, BLUE)


def g_menu(p):
    for y in (5.5, 12, 18.5):
        p.line([(4, y), (20, y)], INK, 2.8)


def g_lite(p):
    # A window whose side panel is folded away: frame, title strip, one pane.
    p.ring(2.5, 3.5, 21.5, 20.5, SLATE, 2.2, r=2.5)
    p.rect(2.5, 3.5, 21.5, 8, SLATE, r=2.5)
    p.rect(2.5, 6, 21.5, 8, SLATE)
    p.rect(6, 11, 18, 13.2, BLUE, r=1)
    p.rect(6, 15, 14.5, 17.2, BLUE, r=1)


def g_help(p):
    p.circle(12, 12, 10, BLUE)
    p.arc(12, 9.4, 3.6, 180, 400, WHITE, 2.6)
    p.line([(14.6, 11.9), (12, 13.6), (12, 14.6)], WHITE, 2.6)
    p.circle(12, 18.2, 1.65, WHITE)


def g_resume(p):
    p.poly([(6.5, 3.5), (20.5, 12), (6.5, 20.5)], GREEN)
    p.line([(6.5, 3.5), (20.5, 12), (6.5, 20.5), (6.5, 3.5)], GREEN, 2.2, caps=False)


def g_remove(p):
    # A waste bin: lid, handle, body with two grooves.
    p.rect(3.5, 5, 20.5, 7.5, RED, r=1.2)
    p.rect(9, 2.5, 15, 5.5, RED, r=1.2)
    p.rect(10.6, 3.8, 13.4, 5.2, WHITE)
    p.poly([(5.2, 8.8), (18.8, 8.8), (17.6, 21.5), (6.4, 21.5)], RED)
    for x in (9.6, 14.4):
        p.rect(x - 0.8, 11.5, x + 0.8, 18.8, WHITE, r=0.8)


def g_pause(p):
    p.rect(5.5, 4, 10.5, 20, AMBER, r=1.6)
    p.rect(13.5, 4, 18.5, 20, AMBER, r=1.6)


# Toolbar images by index: 0 download dialog, 1 upload, 2 settings, 3 accounts,
# 4 main menu, 5 lite mode, 6 help, 7 resume, 8 remove, 9 pause.
TOOLBAR = [g_download, g_upload, g_settings, g_accounts, g_menu, g_lite, g_help, g_resume, g_remove,
           g_pause]


def disabled(img):
    """Grey, faded copy of an RGBA glyph."""
    g = img.convert("LA")
    r = Image.new("RGBA", img.size)
    px, out = g.load(), r.load()
    for y in range(img.size[1]):
        for x in range(img.size[0]):
            lum, a = px[x, y]
            v = 150 + lum * 60 // 255
            out[x, y] = (v, v, v, a * 2 // 3)
    return r


def plate(size, fill, line):
    """The rounded plate behind a hot or pressed button, on the bar colour."""
    big = Image.new("RGBA", (size * SS, size * SS), BAR + (255,))
    d = ImageDraw.Draw(big)
    inset = size * SS * 0.03
    d.rounded_rectangle([inset, inset, size * SS - inset - 1, size * SS - inset - 1],
                        radius=size * SS * 0.14, fill=line)
    w = max(SS, round(size * SS / 32))
    d.rounded_rectangle([inset + w, inset + w, size * SS - inset - w - 1, size * SS - inset - w - 1],
                        radius=size * SS * 0.14 - w, fill=fill)
    return big.reduce(SS)


def toolbar(cell):
    """The four-state grid: one row per image; columns normal, pressed, hot,
    disabled; opaque, on the bar's white."""
    glyph_box = round(cell * 0.75)
    off = (cell - glyph_box) // 2
    shift = max(1, cell // 32)
    sheet = Image.new("RGB", (cell * 4, cell * len(TOOLBAR)), BAR)
    for row, g in enumerate(TOOLBAR):
        glyph = render(glyph_box, 24, g)
        y = row * cell
        states = [
            (Image.new("RGBA", (cell, cell), BAR + (255,)), glyph, 0),
            (plate(cell, PRESSED_FILL, PRESSED_LINE), glyph, shift),
            (plate(cell, HOT_FILL, HOT_LINE), glyph, 0),
            (Image.new("RGBA", (cell, cell), BAR + (255,)), disabled(glyph), 0),
        ]
        for col, (back, img, dy) in enumerate(states):
            back.alpha_composite(img, (off, off + dy))
            sheet.paste(back.convert("RGB"), (col * cell, y))
    return sheet


# --- 16-unit glyphs (lists and tabs) -------------------------------------------

def disc(p, color):
    p.circle(8, 8, 7.2, color)


def t_download(p):
    disc(p, BLUE)
    p.rect(7, 3.6, 9, 9, WHITE, r=0.5)
    p.poly([(4.2, 7.8), (11.8, 7.8), (8, 12.2)], WHITE)


def t_upload(p):
    disc(p, TEAL)
    p.rect(7, 7, 9, 12.4, WHITE, r=0.5)
    p.poly([(4.2, 8.2), (11.8, 8.2), (8, 3.8)], WHITE)


def t_finished(p):
    disc(p, GREEN)
    p.line([(4.6, 8.3), (7, 10.6), (11.4, 5.8)], WHITE, 1.8)


def t_paused(p):
    disc(p, AMBER)
    p.rect(5, 4.5, 7, 11.5, WHITE, r=0.4)
    p.rect(9, 4.5, 11, 11.5, WHITE, r=0.4)


def t_failed(p):
    disc(p, RED)
    p.line([(5.4, 5.4), (10.6, 10.6)], WHITE, 1.8)
    p.line([(10.6, 5.4), (5.4, 10.6)], WHITE, 1.8)


def t_fullview(p):
    # The extra row of the compact view: a two-pane window.
    p.rect(1, 2, 15, 14, SLATE, r=1.6)
    p.rect(2.2, 4.6, 13.8, 12.8, (255, 255, 254), r=0.6)
    p.rect(2.2, 4.6, 6.4, 12.8, BLUE_LIGHT, r=0.6)
    p.rect(5.6, 4.6, 6.4, 12.8, BLUE_LIGHT)


# Transfer images by row kind: 0 download, 1 upload, 2 finished download,
# 3 paused, 4 failed, 5 the compact view's extra row.
TRANSFERS = [t_download, t_upload, t_finished, t_paused, t_failed, t_fullview]


def person(p, color):
    p.circle(7, 4.6, 3.1, color)
    p.pie(7, 15.2, 6.2, 180, 360, color)


def a_state(color, hollow=False):
    def draw(p):
        person(p, GREY if hollow else BLUE)
        p.circle(12, 12, 3.9, (255, 255, 254))
        if hollow:
            p.circle_line(12, 12, 2.6, color, 1.2)
        else:
            p.circle(12, 12, 3.0, color)
    return draw


# Tab images by account state: 0 not connected or failed, 1 connecting, 2 connected.
TABS = [a_state(GREY, hollow=True), a_state(AMBER), a_state(GREEN)]


def strip(images, size, key):
    """The images side by side, flattened over the key colour, with alpha.

    Pixels that no glyph covers get exactly the key colour (the list
    controls mask it); edge pixels carry their colour blended over the key,
    so they look right both masked and alpha-blended."""
    sheet = Image.new("RGBA", (size * len(images), size), key + (0,))
    for i, g in enumerate(images):
        img = render(size, 16, g)
        back = Image.new("RGBA", (size, size), key + (255,))
        back.alpha_composite(img)
        alpha = img.getchannel("A")
        cell = back.convert("RGB")
        cell.putalpha(alpha)
        px = cell.load()
        for y in range(size):
            for x in range(size):
                r, gg, b, a = px[x, y]
                if a == 0:
                    px[x, y] = key + (0,)
                elif (r, gg, b) == key:  # a covered pixel must not read as see-through
                    px[x, y] = (r, gg, b - 1 if b else 1, a)
        sheet.paste(cell, (i * size, 0))
    return sheet


# --- application icon ------------------------------------------------------------

def app_icon(p):
    """Blue rounded square with a down and an up arrow (downloads and
    uploads); drawn on a 16-unit grid."""
    p.rect(0.5, 0.5, 15.5, 15.5, BLUE, r=3.4)
    p.rect(0.5, 8, 15.5, 15.5, BLUE_DARK, r=3.4)
    p.rect(0.5, 8, 15.5, 11, BLUE_DARK)
    p.rect(0.5, 7.4, 15.5, 9.6, BLUE)
    # down arrow, white
    p.rect(4.45, 3.2, 6.55, 9.5, WHITE, r=1.0)
    p.poly([(2.4, 8.2), (8.6, 8.2), (5.5, 12.6)], WHITE)
    # up arrow, light blue
    p.rect(9.45, 6.5, 11.55, 12.8, BLUE_LIGHT, r=1.0)
    p.poly([(7.4, 7.8), (13.6, 7.8), (10.5, 3.4)], BLUE_LIGHT)


ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def icon_image(size):
    return render(size, 16, app_icon)


def ico_bytes(images):
    """An .ico file: 32-bit DIB entries up to 64 px, a PNG entry for 256 px."""
    entries = []
    for img in images:
        w, h = img.size
        if w >= 256:
            buf = io.BytesIO()
            img.save(buf, "PNG", optimize=True)
            data = buf.getvalue()
        else:
            rows = []
            px = img.load()
            for y in range(h - 1, -1, -1):
                rows.append(b"".join(struct.pack("BBBB", px[x, y][2], px[x, y][1], px[x, y][0], px[x, y][3])
                                     for x in range(w)))
            mask_stride = ((w + 31) // 32) * 4
            mask = bytearray()
            for y in range(h - 1, -1, -1):
                row = bytearray(mask_stride)
                for x in range(w):
                    if px[x, y][3] == 0:
                        row[x // 8] |= 0x80 >> (x % 8)
                mask += row
            header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(rows) * w * 4 + len(mask), 0, 0,
                                 0, 0)
            data = header + b"".join(rows) + bytes(mask)
        entries.append((w, h, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, _, d in entries)


# --- BMP files --------------------------------------------------------------------

def bmp_bytes(img):
    """An uncompressed bottom-up BMP: 24-bit for RGB images, 32-bit (with the
    alpha channel in the fourth byte) for RGBA images."""
    w, h = img.size
    bpp = 32 if img.mode == "RGBA" else 24
    stride = ((w * bpp // 8) + 3) & ~3
    px = img.load()
    body = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            c = px[x, y]
            row += bytes((c[2], c[1], c[0])) + (bytes((c[3],)) if bpp == 32 else b"")
        row += bytes(stride - len(row))
        body += row
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(body), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return head + info + bytes(body)


# --- installer pictures ---------------------------------------------------------

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def font(path, size):
    try:
        return ImageFont.truetype(path, size)
    except OSError:
        return ImageFont.load_default()


def installer_wizard():
    """The welcome and finish pages' side picture (164 x 314): the icon and the
    name on a pale panel with a blue foot."""
    w, h = 164, 314
    base = Image.new("RGBA", (w, h), (243, 247, 252, 255))
    d = ImageDraw.Draw(base)
    d.rectangle([0, h - 6, w, h], fill=BLUE)
    d.line([(w - 1, 0), (w - 1, h)], fill=(222, 230, 240))
    icon = icon_image(88)
    shade = Image.new("RGBA", icon.size, (16, 40, 80, 0))
    shade.putalpha(icon.getchannel("A").point(lambda a: a * 36 // 255))
    base.alpha_composite(shade, ((w - 88) // 2 + 1, 79))
    base.alpha_composite(icon, ((w - 88) // 2, 76))
    f = font(FONT_BOLD, 22)
    text = "Brevlin"
    tw = d.textlength(text, font=f)
    d.text(((w - tw) / 2, 180), text, font=f, fill=INK)
    return base.convert("RGB")


def installer_header():
    """The inner pages' header picture (150 x 57), on the header's white."""
    w, h = 150, 57
    img = Image.new("RGBA", (w, h), WHITE + (255,))
    icon = icon_image(40)
    img.alpha_composite(icon, (w - 40 - 10, (h - 40) // 2))
    return img.convert("RGB")


# --- main -------------------------------------------------------------------------

SCALES = [("", 1), ("_150", 1.5), ("_200", 2)]


def build(out, preview):
    os.makedirs(out, exist_ok=True)
    files = {}
    for suffix, k in SCALES:
        files["toolbar%s.bmp" % suffix] = toolbar(round(32 * k))
        files["transfers%s.bmp" % suffix] = strip(TRANSFERS, round(16 * k), TRANSFERS_KEY)
        files["tabs%s.bmp" % suffix] = strip(TABS, round(16 * k), TABS_KEY)
    files["installer_wizard.bmp"] = installer_wizard()
    files["installer_header.bmp"] = installer_header()
    for name, img in files.items():
        write(os.path.join(out, name), bmp_bytes(img))
        if preview:
            img.save(os.path.join(out, name[:-4] + ".png"))
    icons = [icon_image(s) for s in ICON_SIZES]
    write(os.path.join(out, "brevlin.ico"), ico_bytes(icons))
    if preview:
        sheet = Image.new("RGBA", (sum(ICON_SIZES) + 10 * len(ICON_SIZES), 256), (255, 255, 255, 255))
        x = 0
        for img in icons:
            sheet.alpha_composite(img, (x, 256 - img.size[1]))
            x += img.size[0] + 10
        sheet.save(os.path.join(out, "brevlin_icon.png"))


def write(path, data):
    """Writes only when the content changed, so the build does not redo the
    resource libraries for nothing."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    if not argv or argv[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    build(argv[0], "--preview" in argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
