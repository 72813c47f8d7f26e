#!/usr/bin/python3
"""What a PDF offers for finding one's way, read from its catalogue with pdfminer:
  label<TAB>page<TAB>text     the page label of every page (1-based; text
                              empty when the page has no label of its own)
  range<TAB>index<TAB>prefix<TAB>style<TAB>start   each entry of the label tree
                              as written (index from 0; empty fields absent)
  outline<TAB>level<TAB>page<TAB>title   every outline entry, in order
  opening<TAB>PageMode<TAB>value, opening<TAB>DisplayDocTitle<TAB>value
                              how the document opens ("" when not given)
  destination<TAB>name<TAB>page   every named destination (page 0: none)
  link<TAB>page<TAB>name<TAB>text  every link to a named destination, with the
                              text drawn inside its rectangle
"""
import sys

from pdfminer.high_level import extract_pages
from pdfminer.layout import LTChar, LTContainer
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


def label_ranges(catalog):
    tree = resolve1(catalog.get("PageLabels"))
    numbers = resolve1(tree.get("Nums", [])) if tree is not None else []
    for i in range(0, len(numbers), 2):
        style = resolve1(numbers[i + 1])
        kind = resolve1(style.get("S"))
        yield (numbers[i], text_of(resolve1(style.get("P", b""))), kind.name if isinstance(kind, PSLiteral) else "",
               str(resolve1(style["St"])) if "St" in style else "")


def opening(catalog):
    mode = resolve1(catalog.get("PageMode"))
    preferences = resolve1(catalog.get("ViewerPreferences")) or {}
    title = resolve1(preferences.get("DisplayDocTitle")) if preferences else None
    return (mode.name if isinstance(mode, PSLiteral) else "", "" if title is None else str(title).lower())


def name_tree(node):
    """(name, value) of every leaf of a name tree."""
    node = resolve1(node)
    names = resolve1(node.get("Names", []))
    for i in range(0, len(names), 2):
        yield text_of(resolve1(names[i])), resolve1(names[i + 1])
    for kid in resolve1(node.get("Kids", [])):
        yield from name_tree(kid)


def destinations(document, pages):
    tree = resolve1(resolve1(document.catalog.get("Names", {})).get("Dests")) if "Names" in document.catalog else None
    for name, destination in name_tree(tree) if tree is not None else []:
        if isinstance(destination, dict):
            destination = resolve1(destination.get("D"))
        target = resolve1(destination)[0] if destination else None
        yield name, pages.get(target.objid, 0) if target is not None else 0


def characters(item):
    if isinstance(item, LTChar):
        yield item
    elif isinstance(item, LTContainer):
        for child in item:
            yield from characters(child)


def links(path, document):
    """(page, name, text) of every link with a named destination."""
    for number, (page, layout) in enumerate(zip(PDFPage.create_pages(document), extract_pages(path)), 1):
        chars = list(characters(layout))
        for annotation in resolve1(page.annots) or []:
            annotation = resolve1(annotation)
            name = resolve1(annotation.get("Dest"))
            if not isinstance(name, bytes):
                continue
            x0, y0, x1, y1 = [float(resolve1(v)) for v in resolve1(annotation["Rect"])]
            inside = [c.get_text() for c in chars
                      if x0 <= (c.x0 + c.x1) / 2 <= x1 and y0 <= (c.y0 + c.y1) / 2 <= y1]
            yield number, text_of(name), "".join(inside)


def main(path):
    with open(path, "rb") as f:
        document = PDFDocument(PDFParser(f))
        for entry in label_ranges(document.catalog):
            print("range\t%d\t%s\t%s\t%s" % entry)
        mode, title = opening(document.catalog)
        print("opening\tPageMode\t%s" % mode)
        print("opening\tDisplayDocTitle\t%s" % title)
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
        for name, page in destinations(document, pages):
            print("destination\t%s\t%d" % (name, page))
        for number, name, text in links(path, document):
            print("link\t%d\t%s\t%s" % (number, name, text))


main(sys.argv[1])
