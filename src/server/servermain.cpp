#include "invoice/integrationfactory.h"
#include "server/httpserver.h"
#include "server/serverlog.h"
#include "server/stopsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <sqlite3.h>

int runServer(int argc, char **argv) {
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Run in server mode"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Listen address"),
                                        QStringLiteral("host"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Listen port"),
                                        QStringLiteral("port"), QStringLiteral("14441"));
    parser.addOption(serverOption);
    parser.addOption(hostOption);
    parser.addOption(portOption);
    parser.process(app);

    if (!parser.isSet(serverOption))
        return 0;

    // A port that is not a number from 1 to 65535 is refused rather than
    // cut down to 16 bits or served on a port the system picks.
    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        qCCritical(lcServer).noquote() << "Invalid port:" << parser.value(portOption);
        return 1;
    }

    // SQLite counts its memory under one process-wide lock taken on every
    // allocation, where the statement workers' lookups and this thread would
    // queue. Turned off before the first connection, the only time it can be.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

    qCDebug(lcServer) << "Starting Orvantis Server...";
    installIntegrationFactory();
    HttpServer server(parser.value(hostOption), quint16(port));
    // A signal that comes before the event loop runs is taken up once it does.
    const StopSignals stopOnSignal([&server] { server.shutDown(); });
    if (!server.start()) {
        qCCritical(lcServer) << "Failed to start server";
        return 1;
    }
    return app.exec();
}
