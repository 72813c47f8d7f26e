#!/usr/bin/python3
"""Every character of a PDF as pdfminer reads it, one per line:
page, left, top, bottom (points from the page's top), font name, slant of the
text matrix (0 for upright), code point (hex)."""
import sys

from pdfminer.high_level import extract_pages
from pdfminer.layout import LTChar


def walk(item, found):
    if isinstance(item, LTChar):
        found.append(item)
    elif hasattr(item, "__iter__"):
        for child in item:
            walk(child, found)


for number, page in enumerate(extract_pages(sys.argv[1])):
    chars = []
    walk(page, chars)
    height = page.height
    for char in chars:
        slant = char.matrix[2] / char.matrix[3] if char.matrix[3] else 0.0
        for code in char.get_text():
            print("%d\t%.3f\t%.3f\t%.3f\t%s\t%.3f\t%x" % (number, char.x0, height - char.y1, height - char.y0,
                                                     char.fontname, slant, ord(code)))
