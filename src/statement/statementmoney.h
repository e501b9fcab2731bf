// Which money a statement's account is kept in, as its headings, column
// titles and currency cells name it: only Turkish lira lines are payments to
// invoice; a foreign-currency or gold account beside the lira account is left
// out.
#pragma once

#include <QByteArrayView>
#include <QString>

enum class Money {
    Unnamed, // the text names no money
    Lira,
    Foreign, // another currency, or gold by weight
};

// A cell (UTF-8) that states its line's money on its own: a currency code or unit
// alone, or beside an amount ("USD", "1.250,00 TL", "10,00 gr", "$ 45.00").
// A description that mentions a currency among other words names none.
Money cellMoney(QByteArrayView cell);

// The money a heading or a row of column titles names: a currency code
// ("USD", "TL", "(EUR)", "gr") or, in a heading, a word of foreign money
// ("Döviz", "Altın Hesabı"); an explicit code outweighs such a word ("Döviz
// Cinsi: TL" is lira) and a foreign code outweighs a lira one. Only a text
// that speaks of an account ("Hesap", "IBAN", "Para Birimi", ...) or is a row
// of column titles counts: a wrapped description that mentions a currency
// does not.
Money headingMoney(const QString &text, bool columnTitles);
