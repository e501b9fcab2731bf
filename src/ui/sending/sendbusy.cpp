#include "sending/sendbusy.h"

#include "config/uihooks.h"

#include <QEvent>
#include <QNetworkReply>
#include <QPointer>

namespace {

// As long as a call waits, the window takes no input once the dialog shows;
// before that the busy guard refuses what would change the rows.
constexpr int busyDelayMs = 1000;

} // namespace

// Aborts the client's replies: the running ones when stopped, and from then
// on each new one as soon as the event loop runs.
class ReplyStopper : public QObject {
public:
    explicit ReplyStopper(QNetworkAccessManager &manager)
        : network(manager) {
        network.installEventFilter(this);
    }
    ~ReplyStopper() override { network.removeEventFilter(this); }
    ReplyStopper(const ReplyStopper &) = delete;
    ReplyStopper &operator=(const ReplyStopper &) = delete;

    void stop() {
        stopped = true;
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>()) {
            if (reply->isRunning())
                reply->abort();
        }
    }
    bool isStopped() const { return stopped; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A reply being made is not a reply yet: it is aborted once built.
        if (stopped && watched == &network && event->type() == QEvent::ChildAdded) {
            const QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
            QMetaObject::invokeMethod(
                this,
                [child] {
                    if (auto *reply = qobject_cast<QNetworkReply *>(child.data()))
                        reply->abort();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QNetworkAccessManager &network;
    bool stopped = false;
};

SendBusy::SendBusy(Integration &client, BusyGuard &guard, QWidget *parent)
    : scope(&client)
    , hold(guard)
    , stopper(std::make_unique<ReplyStopper>(client.network)) {
    if (parent)
        indicator = uiHooks().startBusy(parent, QStringLiteral("İşlem gerçekleştiriliyor ..."),
                                        busyDelayMs, [this] { stopper->stop(); });
}

SendBusy::~SendBusy() {
    // The dialog goes before the stopper its cancel reaches.
    indicator.reset();
}

bool SendBusy::canceled() const {
    return stopper->isStopped();
}
