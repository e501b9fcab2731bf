#pragma once

#include <QByteArray>
#include <QString>

// Shared text normalisation: names and words are compared in one form, Turkish
// letters replaced by their ASCII base letters, trimmed and upper case.

// Replaces the Turkish letters of the text in place and returns it. A '#' and,
// depending on the text, the non-character U+FFFE (a broken dotless i in some
// statements) become a lower-case i.
QString &transliterate(QString &text);

// The text becomes the upper-case form of its transliterated, trimmed self.
QString &normalizeText(QString &text);

// Today's local date as "yyyy-MM-dd" (taken from Clock).
QByteArray todayString();
