#!/usr/bin/python3
"""Builds the TallyNum faces from the committed Poppins faces.

TallyNum is Poppins's ten digits and nothing else, each digit given the advance
width of the widest one and centred in it, so a running clock keeps its width
from one second to the next while it still looks like the rest of the text.
The vertical metrics (hhea, OS/2, unitsPerEm) are Poppins's own, so mixing the
two faces on one line does not move the baseline or change the line height.
Kerning and alternates are dropped: they would make the width of a number
depend on its neighbouring digits again.

Needs Debian's python3-fonttools. Run it from anywhere:

    scripts/make-tallynum.py            # rewrites qml/fonts/tallynum_*.ttf
    scripts/make-tallynum.py --check    # exit 1 when a committed face is stale

The output is byte-for-byte reproducible (no timestamp is written).
"""

import argparse
import io
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

WEIGHTS = ("light", "regular", "medium", "semibold")
DIGITS = range(0x30, 0x3A)
SOURCE_FAMILY = "Poppins"
FAMILY = "TallyNum"
# Family, full name, PostScript name, typographic family.
RENAMED_NAME_IDS = (1, 4, 6, 16)
UNIQUE_ID, VERSION, POSTSCRIPT_NAME = 3, 5, 6
# Sample text, and the names of the stylistic sets that are dropped with GSUB.
DROPPED_NAME_IDS = {19}
FIRST_FEATURE_NAME_ID = 256
DESCRIPTION = ("Digits of Poppins at one common width, for clocks and durations "
               "that must not change width as they count.")

FONT_DIR = pathlib.Path(__file__).resolve().parent.parent / "qml" / "fonts"


def digits_only(font):
    options = subset.Options()
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_outline = True
    options.glyph_names = True
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=list(DIGITS))
    subsetter.subset(font)


def equalise_digits(font):
    cmap = font.getBestCmap()
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    names = [cmap[code] for code in DIGITS]
    width = max(hmtx[name][0] for name in names)
    for name in names:
        advance, lsb = hmtx[name]
        shift = (width - advance) // 2
        glyph = glyf[name]
        if glyph.isComposite():
            for component in glyph.components:
                component.x += shift
        elif glyph.numberOfContours > 0:
            glyph.coordinates.translate((shift, 0))
        if glyph.numberOfContours != 0:
            glyph.recalcBounds(glyf)
            lsb = glyph.xMin
        hmtx[name] = (width, lsb)
    return width


def rename(font):
    table = font["name"]
    table.names = [record for record in table.names
                   if record.nameID not in DROPPED_NAME_IDS and record.nameID < FIRST_FEATURE_NAME_ID]
    for record in table.names:
        if record.nameID in RENAMED_NAME_IDS:
            text = record.toUnicode().replace(SOURCE_FAMILY, FAMILY)
            record.string = text
    for record in [r for r in table.names if r.nameID == 1]:
        table.setName(DESCRIPTION, 10, record.platformID, record.platEncID, record.langID)
        # Our own unique id: the source's names its foundry, which did not make this face.
        unique = "%s;%s" % (table.getName(POSTSCRIPT_NAME, record.platformID, record.platEncID, record.langID),
                            table.getName(VERSION, record.platformID, record.platEncID, record.langID))
        table.setName(unique, UNIQUE_ID, record.platformID, record.platEncID, record.langID)
    names = {record.nameID: record.toUnicode() for record in table.names if record.platformID == 3}
    if SOURCE_FAMILY in names.get(1, "") or not names.get(1, "").startswith(FAMILY):
        raise SystemExit("unexpected name table: family is %r" % names.get(1))


def build(weight):
    source = FONT_DIR / ("poppins_%s.ttf" % weight)
    font = TTFont(str(source), recalcTimestamp=False)
    digits_only(font)
    width = equalise_digits(font)
    rename(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue(), width


def main():
    parser = argparse.ArgumentParser(description="Build the TallyNum faces from Poppins.")
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed faces instead of writing them")
    args = parser.parse_args()
    stale = []
    for weight in WEIGHTS:
        data, width = build(weight)
        target = FONT_DIR / ("tallynum_%s.ttf" % weight)
        if args.check:
            if not target.exists() or target.read_bytes() != data:
                stale.append(target.name)
            continue
        target.write_bytes(data)
        print("%s: %d bytes, digit width %d" % (target.name, len(data), width))
    if stale:
        print("stale: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
