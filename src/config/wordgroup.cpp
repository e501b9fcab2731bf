/*
 * Holds the key, title and description of each word group in a table indexed by group id, and
 * converts a group's word list to its stored text and back. wordGroupKey and makeWordGroup look
 * the id up in that table; an id outside 0..WordGroupCount-1 gives an empty key, or a group that
 * has only its id.
 */
#include "config/wordgroup.h"

namespace {

struct GroupText {
    const char *key;
    const char *title;
    const char *description;
};

// Entry n belongs to group id n, so index 3 is "ignorenext"; the order must match WordGroupId.
const GroupText groupTexts[WordGroupCount] = {
    {"filterword", "Kelimeleri Filtrele", "Filtrelenecek kelime grupları:"},
    {"selectnext", "Sonrakini Seç",
     "Bir sonraki alanın Gönderici olduğunu gösteren kelime grupları:"},
    {"selectprev", "Öncekini Seç",
     "Bir önceki alanın Gönderici olduğunu gösteren kelime grupları:"},
    {"ignorenext", "Sonrasını Sil", "Sonrası tamamen gözardı edilecek kelime grupları:"},
    {"compfields", "İşletme Kelimeleri", "İşletme adlarında yaygın olarak kullanılan kelimeler:"},
    {"suspfields", "Şüpheli Kelimeler", "Gönderici adına ait olması beklenmeyen kelimeler:"},
    {"erasefield", "Kelimeleri Temizle",
     "Gönderici adının bitişiğinde bulunması muhtemel kelime grupları:"},
};

} // namespace

QString wordGroupKey(int id) {
    if (id < 0 || id >= WordGroupCount)
        return {};
    return QString::fromLatin1(groupTexts[id].key);
}

WordGroup makeWordGroup(int id) {
    WordGroup group;
    group.id = id;
    if (id >= 0 && id < WordGroupCount) {
        group.title = QString::fromUtf8(groupTexts[id].title);
        group.description = QString::fromUtf8(groupTexts[id].description);
    }
    return group;
}

QString joinWords(const QList<QByteArray> &words) {
    // Words are Latin-1 bytes; stored as text so that they read back unchanged.
    return QString::fromLatin1(words.join(':'));
}

// Every ':' splits: "a::b" gives three words, the middle one empty, and only the empty text gives
// no words.
QList<QByteArray> splitWords(const QString &stored) {
    if (stored.isEmpty())
        return {};
    return stored.toLatin1().split(':');
}
