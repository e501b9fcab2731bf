/*
 * Reads UTF-8 sources into numbered lines, skipping blank lines and '#' comments, and offers the
 * tab splitting, number checks and file:line errors that the table readers build on.
 */
#include "sourcetext.h"

#include <QFile>
#include <QStringDecoder>

QString SourceError::toString() const {
    if (line > 0)
        return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(message);
    return QStringLiteral("%1: %2").arg(file, message);
}

bool readSourceLines(const QString &path, QList<SourceLine> &lines, SourceError &error) {
    error = {path, 0, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error.message = QStringLiteral("cannot read: %1").arg(file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        error.message = QStringLiteral("not valid UTF-8");
        return false;
    }

    lines.clear();
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QString line = raw.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // The number comes from the raw index, so skipped lines still count; the text keeps its
        // spaces.
        lines.append({int(i + 1), line});
    }
    return true;
}

bool splitTabFields(const QString &text, qsizetype count, QStringList &fields) {
    // Empty fields are kept: "a\t\tb" is three fields.
    fields = text.split(QLatin1Char('\t'));
    return fields.size() == count;
}

bool parseBoundedInt(const QString &text, int min, int max, int &value) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // Comparing with trimmed refuses surrounding spaces that the conversion would accept.
    if (!ok || text != text.trimmed() || v < min || v > max)
        return false;
    value = v;
    return true;
}
