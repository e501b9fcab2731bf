#pragma once

// The configuration store's lookups that a row makes: the day's gold price
// band and the saved customers. Off the store's own thread they go through
// the thread's ThreadStore. A row without settings gets the empty answers.

#include "config/config.h"
#include "config/customer.h"
#include "config/rate.h"
#include "config/usersettings.h"

#include <QByteArray>
#include <QString>

inline PriceBand dayPriceBand(const UserSettings *settings, const QByteArray &date) {
    return settings && settings->config ? settings->config->priceBand(date) : PriceBand{};
}

inline Customer savedCustomer(UserSettings *settings, qint64 ident) {
    return settings ? settings->customerByIdent(ident) : Customer{};
}

inline qint64 savedCustomerIdent(UserSettings *settings, const QString &name) {
    return settings ? settings->customerIdent(name) : 0;
}
