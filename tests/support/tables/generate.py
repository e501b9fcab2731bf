#!/usr/bin/python3
"""Writes the table-reader fixtures of this folder.

Run with Debian's python3 (openpyxl and xlwt from python3-openpyxl and
python3-xlwt). Generation is not part of the build: the small files it
writes are committed. Where the tools cannot write a feature (cached
formula results, inline strings, chart sheets, split shared strings) the
bytes are put together here. Every name and number is invented.
"""
import datetime
import os
import struct
import zipfile

import openpyxl
import openpyxl.chart
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))

BANK = "ÖRNEK BANK A.Ş. (uydurma)"
ROWS = [
    # date, description, amount, balance
    (datetime.date(2024, 3, 5), "FAST - AYŞE ÖRNEKOĞLU TCKN 12345678950 BİLEZİK", 28000, 128000),
    (datetime.date(2024, 3, 5), "EFT - DENEME KUYUMCULUK LTD. ŞTİ. VKN 1234567890", 15250.75, 143250.75),
    (datetime.date(2024, 3, 6), "HAVALE - MEHMET UYDURMACI 98765432110 ÇEYREK ALTIN", 4875.5, 148126.25),
    (datetime.date(2024, 3, 7), "KART ÖDEMESİ İADE", -120, 148006.25),
]


def path(name):
    return os.path.join(HERE, name)


# --- XLSX made by openpyxl ------------------------------------------------

def statement_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hesap Hareketleri"
    ws.append([BANK])
    ws.append(["Hesap No", "TR00 0000 0000 0000 0000 0000 01"])
    ws.append([])
    ws.append(["Tarih", "Açıklama", "Tutar", "Bakiye", "Kimlik No"])
    for date, text, amount, balance in ROWS:
        ws.append([date, text, amount, balance, 12345678950])
        row = ws.max_row
        ws.cell(row, 1).number_format = "dd.mm.yyyy"
        ws.cell(row, 3).number_format = "#,##0.00"
        ws.cell(row, 4).number_format = '#,##0.00\\ "TL"'
    chart = openpyxl.chart.BarChart()
    chart.add_data(openpyxl.chart.Reference(ws, min_col=3, min_row=5, max_row=8))
    chartsheet = wb.create_chartsheet("Grafik")
    chartsheet.add_chart(chart)
    hidden = wb.create_sheet("Notlar")
    hidden.sheet_state = "hidden"
    hidden.append(["Gizli not", "iç kullanım"])
    wb.create_sheet("Boş")
    wb.save(path("statement.xlsx"))


# --- XLSX put together by hand --------------------------------------------

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_xlsx(name, sheets, shared, date1904=False):
    """sheets: (name, kind, xml, state) with kind 'worksheet' or 'chartsheet'."""
    ctypes = ['<?xml version="1.0" encoding="UTF-8"?>'
              '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
              '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
              '<Default Extension="xml" ContentType="application/xml"/></Types>']
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>')
    wb_sheets, wb_rels = [], []
    files = {}
    for i, (title, kind, xml, state) in enumerate(sheets, start=1):
        folder = "worksheets" if kind == "worksheet" else "chartsheets"
        target = f"{folder}/sheet{i}.xml"
        files["xl/" + target] = xml
        st = f' state="{state}"' if state else ""
        wb_sheets.append(f'<sheet name="{title}" sheetId="{i}"{st} r:id="rId{i}"/>')
        wb_rels.append(f'<Relationship Id="rId{i}" Type="{REL}/{kind}" Target="{target}"/>')
    n = len(sheets)
    wb_rels.append(f'<Relationship Id="rId{n + 1}" Type="{REL}/styles" Target="styles.xml"/>')
    wb_rels.append(f'<Relationship Id="rId{n + 2}" Type="{REL}/sharedStrings" '
                   'Target="/xl/sharedStrings.xml"/>')
    pr = '<workbookPr date1904="1"/>' if date1904 else "<workbookPr/>"
    files["xl/workbook.xml"] = (f'<?xml version="1.0" encoding="UTF-8"?><workbook {NS} {RNS}>{pr}'
                                f'<sheets>{"".join(wb_sheets)}</sheets></workbook>')
    files["xl/_rels/workbook.xml.rels"] = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        + "".join(wb_rels) + "</Relationships>")
    # xf 0 General, 1 built-in date, 2 money with decimals, 3 date and time, 4 integer
    files["xl/styles.xml"] = (
        f'<?xml version="1.0" encoding="UTF-8"?><styleSheet {NS}>'
        '<numFmts count="2"><numFmt numFmtId="164" formatCode="#,##0.00\\ &quot;TL&quot;"/>'
        '<numFmt numFmtId="165" formatCode="dd/mm/yyyy\\ hh:mm"/></numFmts>'
        '<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/>'
        '<xf numFmtId="165"/><xf numFmtId="3"/></cellXfs></styleSheet>')
    files["xl/sharedStrings.xml"] = (f'<?xml version="1.0" encoding="UTF-8"?><sst {NS} '
                                     f'count="{len(shared)}" uniqueCount="{len(shared)}">'
                                     + "".join(shared) + "</sst>")
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", ctypes[0])
        z.writestr("_rels/.rels", rels)
        for part, xml in files.items():
            z.writestr(part, xml)


def worksheet(rows_xml, dimension="A1"):
    return (f'<?xml version="1.0" encoding="UTF-8"?><worksheet {NS} {RNS}>'
            f'<dimension ref="{dimension}"/><sheetData>{rows_xml}</sheetData></worksheet>')


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t xml:space="preserve">{text}</t></is></c>'


def crafted_xlsx():
    shared = [
        '<si><r><t>Açık</t></r><r><rPr><b/></rPr><t>lama</t></r></si>',
        '<si><t>Bakiye</t><rPh sb="0" eb="1"><t>okunuş</t></rPh></si>',
        '<si><t>EFT - AYŞE ÖRNEKOĞLU TCKN 12345678950</t></si>',
    ]
    rows = (
        '<row r="1">' + inline("A1", "Tarih")
        + '<c r="B1" t="s"><v>0</v></c>'
        + '<c r="C1" t="inlineStr"><is><r><t>Tu</t></r><r><t>tar</t></r></is></c>'
        + '<c r="D1" t="s"><v>1</v></c></row>'
        '<row r="2"><c r="A2" s="1"><v>45356</v></c><c r="B2" t="s"><v>2</v></c>'
        '<c r="C2" s="2"><v>28000</v></c><c r="D2" s="2"><f>D1+C2</f><v>128000</v></c></row>'
        '<row r="3"><c r="A3" s="3"><v>45357.75</v></c>'
        '<c r="B3" t="str"><f>"HAVALE - "&amp;"DENEME LTD VKN 1234567890"</f>'
        '<v>HAVALE - DENEME LTD VKN 1234567890</v></c>'
        '<c r="C3"><v>-1500.5</v></c><c r="D3"><v>12345678950</v></c></row>'
        '<row r="4"><c r="A4" t="b"><v>1</v></c><c r="B4" t="e"><v>#DIV/0!</v></c>'
        '<c r="C4" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="D4" t="b"><f>1=2</f><v>0</v></c></row>'
        # cells and a row without references follow their neighbours
        '<row><c t="inlineStr"><is><t xml:space="preserve">  boşluklu  </t></is></c>'
        '<c><v>0.5</v></c><c s="4"><v>3000</v></c><c s="2"><v>7</v></c></row>'
        # written out of order
        '<row r="7"><c r="D7"><v>1</v></c>' + inline("A7", "sırasız") + '</row>'
        '<row r="8"><c r="A8" s="1"><v>1</v></c><c r="B8" s="1"><v>59</v></c>'
        '<c r="C8" s="1"><v>60</v></c><c r="D8" s="1"><v>61</v></c></row>'
        '<row r="9">' + inline("A9", " \u00a0 ") + '<c r="B9" s="2"/></row>'
        '<row r="10"><c r="C10" s="1"><v>10000000</v></c></row>'
    )
    prefixed = ('<?xml version="1.0" encoding="UTF-8"?>'
                '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                '<x:sheetData><x:row r="2"><x:c r="B2" t="inlineStr"><x:is><x:t>önekli</x:t>'
                '</x:is></x:c></x:row></x:sheetData></x:worksheet>')
    chart = (f'<?xml version="1.0" encoding="UTF-8"?><chartsheet {NS} {RNS}>'
             '<sheetViews><sheetView workbookViewId="0"/></sheetViews></chartsheet>')
    hidden = worksheet('<row r="1">' + inline("A1", "Gizli not") + inline("B1", "iç") + "</row>")
    write_xlsx("crafted.xlsx", [
        ("Hesap", "worksheet", worksheet(rows, "A1:XFD1048576"), None),
        ("Grafik", "chartsheet", chart, None),
        ("Gizli", "worksheet", hidden, "hidden"),
        ("Boş", "worksheet", worksheet(""), None),
        ("Dar", "worksheet", prefixed, None),
    ], shared)


def date1904_xlsx():
    rows = ('<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>43894</v></c>'
            '<c r="C1" s="3"><v>43894.5</v></c><c r="D1" s="2"><v>43895</v></c></row>')
    write_xlsx("date1904.xlsx", [("Sayfa1", "worksheet", worksheet(rows), None)], [], True)


# --- XLS made by xlwt -----------------------------------------------------

def statement_xls():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hesap Hareketleri")
    date = xlwt.easyxf(num_format_str="DD.MM.YYYY")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    ws.write(0, 0, BANK)
    ws.write(2, 0, "Tarih")
    ws.write(2, 1, "Açıklama")
    ws.write(2, 2, "Tutar")
    ws.write(2, 3, "Bakiye")
    ws.write(2, 4, "Kimlik No")
    ws.write(2, 5, "Onaylı")
    for i, (d, text, amount, balance) in enumerate(ROWS, start=3):
        ws.write(i, 0, d, date)
        ws.write(i, 1, text)
        ws.write(i, 2, amount, money)
        ws.write(i, 3, balance, money)
        ws.write(i, 4, 12345678950)
        ws.write(i, 5, i % 2 == 1)
    ws.row(8).set_cell_error(1, 0x2A)
    hidden = wb.add_sheet("Notlar")
    hidden.visibility = 1
    hidden.write(0, 0, "Gizli not")
    hidden.write(0, 1, 42)
    wb.save(path("statement.xls"))


# --- XLS put together by hand ---------------------------------------------

def rec(kind, data):
    return struct.pack("<HH", kind, len(data)) + data


def xlstr(text):
    if all(ord(c) < 256 for c in text):
        return struct.pack("<HB", len(text), 0) + text.encode("latin-1")
    return struct.pack("<HB", len(text), 1) + text.encode("utf-16-le")


def bof(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


EOF_REC = rec(0x000A, b"")


def rk_int(n, cents=False):
    return ((n << 2) | 2 | (1 if cents else 0)) & 0xFFFFFFFF


def cell(row, col, xf):
    return struct.pack("<HHH", row, col, xf)


def formula(row, col, xf, result):
    return rec(0x0006, cell(row, col, xf) + result + struct.pack("<HIHBH", 0, 0, 3, 0x1E, 1))


def crafted_workbook_stream(datemode):
    # SST whose second string is split: its first characters are 8-bit, the
    # CONTINUE record goes on in 16-bit characters after a new option byte.
    head, tail = "EFT - ", "ŞAHİN ÖRNEKÇİ VKN 1234567890"
    split = head + tail
    sst = struct.pack("<II", 4, 3) + xlstr("Açıklama")
    sst += struct.pack("<HB", len(split), 0) + head.encode("latin-1")
    cont = b"\x01" + tail.encode("utf-16-le") + xlstr("Tutar")
    globals_ = [
        bof(0x0005),
        rec(0x0022, struct.pack("<H", datemode)),
        rec(0x041E, struct.pack("<H", 164) + xlstr('#,##0.00\\ "TL"')),
    ]
    # xf 0 General, 1 built-in date, 2 money with decimals, 3 built-in 0.00, 4 integer
    for fmt in (0, 14, 164, 2, 3):
        globals_.append(rec(0x00E0, struct.pack("<HH", 0, fmt) + bytes(16)))
    globals_ += [rec(0x00FC, sst), rec(0x003C, cont)]
    sheets = [("Hareket", 0, 0), ("Grafik", 0, 2), ("Gizli", 1, 0)]

    main = [
        bof(0x0010),
        rec(0x0200, struct.pack("<IIHHH", 0, 65536, 0, 256, 0)),  # claims the largest range
        rec(0x00FD, cell(0, 0, 0) + struct.pack("<I", 0)),
        rec(0x00FD, cell(0, 1, 0) + struct.pack("<I", 2)),
        rec(0x0204, cell(0, 2, 0) + xlstr("Kimlik No")),
        rec(0x0203, cell(1, 0, 1) + struct.pack("<d", 45356)),
        rec(0x00FD, cell(1, 1, 0) + struct.pack("<I", 1)),
        rec(0x027E, cell(1, 2, 2) + struct.pack("<I", rk_int(-1500))),
        rec(0x0203, cell(1, 3, 0) + struct.pack("<d", 12345678950)),
        # MULRK: 28000 in a decimals format, 28000 plain, 1234.56 as cents
        rec(0x00BD, struct.pack("<HH", 2, 0) + struct.pack("<HI", 2, rk_int(28000))
            + struct.pack("<HI", 0, rk_int(28000)) + struct.pack("<HI", 0, rk_int(123456, True))
            + struct.pack("<H", 2)),
        rec(0x0205, cell(3, 0, 0) + bytes([1, 0])),
        rec(0x0205, cell(3, 1, 0) + bytes([0x07, 1])),
        formula(3, 2, 3, struct.pack("<d", 12)),
        formula(3, 3, 0, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])),
        rec(0x0207, xlstr("HAVALE - DENEME LTD")),
        formula(4, 0, 0, bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF])),
        formula(4, 1, 0, bytes([2, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF])),
        formula(4, 2, 4, struct.pack("<d", 3000)),
        rec(0x0203, cell(4, 3, 1) + struct.pack("<d", 60)),
        rec(0x0203, cell(6, 1, 0) + struct.pack("<d", -0.5)),
        EOF_REC,
    ]
    chart = [bof(0x0020), EOF_REC]
    hidden = [bof(0x0010), rec(0x0204, cell(0, 0, 0) + xlstr("Gizli not")), EOF_REC]

    def boundsheets(offsets):
        out = b""
        for (name, state, kind), pos in zip(sheets, offsets):
            out += rec(0x0085, struct.pack("<IBB", pos, state, kind)
                       + struct.pack("<BB", len(name), 0) + name.encode("latin-1"))
        return out

    head_bytes = b"".join(globals_)
    size_globals = len(head_bytes) + len(boundsheets([0, 0, 0])) + len(EOF_REC)
    bodies = [b"".join(main), b"".join(chart), b"".join(hidden)]
    offsets, at = [], size_globals
    for b in bodies:
        offsets.append(at)
        at += len(b)
    return head_bytes + boundsheets(offsets) + EOF_REC + b"".join(bodies)


def ole_file(stream):
    """A version 3 compound file holding stream as "Workbook" in the mini stream."""
    assert len(stream) < 4096
    end, free, fatsect = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    mini = stream + bytes(-len(stream) % 64)
    mini_count = len(mini) // 64
    big = mini + bytes(-len(mini) % 512)
    big_count = len(big) // 512
    fat = [fatsect, end, end] + [3 + i + 1 for i in range(big_count - 1)] + [end]
    fat += [free] * (128 - len(fat))
    minifat = [i + 1 for i in range(mini_count - 1)] + [end]
    minifat += [free] * (128 - len(minifat))

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw + bytes(64 - len(raw)) + struct.pack("<HBB", len(raw), kind, 1)
                + struct.pack("<III", free, free, child) + bytes(16) + struct.pack("<I", 0)
                + bytes(16) + struct.pack("<III", start, size, 0))

    directory = (entry("Root Entry", 5, 1, 3, len(mini)) + entry("Workbook", 2, free, 0, len(stream))
                 + bytes(256))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
              + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 2, 1, end, 0)
              + struct.pack("<I", 0) + struct.pack("<I", free) * 108)
    assert len(header) == 512
    return (header + struct.pack("<128I", *fat) + directory + struct.pack("<128I", *minifat) + big)


def crafted_xls():
    with open(path("crafted.xls"), "wb") as f:
        f.write(ole_file(crafted_workbook_stream(0)))
    with open(path("date1904.xls"), "wb") as f:
        f.write(ole_file(crafted_workbook_stream(1)))


# --- Text and HTML --------------------------------------------------------

def text_files():
    lines = [f"{BANK};;;;", "Tarih;Açıklama;Tutar;Bakiye;Kimlik No"]
    for d, text, amount, balance in ROWS:
        money = lambda v: f"{v:,.2f}".replace(",", "X").replace(".", ",").replace("X", ".")
        lines.append(f'{d:%d.%m.%Y};"{text}; açıklama";{money(amount)};{money(balance)};12345678950')
    with open(path("statement_1254.csv"), "wb") as f:
        f.write("\r\n".join(lines).encode("cp1254") + b"\r\n")
    tab = "\n".join(line.replace(";", "\t") for line in lines) + "\n"
    with open(path("statement_utf16.txt"), "wb") as f:
        f.write(b"\xFF\xFE" + tab.encode("utf-16-le"))

    body = "".join(
        f"<tr><td>{d:%d.%m.%Y}</td><td>{text.replace('&', '&amp;')}</td>"
        f"<td>{amount:.2f}</td><td>{balance:.2f}</td></tr>\n"
        for d, text, amount, balance in ROWS)
    html = (f"<html><head><meta charset=\"windows-1254\"><title>{BANK}</title></head><body>\n"
            f"<p>{BANK}</p>\n<table>\n<tr><th>Tarih</th><th>Açıklama</th><th>Tutar</th>"
            f"<th>Bakiye</th></tr>\n{body}<tr><td></td><td> </td><td>&nbsp;</td><td></td></tr>\n"
            "<tr><td>Toplam&nbsp;:</td><td>Ali &amp; Veli <b>Örnek</b>Kuyum</td></tr>\n"
            "</table></body></html>\n")
    with open(path("statement_1254.html"), "wb") as f:
        f.write(html.encode("cp1254"))
    with open(path("statement_utf16.html"), "wb") as f:
        f.write(b"\xFF\xFE" + html.replace("windows-1254", "utf-16").encode("utf-16-le"))
    nested = ("<!DOCTYPE html><html><body><table>"
              "<tr><td>dış 1</td><td><table><tr><td>iç A</td><td>iç B</td></tr>"
              "<tr><td>iç C</td></tr></table></td></tr>"
              "<tr><td>dış 2</td><td>son</td></tr>"
              "</table><table><TR><TD>ikinci</TD></TR></table></body></html>\n")
    with open(path("nested.html"), "wb") as f:
        f.write(nested.encode("utf-8"))


if __name__ == "__main__":
    statement_xlsx()
    crafted_xlsx()
    date1904_xlsx()
    statement_xls()
    crafted_xls()
    text_files()
