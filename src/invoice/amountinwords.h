#pragma once

#include <QString>

// The payable amount spelled out in Turkish, as the first note of an invoice
// document: "Yalnız #<words> Türk Lirası#". The input is a decimal text with
// '.' as separator and no grouping (the C-locale payable amount).
QString amountInWords(const QString &amount);
