#include "server/multipart.h"

#include <QRegularExpression>

namespace {

bool closesBody(const QByteArray &rest, const QByteArray &boundary) {
    return rest.startsWith("--" + boundary + "--");
}

} // namespace

QList<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &boundary) {
    const QByteArray delimiter = "\r\n--" + boundary;
    const QByteArray opening = "--" + boundary;

    // Bytes after the last delimiter count only in a body that has a frame.
    bool framed = body.startsWith(opening);
    qsizetype pos = 0;
    if (framed) {
        const qsizetype lineEnd = body.indexOf("\r\n");
        pos = lineEnd < 0 ? body.size() : lineEnd + 2;
    }

    QList<QByteArray> segments;
    for (;;) {
        const qsizetype at = body.indexOf(delimiter, pos);
        if (at < 0)
            break;
        framed = true;
        if (pos < at)
            segments.append(body.mid(pos, at - pos));
        pos = at + delimiter.size();
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
    }
    if (framed && pos < body.size()) {
        const QByteArray rest = body.mid(pos);
        if (!closesBody(rest, boundary))
            segments.append(rest);
    }

    QList<MultipartPart> parts;
    for (const QByteArray &segment : segments) {
        if (segment.trimmed().isEmpty())
            continue;
        MultipartPart part = parseMultipartPart(segment);
        if (!part.filename.isEmpty() && !part.data.isEmpty())
            parts.append(std::move(part));
    }
    return parts;
}

MultipartPart parseMultipartPart(const QByteArray &segment) {
    static const QRegularExpression filenamePattern(QStringLiteral("filename=\"([^\"]+)\""));

    MultipartPart part;
    const qsizetype headerEnd = segment.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return part;

    const QList<QByteArray> lines = segment.left(headerEnd).split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (!line.toLower().startsWith("content-disposition:"))
            continue;
        const auto match = filenamePattern.match(QString::fromUtf8(line));
        if (match.hasMatch())
            part.filename = match.captured(1);
    }
    part.data = segment.mid(headerEnd + 4).trimmed();
    return part;
}
