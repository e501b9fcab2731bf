#pragma once

#include <QByteArray>
#include <QDate>

class QRandomGenerator64;

// Fifteen statement lines dated date, for trying the window without a bank
// statement: ten payments of whole thousands of lira (never zero) from
// fictitious senders, then five of 5,00 that the parser marks invalid.
QByteArray testStatementText(const QDate &date, QRandomGenerator64 &random);

// The message after the test lines were imported.
inline constexpr const char *testDataMessage =
    "15 adet test verisi eklendi (10 gecerli, 5 gecersiz)";
