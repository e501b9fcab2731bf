// What the guard of a connection reads of a request's head, and the answers
// with which it closes a connection itself.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The longest head taken.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// How the guard judges the head of one request.
enum class RequestHead {
    Incomplete,
    Accepted,
    TooLarge,
    LengthRequired,
    HeaderTooLarge,
    BadRequest
};

// Judges a request head: the bytes from its request line on, as far as they
// have arrived. For an accepted head, headBytes (when given) is the length of
// the head with its blank line and bodyBytes the length of the body that
// follows it.
RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes,
                             qsizetype *headBytes = nullptr, qint64 *bodyBytes = nullptr);

// The complete HTTP/1.1 answer with which the guard closes a connection:
// a refusal of its head, or 408 when the request came too slowly.
QByteArray refusalResponse(RequestHead verdict);
QByteArray timeoutResponse();
// A large body from a client not signed in (401), and a request the server
// has no room for now (503).
QByteArray unauthorizedResponse();
QByteArray busyResponse();
// A body longer than most bytes (413).
QByteArray bodyTooLargeResponse(qint64 most);

// The first value of the header name (lower case) in a head, and the target
// of its request line.
QByteArray headerValue(const QByteArray &head, const QByteArray &name);
QByteArray requestTarget(const QByteArray &head);
