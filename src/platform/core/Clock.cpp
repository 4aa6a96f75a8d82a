#include "Clock.h"

#include <QFileInfo>

#include <cstdlib>

namespace brisel {

namespace {
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> f;
    return f;
}

// With TZ unset, the C library looks at /etc/localtime again on every local-time conversion to see
// whether it changed: a file-system lookup for each clock reading and each local date the programs
// build (two per audited save). Naming the system's zone file, as service managers do for daemons,
// reads it once; Qt takes ":/etc/localtime" for the system zone as well. A zone the user chose (TZ
// set, even empty) stays as it is; a change of the system's zone is seen from the next start.
// This runs while the library loads, before the program's own threads exist.
[[maybe_unused]] const bool g_zonePinned = [] {
    if (std::getenv("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return false;
    return ::setenv("TZ", ":/etc/localtime", 0) == 0;
}();
} // namespace

QDateTime now()
{
    const auto &f = clockFunction();
    return f ? f() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

} // namespace brisel
