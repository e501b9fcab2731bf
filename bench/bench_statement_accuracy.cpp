// Accuracy of the statement road on the statement fixtures that have a truth
// file: per file and in total, the payments found (recall), the rows that are
// payments (precision), and the found rows with the right identity number and
// sender name.
//   bench_statement_accuracy [-v] [fixture...]
// -v lists every lost payment, wrong row and wrong detail.

#include "statementtruth.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

void printLine(const QString &name, const TruthScore &s) {
    std::printf("%-36s %5d %5d %5d %5d %7.1f%% %7.1f%% %5d %5d\n", qPrintable(name), s.payments,
                s.found, s.rows, s.paymentRows, 100 * s.recall(), 100 * s.precision(),
                s.identMatches, s.nameMatches);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool verbose = arguments.removeAll(QStringLiteral("-v")) > 0;
    const QStringList fixtures = arguments.isEmpty() ? truthFixtures() : arguments;

    ShippedRoad road;
    if (!road.isValid()) {
        std::fprintf(stderr, "the shipped data could not be opened\n");
        return 1;
    }
    std::printf("%-36s %5s %5s %5s %5s %8s %8s %5s %5s\n", "file", "pay", "found", "rows", "right",
                "recall", "precis.", "ident", "name");
    TruthScore total;
    for (const QString &fixture : fixtures) {
        const TruthScore score = road.score(fixture);
        printLine(QFileInfo(fixture).fileName(), score);
        if (verbose) {
            for (const QString &fault : score.faults)
                std::printf("    %s\n", qPrintable(fault));
        }
        total += score;
    }
    printLine(QStringLiteral("total"), total);
    return 0;
}
