// The status bar names a file whose incoming payments name no one, or whose
// lines hold amounts without a date, with how many, beside the notes of the
// other files.
#include "import/statementimport.h"
#include "statement/statementfiles.h"

#include <QTest>

class TestImportNotes : public QObject {
    Q_OBJECT
private slots:
    void namelessPaymentsNamed();
};

void TestImportNotes::namelessPaymentsNamed() {
    FileReading read;
    read.name = QStringLiteral("hesap.csv");
    FileReading file;
    file.name = QStringLiteral("ekstre.xls");
    file.notes.namelessPayments = 3;
    file.notes.undirectedAmounts = true;
    file.notes.undatedAmounts = 2;
    QCOMPARE(unreadFilesMessage({read, file}),
             QStringLiteral("ekstre.xls içinde gelen ve giden tutarlar ayırt edilemedi: "
                            "satırları gözden geçirin; ekstre.xls içinde 3 gelen ödemenin "
                            "göndereni ve kimlik numarası bulunamadı: satırları gözden geçirin; "
                            "ekstre.xls içinde tutarı olan 2 satırın tarihi yok, okunmadı: "
                            "satırları gözden geçirin"));
}

QTEST_MAIN(TestImportNotes)
#include "tst_importnotes.moc"
