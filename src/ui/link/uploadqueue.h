#pragma once

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// The uploads that arrive over the link wait here for the user's answer, one
// question at a time. One that arrives while a question is open waits its
// turn: its sender was already told it arrived. While busy() holds (an
// integrator call or a rate fetch waits on rows, or a dialog holds them)
// nothing is asked.
class UploadQueue : public QObject {
    Q_OBJECT
public:
    // tables: per text, whether it was read from a table (not a PDF); names
    // and accounts: per text, its file's name and the account it prints.
    using Import = std::function<void(const QByteArrayList &texts, const QList<bool> &tables,
                                      const QStringList &names, const QStringList &accounts)>;
    UploadQueue(QWidget *window, Import import, std::function<bool()> busy);

    // Queues the statement texts of an upload of fileCount files.
    void add(const QByteArrayList &texts, int fileCount, const QList<bool> &tables,
             const QStringList &names, const QStringList &accounts);

private:
    void askNext();

    struct Upload {
        QByteArrayList texts;
        QList<bool> tables;
        QStringList names;
        QStringList accounts;
        QString question;
    };
    QWidget *window;
    Import import;
    std::function<bool()> busy;
    // Looks again while busy: the wait that holds the rows gives no signal
    // when it ends.
    QTimer retry;
    QList<Upload> pending;
    bool asking = false;
};
