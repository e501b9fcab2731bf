// A field of another process's /proc status, for the server benchmarks.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The field ("VmRSS:", "VmHWM:") of process pid in KiB; -1 when unknown.
inline qint64 statusKiB(qint64 pid, const char *field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
