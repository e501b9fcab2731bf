// Where the gold-rate service finds the exchange.

#include "config/config.h"

QString Config::exchangeUrl() const {
    // Tests point every Config at a local stand-in through the environment.
    QString base = qEnvironmentVariable("ORVANTIS_EXCHANGE_URL").trimmed();
    if (base.isEmpty())
        base = params.value(QStringLiteral("url.exchange")).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("https://www.borsaistanbul.com");
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
