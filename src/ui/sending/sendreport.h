#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

// Below the table: the closing message of a send that left rows out, whole
// and wrapped, until the clerk closes it or the next send replaces it. The
// status bar cuts a long message and lets it go after a while.
class SendReport : public QFrame {
    Q_OBJECT
public:
    explicit SendReport(QWidget *parent);

    // Shows text with the icon of its level (1 information, 2 warning,
    // 3 error).
    void showReport(const QString &text, int level);
    QString text() const;

private:
    QLabel *icon;
    QLabel *message;
    QToolButton *closeButton;
};
