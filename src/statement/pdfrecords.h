// The records of a PDF statement looked at as a whole, before they become
// statement text: which account's money each is in, and which way its amount
// went where the statement prints no sign.
//
// A record's amount and balance are a pair of amounts with at most currency
// codes and a B/A mark between them: of the pairs on the first line that has
// one, the one whose step agrees with the balance before the record, else the
// last. The amounts a note carries before them never decide the record.
#pragma once

#include <QStringList>

// Leaves out the furniture of each page's text (lines separated by '\n'):
// at a page's top and bottom, the lines that stand at the edge of another
// page too (a heading, the column titles, the account's lines, a footer, the
// page number with its digits as they may be) and never between the lines of
// one page's records, and anywhere at an edge a line that only numbers the
// page ("Sayfa 2 / 5", "Page 2 of 5", "1/2" after a browser's address).
// Taken from the edge inward up to the first line that is none: so a
// record's text is the same wherever the page breaks fall, and a new
// account's heading stays with its column titles. The first page's lines
// above its first record stay, but for a line beginning with a date that
// every page prints word for word at the same place (a browser's time and
// title): that one goes from every page.
void dropPageFurniture(QStringList &pages);

// The accounts (addHeadingAccounts) that the pages' lines name outside the
// first lines of records: headings, and lines wrapped from a record.
QStringList pdfHeadingAccounts(const QStringList &pages);

// The PDF text cut at its record starts: the text before the first record,
// then each record from its date on, its lines separated by '@'.
struct PdfRecords {
    QString header;
    QStringList records;
};

// Leaves out the records of an account in another currency or in gold: those
// that follow a heading line naming such an account above column titles (up
// to one naming lira), and those whose amount names such money itself
// ("1.000,00 USD"). True when one was left out. written, when given, holds
// the same records with their Turkish letters as the PDF wrote them: the
// money is read there, so that a word that folds to a code ("ŞAR") is none.
bool dropForeignRecords(PdfRecords &pdf, const PdfRecords *written = nullptr);

// Where amounts stand without a sign or mark beside a running balance, the
// balance tells a debit: the amount of a record after which the balance falls
// by it is written negative. Used only where the balances agree with the
// amounts (oldest or newest line first); a record whose step does not agree
// stays as it is.
void signDebitsByBalance(PdfRecords &pdf);

// Where the records print no balance (at most half of those with an amount
// have a pair), each record's amount, the last on the first line that has
// one, is written once more after it (and after its B/A mark), so that it
// and its copy are the record's pair: the parser takes a line's first of two
// amounts, and a note's amounts before it are a note's. Before the other
// steps, on the text as written too. True when an amount had neither sign
// nor mark: incoming and outgoing cannot be told apart then.
bool pairLoneAmounts(PdfRecords &pdf);

// A number written before a record's amount and balance is its note's ("Kur:
// 34,8967", "AÇIKLAMA: 1.000,00 USD"): its decimal marks become spaces, so
// that the parser, which takes a line's first two amounts, takes the
// columns'. The record's date stays as it is.
void quietNoteAmounts(PdfRecords &pdf);
