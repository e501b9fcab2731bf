#!/usr/bin/python3
"""Writes the bank-layout statement fixtures of this folder and their truth files.

Each fixture is one invented bank's export, laid out the way Turkish banks lay
out theirs, in one of the formats the statement reader takes: ';' text in
UTF-8, TAB text in UTF-16, a workbook with several sheets (XLSX and XLS), HTML
and PDF. Each holds incoming payments, outgoing lines and bank postings; its
truth file ("<file>.truth") lists the payments alone: date, amount, the
identity or tax number that goes on the invoice (0 when the line has none) and
the sender's name as the statement road writes it.

Run with Debian's python3 (python3-openpyxl and python3-xlwt) from the
repository; the PDFs are drawn by make_statement_pdfs, built with the tests:

    tests/support/statements/generate.py build/tests/statement/make_statement_pdfs

Generation is not part of the build: the small files it writes are committed.
Every bank, shop, person, company, IBAN and number is invented; identity and
tax numbers merely pass their check digits.
"""
import datetime
import os
import re
import subprocess
import sys
import unicodedata

import openpyxl
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
YEAR, MONTH = 2024, 2


# --- identity and tax numbers ----------------------------------------------

def tckn(first9):
    """An 11-digit identity number from its first nine digits."""
    d = [int(c) for c in first9]
    tenth = (7 * (d[0] + d[2] + d[4] + d[6] + d[8]) - (d[1] + d[3] + d[5] + d[7])) % 10
    return first9 + str(tenth) + str((sum(d) + tenth) % 10)


def vkn(first9):
    """A 10-digit tax number from its first nine digits (a leading 0 allowed)."""
    total = 0
    for i, c in enumerate(first9, start=1):
        t = (int(c) + 10 - i) % 10
        if t:
            p = (t * 2 ** (10 - i)) % 9
            total += 9 if p == 0 else p
    return first9 + str((10 - total % 10) % 10)


# --- statement lines ---------------------------------------------------------

def ascii_upper(text):
    """The sender as the statement road writes it: Turkish letters as their
    base letters, upper case, single letters with dots between as one word
    ("A.Ş." as "AS"), other dots and signs as spaces, one-letter words left
    out."""
    text = text.replace("ı", "i").replace("İ", "I")
    text = "".join(c for c in unicodedata.normalize("NFD", text)
                   if unicodedata.category(c) != "Mn")
    text = re.sub(r"\b(\w)\.(?=\w\b)", r"\1", text)
    text = "".join(c if c.isalnum() else " " for c in text.upper())
    return " ".join(word for word in text.split() if len(word) > 1)


class Move:
    """One statement line. amount is in hundredths and always positive; credit
    tells the direction; payer (name, number) marks a payment to the shop."""

    def __init__(self, day, time, amount, credit, payer=None, **cells):
        self.date = datetime.date(YEAR, MONTH, day)
        self.time = time
        self.amount = amount
        self.credit = credit
        self.payer = payer
        self.cells = cells

    def __getitem__(self, key):
        return self.cells.get(key, "")

    def signed(self):
        return self.amount if self.credit else -self.amount


def payer(name, number=0):
    return (ascii_upper(name), int(number))


def money(hundredths, point=",", group="."):
    sign = "-" if hundredths < 0 else ""
    whole, cents = divmod(abs(hundredths), 100)
    return f"{sign}{whole:,}".replace(",", group) + f"{point}{cents:02d}"


def with_balances(moves, opening):
    balance = opening
    for move in moves:
        balance += move.signed()
        move.balance = balance
    return moves


def write_truth(name, blocks):
    lines = ["# date\tamount\tidentity\tname (payments only; written by generate.py)"]
    for moves in blocks:
        for m in moves:
            if m.payer:
                lines.append(f"{m.date.isoformat()}\t{money(m.amount, '.', '')}\t"
                             f"{m.payer[1]}\t{m.payer[0]}")
    with open(os.path.join(HERE, name + ".truth"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def path(name):
    return os.path.join(HERE, name)


# --- 1. Mercan Bank: ';' text in UTF-8, one file for two accounts ------------
# Unsigned amounts with a B/A column between amount and balance; the sender,
# a "Kimlik/Vergi No" label and the customer's note share the description.

SEVGI = tckn("284915736")
DORUKTAS = vkn("052718364")     # leading 0
OSMAN = tckn("371049258")
KARAKUM = vkn("643632263")      # written between dashes
HATICE = tckn("192837465")
YUSUF1 = tckn("406182735")


def mercan_moves():
    a = with_balances([
        Move(1, "09:12", 1850000, True, payer("SEVGİ KARACA", SEVGI),
             kind="FAST GELEN",
             text=f"GÖNDEREN: SEVGİ KARACA - KİMLİK/VERGİ NO: {SEVGI} - AÇIKLAMA: BİLEZİK"),
        Move(1, "11:40", 4275050, True, payer("DORUKTAŞ İNŞAAT TAAHHÜT LTD ŞTİ", DORUKTAS),
             kind="EFT GELEN",
             text=f"GÖNDEREN: DORUKTAŞ İNŞAAT TAAHHÜT LTD ŞTİ - KİMLİK/VERGİ NO: {DORUKTAS} "
                  "- AÇIKLAMA: FATURA ÖDEMESİ"),
        Move(2, "10:05", 15000000, False, kind="EFT GİDEN",
             text="ALICI: AKYILDIZ RAFİNERİ A.Ş. - AÇIKLAMA: HURDA ALTIN BEDELİ"),
        Move(2, "23:59", 3412000, True, kind="POS", text="Üye işyeri 4455 GÜN SONU ALACAK"),
        Move(5, "14:22", 920000, True, payer("OSMAN TEKİN", OSMAN),
             kind="HAVALE GELEN",
             text=f"GÖNDEREN: OSMAN TEKİN - KİMLİK/VERGİ NO: {OSMAN} - AÇIKLAMA: ÇEYREK ALTIN "
                  "2. TAKSİT"),
        Move(6, "09:00", 1250, False, kind="MASRAF", text="EFT MASRAFI BSMV DAHİL"),
        Move(7, "16:31", 6300000, True, payer("KARAKUM TEKSTİL SAN.TİC.LTD.ŞTİ.", KARAKUM),
             kind="EFT GELEN",
             text=f"KARAKUM TEKSTİL SAN.TİC.LTD.ŞTİ. -{KARAKUM}- KOLYE SİPARİŞİ"),
        Move(8, "12:10", 2500000, False, kind="VİRMAN",
             text="ALTINKAYA KUYUMCULUK HESAPLAR ARASI VİRMAN"),
    ], 10000000)
    b = with_balances([
        Move(12, "10:44", 2500000, True, kind="VİRMAN",
             text="ALTINKAYA KUYUMCULUK HESAPLAR ARASI VİRMAN"),
        Move(13, "15:03", 1175000, True, payer("HATİCE AKSOY", HATICE),
             kind="FAST GELEN",
             text=f"GÖNDEREN: HATİCE AKSOY - KİMLİK/VERGİ NO: {HATICE} - AÇIKLAMA: KÜPE"),
        Move(13, "16:20", 2060000, True, payer("YUSUF KALKAN", YUSUF1),
             kind="FAST GELEN",
             text=f"GÖNDEREN: YUSUF KALKAN KALAN ÖDEME - GÖNDEREN BANKA: TUNA YATIRIM BANKASI - "
                  f"KİMLİK/VERGİ NO: {YUSUF1}"),
        Move(13, "23:59", 1890000, True, kind="KART ALACAK", text="GÜNSONU 4455 NOLU ÜYE"),
        Move(14, "09:30", 48000, True, kind="FAİZ", text="MEVDUAT FAİZİ"),
    ], 0)
    return a, b


def mercan_csv():
    a, b = mercan_moves()
    out = []

    def account(title, iban, moves):
        out.extend(["MERCAN BANK A.Ş.;;;;;;", "Hesap Hareketleri;;;;;;",
                    "Müşteri;ALTINKAYA KUYUMCULUK;;;;;", f"Hesap;{title};;;;;",
                    f"IBAN;{iban};;;;;", "Dönem;01.02.2024 - 29.02.2024;;;;;", ";;;;;;",
                    "Tarih;Saat;İşlem;Açıklama;Tutar;B/A;Bakiye"])
        for m in moves:
            out.append(f"{m.date:%d.%m.%Y};{m.time};{m['kind']};{m['text']};"
                       f"{money(m.amount)};{'A' if m.credit else 'B'};{money(m.balance)}")
        out.extend([";;;;;;", ";;;;;;"])

    account("Vadesiz TL 1001", "TR00 0099 0000 0000 1001 0000 01", a)
    account("Vadesiz TL 1002", "TR00 0099 0000 0000 1002 0000 01", b)
    with open(path("mercan-bank.csv"), "w", encoding="utf-8-sig", newline="") as f:
        f.write("\r\n".join(out) + "\r\n")
    write_truth("mercan-bank.csv", [a, b])


# --- 2. Yildizkent Bankasi: TAB text in UTF-16 --------------------------------
# Debit and credit columns with 0,00 in the unused one; the export repeats its
# column titles after a page-sized run of lines, which splits the lines into
# two blocks.

FATMA = tckn("415263708")
EGEMEN = vkn("081726354")       # leading 0
KEMAL = tckn("530617294")
SERKAN = tckn("627384915")
NURAY = tckn("748291635")
LIMAN = vkn("398172645")
DERYA1 = tckn("215364798")


def yildizkent_moves():
    first = with_balances([
        Move(1, "", 2100000, True, payer("FATMA BULUT", FATMA),
             text=f"Gelen FAST FATMA BULUT {FATMA} Alyans"),
        Move(2, "", 5480000, True, payer("EGEMEN GIDA SAN.VE TİC.A.Ş.", EGEMEN),
             text=f"Gelen EFT EGEMEN GIDA SAN.VE TİC.A.Ş. VKN {EGEMEN} Fatura Ödemesi"),
        Move(2, "", 7800000, False, text="Giden EFT AKYILDIZ RAFİNERİ A.Ş. Has altın alımı"),
        Move(3, "", 2265000, True, text="POS GÜNSONU 00312 NOLU ÜYE"),
        Move(5, "", 1340000, True, payer("KEMAL POLAT", KEMAL),
             text=f"Gelen Havale KEMAL POLAT {KEMAL} Kolye avans"),
        Move(6, "", 1500000, False, text="Kredi Kartı Ödemesi 5**** 1234"),
    ], 25000000)
    second = with_balances([
        Move(8, "", 990000, True, payer("SERKAN GÜNEŞ", SERKAN),
             text=f"Gelen FAST SERKAN GÜNEŞ {SERKAN} Künye"),
        Move(9, "", 4500, False, text="Hesap İşletim Ücreti"),
        Move(9, "", 1515000, True, payer("DERYA POLAT", DERYA1),
             text=f"Gelen FAST - DERYA POLAT KALAN ÖDEME - TUNA YATIRIM BANKASI - {DERYA1}"),
        Move(9, "", 3120000, True, payer("NURAY KORKMAZ", NURAY),
             text=f"Gelen EFT NURAY KORKMAZ -{NURAY}- Set"),
        Move(12, "", 860000, True, payer("LİMAN LOJİSTİK A.Ş.", LIMAN),
             text=f"Gelen EFT LİMAN LOJİSTİK A.Ş. -{LIMAN}- Hediye saat"),
        Move(12, "", 860000, False, text="Ödeme İadesi LİMAN LOJİSTİK A.Ş."),
    ], first[-1].balance)
    return first, second


def yildizkent_txt():
    first, second = yildizkent_moves()
    titles = "İşlem Tarihi\tValör\tAçıklama\tBorç\tAlacak\tBakiye"
    out = ["YILDIZKENT BANKASI A.Ş.", "Hesap Ekstresi - ALTINKAYA KUYUMCULUK",
           "IBAN: TR00 0088 0000 0000 0077 0000 02", "", titles]

    def lines(moves):
        for m in moves:
            debit = money(0 if m.credit else m.amount)
            credit = money(m.amount if m.credit else 0)
            out.append(f"{m.date:%d/%m/%Y}\t{m.date:%d/%m/%Y}\t{m['text']}\t{debit}\t{credit}"
                       f"\t{money(m.balance)}")

    lines(first)
    out.extend(["Sayfa 1 / 2", titles])
    lines(second)
    out.append("Sayfa 2 / 2")
    with open(path("yildizkent-bankasi.txt"), "wb") as f:
        f.write(b"\xff\xfe" + ("\r\n".join(out) + "\r\n").encode("utf-16-le"))
    write_truth("yildizkent-bankasi.txt", [first, second])


# --- 3. Karacam Katilim Bankasi: XLSX, one sheet per account -----------------
# A direction column of "+" and "-" before unsigned amounts; sender and sending
# bank in cells of their own, the sender's cell sometimes carrying the note.

HATICE2 = tckn("263748192")
DERYA = tckn("839201746")
ZUMRUT = vkn("017364528")       # leading 0
EMRE = tckn("904817263")
BUSRA = tckn("351729486")
KUZEY = vkn("726354819")


def karacam_moves():
    tl = with_balances([
        Move(1, "10:15", 2840000, True, payer("HATİCE AKSOY", HATICE2),
             sender="HATİCE AKSOY KALAN ÖDEME", bank="DENİZKÖŞK KATILIM BANKASI",
             text=f"FAST {HATICE2}"),
        Move(2, "12:00", 1960000, True, payer("DERYA ŞİMŞEK", DERYA),
             sender="DERYA ŞİMŞEK", bank="TUNA YATIRIM BANKASI", text=f"EFT {DERYA} Yüzük"),
        Move(2, "17:45", 4110000, True, bank="KARAÇAM KATILIM BANKASI",
             text="POS Gün Sonu 7788 nolu üye"),
        Move(5, "09:20", 9850000, True, payer("ZÜMRÜT MİMARLIK MÜHENDİSLİK LTD.ŞTİ.", ZUMRUT),
             sender="ZÜMRÜT MİMARLIK MÜHENDİSLİK LTD.ŞTİ.", bank="DENİZKÖŞK KATILIM BANKASI",
             text=f"EFT VKN {ZUMRUT} FATURA ÖDEMESİ"),
        Move(6, "11:11", 6000000, False, sender="ALTINKAYA KUYUMCULUK",
             bank="KARAÇAM KATILIM BANKASI", text="Kendi hesabına virman"),
        Move(7, "13:37", 1725000, True, payer("EMRE UYSAL", EMRE),
             sender="EMRE UYSAL BORÇ ÖDEME", bank="TUNA YATIRIM BANKASI", text=f"FAST {EMRE}"),
        Move(8, "10:00", 2450000, False, sender="BEREKET ALTIN RAFİNERİ A.Ş.",
             bank="DENİZKÖŞK KATILIM BANKASI", text="Giden EFT has altın"),
    ], 5000000)
    usd = with_balances([
        Move(9, "15:30", 1300000, True, payer("BÜŞRA ÇAKIR", BUSRA),
             sender="BÜŞRA ÇAKIR", bank="TUNA YATIRIM BANKASI", text=f"FAST {BUSRA} kolye"),
        Move(13, "10:05", 3700000, True, payer("KUZEY OTOMOTİV A.Ş.", KUZEY),
             sender="KUZEY OTOMOTİV A.Ş.", bank="DENİZKÖŞK KATILIM BANKASI",
             text=f"EFT VKN -{KUZEY}- fatura ödemesi"),
        Move(14, "08:00", 35000, True, sender="KARAÇAM KATILIM BANKASI",
             bank="KARAÇAM KATILIM BANKASI", text="KAR PAYI"),
    ], 0)
    return tl, usd


def karacam_xlsx():
    tl, second = karacam_moves()
    wb = openpyxl.Workbook()
    info = wb.active
    info.title = "Bilgi"
    info.append(["KARAÇAM KATILIM BANKASI A.Ş."])
    info.append(["Müşteri", "ALTINKAYA KUYUMCULUK"])
    info.append(["Rapor tarihi", datetime.date(2024, 2, 29)])
    info.cell(3, 2).number_format = "dd.mm.yyyy"

    def sheet(title, iban, moves):
        ws = wb.create_sheet(title)
        ws.append(["KARAÇAM KATILIM BANKASI A.Ş. - Hesap Hareketleri"])
        ws.append(["IBAN", iban])
        ws.append([])
        ws.append(["Tarih", "Saat", "Yön", "Gönderen / Alıcı", "Karşı Banka", "Açıklama",
                   "Tutar", "Bakiye"])
        for m in moves:
            ws.append([m.date, m.time, "+" if m.credit else "-", m["sender"], m["bank"],
                       m["text"], m.amount / 100, m.balance / 100])
            row = ws.max_row
            ws.cell(row, 1).number_format = "dd.mm.yyyy"
            ws.cell(row, 7).number_format = "#,##0.00"
            ws.cell(row, 8).number_format = "#,##0.00"

    sheet("Cari TL", "TR00 0077 0000 0000 5500 0000 03", tl)
    sheet("Cari TL 2", "TR00 0077 0000 0000 5501 0000 03", second)
    wb.save(path("karacam-katilim.xlsx"))
    write_truth("karacam-katilim.xlsx", [tl, second])


# --- 4. Tuna Yatirim Bankasi: XLS, one sheet per account ----------------------
# A "Borç"/"Alacak" column before unsigned amounts; sheets of different
# widths.

CIGDEM = tckn("475920318")
OMER = tckn("582039147")
ILKER = tckn("619283754")
ANADOLU = vkn("034918276")      # leading 0
GONUL = tckn("127394058")
SEDEF = vkn("584729163")
KEMAL1 = tckn("318274960")


def tuna_moves():
    main = with_balances([
        Move(1, "", 1575000, True, payer("ÇİĞDEM ÖZCAN", CIGDEM),
             text=f"FAST ÇİĞDEM ÖZCAN {CIGDEM} yüzük"),
        Move(2, "", 3200000, False, text="EFT ALTINSU KIYMETLİ MADENLER A.Ş. hurda bedeli"),
        Move(5, "", 2895000, True, payer("ÖMER KOÇAK", OMER),
             text=f"HAVALE ÖMER KOÇAK {OMER} bilezik taksit"),
        Move(6, "", 1980000, True, text="Üye İş Yeri günsonu 66123"),
        Move(7, "", 2500, False, text="Havale masrafı"),
        Move(8, "", 4410000, True, payer("ANADOLU DERİ SANAYİ A.Ş.", ANADOLU),
             text=f"EFT ANADOLU DERİ SANAYİ A.Ş. VKN {ANADOLU} fatura ödemesi"),
    ], 7000000)
    second = with_balances([
        Move(12, "", 2050000, True, payer("İLKER ERTÜRK", ILKER),
             text=f"FAST İLKER ERTÜRK -{ILKER}- kolye"),
        Move(12, "", 5125000, True, payer("SEDEF TEKSTİL LTD ŞTİ", SEDEF),
             text=f"EFT SEDEF TEKSTİL LTD ŞTİ -{SEDEF}- kolye seti"),
        Move(13, "", 980000, True, payer("KEMAL AKSOY", KEMAL1),
             text=f"FAST / KEMAL AKSOY KALAN ÖDEME / TUNA YATIRIM BANKASI / {KEMAL1}"),
        Move(13, "", 1250000, True, payer("GÖNÜL SÖNMEZ", GONUL),
             text=f"HAVALE GÖNÜL SÖNMEZ {GONUL} çeyrek"),
        Move(14, "", 1250000, False, text="GÖNÜL SÖNMEZ ödeme iadesi"),
    ], 1000000)
    return main, second


def tuna_xls():
    main, second = tuna_moves()
    wb = xlwt.Workbook(encoding="utf-8")
    date_style = xlwt.easyxf(num_format_str="DD.MM.YYYY")
    money_style = xlwt.easyxf(num_format_str="#,##0.00")

    def sheet(title, moves, channel):
        ws = wb.add_sheet(title)
        ws.write(0, 0, "TUNA YATIRIM BANKASI A.Ş.")
        ws.write(1, 0, "Hesap Hareketleri - ALTINKAYA KUYUMCULUK")
        titles = ["İşlem Tarihi", "Açıklama", "Borç/Alacak", "Tutar", "Bakiye"]
        if channel:
            titles.append("Kanal")
        for c, title in enumerate(titles):
            ws.write(3, c, title)
        for r, m in enumerate(moves, start=4):
            ws.write(r, 0, m.date, date_style)
            ws.write(r, 1, m["text"])
            ws.write(r, 2, "Alacak" if m.credit else "Borç")
            ws.write(r, 3, m.amount / 100, money_style)
            ws.write(r, 4, m.balance / 100, money_style)
            if channel:
                ws.write(r, 5, "İnternet")

    sheet("Vadesiz", main, True)
    sheet("Vadesiz 2", second, False)
    wb.save(path("tuna-yatirim.xls"))
    write_truth("tuna-yatirim.xls", [main, second])


# --- 5. Denizkosk Katilim Bankasi: HTML, one table per account --------------
# Debit and credit columns where the unused one stays empty; the sender in a
# cell of its own with a bank code before it.

MERVE = tckn("736182940")
MURAT = tckn("841920376")
ZEYNEP = tckn("958371624")
OZGE = vkn("052963184")         # leading 0
IBRAHIM = tckn("169284735")
PERGEL = vkn("470283916")


def denizkosk_moves():
    a = with_balances([
        Move(1, "", 1190000, True, payer("MERVE KALKAN", MERVE),
             sender="MERVE KALKAN", text=f"GELEN FAST KİMLİK/VERGİ NO: {MERVE} KOLYE"),
        Move(2, "", 5600000, False, sender="BEREKET ALTIN RAFİNERİ A.Ş.",
             text="GİDEN EFT HAS ALTIN"),
        Move(2, "", 2430000, True, payer("MURAT TAŞKIN", MURAT),
             sender="MURAT TAŞKIN", text=f"GELEN EFT -{MURAT}- FATURA ÖDEMESİ"),
        Move(5, "", 1715000, True, sender="DENİZKÖŞK POS", text="GÜN SONU 5512"),
        Move(6, "", 3340000, True, payer("ÖZGE PLASTİK AMBALAJ LTD ŞTİ", OZGE),
             sender="ÖZGE PLASTİK AMBALAJ LTD ŞTİ", text=f"GELEN EFT VKN {OZGE} SİPARİŞ AVANS"),
        Move(7, "", 75000, False, sender="DENİZKÖŞK KATILIM BANKASI", text="KOMİSYON"),
    ], 3000000)
    b = with_balances([
        Move(9, "", 2275000, True, payer("ZEYNEP DURMAZ", ZEYNEP),
             sender="ZEYNEP DURMAZ", text=f"GELEN FAST {ZEYNEP} BİLEZİK"),
        Move(12, "", 1480000, True, payer("İBRAHİM GÜVEN", IBRAHIM),
             sender="İBRAHİM GÜVEN KALAN ÖDEME",
             text=f"GELEN HAVALE TUNA YATIRIM BANKASI KİMLİK/VERGİ NO: {IBRAHIM}"),
        Move(12, "", 2640000, True, payer("PERGEL MİMARLIK A.Ş.", PERGEL),
             sender="PERGEL MİMARLIK A.Ş.", text=f"GELEN EFT VKN -{PERGEL}- YÜZÜK"),
        Move(13, "", 400000, False, sender="ALTINKAYA KUYUMCULUK", text="HESAPLAR ARASI VİRMAN"),
    ], 500000)
    return a, b


def denizkosk_html():
    a, b = denizkosk_moves()
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
             "<title>Hesap Hareketleri</title></head><body>",
             "<h1>DENİZKÖŞK KATILIM BANKASI A.Ş.</h1><p>ALTINKAYA KUYUMCULUK</p>"]

    def table(title, moves):
        parts.append(f"<h2>{title}</h2><table border=\"1\">")
        parts.append("<tr><th>Tarih</th><th>Banka Kodu</th><th>Karşı Taraf</th>"
                     "<th>Açıklama</th><th>Borç</th><th>Alacak</th><th>Bakiye</th></tr>")
        for m in moves:
            debit = "" if m.credit else money(m.amount)
            credit = money(m.amount) if m.credit else ""
            parts.append(f"<tr><td>{m.date:%d.%m.%Y}</td><td>0206</td><td>{m['sender']}</td>"
                         f"<td>{m['text']}</td><td>{debit}</td><td>{credit}</td>"
                         f"<td>{money(m.balance)}</td></tr>")
        parts.append("</table>")

    table("Cari Hesap 3001", a)
    table("Cari Hesap 3002", b)
    parts.append("</body></html>")
    with open(path("denizkosk-katilim.html"), "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")
    write_truth("denizkosk-katilim.html", [a, b])


# --- 6. Bereket Bankasi: PDF ---------------------------------------------------
# Unsigned amounts followed by A (credit) or B (debit), the balance after;
# two accounts on two pages, the column titles repeated on the second.

ELIF = tckn("285736194")
HASAN = tckn("396472815")
YUSUF = tckn("417293658")
AKGUL = vkn("098172635")        # leading 0
TUNCAY = tckn("520384917")
SAFIR = vkn("518273649")


def bereket_moves():
    a = with_balances([
        Move(1, "", 1645000, True, payer("ELİF GÜNEŞ", ELIF),
             text=f"GELEN FAST ELİF GÜNEŞ KİMLİK/VERGİ NO: {ELIF} KÜPE"),
        Move(2, "", 4200000, False, text="GİDEN EFT ALTINSU KIYMETLİ MADENLER A.Ş."),
        Move(2, "", 2985000, True, payer("HASAN AKTAŞ", HASAN),
             text=f"GELEN EFT HASAN AKTAŞ {HASAN} FATURA ÖDEMESİ"),
        Move(5, "", 2310000, True, text="POS Günsonu 4411"),
        Move(6, "", 1870000, True, payer("YUSUF OZKAN", YUSUF),
             text=f"GELEN HAVALE - TUNA YATIRIM BANKASI - YUSUF ÖZKAN KALAN ÖDEME {YUSUF}"),
    ], 2000000)
    b = with_balances([
        Move(8, "", 6150000, True, payer("AKGÜL KUYUMCULUK LTD ŞTİ", AKGUL),
             text=f"GELEN EFT AKGÜL KUYUMCULUK LTD ŞTİ VKN {AKGUL}"),
        Move(9, "", 1020000, True, payer("TUNCAY KOCAK", TUNCAY),
             text=f"GELEN FAST TUNCAY KOÇAK -{TUNCAY}- YÜZÜK"),
        Move(12, "", 2780000, True, payer("SAFİR TURİZM A.Ş.", SAFIR),
             text=f"GELEN EFT SAFİR TURİZM A.Ş. VKN -{SAFIR}-"),
        Move(13, "", 30000, False, text="HAVALE MASRAFI"),
        Move(14, "", 1500000, True, text="Üye işyeri gün sonu"),
    ], 0)
    return a, b


def bereket_pdf(writer):
    a, b = bereket_moves()
    titles = "Tarih       Açıklama                                       Tutar B/A       Bakiye"

    def lines(moves):
        return [f"{m.date:%d.%m.%Y}  {m['text']:<44} {money(m.amount):>12} "
                f"{'A' if m.credit else 'B'} {money(m.balance):>12}" for m in moves]

    first = ["BEREKET BANKASI A.Ş. - HESAP EKSTRESİ",
             "Hesap: ALTINKAYA KUYUMCULUK - Vadesiz TL 7001", titles] + lines(a) + ["Sayfa 1 / 2"]
    second = [titles, "Hesap: ALTINKAYA KUYUMCULUK - Vadesiz TL 7002"] + lines(b) + ["Sayfa 2 / 2"]
    text = "\f".join("\n".join(page) for page in [first, second])
    subprocess.run([writer, "--pages", path("bereket-bankasi.pdf")], input=text.encode("utf-8"),
                   check=True)
    write_truth("bereket-bankasi.pdf", [a, b])


# --- 7. Akasya Bankasi: XLSX, lira accounts beside a dollar and a gold one ---
# Cash deposits with and without the depositor's name, interest credits, a
# sender whose given name is Faiz, a lira line that mentions euros; a sheet
# per account, the dollar and the gold account named in their headings and
# column titles only.

FAIZ = tckn("463819275")
SELIN = tckn("572930184")
BURAK = tckn("684102937")
KUZEYDIS = vkn("317482956")
GAMZE = tckn("795213048")
CEREN = tckn("806324159")


def akasya_moves():
    tl = with_balances([
        Move(1, "09:05", 1420000, True, payer("FAİZ KORKMAZ", FAIZ),
             kind="FAST", text=f"FAİZ KORKMAZ {FAIZ} bilezik"),
        Move(1, "10:30", 2500000, True, kind="ATM", text="ATM'den Para Yatırma"),
        Move(2, "11:15", 4000000, True, kind="ŞUBE", text="Şubeden Nakit Yatırma"),
        Move(2, "14:40", 1850000, True, payer("OKAN ERDEM"),
             kind="ŞUBE", text="OKAN ERDEM NAKİT YATIRMA"),
        Move(3, "16:00", 3275000, True, payer("SELİN AKAR", SELIN),
             kind="EFT", text=f"GELEN EFT SELİN AKAR {SELIN} 750 EUR karşılığı kolye"),
        Move(5, "00:10", 12435, True, kind="FAİZ", text="Vadesiz Faiz"),
        Move(5, "00:11", 1490000, True, kind="FAİZ", text="FAİZ OTOMATİK VADESİZ"),
        Move(6, "12:00", 5500000, False, kind="EFT", text="GİDEN EFT ALTINSU KIYMETLİ MADENLER"),
    ], 8000000)
    usd = with_balances([
        Move(7, "10:00", 100000, True, kind="SWIFT",
             text=f"GELEN SWIFT KUZEY DIŞ TİCARET A.Ş. VKN {KUZEYDIS}"),
        Move(8, "15:20", 250000, True, kind="HAVALE", text=f"BURAK ŞAHİN {BURAK} kolye"),
    ], 500000)
    gold = with_balances([
        Move(9, "11:00", 1000, True, kind="ALIŞ", text="ALTIN ALIŞ 22 AYAR"),
        Move(9, "16:45", 2550, True, kind="VİRMAN", text=f"GAMZE ARSLAN {GAMZE} altın transferi"),
    ], 5000)
    tl2 = with_balances([
        Move(12, "09:30", 2780000, True, payer("CEREN DOĞAN", CEREN),
             kind="FAST", text=f"CEREN DOĞAN {CEREN} yüzük"),
        Move(12, "10:00", 1500000, True, kind="ATM", text="ATMden Para Yatırma"),
        Move(13, "00:05", 8210, True, kind="KÂR PAYI", text="Kâr Payı"),
    ], 0)
    return tl, usd, gold, tl2


def akasya_xlsx():
    tl, usd, gold, tl2 = akasya_moves()
    wb = openpyxl.Workbook()
    info = wb.active
    info.title = "Bilgi"
    info.append(["AKASYA BANKASI A.Ş."])
    info.append(["Müşteri", "ALTINKAYA KUYUMCULUK"])

    def sheet(title, headings, unit, moves):
        ws = wb.create_sheet(title)
        ws.append(["AKASYA BANKASI A.Ş. - Hesap Hareketleri"])
        for heading in headings:
            ws.append(heading)
        ws.append([])
        ws.append(["Tarih", "Saat", "İşlem", "Açıklama", f"Tutar{unit}", f"Bakiye{unit}"])
        for m in moves:
            ws.append([m.date, m.time, m["kind"], m["text"], m.signed() / 100, m.balance / 100])
            row = ws.max_row
            ws.cell(row, 1).number_format = "dd.mm.yyyy"
            ws.cell(row, 5).number_format = "#,##0.00"
            ws.cell(row, 6).number_format = "#,##0.00"

    sheet("Vadesiz TL", [["Hesap", "Vadesiz TL 1001"], ["IBAN", "TR00 0066 0000 0000 1001 0000 04"]],
          "", tl)
    sheet("Vadesiz USD", [["Hesap", "Vadesiz Döviz 2001"], ["Para Birimi", "USD"]], " (USD)", usd)
    sheet("Altın", [["Hesap", "Altın Hesabı 3001"]], " (gr)", gold)
    sheet("Vadesiz TL 2", [["Hesap", "Vadesiz TL 1002"], ["Para Birimi", "TL"]], "", tl2)
    wb.save(path("akasya-bankasi.xlsx"))
    write_truth("akasya-bankasi.xlsx", [tl, tl2])


# --- 8. Lale Katilim Bankasi: ';' text, every account in one list ------------
# One block for all accounts with a currency column; the kinds of cash
# deposit and profit-share line that name no customer, written in capitals.

ESRA = tckn("917435260")
TOLGA = tckn("128546371")
LEVENT = tckn("239657482")
PINAR = vkn("450879213")


def lale_moves():
    return with_balances([
        Move(1, "", 1380000, True, payer("ESRA KURT", ESRA), cur="TRY",
             text=f"FAST ESRA KURT {ESRA} KÜPE"),
        Move(1, "", 300000, True, cur="EUR", text=f"GELEN HAVALE TOLGA YAVUZ {TOLGA}"),
        Move(2, "", 2200000, True, cur="TRY", text="ATM'DEN PARA YATIRMA 00412 NOLU ATM"),
        Move(2, "", 950000, True, cur="TRY", text="KARTSIZ PARA YATIRMA"),
        Move(5, "", 2645000, True, payer("LEVENT ACAR", LEVENT), cur="TRY",
             text=f"HAVALE LEVENT ACAR {LEVENT} ÇEYREK"),
        Move(5, "", 1500, True, cur="XAU", text="KÂR PAYI ALTIN HESABI"),
        Move(6, "", 4125000, True, payer("PINAR DIŞ TİCARET LTD ŞTİ", PINAR), cur="TRY",
             text=f"EFT PINAR DIŞ TİCARET LTD ŞTİ VKN {PINAR} FATURA ÖDEMESİ"),
        Move(6, "", 64230, True, cur="TRY", text="KÂR PAYI TAHAKKUKU"),
        Move(7, "", 1250000, True, cur="TRY", text="MEVDUAT FAİZİ"),
        Move(7, "", 1800000, False, cur="TRY", text="GİDEN EFT BEREKET ALTIN RAFİNERİ A.Ş."),
    ], 2000000)


def lale_csv():
    moves = lale_moves()
    out = ["LALE KATILIM BANKASI A.Ş. - Tüm Hesaplar;;;;;", "Müşteri;ALTINKAYA KUYUMCULUK;;;;",
           ";;;;;", "İşlem Tarihi;Hesap No;Döviz Cinsi;Açıklama;Tutar;Bakiye"]
    for m in moves:
        out.append(f"{m.date:%d.%m.%Y};4400{'1' if m['cur'] == 'TRY' else '2'};{m['cur']};"
                   f"{m['text']};{money(m.signed())};{money(m.balance)}")
    with open(path("lale-katilim.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(out) + "\r\n")
    write_truth("lale-katilim.csv", [moves])


# --- 9. Cinar Bankasi: PDF, debit and credit columns beside a balance --------
# No sign or mark beside an amount: the running balance alone tells a debit.
# A carried-over balance in the header; the second page is a euro account.

SINAN = tckn("340768593")
NESRIN = tckn("451879604")
HAKAN = tckn("562980715")
ORHAN = vkn("628193047")


def cinar_moves():
    tl = with_balances([
        Move(1, "", 1575000, True, payer("SİNAN KAYA", SINAN),
             text=f"GELEN FAST SİNAN KAYA {SINAN} KOLYE"),
        Move(1, "", 2300000, False, text=f"GİDEN EFT NESRİN BAYRAM {NESRIN}"),
        Move(2, "", 1800000, True, text="ATM'DEN PARA YATIRMA"),
        Move(2, "", 4650000, False, text=f"GİDEN HAVALE HAKAN ÇELİK {HAKAN}"),
        Move(5, "", 2980000, True, payer("HAKAN ÇELİK", HAKAN),
             text=f"GELEN EFT HAKAN ÇELİK {HAKAN} BİLEZİK"),
        Move(6, "", 3125000, False, text=f"GİDEN EFT ORHAN MİMARLIK A.Ş. VKN {ORHAN}"),
        Move(7, "", 1890000, True, payer("ORHAN MİMARLIK A.Ş.", ORHAN),
             text=f"GELEN EFT ORHAN MİMARLIK A.Ş. VKN {ORHAN}"),
        Move(8, "", 31850, True, text="VADESİZ FAİZ"),
    ], 2500000)
    eur = with_balances([
        Move(9, "", 120000, True, text=f"GELEN SWIFT NESRİN BAYRAM {NESRIN}"),
        Move(12, "", 50000, False, text="GİDEN SWIFT MASRAF DAHİL"),
    ], 300000)
    return tl, eur


def two_column_line(m, width):
    """A PDF line with debit and credit columns, the unused one blank, and the
    balance after."""
    debit = "" if m.credit else money(m.amount)
    credit = money(m.amount) if m.credit else ""
    return f"{m.date:%d.%m.%Y}  {m['text']:<{width}} {debit:>12} {credit:>12} " \
           f"{money(m.balance):>12}"


def cinar_pdf(writer):
    tl, eur = cinar_moves()
    titles = "Tarih       Açıklama                                           Borç       Alacak" \
             "       Bakiye"

    def lines(moves):
        return [two_column_line(m, 48) for m in moves]

    first = ["ÇINAR BANKASI A.Ş. - HESAP EKSTRESİ",
             "Hesap: ALTINKAYA KUYUMCULUK - Vadesiz TL 5001", titles,
             f"Devreden Bakiye {money(2500000):>12}"] + lines(tl) + ["Sayfa 1 / 2"]
    second = ["Hesap: ALTINKAYA KUYUMCULUK - Vadesiz EUR 5002", titles,
              f"Devreden Bakiye {money(300000):>12}"] + lines(eur) + ["Sayfa 2 / 2"]
    text = "\f".join("\n".join(page) for page in [first, second])
    subprocess.run([writer, "--pages", path("cinar-bankasi.pdf")], input=text.encode("utf-8"),
                   check=True)
    write_truth("cinar-bankasi.pdf", [tl])


# --- 10. Yesilirmak Bankasi: PDF, newest line first --------------------------
# Debit and credit columns and a balance, the newest line at the top.

ECE = tckn("673091826")
TUNC = tckn("784102937")
GUNEY = vkn("739204158")


def yesilirmak_moves():
    return with_balances([
        Move(1, "", 2150000, True, payer("ECE TUNÇ", ECE), text=f"FAST ECE TUNÇ {ECE} KÜPE"),
        Move(2, "", 1725000, False, text=f"FAST TUNÇ ERDEM {TUNC}"),
        Move(3, "", 3390000, True, payer("GÜNEY ELEKTRİK LTD ŞTİ", GUNEY),
             text=f"EFT GÜNEY ELEKTRİK LTD ŞTİ {GUNEY}"),
        Move(5, "", 940000, False, text=f"EFT GÜNEY ELEKTRİK LTD ŞTİ {GUNEY}"),
        Move(6, "", 1460000, True, payer("TUNÇ ERDEM", TUNC), text=f"FAST TUNÇ ERDEM {TUNC}"),
    ], 1200000)


def yesilirmak_pdf(writer):
    moves = yesilirmak_moves()
    lines = ["YEŞİLIRMAK BANKASI A.Ş. - HESAP HAREKETLERİ",
             "Hesap: ALTINKAYA KUYUMCULUK - Vadesiz TL 6001",
             "Tarih       Açıklama                                   Borç       Alacak       Bakiye"]
    lines += [two_column_line(m, 40) for m in reversed(moves)]
    subprocess.run([writer, "--pages", path("yesilirmak-bankasi.pdf")],
                   input="\n".join(lines).encode("utf-8"), check=True)
    write_truth("yesilirmak-bankasi.pdf", [moves])


def main():
    mercan_csv()
    yildizkent_txt()
    karacam_xlsx()
    tuna_xls()
    denizkosk_html()
    akasya_xlsx()
    lale_csv()
    if len(sys.argv) > 1:
        bereket_pdf(sys.argv[1])
        cinar_pdf(sys.argv[1])
        yesilirmak_pdf(sys.argv[1])
    else:
        print("no make_statement_pdfs given: the PDFs were not written", file=sys.stderr)


if __name__ == "__main__":
    main()
