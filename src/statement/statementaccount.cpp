/*
 * Collects the IBANs and labelled account numbers a statement's headings name, then picks its one
 * account when that is certain. addHeadingAccounts grows a caller's list over several heading
 * texts, keeping at most two of each kind. statementAccount prefers IBANs to numbers,
 * accountsDiffer compares only accounts of one kind, and accountText groups an IBAN for printing.
 */
#include "statement/statementaccount.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Accounts are kept as "TR" and digits, or digits alone, so a number never passes this test.
bool isIban(const QString &account) {
    return account.startsWith(QLatin1String("TR"));
}

QString digitsOf(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

} // namespace

void addHeadingAccounts(QStringList &accounts, const QString &text) {
    static const QRegularExpression iban(
        QStringLiteral("\\bTR ?([0-9]{2}(?: ?[0-9]){22})(?![0-9])"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(
        QStringLiteral("\\b(?:HESAP|ACCOUNT) ?(?:NO|NUMARASI|NUMBER)\\b\\.? ?:? ?([0-9][0-9 /-]{4,}"
                       "[0-9])"));
    const auto add = [&accounts](const QString &account) {
        const auto ofKind = [&account](const QString &kept) {
            return isIban(kept) == isIban(account);
        };
        // A third account of a kind is dropped; two already show statementAccount there is more
        // than one.
        if (!accounts.contains(account) &&
            std::count_if(accounts.cbegin(), accounts.cend(), ofKind) < 2)
            accounts.append(account);
    };
    for (auto match = iban.globalMatch(text); match.hasNext();)
        add(QStringLiteral("TR") + digitsOf(match.next().captured(1)));
    // The text is upper-cased because this pattern, unlike the IBAN one, has no case option.
    for (auto match = number.globalMatch(text.toUpper()); match.hasNext();) {
        const QString digits = digitsOf(match.next().captured(1));
        if (digits.size() >= 6 && digits.size() <= longestAccount)
            add(digits);
    }
}

QString statementAccount(const QStringList &accounts) {
    QStringList ibans;
    QStringList numbers;
    for (const QString &account : accounts)
        (isIban(account) ? ibans : numbers).append(account);
    if (!ibans.isEmpty())
        return ibans.size() == 1 ? ibans.first() : QString();
    return numbers.size() == 1 ? numbers.first() : QString();
}

bool accountsDiffer(const QString &a, const QString &b) {
    return !a.isEmpty() && !b.isEmpty() && isIban(a) == isIban(b) && a != b;
}

QString accountText(const QString &account) {
    if (!isIban(account))
        return account;
    QString text;
    // "TR" and 24 digits, 26 characters, become six groups of four and a last of two.
    for (qsizetype i = 0; i < account.size(); i += 4)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + account.mid(i, 4);
    return text;
}
