#pragma once
// The rights a screen gets from the suite's rights string: company code, one user-type letter, then
// nine one-character flags ("S" allowed, "N" not). The letter's position comes from the launch value;
// the flags are read at the positions after it in the server's copy. What each user type makes of the
// flags is worked out here, apart from the form, so that the rule can be checked on its own.
#include <QString>
#include <array>

namespace brisel::rights {

/// The nine flags, in the order the rights string holds them.
enum Flag {
    Modify, Insert, Delete, Query, Reports, GroupUpdateByRecord, GroupUpdateAll, GroupDeleteByRecord, GroupDeleteAll
};
inline constexpr int kFlagCount = 9;
using Flags = std::array<QString, kFlagCount>;

/// The message shown when the string gives no access.
inline QString noAccessText() { return QStringLiteral("El usuario no tiene permiso para acceder al programa"); }

struct WorkedRights {
    /// False: access refused (nothing is to be applied).
    bool valid = false;
    /// Type "A".
    bool auditor = false;
    QString letter;
    /// "S", "N", or empty for a flag a short string lacks (neither allowed nor refused).
    Flags flags;
};

/// Reads the letter at the 1-based `letterPosition` of `rights` and the nine flags after it (a
/// position beyond the end reads as empty text; characters after the ninth flag are ignored), then
/// works out the flags by user type: "C" all as written; "D" the first five "S", the group flags as
/// written; "A" query and reports "S", the rest "N"; any other letter all "N". The string is valid
/// when all nine flags are there, or when the letter is there and is not "C".
WorkedRights workOut(const QString &rights, int letterPosition);

/// The flags as the screen applies them: query "N" takes modify and reports with it.
Flags applied(const Flags &flags);

inline bool allowed(const QString &flag) { return flag == QLatin1String("S"); }
inline bool refused(const QString &flag) { return flag == QLatin1String("N"); }

} // namespace brisel::rights
