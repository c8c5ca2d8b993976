#!/usr/bin/python3
"""Checks a PDF against the PDF/A rules a report can break, for the levels no
packaged validator covers (2b, 3b) and as a second opinion on 1b.

usage: pdfa_check.py LEVEL FILE.pdf      (LEVEL: 1b, 2b or 3b)

Reads the file through pikepdf (qpdf) and, for the fonts, fontTools. Prints
one line per broken rule and exits 1 when there is any, 0 otherwise.

Rules covered:
  header      version (1.4 for PDF/A-1, 1.7 for -2 and -3) and binary comment
  trailer     /ID of two strings; no /Encrypt
  streams     every stream's /Length exact and "endstream" after a line end;
              no LZWDecode; metadata streams unfiltered
  metadata    XMP with pdfaid:part and conformance of the level; Info's Title,
              Author, Subject, Keywords, Creator, Producer, CreationDate and
              ModDate equal to dc:title, dc:creator, dc:description,
              pdf:Keywords, xmp:CreatorTool, pdf:Producer, xmp:CreateDate and
              xmp:ModifyDate
  intent      a GTS_PDFA1 output intent with an RGB ICC profile (version 2
              for PDF/A-1)
  fonts       every font embedded; simple fonts with FirstChar, LastChar and
              Widths that agree with the program's advances (within 1/1000 em)
  colour      no CMYK operators or images under the RGB intent; no 16-bit
              images in PDF/A-1
  actions     no JavaScript or Launch actions
  transparency (PDF/A-1) no soft masks, constant alpha below 1 or
              transparency groups
  annotations the Print flag set, none of Hidden, Invisible, NoView; an
              appearance (/AP) in PDF/A-2 and -3
  files       none in PDF/A-1, only PDF/A files in PDF/A-2, in PDF/A-3 each in
              the catalog's /AF with an /AFRelationship, a MIME /Subtype and a
              /ModDate
  factur-x    an attached factur-x.xml or xrechnung.xml named in the fx:
              metadata with its extension schema, relationship Data,
              Alternative or Source
"""
import io
import re
import sys
import xml.etree.ElementTree as ET

import pikepdf
from fontTools.ttLib import TTFont

NS = {
    "x": "adobe:ns:meta/",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
    "dc": "http://purl.org/dc/elements/1.1/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "fx": "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#",
    "pdfaExtension": "http://www.aiim.org/pdfa/ns/extension/",
    "pdfaSchema": "http://www.aiim.org/pdfa/ns/schema#",
    "pdfaProperty": "http://www.aiim.org/pdfa/ns/property#",
}
FX_LEVELS = {"MINIMUM", "BASIC WL", "BASIC", "EN 16931", "EXTENDED", "XRECHNUNG"}

problems = []


def fail(rule, text):
    problems.append(f"{rule}: {text}")


def xmp_values(root):
    """Every simple property and the first item of every array, by qualified name."""
    values = {}
    for desc in root.iter(f"{{{NS['rdf']}}}Description"):
        for key, value in desc.attrib.items():
            values.setdefault(key, value)
        for child in desc:
            items = [li.text or "" for li in child.iter(f"{{{NS['rdf']}}}li")]
            values.setdefault(child.tag, items[0] if items else (child.text or ""))
    return values


def pdf_date(text):
    """A PDF date as (YYYYMMDDHHmmSS, offset minutes)."""
    m = re.fullmatch(r"D:(\d{14})(Z|[+-]\d\d'\d\d'?)?", text)
    if not m:
        return None
    tz = m.group(2) or "Z"
    minutes = 0 if tz == "Z" else (1 if tz[0] == "+" else -1) * (int(tz[1:3]) * 60 + int(tz[4:6]))
    return m.group(1), minutes


def xmp_date(text):
    m = re.fullmatch(r"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(Z|[+-]\d\d:\d\d)?", text or "")
    if not m:
        return None
    tz = m.group(7) or "Z"
    minutes = 0 if tz == "Z" else (1 if tz[0] == "+" else -1) * (int(tz[1:3]) * 60 + int(tz[4:6]))
    return "".join(m.group(i) for i in range(1, 7)), minutes


def check_header(raw, part):
    want = b"%PDF-1.4" if part == 1 else b"%PDF-1.7"
    if not raw.startswith(want):
        fail("header", f"starts {raw[:8]!r}, not {want!r}")
    second = raw.split(b"\n", 2)[1] if b"\n" in raw else b""
    if not (second.startswith(b"%") and sum(1 for b in second[1:5] if b > 127) == 4):
        fail("header", "no comment of four bytes above 127 on the second line")


def check_streams(pdf, raw):
    # The keyword itself, not the word inside some stream's data: it closes
    # an object.
    for m in re.finditer(rb"endstream\r?\nendobj", raw):
        if raw[m.start() - 1 : m.start()] != b"\n":
            fail("streams", f"'endstream' at byte {m.start()} not after a line end")
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Stream):
            continue
        filters = obj.get("/Filter")
        names = [str(f) for f in filters] if isinstance(filters, pikepdf.Array) else ([str(filters)] if filters else [])
        if "/LZWDecode" in names:
            fail("streams", f"object {obj.objgen} uses LZWDecode")
        if obj.get("/Type") == "/Metadata" and names:
            fail("streams", f"metadata stream {obj.objgen} is filtered")
        try:
            length = int(obj.Length)
            if len(obj.read_raw_bytes()) != length:
                fail("streams", f"object {obj.objgen}: /Length {length} is not the data's length")
        except Exception as e:  # noqa: BLE001 - the reader's reason is the message
            fail("streams", f"object {obj.objgen} unreadable: {e}")


def check_metadata(pdf, part):
    meta = pdf.Root.get("/Metadata")
    if meta is None:
        fail("metadata", "no /Metadata in the catalog")
        return {}
    data = meta.read_bytes()
    if not data.startswith(b"<?xpacket begin="):
        fail("metadata", "no xpacket header")
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        fail("metadata", f"not well-formed XML: {e}")
        return {}
    v = xmp_values(root)
    q = lambda p, n: f"{{{NS[p]}}}{n}"  # noqa: E731
    if v.get(q("pdfaid", "part")) != str(part):
        fail("metadata", f"pdfaid:part is {v.get(q('pdfaid', 'part'))!r}, not {part}")
    if v.get(q("pdfaid", "conformance")) not in ("B", "A"):
        fail("metadata", f"pdfaid:conformance is {v.get(q('pdfaid', 'conformance'))!r}")
    info = pdf.trailer.get("/Info") or {}
    pairs = [("/Title", q("dc", "title")), ("/Author", q("dc", "creator")), ("/Subject", q("dc", "description")),
             ("/Keywords", q("pdf", "Keywords")), ("/Creator", q("xmp", "CreatorTool")),
             ("/Producer", q("pdf", "Producer"))]
    for key, name in pairs:
        have = str(info[key]) if key in info else None
        if have is not None and have != "" and v.get(name) != have:
            fail("metadata", f"Info {key} {have!r} differs from the metadata's {v.get(name)!r}")
    for key, name in (("/CreationDate", q("xmp", "CreateDate")), ("/ModDate", q("xmp", "ModifyDate"))):
        if key in info:
            a, b = pdf_date(str(info[key])), xmp_date(v.get(name))
            if a is None or b is None or a != b:
                fail("metadata", f"Info {key} {str(info[key])!r} differs from the metadata's {v.get(name)!r}")
    return v, root


def check_intent(pdf, part):
    intents = pdf.Root.get("/OutputIntents")
    found = [i for i in (intents or []) if i.get("/S") == "/GTS_PDFA1"]
    if not found:
        fail("intent", "no GTS_PDFA1 output intent")
        return
    profile = found[0].get("/DestOutputProfile")
    if profile is None:
        fail("intent", "the output intent has no profile")
        return
    icc = profile.read_bytes()
    if icc[16:20] != b"RGB ":
        fail("intent", f"the profile's colour space is {icc[16:20]!r}, not RGB")
    if part == 1 and icc[8] != 2:
        fail("intent", f"PDF/A-1 needs an ICC version 2 profile, this one is version {icc[8]}")
    if int(profile.get("/N", 0)) != 3:
        fail("intent", "the profile's /N is not 3")


WIN_ANSI = bytes(range(256)).decode("cp1252", errors="replace")


def check_font(font, where):
    subtype = font.get("/Subtype")
    if subtype == "/Type3":
        return
    if subtype == "/Type0":
        descendant = font.DescendantFonts[0]
        desc = descendant.get("/FontDescriptor")
        if desc is None or not any(k in desc for k in ("/FontFile", "/FontFile2", "/FontFile3")):
            fail("fonts", f"{font.get('/BaseFont')} on {where} is not embedded")
        if "/ToUnicode" not in font:
            fail("fonts", f"{font.get('/BaseFont')} on {where} has no ToUnicode map")
        return
    desc = font.get("/FontDescriptor")
    name = str(font.get("/BaseFont"))
    if desc is None or not any(k in desc for k in ("/FontFile", "/FontFile2", "/FontFile3")):
        fail("fonts", f"{name} on {where} is not embedded")
        return
    for key in ("/FirstChar", "/LastChar", "/Widths"):
        if key not in font:
            fail("fonts", f"{name} on {where} has no {key}")
            return
    first, last, widths = int(font.FirstChar), int(font.LastChar), [float(w) for w in font.Widths]
    if len(widths) != last - first + 1:
        fail("fonts", f"{name}: {len(widths)} widths for codes {first}..{last}")
        return
    if "/FontFile2" not in desc:
        return
    tt = TTFont(io.BytesIO(desc.FontFile2.read_bytes()))
    upem = tt["head"].unitsPerEm
    cmap = tt.getBestCmap() or {}
    hmtx = tt["hmtx"]
    for code in range(first, last + 1):
        glyph = cmap.get(ord(WIN_ANSI[code]))
        if glyph is None:
            continue
        advance = hmtx[glyph][0] * 1000.0 / upem
        if abs(advance - widths[code - first]) > 1.0:
            fail("fonts", f"{name}: width of code {code} is {widths[code - first]}, the program's {advance:.1f}")


def values(d):
    return [d[k] for k in d.keys()] if d is not None else []


def walk_resources(res, where, seen, part):
    if res is None or res.objgen in seen and res.objgen != (0, 0):
        return
    seen.add(res.objgen)
    for font in values(res.get("/Font")):
        if font.objgen not in seen:
            seen.add(font.objgen)
            check_font(font, where)
    for xobj in values(res.get("/XObject")):
        if xobj.get("/Subtype") == "/Image":
            if xobj.get("/ColorSpace") == "/DeviceCMYK":
                fail("colour", f"a CMYK image on {where} under the RGB output intent")
            if part == 1 and int(xobj.get("/BitsPerComponent", 8)) == 16:
                fail("colour", f"a 16-bit image on {where}")
            if part == 1 and "/SMask" in xobj:
                fail("transparency", f"an image with a soft mask on {where}")
        elif xobj.get("/Subtype") == "/Form":
            if part == 1 and "/Group" in xobj:
                fail("transparency", f"a transparency group on {where}")
            walk_resources(xobj.get("/Resources"), where, seen, part)
    for gs in values(res.get("/ExtGState")):
        if part == 1:
            if "/SMask" in gs and gs.SMask != "/None":
                fail("transparency", f"a soft mask on {where}")
            for key in ("/CA", "/ca"):
                if key in gs and float(gs[key]) != 1.0:
                    fail("transparency", f"constant alpha {key} {gs[key]} on {where}")
    for pattern in values(res.get("/Pattern")):
        walk_resources(pattern.get("/Resources"), where, seen, part)


def check_pages(pdf, part):
    seen = set()
    for number, page in enumerate(pdf.pages, 1):
        where = f"page {number}"
        if part == 1 and "/Group" in page.obj:
            fail("transparency", f"a transparency group on {where}")
        walk_resources(page.obj.get("/Resources"), where, seen, part)
        for operands, operator in pikepdf.parse_content_stream(page):
            if str(operator) in ("k", "K"):
                fail("colour", f"the CMYK operator {operator} on {where}")
                break
        for annot in page.obj.get("/Annots") or []:
            flags = int(annot.get("/F", 0))
            if not flags & 4 or flags & (1 | 2 | 32):
                fail("annotations", f"an annotation on {where} has the flags {flags}")
            if part > 1 and annot.get("/Subtype") != "/Popup" and "/AP" not in annot:
                fail("annotations", f"an annotation on {where} has no appearance")


def check_actions(pdf):
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Dictionary) or isinstance(obj, pikepdf.Stream):
            if obj.get("/S") in ("/JavaScript", "/Launch") or "/JS" in obj:
                fail("actions", f"object {obj.objgen} is a {obj.get('/S')} action")


def check_files(pdf, part, xmp):
    names = pdf.Root.get("/Names")
    tree = names.get("/EmbeddedFiles") if names is not None else None
    filespecs = []
    if tree is not None:
        flat = list(tree.get("/Names") or [])
        filespecs = list(zip(flat[::2], flat[1::2]))
    if part == 1 and filespecs:
        fail("files", "PDF/A-1 holds no embedded files")
    af = [x.objgen for x in (pdf.Root.get("/AF") or [])]
    for name, filespec in filespecs:
        stream = filespec.EF.get("/F")
        data = stream.read_bytes()
        if part == 2 and not (data.startswith(b"%PDF-") and b"pdfaid:part" in data):
            fail("files", f"{name}: PDF/A-2 embeds only PDF/A files")
        if part == 3:
            if "/AFRelationship" not in filespec:
                fail("files", f"{name}: no /AFRelationship")
            if filespec.objgen not in af:
                fail("files", f"{name}: not in the catalog's /AF")
            if "/Subtype" not in stream:
                fail("files", f"{name}: no MIME /Subtype")
            if "/Params" not in stream or "/ModDate" not in stream.Params:
                fail("files", f"{name}: no /Params /ModDate")
        if "/UF" not in filespec or "/F" not in filespec:
            fail("files", f"{name}: the Filespec lacks /F or /UF")
    invoices = [(str(n), s) for n, s in filespecs if str(n) in ("factur-x.xml", "xrechnung.xml", "zugferd-invoice.xml")]
    if invoices and xmp:
        v, root = xmp
        fx = lambda n: v.get(f"{{{NS['fx']}}}{n}")  # noqa: E731
        name, filespec = invoices[0]
        if fx("DocumentType") != "INVOICE":
            fail("factur-x", f"fx:DocumentType is {fx('DocumentType')!r}")
        if fx("DocumentFileName") != name:
            fail("factur-x", f"fx:DocumentFileName {fx('DocumentFileName')!r} is not the attachment {name!r}")
        if not fx("Version"):
            fail("factur-x", "no fx:Version")
        if fx("ConformanceLevel") not in FX_LEVELS:
            fail("factur-x", f"fx:ConformanceLevel is {fx('ConformanceLevel')!r}")
        if str(filespec.get("/AFRelationship")) not in ("/Data", "/Alternative", "/Source"):
            fail("factur-x", f"the invoice's relationship is {filespec.get('/AFRelationship')}")
        schemas = [s for s in root.iter(f"{{{NS['pdfaSchema']}}}namespaceURI") if s.text == NS["fx"]]
        if not schemas:
            fail("factur-x", "no pdfaExtension schema describes the fx: namespace")
        props = {p.text for p in root.iter(f"{{{NS['pdfaProperty']}}}name")}
        for prop in ("DocumentType", "DocumentFileName", "Version", "ConformanceLevel"):
            if prop not in props:
                fail("factur-x", f"the extension schema does not describe fx:{prop}")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("1b", "2b", "3b"):
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    part = int(sys.argv[1][0])
    path = sys.argv[2]
    raw = open(path, "rb").read()
    check_header(raw, part)
    with pikepdf.open(path) as pdf:
        if "/Encrypt" in pdf.trailer:
            fail("trailer", "the file is encrypted")
        ident = pdf.trailer.get("/ID")
        if ident is None or len(ident) != 2:
            fail("trailer", "no /ID of two strings")
        check_streams(pdf, raw)
        xmp = check_metadata(pdf, part)
        check_intent(pdf, part)
        check_pages(pdf, part)
        check_actions(pdf)
        check_files(pdf, part, xmp if isinstance(xmp, tuple) else None)
    for p in problems:
        print(f"{path}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
