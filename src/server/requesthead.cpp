/*
 * Reads a request head far enough to judge it before the HTTP server sees it, and builds raw
 * answers that close the connection. judgeRequestHead finds where the head ends, checks the
 * request line and each header line, and compares Content-Length with the body limit. The answer
 * builders share closingAnswer, which adds a JSON error body, the CORS headers and Connection:
 * close. headerValue and requestTarget pick single values out of a head without judging it.
 */
#include "server/requesthead.h"

#include "server/jsonanswer.h"

#include <QList>
#include <QRegularExpression>

namespace {

struct Header {
    QByteArray name; // lower case
    QByteArray value;
};

// The header lines of a head; false when one cannot be read.
bool headerLines(const QList<QByteArray> &lines, QList<Header> *headers) {
    for (const QByteArray &line : lines) {
        // colon <= 0 rejects both a line with no colon (-1) and a line with an empty name (0).
        const qsizetype colon = line.indexOf(':');
        // A folded line or a name with blanks is not taken apart here, nor
        // passed on.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') ||
            line.left(colon).contains(' ') || line.left(colon).contains('\t'))
            return false;
        headers->append(Header{line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

} // namespace

RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes, qsizetype *headBytes,
                             qint64 *bodyBytes) {
    // The head ends at its first empty line; like the HTTP server, lines may
    // end in LF alone.
    const qsizetype bare = head.indexOf("\n\n");
    const qsizetype crlf = head.indexOf("\n\r\n");
    qsizetype end = bare;
    qsizetype headLength = bare + 2;
    // The earlier of the two endings wins. For example, "GET / HTTP/1.1\r\n\r\nbody" has crlf at
    // 15 and no bare ending, so end is 15 and headLength is 18, which counts through the final LF.
    if (crlf >= 0 && (bare < 0 || crlf < bare)) {
        end = crlf;
        headLength = crlf + 3;
    }
    // With no end found yet, more than kMaxHeaderBytes already received can never become an
    // acceptable head, so it is refused without waiting.
    if (end < 0) {
        return head.size() > kMaxHeaderBytes ? RequestHead::HeaderTooLarge
                                             : RequestHead::Incomplete;
    }
    if (end > kMaxHeaderBytes)
        return RequestHead::HeaderTooLarge;

    // left(end) stops before the final LF, so no trailing empty line is split off. A lone "\n\n"
    // at the start gives end 0 and one empty request line, which the pattern below rejects.
    QList<QByteArray> lines = head.left(end).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    static const QRegularExpression requestLine(
        QStringLiteral("^[A-Z]{1,20} [\\x21-\\x7e]+ HTTP/\\d\\.\\d$"));
    QList<Header> headers;
    if (!requestLine.match(QString::fromLatin1(lines.takeFirst())).hasMatch() ||
        !headerLines(lines, &headers))
        return RequestHead::BadRequest;

    qint64 declared = 0;
    bool hasLength = false;
    for (const Header &header : std::as_const(headers)) {
        // Any Transfer-Encoding header is refused, so only a declared length can frame the body.
        if (header.name == "transfer-encoding")
            return RequestHead::LengthRequired;
        if (header.name != "content-length")
            continue;
        bool ok = false;
        const qint64 value = header.value.toLongLong(&ok);
        // A leading plus sign is refused separately from toLongLong's own check. Unreadable or
        // negative values yield TooLarge, not BadRequest.
        if (!ok || value < 0 || header.value.startsWith('+'))
            return RequestHead::TooLarge;
        // Two different lengths could be read either way.
        if (hasLength && value != declared)
            return RequestHead::BadRequest;
        hasLength = true;
        declared = value;
    }
    // The out values are written only for heads that get this far, including heads judged TooLarge
    // just below. Earlier refusals leave them untouched.
    if (headBytes)
        *headBytes = headLength;
    if (bodyBytes)
        *bodyBytes = declared;
    // A head with no Content-Length declares a body of 0 bytes.
    return declared > maxBodyBytes ? RequestHead::TooLarge : RequestHead::Accepted;
}

namespace {

QByteArray closingAnswer(int status, const QByteArray &reason, const QString &code,
                         const QByteArray &extraHeaders = {}) {
    const QByteArray body = errorBody(status, code);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    // extraHeaders must end in its own CRLF, as busyResponse's does, because it is joined straight
    // before the CORS lines.
    answer += "Content-Type: application/json; charset=utf-8\r\n" + extraHeaders;
    for (const auto &[name, value] : corsHeaders())
        answer += name + ": " + value + "\r\n";
    answer +=
        "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return answer + body;
}

} // namespace

QByteArray refusalResponse(RequestHead verdict) {
    switch (verdict) {
    case RequestHead::LengthRequired:
        return closingAnswer(411, "Length Required", QStringLiteral("LengthRequired"));
    case RequestHead::HeaderTooLarge:
        return closingAnswer(431, "Request Header Fields Too Large",
                             QStringLiteral("HeaderTooLarge"));
    case RequestHead::BadRequest:
        return closingAnswer(400, "Bad Request", QStringLiteral("BadRequest"));
    // The default case takes TooLarge and any other verdict passed in; all of them answer 413.
    default:
        return closingAnswer(413, "Payload Too Large", QStringLiteral("PayloadTooLarge"));
    }
}

QByteArray timeoutResponse() {
    return closingAnswer(408, "Request Timeout", QStringLiteral("RequestTimeout"));
}

QByteArray unauthorizedResponse() {
    return closingAnswer(401, "Unauthorized", QStringLiteral("InvalidToken"));
}

QByteArray busyResponse() {
    return closingAnswer(503, "Service Unavailable", QStringLiteral("ServerBusy"),
                         "Retry-After: 5\r\n");
}

QByteArray bodyTooLargeResponse(qint64 most) {
    return closingAnswer(413, "Payload Too Large",
                         QStringLiteral("Body too large: at most %1 bytes").arg(most));
}

QByteArray headerValue(const QByteArray &head, const QByteArray &name) {
    QList<Header> headers;
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Unlike judgeRequestHead, this does not stop at the blank line: empty lines are dropped, and
    // the result of headerLines is not checked. Headers parsed before an unreadable line are still
    // searched.
    lines.removeFirst();
    lines.removeAll(QByteArray());
    headerLines(lines, &headers);
    for (const Header &header : std::as_const(headers)) {
        if (header.name == name)
            return header.value;
    }
    return {};
}

QByteArray requestTarget(const QByteArray &head) {
    // With no newline, indexOf gives -1 and left(-1) returns the whole head. The target is the
    // second space-separated word, or empty when there is none.
    const QList<QByteArray> words = head.left(head.indexOf('\n')).split(' ');
    return words.size() > 1 ? words.at(1) : QByteArray();
}
