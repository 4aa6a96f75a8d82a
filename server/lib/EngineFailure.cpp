/*
 * Sorts database engine errors into a few failure kinds a user can act on, and turns each kind
 * into a fixed Spanish message. clientEngineMessage classifies by the engine's code first, or by
 * its text when there is no code. For a recognised kind it logs the engine's text to stderr and
 * returns the system message; otherwise it returns the engine's text unchanged. failsWholeCall
 * recognises these messages by rebuilding them from the same functions, so its answers follow any
 * change to their wording.
 */
#include "lib/EngineFailure.h"
#include "lib/ServerLimits.h"

#include <QSqlError>
#include <cstdio>

namespace brisel::server {

namespace {

// Scans a nullptr-terminated phrase table for any case-insensitive substring of `text`. Each table
// below must end with nullptr, since that is the loop's only stop.
bool mentions(const QString &text, const char *const *phrases)
{
    for (const char *const *p = phrases; *p; ++p) {
        if (text.contains(QLatin1String(*p), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A failure before any statement (a connection refused, a dropped socket) carries no code: libpq's
// and SQLite's texts are the only witness. These are the engines' own phrases, not translations.
const char *const kUnreachable[] = {"server closed the connection", "no connection to the server", "could not connect",
                                    "connection refused", "could not send data to server", "could not receive data from server",
                                    "terminating connection", "the database system is starting up", "the database system is shutting down",
                                    "the database system is in recovery mode", "connection to server", "lost synchronization with server",
                                    "unable to open database file", nullptr};
// Used only to keep a "FATAL:" text about the server stopping or starting from being read as a
// plain refusal. "terminating connection" is also in kUnreachable, so such a text still ends up
// Unreachable.
const char *const kServerGoingAway[] = {"terminating connection", "the database system is", nullptr};
const char *const kNoSlots[] = {"remaining connection slots are reserved", "too many clients already", "too many connections", nullptr};
const char *const kDiskFull[] = {"database or disk is full", "no space left on device", "could not extend file", nullptr};
const char *const kReadOnly[] = {"attempt to write a readonly database", "cannot execute", "recovery is in progress", nullptr};
const char *const kDiskError[] = {"disk i/o error", nullptr};
const char *const kBusy[] = {"database is locked", "database table is locked", "canceling statement due to lock timeout", nullptr};

// SQLite's primary result codes (the extended ones keep them in the low byte).
enum SqliteCode { SqliteBusy = 5, SqliteLocked = 6, SqliteReadOnly = 8, SqliteIoError = 10, SqliteFull = 13, SqliteCantOpen = 14 };

} // namespace

EngineFailure classifyEngineFailure(const QString &code, const QString &text)
{
    bool numeric = false;
    const int number = code.toInt(&numeric);
    // A numeric code of at most four characters is taken as SQLite's. The size test keeps
    // all-digit SQLSTATEs such as "53300" (five characters) out of this branch.
    if (numeric && code.size() < 5) {
        // Extended SQLite codes keep the primary code in the low byte. For example, "261" & 0xff =
        // 5 gives Busy.
        switch (number & 0xff) {
        case SqliteBusy:
        case SqliteLocked: return EngineFailure::Busy;
        case SqliteReadOnly: return EngineFailure::ReadOnly;
        case SqliteIoError: return EngineFailure::DiskError;
        case SqliteFull: return EngineFailure::DiskFull;
        case SqliteCantOpen: return EngineFailure::Unreachable;
        default: return EngineFailure::None;
        }
    }
    // Five characters are read as a PostgreSQL SQLSTATE. Any other SQLSTATE than those listed
    // gives None.
    if (code.size() == 5) {
        // SQLSTATE: class 08 connection exceptions, 57P01-57P03 the server going down or not up yet.
        if (code == QLatin1String("53100"))
            return EngineFailure::DiskFull;
        if (code == QLatin1String("53300"))
            return EngineFailure::NoSlots;
        if (code == QLatin1String("25006"))
            return EngineFailure::ReadOnly;
        // class 53 insufficient resources, class 58 system errors: the server's files and memory
        if (code == QLatin1String("58030"))
            return EngineFailure::DiskError;
        // lock_not_available: the wait for a lock another holds ran out (lock_timeout, NOWAIT)
        if (code == QLatin1String("55P03"))
            return EngineFailure::Busy;
        // Any class 08 code, for example "08006", is Unreachable.
        if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02") || code == QLatin1String("57P03"))
            return EngineFailure::Unreachable;
        return EngineFailure::None;
    }
    // A code that is neither short-numeric nor five characters long gives None without looking at
    // the text.
    if (!code.isEmpty())
        return EngineFailure::None;
    // No code: a failure of the connection itself.
    if (mentions(text, kNoSlots))
        return EngineFailure::NoSlots;
    // The server answered and refused (a role, a password, a database name): the administrator's to read.
    if (text.contains(QLatin1String("FATAL:")) && !mentions(text, kServerGoingAway))
        return EngineFailure::None;
    // The checks run in order and the first match wins. kNoSlots is tested before the "FATAL:"
    // rule, so a FATAL text about slots is still NoSlots.
    if (mentions(text, kUnreachable))
        return EngineFailure::Unreachable;
    if (mentions(text, kDiskFull))
        return EngineFailure::DiskFull;
    if (mentions(text, kDiskError))
        return EngineFailure::DiskError;
    if (mentions(text, kBusy))
        return EngineFailure::Busy;
    // Example: "cannot execute INSERT in a read-only transaction" matches both tests and gives
    // ReadOnly.
    if (mentions(text, kReadOnly) && text.contains(QLatin1String("read"), Qt::CaseInsensitive))
        return EngineFailure::ReadOnly;
    return EngineFailure::None;
}

// None falls through to the empty string. failsWholeCall compares against these exact texts.
QString engineFailureMessage(EngineFailure failure)
{
    switch (failure) {
    case EngineFailure::None: break;
    case EngineFailure::DiskFull:
        return QStringLiteral("El disco de la base de datos está lleno: no se guardó nada. Avise al administrador del sistema.");
    case EngineFailure::ReadOnly:
        return QStringLiteral("La base de datos está en modo de solo lectura: no se guardó nada. Avise al administrador del sistema.");
    case EngineFailure::DiskError:
        return QStringLiteral("La base de datos no pudo leer o escribir en su disco: no se guardó nada. Avise al administrador del sistema.");
    case EngineFailure::Unreachable:
        return QStringLiteral("No hay conexión con la base de datos del servidor de aplicaciones. Intente de nuevo en unos momentos.");
    case EngineFailure::NoSlots:
        return QStringLiteral("La base de datos no admite más conexiones en este momento. Intente de nuevo en unos momentos o avise al "
                              "administrador del sistema.");
    case EngineFailure::Busy:
        return QStringLiteral("La base de datos está ocupada con la escritura de otro usuario o proceso y no atendió a tiempo: no se guardó nada. Intente de nuevo en unos momentos.");
    }
    return {};
}

// Only a classified failure is logged. The code is shown as "-" when empty, and simplified() puts
// the engine text on one log line.
QString clientEngineMessage(const QString &code, const QString &text)
{
    const EngineFailure failure = classifyEngineFailure(code, text);
    if (failure == EngineFailure::None)
        return text;
    std::fprintf(stderr, "brisel-appserver: error de la base de datos (%s): %s\n", qPrintable(code.isEmpty() ? QStringLiteral("-") : code),
                 qPrintable(text.simplified()));
    return engineFailureMessage(failure);
}

QString callOutOfTimeMessage(qint64 ms)
{
    // The limit is shown in seconds through QString::arg(double). For example, 2500 ms prints as
    // "2.5" and 30000 ms as "30".
    return QStringLiteral("El servidor de aplicaciones no terminó la operación dentro de los %1 s que el programa espera su respuesta: "
                          "no se guardó nada. Intente de nuevo en unos momentos.")
        .arg(double(ms) / 1000.0);
}

QString clientGoneMessage() { return QStringLiteral("El programa cerró la conexión antes de recibir la respuesta: no se guardó nada."); }

bool failsWholeCall(const QString &message)
{
    // Each non-None kind is listed here. A kind added to the enum is not recognised until it is
    // listed too.
    for (EngineFailure f : {EngineFailure::DiskFull, EngineFailure::ReadOnly, EngineFailure::DiskError, EngineFailure::Unreachable,
                            EngineFailure::NoSlots, EngineFailure::Busy}) {
        if (message == engineFailureMessage(f))
            return true;
    }
    // the time-limit texts, whatever the limit they name
    const auto sameTextAs = [&](const QString &pattern) {
        // The time-limit messages embed a number, so each is built with the marker 12345. The text
        // before and after the marker must then match. For example, a message naming "30 s" shares
        // that head and tail and is recognised.
        const qsizetype mark = pattern.indexOf(QLatin1String("12345"));
        return message.startsWith(pattern.left(mark)) && message.endsWith(pattern.mid(mark + 5));
    };
    return sameTextAs(statementTimeoutMessage(12345 * 1000)) || sameTextAs(callOutOfTimeMessage(12345 * 1000)) || message == clientGoneMessage();
}

QString clientEngineMessage(const QSqlError &error)
{
    // The driver's database text is preferred. The general text is used only when the database
    // text is blank.
    const QString db = error.databaseText().trimmed();
    return clientEngineMessage(error.nativeErrorCode(), db.isEmpty() ? error.text().trimmed() : db);
}

} // namespace brisel::server
