#pragma once

// The configuration store's lookups that a row makes on the main thread: the
// day's gold price band and the saved customers. A row without settings gets
// the empty answers.

#include "config.h"
#include "customer.h"
#include "rate.h"
#include "usersettings.h"

#include <QByteArray>
#include <QString>

#include <QtGlobal>

namespace lookups {

// TEMPORARY forwarding until the configuration store offers the customer
// lookups.
template <typename S> Customer customerOf(S *settings, qint64 ident) {
    if constexpr (requires { settings->customerByIdent(ident); })
        return settings->customerByIdent(ident);
    else
        return Customer{};
}

template <typename S> qint64 identOf(S *settings, const QString &name) {
    if constexpr (requires { settings->customerIdent(name); })
        return settings->customerIdent(name);
    else
        return 0;
}

} // namespace lookups

inline PriceBand dayPriceBand(const UserSettings *settings, const QByteArray &date) {
    return settings && settings->config ? settings->config->priceBand(date) : PriceBand{};
}

inline Customer savedCustomer(UserSettings *settings, qint64 ident) {
    return settings ? lookups::customerOf(settings, ident) : Customer{};
}

inline qint64 savedCustomerIdent(UserSettings *settings, const QString &name) {
    return settings ? lookups::identOf(settings, name) : 0;
}
