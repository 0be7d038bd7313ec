#!/usr/bin/env python3
"""Writes invisible_ranges.inc, the table of characters that the tools' text files refuse inside a
line: characters that show as a blank, or as nothing, and are not the blank that parts words.

    tools/lang/make_invisible_ranges.py > tools/lang/invisible_ranges.inc

A developer runs it once, when the Unicode version the table follows should change, and commits
the table beside it; the build does not run it. The rule, by Unicode property, not by a list:

  - format characters, general category Cf (zero-width spaces and joiners, direction marks and
    isolates, the byte-order mark, the soft hyphen, tags, the Arabic letter mark, ...);
  - default-ignorable code points (the derived property Default_Ignorable_Code_Point, written out
    below from its definition, since Python's unicodedata has no derived properties): the Hangul
    fillers, variation selectors, the combining grapheme joiner, ...;
  - space separators (Zs) other than the blank U+0020, and the line and paragraph separators (Zl,
    Zp): no-break, typographic, ideographic spaces;
  - control characters (Cc) beyond ASCII, U+0080-U+009F (the ASCII ones are refused apart);
  - symbols that show as a blank or as nothing although no property says so: the Braille blank
    U+2800, the object replacement character U+FFFC and the null notehead U+1D159.

General categories come from Python's unicodedata (its Unicode version is named in the table)."""

import sys
import unicodedata

# PropList.txt: Other_Default_Ignorable_Code_Point.
OTHER_DEFAULT_IGNORABLE = [
    (0x034F, 0x034F), (0x115F, 0x1160), (0x17B4, 0x17B5), (0x2065, 0x2065), (0x3164, 0x3164),
    (0xFFA0, 0xFFA0), (0xFFF0, 0xFFF8), (0xE0000, 0xE0000), (0xE0002, 0xE001F), (0xE0080, 0xE00FF),
    (0xE01F0, 0xE0FFF),
]
# PropList.txt: Variation_Selector.
VARIATION_SELECTOR = [(0x180B, 0x180D), (0x180F, 0x180F), (0xFE00, 0xFE0F), (0xE0100, 0xE01EF)]
# PropList.txt: White_Space.
WHITE_SPACE = [
    (0x0009, 0x000D), (0x0020, 0x0020), (0x0085, 0x0085), (0x00A0, 0x00A0), (0x1680, 0x1680),
    (0x2000, 0x200A), (0x2028, 0x2029), (0x202F, 0x202F), (0x205F, 0x205F), (0x3000, 0x3000),
]
# PropList.txt: Prepended_Concatenation_Mark.
PREPENDED_CONCATENATION_MARK = [
    (0x0600, 0x0605), (0x06DD, 0x06DD), (0x070F, 0x070F), (0x0890, 0x0891), (0x08E2, 0x08E2),
    (0x110BD, 0x110BD), (0x110CD, 0x110CD),
]
# The interlinear annotation and Egyptian hieroglyph format characters.
VISIBLE_FORMAT = [(0xFFF9, 0xFFFB), (0x13430, 0x1343F)]
BLANK_SYMBOLS = [(0x2800, 0x2800), (0xFFFC, 0xFFFC), (0x1D159, 0x1D159)]

KINDS = {
    "format": "a format character, which shows as nothing",
    "ignorable": "a default-ignorable character, which shows as nothing",
    "space": "a space other than the blank",
    "separator": "a line or paragraph separator",
    "control": "a control character",
    "blank": "a symbol that shows as a blank or as nothing",
}


def within(code, ranges):
    return any(first <= code <= last for first, last in ranges)


def default_ignorable(code, category):
    """Default_Ignorable_Code_Point as DerivedCoreProperties.txt defines it: Other_DI + Cf +
    Variation_Selector - White_Space - FFF9..FFFB - 13430..1343F - Prepended_Concatenation_Mark."""
    taken = within(code, OTHER_DEFAULT_IGNORABLE) or category == "Cf" or within(code, VARIATION_SELECTOR)
    return taken and not (within(code, WHITE_SPACE) or within(code, VISIBLE_FORMAT)
                          or within(code, PREPENDED_CONCATENATION_MARK))


def kind_of(code):
    category = unicodedata.category(chr(code))
    if category == "Cf":
        return "format"
    if default_ignorable(code, category):
        return "ignorable"
    if category == "Zs" and code != 0x20:
        return "space"
    if category in ("Zl", "Zp"):
        return "separator"
    if category == "Cc" and code >= 0x80:
        return "control"
    if within(code, BLANK_SYMBOLS):
        return "blank"
    return None


def ranges():
    found, start, kind = [], None, None
    for code in range(0x110000 + 1):
        k = kind_of(code) if code <= 0x10FFFF and not 0xD800 <= code <= 0xDFFF else None
        if k == kind and k is not None:
            continue
        if kind is not None:
            found.append((start, code - 1, kind))
        start, kind = code, k
    return found


def main():
    out = sys.stdout
    out.write("// Characters the tools' text files refuse inside a line, by Unicode property (Unicode %s):\n"
              % unicodedata.unidata_version)
    out.write("// written by tools/lang/make_invisible_ranges.py, which says the rule; do not edit.\n")
    for first, last, kind in ranges():
        out.write("{0x%04X, 0x%04X, \"%s\"},\n" % (first, last, KINDS[kind]))


if __name__ == "__main__":
    main()
