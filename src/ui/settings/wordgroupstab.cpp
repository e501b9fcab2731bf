/*
 * Lets the user edit the seven word groups in a private copy: the combo box picks a group, whose
 * words are copied into currentWords, listed, filtered by the line edit and changed by the four
 * buttons. Switching groups, or asking for wordGroups(), first writes currentWords back into
 * groups, so the edits of a group survive leaving it. updateDefaultWords checks and copies only
 * the stored copies in groups.
 */
#include "settings/wordgroupstab.h"

#include "common/ask.h"
#include "common/modifiers.h"
#include "config/textnorm.h"
#include "settings/settingsform.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Exactly these three modifiers, held while Geri Al or Temizle is clicked, extend that action to
// every group.
constexpr Qt::KeyboardModifiers allGroupsKeys =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;

} // namespace

QByteArray normalizedWord(const QString &input) {
    QString text = input;
    // toLatin1 turns any character outside Latin-1 into '?', so the stored words hold single-byte
    // characters only.
    return normalizeText(text).toLatin1();
}

WordGroupsTab::WordGroupsTab(const SettingsForm &form, const WordGroups &wordGroups,
                             QWidget *parent)
    : QObject(parent)
    , ui(form)
    , dialog(parent)
    , groups(wordGroups) {
    {
        // With signals blocked, filling the combo and setting index 0 cannot run the index
        // handler, which would store the still-empty currentWords over group 0's words; group 0 is
        // shown explicitly below instead.
        const QSignalBlocker blocker(ui.categoryComboBox);
        for (const WordGroup &group : groups)
            ui.categoryComboBox->addItem(group.title);
        ui.categoryComboBox->setCurrentIndex(0);
    }
    showCategory(0);
    connect(ui.categoryComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 comes when the combo has no current item.
        if (index < 0 || index >= WordGroupCount)
            return;
        // The words of the group being left go back before the new group replaces currentWords.
        storeCurrentWords();
        showCategory(index);
    });
    connect(ui.lineEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { showWords(normalizedWord(text)); });
    connect(ui.addButton, &QPushButton::clicked, this, &WordGroupsTab::addWord);
    connect(ui.removeButton, &QPushButton::clicked, this, &WordGroupsTab::removeWords);
    connect(ui.resetButton, &QPushButton::clicked, this, &WordGroupsTab::resetWords);
    connect(ui.clearButton, &QPushButton::clicked, this, &WordGroupsTab::clearWords);
}

void WordGroupsTab::storeCurrentWords() {
    groups[size_t(currentCategory)].words = currentWords;
}

WordGroups WordGroupsTab::wordGroups() {
    storeCurrentWords();
    return groups;
}

void WordGroupsTab::showCategory(int index) {
    currentCategory = index;
    const WordGroup &group = groups[size_t(index)];
    // Clearing the line edit drops the previous group's filter; the list is refilled unfiltered at
    // the end.
    ui.lineEdit->clear();
    ui.lineEdit->setPlaceholderText(group.placeholder);
    ui.descriptionLabel->setText(group.description);
    currentWords = group.words;
    showWords({});
}

void WordGroupsTab::showWords(const QByteArray &filter) {
    ui.listWidget->clear();
    for (const QByteArray &word : std::as_const(currentWords)) {
        // The filter is a byte substring, not a prefix: "AB" keeps both "ABC" and "XABY".
        if (filter.isEmpty() || word.contains(filter))
            ui.listWidget->addItem(QString::fromUtf8(word));
    }
}

void WordGroupsTab::addWord() {
    const QByteArray word = normalizedWord(ui.lineEdit->text());
    if (word.isEmpty())
        return;
    // A word already present is refused with a notice, so this method never adds a duplicate.
    if (currentWords.contains(word)) {
        ask().question(dialog, {QMessageBox::Information, QStringLiteral("Bilgi"),
                                QStringLiteral("Bu kelime zaten listede mevcut."), QMessageBox::Ok,
                                QMessageBox::NoButton});
        return;
    }
    currentWords.append(word);
    ui.lineEdit->clear();
    showWords({});
}

void WordGroupsTab::removeWords() {
    const QList<QListWidgetItem *> selected = ui.listWidget->selectedItems();
    if (selected.isEmpty())
        return;
    int lastRow = 0;
    for (QListWidgetItem *item : selected) {
        const QByteArray word = item->text().toUtf8();
        // removeAll drops every equal entry, and deleting the item takes it out of the list
        // widget.
        currentWords.removeAll(word);
        lastRow = ui.listWidget->row(item);
        delete item;
    }
    if (ui.listWidget->count() > 0)
        ui.listWidget->setCurrentRow(std::min(lastRow, ui.listWidget->count() - 1));
}

void WordGroupsTab::resetWords() {
    // Only with exactly these keys held is every stored group reset; otherwise groups is left as
    // it is.
    if (holdsExactly(allGroupsKeys)) {
        for (WordGroup &group : groups)
            group.words = group.defaultWords;
    }
    // The shown group is reset in currentWords only; groups receives it when storeCurrentWords
    // runs.
    currentWords = groups[size_t(currentCategory)].defaultWords;
    showWords({});
    ui.lineEdit->clear();
}

void WordGroupsTab::clearWords() {
    if (holdsExactly(allGroupsKeys)) {
        for (WordGroup &group : groups)
            group.words.clear();
    }
    currentWords.clear();
    ui.listWidget->clear();
    ui.lineEdit->clear();
}

void WordGroupsTab::updateDefaultWords() {
    // The check reads the stored copies in groups, so the shown group's edits count only after
    // storeCurrentWords has put them back.
    const bool allFilled = std::all_of(groups.cbegin(), groups.cend(), [](const WordGroup &group) {
        return !group.words.isEmpty();
    });
    if (!allFilled) {
        ask().question(dialog, {QMessageBox::Warning,
                                QStringLiteral("Varsayılan Ayarları Güncelleme Hatası"),
                                QStringLiteral("Mevcut ayarlarınızda veri içermeyen bölümler var!"),
                                QMessageBox::Ok, QMessageBox::NoButton});
        return;
    }
    const QMessageBox::StandardButton answer = ask().question(
        dialog, {QMessageBox::Question, QStringLiteral("Varsayılan Ayarları Güncelle"),
                 QStringLiteral("Mevcut ayarları veritabanındaki varsayılan ayarlar olarak "
                                "kaydetmek istediğinizden emin misiniz?"),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton});
    if (answer != QMessageBox::Yes)
        return;
    for (WordGroup &group : groups)
        group.defaultWords = group.words;
}
