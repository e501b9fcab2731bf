/*
 * Runs the PDF text helper as a child process, writes the PDF to its standard input and splits its
 * standard output into page texts. Limits set in the child before exec cap processor time and
 * address space, while the parent loop caps wall time and output size and kills the helper when
 * either is passed. The helper writes each page with pdfPageFrame, and the parent splits the pages
 * with pdfPagesFromFrames.
 */
#include "statement/pdfpages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QtEndian>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Soft and hard limits are the same, so the child cannot raise them again; a failing setrlimit is
// ignored.
void limitResource(int resource, rlim_t value) {
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

} // namespace

void tieHelperToParent() {
    limitResource(RLIMIT_CORE, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void limitHelperMemory(qint64 bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    Q_UNUSED(bytes);
#else
    limitResource(RLIMIT_DATA, rlim_t(bytes));
#endif
}

QString helperProgram(const char *environmentVariable, const QString &name) {
    const QString overridden = qEnvironmentVariable(environmentVariable);
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

bool openHelperStreams(QFile &input, QFile &output) {
    return input.open(stdin, QIODevice::ReadOnly) && output.open(stdout, QIODevice::WriteOnly);
}

QString pdfReaderProgram() {
    return helperProgram("ORVANTIS_PDF_READER", QStringLiteral("orvantis-pdftext"));
}

QByteArray pdfPageFrame(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray frame(4, '\0');
    qToLittleEndian(quint32(utf8.size()), frame.data());
    return frame + utf8;
}

QStringList pdfPagesFromFrames(const QByteArray &frames) {
    QStringList pages;
    qsizetype at = 0;
    while (at < frames.size()) {
        // A cut length header empties the whole result, not just the last page: with 7 bytes whose
        // first length is 2, 1 byte is left at offset 6.
        if (frames.size() - at < 4)
            return {};
        const quint32 length = qFromLittleEndian<quint32>(frames.constData() + at);
        at += 4;
        // Compared as quint64 so a length near 2^32 cannot wrap.
        if (length > quint64(frames.size() - at))
            return {};
        pages.append(QString::fromUtf8(frames.constData() + at, qsizetype(length)));
        at += qsizetype(length);
    }
    return pages;
}

QStringList pdfPageTexts(const QByteArray &pdf, const PdfReadLimits &limits, bool *stopped) {
    bool unused = false;
    bool &failed = stopped ? *stopped : unused;
    // Set before any early return, so every path but the full successful one reports stopped.
    failed = true;
    QProcess helper;
    helper.setProgram(pdfReaderProgram());
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: the limits hold from the
    // helper's first instruction, and a core dump is never written.
    helper.setChildProcessModifier([limits] {
        limitResource(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
        limitResource(RLIMIT_AS, rlim_t(limits.memoryBytes));
        tieHelperToParent();
    });
    const QDeadlineTimer deadline(limits.wallMs);
    helper.start(QIODevice::ReadWrite);
    if (!helper.waitForStarted(int(deadline.remainingTime())))
        return {};
    // The whole PDF goes in before any reading; closing the channel gives the helper end of input.
    helper.write(pdf);
    helper.closeWriteChannel();

    QByteArray frames;
    bool withinLimits = true;
    while (helper.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || frames.size() > limits.textBytes) {
            withinLimits = false;
            break;
        }
        // At least 1 ms, so an expired deadline's 0 or -1 never means waiting without end.
        helper.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        frames += helper.readAllStandardOutput();
    }
    if (!withinLimits) {
        helper.kill();
        helper.waitForFinished(-1);
        return {};
    }
    frames += helper.readAllStandardOutput();
    // Checked again because the final read can pass the output limit.
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0 ||
        frames.size() > limits.textBytes)
        return {};
    failed = false;
    return pdfPagesFromFrames(frames);
}
