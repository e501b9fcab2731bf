/*
 * Pulls the invoice page and a readable error text out of an integrator's SOAP reply by streaming
 * its XML once. parseIntegratorResponse visits only start elements whose upper-cased names are in
 * a fixed list. It takes the page from HTML or base64 CONTENT, and builds the error from fault,
 * code, description and message elements. The helpers share one AddedParts per reply, which drops
 * repeated parts and caps how many kept parts there are and how long they may be. The count of
 * dropped parts is added once, at the end, through BoundedReasons::moreText.
 */
#include "server/integratorreply.h"
#include "server/serverlog.h"

#include "invoice/soapreply.h"

#include <QDebug>
#include <QXmlStreamReader>

namespace {

// Undoes the five predefined XML entities; &amp; goes last so that "&amp;lt;" becomes "&lt;" and
// not "<".
QString decodeEntities(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The parts added to one answer's error text: each once, the first ones in
// full and a count of the rest, however many the answer holds.
struct AddedParts {
    QSet<QString> seen;
    qsizetype kept = 0;
    qsizetype more = 0;

    // A part seen before is refused without being counted. A new part is refused and counted in
    // more when the error already holds text and either maxKept parts are kept or the part would
    // take the error past maxChars. A part is always admitted while the error is empty.
    bool admit(const QString &error, const QString &part) {
        if (seen.contains(part))
            return false;
        seen.insert(part);
        if (!error.isEmpty() && (kept >= BoundedReasons::maxKept ||
                                 error.size() + part.size() > BoundedReasons::maxChars)) {
            ++more;
            return false;
        }
        ++kept;
        return true;
    }
};

void appendPart(QString &error, const QString &part, AddedParts &added) {
    if (!added.admit(error, part))
        return;
    if (!error.isEmpty())
        error += QLatin1String("; ");
    // Only a part admitted on an empty error can be longer than maxChars, so only that one is ever
    // cut here.
    error += part.left(BoundedReasons::maxChars);
}

void addErrorCode(QString &error, const QString &code, AddedParts &added) {
    const QString label = QStringLiteral("Hata kodu: %1").arg(code);
    if (!added.admit(error, label))
        return;
    // A code alone becomes the error; after other text it goes in parentheses, so "Timeout" and
    // code 42 give "Timeout (Hata kodu: 42)".
    error = error.isEmpty() ? label : error + QStringLiteral(" (%1)").arg(label);
}

// Descriptions bypass AddedParts. A description fills an empty error, or goes before an error that
// so far holds only the code label, unless it already contains that label; any other error is kept
// as it is.
void addDescription(QString &error, const QString &description) {
    if (error.isEmpty())
        error = description;
    else if (error.startsWith(QLatin1String("Hata kodu:")) && !description.contains(error))
        error = description + QLatin1String(" (") + error + QLatin1Char(')');
}

} // namespace

IntegratorReply parseIntegratorResponse(const QString &replyXml) {
    static const QStringList textElements = {
        QStringLiteral("HTML"),
        QStringLiteral("CONTENT"),
        QStringLiteral("FAULTSTRING"),
        QStringLiteral("ERROR_CODE"),
        QStringLiteral("ERROR_SHORT_DES"),
        QStringLiteral("ERROR_LONG_DES"),
        QStringLiteral("ERROR_MESSAGE"),
        QStringLiteral("MESSAGE"),
        QStringLiteral("ERROR"),
        QStringLiteral("RETURN_CODE"),
    };

    IntegratorReply reply;
    AddedParts added;
    QXmlStreamReader xml(replyXml.toUtf8());

    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Matching is on the upper-cased local name, so "faultstring" and "FaultString" both
        // count, whatever their namespace prefix.
        const QString name = xml.name().toString().toUpper();
        if (!textElements.contains(name))
            continue;
        // A listed element with child elements makes readElementText report an error, and the loop
        // then stops with what was read before it.
        const QString raw = xml.readElementText();
        if (xml.hasError())
            break;
        if (name == QLatin1String("HTML")) {
            reply.html = decodeEntities(raw);
            // HTML ends the reading: elements after it add nothing to the page or to the error.
            break;
        }
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;

        if (name == QLatin1String("CONTENT")) {
            // CONTENT is taken as base64 of UTF-8 text; when it decodes to nothing, a page from an
            // earlier element is kept.
            const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
            if (!bytes.isEmpty())
                reply.html = QString::fromUtf8(bytes);
        } else if (name == QLatin1String("FAULTSTRING")) {
            // A fault string replaces any error built so far and is not recorded in AddedParts.
            reply.error = text;
        } else if (name == QLatin1String("ERROR_CODE")) {
            addErrorCode(reply.error, text, added);
        } else if (name.startsWith(QLatin1String("ERROR_")) &&
                   name.endsWith(QLatin1String("_DES"))) {
            addDescription(reply.error, text);
        } else if (name == QLatin1String("RETURN_CODE")) {
            if (text != QLatin1String("0"))
                appendPart(reply.error, QStringLiteral("Return Code: %1").arg(text), added);
        } else {
            appendPart(reply.error, text, added); // ERROR_MESSAGE, MESSAGE, ERROR
        }
    }

    reply.error += BoundedReasons::moreText(added.more);
    // The parse fault is only logged; the caller still gets the parts read before it.
    if (xml.hasError()) {
        qCCritical(lcServer).noquote() << "XML parse error:" << xml.errorString() << "at line"
                                       << xml.lineNumber() << "column" << xml.columnNumber();
    }
    return reply;
}
