"""Reads the slides of a PowerPoint package with nothing but zipfile and
ElementTree and prints them as JSON: for each slide in the presentation's
order, each shape (text box, picture or line) with its frame in inches and
its text, paragraphs joined by a line end and line breaks kept as one.

    python3 slideShapes.py <file.pptx>
"""

import json
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
EMU_PER_INCH = 914400


def paragraph_text(p):
    parts = []
    for child in p:
        if child.tag == A + "r":
            parts.append(child.findtext(A + "t", default=""))
        elif child.tag == A + "br":
            parts.append("\n")
        elif child.tag == A + "fld":
            parts.append(child.findtext(A + "t", default=""))
    return "".join(parts)


def shape(element):
    xfrm = element.find(".//" + A + "xfrm")
    off, ext = xfrm.find(A + "off"), xfrm.find(A + "ext")
    geometry = element.find(".//" + A + "prstGeom")
    body = element.find(P + "txBody")
    kind = "picture" if element.tag == P + "pic" else (geometry.get("prst") if geometry is not None else "shape")
    return {
        "kind": kind,
        "x": int(off.get("x")) / EMU_PER_INCH,
        "y": int(off.get("y")) / EMU_PER_INCH,
        "w": int(ext.get("cx")) / EMU_PER_INCH,
        "h": int(ext.get("cy")) / EMU_PER_INCH,
        "text": "\n".join(paragraph_text(p) for p in body.iter(A + "p")) if body is not None else "",
    }


def main(path):
    with zipfile.ZipFile(path) as z:
        presentation = ET.fromstring(z.read("ppt/presentation.xml"))
        rels = ET.fromstring(z.read("ppt/_rels/presentation.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels.iter(REL + "Relationship")}
        slides = []
        for entry in presentation.iter(P + "sldId"):
            part = posixpath.normpath(posixpath.join("ppt", targets[entry.get(R + "id")]))
            tree = ET.fromstring(z.read(part))
            tree_root = tree.find(P + "cSld/" + P + "spTree")
            shapes = [shape(e) for e in tree_root if e.tag in (P + "sp", P + "pic")]
            slides.append({"part": part, "shapes": shapes})
    print(json.dumps({"slides": slides}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
