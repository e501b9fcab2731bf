#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

#include <memory>
#include <vector>

class QNetworkReply;

// JSON posts to a server on loopback, each on a connection of its own: one
// QNetworkAccessManager sends only six requests to a host at once.
class ParallelPosts {
public:
    explicit ParallelPosts(quint16 port);

    // Starts the post with the bearer token; the reply belongs to this.
    QNetworkReply *post(const QString &path, const QByteArray &token, const QByteArray &body);

private:
    quint16 port;
    std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
};

// The /api/login body of a name, a password and an integrator.
QByteArray loginBodyOf(const QString &name, const QString &pass, const QString &integrator);
// That of an integrator account with the SOAP stand-in's password.
QByteArray integratorLoginBody(const char *name, const char *integrator);
