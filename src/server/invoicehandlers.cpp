#include "server/httpserver.h"

#include "invoice/integration.h"
#include "invoice/invoice.h"
#include "server/gzip.h"
#include "server/integratorreply.h"
#include "server/invoicerowcheck.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

int sendModeOf(const QJsonObject &request) {
    return request.value(QLatin1String("destination")).toString().toLower() ==
                   QLatin1String("final")
               ? 1
               : 0;
}

// Builds the invoices of the row objects; answers an error text naming the
// first row that cannot become an invoice.
QString buildInvoices(const QJsonArray &rows, UserSettings *user, QList<Invoice> *invoices) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Invoice invoice;
        const QString problem = checkedInvoice(rows.at(i).toObject(), user, &invoice);
        if (!problem.isEmpty())
            return QStringLiteral("Row %1: %2").arg(i + 1).arg(problem);
        invoices->append(invoice);
    }
    return {};
}

// The answer of a prepare goes back to the client: no credential in it,
// neither a password nor the EDM session that stands for one.
QString maskCredentials(const QString &xml) {
    static const QRegularExpression credential(
        QStringLiteral("(<(?:[\\w.-]+:)?(?:password|session_id)\\b[^>]*>)[^<]*(</)"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = xml;
    masked.replace(credential, QStringLiteral("\\1********\\2"));
    return masked;
}

QJsonArray textArray(const QStringList &texts) {
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

} // namespace

QHttpServerResponse HttpServer::handlePrepare(const QHttpServerRequest &request) {
    UserSettings *user = nullptr;
    QJsonObject object;
    if (auto refusal = signedInObject(request, &user, &object))
        return std::move(*refusal);

    const int mode = sendModeOf(object);
    QJsonArray rows = object.value(QLatin1String("rows")).toArray();
    if (rows.isEmpty())
        rows = QJsonArray{object};

    QList<Invoice> invoices;
    const QString problem = buildInvoices(rows, user, &invoices);
    if (!problem.isEmpty())
        return errorResponse(400, problem);

    Integration *client = user->integration.get();
    if (!client)
        return errorResponse(500, QStringLiteral("NoIntegration"));
    // The user may switch integrators while this call waits; the client
    // stays alive until the call is over.
    Integration::CallScope hold(client);
    const QString xml = client->buildLoadXml(client->sendMode(mode), invoices);
    if (xml.isEmpty())
        return errorResponse(500, QStringLiteral("PrepareXMLFailed"));

    QHttpServerResponse response(QByteArray("application/xml; charset=utf-8"),
                                 maskCredentials(xml).toUtf8());
    addCorsHeaders(response);
    return response;
}

QStringList HttpServer::parseEttnList(const QJsonObject &object, QString *error) {
    if (!object.contains(QLatin1String("ettn_list"))) {
        if (error)
            *error = QStringLiteral("ettn_list is required");
        return {};
    }
    QStringList ettns;
    for (const QJsonValue &value : object.value(QLatin1String("ettn_list")).toArray()) {
        const QString ettn = value.toString().trimmed();
        if (!ettn.isEmpty())
            ettns.append(ettn);
    }
    if (ettns.isEmpty() && error)
        *error = QStringLiteral("ettn_list must contain at least one non-empty value");
    return ettns;
}

QHttpServerResponse HttpServer::handleAction(const QHttpServerRequest &request) {
    UserSettings *user = nullptr;
    QJsonObject object;
    if (auto refusal = signedInObject(request, &user, &object))
        return std::move(*refusal);

    QString action = object.value(QLatin1String("action")).toString().toLower();
    if (action.isEmpty())
        action = QStringLiteral("send");
    static const QHash<QString, int> ettnActions = {{QStringLiteral("send_draft"), 1},
                                                    {QStringLiteral("cancel"), 2},
                                                    {QStringLiteral("query"), 3}};

    QJsonObject reply{{QStringLiteral("action"), action}};
    ActionResult result;
    Integration *client = user->integration.get();
    if (!client)
        return errorResponse(500, QStringLiteral("NoIntegration"));
    Integration::CallScope hold(client);

    if (ettnActions.contains(action)) {
        QString error;
        const QStringList ettns = parseEttnList(object, &error);
        if (ettns.isEmpty())
            return errorResponse(400, error);
        result = client->executeAction(ettnActions.value(action), ettns);
    } else if (action == QLatin1String("send")) {
        const int mode = sendModeOf(object);
        const QJsonArray rows = object.value(QLatin1String("rows")).toArray();
        if (rows.isEmpty())
            return errorResponse(400, QStringLiteral("NoRows"));

        QJsonArray rowIds;
        for (const QJsonValue &row : rows)
            rowIds.append(row.toObject().value(QLatin1String("id")).toString());
        QList<Invoice> invoices;
        try {
            const QString problem = buildInvoices(rows, user, &invoices);
            if (!problem.isEmpty())
                return errorResponse(400, problem);
        } catch (...) {
            return errorResponse(500, QStringLiteral("RowProcessFailed"));
        }

        const QString xml = client->buildLoadXml(client->sendMode(mode), invoices);
        if (xml.isEmpty())
            return errorResponse(500, QStringLiteral("PrepareXMLFailed"));
        result = client->executeXml(0, xml, mode);
        reply.insert(QStringLiteral("row_ids"), rowIds);
        reply.insert(QStringLiteral("count"), invoices.size());
    } else {
        return errorResponse(400, QStringLiteral("UnknownAction"));
    }

    reply.insert(QStringLiteral("success"), result.success);
    reply.insert(QStringLiteral("message"), result.message);
    if (!result.ettnList.isEmpty())
        reply.insert(QStringLiteral("ettn_list"), textArray(result.ettnList));
    if (!result.invoiceNumbers.isEmpty())
        reply.insert(QStringLiteral("invoice_numbers"), textArray(result.invoiceNumbers));
    if (result.statusCode >= 0)
        reply.insert(QStringLiteral("status_code"), result.statusCode);
    if (!result.errorCode.isEmpty())
        reply.insert(QStringLiteral("error_code"), result.errorCode);

    const QString returnCode = result.errorCode.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Return Code: %1").arg(result.errorCode);
    const QString failure = result.success ? QString() : result.message;
    if (action != QLatin1String("query")) {
        QString errorMessage;
        if (!result.responseXml.isEmpty()) {
            reply.insert(QStringLiteral("response_xml"), result.responseXml);
            const QString parsed = parseIntegratorResponse(result.responseXml).error;
            errorMessage = !parsed.isEmpty()       ? parsed
                           : !returnCode.isEmpty() ? returnCode
                           : result.success        ? QString()
                                                   : result.message;
        } else {
            errorMessage = !returnCode.isEmpty() ? returnCode : failure;
        }
        if (!errorMessage.isEmpty())
            reply.insert(QStringLiteral("error_message"), errorMessage);
    } else if (!result.responseXml.isEmpty()) {
        const IntegratorReply parsed = parseIntegratorResponse(result.responseXml);
        if (!parsed.html.isEmpty()) {
            const QByteArray page = parsed.html.toUtf8();
            const QByteArray packed = gzipCompress(page);
            reply.insert(QStringLiteral("html"),
                         QString::fromLatin1((packed.isEmpty() ? page : packed).toBase64()));
            reply.insert(QStringLiteral("html_encoding"), packed.isEmpty()
                                                              ? QStringLiteral("base64")
                                                              : QStringLiteral("gzip+base64"));
        }
        if (!parsed.error.isEmpty())
            reply.insert(QStringLiteral("error_message"), parsed.error);
    }
    return jsonResponse(QJsonArray{reply}, 200);
}
