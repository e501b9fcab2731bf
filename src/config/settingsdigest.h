#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

// Settings version number of a digest text: 1..999999, taken from the first
// four bytes of its MD5; 1 for the empty text.
quint32 settingsDigestHash(const QString &text);

// "A;B;;C" -> ["A","B","C"], each part trimmed; an empty text gives [].
QJsonArray splitToJsonArray(const QString &text);

// The string elements of an array, trimmed, empty ones and non-strings dropped,
// joined with ';'; anything but an array gives an empty text.
QString joinJsonArray(const QJsonValue &value);
