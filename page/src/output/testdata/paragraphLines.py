"""Prints the paragraphs of a Word or PowerPoint package as one JSON list, each
paragraph the list of its lines: the text of its runs, a line ended at each
line break element, a tab element read as a tab. Word's document, headers and
footers; PowerPoint's slides, in order.

    python3 paragraphLines.py <file>
"""

import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"


def word_lines(paragraph):
    lines = [""]
    for run in paragraph.iter(W + "r"):
        for child in run:
            if child.tag == W + "t":
                lines[-1] += child.text or ""
            elif child.tag == W + "tab":
                lines[-1] += "\t"
            elif child.tag in (W + "br", W + "cr"):
                lines.append("")
    return lines


def slide_lines(paragraph):
    lines = [""]
    for child in paragraph:
        if child.tag in (A + "r", A + "fld"):
            lines[-1] += child.findtext(A + "t") or ""
        elif child.tag == A + "br":
            lines.append("")
    return lines


def number(name):
    return int(re.search(r"(\d+)\.xml$", name).group(1)) if re.search(r"\d+\.xml$", name) else 0


def main(path):
    with zipfile.ZipFile(path) as package:
        names = package.namelist()
        if "word/document.xml" in names:
            parts = ["word/document.xml"] + sorted(n for n in names if re.match(r"word/(header|footer)\d+\.xml$", n))
            paragraph, lines = W + "p", word_lines
        else:
            parts = sorted((n for n in names if re.match(r"ppt/slides/slide\d+\.xml$", n)), key=number)
            paragraph, lines = A + "p", slide_lines
        found = [lines(p) for part in parts for p in ET.fromstring(package.read(part)).iter(paragraph)]
    print(json.dumps(found, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
