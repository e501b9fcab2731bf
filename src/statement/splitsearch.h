#pragma once

#include "invoiceline.h"

#include <QList>

#include <cstdint>
#include <optional>

struct CaratConfig;
struct LaborSettings;
struct PriceBand;
class UserSettings;

// The grid that a split search walks for one carat: quantities outer, product
// rates inner, both ascending and inclusive, and the labour-share bounds
// that score each point.
struct SplitGrid {
    int64_t qStart = 0;
    int64_t qEnd = 0;
    int64_t qStep = 1;
    int64_t rStart = 0;
    int64_t rEnd = 0;
    int64_t rStep = 100;
    int64_t lo = 0;
    int64_t hi = 0;
    int64_t scale = 0;

    // Number of splitLine evaluations of the walk (q = 0 is skipped).
    int64_t evaluations() const;
};

// Step of a grid axis for a range of v steps: 1 below 50, then 5, 10, 50, 100, ...
int64_t gridLadder(int64_t v);

// The grid of one carat, or nothing when the carat, the settings, the band or the
// amount cannot be searched.
std::optional<SplitGrid> prepareSplitGrid(const LaborSettings &labor, const CaratConfig &carat,
                                          const PriceBand &band, int64_t paid,
                                          int64_t fixedQuantity, int64_t fixedRate);

// The best split of each labour level 0..6 for one carat, in level order (at most seven).
QList<InvoiceLine> searchSplits(const LaborSettings &labor, const CaratConfig &carat,
                                const PriceBand &band, int64_t paid, int64_t fixedQuantity,
                                int64_t fixedRate);

// searchSplits with the user's labour settings and the carat at that position
// (empty when the position is outside the carat list).
QList<InvoiceLine> caratSplits(const UserSettings *settings, const PriceBand &band, int64_t paid,
                               int position, int64_t fixedQuantity, int64_t fixedRate);

// The splits of every carat of the user, ranked; the paid-only line when none.
InvoiceLineList allCaratSplits(UserSettings *settings, const PriceBand &band, int64_t paid);
