#!/usr/bin/python3
"""Writes the statement fixtures that need no spreadsheet library, and their
truth files: layouts without a running balance, a workbook whose amounts are
number cells of the General format, descriptions printed over two rows.

    tests/support/statements/generate_plain.py

Every bank, person, company and number is invented; identity and tax numbers
merely pass their check digits.
"""
import os
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
TRUTH_HEAD = "# date\tamount\tidentity\tname (payments only; written by hand)\n"


def write(name, data, truth):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(HERE, name), mode) as out:
        out.write(data)
    with open(os.path.join(HERE, name + ".truth"), "w") as out:
        out.write(TRUTH_HEAD + "".join("\t".join(line) + "\n" for line in truth))


# --- a workbook of General number cells ---------------------------------------

def cell(ref, value):
    """A number cell without a format for int and float, inline text otherwise."""
    if value is None:
        return ""
    if isinstance(value, (int, float)):
        return '<c r="%s"><v>%s</v></c>' % (ref, value)
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(value))


def sheet_xml(rows):
    body = []
    for r, row in enumerate(rows, start=1):
        cells = "".join(cell("%s%d" % ("ABCDEFGH"[c], r), v) for c, v in enumerate(row))
        body.append('<row r="%d">%s</row>' % (r, cells))
    return ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            "<sheetData>%s</sheetData></worksheet>" % "".join(body))


def xlsx(rows):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels":
            '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>' % (pkg, rel),
        "xl/workbook.xml":
            '<workbook %s xmlns:r="%s"><sheets><sheet name="Hareketler" sheetId="1" '
            'r:id="rId1"/></sheets></workbook>' % (ns, rel),
        "xl/_rels/workbook.xml.rels":
            '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
            'Target="worksheets/sheet1.xml"/></Relationships>' % (pkg, rel),
        "xl/worksheets/sheet1.xml": sheet_xml(rows),
    }
    path = os.path.join(HERE, ".zeytin.tmp")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 2, 29, 0, 0, 0))
            z.writestr(info, text, zipfile.ZIP_DEFLATED)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def zeytin():
    """Borç, Alacak and Bakiye as General number cells, whole lira and with
    kuruş; two descriptions printed over two rows; a totals row."""
    rows = [
        ["ZEYTİN BANKASI A.Ş. HESAP HAREKETLERİ"],
        ["Hesap No", "TR00 0006 1000 0000 0012 3456 78"],
        [],
        ["Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"],
        ["01.02.2024", "HAVALE GELEN AYŞE DEMİRCİ TCKN 38475619250", None, 5000, 105000],
        ["02.02.2024", "HAVALE GELEN TUNALIOĞLU GIDA SAN. VE", 0, 2000, 107000],
        [None, "TİC. A.Ş. VKN:0471829362 FATURA ÖDEMESİ"],
        ["03.02.2024", "EFT GİDEN DÜKKAN KİRASI", 15000, None, 92000],
        ["04.02.2024", "FAST GELEN MEHMET KARAOĞLU 56291384794 BİLEZİK", None, 12500.5, 104500.5],
        ["05.02.2024", "EFT ÜCRETİ", 12.5, None, 104488],
        ["06.02.2024", "FAST GELEN ELİF YAZICI", None, 7250, 111738],
        [None, "TCKN 69384715238 ÇEYREK ALTIN"],
        ["07.02.2024", "HAVALE GELEN KORAY METE", None, 3000, 114738],
        ["Toplam", None, 15012.5, 29750.5, None],
    ]
    write("zeytin-bankasi.xlsx", xlsx(rows), [
        ("2024-02-01", "5000.00", "38475619250", "AYSE DEMIRCI"),
        ("2024-02-02", "2000.00", "471829362", "TUNALIOGLU GIDA SAN VE TIC AS"),
        ("2024-02-04", "12500.50", "56291384794", "MEHMET KARAOGLU"),
        ("2024-02-06", "7250.00", "69384715238", "ELIF YAZICI"),
        ("2024-02-07", "3000.00", "0", "KORAY METE"),
    ])


# --- delimited text without a running balance --------------------------------

def csv(name, lines, truth):
    write(name, ("\n".join(lines) + "\n").encode("utf-8"), truth)


def incir():
    """Signed amounts; the balance column is there, its cells empty."""
    csv("incir-bankasi.csv", [
        "İNCİR BANKASI - Hesap Hareketleri;;;",
        "Tarih;Açıklama;Tutar;Bakiye",
        "01.02.2024;FAST GELEN - KEMAL ARSLAN - 72839164550;+3.500,00;",
        "02.02.2024;EFT GİDEN - ELEKTRİK FATURASI;-1.250,00;",
        "03.02.2024;HAVALE GELEN ZEHRA ÇINAR 81529374650 KOLYE;8.000,00;",
        "05.02.2024;FAST GİDEN - TOPTANCI ALTIN LTD. ŞTİ.;-45.000,00;",
        "06.02.2024;HAVALE GELEN BURAK SÖNMEZ;1.319,00;",
    ], [
        ("2024-02-01", "3500.00", "72839164550", "KEMAL ARSLAN"),
        ("2024-02-03", "8000.00", "81529374650", "ZEHRA CINAR"),
        ("2024-02-06", "1319.00", "0", "BURAK SONMEZ"),
    ])


def ayva():
    """No balance column; a B/A column after the amount."""
    csv("ayva-bankasi.csv", [
        "Tarih;İşlem;Açıklama;Tutar;B/A",
        "01.02.2024;FAST;GELEN FAST SEVGİ ERDEM 93746152850;2.750,00;A",
        "02.02.2024;EFT;GİDEN EFT KUYUMCULAR ODASI AİDAT;600,00;B",
        "03.02.2024;HAVALE;GELEN HAVALE AKÇA KUYUMCULUK LTD ŞTİ 0562913840;18.400,00;A",
        "04.02.2024;MASRAF;HESAP İŞLETİM ÜCRETİ;25,00;B",
    ], [
        ("2024-02-01", "2750.00", "93746152850", "SEVGI ERDEM"),
        ("2024-02-03", "18400.00", "562913840", "AKCA KUYUMCULUK LTD STI"),
    ])


def nar():
    """No balance column; debits and credits in columns of their own."""
    csv("nar-bankasi.csv", [
        "Tarih;Açıklama;Borç;Alacak",
        "01.02.2024;GELEN HAVALE CANAN YILDIRIM 38475619250;;4.100,00",
        "02.02.2024;GİDEN HAVALE KİRA;9.000,00;",
        "05.02.2024;GELEN EFT ORHAN GÜLER TCKN 47182936550;;6.250,00",
    ], [
        ("2024-02-01", "4100.00", "38475619250", "CANAN YILDIRIM"),
        ("2024-02-05", "6250.00", "47182936550", "ORHAN GULER"),
    ])


def kestane():
    """One unsigned amount column and no balance: incoming and outgoing
    cannot be told apart (every line here is incoming)."""
    csv("kestane-bankasi.csv", [
        "Tarih;Açıklama;Tutar",
        "01.02.2024;FAST GELEN HAKAN ÖZDEMİR 56291384794;2.200,00",
        "02.02.2024;HAVALE GELEN DERYA KOÇ;950,00",
    ], [
        ("2024-02-01", "2200.00", "56291384794", "HAKAN OZDEMIR"),
        ("2024-02-02", "950.00", "0", "DERYA KOC"),
    ])


if __name__ == "__main__":
    zeytin()
    incir()
    ayva()
    nar()
    kestane()
