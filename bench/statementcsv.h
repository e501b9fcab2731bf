// Plain CSV statements for the benchmarks: rows payments from eight senders
// on the days of November 2026, two payments under one number from senders
// whose long names share no word, and one payment from a sender with a long
// name, with a filter entry that follows it a long way.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

inline QByteArray benchStatement(int rows) {
    static const char *const names[] = {"AHMET YILMAZ", "AYSE KAYA",     "MEHMET DEMIR",
                                        "FATMA CELIK",  "MUSTAFA SAHIN", "EMINE YILDIZ",
                                        "ALI OZTURK",   "HATICE AYDIN"};
    QByteArray text = "Tarih;Aciklama;Tutar;Bakiye\n";
    for (int i = 0; i < rows; ++i) {
        const QDate day = QDate(2026, 11, 2).addDays(i % 25);
        const qint64 amount = 100000 + (i * 7919) % 50000000;
        text += day.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
                ";FAST GONDEREN: " + names[i % 8] + " REF " + QByteArray::number(100000 + i) + ";" +
                QByteArray::number(amount / 100) + "," +
                QByteArray::number(100 + amount % 100).right(2) + ";0,00\n";
    }
    return text;
}

// Two payments under one identity number whose senders' names are long and
// share no word, half of size bytes each.
inline QByteArray longNamesStatement(qsizetype size) {
    QByteArray text = "Tarih;Aciklama;Tutar;Bakiye\n";
    for (const char lead : {'A', 'E'}) {
        QByteArray name;
        name.reserve(size / 2);
        for (int i = 0; name.size() < size / 2; ++i) {
            name += lead;
            for (int n = i, k = 0; k < 4; ++k, n /= 26)
                name += char('A' + n % 26);
            name += ' ';
        }
        text += "02.11.2026;FAST GONDEREN: " + name + "TCKN 10000000146;1.250,00;9.000,00\n";
    }
    return text;
}

// One payment whose sender's name is a word and then another repeated up to
// size bytes.
inline QByteArray longSenderName(qsizetype size) {
    QByteArray description = "FAST GONDEREN: AKAR ";
    description.reserve(size);
    while (description.size() < size)
        description += "KAYA ";
    return "Tarih;Aciklama;Tutar;Bakiye\n02.11.2026;" + description + ";1.250,00;9.000,00\n";
}

// A user's own filter entry of that word 40,000 times and then another: it
// matches along the whole of such a name from each of its words.
inline QString longFilterEntry() {
    return QStringLiteral("KAYA ").repeated(40000) + QStringLiteral("YILMAZ");
}
