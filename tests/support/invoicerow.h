#pragma once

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
