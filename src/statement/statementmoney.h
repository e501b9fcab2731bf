// Which money a statement's account is kept in, as what states an account's
// money names it: its headings and column titles, a currency column, an
// amount with its code. Only Turkish lira lines are payments to invoice; a
// foreign-currency or gold account beside the lira account is left out.
// Descriptions, senders and the holder's name never decide it: a lira
// payment left out is never seen, a foreign line read as lira is.
#pragma once

#include <QByteArrayView>
#include <QString>

enum class Money {
    Unnamed, // the text names no money
    Lira,
    Foreign, // another currency, or gold by weight
};

// An amount beside its currency code, unit or sign ("1.250,00 TL", "10,00 gr",
// "$ 45.00", "1.000,00 (USD)"); lira beside any number ("12 TRY"). A count of
// foreign money ("20 GR"), a code alone or a description that mentions a
// currency names none.
Money amountMoney(QByteArrayView cell);

// A currency code, unit or sign alone ("USD", "TL", "(EUR)", "gr", "$"): the
// money of a line in a currency column, or beside an amount in a PDF line.
Money codeMoney(QByteArrayView cell);

// A column title that names each line's currency ("Para Birimi", "Döviz
// Cinsi", "Döviz Kodu", "Currency").
bool isCurrencyTitle(const QString &title);

// The money a heading or a row of column titles names: a currency code
// ("USD", "TL", "(EUR)", "gr") or, in a heading, a word of foreign money
// ("Döviz", "Altın Hesabı"). A lira code outweighs the rest ("Döviz Cinsi:
// TL" is lira): what names both is read as lira. Only a text that speaks of
// an account ("Hesap", "IBAN", "Para Birimi", ...) or is a row of column
// titles counts, never one that names the holder ("Hesap Sahibi",
// "Müşteri"); a code counts only as written, not a word that folds to one
// ("ŞAR" is no riyal). Whether the text stands where an account's heading
// stands is the caller's to know.
Money headingMoney(const QString &text, bool columnTitles);
