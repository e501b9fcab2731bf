#!/usr/bin/env python3
"""Writes hostile statement files into the folder given: small files that a
careless reader turns into endless work or gigabytes of memory.

  cyclic-pages.pdf    a page tree whose kids point back into itself
  inflating-page.pdf  one page whose content stream inflates to 200 MB
  nested-forms.pdf    one small page that draws a form ten times, which draws
                      the next form ten times, nine deep: a thousand million
                      letters, all off the page
  styles-bomb.xlsx    a statement whose styles part inflates to 200 MB of
                      empty elements inside the cell formats
  fonts-bomb.xlsx     the same statement, the empty elements among the fonts
  row-bomb.xlsx       one sheet row that inflates to 200 MB of empty elements
  text-bomb.xlsx      a statement whose rows inflate to 24 MB of statement
                      text: a reading that hands back more text than a
                      statement has
"""
import os
import sys
import zipfile
import zlib

BOMB_BYTES = 200 << 20
TEXT_BYTES = 24 << 20
CHUNK = 1 << 20


def pdf(objects):
    """A PDF from its objects' bodies (numbered from 1), with a valid xref."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def cyclic_pages():
    # The root lists itself twice among its kids: every level doubles the
    # walk, and the count claims pages that never end.
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [2 0 R 2 0 R 3 0 R] /Count 99999 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>",
    ])


def inflating_page():
    squeeze = zlib.compressobj(9)
    line = b"BT /F1 9 Tf 0 0 Td (0) Tj ET\n"
    repeated = line * (CHUNK // len(line))
    stream = bytearray()
    for _ in range(BOMB_BYTES // len(repeated)):
        stream += squeeze.compress(repeated)
    stream += squeeze.flush()
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + bytes(stream)
        + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ])


def nested_forms(depth=9, times=10):
    # Each form a few bytes, the last one a letter placed off the page: no
    # engine keeps it, but each one works out where it falls.
    first_form = 6
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources 5 0 R >>",
    ]
    forms = b" ".join(b"/X%d %d 0 R" % (i, first_form + i) for i in range(depth + 1))
    resources = b"<< /Font << /F1 %d 0 R >> /XObject << %s >> >>" % (
        first_form + depth + 1, forms)

    def stream(data, extra=b""):
        return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"

    objects.append(stream(b"/X0 Do\n"))
    objects.append(resources)
    form = b" /Type /XObject /Subtype /Form /BBox [-9999 -9999 9999 9999] /Resources 5 0 R"
    for level in range(depth):
        objects.append(stream((b"/X%d Do " % (level + 1)) * times, form))
    objects.append(stream(b"BT /F1 9 Tf -5000 -5000 Td (0) Tj ET", form))
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    return pdf(objects)


SHEET = (b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         b"<sheetData>"
         b'<row r="1"><c r="A1" t="inlineStr"><is><t>01.02.2024</t></is></c>'
         b'<c r="B1" t="inlineStr"><is><t>HAVALE</t></is></c>'
         b'<c r="C1" t="inlineStr"><is><t>ALI ORNEK</t></is></c>'
         b'<c r="D1"><v>100.5</v></c></row>'
         b"</sheetData></worksheet>")


def write_part(book, name, head, tail=b"", bomb=b"", size=BOMB_BYTES):
    """A part of head, bomb repeated to size bytes, then tail, streamed."""
    with book.open(name, "w", force_zip64=bool(bomb)) as part:
        part.write(head)
        if bomb:
            repeated = bomb * (CHUNK // len(bomb))
            for _ in range(size // len(repeated)):
                part.write(repeated)
        part.write(tail)


def xlsx(path, styles=(b"<styleSheet><cellXfs><xf numFmtId=\"0\"/>", b"</cellXfs></styleSheet>", b""),
         sheet=(SHEET, b"", b""), sheet_size=BOMB_BYTES):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as book:
        write_part(book, "[Content_Types].xml", b"<Types/>")
        write_part(book, "_rels/.rels",
                   b'<Relationships><Relationship Id="rId1" Type="x/officeDocument"'
                   b' Target="xl/workbook.xml"/></Relationships>')
        write_part(book, "xl/workbook.xml",
                   b'<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets>'
                   b"</workbook>")
        write_part(book, "xl/_rels/workbook.xml.rels",
                   b'<Relationships><Relationship Id="rId1" Type="x/worksheet"'
                   b' Target="sheet1.xml"/><Relationship Id="rId2" Type="x/styles"'
                   b' Target="styles.xml"/></Relationships>')
        write_part(book, "xl/styles.xml", styles[0], styles[1], styles[2])
        write_part(book, "xl/sheet1.xml", sheet[0], sheet[1], sheet[2], sheet_size)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "cyclic-pages.pdf"), "wb") as f:
        f.write(cyclic_pages())
    with open(os.path.join(out, "inflating-page.pdf"), "wb") as f:
        f.write(inflating_page())
    with open(os.path.join(out, "nested-forms.pdf"), "wb") as f:
        f.write(nested_forms())
    xlsx(os.path.join(out, "styles-bomb.xlsx"),
         styles=(b'<styleSheet><cellXfs><xf numFmtId="0"/>', b"</cellXfs></styleSheet>", b"<xf/>"))
    xlsx(os.path.join(out, "fonts-bomb.xlsx"),
         styles=(b"<styleSheet><fonts>", b'</fonts><cellXfs><xf numFmtId="0"/></cellXfs></styleSheet>',
                 b"<font/>"))
    head, tail = SHEET.split(b"</row>", 1)
    xlsx(os.path.join(out, "row-bomb.xlsx"), sheet=(head, b"</row>" + tail, b"<x/>"))
    data_start = SHEET.index(b"<sheetData>") + len(b"<sheetData>")
    payment = (b'<row><c t="inlineStr"><is><t>01.02.2024</t></is></c>'
               b'<c t="inlineStr"><is><t>HAVALE</t></is></c>'
               b'<c t="inlineStr"><is><t>' + b"ALI ORNEK " * 200 + b"</t></is></c>"
               b"<c><v>100.5</v></c></row>")
    xlsx(os.path.join(out, "text-bomb.xlsx"),
         sheet=(SHEET[:data_start], b"</sheetData></worksheet>", payment), sheet_size=TEXT_BYTES)


if __name__ == "__main__":
    main()
