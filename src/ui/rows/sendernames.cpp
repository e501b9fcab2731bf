/*
 * Maps each normalized sender name to the distinct positive identity numbers saved under it among
 * the user's customers. It also feeds the sorted names to a popup completer that normalizes typed
 * text the same way, so the keys and the input match in one form. SenderNames::update rebuilds
 * both the map and the list, and savedIdents reads the map by name.
 */
#include "rows/sendernames.h"

#include "config/textnorm.h"
#include "config/usersettings.h"

#include <QCollator>
#include <QStringListModel>

#include <algorithm>

QString senderKey(QString name) {
    return QString::fromUtf8(normalizeText(name).toLatin1());
}

IdentAlternatives identAlternatives(const QList<Customer> &customers) {
    IdentAlternatives alternatives;
    alternatives.reserve(customers.size());
    for (const Customer &customer : customers) {
        const QString key = senderKey(customer.name);
        // Customers with no positive number, or a name that normalizes to nothing, add no entry. A
        // number saved twice under one key is kept once, in first-seen order.
        if (customer.ident <= 0 || key.isEmpty())
            continue;
        QList<qint64> &idents = alternatives[key];
        if (!idents.contains(customer.ident))
            idents.append(customer.ident);
    }
    return alternatives;
}

QList<qint64> savedIdents(const IdentAlternatives *alternatives, const QString &sender) {
    return alternatives ? alternatives->value(senderKey(sender)) : QList<qint64>();
}

QStringList sortedSenderNames(const IdentAlternatives &alternatives) {
    QStringList names = alternatives.keys();
    const QCollator collator;
    // QCollator orders the names by the default locale's rules, not by code point.
    std::sort(names.begin(), names.end(), collator);
    return names;
}

NormalizedCompleter::NormalizedCompleter(QAbstractItemModel *model, QObject *parent)
    : QCompleter(model, parent) {}

// The typed text is compared in normalized form, the same form as the keys in the model.
QStringList NormalizedCompleter::splitPath(const QString &path) const {
    return {senderKey(path)};
}

SenderNames::SenderNames(QObject *parent)
    : model(new QStringListModel(parent))
    , nameCompleter(new NormalizedCompleter(model, parent)) {
    nameCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    nameCompleter->setCompletionMode(QCompleter::PopupCompletion);
    nameCompleter->setFilterMode(Qt::MatchStartsWith);
}

void SenderNames::update(const UserSettings &user) {
    idents = identAlternatives(user.customers());
    model->setStringList(sortedSenderNames(idents));
}
