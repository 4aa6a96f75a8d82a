// The statements a screen or the server runs at each user action, at the volumes of a few years of
// use (200,000 notes over 100 forms, 2,000 of them on the form asked for, 100,000 note employees,
// 50,000 note files, 200,000 attachment groups, 400,000 attachment lines, 1,000,000 error-log lines,
// 200,000 employees, 100,000 contracts over 10 companies, 1,000 users) against the same statements at
// 1% of them, on an SQLite file and on PostgreSQL when BRISEL_PG_CONNINFO is set. The form, company,
// field value, day and user each statement asks for hold the same rows at both volumes (the growth
// lands on the others: other users' notes and other values' notes on the same form, older edits of
// the same company, other users), so that what is measured is whether the statement finds them
// through an index: one that reads its whole table, form or company costs a hundred times more.
// Goal: at most 2 for each.
#include "EngineWorlds.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brisel;

namespace {

struct Fill {
    const char *table;
    qint64 rows;
    const char *columns;
    const char *values; ///< over i = 0 .. rows-1 and n = rows
};

const Fill kFill[] = {
    // FORMA7 has 1% of the notes (20, or 2,000), the other 99 forms the rest. Its first 10 are form
    // notes of seven users, a third of them general; the next 10 are notes of its field COD_EMPL for
    // the value 1234. The rest of the form's notes are other users' personal form notes and general
    // notes of other values of the field: a count asked for one user or one value must not read them.
    {"GN_NOTAS", 200000, "FOR_NOTA, RMT_NOTA, USU_NOTA, TIP_ALER, TEM_NOTA, CAM_NOTA, CON_CAMP",
     "CASE WHEN i < n / 100 THEN 'FORMA7' ELSE 'OTRA' || (i % 99) END, CASE WHEN i < n / 100 THEN i + 1 ELSE i / 99 + 1 END, "
     "CASE WHEN i >= 20 AND i < n / 100 THEN 'OTRO' || (i % 50) ELSE 'USUARIO' || (i % 7) END, "
     "CASE WHEN i >= 20 AND i < n / 100 THEN CASE WHEN i % 2 = 0 THEN 'P' ELSE 'G' END WHEN i % 3 = 0 THEN 'G' ELSE 'P' END, 'Tema', "
     "CASE WHEN i >= 10 AND i < 20 THEN 'COD_EMPL' WHEN i >= 20 AND i < n / 100 AND i % 2 = 1 THEN 'COD_EMPL' END, "
     "CASE WHEN i >= 10 AND i < 20 THEN '1234' WHEN i >= 20 AND i < n / 100 AND i % 2 = 1 THEN 'V' || i END"},
    {"GN_CONOT", 100000, "FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL", "CASE WHEN i < 10 THEN 'FORMA7' ELSE 'OTRA' || (i % 99) END, i / 99 + 1, 1, i"},
    {"GN_NFILE", 50000, "FOR_NOTA, RMT_NOTA, RUT_FILE", "'FORMA' || (i % 100), i / 100 + 1, 'archivo' || i"},
    {"GN_RADJU", 200000, "COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV", "i % 10 + 1, i / 10 + 1, 'BI_EMPLE', 'BIDEMO', 'COD_EMPL=' || i"},
    {"GN_ADJUN", 400000, "COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB", "i % 10 + 1, (i / 10) % (n / 20) + 1, i / (n / 2) + 1, 'hoja.pdf'"},
    {"GN_DLOGE", 1000000, "COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, TXT_ERRO", "i % 10 + 1, i / 100, 'USUARIO', 'NMPRUEBA', i + 1, 'Línea'"},
    // company 3 has 100 employees, company 4 the rest (20 of them edited on the day the audit filter
    // asks for, the others earlier: see kEdits)
    {"BI_EMPLE", 200000, "COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL", "CASE WHEN i < 100 THEN 3 ELSE 4 END, i, 'NOMBRE ' || i, 'APELLIDO ' || i"},
    {"NM_CONTR", 100000, "COD_EMPR, COD_EMPL, NRO_CONT", "i % 10 + 1, i, 1"},
    {"GN_USUAR", 1000, "COD_USUA, NOM_USUA, TIP_USUA, EST_USUA", "'USU' || i, 'USUARIO ' || i, 'C', 'A'"},
    {"GN_CLAVE", 1000, "COD_USUA, SAL_CLAV, HAS_CLAV, ITE_CLAV", "'USU' || i, 'sal', 'clave', 1000"},
};

// The audit stamps of the employees, set by bound text as the server stores a time stamp: company 4's
// first 20 employees on the day asked for, every other one a year before.
struct Edit {
    const char *where;
    const char *stamp;
};
const Edit kEdits[] = {
    {"COD_EMPR = 4 AND COD_EMPL < 120", "2026-06-15 10:30:00.000"},
    {"ACT_HORA IS NULL", "2025-06-15 09:00:00.000"},
};

struct Hot {
    const char *what;
    const char *sql;
    QVariantList values;
};

const Hot kHot[] = {
    {"notes count at form open (2,000 notes on the form)",
     "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE (UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND UPPER(RTRIM(USU_NOTA)) = UPPER(?) "
     "AND CAM_NOTA IS NULL) OR (UPPER(TIP_ALER) = 'G' AND UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND CAM_NOTA IS NULL)",
     {QStringLiteral("FORMA7"), QStringLiteral("USUARIO3"), QStringLiteral("FORMA7")}},
    {"notes count on a scroll of a field's value (2,000 notes on the form)",
     "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE (UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND UPPER(RTRIM(USU_NOTA)) = UPPER(?) "
     "AND (UPPER(RTRIM(CAM_NOTA)) = UPPER(?) AND COALESCE(UPPER(RTRIM(CON_CAMP)), '') = COALESCE(UPPER(?), ''))) OR (UPPER(TIP_ALER) = 'G' "
     "AND UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND (UPPER(RTRIM(CAM_NOTA)) = UPPER(?) AND COALESCE(UPPER(RTRIM(CON_CAMP)), '') = COALESCE(UPPER(?), '')))",
     {QStringLiteral("FORMA7"), QStringLiteral("USUARIO3"), QStringLiteral("COD_EMPL"), QStringLiteral("1234"), QStringLiteral("FORMA7"),
      QStringLiteral("COD_EMPL"), QStringLiteral("1234")}},
    {"new note's number", " SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(?) ", {QStringLiteral("FORMA7")}},
    {"alert note's number (notes, then their employees)",
     "SELECT (SELECT COALESCE(MAX(RMT_NOTA), 0) FROM GN_NOTAS WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(RTRIM(CAST(? AS VARCHAR(255))))) + "
     "(SELECT COALESCE(MAX(RMT_NOTA), 0) FROM GN_CONOT WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(RTRIM(CAST(? AS VARCHAR(255)))))",
     {QStringLiteral("FORMA7"), QStringLiteral("FORMA7")}},
    {"attachment counter", "SELECT COALESCE(MAX(RAD_CONT), 0) FROM GN_RADJU WHERE COD_EMPR = ?", {3}},
    {"error-log line",
     "UPDATE GN_DLOGE SET TXT_ERRO = TXT_ERRO || ? WHERE COD_EMPR = ? AND RMT_LOGP = ? AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(?))",
     {QStringLiteral("x"), 3, 12, QStringLiteral("USUARIO")}},
    {"demo screen open (its company's employees)",
     "SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? ORDER BY COD_EMPL", {3}},
    {"audit-date filter (200,000 employees in the company)",
     "SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? AND ACT_HORA >= ? AND ACT_HORA < ? ORDER BY ACT_HORA",
     {4, QStringLiteral("2026-06-15 00:00:00.000"), QStringLiteral("2026-06-16 00:00:00.000")}},
    {"log-in's user and password (1,000 users)",
     "SELECT U.COD_USUA, U.TIP_USUA, U.EST_USUA, U.MEN_BLOQ, C.SAL_CLAV, C.HAS_CLAV, C.ITE_CLAV "
     "FROM GN_USUAR U JOIN GN_CLAVE C ON C.COD_USUA = U.COD_USUA WHERE UPPER(U.COD_USUA) = UPPER(?)",
     {QStringLiteral("usu5")}},
    {"user's language at form open (1,000 users)", "SELECT COD_LANG\r\nFROM GN_USUAR\r\nWHERE UPPER(COD_USUA) = UPPER(?)",
     {QStringLiteral("usu5")}},
};

constexpr int kRuns = 30;

struct Database {
    std::shared_ptr<server::ServerDatabase> db;
    QTemporaryDir dir;
};

std::unique_ptr<Database> filled(bool pg, int percent)
{
    auto out = std::make_unique<Database>();
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    QString location = out->dir.filePath(QStringLiteral("volumes.db"));
    if (pg)
        location = bench::postgresLocation(options, QStringLiteral("benchvol_"));
    out->db = server::ServerDatabase::open(location, options);
    out->db->createSchema();
    QSqlDatabase c = out->db->openConnection();
    {
        QSqlQuery q(c);
        q.exec(QStringLiteral("BEGIN"));
        for (const Fill &f : kFill) {
            const qint64 n = f.rows * percent / 100;
            const QString sql = QStringLiteral("INSERT INTO %1 (%2) WITH RECURSIVE s(i, n) AS (SELECT 0, %4 UNION ALL SELECT i + 1, n FROM s WHERE i + 1 < %4) "
                                               "SELECT %3 FROM s")
                                    .arg(QLatin1String(f.table), QLatin1String(f.columns), QLatin1String(f.values))
                                    .arg(n);
            if (!q.exec(sql))
                std::fprintf(stderr, "%s: %s\n", f.table, qPrintable(q.lastError().text()));
        }
        for (const Edit &e : kEdits) {
            q.prepare(QStringLiteral("UPDATE BI_EMPLE SET ACT_HORA = ? WHERE %1").arg(QLatin1String(e.where)));
            q.addBindValue(QString::fromLatin1(e.stamp));
            if (!q.exec())
                std::fprintf(stderr, "BI_EMPLE: %s\n", qPrintable(q.lastError().text()));
        }
        q.exec(QStringLiteral("COMMIT"));
        q.exec(QStringLiteral("ANALYZE"));
    }
    server::ServerDatabase::closeConnection(c);
    out->db->refreshStatistics();
    return out;
}

/// Median time of a statement, in microseconds.
double median(server::ServerDatabase &db, const Hot &h)
{
    QSqlDatabase c = db.openConnection();
    std::vector<double> times;
    {
        QSqlQuery q(c);
        q.prepare(QString::fromUtf8(h.sql));
        for (int r = 0; r < kRuns; ++r) {
            for (int i = 0; i < h.values.size(); ++i)
                q.bindValue(i, h.values.at(i));
            QElapsedTimer t;
            t.start();
            if (!q.exec())
                std::fprintf(stderr, "%s: %s\n", h.what, qPrintable(q.lastError().text()));
            while (q.next()) {
            }
            times.push_back(t.nsecsElapsed() / 1000.0);
        }
    }
    server::ServerDatabase::closeConnection(c);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void run(bool pg)
{
    const char *engine = pg ? "PostgreSQL" : "SqliteFile";
    auto small = filled(pg, 1);
    auto big = filled(pg, 100);
    for (const Hot &h : kHot) {
        const double a = median(*small->db, h), b = median(*big->db, h);
        std::printf("%s: %s, time at volume / time at 1%% of it: %.2f (goal: at most 2; %.0f us against %.0f us)\n", engine, h.what,
                    b / a, b, a);
    }
    if (pg) {
        small->db->dropSchema();
        big->db->dropSchema();
    }
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runOnFileThenPostgres(argc, argv, run);
}
