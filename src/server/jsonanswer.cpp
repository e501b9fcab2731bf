/*
 * Builds the pieces every HTTP answer shares: a fixed list of CORS headers, an array as compact
 * JSON text, and an error body that wraps one object, holding the code, the status and the clock's
 * current time without a time zone, in a one-element array.
 */
#include "server/jsonanswer.h"
#include "config/clock.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

const QList<QPair<QByteArray, QByteArray>> &corsHeaders() {
    // Made once on the first call and handed out by reference, so each answer reuses the same
    // list.
    static const QList<QPair<QByteArray, QByteArray>> headers = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type, Authorization"},
        {"Access-Control-Max-Age", "86400"},
        // Lets a page's script read which files of an upload gave no rows.
        {"Access-Control-Expose-Headers", "X-File-Notes"},
    };
    return headers;
}

QByteArray compactJson(const QJsonArray &array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray errorBody(int status, const QString &code) {
    const QJsonObject error{
        {QStringLiteral("error"), code},
        {QStringLiteral("status"), status},
        {QStringLiteral("timestamp"), Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
    };
    return compactJson(QJsonArray{error});
}
