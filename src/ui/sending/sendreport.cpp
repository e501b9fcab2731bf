/*
 * A framed panel that shows a send's closing message with an icon for its level and a Kapat
 * button. It starts hidden; showReport fills it and shows it, and Kapat only hides it, so the next
 * report reuses the same widgets. text() answers empty while the panel is hidden.
 */
#include "sending/sendreport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

SendReport::SendReport(QWidget *parent)
    : QFrame(parent)
    , icon(new QLabel(this))
    , message(new QLabel(this))
    , closeButton(new QToolButton(this)) {
    setObjectName(QStringLiteral("sendReport"));
    setFrameShape(QFrame::StyledPanel);
    message->setObjectName(QStringLiteral("sendReportText"));
    message->setWordWrap(true);
    // Plain text, so the characters of a message are never read as markup.
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    closeButton->setObjectName(QStringLiteral("sendReportClose"));
    closeButton->setText(QStringLiteral("Kapat"));
    closeButton->setToolTip(QStringLiteral("Mesajı kapat"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(message, 1);
    layout->addWidget(closeButton, 0, Qt::AlignTop);
    connect(closeButton, &QToolButton::clicked, this, &QWidget::hide);
    hide();
}

void SendReport::showReport(const QString &text, int level) {
    // Any level of 3 or more gets the error icon and any level below 2 the information icon. For
    // example, 4 shows critical and 0 shows information.
    const QStyle::StandardPixmap pixmap = level >= 3   ? QStyle::SP_MessageBoxCritical
                                          : level == 2 ? QStyle::SP_MessageBoxWarning
                                                       : QStyle::SP_MessageBoxInformation;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
    message->setText(text);
    show();
}

QString SendReport::text() const {
    // The label keeps its old text after Kapat; hiding the panel is what makes the answer empty.
    return isHidden() ? QString() : message->text();
}
