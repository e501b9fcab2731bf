// Where the gold-rate service finds the exchange.

#include "config.h"

QString Config::exchangeUrl() const {
    // Tests point every Config at a local stand-in through the environment.
    const QString forced = qEnvironmentVariable("ORVANTIS_EXCHANGE_URL");
    if (!forced.isEmpty())
        return forced;
    const QString configured = params.value(QStringLiteral("url.exchange")).trimmed();
    return configured.isEmpty() ? QStringLiteral("https://www.borsaistanbul.com") : configured;
}
