// The account a statement file prints in its headings, so that lines of two
// statements of different accounts of the shop are not taken for one
// payment. An IBAN is kept as "TR" and its 24 digits, an account number as
// its digits alone; the two are never compared with each other, since a
// bank's account number is not a part of its IBAN that can be told.
#pragma once

#include <QString>
#include <QStringList>

// Adds to accounts those a heading's text names that it lacks: each IBAN,
// and the number (6 to 26 digits) after an account number's label ("Hesap
// No: 1234-5678901"). At most two of each kind are kept, enough to tell one
// from many.
void addHeadingAccounts(QStringList &accounts, const QString &text);

// The longest account kept, and the most accounts: two of each kind.
inline constexpr qsizetype longestAccount = 26;
inline constexpr qsizetype mostAccounts = 4;

// The one account of a statement whose headings name accounts: its IBAN
// when they name exactly one, else its number when they name no IBAN and
// exactly one number; empty when none is certain.
QString statementAccount(const QStringList &accounts);

// Whether lines of statements of the two accounts are of different
// accounts: both known, of one kind, and not the same.
bool accountsDiffer(const QString &a, const QString &b);

// The account as a statement prints it: an IBAN in groups of four.
QString accountText(const QString &account);
