#pragma once

// Steps of the desktop tests that drive the window's modal dialogs: a step
// runs from the dialog's own event loop once it has shown, so no test needs
// a timer to answer a dialog.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <QTest>

#include <functional>

// Makes the dialog the active window, so that its window shortcuts take the
// keys sent to it.
inline void activate(QWidget *dialog) {
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
}

// Runs step on the next shown dialog of that class, then closes it when the
// step left it open (a failed check must not leave the test waiting).
template <typename Dialog> class WhenShown : public QObject {
public:
    explicit WhenShown(std::function<void(Dialog *)> onShown)
        : step(std::move(onShown)) {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }

    bool ran = false;
    // The dialog's result after it closed.
    int result = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Show || ran)
            return false;
        auto *dialog = qobject_cast<Dialog *>(watched);
        if (!dialog)
            return false;
        ran = true;
        QPointer<Dialog> open(dialog);
        QMetaObject::invokeMethod(
            dialog,
            [this, open] {
                step(open.data());
                if (open && open->isVisible())
                    open->reject();
                if (open)
                    result = open->result();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(Dialog *)> step;
};
