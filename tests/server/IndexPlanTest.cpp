// Every statement a screen or the server runs at each user action finds its rows through an index on
// both engines: a plan that reads a whole table grows with the table, and these tables grow with every
// day of use. PostgreSQL is asked with sequential scans priced out, so that a small test table still
// shows whether an index can serve the statement at all.
#include "ServerFixture.h"

#include "lib/ServerDatabase.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

using namespace brisel;

namespace {

struct Hot {
    const char *what;
    const char *table; ///< the big table the statement must not read whole
    const char *sql;   ///< as the component or the server sends it, parameters as "?"
    QStringList values; ///< one per parameter
    const char *alias = nullptr; ///< the name SQLite's plan gives the table, when the statement names it so
    /// SQLite: the conditions each search of the table must take from its index, where a search on
    /// fewer would read rows that grow with the table (every note of a form, every edit of a company)
    int conditions = 0;
};

const Hot kHot[] = {
    {"notes button count at form open", "GN_NOTAS",
     "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE (UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND UPPER(RTRIM(USU_NOTA)) = UPPER(?) "
     "AND CAM_NOTA IS NULL) OR (UPPER(TIP_ALER) = 'G' AND UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND CAM_NOTA IS NULL)", {"1", "1", "1"}, nullptr, 3},
    {"notes button count on a scroll (one field value)", "GN_NOTAS",
     "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE (UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND UPPER(RTRIM(USU_NOTA)) = UPPER(?) "
     "AND (UPPER(RTRIM(CAM_NOTA)) = UPPER(?) AND COALESCE(UPPER(RTRIM(CON_CAMP)), '') = COALESCE(UPPER(?), ''))) OR (UPPER(TIP_ALER) = 'G' "
     "AND UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND (UPPER(RTRIM(CAM_NOTA)) = UPPER(?) AND COALESCE(UPPER(RTRIM(CON_CAMP)), '') = COALESCE(UPPER(?), '')))",
     {"1", "1", "1", "1", "1", "1", "1"}, nullptr, 3},
    {"notes form list", "GN_NOTAS",
     "SELECT RMT_NOTA, TEM_NOTA FROM GN_NOTAS WHERE (UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND UPPER(RTRIM(USU_NOTA)) = UPPER(?) "
     "AND CAM_NOTA IS NULL) OR (UPPER(TIP_ALER) = ? AND UPPER(RTRIM(FOR_NOTA)) = UPPER(?) AND CAM_NOTA IS NULL)", {"1", "1", "1", "1"}},
    {"new note's number", "GN_NOTAS", " SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(?) ", {"1"}},
    {"one note by form and number", "GN_NOTAS", "SELECT RMT_NOTA FROM GN_NOTAS WHERE UPPER(FOR_NOTA) = ? AND RMT_NOTA = ?", {"1", "1"}},
    {"a note's employees", "GN_CONOT", " SELECT  * FROM GN_CONOT  WHERE  UPPER(RTRIM(FOR_NOTA))  = UPPER(?)  AND      RMT_NOTA = ? ", {"1", "1"}},
    {"a note's files", "GN_NFILE", "SELECT RUT_FILE FROM GN_NFILE WHERE UPPER(RTRIM(FOR_NOTA)) = ? AND RMT_NOTA = ?", {"1", "1"}},
    {"server's note number", "GN_NOTAS",
     "SELECT COALESCE(MAX(RMT_NOTA), 0) FROM GN_NOTAS WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(RTRIM(CAST(? AS VARCHAR(255))))", {"1"}},
    {"server's note number among the employees", "GN_CONOT",
     "SELECT COALESCE(MAX(RMT_NOTA), 0) FROM GN_CONOT WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(RTRIM(CAST(? AS VARCHAR(255))))", {"1"}},
    {"attachment group number", "GN_RADJU", "SELECT COALESCE(MAX(RAD_CONT), 0) FROM GN_RADJU WHERE COD_EMPR = ?", {"1"}},
    {"attachment line number", "GN_ADJUN", "SELECT COALESCE(MAX(ADJ_CONT), 0) FROM GN_ADJUN WHERE COD_EMPR = ? AND RAD_CONT = ?", {"1", "1"}},
    {"error-log line", "GN_DLOGE",
     "UPDATE GN_DLOGE SET TXT_ERRO = TXT_ERRO || ? WHERE COD_EMPR = ? AND RMT_LOGP = ? AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(?))", {"1", "1", "1", "1"}},
    {"error-log clean-up", "GN_DLOGE",
     " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = ?)    AND (RMT_LOGP = ?)    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(?)))    AND "
     "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(?))) ", {"1", "1", "1", "1"}},
    {"notes form's employee check", "NM_CONTR", "SELECT COUNT(*) FROM NM_CONTR WHERE COD_EMPL = ?", {"1"}},
    {"report definitions of a program", "GN_DREPO", "SELECT MAX(RMT_DREP) AS MAXIMO FROM GN_DREPO WHERE UPPER(FOR_DREP) = UPPER(?) ", {"1"}},
    {"variable flags of a program", "GN_DTALF", " SELECT COD_VARI FROM GN_DTALF \r\n WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = ? ", {"1"}},
    {"audit rows of a table by time", "GN_LOGCA", "SELECT COUNT(*) FROM GN_LOGCA WHERE LOG_TABL = ? AND LOG_FECH >= ?", {"BI_EMPLE", "2024-01-01 00:00:00"}},
    {"group audit rows by time", "GN_LOGBO", "SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_FECH >= ?", {"2024-01-01 00:00:00"}},
    {"the demo screen's company", "BI_EMPLE", "SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? ORDER BY COD_EMPL", {"1"}},
    {"audit-date filter", "BI_EMPLE",
     "SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? AND ACT_HORA >= ? AND ACT_HORA < ? ORDER BY ACT_HORA",
     {"1", "2024-01-01 00:00:00", "2024-01-02 00:00:00"}, nullptr, 3},
    {"audit-date filter, with an alias", "BI_EMPLE",
     "SELECT A.COD_EMPL FROM BI_EMPLE A WHERE A.COD_EMPR = ? AND A.ACT_HORA >= ? AND A.ACT_HORA < ? ORDER BY A.ACT_HORA",
     {"1", "2024-01-01 00:00:00", "2024-01-02 00:00:00"}, "A", 3},
    {"log-in: the user as typed", "GN_USUAR",
     "SELECT U.COD_USUA, U.TIP_USUA, U.EST_USUA, U.MEN_BLOQ, C.SAL_CLAV, C.HAS_CLAV, C.ITE_CLAV "
     "FROM GN_USUAR U JOIN GN_CLAVE C ON C.COD_USUA = U.COD_USUA WHERE UPPER(U.COD_USUA) = UPPER(?)", {"demo"}, "U"},
    {"log-in: the user's password", "GN_CLAVE",
     "SELECT U.COD_USUA, U.TIP_USUA, U.EST_USUA, U.MEN_BLOQ, C.SAL_CLAV, C.HAS_CLAV, C.ITE_CLAV "
     "FROM GN_USUAR U JOIN GN_CLAVE C ON C.COD_USUA = U.COD_USUA WHERE UPPER(U.COD_USUA) = UPPER(?)", {"demo"}, "C"},
    {"the user's language", "GN_USUAR", "SELECT COD_LANG\r\nFROM GN_USUAR\r\nWHERE UPPER(COD_USUA) = UPPER(?)", {"demo"}},
};

class IndexPlans : public test::ServerTest {
protected:
    /// The plan's text, one line per step.
    QString plan(QSqlDatabase &c, const Hot &h)
    {
        QSqlQuery q(c);
        const bool pg = GetParam() == server::Engine::Postgres;
        if (pg)
            q.exec(QStringLiteral("SET enable_seqscan = off"));
        QString sql = QString::fromUtf8(h.sql);
        if (pg) { // EXPLAIN takes no parameters on PostgreSQL: literals in their place
            for (const QString &v : h.values)
                sql.replace(sql.indexOf(QLatin1Char('?')), 1, QLatin1Char('\'') + v + QLatin1Char('\''));
        }
        if (pg) {
            EXPECT_TRUE(q.exec(QStringLiteral("EXPLAIN ") + sql)) << q.lastError().text().toStdString();
        } else {
            EXPECT_TRUE(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) << q.lastError().text().toStdString();
            for (const QString &v : h.values)
                q.addBindValue(v);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        QStringList lines;
        while (q.next())
            lines << q.value(pg ? 0 : 3).toString();
        return lines.join(QLatin1Char('\n'));
    }
};

TEST_P(IndexPlans, EveryHotStatementFindsItsRowsThroughAnIndex)
{
    QSqlDatabase c = db->openConnection();
    for (const Hot &h : kHot) {
        SCOPED_TRACE(h.what);
        const QString p = plan(c, h);
        const QString table = QString::fromLatin1(h.table);
        // PostgreSQL: "Seq Scan on gn_notas"; SQLite: "SCAN GN_NOTAS" (an index search reads "SEARCH").
        const QString whole = GetParam() == server::Engine::Postgres ? QStringLiteral("Seq Scan on ") + table.toLower()
                                                                      : QStringLiteral("SCAN ") + table;
        EXPECT_FALSE(p.contains(whole, Qt::CaseInsensitive)) << p.toStdString();
        if (h.alias && GetParam() == server::Engine::Sqlite) {
            const QRegularExpression aliasScan(QStringLiteral("\\bSCAN %1\\b").arg(QString::fromLatin1(h.alias)));
            EXPECT_FALSE(aliasScan.match(p).hasMatch()) << p.toStdString();
        }
        if (h.conditions > 0 && GetParam() == server::Engine::Sqlite) {
            // "SEARCH GN_NOTAS USING INDEX GN_NOTAS_NIVG (<expr>=? AND CAM_NOTA=? AND <expr>=?)"
            const QString name = QString::fromLatin1(h.alias ? h.alias : h.table);
            for (const QString &line : p.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("SEARCH ") + name + QLatin1Char(' ')))
                    EXPECT_GE(line.count(QLatin1Char('?')), h.conditions) << p.toStdString();
            }
        }
    }
    server::ServerDatabase::closeConnection(c);
}

BRISEL_BOTH_ENGINES(IndexPlans);

} // namespace
