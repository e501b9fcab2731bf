// Sedir Bankası's statement: two pages whose records print the date, the
// receipt number, the first words of the description, the signed amount and
// the balance on one line and the sender's name and number on the lines below
// it. Its PDF (sedir-bankasi.pdf) draws each record's lower lines before its
// first. Names and numbers are invented; the numbers pass their check digits.
#pragma once

#include <QList>
#include <QStringList>

namespace sedir {

struct Move {
    int day;               // of February 2024
    const char *kind;      // the description's first words
    const char *party;     // who paid or was paid, on the line below
    const char *number;    // on the line below that; empty for none
    qint64 amount;         // hundredths, negative when it left the account
    const char *name = ""; // the payer as the statement road names it; empty: no payment
};

// clang-format off
inline const QList<Move> &moves() {
    static const QList<Move> all = {
        {1, "GELEN FAST", "SEVGÜL ARIKAN", "72358326286", 1645000, "SEVGUL ARIKAN"},
        {1, "GELEN EFT", "ORHAN TÜRKMEN", "31169565758", 2985000, "ORHAN TURKMEN"},
        {2, "GİDEN EFT", "ALTINSU KIYMETLİ MADENLER", "", -4200000},
        {2, "GELEN FAST", "DİLEK KARAGÖZ", "32089446332", 870000, "DILEK KARAGOZ"},
        {5, "GELEN HAVALE", "İSMAİL ÇETİNKAYA", "89275956922", 1230050, "ISMAIL CETINKAYA"},
        {5, "GELEN FAST", "NURAY ÖZDEMİR", "78930935600", 455000, "NURAY OZDEMIR"},
        {6, "GELEN EFT", "MERTOĞLU KUYUMCULUK LTD ŞTİ", "4048628648", 6150000,
         "MERTOGLU KUYUMCULUK LTD STI"},
        {6, "GELEN FAST", "BURCU ŞAHİNER", "31600455396", 1020000, "BURCU SAHINER"},
        {7, "GELEN FAST", "KEMAL YAZICIOĞLU", "14424511080", 1500000, "KEMAL YAZICIOGLU"},
        {7, "HAVALE MASRAFI", "", "", -3000},
        {8, "GELEN EFT", "SELMA DURMUŞ", "30659889862", 2780000, "SELMA DURMUS"},
        {8, "GELEN FAST", "TARIK ERGÜN", "58253916548", 640000, "TARIK ERGUN"},
        {9, "GELEN HAVALE", "GÜLTEN AVCI", "53529455042", 1975000, "GULTEN AVCI"},
        {9, "GELEN FAST", "YAVUZ KORKMAZ", "47950927148", 310000, "YAVUZ KORKMAZ"},
        {12, "GELEN EFT", "ZERRİN BAYRAKTAR", "40915110180", 2250000, "ZERRIN BAYRAKTAR"},
        {12, "GİDEN FAST", "ALTINSU KIYMETLİ MADENLER", "", -1800000},
        {13, "GELEN FAST", "CEMAL ÖZTÜRK", "96480295340", 1180000, "CEMAL OZTURK"},
        {13, "GELEN EFT", "FİDAN KARACA", "37948910764", 3320000, "FIDAN KARACA"},
        {14, "GELEN EFT", "ÇAMLICA TEKSTİL LTD ŞTİ", "7227778781", 4575000,
         "CAMLICA TEKSTIL LTD STI"},
        {14, "GELEN FAST", "HÜLYA SEZER", "58326135104", 990000, "HULYA SEZER"},
        {15, "GELEN HAVALE", "ERKAN UYSAL", "96317533232", 1412500, "ERKAN UYSAL"},
        {15, "HAVALE MASRAFI", "", "", -3000},
        {16, "GELEN FAST", "ASLI TOPÇU", "76070826826", 725000, "ASLI TOPCU"},
        {16, "GELEN EFT", "DURAN ACAR", "54993068790", 2060000, "DURAN ACAR"},
    };
    return all;
}
// clang-format on

inline QString money(qint64 hundredths) {
    const QString whole = QString::number(qAbs(hundredths) / 100);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char('.');
        grouped += whole.at(i);
    }
    return QStringLiteral("%1%2,%3")
        .arg(hundredths < 0 ? QStringLiteral("-") : QString(), grouped)
        .arg(qAbs(hundredths) % 100, 2, 10, QLatin1Char('0'));
}

// The pages, the records of the first fourteen moves on the first.
inline QList<QStringList> pages() {
    const QString titles =
        QStringLiteral("Tarih       Dekont No  Açıklama                              Tutar"
                       "         Bakiye");
    const QString indent(23, QLatin1Char(' '));
    QList<QStringList> pages = {{QStringLiteral("SEDİR BANKASI A.Ş. - HESAP EKSTRESİ"),
                                 QStringLiteral("Hesap: ALTINKAYA KUYUMCULUK - Vadesiz TL 8001"),
                                 titles},
                                {titles}};
    qint64 balance = 1000000;
    for (qsizetype i = 0; i < moves().size(); ++i) {
        const Move &move = moves().at(i);
        balance += move.amount;
        QStringList &page = pages[i < 14 ? 0 : 1];
        page.append(QStringLiteral("%1.02.2024  %2  %3 %4 %5")
                        .arg(move.day, 2, 10, QLatin1Char('0'))
                        .arg(40017300 + 7 * i)
                        .arg(QString::fromUtf8(move.kind), -30)
                        .arg(money(move.amount), 12)
                        .arg(money(balance), 14));
        if (*move.party)
            page.append(indent + QString::fromUtf8(move.party));
        if (*move.number)
            page.append(indent + QString::fromUtf8(move.number));
    }
    pages[0].append(QStringLiteral("Sayfa 1 / 2"));
    pages[1].append(QStringLiteral("Sayfa 2 / 2"));
    return pages;
}

// The truth file: the payments alone.
inline QString truth() {
    QString text = QStringLiteral("# date\tamount\tidentity\tname (payments only; written by "
                                  "make_statement_pdfs)\n");
    for (const Move &move : moves()) {
        if (!*move.name)
            continue;
        text += QStringLiteral("2024-02-%1\t%2.%3\t%4\t%5\n")
                    .arg(move.day, 2, 10, QLatin1Char('0'))
                    .arg(move.amount / 100)
                    .arg(move.amount % 100, 2, 10, QLatin1Char('0'))
                    .arg(QString::fromUtf8(move.number), QString::fromUtf8(move.name));
    }
    return text;
}

} // namespace sedir
