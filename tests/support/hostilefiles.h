// The hostile statement files that make_hostile.py writes at build time, and
// the peak of this process's resident memory, to show that reading one of
// them stays within bounds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray hostileFile(const QString &name) {
    QFile file(QStringLiteral(ORVANTIS_HOSTILE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing hostile file %s", qPrintable(name));
    return file.readAll();
}

// How far the resident set has grown above its size at construction.
class ResidentGrowth {
public:
    ResidentGrowth() {
        // Starts the kernel's peak over at the present size.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        startKb = statusKb("VmRSS:");
    }
    qint64 peakMb() const { return (statusKb("VmHWM:") - startKb) / 1024; }

private:
    static qint64 statusKb(const QByteArray &field) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }
    qint64 startKb = 0;
};
