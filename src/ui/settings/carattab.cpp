/*
 * Runs the settings form's carat table over two lists: opened, the carats as last read from the
 * store, and list, the clerk's working copy. The table shows list in groups, and each row's name
 * item carries its index in list under indexRole; currentIndex, the check box and the share box
 * use that index to reach their carat. Adding and editing go through CaratEditDialog and touch
 * list only. A removal goes to the store at once, then reloads and rebases the other changes over
 * the stored list through placeCaratChanges, the same merge changesOver gives a caller that saves.
 */
#include "settings/carattab.h"

#include "common/ask.h"
#include "config/config.h"
#include "config/settingsjson.h"
#include "settings/caratedit.h"
#include "settings/settingsform.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

namespace {

// Kept on the column 1 item: the carat's index in list, not its id.
constexpr int indexRole = Qt::UserRole;

// Read-only, so changes go through the dialog or the cell widgets.
QTableWidgetItem *fixedItem(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

QString lostCaratsText(const QStringList &names) {
    return QStringLiteral("Şu karatlar başka bir pencerede silinmiş ya da değiştirilmiş: %1. "
                          "Bunlarda yaptığınız değişiklikler uygulanamadı; karat listesi kayıtlı "
                          "haliyle, diğer değişikliklerinizle yeniden gösterildi.")
        .arg(names.join(QStringLiteral(", ")));
}

// opened and list both start as the default user's carats.
CaratTab::CaratTab(const SettingsForm &form, Config *store, QWidget *parent)
    : QObject(parent)
    , ui(form)
    , config(store)
    , dialog(parent)
    , opened(store->defaultUser.carats)
    , list(opened) {
    QHeaderView *header = ui.caratTable->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->resizeSection(2, 56);
    header->resizeSection(3, 100);
    ui.caratRemoveButton->setEnabled(false);
    connect(ui.caratTable, &QTableWidget::currentCellChanged, this, &CaratTab::updateRemoveButton);
    // Id 0 means a new carat.
    connect(ui.caratAddButton, &QPushButton::clicked, this, [this] { editCarat(0); });
    connect(ui.caratEditButton, &QPushButton::clicked, this, [this] {
        const int index = currentIndex();
        if (index >= 0)
            editCarat(list.at(index).id);
    });
    connect(ui.caratRemoveButton, &QPushButton::clicked, this, &CaratTab::removeCurrent);
    fillTable();
}

int CaratTab::currentIndex() const {
    const int row = ui.caratTable->currentRow();
    const QTableWidgetItem *item = row < 0 ? nullptr : ui.caratTable->item(row, 1);
    if (!item)
        return -1;
    // -1 for no current row, or for an index that list no longer has.
    const int index = item->data(indexRole).toInt();
    return index >= 0 && index < list.size() ? index : -1;
}

void CaratTab::updateRemoveButton() {
    const int index = currentIndex();
    ui.caratRemoveButton->setEnabled(index >= 0 && !list.at(index).required);
}

void CaratTab::fillTable() {
    ui.caratTable->setRowCount(0);
    // Required carats first, then the enabled ones, then the rest.
    const auto group = [](const CaratConfig &c) { return c.required ? 0 : c.enabled ? 1 : 2; };
    // The three passes keep list order within a group: [A enabled, B required, C off] shows B, A,
    // C. Carats with id 0 are never shown.
    for (int shown = 0; shown < 3; ++shown) {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).id != 0 && group(list.at(i)) == shown)
                appendRow(i);
        }
    }
    // The rows were rebuilt, so the limits and the remove button are set again.
    updateMinPercentLimits();
    updateRemoveButton();
}

void CaratTab::appendRow(int index) {
    const CaratConfig &carat = list.at(index);
    const int row = ui.caratTable->rowCount();
    ui.caratTable->insertRow(row);

    auto *cell = new QWidget;
    auto *cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(4, 0, 0, 0);
    auto *check = new QCheckBox;
    check->setChecked(carat.enabled);
    check->setEnabled(!carat.required);
    cellLayout->addWidget(check);
    ui.caratTable->setCellWidget(row, 0, cell);

    auto *name = fixedItem(carat.name);
    name->setData(indexRole, index);
    ui.caratTable->setItem(row, 1, name);
    ui.caratTable->setItem(row, 2, fixedItem(caratText(carat.carat)));

    auto *share = new QSpinBox;
    share->setRange(0, 100);
    share->setSingleStep(5);
    share->setValue(carat.minPercent);
    share->setSuffix(QStringLiteral(" %"));
    share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    share->setMinimumWidth(80);
    share->setEnabled(carat.enabled);
    ui.caratTable->setCellWidget(row, 3, share);

    // The captured index stays right only because every change to the order of list rebuilds the
    // table.
    connect(check, &QCheckBox::toggled, this, [this, index](bool checked) {
        if (index >= list.size() || list.at(index).required)
            return;
        list[index].enabled = checked;
        // An unticked carat gives up its share.
        if (!checked)
            list[index].minPercent = 0;
        // The carat moves to its group; the table deletes its cell widgets
        // later, so this box outlives its own signal.
        fillTable();
    });
    connect(share, &QSpinBox::valueChanged, this, [this, index](int value) {
        if (index >= list.size())
            return;
        list[index].minPercent = quint8(value);
        updateMinPercentLimits();
    });
}

void CaratTab::updateMinPercentLimits() {
    int used = 0;
    // Shares add up over all of list, shown or not, and each box may go up to what is free plus
    // its own: shares 30 and 50 leave 20 free, so their maxima are 50 and 70.
    for (const CaratConfig &carat : std::as_const(list))
        used += carat.minPercent;
    const int free = 100 - used;
    for (int row = 0; row < ui.caratTable->rowCount(); ++row) {
        const QTableWidgetItem *item = ui.caratTable->item(row, 1);
        auto *box = qobject_cast<QSpinBox *>(ui.caratTable->cellWidget(row, 3));
        const int index = item ? item->data(indexRole).toInt() : -1;
        if (!box || index < 0 || index >= list.size())
            continue;
        box->setMaximum(std::max(0, free + list.at(index).minPercent));
    }
}

bool CaratTab::editCarat(qint8 id) {
    const auto found =
        std::find_if(list.cbegin(), list.cend(), [id](const CaratConfig &c) { return c.id == id; });
    // An id that list does not hold edits nothing.
    if (id != 0 && found == list.cend())
        return false;
    const int nextId = maxCaratId(list) + 1;
    // Only a new carat needs a free id.
    if (id == 0 && nextId > largestCaratId) {
        ask().question(dialog,
                       {QMessageBox::Warning, QStringLiteral("Uyarı"),
                        QStringLiteral("Karat eklenemedi: en fazla %1 karat tanımlanabilir.")
                            .arg(largestCaratId),
                        QMessageBox::Ok, QMessageBox::NoButton});
        return false;
    }
    CaratEditDialog editor(config->caratValues(), id == 0 ? nullptr : &*found, dialog);
    if (editor.exec() != QDialog::Accepted)
        return false;
    CaratConfig record = editor.record();
    if (id == 0) {
        record.id = qint8(nextId);
        list.append(record);
    } else {
        // record resets enabled, share and required, so the edited carat keeps its own values and
        // its id.
        CaratConfig &carat = list[found - list.cbegin()];
        record.id = carat.id;
        record.enabled = carat.enabled;
        record.minPercent = carat.minPercent;
        record.required = carat.required;
        carat = record;
    }
    fillTable();
    return true;
}

CaratChanges CaratTab::changesOver(const QList<CaratConfig> &stored) const {
    return placeCaratChanges(stored, opened, list);
}

QStringList CaratTab::rebase(const QList<CaratConfig> &stored) {
    const CaratChanges changes = changesOver(stored);
    // opened becomes stored so a later merge compares against it; the lost names go to the caller.
    opened = stored;
    list = changes.carats;
    fillTable();
    return changes.lost;
}

void CaratTab::showStored(const QList<CaratConfig> &stored) {
    // Drops the working changes.
    opened = stored;
    list = stored;
    fillTable();
}

void CaratTab::removeCurrent() {
    const int index = currentIndex();
    if (index < 0 || list.at(index).required)
        return;
    const qint8 id = list.at(index).id;
    const auto asOpened = std::find_if(opened.cbegin(), opened.cend(),
                                       [id](const CaratConfig &c) { return c.id == id; });
    if (asOpened == opened.cend()) {
        // Added here and never stored: the ones added after it move down.
        list.removeAt(index);
        // Ids are shifted down to close the gap: added ids 5, 6 and 7 with 6 removed become 5 and
        // 6.
        for (CaratConfig &carat : list) {
            if (carat.id > id)
                --carat.id;
        }
        fillTable();
        return;
    }
    // Another window may have removed a carat since: the ids moved.
    const CaratConfig removedCarat = *asOpened;
    // Read fresh, and the carat is found by its content, not by its id.
    QList<CaratConfig> stored = config->loadCaratList();
    config->applyCaratList(stored, config->defaultUser.uid);
    const int place = storedPlace(stored, removedCarat);
    QString error;
    bool done = false;
    // Not found: the error is shown, but the carat is still dropped from the lists below.
    if (place < 0)
        error = QStringLiteral("“%1” başka bir pencerede silinmiş ya da değiştirilmiş.")
                    .arg(removedCarat.name);
    else
        done = config->removeCarat(stored.at(place).id, &error);
    // removed records whether any removal in this tab reached the store.
    removed = removed || done;
    if (!done) {
        ask().question(dialog, {QMessageBox::Warning, QStringLiteral("Hata"),
                                QStringLiteral("Karat silinemedi: %1").arg(error), QMessageBox::Ok,
                                QMessageBox::NoButton});
        // Failed on a carat still stored: the lists stay as they were.
        if (place >= 0)
            return;
    }
    // The clerk's other changes stay, over the list as stored now.
    opened.removeAt(asOpened - opened.cbegin());
    list.removeAt(index);
    // Rebased over the store as reloaded after the removal.
    config->reloadCarats();
    const QStringList lost = rebase(config->defaultUser.carats);
    if (!lost.isEmpty())
        ask().question(dialog, {QMessageBox::Warning, QStringLiteral("Uyarı"), lostCaratsText(lost),
                                QMessageBox::Ok, QMessageBox::NoButton});
}
