#!/usr/bin/python3
"""Makes the fixed page assets: the two "Benzin" WOFF faces (from Debian's DejaVu Sans,
renamed as its licence requires for modified copies, subset to Latin), the maker's marks
and the tool icons. Run once after changing the artwork; the outputs are committed.

Needs Debian's python3-fonttools, python3-pil and fonts-dejavu-core.
"""
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont
from PIL import Image, ImageDraw, ImageFont

ROOT = Path(__file__).resolve().parent.parent
ASSETS = ROOT / "web" / "assets"
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
WHITE = (255, 255, 255, 255)
DARK = (28, 28, 30, 255)


def make_font(src: str, out: str, weight: int, style: str) -> None:
    font = TTFont(DEJAVU / src)
    options = subset.Options()
    options.flavor = "woff"
    options.layout_features = ["kern", "liga"]
    options.name_IDs = []  # names are rewritten below
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(unicodes=list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + [0x2013, 0x2014, 0x2018, 0x2019,
                 0x201C, 0x201D, 0x201E, 0x2026, 0x20AC, 0x2022, 0x203A, 0x2039, 0x266A, 0x00B7])
    sub.subset(font)
    names = font["name"]
    names.names = []
    for nid, text in {0: "Copyright (c) 2003 Bitstream, Inc.; DejaVu changes are in the public domain.",
                      1: "Benzin", 2: style, 3: f"Benzin {style}", 4: f"Benzin {style}",
                      5: "Version 1.0", 6: f"Benzin-{style}",
                      13: "Derived from DejaVu Sans; see benzin-LICENSE.txt."}.items():
        names.setName(text, nid, 3, 1, 0x409)
        names.setName(text, nid, 1, 0, 0)
    font["OS/2"].usWeightClass = weight
    font.flavor = "woff"
    font.save(ASSETS / out)


def text_mark(size, text, colour, font_px):
    img = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(str(DEJAVU / "DejaVuSans-Bold.ttf"), font_px)
    box = draw.textbbox((0, 0), text, font=font)
    x = (size[0] - (box[2] - box[0])) / 2 - box[0]
    y = (size[1] - (box[3] - box[1])) / 2 - box[1]
    draw.text((x, y), text, font=font, fill=colour)
    return img


def sign_mark(colour):
    # An orbit around a dot: the sign that stands for the maker when the word mark turns.
    scale = 4
    w, h = 291 * scale, 64 * scale
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    cx, cy = w // 2, h // 2
    draw.ellipse((cx - 118 * scale, cy - 22 * scale, cx + 118 * scale, cy + 22 * scale), outline=colour, width=6 * scale)
    draw.ellipse((cx - 26 * scale, cy - 26 * scale, cx + 26 * scale, cy + 26 * scale), fill=colour)
    return img.resize((291, 64), Image.LANCZOS)


def tool_icon(px):
    scale = 2
    s = px * scale
    grad = Image.new("RGBA", (s, s))
    top, bottom = (180, 138, 247), (143, 91, 234)
    for y in range(s):
        t = y / (s - 1)
        grad.paste(tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,), (0, y, s, y + 1))
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, s - 1, s - 1), radius=int(s * 0.225), fill=255)
    icon = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    icon.paste(grad, (0, 0), mask)
    draw = ImageDraw.Draw(icon)
    # two subtitle lines on a dark screen
    draw.rounded_rectangle((s * 0.16, s * 0.2, s * 0.84, s * 0.8), radius=int(s * 0.08), fill=(28, 28, 30, 235))
    draw.rounded_rectangle((s * 0.26, s * 0.56, s * 0.74, s * 0.63), radius=int(s * 0.03), fill=WHITE)
    draw.rounded_rectangle((s * 0.34, s * 0.67, s * 0.66, s * 0.73), radius=int(s * 0.03), fill=(212, 181, 254, 255))
    draw.polygon([(s * 0.45, s * 0.33), (s * 0.45, s * 0.47), (s * 0.57, s * 0.40)], fill=WHITE)
    return icon.resize((px, px), Image.LANCZOS)


def main():
    make_font("DejaVuSans.ttf", "benzin-400.woff", 400, "Regular")
    make_font("DejaVuSans-Bold.ttf", "benzin-800.woff", 800, "Heavy")
    for colour, name in ((WHITE, "white"), (DARK, "dark")):
        text_mark((400, 81), "ORBIKON", colour, 60).save(ASSETS / f"logo-word-{name}.png", optimize=True)
        sign_mark(colour).save(ASSETS / f"logo-mark-{name}.png", optimize=True)
    (ASSETS / "appicons").mkdir(exist_ok=True)
    for px in (180, 512):
        tool_icon(px).save(ASSETS / "appicons" / f"vexlo-subtitle-{px}.png", optimize=True)


if __name__ == "__main__":
    main()
