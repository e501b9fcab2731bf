#pragma once

#include <QList>
#include <QtGlobal>

// What the relay may hold in memory for its clients: the messages still
// arriving from them and the messages waiting to go out to them. Bounded per
// receiving socket, per user and in all, so that neither one user's sockets
// nor every socket together can grow the server without end.
struct RelayMemoryLimits {
    // Waiting for one socket. An empty queue always takes one message, so
    // that the largest message can reach a reader.
    qint64 queueBytes = 64 * 1024 * 1024;
    qint64 userBytes = 256 * 1024 * 1024;
    qint64 totalBytes = 512 * 1024 * 1024;
};

// What one socket holds.
struct RelayHolding {
    int uid = 0;
    qint64 arriving = 0; // of a message not yet complete
    qint64 queued = 0;   // written for it, not yet taken by its peer
};

enum class RelayRoom { Fits, ReceiverBusy, ServerBusy };

// Whether a message of bytes may be queued for every one of receivers
// (indices into holdings), all of them sockets of uid: nothing is queued
// unless all of them can take it.
RelayRoom roomForRelay(const QList<RelayHolding> &holdings, const QList<int> &receivers, int uid,
                       qint64 bytes, const RelayMemoryLimits &limits);

// The socket (an index into holdings) whose arriving message gives way when
// what uid's sockets hold passes the user's share, or what all hold passes
// the total: the largest such message, of that user or of anyone
// respectively. -1 when everything fits, or when no arriving message could
// make room.
int arrivingToDrop(const QList<RelayHolding> &holdings, int uid, const RelayMemoryLimits &limits);
