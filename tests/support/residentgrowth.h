// The peak of a process's resident memory, to show that what it was given
// to do stays within bounds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// How far the resident set of this process, or of the process pid, has grown
// above its size at construction.
class ResidentGrowth {
public:
    explicit ResidentGrowth(qint64 pid = 0)
        : proc(pid > 0 ? QStringLiteral("/proc/%1/").arg(pid) : QStringLiteral("/proc/self/")) {
        // Starts the kernel's peak over at the present size.
        QFile clear(proc + QStringLiteral("clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        startKb = statusKb("VmRSS:");
    }
    qint64 peakMb() const { return (statusKb("VmHWM:") - startKb) / 1024; }
    // How far it stands above that size now.
    qint64 nowMb() const { return (statusKb("VmRSS:") - startKb) / 1024; }

private:
    qint64 statusKb(const QByteArray &field) const {
        QFile status(proc + QStringLiteral("status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }
    QString proc;
    qint64 startKb = 0;
};
