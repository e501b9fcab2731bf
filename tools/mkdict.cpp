// mkdict: packs the given-name and surname lists into the name dictionary.
//
//   mkdict OUTPUT GIVEN_NAMES SURNAMES
//
// A word found in both lists becomes one record carrying both weights. The
// output is replaced atomically, so a failed run leaves the old file (or
// none) and never a partial one.

#include "namepacker.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        err << "usage: mkdict OUTPUT GIVEN_NAMES SURNAMES\n";
        return 2;
    }

    NameTable table;
    SourceError error;
    if (!readNameList(args.at(2), NameKind::Given, table, error) ||
        !readNameList(args.at(3), NameKind::Surname, table, error)) {
        err << "mkdict: " << error.toString() << '\n';
        return 1;
    }

    QSaveFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly) || out.write(packNames(table)) < 0 || !out.commit()) {
        err << "mkdict: cannot write " << args.at(1) << ": " << out.errorString() << '\n';
        return 1;
    }
    return 0;
}
