// How long a test waits for a condition it checks: far above what any load
// makes the condition take, so that a busy machine never fails a test whose
// condition comes. A wait whose condition holds ends at once.
#pragma once

#include <QTest>

inline constexpr int kConditionWaitMs = 150000;

template <typename Condition> bool waitUntil(Condition condition) {
    return QTest::qWaitFor(condition, kConditionWaitMs);
}
