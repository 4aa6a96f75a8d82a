#pragma once
// The clock, replaceable in tests.
#include <QDateTime>
#include <functional>

namespace brisel {

QDateTime now();
/// Replaces the clock; an empty function restores the system clock.
void setClock(std::function<QDateTime()> clock);

} // namespace brisel
