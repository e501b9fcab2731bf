#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A row that a client of /api/prepare or /api/action sends: a valid identity
// number, a past date and totals that add up.
inline QJsonObject invoiceRow(const QString &id) {
    return QJsonObject{{"id", id},
                       {"dt", "2024-01-15"},
                       {"name", "AYŞE & <YILMAZ>"},
                       {"tn", qint64(10000000146)},
                       {"ct", 1},
                       {"at", 250},
                       {"pc", 1250000},
                       {"pp", 1000000},
                       {"rt", 400000},
                       {"pr", 410000},
                       {"lp", 208334},
                       {"lt", 41666},
                       {"lu", 83334},
                       {"np", 1208334}};
}

// The n-th of a series of valid identity numbers (TCKN), one buyer each.
inline qint64 identityNumber(int n) {
    int d[11];
    qint64 prefix = 100000000 + n;
    for (int i = 8; i >= 0; --i, prefix /= 10)
        d[i] = int(prefix % 10);
    d[9] = ((7 * (d[0] + d[2] + d[4] + d[6] + d[8]) - (d[1] + d[3] + d[5] + d[7])) % 10 + 10) % 10;
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += d[i];
    d[10] = sum % 10;
    qint64 number = 0;
    for (const int digit : d)
        number = number * 10 + digit;
    return number;
}

// count rows on day whose buyers come in turn from buyers of the identity
// series, the first being the firstBuyer-th; their ids differ from those of
// other first buyers.
inline QJsonArray buyerRows(int count, int buyers, int firstBuyer,
                            const QDate &day = QDate(2024, 1, 15)) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        QJsonObject row = invoiceRow(QStringLiteral("r%1-%2").arg(firstBuyer).arg(i));
        row.insert("tn", identityNumber(firstBuyer + i % buyers));
        row.insert("dt", day.toString(Qt::ISODate));
        rows.append(row);
    }
    return rows;
}
