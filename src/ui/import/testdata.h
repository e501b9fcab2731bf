#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

class QRandomGenerator64;
struct Row;

// Fifteen statement lines dated date, for trying the window without a bank
// statement: ten payments of whole thousands of lira (never zero) from
// fictitious senders, then five of 5,00 that the parser marks invalid.
QByteArray testStatementText(const QDate &date, QRandomGenerator64 &random);

// The message after the test lines were imported.
inline constexpr const char *testDataMessage =
    "15 adet test verisi eklendi (10 geçerli, 5 geçersiz)";

// The rows of list that may leave for the integrator: all of them in test
// mode, otherwise those that carry no payment of testPayments.
QList<int> rowsForIntegrator(const QList<Row> &rows, const QList<int> &list,
                             const QSet<QByteArray> &testPayments, bool testMode);
// Why count test rows were not sent.
QString testRowsHeldMessage(int count);
