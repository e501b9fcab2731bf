#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QNetworkReply;
class QXmlStreamReader;
struct ActionResult;

// Helpers for reading integrator replies: start elements by local name,
// compared without regard to case, texts trimmed.

bool nameIs(const QXmlStreamReader &reader, const char *name);

// The whole text up to the element's end, trimmed.
QString elementText(QXmlStreamReader &reader);

// The trimmed value of the first attribute of that local name (any case)
// whose trimmed value is non-empty; empty when none.
QString attributeText(const QXmlStreamReader &reader, const char *name);

// The text as a decimal 32-bit integer.
std::optional<int> toInt32(const QString &text);

// The body of a finished reply, or nothing when the reply failed or is empty.
std::optional<QByteArray> usableBody(QNetworkReply *reply);

// A SOAP fault an integrator answered with.
struct SoapFault {
    // Its faultstring ("SOAP fault" when empty), followed by the
    // integrator's error code of its detail as " (Hata kodu: %1)".
    QString text;
    QString code; // the detail's ERROR_CODE; empty when none
};

// The fault a body holds, when it is XML read to its end with a SOAP Fault
// in it: a page of a gateway in between, however well formed, is none.
std::optional<SoapFault> wholeSoapFault(const QByteArray &body);

// Whether a fault says the request's session is not (or no longer) known:
// EDM's "Geçersiz oturum" (error code 10004), or a text naming the session.
bool isSessionFault(const SoapFault &fault);

// An answer's reasons joined with "; ", each once, bounded however many it
// holds: the first ones in full, then a count of the rest.
class BoundedReasons {
public:
    static constexpr qsizetype maxKept = 10;
    static constexpr qsizetype maxChars = 2000;

    // Ignores an empty text and one added before.
    void add(const QString &reason);
    // Whether a reason would be kept in full; when not, add only counts it.
    bool hasRoom(const QString &reason) const;
    QString text() const;
    // "; and N more" for the reasons not kept, empty when none.
    static QString moreText(qsizetype more);

private:
    QStringList kept;
    qsizetype keptChars = 0;
    qsizetype more = 0;
    QSet<QString> seen;
};

// The error texts of an answer (faultstring, ERROR_MESSAGE, MESSAGE, Error,
// ERROR_SHORT_DES, ERROR_LONG_DES, ERROR_CODE), joined with "; ": the
// integrator's own reason, appended to a failed result's message.
class ReplyErrorTexts {
public:
    // Takes the current start element when it is one of those; true if so.
    // The text of an ERROR_CODE goes to errorCode too.
    bool take(QXmlStreamReader &reader, QString *errorCode);
    bool take(QXmlStreamReader &reader, ActionResult &result);
    // A reason the answer gives elsewhere (an attribute).
    void add(const QString &piece);
    QString text() const;
    void appendTo(ActionResult &result) const;

private:
    BoundedReasons pieces;
};
