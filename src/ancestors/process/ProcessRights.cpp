/*
 * Turns the log-in's rights string into the process screen's rights, then maps the insert and
 * modify rights to the state of the accept and selection buttons.
 */
#include "ancestors/process/ProcessRights.h"

namespace brisel::process {

ProcessRights evaluateProcessRights(const QString &rights, int typePosition, bool hasUser)
{
    ProcessRights r;
    if (!hasUser || typePosition < 1)
        return r;
    // With typePosition 3, at(0) reads index 2 and at(2) index 4; past the string's end mid gives
    // an empty text.
    const auto at = [&](int offset) { return rights.mid(typePosition - 1 + offset, 1); };
    r.type = at(0);
    r.modify = at(1);
    r.insert = at(2);
    r.erase = at(3);
    r.query = at(4);
    r.reports = at(5);
    const bool knownType = r.type == QLatin1String("C") || r.type == QLatin1String("D") || r.type == QLatin1String("A");
    if (!knownType)
        return r;
    if (r.type == QLatin1String("C")) {
        r.access = !r.insert.isEmpty();
    } else if (r.type == QLatin1String("A")) {
        r.access = true;
        r.insert = QStringLiteral("N");
        r.auditor = true;
    } else {
        r.access = true;
        r.insert = QStringLiteral("S");
    }
    return r;
}

int buttonsStateFor(const ProcessRights &rights)
{
    if (rights.insert == QLatin1String("N"))
        return 0;
    // Insert "S" enables only with modify "S" or "N"; any other modify, or an empty insert, leaves
    // the buttons alone.
    if (rights.insert == QLatin1String("S") && (rights.modify == QLatin1String("S") || rights.modify == QLatin1String("N")))
        return 1;
    return -1;
}

} // namespace brisel::process
