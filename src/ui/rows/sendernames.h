#pragma once

#include "config/customer.h"

#include <QCompleter>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QStringListModel;
class UserSettings;

// From a saved customer's normalised name to the distinct identity numbers
// saved under it.
using IdentAlternatives = QHash<QString, QList<qint64>>;

// The key of a name: normalised, as Latin-1 bytes read back as UTF-8.
QString senderKey(QString name);
IdentAlternatives identAlternatives(const QList<Customer> &customers);
// The numbers saved under a sender as a cell shows it, typed or normalised;
// none without alternatives.
QList<qint64> savedIdents(const IdentAlternatives *alternatives, const QString &sender);
// The names of the alternatives, sorted for the current locale.
QStringList sortedSenderNames(const IdentAlternatives &alternatives);

// Completes what is typed against normalised names, so Turkish letters and
// case do not matter.
class NormalizedCompleter : public QCompleter {
    Q_OBJECT
public:
    NormalizedCompleter(QAbstractItemModel *model, QObject *parent);
    QStringList splitPath(const QString &path) const override;
};

// The saved customers' names for the sender editors: the completer over
// them and the identity numbers under each name.
class SenderNames {
public:
    explicit SenderNames(QObject *parent);

    // Rebuilds the names and the alternatives from the user's customers.
    void update(const UserSettings &user);

    QCompleter *completer() const { return nameCompleter; }
    const IdentAlternatives &alternatives() const { return idents; }

private:
    QStringListModel *model;
    NormalizedCompleter *nameCompleter;
    IdentAlternatives idents;
};
