#pragma once

#include "config/rate.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// Largest price taken from a page, a peer or the database: far above any real
// gold price, small enough that the band arithmetic cannot overflow.
inline constexpr qint64 maxRatePrice = 1'000'000'000'000LL;

// True for a text of exactly the form "yyyy-MM-dd" naming a real day.
bool isRateDate(const QByteArray &date);

// True when every price lies within 0..maxRatePrice.
bool hasPlausiblePrices(const Rate &rate);

// A price text of the exchange (lira per kilogram, either separator style)
// as hundredths of a lira per gram; 0 when it is not a number.
qint64 parsePrice(const QString &text);

// Reads the four figures of a bulletin page, in its XML or its text form, into
// the prices of rate (its date is left alone); false when the page lacks them.
bool parseBulletinFigures(const QByteArray &body, Rate &rate);

// Today's provisional rate from the live index page; empty when nothing counts.
// A time after the day in the page's date is dropped.
Rate parseLivePage(const QByteArray &body);

// The rates of a linked server's currency answer: an array of rate objects or
// a single object. Elements that are not objects, lack a date or carry
// impossible prices are skipped. ok is false when the body is unreadable, of
// the wrong shape or empty.
QList<Rate> parseCurrencyList(const QByteArray &body, bool *ok);

// The days a backfill looks up: yesterday back to 91 days before today,
// newest first.
QList<QByteArray> backfillDates(const QDate &today);

// A date as the rate service writes it.
QByteArray rateDateText(const QDate &day);
