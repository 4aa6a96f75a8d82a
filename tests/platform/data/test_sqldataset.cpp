// The live dataset over a direct connection (SQLite in memory; PostgreSQL when the test cluster runs).
#include "platform/data/SqlDataSet.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// A private connection with one table of notes.
struct Db {
    SqlConnection conn;
    explicit Db(const QString &driver = "SQLite")
    {
        conn.setDriverName(driver);
        if (driver == "SQLite") {
            // ":memory:" gives each Db a fresh SQLite database of its own.
            conn.setDatabaseName(":memory:");
        } else {
            // host=... port=... user=... dbname=...
            for (const QString &kv : qEnvironmentVariable("BRISEL_PG_CONNINFO").split(' ', Qt::SkipEmptyParts)) {
                // section('=', 1) keeps everything after the first '=', so a value may itself
                // contain '='; keys not listed are ignored.
                const QString k = kv.section('=', 0, 0), v = kv.section('=', 1);
                if (k == "host") conn.setServer(v);
                else if (k == "port") conn.setPort(v.toInt());
                else if (k == "user") conn.setUserName(v);
                else if (k == "dbname") conn.setDatabaseName(v);
            }
        }
        // The table is dropped first, so one left behind by an interrupted run on the shared
        // PostgreSQL database does not break the CREATE.
        conn.execSQL("DROP TABLE IF EXISTS GN_NOTAS_T");
        // In both dialects the key numbers itself, so the three inserts get keys 1, 2 and 3, and
        // the next insert gets key 4.
        conn.execSQL(driver == "SQLite"
                         ? "CREATE TABLE GN_NOTAS_T (RMT_NOTA INTEGER PRIMARY KEY AUTOINCREMENT, COD_EMPR SMALLINT NOT NULL, "
                           "TIT_NOTA VARCHAR(40), FEC_NOTA DATE)"
                         : "CREATE TABLE GN_NOTAS_T (RMT_NOTA SERIAL PRIMARY KEY, COD_EMPR SMALLINT NOT NULL, "
                           "TIT_NOTA VARCHAR(40), FEC_NOTA DATE)");
        conn.execSQL("INSERT INTO GN_NOTAS_T (COD_EMPR, TIT_NOTA, FEC_NOTA) VALUES (1, 'uno', '2024-01-31')");
        conn.execSQL("INSERT INTO GN_NOTAS_T (COD_EMPR, TIT_NOTA, FEC_NOTA) VALUES (1, 'dos', NULL)");
        conn.execSQL("INSERT INTO GN_NOTAS_T (COD_EMPR, TIT_NOTA, FEC_NOTA) VALUES (2, 'tres', NULL)");
    }
    ~Db() { conn.execSQL("DROP TABLE IF EXISTS GN_NOTAS_T"); }
    // Reads straight from the connection, past the dataset, to see what really reached the table,
    // in key order.
    QStringList titles(const QString &where = "1=1")
    {
        QSqlQuery q(conn.database());
        q.exec("SELECT TIT_NOTA FROM GN_NOTAS_T WHERE " + where + " ORDER BY RMT_NOTA");
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};

void runLiveCycle(Db &db)
{
    SqlDataSet q;
    q.setConnection(&db.conn);
    q.sql()->add("SELECT RMT_NOTA, COD_EMPR, TIT_NOTA, FEC_NOTA");
    q.sql()->add("FROM GN_NOTAS_T WHERE COD_EMPR = :PSM_COD_EMPR ORDER BY RMT_NOTA");
    // The :PSM_COD_EMPR placeholder in the text is found as the only parameter.
    ASSERT_EQ(q.params().count(), 1);
    q.paramByName("PSM_COD_EMPR").value = qint16(1);
    q.open();
    // Only 'uno' and 'dos' have COD_EMPR 1.
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName("COD_EMPR")->dataType(), FieldType::SmallInt);
    EXPECT_EQ(q.fieldByName("FEC_NOTA")->value(), QVariant(QDate(2024, 1, 31)));
    // The size comes from VARCHAR(40).
    EXPECT_EQ(q.fieldByName("TIT_NOTA")->size(), 40);
    EXPECT_TRUE(q.fieldByName("RMT_NOTA")->inKey());

    q.edit();
    q.fieldByName("TIT_NOTA")->setAsString("UNO'; DROP TABLE GN_NOTAS_T; --");
    q.post();
    // The title, with its quote and statement text, is stored verbatim, so the update binds the
    // value rather than pasting it into the SQL.
    EXPECT_EQ(db.titles("RMT_NOTA = 1"), QStringList({"UNO'; DROP TABLE GN_NOTAS_T; --"}));

    q.append();
    q.fieldByName("COD_EMPR")->setValue(1);
    q.fieldByName("TIT_NOTA")->setAsString("cuatro");
    q.post();
    // After the insert, the key the database chose is read back into the field.
    EXPECT_EQ(q.fieldByName("RMT_NOTA")->asInteger(), 4); // the key the database gave
    EXPECT_EQ(db.titles("COD_EMPR = 1").size(), 3);

    // The rows are uno (1), dos (2) and cuatro (3), so record number 2 is 'dos'; this shows record
    // numbers count from 1.
    q.setRecNo(2);
    q.deleteRecord();
    EXPECT_EQ(db.titles("COD_EMPR = 1"), QStringList({"UNO'; DROP TABLE GN_NOTAS_T; --", "cuatro"}));

    // someone else changed the row: the update finds nothing and says so
    db.conn.execSQL("DELETE FROM GN_NOTAS_T WHERE RMT_NOTA = 4");
    // The last row is key 4, which was just deleted behind the dataset's back.
    q.last();
    q.edit();
    q.fieldByName("TIT_NOTA")->setAsString("x");
    try {
        q.post();
        FAIL() << "a vanished row must not report success";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), "Record not found or changed by another user");
    }
    // After the failure the dataset stays in Edit with the change still in it, so the caller can
    // retry or cancel.
    EXPECT_EQ(q.state(), DataSetState::Edit);
    q.cancel();
}

} // namespace

TEST(SqlDataSetLive, OpenEditInsertDeleteOnSqlite)
{
    Db db;
    runLiveCycle(db);
}

TEST(SqlDataSetLive, OpenEditInsertDeleteOnPostgres)
{
    if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
        GTEST_SKIP() << "BRISEL_PG_CONNINFO not set";
    Db db("PG");
    runLiveCycle(db);
}

TEST(SqlDataSetLive, ExecSqlBindsRepeatedNamesAndReadOnlyRefusesEdits)
{
    Db db;
    SqlDataSet q;
    q.setConnection(&db.conn);
    // :T appears twice and both places take one value. Three rows match: the two with COD_EMPR 1
    // and the one titled 'tres'.
    q.sql()->setText("UPDATE GN_NOTAS_T SET TIT_NOTA = :T WHERE COD_EMPR = :E OR TIT_NOTA = :T");
    q.paramByName("T").value = "tres";
    q.paramByName("E").value = 1;
    q.execSQL();
    EXPECT_EQ(q.rowsAffected(), 3);

    q.sql()->setText("SELECT * FROM GN_NOTAS_T");
    q.updateOptions().readOnly = true;
    q.open();
    EXPECT_THROW(q.edit(), DatabaseError);
    q.close();
    q.sql()->setText("SELECT * FROM NO_SUCH_TABLE");
    // Opening a missing table throws and leaves the dataset closed.
    EXPECT_THROW(q.open(), DatabaseError);
    EXPECT_FALSE(q.active());
}

TEST(SqlDataSetCached, ChangesWaitForApplyAndARollbackKeepsThem)
{
    Db db;
    SqlDataSet q;
    q.setConnection(&db.conn);
    q.setCachedUpdates(true);
    // 1 = 0 opens an empty set that still has the table's fields, ready to append into.
    q.sql()->setText("SELECT * FROM GN_NOTAS_T WHERE 1 = 0");
    q.open();
    for (const char *t : {"a", "b"}) {
        q.append();
        q.fieldByName("COD_EMPR")->setValue(3);
        q.fieldByName("TIT_NOTA")->setAsString(t);
        q.post();
    }
    // Two inserts are held in the cache while the table stays untouched.
    EXPECT_EQ(q.changeCount(), 2);
    EXPECT_TRUE(db.titles("COD_EMPR = 3").isEmpty());

    // inside the caller's transaction the changes stay pending until commitUpdates
    db.conn.startTransaction();
    EXPECT_EQ(q.applyUpdates(-1), 0);
    db.conn.rollback();
    // The rollback leaves both changes in the cache, so nothing is lost.
    EXPECT_EQ(q.changeCount(), 2);
    EXPECT_TRUE(db.titles("COD_EMPR = 3").isEmpty());

    // With no transaction of the caller open, applying writes both rows and empties the cache.
    EXPECT_EQ(q.applyUpdates(-1), 0);
    EXPECT_EQ(q.changeCount(), 0);
    EXPECT_EQ(db.titles("COD_EMPR = 3"), QStringList({"a", "b"}));
}
