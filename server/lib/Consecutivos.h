#pragma once
// Document numbering on the server: the two `Generic` functions that read and confirm the number of a
// numbered document of a company. A read reserves the current number for the calling session; the
// number counts as issued only when the same session confirms it. While a live session holds a
// sequence, every other session is told at once that it is busy (no call waits for another client);
// the holder's reservation ends with its confirm, with its session, or after a lease without calls.
// A holder whose lapsed reservation another session took gets false from its confirm: that number
// is the other's to issue.
#include "lib/EmbeddedServer.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace brisel::server {

/// The names of the functions under `Generic` (case-insensitive).
inline constexpr const char *kReadNumberFunction = "Leer_Consecutivo";
inline constexpr const char *kConfirmNumberFunction = "Actualizar_Consecutivo";

/// The `Generic` status of a numbering call that found the sequence held by another live session:
/// nothing was read or changed; the client asks again later.
inline constexpr int kNumberingBusy = 2;

/// Adds both functions to a `Generic` registry. Each takes (company, document, date) and gives one
/// result: the read a 32-bit number or code (-1 no document, 0 not numbered, -3 no period row or
/// unknown kind, -2 above the maximum), the confirm a Boolean. A confirm may name the number its
/// session read (a fourth argument): when that number is behind the sequence already, the session's
/// earlier confirm of it went through, and this one answers true without advancing again.
void addNumberingFunctions(QHash<QString, GenericFunction> &functions);

/// Keeps the reservations of `server`'s session alive: called for every call of a session. Cheap when
/// the session holds none; never throws.
void renewNumberReservations(EmbeddedServer &server) noexcept;

/// Drops the statements the numbering functions keep prepared on the server's own connection
/// `connection`; the session's end calls it before the connection may close.
void forgetNumberingStatements(const QSqlDatabase &connection) noexcept;

/// Replaces the clock of the reservations' leases (milliseconds since the epoch); an empty function
/// restores the system clock. For tests.
void setReservationClock(std::function<qint64()> clock);

/// The statements (each with one bound value: the session id) that drop every reservation of a
/// session, every mark of one it lost and the answers of its applies kept for a retry; the session's
/// end runs them in one transaction.
QStringList releaseNumberReservationsSql();

} // namespace brisel::server
