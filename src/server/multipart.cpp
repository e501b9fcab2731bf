/*
 * Splits a multipart/form-data body into its file parts while only viewing the body.
 * parseMultipart walks the delimiters, each a CRLF and two dashes before the boundary, and hands
 * each segment between them to parseMultipartPart. That function takes the filename from a
 * Content-Disposition line and the trimmed content after the blank line. Only parts with both a
 * filename and content are kept and copied.
 */
#include "server/multipart.h"

#include <QRegularExpression>

namespace {

// True when rest is the closing delimiter, the boundary with two trailing dashes, so that tail is
// the body's end and not a part.
bool closesBody(QByteArrayView rest, QByteArrayView boundary) {
    return rest.startsWith("--" + boundary.toByteArray() + "--");
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A view without the white space at its ends, as QByteArray::trimmed.
QByteArrayView trimmedView(QByteArrayView bytes) {
    qsizetype first = 0;
    qsizetype end = bytes.size();
    while (first < end && isSpace(bytes[first]))
        ++first;
    while (end > first && isSpace(bytes[end - 1]))
        --end;
    return bytes.sliced(first, end - first);
}

} // namespace

QList<MultipartPart> parseMultipart(QByteArrayView body, QByteArrayView boundary,
                                    qsizetype mostParts) {
    const QByteArray delimiter = "\r\n--" + boundary.toByteArray();
    const QByteArray opening = "--" + boundary.toByteArray();

    // Bytes after the last delimiter count only in a body that has a frame.
    bool framed = body.startsWith(opening);
    qsizetype pos = 0;
    if (framed) {
        // With an opening line, segments start after its CRLF; an opening line with no CRLF at all
        // leaves pos at the end, giving no parts.
        const qsizetype lineEnd = body.indexOf("\r\n");
        pos = lineEnd < 0 ? body.size() : lineEnd + 2;
    }

    QList<MultipartPart> parts;
    // Each segment is taken as it is found: a body of many tiny parts holds
    // no list of them besides the parts kept.
    const auto take = [&parts](QByteArrayView segment) {
        if (trimmedView(segment).isEmpty())
            return;
        MultipartPart part = parseMultipartPart(segment);
        if (!part.filename.isEmpty() && !part.data.isEmpty())
            parts.append(std::move(part));
    };
    // Only kept parts count toward mostParts; segments dropped for lacking a filename or content
    // do not.
    while (parts.size() < mostParts) {
        const qsizetype at = body.indexOf(delimiter, pos);
        if (at < 0)
            break;
        // Any delimiter found marks the body as framed, so the tail after the last one is taken
        // even without an opening line.
        framed = true;
        if (pos < at)
            take(body.sliced(pos, at - pos));
        pos = at + delimiter.size();
        if (body.sliced(pos).startsWith("\r\n"))
            pos += 2;
    }
    if (parts.size() < mostParts && framed && pos < body.size()) {
        const QByteArrayView rest = body.sliced(pos);
        if (!closesBody(rest, boundary))
            take(rest);
    }
    return parts;
}

MultipartPart parseMultipartPart(QByteArrayView segment) {
    static const QRegularExpression filenamePattern(QStringLiteral("filename=\"([^\"]+)\""));

    MultipartPart part;
    // Without a blank line ending the headers, the part has no filename or data and parseMultipart
    // drops it.
    const qsizetype headerEnd = segment.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return part;

    const QList<QByteArray> lines = segment.first(headerEnd).toByteArray().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (!line.toLower().startsWith("content-disposition:"))
            continue;
        // The header name is matched case-insensitively; a later matching line overwrites an
        // earlier filename, and filename="" never matches.
        const auto match = filenamePattern.match(QString::fromUtf8(line));
        if (match.hasMatch())
            part.filename = match.captured(1);
    }
    part.data = trimmedView(segment.sliced(headerEnd + 4)).toByteArray();
    return part;
}
