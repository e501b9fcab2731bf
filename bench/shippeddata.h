// The build's shipped databases copied into a test data directory, for the
// benchmarks that run on the real word groups and dictionary.
#pragma once

#include "fixture.h"

#include <QFile>
#include <QString>

inline bool copyShipped(const DataDir &dir) {
    for (const char *name : {"conf.db", "data.db"})
        if (!QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/") + QLatin1String(name),
                         dir.file(QLatin1String(name))))
            return false;
    return true;
}
