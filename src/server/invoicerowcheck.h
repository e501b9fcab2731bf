#pragma once

#include <QJsonObject>
#include <QString>

// Checks one invoice row object of the API before it becomes an invoice:
// a date, a valid identity number or none, integral amounts within range
// whose totals add up. Answers an empty text, or what is wrong.
QString invoiceRowProblem(const QJsonObject &row);
