#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

struct Invoice;
class UserSettings;

// The most characters of a row's client id, of its buyer's name, of its
// item names and of the parts of its buyer's address, and of its note and
// the buyer's street address: what an invoice's fields hold.
constexpr int kMaxRowIdChars = 256;
constexpr int kMaxNameChars = 256;
constexpr int kMaxNoteChars = 500;

// Checks one invoice row object of the API and builds its invoice: a date
// not after today, a valid identity number, the unnamed consumer's
// 11111111111 or none, a quantity type of 0 (pieces) or 1 (grams), integral
// amounts within range whose totals add up, every text within its bound
// (name, note, item names, the parts of the buyer's address), and a buyer
// with a name (the row's, or a stored customer's).
// Answers an empty text and fills invoice, or answers what is wrong.
QString checkedInvoice(const QJsonObject &row, const UserSettings *user, Invoice *invoice);

// A number in a row's "id" as the digits that earlier versions took for the
// client's id of the row; empty for other values. Only a text is an id.
QString formerNumberId(const QJsonValue &id);

// What is wrong with the rows' client ids (texts by position; empty for
// none): one longer than its bound, or two rows with the same one, compared
// as row identities compare them (an id names one payment). Empty when every
// id is its row's own.
QString clientIdProblem(const QStringList &clientIds);
