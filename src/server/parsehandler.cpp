#include "server/httpserver.h"

#include "server/multipart.h"
#include "statement/row.h"
#include "statement/statementroad.h"

#include <QRegularExpression>

QHttpServerResponse HttpServer::handleParse(const QHttpServerRequest &request) {
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=([^;\\s]+)"));

    UserSettings *user = authenticatedUser(request);
    if (!user)
        return errorResponse(401, QStringLiteral("InvalidToken"));

    const QByteArray contentType = request.value("content-type");
    if (!contentType.contains("multipart/form-data"))
        return errorResponse(400, QStringLiteral("NoMultipartFormData"));

    const auto match = boundaryPattern.match(QString::fromUtf8(contentType));
    if (!match.hasMatch())
        return errorResponse(400, QStringLiteral("MissingBoundary"));

    const QList<MultipartPart> parts = parseMultipart(request.body(), match.captured(1).toLatin1());
    if (parts.isEmpty())
        return errorResponse(400, QStringLiteral("NoTableFiles"));

    QList<QByteArray> files;
    for (const MultipartPart &part : parts)
        files.append(part.data);
    const QList<Row> rows = statementRows(files, user);

    // Invalid rows and rows the sender filter removed are not sent.
    QJsonArray answer;
    for (const Row &row : rows) {
        if (!row.invalid && !row.removed)
            answer.append(row.toJson());
    }
    return jsonResponse(answer, 200);
}
