// The statements a screen or the server runs at each user action, at the volumes of a few years of
// use (200,000 notes over 100 forms, 100,000 note employees, 50,000 note files, 200,000 attachment
// groups, 400,000 attachment lines, 1,000,000 error-log lines, 100,000 employees and contracts over
// 10 companies) against the same statements at 1% of them, on an SQLite file and on PostgreSQL when
// BRISEL_PG_CONNINFO is set. The form, company and run each statement asks for hold the same rows at
// both volumes (the growth lands on the others), so that what is measured is whether the statement
// finds them through an index: one that reads its whole table costs a hundred times more. Goal: at
// most 2 for each.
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
    // FORMA7 has 20 notes, the other 99 forms the rest
    {"GN_NOTAS", 200000, "FOR_NOTA, RMT_NOTA, USU_NOTA, TIP_ALER, TEM_NOTA",
     "CASE WHEN i < 20 THEN 'FORMA7' ELSE 'OTRA' || (i % 99) END, CASE WHEN i < 20 THEN i + 1 ELSE i / 99 + 1 END, 'USUARIO' || (i % 7), CASE WHEN i % 3 = 0 THEN 'G' ELSE 'P' END, 'Tema'"},
    {"GN_CONOT", 100000, "FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL", "CASE WHEN i < 10 THEN 'FORMA7' ELSE 'OTRA' || (i % 99) END, i / 99 + 1, 1, i"},
    {"GN_NFILE", 50000, "FOR_NOTA, RMT_NOTA, RUT_FILE", "'FORMA' || (i % 100), i / 100 + 1, 'archivo' || i"},
    {"GN_RADJU", 200000, "COD_EMPR, RAD_CONT, RAD_TABL, PRO_CODI, RAD_LLAV", "i % 10 + 1, i / 10 + 1, 'BI_EMPLE', 'BIDEMO', 'COD_EMPL=' || i"},
    {"GN_ADJUN", 400000, "COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB", "i % 10 + 1, (i / 10) % (n / 20) + 1, i / (n / 2) + 1, 'hoja.pdf'"},
    {"GN_DLOGE", 1000000, "COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, TXT_ERRO", "i % 10 + 1, i / 100, 'USUARIO', 'NMPRUEBA', i + 1, 'Línea'"},
    // company 3 has 100 employees, the other nine the rest
    {"BI_EMPLE", 100000, "COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL", "CASE WHEN i < 100 THEN 3 ELSE i % 9 + 4 END, i, 'NOMBRE ' || i, 'APELLIDO ' || i"},
    {"NM_CONTR", 100000, "COD_EMPR, COD_EMPL, NRO_CONT", "i % 10 + 1, i, 1"},
};

struct Hot {
    const char *what;
    const char *sql;
    QVariantList values;
};

const Hot kHot[] = {
    {"notes count at form open",
     "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE (UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND UPPER(RTRIM(USU_NOTA)) = UPPER(?) "
     "AND CAM_NOTA IS NULL) OR (TIP_ALER LIKE 'G' AND UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND CAM_NOTA IS NULL)",
     {QStringLiteral("FORMA7"), QStringLiteral("USUARIO3"), QStringLiteral("FORMA7")}},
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
