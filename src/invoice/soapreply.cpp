/*
 * Reads integrator replies. Small helpers match elements by case-insensitive local name and take
 * trimmed texts, and wholeSoapFault scans a body for a SOAP Fault. BoundedReasons and
 * ReplyErrorTexts gather the error texts of an answer into one bounded message. A caller's reader
 * loop hands each start element to ReplyErrorTexts::take, which consumes the ones it knows, and
 * appendTo then adds the joined text to a failed ActionResult through withReason.
 */
#include "invoice/soapreply.h"

#include "invoice/integration.h"
#include "invoice/soaptransport.h"

#include <QNetworkReply>
#include <QXmlStreamReader>

bool nameIs(const QXmlStreamReader &reader, const char *name) {
    return reader.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString elementText(QXmlStreamReader &reader) {
    // readElementText consumes everything up to the matching end element, so the caller's loop
    // goes on after it and never sees the children.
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
    // Base 10 only, so "0x1F" or "1e3" fail, and so does a value outside int's range.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> usableBody(QNetworkReply *reply) {
    const QByteArray body = replyBody(reply);
    // The body is read before the check, so the reply's data is consumed whether or not it is
    // returned.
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
        // Once a Fault element is seen the flag stays set, so faultstring and ERROR_CODE count
        // anywhere after it; only the first non-empty one of each is kept.
        if (nameIs(reader, "Fault"))
            fault = true;
        else if (fault && nameIs(reader, "faultstring") && found.text.isEmpty())
            found.text = elementText(reader);
        else if (fault && nameIs(reader, "ERROR_CODE") && found.code.isEmpty())
            found.code = elementText(reader);
    }
    // A read error, as with a truncated or non-XML body, drops the fault even when a Fault element
    // was seen.
    if (!fault || reader.hasError())
        return std::nullopt;
    if (found.text.isEmpty())
        found.text = QStringLiteral("SOAP fault");
    // Example: faultstring "Invalid" and ERROR_CODE "42" give the text "Invalid (Hata kodu: 42)".
    if (!found.code.isEmpty())
        found.text += QStringLiteral(" (Hata kodu: %1)").arg(found.code);
    return found;
}

bool isSessionFault(const SoapFault &fault) {
    // The text checked already carries the appended code.
    return fault.code == QLatin1String("10004") ||
           fault.text.contains(QLatin1String("oturum"), Qt::CaseInsensitive) ||
           fault.text.contains(QLatin1String("session"), Qt::CaseInsensitive);
}

void BoundedReasons::add(const QString &reason) {
    // A reason is marked seen even when it is only counted, so a repeat never raises the count
    // again.
    if (reason.isEmpty() || seen.contains(reason))
        return;
    seen.insert(reason);
    // The first reason skips hasRoom, so text() is never a bare count.
    if (!kept.isEmpty() && !hasRoom(reason)) {
        ++more;
        return;
    }
    // The first reason is kept, cut to the bound when longer.
    kept.append(reason.size() > maxChars ? reason.left(maxChars) + QChar(0x2026) : reason);
    // keptChars sums the kept texts as stored, cut ones included, without the separators.
    keptChars += kept.last().size();
}

bool BoundedReasons::hasRoom(const QString &reason) const {
    // The fit depends on order: with 2000 as the bound, after a 1500-character reason a
    // 600-character one is only counted, while a later 400-character one is still kept.
    return kept.size() < maxKept && keptChars + reason.size() <= maxChars;
}

QString BoundedReasons::text() const {
    return kept.join(QLatin1String("; ")) + moreText(more);
}

QString BoundedReasons::moreText(qsizetype more) {
    return more > 0 ? QStringLiteral("; and %1 more").arg(more) : QString();
}

bool ReplyErrorTexts::take(QXmlStreamReader &reader, QString *errorCode) {
    const bool code = nameIs(reader, "ERROR_CODE");
    // Prefixes are ignored, and an element with empty text is still consumed and reported as
    // taken.
    if (!code && !nameIs(reader, "ERROR_MESSAGE") && !nameIs(reader, "MESSAGE") &&
        !nameIs(reader, "Error") && !nameIs(reader, "faultstring") &&
        !nameIs(reader, "ERROR_SHORT_DES") && !nameIs(reader, "ERROR_LONG_DES"))
        return false;
    const QString text = elementText(reader);
    if (text.isEmpty())
        return true;
    if (code) {
        // The code also joins the reasons; errorCode is overwritten each time, so it ends with the
        // last non-empty code.
        pieces.add(QStringLiteral("Error Code: %1").arg(text));
        *errorCode = text;
    } else {
        add(text);
    }
    return true;
}

bool ReplyErrorTexts::take(QXmlStreamReader &reader, ActionResult &result) {
    return take(reader, &result.errorCode);
}

void ReplyErrorTexts::add(const QString &piece) {
    pieces.add(piece);
}

QString ReplyErrorTexts::text() const {
    return pieces.text();
}

void ReplyErrorTexts::appendTo(ActionResult &result) const {
    // A successful result's message stays as it is, even when error texts were gathered.
    if (!result.success)
        result.message = withReason(result.message, text());
}
