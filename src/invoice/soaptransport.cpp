#include "soaptransport.h"

#include "../config/config.h"
#include "../config/uihooks.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

const char timedOutProperty[] = "orvantisTimedOut";
constexpr int defaultTimeoutMs = 120000;

QString globalParam(const UserSettings *user, const QString &key) {
    if (!user || !user->config)
        return {};
    return user->config->globalParam(key);
}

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

    QNetworkReply *reply = network.post(request, call.body);
    QPointer<QNetworkReply> guard(reply);

    std::unique_ptr<BusyIndicator> busy;
    if (call.busyIndicator)
        busy = uiHooks().startBusy(QStringLiteral("İşlem gerçekleştiriliyor ..."), call.busyDelayMs,
                                   [guard] {
                                       if (guard)
                                           guard->abort();
                                   });

    // The time-out restarts whenever data moves, so a slow but living
    // transfer is not cut off.
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setInterval(call.timeoutMs > 0 ? call.timeoutMs : defaultTimeoutMs);
    QObject::connect(&timeout, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    const auto restart = [&timeout] { timeout.start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timeout, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &timeout, restart);

    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        timeout.start();
        loop.exec();
    }
    timeout.stop();
    busy.reset();

    if (replyTimedOut(reply))
        qWarning() << "Integrator request" << call.soapAction << "timed out after"
                   << timeout.interval() << "ms";
    // The reply must outlive a client that is released while this call waits.
    reply->setParent(nullptr);
    reply->deleteLater();
    return reply;
}

bool replySucceeded(const QNetworkReply *reply) {
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

QString replyFailureText(const QNetworkReply *reply) {
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    return QStringLiteral("unexpected HTTP status %1")
        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

bool replyTimedOut(const QNetworkReply *reply) {
    return reply && reply->property(timedOutProperty).toBool();
}

QString integratorBaseUrl(const UserSettings *user, const QString &key, const QString &fallback) {
    const QString configured = globalParam(user, QLatin1String("url.") + key).trimmed();
    if (configured.isEmpty())
        return fallback;
    const QUrl url(configured, QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https");
    const bool localPlain = url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || localPlain) || url.hasQuery() ||
        url.hasFragment()) {
        // The value itself is not logged: it might carry user information.
        qWarning() << "Ignoring the integrator address" << key
                   << "(https, or http to a loopback host, expected)";
        return fallback;
    }
    QString base = url.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

int integratorTimeoutMs(const UserSettings *user) {
    bool ok = false;
    const int value = globalParam(user, QStringLiteral("url.timeout")).trimmed().toInt(&ok);
    return ok && value > 0 ? value : defaultTimeoutMs;
}

QString xmlEscaped(const QString &text) {
    return text.toHtmlEscaped();
}
