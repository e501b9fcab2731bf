// The statement readings the server runs at once: a few slots for all users,
// of which one user holds at most a share; the rest wait in order of arrival,
// and a user at their share lets the others' waiting readings go first.
#pragma once

#include <QHash>
#include <QtGlobal>

#include <deque>
#include <functional>

class ReadSlots {
public:
    struct Limits {
        int total = 4;   // readings at once, all users together
        int perUser = 2; // readings at once of one user
    };

    explicit ReadSlots(Limits limits);

    // Runs start now when a slot is free for uid, else when one becomes
    // free; ticket, set before start can run, names the reading to release.
    void enter(int uid, quint64 &ticket, std::function<void()> start);
    // The reading is done or abandoned: its slot goes to the next waiting
    // one that may have it, or its place in the queue is dropped. A ticket
    // released before is ignored.
    void release(quint64 ticket);

    int running() const { return int(runningUsers.size()); }
    int waiting() const { return int(queue.size()); }

private:
    struct Waiting {
        quint64 ticket;
        int uid;
        std::function<void()> start;
    };

    bool mayRun(int uid) const;
    void startWaiting();

    Limits limits;
    quint64 lastTicket = 0;
    std::deque<Waiting> queue;
    QHash<quint64, int> runningUsers; // ticket -> uid
    QHash<int, int> runningPerUser;   // uid -> readings running
};
