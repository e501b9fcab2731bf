/*
 * Serves four routes from state a test sets beforehand: bulletin pages by date, a live page, a
 * currency route built from a list of server rates, and a login that succeeds only when a token is
 * set. Every handler passes its normal reply through withOverride, so setOverride on a path
 * replaces that route's answer until clearOverride removes it. Static helpers build the bulletin
 * pages in text and XML form and the live JSON page, and gzip compresses the currency list.
 */
#include "exchangestandin.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <zlib.h>

ExchangeStandIn::ExchangeStandIn(QObject *parent)
    : StandInServer(parent) {
    // The bulletin is looked up by the startDate query value exactly as given. A date with no
    // stored page gets a page without figures.
    setHandler(bulletinPath, [this](const Request &r) {
        const QString date = r.query.queryItemValue(QStringLiteral("startDate"));
        const QByteArray page =
            m_bulletins.value(date, QByteArrayLiteral("<html><body>Veri bulunamadi</body></html>"));
        return withOverride(bulletinPath, text(page));
    });
    setHandler(livePath, [this](const Request &) {
        // An unset live body is answered with an empty JSON object rather than an empty body.
        return withOverride(livePath, json(m_live.isEmpty() ? QByteArray("{}") : m_live));
    });
    setHandler(currencyPath,
               [this](const Request &r) { return withOverride(currencyPath, currencyReply(r)); });
    setHandler(loginPath, [this](const Request &) {
        // With no token set, the login fails with 401. Otherwise it answers a one-element array
        // holding the token.
        if (m_loginToken.isEmpty())
            return withOverride(loginPath, json(R"([{"error":"InvalidLogin"}])", 401));
        const QJsonObject answer{{"hash", 1}, {"success", true}, {"token", m_loginToken}};
        return withOverride(loginPath,
                            json(QJsonDocument(QJsonArray{answer}).toJson(QJsonDocument::Compact)));
    });
}

void ExchangeStandIn::setBulletin(const QString &date, const QByteArray &page) {
    m_bulletins.insert(date, page);
}

void ExchangeStandIn::setLivePage(const QByteArray &body) {
    m_live = body;
}

void ExchangeStandIn::setServerRates(const QList<ServerRate> &rates) {
    m_serverRates = rates;
    // Rates are kept newest first by comparing their date strings, so the lists built from them
    // start with the latest day; for yyyy-MM-dd strings this text order is also date order.
    std::sort(m_serverRates.begin(), m_serverRates.end(),
              [](const ServerRate &a, const ServerRate &b) { return a.date > b.date; });
}

void ExchangeStandIn::setOverride(const QString &path, const Reply &reply) {
    m_overrides.insert(path, reply);
}

void ExchangeStandIn::answerSlowlyWithoutFigures(int delayMs) {
    // The bulletin and live routes both answer this figureless text after the delay, replacing any
    // override they had. The currency and login routes are untouched.
    Reply page = text("no figures");
    page.delayMs = delayMs;
    setOverride(bulletinPath, page);
    setOverride(livePath, page);
}

void ExchangeStandIn::clearOverride(const QString &path) {
    m_overrides.remove(path);
}

StandInServer::Reply ExchangeStandIn::withOverride(const QString &path, const Reply &normal) const {
    // The normal reply is built on every request, even when an override replaces it.
    return m_overrides.value(path, normal);
}

QJsonArray ExchangeStandIn::serverList() const {
    QJsonArray list;
    for (const ServerRate &r : m_serverRates)
        list.append(QJsonObject{{"date", r.date},
                                {"oldc", r.oldc},
                                {"newl", r.newl},
                                {"newh", r.newh},
                                {"newc", r.newc}});
    return list;
}

// The same rule as the real server's currency route: a future day answers
// zeros, a recent day answers itself or 404, anything else the gzipped list.
StandInServer::Reply ExchangeStandIn::currencyReply(const Request &request) const {
    const QString text = request.query.queryItemValue(QStringLiteral("date"));
    // A missing or malformed date fails isValid, skips both branches and falls through to the full
    // list.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // Example: with m_serverToday on day D, a request for D+1 gets zeros. Requests for D-4 through
    // D are looked up and get 404 when absent. D-5 or earlier gets the whole list.
    if (date.isValid() && date > m_serverToday) {
        const QJsonObject zero{{"date", text}, {"oldc", 0}, {"newl", 0}, {"newh", 0}, {"newc", 0}};
        return json(QJsonDocument(QJsonArray{zero}).toJson(QJsonDocument::Compact));
    }
    if (date.isValid() && date > m_serverToday.addDays(-5)) {
        for (const QJsonValue &v : serverList())
            if (v.toObject().value("date").toString() == text)
                return json(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
        return json(R"([{"error":"NoCurrencyRate"}])", 404);
    }
    // The full list goes out compressed, with a Content-Encoding gzip header, so the client must
    // inflate it.
    Reply reply = json(gzip(QJsonDocument(serverList()).toJson(QJsonDocument::Compact)));
    reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return reply;
}

QByteArray ExchangeStandIn::bulletinTextPage(const QString &oldc, const QString &low,
                                             const QString &high, const QString &close) {
    // After the four values fill their cells, every cell boundary in the second row becomes a
    // space. That leaves one cell reading Birim, TL/kg and the four figures, separated by spaces.
    return QStringLiteral("<html><body><table><tr><td>Altin (TL/kg)</td></tr>"
                          "<tr><td>Birim</td><td>TL/kg</td><td>%1</td><td>%2</td><td>%3</td>"
                          "<td>%4</td></tr></table></body></html>")
        .arg(oldc, low, high, close)
        .replace(QStringLiteral("</td><td>"), QStringLiteral(" "))
        .toUtf8();
}

QByteArray ExchangeStandIn::bulletinXmlPage(const QString &oldc, const QString &low,
                                            const QString &high, const QString &close) {
    QString page = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><bulten><altin>");
    // A null argument leaves its element out entirely, while an empty but non-null one writes an
    // empty element, so a test can model both a missing figure and a blank one.
    if (!oldc.isNull())
        page += QStringLiteral("<onceki_kapanis>%1</onceki_kapanis>").arg(oldc);
    if (!low.isNull())
        page += QStringLiteral("<en_dusuk>%1</en_dusuk>").arg(low);
    if (!high.isNull())
        page += QStringLiteral("<en_yuksek>%1</en_yuksek>").arg(high);
    if (!close.isNull())
        page += QStringLiteral("<kapanis>%1</kapanis>").arg(close);
    page += QStringLiteral("</altin></bulten>");
    return page.toUtf8();
}

QByteArray ExchangeStandIn::livePage(const QList<LiveEntry> &entries) {
    QJsonArray data;
    for (const LiveEntry &e : entries)
        data.append(QJsonObject{{"lowValue", e.low},
                                {"highValue", e.high},
                                {"currentValue", e.current},
                                {"lastCalculatedDate", e.date}});
    const QJsonObject page{{"data", data}, {"status", "ok"}};
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

QByteArray ExchangeStandIn::gzip(const QByteArray &data) {
    z_stream stream{};
    // windowBits 31 is 15 plus 16, which makes zlib write a gzip header and trailer instead of a
    // zlib one. A failed init gives an empty array.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // zlib's input pointer is non-const, but deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[16384];
    int ret = Z_OK;
    // Each pass calls deflate with Z_FINISH into the 16 KiB chunk and appends what was written.
    // deflate returns Z_OK while it runs out of room and Z_STREAM_END once everything is out; any
    // other result ends the loop and returns empty.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        ret = deflate(&stream, Z_FINISH);
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    } while (ret == Z_OK);
    deflateEnd(&stream);
    return ret == Z_STREAM_END ? out : QByteArray();
}
