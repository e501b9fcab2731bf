#include "common/desktopuihooks.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

namespace {

// The modal progress dialog of one wait. It appears after the minimum
// duration; its cancel button aborts the wait through the caller's function.
class BusyDialog : public BusyIndicator {
public:
    BusyDialog(QWidget *parent, const QString &label, int minimumDurationMs,
               std::function<void()> cancel)
        // Made without Qt's own cancel button: each cancel button brings an
        // Escape shortcut, and two of them make Escape ambiguous.
        : dialog(new QProgressDialog(label, QString(), 0, 0, parent)) {
        // Return or Space typed while the dialog appears confirm nothing:
        // only a click on İptal or Escape cancels.
        auto *cancelButton = new QPushButton(QStringLiteral("İptal"), dialog);
        cancelButton->setAutoDefault(false);
        cancelButton->setFocusPolicy(Qt::NoFocus);
        dialog->setCancelButton(cancelButton);
        dialog->setWindowTitle(QStringLiteral("Orvantis"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(minimumDurationMs);
        // The value starts the minimum duration; without it the dialog
        // would wait for Qt's default of four seconds.
        dialog->setValue(0);
        QObject::connect(dialog, &QProgressDialog::canceled, dialog,
                         [this, cancel = std::move(cancel)] {
                             if (canceled)
                                 return;
                             canceled = true;
                             if (cancel)
                                 cancel();
                         });
        // Escape rejects the dialog, which cancels as İptal does.
        QObject::connect(dialog, &QDialog::rejected, dialog,
                         [dialog = dialog.data()] { emit dialog->canceled(); });
    }
    ~BusyDialog() override { delete dialog; }
    BusyDialog(const BusyDialog &) = delete;
    BusyDialog &operator=(const BusyDialog &) = delete;

    bool wasCanceled() const override { return canceled; }

private:
    // A parent window that closes during the wait takes the dialog with it.
    QPointer<QProgressDialog> dialog;
    bool canceled = false;
};

} // namespace

bool isDarkPalette() {
    static const bool dark = QApplication::palette().color(QPalette::ButtonText).value() > 128;
    return dark;
}

QString styleForTheme(const QString &theme, bool darkPalette) {
    if (theme == QLatin1String("Otomatik"))
        return darkPalette ? QStringLiteral("Fusion") : QStringLiteral("WindowsVista");
    if (theme == QLatin1String("Sistem"))
        return QStringLiteral("WindowsVista");
    if (theme == QLatin1String("Fusion") || theme == QLatin1String("Windows"))
        return theme;
    return {};
}

namespace {

// Widgets need a QApplication; a core-only application gets no dialog.
bool haveWidgets() {
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

void DesktopUiHooks::applyTheme(const QString &theme, QString &initialStyle) {
    if (!haveWidgets())
        return;
    if (initialStyle.isEmpty())
        initialStyle = QApplication::style()->name();
    const QString style = styleForTheme(theme, isDarkPalette());
    // A style this platform does not have (WindowsVista outside Windows)
    // leaves the style as it is.
    if (style.isEmpty() || !QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        return;
    if (QApplication::style()->name().compare(style, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(style);
}

std::unique_ptr<BusyIndicator> DesktopUiHooks::startBusy(QWidget *parent, const QString &label,
                                                         int minimumDurationMs,
                                                         std::function<void()> cancel) {
    if (!haveWidgets())
        return nullptr;
    return std::make_unique<BusyDialog>(parent ? parent : QApplication::activeWindow(), label,
                                        minimumDurationMs, std::move(cancel));
}
