#pragma once

#include <QtGlobal>

// When the relay pings a quiet client and when it gives one up. A client is
// pinged once it has been quiet a quarter of the limit, so that its answer
// has the rest of the limit to come back; it is closed only when it has been
// quiet the whole limit and has left a ping unanswered for half of it. A
// client that answers its pings is therefore never closed, however late the
// checks run.
class RelayLiveness {
public:
    enum class Step { Wait, Ping, Close };

    explicit RelayLiveness(int idleMs);

    // How often the relay looks at its clients.
    int checkEveryMs() const;

    // What to do now with a client last heard at heardMs that was sent its
    // last unanswered ping at pingedMs (negative: none outstanding).
    Step step(qint64 nowMs, qint64 heardMs, qint64 pingedMs) const;

private:
    qint64 idleMs;
};
