#include "server/httpserver.h"

#include "config/clock.h"
#include "config/passwords.h"
#include "config/threadstore.h"
#include "invoice/integration.h"
#include "server/gzip.h"
#include "server/jsonanswer.h"
#include "server/poolwork.h"
#include "server/serverlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

QJsonObject rateObject(const Rate &rate) {
    return QJsonObject{{QStringLiteral("date"), QString::fromLatin1(rate.date)},
                       {QStringLiteral("newc"), rate.newc},
                       {QStringLiteral("newh"), rate.newh},
                       {QStringLiteral("newl"), rate.newl},
                       {QStringLiteral("oldc"), rate.oldc}};
}

// The body as a JSON object; false when it is not one.
bool bodyObject(const QHttpServerRequest &request, QJsonObject *object) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

} // namespace

// A day whose rate must come from the network is looked up on a worker; the
// answer is made here once it has come.
void HttpServer::handleCurrency(const QHttpServerRequest &request,
                                QHttpServerResponder &&responder) {
    const char *path = "/api/currency";
    const QString text = request.query().queryItemValue(QStringLiteral("date"));
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || date > Clock::today())
        return answerWith("GET", path, currencyAnswer(text, Rate()), std::move(responder));
    // Older days are looked up too, so the store fetches and keeps them.
    const QByteArray day = date.toString(Qt::ISODate).toLatin1();
    if (const std::optional<Rate> known = config.rateAtHand(day))
        return answerWith("GET", path, currencyAnswer(text, *known), std::move(responder));
    auto fetched = std::make_shared<Rate>();
    answerAfter(
        "GET", path, std::move(responder),
        [this](std::function<void()> run) { startOn(lookupWorkers, std::move(run)); },
        [this, day, fetched] {
            const ThreadStore store(&config);
            *fetched = config.rate(day);
            // The finished replies go before the store's network does.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        },
        [this, text, fetched] { return currencyAnswer(text, *fetched); });
}

// The answer for the date text given, rate being that day's.
QHttpServerResponse HttpServer::currencyAnswer(const QString &text, const Rate &rate) {
    const QDate today = Clock::today();
    if (!text.isEmpty()) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid() && date > today) {
            Rate future;
            future.date = text.toUtf8();
            return jsonResponse(QJsonArray{rateObject(future)}, 200);
        }
        if (date.isValid() && date > today.addDays(-5)) {
            if (rate.date.isEmpty())
                return errorResponse(404, QStringLiteral("NoCurrencyRate"));
            return jsonResponse(QJsonArray{rateObject(rate)}, 200);
        }
    }

    const QJsonArray list = config.currencyJson(1000000);
    const QByteArray packed = gzipCompress(compactJson(list));
    if (packed.isEmpty()) {
        qCDebug(lcServer) << "Gzip compression failed, returning uncompressed data";
        return jsonResponse(list, 200);
    }
    QHttpServerResponse response(QByteArray("application/json; charset=utf-8"), packed);
    response.addHeader("Content-Encoding", "gzip");
    addCorsHeaders(response);
    return response;
}

QHttpServerResponse HttpServer::handleIntegrations(const QHttpServerRequest &) {
    const auto entry = [](const char *display, const char *id) {
        return QJsonObject{{QStringLiteral("display_name"), QLatin1String(display)},
                           {QStringLiteral("id"), QLatin1String(id)},
                           {QStringLiteral("name"), QLatin1String(display)}};
    };
    const QJsonObject list{{QStringLiteral("count"), 2},
                           {QStringLiteral("integrations"),
                            QJsonArray{entry("Uyumsoft", "uyumsoft"), entry("EDM", "edm")}}};
    return jsonResponse(QJsonArray{list}, 200);
}

void HttpServer::handleLogin(const QHttpServerRequest &request, QHttpServerResponder &&responder) {
    const char *path = "/api/login";
    const auto answer = [&](QHttpServerResponse &&response) {
        answerWith("POST", path, std::move(response), std::move(responder));
    };
    QJsonObject body;
    if (!bodyObject(request, &body))
        return answer(errorResponse(400, QStringLiteral("InvalidJSON")));

    // Stored names carry no outer blanks: " alice" is alice.
    const QString name = body.value(QLatin1String("name")).toString().trimmed();
    const QString encoded = body.value(QLatin1String("pass")).toString();
    const QString base = body.value(QLatin1String("base")).toString();
    if (name.isEmpty() || encoded.isEmpty())
        return answer(errorResponse(400, QStringLiteral("NoNamePass")));
    const QString password = decodeBase64Text(encoded);

    const QHostAddress from = request.remoteAddress();
    if (const qint64 wait = loginThrottle.loginWait(name, from, serverClock.elapsed()))
        return answer(tooManyRequests(wait));
    const auto refuse = [this, name, from] {
        loginThrottle.failed(name, from, serverClock.elapsed());
        return errorResponse(401, QStringLiteral("InvalidCredentials"));
    };

    if (UserSettings *user = config.authenticate(name, password))
        return answer(signIn(user, name, password, base));
    // A stored name with a wrong password changes nothing. Names compare
    // exactly: one in another letter case is not that account, and is
    // refused like an unknown name (counted as itself), since no new
    // account may take it.
    if (config.userNameTaken(name))
        return answer(refuse());
    if (const QString problem = userNameProblem(name); !problem.isEmpty())
        return answer(errorResponse(400, problem));
    // Each new name costs an integrator call.
    if (const qint64 wait = loginThrottle.newAccountWait(from, serverClock.elapsed()))
        return answer(tooManyRequests(wait));

    // A new account exists only once the integrator accepts it. The check
    // waits on a worker, with a candidate of its own, and is the account's
    // one login: the new account takes over the candidate's session.
    struct Check {
        bool accepted = false;
        qint32 integrator = 0;
        Integration::Maker session; // the candidate's client, for the account
    };
    auto check = std::make_shared<Check>();
    answerAfter(
        "POST", path, std::move(responder),
        [this](std::function<void()> run) { startOn(lookupWorkers, std::move(run)); },
        [this, name, password, base, check] {
            const ThreadStore store(&config);
            UserSettings candidate(&config, -1);
            // Chosen before the credentials are known: an EDM client logs in
            // as it is made, and checkLogin would log in again.
            candidate.setIntegratorName(base);
            candidate.user = name;
            candidate.pass = password;
            check->accepted = candidate.checkLogin();
            check->integrator = candidate.integrator;
            if (check->accepted && candidate.integration)
                check->session = candidate.integration->copyMaker();
            // The client's finished replies go before its network does.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        },
        [this, name, password, base, check, refuse] {
            if (!check->accepted)
                return refuse();
            // The same name may have become an account meanwhile.
            UserSettings *user = config.authenticate(name, password);
            if (!user && config.userNameTaken(name))
                return refuse();
            if (!user) {
                user = config.createUser(name);
                // Made here, a client would log in again, on this thread.
                if (user && check->session)
                    user->adoptIntegration(check->integrator, IntegrationPtr(check->session(user)));
            }
            if (!user)
                return errorResponse(500, QStringLiteral("CreateUserFailed"));
            return signIn(user, name, password, base);
        });
}

QHttpServerResponse HttpServer::signIn(UserSettings *user, const QString &name,
                                       const QString &password, const QString &base) {
    loginThrottle.succeeded(name);

    user->pass = password;
    user->setIntegratorName(base);
    QString reason;
    if (!config.saveUserSettings(user->uid, &reason))
        qCDebug(lcServer) << "Failed to save user settings after login for user" << user->uid << ":"
                          << reason;
    config.setLastAccess(user->uid, Clock::now().toMSecsSinceEpoch());

    const QString token = config.createSession(user->uid);
    if (token.isEmpty())
        return errorResponse(500, QStringLiteral("CreateTokenFailed"));
    return jsonResponse(
        QJsonArray{QJsonObject{{QStringLiteral("hash"), qint64(user->settingsHash())},
                               {QStringLiteral("success"), true},
                               {QStringLiteral("token"), token}}},
        200);
}

QHttpServerResponse HttpServer::handleGetSettings(const QHttpServerRequest &request) {
    UserSettings *user = authenticatedUser(request);
    if (!user)
        return errorResponse(401, QStringLiteral("InvalidToken"));

    const QJsonObject settings = user->settingsJson();
    const int hash = settings.value(QLatin1String("hash")).toInt();
    bool ok = false;
    const int version = request.query().queryItemValue(QStringLiteral("version")).toInt(&ok);
    if (ok && version > 0 && hash > 0 && version == hash) {
        QHttpServerResponse notModified(QHttpServerResponse::StatusCode::NotModified);
        addCorsHeaders(notModified);
        return notModified;
    }
    return jsonResponse(QJsonArray{settings}, 200);
}

QHttpServerResponse HttpServer::handlePutSettings(const QHttpServerRequest &request) {
    UserSettings *user = nullptr;
    QJsonObject settings;
    if (auto refusal = signedInObject(request, &user, &settings))
        return std::move(*refusal);
    if (settings.isEmpty())
        return errorResponse(400, QStringLiteral("InvalidJSON"));

    // The change is made and stored on a copy read from the store; the
    // loaded user takes it only once the store has committed, so a refused
    // or failed save leaves the session's settings as they were.
    UserSettings candidate(&config, user->uid);
    if (!candidate.load())
        return errorResponse(500, QStringLiteral("SaveSettingsFailed"));
    const QString storedName = candidate.user;
    const QString storedPass = candidate.pass;
    if (settings.contains(QLatin1String("user")))
        candidate.setUserJson(settings.value(QLatin1String("user")).toObject());
    // A name that cannot be one, or another account's name in any letter
    // case: refused before anything is written.
    if (candidate.user != storedName) {
        if (const QString problem = userNameProblem(candidate.user); !problem.isEmpty())
            return errorResponse(400, problem);
        if (config.userNameTaken(candidate.user, user->uid))
            return errorResponse(409, QStringLiteral("UserNameTaken"));
    }
    // A new password needs the current one: a token alone must not lock the
    // owner out. Wrong ones count with the failed logins of the name.
    if (candidate.pass != storedPass) {
        const QString current = settings.value(QLatin1String("user"))
                                    .toObject()
                                    .value(QLatin1String("oldpass"))
                                    .toString();
        if (current.isEmpty())
            return errorResponse(400, QStringLiteral("CurrentPasswordRequired"));
        const QHostAddress from = request.remoteAddress();
        if (const qint64 wait = loginThrottle.loginWait(storedName, from, serverClock.elapsed()))
            return tooManyRequests(wait);
        if (decodeBase64Text(current) != storedPass) {
            loginThrottle.failed(storedName, from, serverClock.elapsed());
            return errorResponse(403, QStringLiteral("CurrentPasswordWrong"));
        }
    }
    QString problem;
    if (!candidate.setSettingsJson(settings, &problem))
        return errorResponse(400, problem);
    QString reason;
    if (!candidate.save(&reason)) {
        // The store's reason names tables and columns: it stays in the log.
        qCWarning(lcServer) << "Saving the settings of user" << user->uid << "failed:" << reason;
        return errorResponse(500, QStringLiteral("SaveSettingsFailed"));
    }
    user->load();
    // Whoever held the old password holds no session of it any more.
    if (candidate.pass != storedPass) {
        config.endOtherSessions(user->uid, extractToken(request));
        closeOtherSockets(user->uid, extractToken(request));
    }

    const int hash = user->settingsJson().value(QLatin1String("hash")).toInt();
    return jsonResponse(QJsonArray{QJsonObject{{QStringLiteral("hash"), hash},
                                               {QStringLiteral("message"),
                                                QStringLiteral("Settings saved successfully")},
                                               {QStringLiteral("success"), true}}},
                        200);
}

QHttpServerResponse HttpServer::tooManyRequests(qint64 waitMs) {
    QHttpServerResponse response = errorResponse(429, QStringLiteral("TooManyRequests"));
    response.addHeader("Retry-After", QByteArray::number((waitMs + 999) / 1000));
    return response;
}

QHttpServerResponse HttpServer::handleSockets(const QHttpServerRequest &request) {
    UserSettings *user = authenticatedUser(request);
    if (!user)
        return errorResponse(401, QStringLiteral("InvalidToken"));

    QSet<QString> kinds;
    for (QWebSocket *socket : userSockets.value(user->uid)) {
        const auto found = clients.constFind(socket);
        if (found == clients.constEnd())
            continue;
        const QString kind = found->client.trimmed().toLower();
        if (!kind.isEmpty())
            kinds.insert(kind);
    }
    const QString value = kinds.size() > 1    ? QStringLiteral("all")
                          : kinds.size() == 1 ? *kinds.cbegin()
                                              : QString();
    return jsonResponse(QJsonArray{QJsonObject{{QStringLiteral("clientType"), value}}}, 200);
}
