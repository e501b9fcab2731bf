/*
 * Turns the exchange's bulletin and live pages and a linked server's currency answers into Rate
 * values, and checks the dates and prices they carry. Every price text goes through parsePrice,
 * and each parser rejects a result whose prices fail hasPlausiblePrices. None of these functions
 * keeps state.
 */
#include "config/goldrates.h"
#include "config/configlog.h"

#include <QDate>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

// The length check and the round trip through QDate demand the exact canonical text: a day past
// the end of its month gives an invalid QDate, and any text QDate reads but writes back
// differently fails the comparison.
bool isRateDate(const QByteArray &date) {
    if (date.size() != 10)
        return false;
    const QString text = QString::fromLatin1(date);
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() && day.toString(QStringLiteral("yyyy-MM-dd")) == text;
}

bool hasPlausiblePrices(const Rate &rate) {
    // With maxRatePrice at 10^12, oldc * 101 in priceBandOf stays near 10^14, far inside int64.
    for (qint64 p : {rate.oldc, rate.newl, rate.newh, rate.newc})
        if (p < 0 || p > maxRatePrice)
            return false;
    return true;
}

// Spans the day's low and high together with the previous close; an empty or implausible rate
// gives a default band.
PriceBand priceBandOf(const Rate &rate) {
    if (rate.isEmpty() || !hasPlausiblePrices(rate))
        return {};
    PriceBand band;
    const qint64 oldc = rate.oldc;
    if (oldc == 0) {
        // Without a previous close the day's own figures stand in for each other.
        band.low = rate.newl != 0 ? rate.newl : rate.newh;
        band.high = rate.newh != 0 ? rate.newh : rate.newl;
    } else {
        // A missing low or high becomes 1 % below or above the previous close: oldc 10000 with
        // newl and newh 0 gives 9900..10100, while newl 10050 gives low 10000, the close itself.
        band.low = rate.newl == 0 ? oldc * 99 / 100 : std::min(oldc, rate.newl);
        band.high = rate.newh == 0 ? oldc * 101 / 100 : std::max(oldc, rate.newh);
    }
    // Only the branch without a previous close can reverse the ends, as with newl 500 and newh
    // 400; otherwise low never exceeds oldc and high never falls below it.
    if (band.high < band.low)
        std::swap(band.low, band.high);
    return band;
}

// With both separators present, the later one is the decimal one and everything after it is
// dropped; a lone comma or a lone dot also counts as decimal. So "1.234,56" and "1,234.56" both
// become 1234 and then 123, "1234" keeps every digit, and "12.5" becomes 12 and then 1.
qint64 parsePrice(const QString &text) {
    const qsizetype c = text.indexOf(QLatin1Char(','));
    const qsizetype p = text.indexOf(QLatin1Char('.'));
    const QChar grouping = c < p ? QLatin1Char(',') : QLatin1Char('.');
    const QChar decimal = grouping == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    QString digits = text;
    digits.remove(grouping);
    if (c != p) {
        const qsizetype cut = digits.indexOf(decimal);
        if (cut >= 0)
            digits.truncate(cut);
    }
    // toLongLong gives 0 for text that is not a number; dividing lira per kilogram by 10 gives
    // hundredths of a lira per gram, so 4250000 becomes 425000.
    return digits.toLongLong() / 10;
}

namespace {

const QRegularExpression &xmlPattern(int field) {
    static const QRegularExpression patterns[4] = {
        QRegularExpression(QStringLiteral("<onceki_kapanis>([0-9.,]+)</onceki_kapanis>")),
        QRegularExpression(QStringLiteral("<en_dusuk>([0-9.,]+)</en_dusuk>")),
        QRegularExpression(QStringLiteral("<en_yuksek>([0-9.,]+)</en_yuksek>")),
        QRegularExpression(QStringLiteral("<kapanis>([0-9.,]+)</kapanis>")),
    };
    return patterns[field];
}

const QRegularExpression &textPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("TL/kg\\s+([0-9.,]+)\\s+([0-9.,]+)\\s+([0-9.,]+)\\s+([0-9.,]+)"));
    return pattern;
}

QString stringMember(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

bool parseBulletinFigures(const QByteArray &body, Rate &rate) {
    if (body.isEmpty())
        return false;
    const QString text = QString::fromUtf8(body);
    qint64 *fields[4] = {&rate.oldc, &rate.newl, &rate.newh, &rate.newc};
    if (text.contains(QLatin1String("<?xml"))) {
        // All four tags are matched before any field is written, so a page that lacks one leaves
        // rate as it was.
        QString captures[4];
        for (int i = 0; i < 4; ++i) {
            const QRegularExpressionMatch m = xmlPattern(i).match(text);
            if (!m.hasMatch())
                return false;
            captures[i] = m.captured(1);
        }
        for (int i = 0; i < 4; ++i)
            *fields[i] = parsePrice(captures[i]);
    } else {
        const QRegularExpressionMatch m = textPattern().match(text);
        if (!m.hasMatch())
            return false;
        for (int i = 0; i < 4; ++i)
            *fields[i] = parsePrice(m.captured(i + 1));
    }
    // The prices are already written when this check runs, so on false rate may hold the rejected
    // figures.
    return hasPlausiblePrices(rate);
}

// Merges every complete entry of the page's first array into one rate: the highest close and high
// and the lowest low. oldc is never set here.
Rate parseLivePage(const QByteArray &body) {
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcConfig) << "parseResponseLive:" << error.errorString();
        return {};
    }
    if (!doc.isObject()) {
        qCDebug(lcConfig) << "Expected JSON Object";
        return {};
    }
    QJsonArray data;
    const QJsonObject page = doc.object();
    // QJsonObject iterates its keys in sorted order, so the array under the first key in that
    // order is used; without any array, no entry is read.
    for (auto it = page.begin(); it != page.end(); ++it) {
        if (it.value().isArray()) {
            data = it.value().toArray();
            break;
        }
    }
    Rate rate;
    for (const QJsonValue &element : std::as_const(data)) {
        const QJsonObject entry = element.toObject();
        const QString low = stringMember(entry, "lowValue");
        const QString high = stringMember(entry, "highValue");
        const QString current = stringMember(entry, "currentValue");
        const QString date = stringMember(entry, "lastCalculatedDate");
        if (low.isEmpty() || high.isEmpty() || current.isEmpty() || date.isEmpty())
            continue;
        // Each complete entry overwrites the date, so the date of the last one is kept.
        rate.date = date.toLatin1();
        rate.newc = std::max(rate.newc, parsePrice(current));
        rate.newh = std::max(rate.newh, parsePrice(high));
        // newl starts at 0, so the first entry's low is compared with the high just taken: low
        // 1000 and high 1100 give newh 110 and newl 100.
        const qint64 oldLow = rate.newl == 0 ? rate.newh : rate.newl;
        rate.newl = std::min(parsePrice(low), oldLow);
    }
    if (!isRateDate(rate.date) && isRateDate(rate.date.left(10)))
        rate.date.truncate(10);
    if (rate.isEmpty() || !hasPlausiblePrices(rate))
        return {};
    return rate;
}

QList<Rate> parseCurrencyList(const QByteArray &body, bool *ok) {
    *ok = false;
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcConfig) << "parseAndSaveCurrencyRates:" << error.errorString();
        return {};
    }
    QJsonArray elements;
    if (doc.isArray()) {
        elements = doc.array();
    } else if (doc.isObject()) {
        elements.append(doc.object());
    } else {
        qCDebug(lcConfig) << "Expected JSON array or object from server";
        return {};
    }
    if (elements.isEmpty()) {
        qCDebug(lcConfig) << "No currency rates found in response";
        return {};
    }
    *ok = true;
    // ok is already true here, so a readable list whose rows are all skipped answers true with no
    // rates.
    QList<Rate> rates;
    for (const QJsonValue &element : std::as_const(elements)) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        Rate rate;
        rate.date = object.value(QLatin1String("date")).toString().toLatin1();
        // toInteger(0) gives 0 for a missing or non-integer member, so an absent price reads as
        // none rather than dropping the row.
        rate.oldc = object.value(QLatin1String("oldc")).toInteger(0);
        rate.newl = object.value(QLatin1String("newl")).toInteger(0);
        rate.newh = object.value(QLatin1String("newh")).toInteger(0);
        rate.newc = object.value(QLatin1String("newc")).toInteger(0);
        // A row under a malformed date would be stored but never found again;
        // a row without any price (a future day) carries nothing to keep.
        if (!isRateDate(rate.date) || !hasPlausiblePrices(rate))
            continue;
        if (rate.oldc == 0 && rate.newl == 0 && rate.newh == 0 && rate.newc == 0)
            continue;
        rates.append(rate);
    }
    return rates;
}

QByteArray rateDateText(const QDate &day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
}

QList<QByteArray> backfillDates(const QDate &today) {
    QList<QByteArray> dates;
    for (int back = 1; back <= 91; ++back)
        dates.append(rateDateText(today.addDays(-back)));
    return dates;
}
