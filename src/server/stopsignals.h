#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call of stop on the thread that made it,
// through its event loop: the handler only writes a byte to a pipe that a
// socket notifier reads. As process 1 of a container the system delivers a
// signal only to a handler, never to the default action. One at a time in
// a process; its end gives the signals their default action back.
class StopSignals : public QObject {
public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Whether the handlers are installed.
    bool isInstalled() const { return notifier != nullptr; }

private:
    std::function<void()> stop;
    QSocketNotifier *notifier = nullptr;
};
