#pragma once

#include "standinserver.h"

#include <QDate>
#include <QJsonArray>
#include <QMap>

// Stand-in for the gold exchange's bulletin and live index pages and for a
// linked Orvantis server ("/api/currency", "/api/login"), on 127.0.0.1.
class ExchangeStandIn : public StandInServer {
    Q_OBJECT
public:
    static inline const QString bulletinPath = QStringLiteral("/periodic-bulletin.php");
    static inline const QString livePath = QStringLiteral("/bist-pay-indexes.php");
    static inline const QString currencyPath = QStringLiteral("/api/currency");
    static inline const QString loginPath = QStringLiteral("/api/login");

    struct ServerRate {
        QString date;
        qint64 oldc = 0, newl = 0, newh = 0, newc = 0;
    };

    explicit ExchangeStandIn(QObject *parent = nullptr);

    // Bulletin page served for one day (startDate); other days get a page
    // without figures.
    void setBulletin(const QString &date, const QByteArray &page);
    void clearBulletins() { m_bulletins.clear(); }
    void setLivePage(const QByteArray &body);

    // Linked server: its stored rates and its idea of today.
    void setServerRates(const QList<ServerRate> &rates);
    void setServerToday(const QDate &today) { m_serverToday = today; }
    void setLoginToken(const QString &token) { m_loginToken = token; }

    // Replaces every answer on the path (slow, failing or garbage peers).
    void setOverride(const QString &path, const Reply &reply);
    // Every bulletin and live page without figures, delayMs late.
    void answerSlowlyWithoutFigures(int delayMs);
    void clearOverride(const QString &path);

    // Page builders in the exchange's two bulletin forms, figures as published.
    static QByteArray bulletinTextPage(const QString &oldc, const QString &low, const QString &high,
                                       const QString &close);
    static QByteArray bulletinXmlPage(const QString &oldc, const QString &low, const QString &high,
                                      const QString &close);
    struct LiveEntry {
        QString low, high, current, date;
    };
    static QByteArray livePage(const QList<LiveEntry> &entries);
    static QByteArray gzip(const QByteArray &data);

private:
    Reply withOverride(const QString &path, const Reply &normal) const;
    Reply currencyReply(const Request &request) const;
    QJsonArray serverList() const;

    QMap<QString, QByteArray> m_bulletins;
    QByteArray m_live;
    QList<ServerRate> m_serverRates;
    QDate m_serverToday = QDate::currentDate();
    QString m_loginToken;
    QHash<QString, Reply> m_overrides;
};
