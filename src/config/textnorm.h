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

// The form in which two spellings of one text compare equal: compatibility
// composed (full-width letters and digits, decomposed letters), format
// characters such as zero-width spaces and byte-order marks removed, the dot
// that other programs leave on the lower case of İ dropped, transliterated
// and upper case like normalizeText, and every run of white space (the
// no-break space too) one blank. Plain text gives what normalizeText gives
// when it holds no run of white space inside.
QString comparableText(QString text);

// Today's local date as "yyyy-MM-dd" (taken from Clock).
QByteArray todayString();
