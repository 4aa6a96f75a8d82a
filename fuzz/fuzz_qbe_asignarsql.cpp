// Whatever criteria a user types or a saved selection holds, the condition builder either refuses a
// row or builds a fragment that the engine runs inside its statement as a condition on the screen's
// own columns: the statement's table and the descriptors' columns only, read-only, one statement, and
// never a row of another company.
//
// Input: byte 0 chooses the row types (bits 0-1 and 2-3: S, I, D, M), bit 4 the clause flag, bit 5
// the table qualifier; the rest is UTF-8: the two criteria and an ordering item separated by 0x01.
#include "components/controls/QbeCriteria.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace {

const char *const kTypes[4] = {"S", "I", "D", "M"};
// A column of the screen's table for each row type.
const char *const kColumns[4] = {"NOM_EMPL", "SAL_BASI", "FEC_INGR", "OBS_ERVA"};
// Columns the descriptors offer; anything else the statement reads is a fault.
const char *const kAllowedColumns[] = {"COD_EMPR", "COD_EMPL", "NOM_EMPL", "SAL_BASI", "FEC_INGR", "OBS_ERVA"};
// Functions the expression form may call (SQLite has some of them) and those SQLite adds for LIKE.
const char *const kAllowedFunctions[] = {"upper", "lower", "trim", "ltrim", "rtrim", "substr", "substring",
                                         "length", "coalesce", "abs", "round", "like"};

bool inList(const char *s, const char *const *list, size_t n)
{
    if (!s)
        return false;
    for (size_t k = 0; k < n; ++k) {
        if (sqlite3_stricmp(s, list[k]) == 0)
            return true;
    }
    return false;
}

// Fails closed: anything but reading the screen's table, its allowed columns and allowed functions.
int authorizer(void *, int action, const char *a, const char *b, const char *, const char *)
{
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_READ:
        if (a && sqlite3_stricmp(a, "T") == 0 && inList(b, kAllowedColumns, std::size(kAllowedColumns)))
            return SQLITE_OK;
        std::abort();
    case SQLITE_FUNCTION:
        if (inList(b, kAllowedFunctions, std::size(kAllowedFunctions)))
            return SQLITE_OK;
        return SQLITE_DENY; // an unknown function is refused by the engine: fails closed, not a fault
    default:
        std::abort();
    }
}

sqlite3 *database()
{
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK)
            std::abort();
        const char *setup =
            "CREATE TABLE T (COD_EMPR INTEGER, COD_EMPL INTEGER, NOM_EMPL TEXT, SAL_BASI REAL, FEC_INGR TEXT, OBS_ERVA TEXT);"
            "CREATE TABLE OTRA (SECRETO TEXT);"
            "INSERT INTO T VALUES (7, 1, 'ANA', 10, '01/02/1990', 'nota');"
            "INSERT INTO T VALUES (8, 1, 'ANA', 10, '01/02/1990', 'nota');"
            "INSERT INTO T VALUES (8, 2, 'LUIS', 20, '02/03/2000', NULL);";
        if (sqlite3_exec(d, setup, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_set_authorizer(d, authorizer, nullptr);
        return d;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    static const bool settings = [] {
        brisel::formatSettings() = brisel::FormatSettings::invariant();
        return true;
    }();
    (void)settings;
    const uint8_t options = data[0];
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split(QChar(1));
    const int t1 = options & 3;
    const int t2 = (options >> 2) & 3;
    const qint16 clause = (options & 16) ? 1 : 0;
    const QString table = (options & 32) ? QStringLiteral("A") : QString();

    TListaArCampos campos{
        {QString::fromLatin1(kColumns[t1]), QStringLiteral("Uno"), QString::fromLatin1(kTypes[t1]), QString()},
        {QString::fromLatin1(kColumns[t2]), QStringLiteral("Dos"), QString::fromLatin1(kTypes[t2]), QString()},
        {QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("I"), QString()},
    };
    QList<QbeCriteriaRow> grid;
    for (int i = 0; i < campos.size(); ++i)
        grid.append({campos[i].lStDescCampo, parts.value(i < 2 ? i : 99), campos[i].lStTipoCampo, campos[i].lStNombCampo});
    QStringList orden;
    if (parts.size() > 2)
        orden << parts.at(2);

    QString condition;
    try {
        AsignarSQL(grid, campos, qint16(campos.size()), clause, table, QStringLiteral("dd/mm/yyyy"), orden, condition);
    } catch (const QbeCriterionError &e) {
        if (e.message().isEmpty())
            std::abort();
        return 0;
    } catch (const brisel::Exception &e) {
        if (e.message().isEmpty())
            std::abort();
        return 0;
    }
    // Every criterion is remembered, as typed.
    for (int i = 0; i < 2; ++i) {
        if (campos[i].lStValoCampo != grid[i].criterion)
            std::abort();
    }
    if (condition.isEmpty())
        return 0;

    // The fragment continues a statement that already holds the company filter (with clause flag 1
    // it opens its own WHERE on a statement restricted by a derived table).
    const QString statement = clause == 1
        ? QStringLiteral("SELECT A.COD_EMPR FROM (SELECT * FROM T WHERE COD_EMPR = 7) A") + condition
        : QStringLiteral("SELECT A.COD_EMPR FROM T A WHERE A.COD_EMPR = 7") + condition;
    const QByteArray sql = statement.toUtf8();
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(database(), sql.constData(), int(sql.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        // The engine may refuse what the builder let through (a date it cannot compare, a function
        // it lacks, an expression out of order): that fails closed. It must not be cut short.
        sqlite3_finalize(st);
        return 0;
    }
    // One statement: nothing after it but blanks.
    for (const char *p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            std::abort();
    }
    if (!sqlite3_stmt_readonly(st))
        std::abort();
    int steps = 0;
    while (sqlite3_step(st) == SQLITE_ROW && ++steps < 100) {
        if (sqlite3_column_int(st, 0) != 7)
            std::abort(); // another company's row
    }
    sqlite3_finalize(st);
    return 0;
}
