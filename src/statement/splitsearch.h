#pragma once

#include "statement/invoiceline.h"

#include <QList>

#include <QtGlobal>
#include <optional>

struct CaratConfig;
struct LaborSettings;
struct PriceBand;
class UserSettings;

// The grid that a split search walks for one carat: quantities outer, product
// rates inner, both ascending and inclusive, and the labour-share bounds
// that score each point.
struct SplitGrid {
    qint64 qStart = 0;
    qint64 qEnd = 0;
    qint64 qStep = 1;
    qint64 rStart = 0;
    qint64 rEnd = 0;
    qint64 rStep = 100;
    qint64 lo = 0;
    qint64 hi = 0;
    qint64 scale = 0;

    // Number of splitLine evaluations of the walk (q = 0 is skipped).
    qint64 evaluations() const;
};

// Step of a grid axis for a range of v steps: 1 below 50, then 5, 10, 50, 100, ...
qint64 gridLadder(qint64 v);

// The grid of one carat, or nothing when the carat, the settings, the band or the
// amount cannot be searched.
std::optional<SplitGrid> prepareSplitGrid(const LaborSettings &labor, const CaratConfig &carat,
                                          const PriceBand &band, qint64 paid, qint64 fixedQuantity,
                                          qint64 fixedRate);

// The best split of each labour level 0..6 for one carat, in level order (at
// most seven). Adds the number of splitLine evaluations to *evaluations when given.
QList<InvoiceLine> searchSplits(const LaborSettings &labor, const CaratConfig &carat,
                                const PriceBand &band, qint64 paid, qint64 fixedQuantity,
                                qint64 fixedRate, qint64 *evaluations = nullptr);

// searchSplits with the user's labour settings and the carat at that position
// (empty when the position is outside the carat list).
QList<InvoiceLine> caratSplits(const UserSettings *settings, const PriceBand &band, qint64 paid,
                               int position, qint64 fixedQuantity, qint64 fixedRate);

// The splits of every carat of the user, ranked; the paid-only line when none.
InvoiceLineList allCaratSplits(UserSettings *settings, const PriceBand &band, qint64 paid);
