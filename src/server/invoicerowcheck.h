#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

struct Invoice;
class UserSettings;

// Checks one invoice row object of the API and builds its invoice: a date
// not after today, a valid identity number, the unnamed consumer's
// 11111111111 or none, a quantity type of 0 (pieces) or 1 (grams), integral
// amounts within range whose totals add up, and a buyer with a name (the
// row's, or a stored customer's). Answers an empty text and fills invoice,
// or answers what is wrong.
QString checkedInvoice(const QJsonObject &row, const UserSettings *user, Invoice *invoice);

// A row's client id as text: a text as it is, a number as its digits (7
// and "7" name one row), nothing for other values.
QString rowIdText(const QJsonValue &id);

// What is wrong with the rows' client ids (by position; empty for none) when
// two rows carry the same one, compared as row identities compare them: an
// id names one payment. Empty when every id is its row's own.
QString repeatedIdProblem(const QStringList &clientIds);
