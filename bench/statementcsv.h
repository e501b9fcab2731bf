// A plain CSV statement for the server benchmarks: rows payments from eight
// senders on the days of November 2026.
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
