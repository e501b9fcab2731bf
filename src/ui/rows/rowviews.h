#pragma once

#include "statement/row.h"

#include <QList>

// Which row states the six status switches let through.
struct GroupSwitches {
    bool ready = false;
    bool pending = false;
    bool draft = false;
    bool invoiced = false;
    bool filtered = false; // invalid rows ("Geçersiz")
    bool removed = false;

    bool any() const { return ready || pending || draft || invoiced || filtered || removed; }
    // Without a checked switch, ready, pending, drafted and invoiced rows show.
    GroupSwitches effective() const;
    bool shows(RowState state) const;
};

// Positions of the rows whose state the switches let through, in list order.
QList<int> groupRows(const QList<Row> &rows, const GroupSwitches &switches);

// The rows of indexes that "Ara:" and "Ele:" let through, in order. Both
// texts are normalised and split at ';' into words; with search words a row
// stays when one of its normalised cells holds one of them; with exclusion
// words a row goes when one of its cells, as shown, holds one of them.
QList<int> textFilter(const QList<Row> &rows, const QList<int> &indexes, const QString &search,
                      const QString &exclude);

// The normalised, non-empty words of a filter text split at ';' (Latin-1).
QByteArrayList filterWords(const QString &text);
