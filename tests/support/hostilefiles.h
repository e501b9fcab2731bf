// The hostile statement files that make_hostile.py writes at build time, and
// the peak of this process's resident memory, to show that reading one of
// them stays within bounds.
#pragma once

#include "residentgrowth.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray hostileFile(const QString &name) {
    QFile file(QStringLiteral(ORVANTIS_HOSTILE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing hostile file %s", qPrintable(name));
    return file.readAll();
}
