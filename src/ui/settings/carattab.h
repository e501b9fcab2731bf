#pragma once

#include "config/caratconfig.h"
#include "settings/caratchanges.h"

#include <QList>
#include <QObject>

class Config;
struct SettingsForm;
class QWidget;

// The settings dialog's "Karat Ayarları" tab: a working copy of the user's
// carat list with its ticks and minimum shares, and the add, edit and remove
// buttons. Only removal writes at once; the rest waits for OK.
class CaratTab : public QObject {
    Q_OBJECT
public:
    CaratTab(const SettingsForm &form, Config *config, QWidget *dialog);

    const QList<CaratConfig> &carats() const { return list; }
    // Whether a carat was removed from the store (the ids above it moved down).
    bool removedAny() const { return removed; }
    // The clerk's changes since the list was read, placed over stored.
    CaratChanges changesOver(const QList<CaratConfig> &stored) const;
    // The list read again as stored, with the clerk's changes that still
    // have a place; answers those that have none.
    QStringList rebase(const QList<CaratConfig> &stored);
    // The list as stored, with no change of the clerk's (after a save).
    void showStored(const QList<CaratConfig> &stored);

    // Opens the carat dialog for a new carat (id 0) or the carat of that id;
    // false when it was cancelled or refused.
    bool editCarat(qint8 id);
    void removeCurrent();

private:
    void fillTable();
    void appendRow(int index);
    void updateMinPercentLimits();
    void updateRemoveButton();
    int currentIndex() const;

    const SettingsForm &ui;
    Config *config;
    QWidget *dialog;
    // As the store held it when read; the changes are against it.
    QList<CaratConfig> opened;
    QList<CaratConfig> list;
    bool removed = false;
};

// Why the changes of the named carats could not be applied.
QString lostCaratsText(const QStringList &names);

// Ids are one byte: no carat can follow id 127.
inline constexpr int largestCaratId = 127;
