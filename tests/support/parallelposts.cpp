/*
 * Sends each JSON post through a QNetworkAccessManager of its own, so posts start together instead
 * of queueing, and builds /api/login bodies.
 */
#include "parallelposts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

ParallelPosts::ParallelPosts(quint16 serverPort)
    : port(serverPort) {}

QNetworkReply *ParallelPosts::post(const QString &path, const QByteArray &token,
                                   const QByteArray &body) {
    // Managers live in networks until this object is destroyed; each reply is a child of its
    // manager, so it stays valid that long.
    networks.push_back(std::make_unique<QNetworkAccessManager>());
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return networks.back()->post(request, body);
}

QByteArray loginBodyOf(const QString &name, const QString &pass, const QString &integrator) {
    return QJsonDocument(QJsonObject{{"name", name},
                                     {"pass", QString::fromLatin1(pass.toUtf8().toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", integrator}})
        .toJson(QJsonDocument::Compact);
}

QByteArray integratorLoginBody(const char *name, const char *integrator) {
    // Every integrator account here logs in with the password "secret".
    return loginBodyOf(QLatin1String(name), QStringLiteral("secret"), QLatin1String(integrator));
}
