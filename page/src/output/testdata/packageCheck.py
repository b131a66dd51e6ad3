"""Reads a Word or PowerPoint package the way a strict reader does and prints
what it finds as one JSON object: the problems (parts that are no well-formed
XML for xmllint, content types naming parts that are not there or media kinds
no part has, folder entries, relationships whose targets are missing), the
core properties, and the runs whose language is not the one expected.

    python3 packageCheck.py <file> <language tag> <east asian tag or "">
"""

import json
import os
import posixpath
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "cp": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
    "dc": "http://purl.org/dc/elements/1.1/",
    "w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "ep": "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
}
W = "{%s}" % NS["w"]
LIBRARY_NAMES = ["PptxGenJS", "Un-named"]


def main(path, tag, east_asia):
    problems = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        parts = {n: z.read(n) for n in names if not n.endswith("/")}
    problems += ["folder entry %s" % n for n in names if n.endswith("/")]

    xml_parts = [n for n in parts if n.endswith(".xml") or n.endswith(".rels")]
    with tempfile.TemporaryDirectory() as folder:
        files = []
        for n in xml_parts:
            target = os.path.join(folder, n.replace("[", "_").replace("]", "_"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(parts[n])
            files.append(target)
        lint = subprocess.run(["xmllint", "--noout", *files], capture_output=True, text=True)
        if lint.returncode != 0:
            problems.append("xmllint: " + lint.stderr.replace(folder + "/", "")[:2000])
    trees = {}
    for n in xml_parts:
        try:
            trees[n] = ET.fromstring(parts[n])
        except ET.ParseError as error:
            problems.append("%s: %s" % (n, error))

    types = trees.get("[Content_Types].xml")
    if types is None:
        problems.append("no [Content_Types].xml")
    else:
        for o in types.findall("ct:Override", NS):
            if o.get("PartName").lstrip("/") not in parts:
                problems.append("Override for a missing part %s" % o.get("PartName"))
        extensions = {n.rsplit(".", 1)[-1].lower() for n in parts}
        for d in types.findall("ct:Default", NS):
            if d.get("Extension").lower() not in extensions:
                problems.append("Default for an extension no part has: %s" % d.get("Extension"))

    for n, tree in trees.items():
        if not n.endswith(".rels"):
            continue
        base = posixpath.dirname(posixpath.dirname(n))
        for r in tree.findall("rel:Relationship", NS):
            if r.get("TargetMode") == "External":
                continue
            target = r.get("Target")
            resolved = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(base, target))
            if resolved not in parts:
                problems.append("%s: %s points to a missing %s" % (n, r.get("Id"), resolved))

    core = trees.get("docProps/core.xml")
    text = lambda tree, path: (tree.findtext(path, default=None, namespaces=NS) if tree is not None else None)
    properties = {
        "title": text(core, "dc:title"),
        "creator": text(core, "dc:creator"),
        "lastModifiedBy": text(core, "cp:lastModifiedBy"),
        "language": text(core, "dc:language"),
        "application": text(trees.get("docProps/app.xml"), "ep:Application"),
    }
    found = [name for name in LIBRARY_NAMES if any(name.encode() in data for n, data in parts.items() if n in trees)]
    problems += ["the library's name %s in the package" % name for name in found]

    runs = 0
    wrong = []
    for n, tree in trees.items():
        if n.startswith("word/") and n.endswith(".xml"):
            for r in tree.iter(W + "r"):
                if r.find("w:t", NS) is None:
                    continue  # a field's or a separator's run, which holds no text
                runs += 1
                lang = r.find("w:rPr/w:lang", NS)
                got = (lang.get(W + "val"), lang.get(W + "eastAsia")) if lang is not None else (None, None)
                # An East Asian language is named for the East Asian characters only.
                if got != (None if east_asia else tag, east_asia or None):
                    wrong.append("%s: %s" % (n, got))
        elif n.startswith("ppt/") and n.endswith(".xml"):
            for rpr in tree.iter("{%s}rPr" % NS["a"]):
                runs += 1
                if rpr.get("lang") != tag or not rpr.get("altLang"):
                    wrong.append("%s: %s/%s" % (n, rpr.get("lang"), rpr.get("altLang")))
    print(json.dumps({"problems": problems, "properties": properties, "runs": runs, "runsInOtherLanguages": wrong[:20]}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
