/*
 * Works out a screen's rights flags from the user-type letter and the nine flags after it. applied
 * then withdraws modify and reports when query is refused.
 */
#include "ancestors/framework/session/UserRights.h"

namespace brisel::rights {

namespace {

QString at(const QString &text, int position)
{
    return position >= 1 && position <= text.size() ? QString(text.at(position - 1)) : QString();
}

} // namespace

WorkedRights workOut(const QString &rights, int letterPosition)
{
    WorkedRights r;
    r.letter = at(rights, letterPosition);
    Flags written;
    bool complete = true;
    for (int i = 0; i < kFlagCount; ++i) {
        written[i] = at(rights, letterPosition + 1 + i);
        complete = complete && !written[i].isEmpty();
    }
    // "C" needs all nine flags, while any other present letter is enough alone. For example, "15A"
    // at position 3 is valid and gives query and reports "S" and the rest "N".
    r.valid = complete || (!r.letter.isEmpty() && r.letter != QLatin1String("C"));
    if (!r.valid)
        return r;

    const QString yes = QStringLiteral("S"), no = QStringLiteral("N");
    r.flags.fill(no);
    if (r.letter == QLatin1String("C")) {
        r.flags = written;
    } else if (r.letter == QLatin1String("D")) {
        // A short "D" string keeps empty group flags after the five forced "S".
        r.flags = written;
        for (Flag f : {Modify, Insert, Delete, Query, Reports})
            r.flags[f] = yes;
    } else if (r.letter == QLatin1String("A")) {
        r.flags[Query] = yes;
        r.flags[Reports] = yes;
        r.auditor = true;
    }
    return r;
}

Flags applied(const Flags &flags)
{
    Flags f = flags;
    // An empty query flag, from a short string, leaves modify and reports as they are.
    if (refused(f[Query])) {
        f[Modify] = QStringLiteral("N");
        f[Reports] = QStringLiteral("N");
    }
    return f;
}

} // namespace brisel::rights
