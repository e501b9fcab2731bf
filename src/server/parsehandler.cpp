#include "httpserver.h"

#include "multipart.h"
#include "row.h"
#include "statementparser.h"
#include "statementreader.h"
#include "merge.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtConcurrent>

QHttpServerResponse HttpServer::handleParse(const QHttpServerRequest &request)
{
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

    return jsonResponse(processTextData(readParts(parts), user), 200);
}

QByteArray HttpServer::readParts(const QList<MultipartPart> &parts)
{
    QByteArray text;
    for (const MultipartPart &part : parts) {
        QBuffer device;
        device.setData(part.data);
        device.open(QIODevice::ReadOnly);
        text += readStatement(device);
    }
    return text;
}

QJsonArray HttpServer::processTextData(const QByteArray &text, UserSettings *user)
{
    StatementParser parser(user);
    QList<Row> rows = parser.parse(text);
    mergeRows(rows, user->combine);
    if (user->autoFilter)
        applySenderFilter(rows, user->filterWords);
    return rowsToJson(rows);
}

QJsonArray HttpServer::rowsToJson(QList<Row> &rows)
{
    for (Row &row : rows)
        row.resolveCustomer();
    QtConcurrent::blockingMap(rows, [](Row &row) { row(); });

    QJsonArray answer;
    for (const Row &row : rows) {
        if (!row.invalid && !row.removed)
            answer.append(row.toJson());
    }
    return answer;
}
