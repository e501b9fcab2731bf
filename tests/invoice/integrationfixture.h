#pragma once

#include "config/config.h"
#include "invoice/integration.h"
#include "soapstandin.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A configuration store over an empty temporary data directory (it starts no
// worker and fetches nothing) whose integrator addresses point at a SOAP
// stand-in on 127.0.0.1, and a user with integrator credentials.
class IntegrationFixture {
public:
    IntegrationFixture() {
        qputenv("ORVANTIS_DATA_DIR", dataDir.path().toUtf8());
        config = std::make_unique<Config>(true);
        user = std::make_unique<UserSettings>(config.get(), 7);
        user->user = standIn.userName;
        user->pass = standIn.password;
        user->company.taxNo = QStringLiteral("1234567890");
    }

    // Starts the stand-in and sends every integrator address to it.
    bool start() {
        if (!standIn.start())
            return false;
        for (const char *key : {"url.edm.prod", "url.edm.test", "url.uyum.prod", "url.uyum.test"})
            config->params.insert(QString::fromLatin1(key), standIn.baseUrl());
        return true;
    }

    // Gives the user credentials that the stand-in accepts.
    void setCredentials(const QString &userName, const QString &password) {
        user->user = userName;
        user->pass = password;
        standIn.userName = userName;
        standIn.password = password;
    }

    QTemporaryDir dataDir;
    std::unique_ptr<Config> config;
    std::unique_ptr<UserSettings> user;
    SoapStandIn standIn;
};

// The columns of a data-driven postLoad test: the inner body of the reply
// and what the client must read from it.
inline void addPostLoadColumns() {
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("ettns");
    QTest::addColumn<QStringList>("numbers");
}

// Answers the next final load (under operation) with the current row's reply
// and compares what the client read from it with the row.
inline void checkPostLoadReply(Integration &client, SoapStandIn &standIn,
                               const QString &operation) {
    QFETCH(QString, inner);
    QFETCH(bool, ok);
    QFETCH(QStringList, ettns);
    QFETCH(QStringList, numbers);

    const QByteArray body = SoapStandIn::soapBody(operation, inner);
    standIn.queue(operation, SoapStandIn::ok(body));
    const LoadResult load =
        client.postLoad(1, client.buildActionXml(1, {QStringLiteral("e")}), nullptr);
    QCOMPARE(load.ok, ok);
    QCOMPARE(load.ettnList, ettns);
    QCOMPARE(load.invoiceNumbers, numbers);
    QCOMPARE(load.responseXml, QString::fromUtf8(body));
}
