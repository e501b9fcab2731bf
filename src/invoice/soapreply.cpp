#include "invoice/soapreply.h"

#include "invoice/integration.h"
#include "invoice/soaptransport.h"

#include <QNetworkReply>
#include <QXmlStreamReader>

bool nameIs(const QXmlStreamReader &reader, const char *name) {
    return reader.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString elementText(QXmlStreamReader &reader) {
    return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

QString attributeText(const QXmlStreamReader &reader, const char *name) {
    for (const QXmlStreamAttribute &attribute : reader.attributes()) {
        if (attribute.name().compare(QLatin1String(name), Qt::CaseInsensitive) != 0)
            continue;
        const QString value = attribute.value().trimmed().toString();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::optional<int> toInt32(const QString &text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> usableBody(QNetworkReply *reply) {
    const QByteArray body = replyBody(reply);
    if (!replySucceeded(reply) || body.isEmpty())
        return std::nullopt;
    return body;
}

std::optional<SoapFault> wholeSoapFault(const QByteArray &body) {
    QXmlStreamReader reader(body);
    bool fault = false;
    SoapFault found;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (nameIs(reader, "Fault"))
            fault = true;
        else if (fault && nameIs(reader, "faultstring") && found.text.isEmpty())
            found.text = elementText(reader);
        else if (fault && nameIs(reader, "ERROR_CODE") && found.code.isEmpty())
            found.code = elementText(reader);
    }
    if (!fault || reader.hasError())
        return std::nullopt;
    if (found.text.isEmpty())
        found.text = QStringLiteral("SOAP fault");
    if (!found.code.isEmpty())
        found.text += QStringLiteral(" (Hata kodu: %1)").arg(found.code);
    return found;
}

bool ReplyErrorTexts::take(QXmlStreamReader &reader, ActionResult &result) {
    const bool code = nameIs(reader, "ERROR_CODE");
    if (!code && !nameIs(reader, "ERROR_MESSAGE") && !nameIs(reader, "MESSAGE") &&
        !nameIs(reader, "Error"))
        return false;
    const QString text = elementText(reader);
    if (text.isEmpty())
        return true;
    if (code) {
        pieces.append(QStringLiteral("Error Code: %1").arg(text));
        result.errorCode = text;
    } else {
        pieces.append(text);
    }
    return true;
}

void ReplyErrorTexts::appendTo(ActionResult &result) const {
    if (pieces.isEmpty() || result.success)
        return;
    if (!result.message.isEmpty())
        result.message += QLatin1String("; ");
    result.message += pieces.join(QLatin1String("; "));
}
