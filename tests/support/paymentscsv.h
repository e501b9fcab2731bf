// A statement of many small payments in the sample bank's CSV form, for
// server tests and benchmarks that load a reading.
#pragma once

#include "invoicerow.h"

#include <QByteArray>
#include <QDate>
#include <QFile>

// The lines above the payments of the sample statement.
inline QByteArray sampleStatementHead() {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/mercan-bank.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n').mid(0, 8).join('\n') + '\n';
}

// count incoming payments from as many senders, spread over days days back
// from yesterday; each sender's name has extraWords more words.
inline QByteArray paymentsCsv(int count, int days, int extraWords = 0) {
    QByteArray more;
    for (int w = 0; w < extraWords; ++w)
        more += " K" + QByteArray::number(w);
    QByteArray csv = sampleStatementHead();
    const QDate yesterday = QDate::currentDate().addDays(-1);
    for (int i = 0; i < count; ++i) {
        csv += yesterday.addDays(-(i % days)).toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
               ";10:00;FAST GELEN;GÖNDEREN: ALICI" + QByteArray::number(i) + " KAYA" + more +
               " - KİMLİK/VERGİ NO: " + QByteArray::number(identityNumber(i)) +
               " - AÇIKLAMA: BİLEZİK;1.500,00;A;1.500,00\n";
    }
    return csv;
}
