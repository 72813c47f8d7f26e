#!/usr/bin/python3
"""What a PDF offers for finding one's way, read from its catalogue with pdfminer:
  label<TAB>page<TAB>text     the page label of every page (1-based; text
                              empty when the page has no label of its own)
  outline<TAB>level<TAB>page<TAB>title   every outline entry, in order
"""
import sys

from pdfminer.pdfdocument import PDFDocument, PDFNoOutlines
from pdfminer.pdfpage import PDFPage
from pdfminer.pdfparser import PDFParser
from pdfminer.pdftypes import resolve1
from pdfminer.psparser import PSLiteral


def text_of(value):
    if isinstance(value, bytes):
        if value.startswith(b"\xfe\xff"):
            return value[2:].decode("utf-16-be")
        return value.decode("latin-1")
    return str(value)


def own_labels(catalog, count):
    """The label each page is given, "" where its range gives it only a plain
    number (decimal, no prefix, counting on from the page's own number)."""
    labels = [""] * count
    tree = resolve1(catalog.get("PageLabels"))
    if tree is None:
        return labels
    numbers = resolve1(tree.get("Nums", []))
    ranges = [(numbers[i], resolve1(numbers[i + 1])) for i in range(0, len(numbers), 2)]
    for index, (start, style) in enumerate(ranges):
        end = ranges[index + 1][0] if index + 1 < len(ranges) else count
        prefix = text_of(resolve1(style.get("P", b"")))
        kind = resolve1(style.get("S"))
        first = resolve1(style.get("St", 1))
        for page in range(start, min(end, count)):
            number = ""
            if isinstance(kind, PSLiteral) and kind.name == "D":
                number = str(first + page - start)
            elif kind is not None:
                number = "?" + str(kind)
            label = prefix + number
            labels[page] = "" if label == str(page + 1) else label
    return labels


def main(path):
    with open(path, "rb") as f:
        document = PDFDocument(PDFParser(f))
        pages = {page.pageid: number for number, page in enumerate(PDFPage.create_pages(document), 1)}
        for number, label in enumerate(own_labels(document.catalog, len(pages)), 1):
            print("label\t%d\t%s" % (number, label))
        try:
            for level, title, destination, _, _ in document.get_outlines():
                target = resolve1(destination)[0] if destination else None
                page = pages.get(target.objid, 0) if target is not None else 0
                print("outline\t%d\t%d\t%s" % (level, page, title))
        except PDFNoOutlines:
            pass


main(sys.argv[1])
