/*
 * Sends SOAP calls and sorts their replies. postAndWait builds the request from a SoapCall,
 * streams the envelope through a body that cannot be read twice, blocks in waitForReply and
 * returns a reply that is already scheduled for deferred deletion. answerWithoutRequest makes the
 * same kind of finished reply from data already held. The classifiers separate success, a whole
 * answer carrying an HTTP error, and an outcome that cannot be known. Callers use that last one to
 * judge whether a request may have been carried out. The remaining functions read the integrator
 * address, time-out and answer bounds from the global configuration.
 */
#include "invoice/soaptransport.h"

#include "config/config.h"
#include "config/replywait.h"
#include "invoice/invoicelog.h"

#include <QBuffer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Used when url.timeout is unset, not a number, or not positive.
constexpr int defaultTimeoutMs = 120000;

QString globalParam(const UserSettings *user, const QString &key) {
    // A missing user or config reads the same as an unset parameter.
    if (!user || !user->config)
        return {};
    return user->config->globalParam(key);
}

// The envelope as a body that can be read once only. The network layer
// silently sends a request again when a connection closes before the answer
// (a kept-alive connection gone stale); an integrator may already have taken
// the invoices of the first one, so such a request fails instead.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(const QByteArray &body)
        : data(body) {
        // Opened at once, because QNetworkAccessManager reads upload data only from an open
        // device.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool seek(qint64) override { return false; }
    // With seek and reset refused, Qt cannot rewind the body to send it again, and it reports
    // ContentReSendError instead.
    bool reset() override { return false; }
    qint64 bytesAvailable() const override {
        // The bytes not yet handed out, plus any held in QIODevice's own buffer, as QIODevice
        // subclasses must report.
        return data.size() - position + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *out, qint64 maxSize) override {
        // Copies at most what remains; once all is read count is 0, which a sequential device
        // reports as the end of data.
        const qint64 count = qMin(maxSize, qint64(data.size()) - position);
        memcpy(out, data.constData() + position, size_t(count));
        position += count;
        return count;
    }
    // Read only, so any write fails.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
    qint64 position = 0;
};

// A whole answer held in memory.
class HeldAnswer : public QNetworkReply {
public:
    HeldAnswer(int httpStatus, const QByteArray &body) {
        // The buffer holds the body, and the reply is opened too, so reads on it go through
        // readData.
        data.setData(body);
        data.open(QIODevice::ReadOnly);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, httpStatus);
        // The status is mapped to the errors Qt gives for HTTP errors, so the reply classifiers
        // treat a held answer like a received one. For example, 503 gets InternalServerError, 404
        // ContentAccessDenied, and 200 no error.
        if (httpStatus >= 500)
            setError(InternalServerError, QStringLiteral("HTTP status %1").arg(httpStatus));
        else if (httpStatus >= 400)
            setError(ContentAccessDenied, QStringLiteral("HTTP status %1").arg(httpStatus));
        open(QIODevice::ReadOnly);
        // setFinished emits no finished signal; the reply only reports isFinished.
        setFinished(true);
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return data.bytesAvailable() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *out, qint64 maxSize) override { return data.read(out, maxSize); }

private:
    QBuffer data;
};

// The dynamic property that markRepeated sets and replyRepeated reads.
const char *const repeatedProperty = "orvantisRepeated";

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QNetworkReply *postAndWait(QNetworkAccessManager &network, const SoapCall &call) {
    QNetworkRequest request(call.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, call.contentType);
    request.setRawHeader("SOAPAction", call.soapAction);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The length is given because the body device is sequential, and buffering is turned off so Qt
    // keeps no copy from which it could send the body again.
    request.setHeader(QNetworkRequest::ContentLengthHeader, call.body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    auto *body = new OneShotBody(call.body);
    QNetworkReply *reply = network.post(request, body);
    // Parented to the reply, so the body lives exactly as long as the reply reading from it.
    body->setParent(reply);

    waitForReply(reply, QStringLiteral("İşlem gerçekleştiriliyor ..."),
                 call.parent ? call.busyDelayMs : -1, call.limits, call.parent);

    // Both conditions are only logged here; the reply is still returned for replyComplete and
    // replyOutcomeUnknown to judge.
    if (replyTimedOut(reply))
        qCWarning(lcInvoice) << "Integrator request" << call.soapAction << "gave no answer in time";
    if (replyTooLarge(reply))
        qCWarning(lcInvoice) << "Integrator answer to" << call.soapAction << "is larger than"
                             << call.limits.maxBytes << "bytes";
    // The reply must outlive a client that is released while this call waits.
    reply->setParent(nullptr);
    reply->deleteLater();
    // The pointer stays valid only until control returns to the event loop, so callers must read
    // the reply before then.
    return reply;
}

QNetworkReply *answerWithoutRequest(int httpStatus, const QByteArray &body) {
    auto *reply = new HeldAnswer(httpStatus, body);
    // Deleted like postAndWait's replies, so callers handle both kinds alike.
    reply->deleteLater();
    return reply;
}

void markRepeated(QNetworkReply *reply) {
    reply->setProperty(repeatedProperty, true);
}

bool replyRepeated(const QNetworkReply *reply) {
    return reply->property(repeatedProperty).toBool();
}

QByteArray replyBody(QNetworkReply *reply) {
    // readAll consumes the data, so a second call returns an empty array.
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

bool replySucceeded(const QNetworkReply *reply) {
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // With no status attribute, the absence of an error is enough.
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

QString replyFailureText(const QNetworkReply *reply) {
    // The order decides the text: a reply given up for time or size is reported as such, whatever
    // status or error it also carries.
    if (replyTimedOut(reply))
        return QStringLiteral("no answer in time");
    if (replyTooLarge(reply))
        return QStringLiteral("answer too large");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt's text of an error status names the service's address, which the
    // server's clients are not told.
    if (status >= 400)
        return QStringLiteral("HTTP status %1").arg(status);
    // Below 400 with an error, only a non-redirect takes Qt's own text, such as a refused
    // connection with no status at all; a 302 with its re-send error ends below as "unexpected
    // HTTP status 302".
    if (reply->error() != QNetworkReply::NoError && (status < 300 || status >= 400))
        return reply->errorString();
    return QStringLiteral("unexpected HTTP status %1").arg(status);
}

bool replyComplete(const QNetworkReply *reply) {
    // The time and size limits override whatever error or status the reply shows.
    if (!reply->isFinished() || replyTimedOut(reply) || replyTooLarge(reply))
        return false;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return true;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error without any status means no HTTP answer arrived at all.
    if (!status.isValid())
        return false;
    // A redirect is reported as the body that cannot be sent again.
    if (status.toInt() >= 300 && status.toInt() < 400)
        return error == QNetworkReply::ContentReSendError;
    // The errors Qt gives for an HTTP status of 400 and above: the answer
    // itself came whole.
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError &&
            error != QNetworkReply::ContentReSendError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

bool replyOutcomeUnknown(const QNetworkReply *reply) {
    // A whole answer tells the outcome, even when it is an error.
    if (replyComplete(reply))
        return false;
    // Once a status has arrived the request was surely delivered, so an answer that did not come
    // whole leaves the result open.
    if (replyTimedOut(reply) || replyTooLarge(reply) ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    // With no status, only errors that can follow a request already written count; a refused
    // connection or an unknown host fall to the default and mean the request never arrived.
    switch (reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

QString integratorBaseUrl(const UserSettings *user, const QString &key, const QString &fallback) {
    // Example: the key "invoice" reads the parameter "url.invoice".
    const QString configured = globalParam(user, QLatin1String("url.") + key).trimmed();
    if (configured.isEmpty())
        return fallback;
    const QUrl url(configured, QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https");
    const bool localPlain = url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || localPlain) || url.hasQuery() ||
        url.hasFragment()) {
        // The value itself is not logged: it might carry user information.
        qCWarning(lcInvoice) << "Ignoring the integrator address" << key
                             << "(https, or http to a loopback host, expected)";
        return fallback;
    }
    QString base = url.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

int integratorTimeoutMs(const Config *config) {
    bool ok = false;
    const int idleMs =
        config ? config->globalParam(QStringLiteral("url.timeout")).trimmed().toInt(&ok) : 0;
    // Example: " 30000 " gives 30000; "0", "-5", "abc" or an empty value give 120000.
    return ok && idleMs > 0 ? idleMs : defaultTimeoutMs;
}

ReplyLimits integratorLimits(const UserSettings *user) {
    const int idleMs = integratorTimeoutMs(user ? user->config : nullptr);
    // Without a config only the time-out is set, through the one-argument ReplyLimits; otherwise
    // the config supplies the other bounds around it.
    if (!user || !user->config)
        return ReplyLimits(idleMs);
    return user->config->answerLimits(idleMs);
}

QString xmlEscaped(const QString &text) {
    // toHtmlEscaped replaces &, <, > and the double quote but not the apostrophe, which is why
    // only double-quoted attributes are covered.
    return text.toHtmlEscaped();
}
