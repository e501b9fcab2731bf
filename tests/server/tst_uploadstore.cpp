/*
 * Checks the upload store's naming, placement and counting rules as plain function calls on
 * temporary folders. The name checks accept or refuse a single path component and turn an uploaded
 * name into a stamped saved name. Placement builds a per-uid, per-day folder, and the writer
 * refuses folders that resolve outside files and never overwrites an existing name. Counting walks
 * one account's folders for bytes and files. The tally walks once and afterwards only adds what it
 * is told.
 */
#include "server/uploadstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestUploadStore : public QObject {
    Q_OBJECT
private slots:
    void component_data();
    void component();
    void savedName_data();
    void savedName();
    void folderIsTheAccountsOwn();
    void neverOverwrites();
    void refusesFolderOutsideFiles();
    void storedCountsOwnDaysAndParts();
    void tallyWalksOnceThenCounts();
};

void TestUploadStore::component_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "ahmet" << true;
    QTest::newRow("turkish") << "şükrü.öz" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dotdot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("drive") << "c:x" << false;
    QTest::newRow("control") << "a\nb" << false;
    // A device name is refused on its own and before a suffix, in either case, while a longer word
    // that starts with one is accepted.
    QTest::newRow("device") << "con" << false;
    QTest::newRow("device with suffix") << "LPT1.txt" << false;
    QTest::newRow("console-like word") << "console" << true;
    QTest::newRow("leading blank") << " a" << false;
    QTest::newRow("too long") << QString(200, QLatin1Char('a')) << false;
}

void TestUploadStore::component() {
    QFETCH(QString, name);
    QFETCH(bool, safe);
    // An empty result means the name was refused; the test only checks emptiness, not the returned
    // text.
    QCOMPARE(!safePathComponent(name).isEmpty(), safe);
}

void TestUploadStore::savedName_data() {
    QTest::addColumn<QString>("upload");
    QTest::addColumn<QString>("saved");
    const QString ms = QStringLiteral("1700000000000");
    // The millisecond stamp goes between the base and the extension, so statement.pdf with
    // 1700000000000 becomes statement_1700000000000.pdf.
    QTest::newRow("plain") << "statement.pdf"
                           << "statement_" + ms + ".pdf";
    QTest::newRow("directories dropped") << "../../x.pdf"
                                         << "x_" + ms + ".pdf";
    QTest::newRow("windows directories dropped") << "..\\..\\x.pdf"
                                                 << "x_" + ms + ".pdf";
    // Everything from the dot is kept as the extension, which leaves an empty base before the
    // underscore.
    QTest::newRow("dot file") << ".profile"
                              << "_" + ms + ".profile";
    QTest::newRow("no dot") << "ekstre"
                            << "ekstre_" + ms;
    // With no base left, either from an empty name or from one that ends in a slash, upload is
    // used as the base.
    QTest::newRow("empty") << ""
                           << "upload_" + ms;
    QTest::newRow("trailing slash") << "dir/"
                                    << "upload_" + ms;
    // Unlike the component check, a device base is kept here, because the stamp makes the saved
    // name differ from the bare device name.
    QTest::newRow("device base") << "nul.csv"
                                 << "nul_" + ms + ".csv";
}

void TestUploadStore::savedName() {
    QFETCH(QString, upload);
    QFETCH(QString, saved);
    QCOMPARE(savedFileName(upload, 1700000000000), saved);
}

void TestUploadStore::folderIsTheAccountsOwn() {
    // Named by uid alone: no account name can reach another account's folder.
    const QDate day(2026, 3, 7);
    // The day is written as ddMMyyyy, so 7 March 2026 gives 07032026.
    QCOMPARE(uploadFolder("/d", 4, day), QStringLiteral("/d/files/user_4/07032026"));
    QCOMPARE(uploadFolder("/d", 13, day), QStringLiteral("/d/files/user_13/07032026"));
}

void TestUploadStore::neverOverwrites() {
    QTemporaryDir dir;
    const QString folder = uploadFolder(dir.path(), 1, QDate(2026, 1, 2));
    QVERIFY(QDir().mkpath(folder));
    QString error;
    const QString first = writeNewFile(dir.path(), folder, "a_1.csv", "one", &error);
    const QString second = writeNewFile(dir.path(), folder, "a_1.csv", "two", &error);
    QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(error));
    QVERIFY(first != second);
    // The second write of the same name gets -1 before the extension, and the first file keeps its
    // content.
    QVERIFY(second.endsWith("a_1-1.csv"));
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("one"));
    QCOMPARE(b.readAll(), QByteArray("two"));
}

void TestUploadStore::refusesFolderOutsideFiles() {
    QTemporaryDir dir;
    QString error;
    // The folder resolves to the temporary directory's x, which is outside files, so nothing is
    // written and an error is set.
    QVERIFY(writeNewFile(dir.path(), dir.path() + "/files/../x", "a", "x", &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.path() + "/x/a"));
}

// Every day's folder and a leftover part file count; another account's
// files and what a link points to do not.
void TestUploadStore::storedCountsOwnDaysAndParts() {
    QTemporaryDir dir;
    QString error;
    for (const QDate &day : {QDate(2026, 1, 2), QDate(2026, 1, 3)}) {
        const QString folder = uploadFolder(dir.path(), 1, day);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!writeNewFile(dir.path(), folder, "a.csv", "12345", &error).isEmpty());
    }
    const QString folder = uploadFolder(dir.path(), 1, QDate(2026, 1, 2));
    QFile part(folder + "/.upload-x.part");
    QVERIFY(part.open(QIODevice::WriteOnly) && part.write("123") == 3);
    part.close();
    const QString other = uploadFolder(dir.path(), 2, QDate(2026, 1, 2));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(!writeNewFile(dir.path(), other, "b.csv", QByteArray(100, 'b'), &error).isEmpty());
    QVERIFY(QFile::link(other + "/b.csv", folder + "/link.csv"));

    // The expected bytes are 5 + 5 + 3 = 13 and the files are 3: two a.csv files plus the part
    // file. The 100 bytes of account 2 and the link are not counted.
    const UploadAmount stored = storedUploads(dir.path(), 1);
    QCOMPARE(stored.bytes, 13);
    QCOMPARE(stored.files, 3);
    // An account with no folder gives zero.
    QCOMPARE(storedUploads(dir.path(), 3).files, 0);
}

void TestUploadStore::tallyWalksOnceThenCounts() {
    QTemporaryDir dir;
    const QString folder = uploadFolder(dir.path(), 1, QDate(2026, 1, 1));
    QVERIFY(QDir().mkpath(folder));
    QString error;
    QVERIFY(!writeNewFile(dir.path(), folder, "a.csv", "12345", &error).isEmpty());

    UploadTally tally(dir.path());
    // Told of before the first look: the walk finds the file, once.
    tally.added(1, 5);
    // The result is 5 and not 10, because the walk on the first look replaces what added reported
    // before it.
    QCOMPARE(tally.stored(1).bytes, 5);
    // A file that appears without being told is not seen: no second walk.
    QVERIFY(!writeNewFile(dir.path(), folder, "b.csv", "123", &error).isEmpty());
    QCOMPARE(tally.stored(1).files, 1);
    tally.added(1, 3);
    // After the added(1, 3) report, the count is 5 + 3 = 8 bytes in 2 files, while the unreported
    // b.csv is still not counted.
    QCOMPARE(tally.stored(1).bytes, 8);
    QCOMPARE(tally.stored(1).files, 2);
}

QTEST_APPLESS_MAIN(TestUploadStore)
#include "tst_uploadstore.moc"
