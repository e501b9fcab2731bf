#pragma once

#include "config/replywait.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

class Config;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;
class UserSettings;

// One SOAP 1.1 request over HTTP(S).
struct SoapCall {
    QUrl url;
    QByteArray soapAction;
    QString contentType;
    QByteArray body;
    // The window a call is made from: it gets the modal busy indicator once
    // the request has lasted busyDelayMs. Null for calls without a window.
    QWidget *parent = nullptr;
    int busyDelayMs = 1000;
    // When the request is given up: without progress, unfinished, too large.
    ReplyLimits limits{120000};
};

// Posts the call and waits for its reply in a local event loop, serving the
// thread's other events meanwhile. The returned reply has finished (with an
// error when it failed, was cancelled or timed out), has no parent and is
// already scheduled for deletion.
QNetworkReply *postAndWait(QNetworkAccessManager &network, const SoapCall &call);

// The whole body of a finished reply; empty for an aborted one.
QByteArray replyBody(QNetworkReply *reply);

// Whether the reply finished without a network error and with a 2xx status.
// Redirects are not followed: the envelope carries credentials.
bool replySucceeded(const QNetworkReply *reply);

// Why a reply did not succeed, for messages.
QString replyFailureText(const QNetworkReply *reply);

// Whether the whole answer was read: the reply finished without a network
// error, or with only the error its HTTP status stands for, and was neither
// cancelled nor given up.
bool replyComplete(const QNetworkReply *reply);

// Whether the request may have reached the integrator although no whole
// answer came: it timed out, grew too large, was cancelled, or the
// connection ended after the request was sent (before or after the status).
bool replyOutcomeUnknown(const QNetworkReply *reply);

// A finished reply made without a request: a whole answer with that HTTP
// status and body, scheduled for deletion as postAndWait's are.
QNetworkReply *answerWithoutRequest(int httpStatus, const QByteArray &body);

// Marks a reply to a request that went a second time (after a session
// renewal): the first may have been carried out, so a refusal of the
// second does not tell that nothing was done.
void markRepeated(QNetworkReply *reply);
bool replyRepeated(const QNetworkReply *reply);

// The base URL (scheme and host) of an integrator service: the global
// parameter "url.<key>" when it is set and acceptable, else the default.
// Plain http is accepted only for loopback hosts.
QString integratorBaseUrl(const UserSettings *user, const QString &key, const QString &fallback);

// The transfer time-out of integrator calls: the global parameter
// "url.timeout" in milliseconds when it is a positive number, else 120000.
int integratorTimeoutMs(const Config *config);

// The bounds of integrator calls: the transfer time-out, the global
// parameter "url.timeout" in milliseconds when it is a positive number, else
// 120000; the store's whole-answer deadline and answer size cap.
ReplyLimits integratorLimits(const UserSettings *user);

// Text escaped for use inside XML element content and double-quoted
// attribute values.
QString xmlEscaped(const QString &text);
