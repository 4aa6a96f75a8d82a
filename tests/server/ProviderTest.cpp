// Providers of the stand-in server: fetch, apply and execute.
#include "RoundTrip.h"
#include "ServerFixture.h"
#include "lib/ClientConnection.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/ApplyErrors.h"

#include "platform/core/Exceptions.h"

#include <QSqlQuery>

using namespace brisel;
using namespace brisel::test;

// Helpers that build a one-field modification and read a trimmed text cell by field name.
class ProviderTest : public ServerTest {
protected:
    // Returns a Modify change whose original is the fetched row and whose current differs only at
    // `field`. The bit array starts all clear at the row's width and gets one bit set, so only
    // that column is marked changed, while the original values still travel with the change.
    static RowChange modify(const QVariantList &row, int field, const QVariant &value)
    {
        RowChange c;
        c.kind = UpdateKind::Modify;
        c.original = row;
        c.current = row;
        c.current[field] = value;
        c.changed = QBitArray(int(row.size()));
        c.changed.setBit(field);
        return c;
    }

    // Finds the column through indexOf and trims it, because fixed-width columns come back padded
    // with blanks.
    static QString text(const Packet &p, int row, const char *field) { return p.rows.at(row).at(p.indexOf(QString::fromLatin1(field))).toString().trimmed(); }
};
BRISEL_BOTH_ENGINES(ProviderTest);

TEST_P(ProviderTest, TemporalRoundTripKeepsEveryType)
{
    auto srv = loggedIn();
    typeRoundTrip(*srv, *db);
}

TEST_P(ProviderTest, MetadataComesFromTheCatalogue)
{
    auto srv = loggedIn();
    // The text is lower-case, but the field names come back upper-case; the aliases ini and N come
    // back as INI and N.
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"),
                                QStringLiteral("select u.cod_usua, u.cod_empr, e.nom_empr, UPPER(e.ini_empr) as ini, COUNT(*) OVER () AS N\n"
                                               "from gn_uempr u join gn_empre e on e.cod_empr = u.cod_empr order by u.cod_empr"),
                                {});
    ASSERT_EQ(p.fields.size(), 5);
    struct Want {
        const char *name;
        FieldType type;
        bool key;
        bool readOnly;
        const char *origin;
    };
    // Columns of GN_UEMPR keep their key flags and stay editable. The joined GN_EMPRE column is
    // read-only, with its origin still named. Both expressions are read-only with an empty origin,
    // and the window count is typed LargeInt.
    const Want want[] = {{"COD_USUA", FieldType::String, true, false, "GN_UEMPR.COD_USUA"},
                         {"COD_EMPR", FieldType::SmallInt, true, false, "GN_UEMPR.COD_EMPR"},
                         {"NOM_EMPR", FieldType::FixedChar, false, true, "GN_EMPRE.NOM_EMPR"},
                         {"INI", FieldType::String, false, true, ""},
                         {"N", FieldType::LargeInt, false, true, ""}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.fields.at(i).name, QString::fromLatin1(want[i].name));
        EXPECT_EQ(p.fields.at(i).type, want[i].type) << want[i].name;
        EXPECT_EQ(p.fields.at(i).key, want[i].key) << want[i].name;
        EXPECT_EQ(p.fields.at(i).readOnly, want[i].readOnly) << want[i].name;
        EXPECT_EQ(p.fields.at(i).origin, QString::fromLatin1(want[i].origin)) << want[i].name;
    }
    // The demo user's companies: 0 (no single company), 1, 2 and 3.
    ASSERT_EQ(p.rows.size(), 4);
    // A SmallInt column arrives as a QVariant of type Short, not as a wider integer.
    EXPECT_EQ(p.rows.at(1).at(1).metaType().id(), QMetaType::Short);
    EXPECT_EQ(p.rows.at(1).at(3).toString(), QStringLiteral("DEMO"));
    // COUNT(*) OVER () repeats the total row count, 4, on every row.
    EXPECT_EQ(p.rows.at(1).at(4).toLongLong(), 4);
    // The declared width of NOM_EMPR is reported as the field size.
    EXPECT_EQ(p.fields.at(2).size, 80);
}

TEST_P(ProviderTest, RepeatedFetchesKeepEachTargetsFlagsAndSeeAddedColumns)
{
    auto srv = loggedIn();
    const QString sql = QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1");
    // Two rounds, so a second fetch of the same text must not reuse the flags worked out for the
    // other provider.
    for (int round = 0; round < 2; ++round) {
        const Packet own = srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});
        EXPECT_TRUE(own.fields.at(0).key);
        EXPECT_FALSE(own.fields.at(1).readOnly);
        // the same text through a provider of another table: its columns are not that table's
        const Packet other = srv->fetch(QStringLiteral("DtsPGnNotas"), sql, {});
        // Through DtsPGnNotas the GN_EMPRE key is not a key and the name column is read-only.
        EXPECT_FALSE(other.fields.at(0).key);
        EXPECT_TRUE(other.fields.at(1).readOnly);
    }

    // The table is created on a separate connection, outside the session that fetches.
    QSqlDatabase c = db->openConnection();
    QSqlQuery q(c);
    server::runStatement(q, QStringLiteral("CREATE TABLE PR_AGREG (COD_AGRE INTEGER NOT NULL PRIMARY KEY)"));
    server::runStatement(q, QStringLiteral("INSERT INTO PR_AGREG VALUES (1)"));
    const QString all = QStringLiteral("SELECT * FROM PR_AGREG");
    // The first fetch of this text sees the single column.
    EXPECT_EQ(srv->fetch(QStringLiteral("DtsPTemporal"), all, {}).fields.size(), 1);
    // a column added by another connection shows in the next fetch of the same text
    server::runStatement(q, QStringLiteral("ALTER TABLE PR_AGREG ADD COLUMN NOM_AGRE VARCHAR(20)"));
    // The query is finished before its connection is closed, and only then does the next fetch
    // run.
    q.finish();
    server::ServerDatabase::closeConnection(c);
    const Packet after = srv->fetch(QStringLiteral("DtsPTemporal"), all, {});
    ASSERT_EQ(after.fields.size(), 2);
    EXPECT_EQ(after.fields.at(1).name, QStringLiteral("NOM_AGRE"));
    EXPECT_EQ(after.fields.at(1).type, FieldType::String);
    EXPECT_TRUE(after.fields.at(0).key);

    // as many columns as before, another one in place of the last
    c = db->openConnection();
    QSqlQuery q2(c);
    // The column count stays at two, so only the new name and type show that the last column was
    // replaced.
    server::runStatement(q2, QStringLiteral("ALTER TABLE PR_AGREG DROP COLUMN NOM_AGRE"));
    server::runStatement(q2, QStringLiteral("ALTER TABLE PR_AGREG ADD COLUMN FEC_AGRE DATE"));
    q2.finish();
    server::ServerDatabase::closeConnection(c);
    const Packet replaced = srv->fetch(QStringLiteral("DtsPTemporal"), all, {});
    ASSERT_EQ(replaced.fields.size(), 2);
    EXPECT_EQ(replaced.fields.at(1).name, QStringLiteral("FEC_AGRE"));
    // The replacement is re-read with its own type, Date, rather than the String of the column it
    // replaced.
    EXPECT_EQ(replaced.fields.at(1).type, FieldType::Date);
}

TEST_P(ProviderTest, ConcurrentEditOfTheSameFieldBecomesAReconcileError)
{
    auto first = loggedIn();
    auto second = loggedIn();
    const QString sql = QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
    const Params params{{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, short16(1)}};
    // Both sessions read the same row before either writes, so b holds values that the first apply
    // makes stale.
    const Packet a = first->fetch(QStringLiteral("DtsGnEmpre"), sql, params);
    const Packet b = second->fetch(QStringLiteral("DtsGnEmpre"), sql, params);
    const int nom = a.indexOf(QStringLiteral("NOM_EMPR"));
    const int dir = a.indexOf(QStringLiteral("DIR_EMPR"));

    ApplyResult r = first->apply(QStringLiteral("DtsGnEmpre"), sql, Delta{a.fields, {modify(a.rows.at(0), nom, QStringLiteral("PRIMERO"))}}, -1);
    ASSERT_TRUE(r.errors.isEmpty());

    const Delta late{b.fields, {modify(b.rows.at(0), nom, QStringLiteral("SEGUNDO"))}};
    // The second session changes NOM_EMPR starting from values the first session already replaced.
    // The result is one error for change 0, coded ApplyRecordChanged, and the first session's
    // value stays.
    r = second->apply(QStringLiteral("DtsGnEmpre"), sql, late, -1);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors.at(0).changeIndex, 0);
    EXPECT_EQ(r.errors.at(0).errorCode, server::ApplyRecordChanged);
    EXPECT_EQ(r.errors.at(0).message, QStringLiteral("El registro fue modificado o eliminado por otro usuario."));
    EXPECT_EQ(text(first->fetch(QStringLiteral("DtsGnEmpre"), sql, params), 0, "NOM_EMPR"), QStringLiteral("PRIMERO"));

    // A change of another field from the same stale row keeps both edits.
    r = second->apply(QStringLiteral("DtsGnEmpre"), sql, Delta{b.fields, {modify(b.rows.at(0), dir, QStringLiteral("OTRA DIRECCIÓN"))}}, -1);
    ASSERT_TRUE(r.errors.isEmpty());
    // The fetch shows the first session's name and the second session's address together.
    const Packet now = first->fetch(QStringLiteral("DtsGnEmpre"), sql, params);
    EXPECT_EQ(text(now, 0, "NOM_EMPR"), QStringLiteral("PRIMERO"));
    EXPECT_EQ(text(now, 0, "DIR_EMPR"), QStringLiteral("OTRA DIRECCIÓN"));

    // A row deleted meanwhile is a reconcile error too, told as such and with no current record.
    RowChange del;
    del.kind = UpdateKind::Delete;
    del.original = a.rows.at(0);
    // The key is set to company 77, which no row has, so the delete finds nothing to remove and
    // reports ApplyErrorRecordGone.
    del.original[0] = short16(77);
    r = first->apply(QStringLiteral("DtsGnEmpre"), sql, Delta{a.fields, {del}}, -1);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors.at(0).errorCode, ApplyErrorRecordGone);
    EXPECT_EQ(r.errors.at(0).message, QStringLiteral("El registro fue eliminado por otro usuario."));
    // No numbers are assigned for a change that failed.
    EXPECT_TRUE(r.assigned.isEmpty());
}

TEST_P(ProviderTest, MaxErrorsDecidesBetweenPartialApplyAndRollback)
{
    auto srv = loggedIn();
    const QString sql = QStringLiteral("SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE ORDER BY COD_PAIS");
    const Packet p = srv->fetch(QStringLiteral("DtsPGnPaise"), sql, {});
    ASSERT_EQ(p.rows.size(), 2);
    RowChange good = modify(p.rows.at(0), 1, QStringLiteral("NUEVO"));
    RowChange duplicate;
    duplicate.kind = UpdateKind::Insert;
    // COD_PAIS 2 already exists as the second fetched row, so this insert breaks the key.
    duplicate.current = {short16(2), QStringLiteral("REPETIDO")};
    duplicate.changed = QBitArray(2, true);
    const Delta delta{p.fields, {good, duplicate}};

    // With MaxErrors 0 the first error rolls the whole delta back, the valid change at index 0
    // included, and the error points at index 1.
    ApplyResult r = srv->apply(QStringLiteral("DtsPGnPaise"), sql, delta, 0);
    EXPECT_TRUE(r.rolledBack);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors.at(0).changeIndex, 1);
    EXPECT_EQ(r.errors.at(0).errorCode, server::ApplyEngineError);
    // the clerk reads the server's own words, on either engine
    EXPECT_EQ(r.errors.at(0).message, server::duplicateKeyMessage());
    EXPECT_EQ(text(srv->fetch(QStringLiteral("DtsPGnPaise"), sql, {}), 0, "NOM_PAIS"), QStringLiteral("COLOMBIA"));

    // With MaxErrors -1 the same delta keeps the valid change and reports the duplicate without
    // rolling back.
    r = srv->apply(QStringLiteral("DtsPGnPaise"), sql, delta, -1);
    EXPECT_FALSE(r.rolledBack);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(text(srv->fetch(QStringLiteral("DtsPGnPaise"), sql, {}), 0, "NOM_PAIS"), QStringLiteral("NUEVO"));
}

TEST_P(ProviderTest, StatementsAreCheckedBeforeTheyRun)
{
    auto srv = loggedIn();
    struct Case {
        const char *provider;
        const char *sql;
        bool fetch;
    };
    // Each case must throw DatabaseError: several statements in one text, a non-query through
    // fetch, a name with no bound value, an unknown provider, a query through execute, ATTACH and
    // SET statements, and an unclosed quote.
    const Case refused[] = {
        {"DtsPTemporal", "SELECT * FROM GN_EMPRE; DELETE FROM GN_EMPRE", true},
        {"DtsPTemporal", "DELETE FROM GN_EMPRE", true},
        {"DtsPTemporal", "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :FALTA", true},
        {"DtsPNoExiste", "SELECT * FROM GN_EMPRE", true},
        {"DtsPTemporal", "SELECT * FROM GN_EMPRE", false},
        {"DtsPTemporal", "DELETE FROM GN_EMPRE; DELETE FROM GN_USUAR", false},
        {"DtsPTemporal", "ATTACH DATABASE '/tmp/x.db' AS x", false},
        {"DtsPTemporal", "SET search_path TO public", false},
        {"DtsPTemporal", "SELECT 'sin cerrar FROM GN_EMPRE", true},
    };
    for (const Case &c : refused) {
        if (c.fetch)
            EXPECT_THROW(srv->fetch(QString::fromLatin1(c.provider), QString::fromLatin1(c.sql), {}), DatabaseError) << c.sql;
        else
            EXPECT_THROW(srv->execute(QString::fromLatin1(c.provider), QString::fromLatin1(c.sql), {}), DatabaseError) << c.sql;
    }
    // A query that is no query says which: a misspelt first word is not read as "no rows".
    const struct {
        const char *sql;
        const char *said;
    } queries[] = {
        {"SELEC * FROM GN_EMPRE", "Sentencia SQL no válida: \"SELEC\" no es una instrucción SQL; una consulta empieza por SELECT."},
        {"DELETE FROM GN_EMPRE", "La sentencia no devuelve registros."},
    };
    for (const auto &q : queries) {
        try {
            srv->fetch(QStringLiteral("DtsPTemporal"), QString::fromLatin1(q.sql), {});
            // Reached only if fetch returned normally, which counts as a failure here.
            ADD_FAILURE() << q.sql;
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(q.said)) << q.sql;
        }
    }
    // With empty SQL a provider reads its own table: four companies and one user in the seed.
    EXPECT_EQ(srv->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);
    EXPECT_EQ(srv->fetch(QStringLiteral("DtsPGnUsuar"), {}, {}).rows.size(), 1);

    // A trailing ";" and comments are fine; a "?" in a comment is no placeholder.
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"),
                                QStringLiteral("SELECT COD_EMPR /* ? */ FROM GN_EMPRE -- ¿cuál?\nWHERE COD_EMPR = :C;"),
                                {{QStringLiteral("C"), FieldType::SmallInt, short16(2)}});
    // Only company 2 matches, so the ";" and both comments were accepted and :C was bound.
    ASSERT_EQ(p.rows.size(), 1);
    EXPECT_EQ(p.rows.at(0).at(0).toInt(), 2);

    // :C occurs twice yet binds one value; the WHERE matches every company, so execute returns 4
    // changed rows.
    EXPECT_EQ(srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_EMPRE SET TEL_EMPR = :T WHERE COD_EMPR <> :C OR COD_EMPR = :C"),
                           {{QStringLiteral("T"), FieldType::String, QStringLiteral("555")}, {QStringLiteral("C"), FieldType::SmallInt, short16(1)}}),
              4);
}

// What one engine would take and the other refuse is refused alike: a text longer than its column
// (trailing blanks aside); a statement too long for the engine says so; dollar quoting is one string.
TEST_P(ProviderTest, LengthsAndQuotingAsBothEnginesSeeThem)
{
    auto srv = loggedIn();
    const QString sql = QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = 2");
    const Packet p = srv->fetch(QStringLiteral("DtsGnEmpre"), sql, {});
    const int nom = p.indexOf(QStringLiteral("NOM_EMPR"));
    const int size = p.fields.at(nom).size;
    ASSERT_GT(size, 0);
    // A thousand copies of Ñ exceed the column. The message names the field, the 1000 characters
    // and the width, and the following fetch still shows the old name.
    ApplyResult r = srv->apply(QStringLiteral("DtsGnEmpre"), sql, Delta{p.fields, {modify(p.rows.at(0), nom, QString(1000, u'Ñ'))}}, -1);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors.at(0).message, QStringLiteral("El valor de NOM_EMPR tiene 1000 caracteres y la columna admite %1.").arg(size));
    EXPECT_EQ(text(srv->fetch(QStringLiteral("DtsGnEmpre"), sql, {}), 0, "NOM_EMPR"), QStringLiteral("COMPAÑÍA DE PRUEBAS LTDA."));
    // Exactly `size` characters plus 50 blanks is accepted, because trailing blanks are not
    // counted.
    r = srv->apply(QStringLiteral("DtsGnEmpre"), sql, Delta{p.fields, {modify(p.rows.at(0), nom, QString(size, u'ü') + QString(50, u' '))}}, -1);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.value(0).message.toStdString();

    if (GetParam() == server::Engine::Sqlite) {
        // A statement of over eight million characters; on SQLite the fetch must fail with a size
        // message rather than run.
        const QString huge = QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE NOM_EMPR = '%1'").arg(QString(8500000, u'x'));
        try {
            srv->fetch(QStringLiteral("DtsPTemporal"), huge, {});
            ADD_FAILURE() << "an over-long statement ran";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("La sentencia SQL supera el tamaño máximo"))) << e.message().toStdString();
        }
    } else {
        // Inside dollar quoting, the ";" and the apostrophe belong to the strings: neither ends
        // the statement nor opens a quote.
        const Packet d = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT $$;$$ AS A, $t$ it's; $t$ AS B"), {});
        EXPECT_EQ(d.rows.value(0).value(0).toString(), QStringLiteral(";"));
        EXPECT_EQ(d.rows.value(0).value(1).toString(), QStringLiteral(" it's; "));
    }
}

TEST_P(ProviderTest, CountersAreNumberedByTheServer)
{
    auto srv = loggedIn();
    adminExec(*db, QStringLiteral("CREATE TABLE T_CONTA (COD_EMPR SMALLINT NOT NULL, NUM_DOCU INTEGER NOT NULL, DES_DOCU VARCHAR(20), "
                                  "PRIMARY KEY (COD_EMPR, NUM_DOCU))"));
    // Registers NUM_DOCU as numbered by the server, with a separate series for each COD_EMPR.
    server::registerCounter({QStringLiteral("T_CONTA"), QStringLiteral("NUM_DOCU"), {QStringLiteral("COD_EMPR")}});
    const QString sql = QStringLiteral("SELECT * FROM T_CONTA");
    const Packet empty = srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});

    const auto insert = [](int company, const QVariant &number, const char *text) {
        RowChange c;
        c.kind = UpdateKind::Insert;
        c.current = {short16(company), number, QString::fromLatin1(text)};
        c.changed = QBitArray(3, true);
        return c;
    };
    // Changes 0 and 1 ask company 1 for numbers with 0 and with null. Change 2 asks company 2 with
    // 0. Change 3 proposes 50 for company 1.
    Delta delta{empty.fields, {insert(1, 0, "a"), insert(1, QVariant(), "b"), insert(2, 0, "c"), insert(1, 50, "dado")}};
    ApplyResult r = srv->apply(QStringLiteral("DtsPTemporal"), sql, delta, -1);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    // Only three changes appear in assigned: 0 gets 1, 1 gets 2, and 2 gets 1 in its own company's
    // series. The proposed 50 is kept and not reported.
    ASSERT_EQ(r.assigned.size(), 3);
    const QList<QPair<int, int>> want{{0, 1}, {1, 2}, {2, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.assigned.at(i).first, want.at(i).first);
        const QVariant v = r.assigned.at(i).second.value(QStringLiteral("NUM_DOCU"));
        // Assigned numbers come back as int.
        EXPECT_EQ(v.metaType().id(), QMetaType::Int);
        EXPECT_EQ(v.toInt(), want.at(i).second);
    }
    r = srv->apply(QStringLiteral("DtsPTemporal"), sql, Delta{empty.fields, {insert(1, 0, "e")}}, -1);
    ASSERT_EQ(r.assigned.size(), 1);
    // The next number for company 1 is one above the highest stored, 50, so it is 51.
    EXPECT_EQ(r.assigned.at(0).second.value(QStringLiteral("NUM_DOCU")).toInt(), 51);
}

// A text longer than its column is refused on every road that writes a client's row: her own INSERT
// and UPDATE sent through EjecutarSQL (the engine's refusal: on SQLite the server's triggers, on
// PostgreSQL the type itself) and the apply (the server's check, which tells the length). Lengths are
// characters, not bytes; blanks past the length do not count.
TEST_P(ProviderTest, TextLongerThanItsColumnIsRefusedOnEveryRoad)
{
    // On the EjecutarSQL road the refusal text differs by engine.
    const bool sqlite = GetParam() == server::Engine::Sqlite;
    auto srv = loggedIn();
    struct Case {
        const char *what;
        const char *column;
        int limit;
        QString value;
        bool accepted;
    };
    // Ñ counts as one character even though it takes more than one byte. INI_EMPR is fixed width
    // with a limit of 10.
    const Case cases[] = {
        {"at the limit", "DIR_EMPR", 100, QString(100, u'x'), true},
        {"multibyte at the limit", "DIR_EMPR", 100, QString(100, u'Ñ'), true},
        {"blanks past the limit", "DIR_EMPR", 100, QString(99, u'x') + QStringLiteral("Ñ     "), true},
        {"one over, multibyte", "DIR_EMPR", 100, QString(101, u'Ñ'), false},
        {"a thousand", "DIR_EMPR", 100, QString(1000, u'x'), false},
        {"fixed width at the limit", "INI_EMPR", 10, QStringLiteral("ÑÑÑÑÑÑÑÑÑÑ"), true},
        {"fixed width one over", "INI_EMPR", 10, QStringLiteral("ÑÑÑÑÑÑÑÑÑÑÑ"), false},
    };
    enum class Road { SqlInsert, SqlUpdate, ApplyInsert, ApplyUpdate };
    const QString select = QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
    const auto fetchCompany = [&](int company) {
        return srv->fetch(QStringLiteral("DtsGnEmpre"), select, {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, short16(company)}});
    };
    // Each insert case takes the next code from 101 up, so each writes a new company; update cases
    // all edit company 2.
    int company = 100;
    for (Road road : {Road::SqlInsert, Road::SqlUpdate, Road::ApplyInsert, Road::ApplyUpdate}) {
        const bool insert = road == Road::SqlInsert || road == Road::ApplyInsert;
        const bool apply = road == Road::ApplyInsert || road == Road::ApplyUpdate;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(apply ? "apply " : "EjecutarSQL ") + (insert ? "insert, " : "update, ") + c.what);
            const QString column = QString::fromLatin1(c.column);
            const int target = insert ? ++company : 2;
            const Packet before = fetchCompany(target);
            QString message;
            if (!apply) {
                const QString sql = insert ? QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, %1) VALUES (:C, :V)").arg(column)
                                           : QStringLiteral("UPDATE GN_EMPRE SET %1 = :V WHERE COD_EMPR = :C").arg(column);
                // Values follow the order in which names first appear: :C then :V for the INSERT,
                // :V then :C for the UPDATE.
                QVariantList args{insert ? QVariantList{sql, target, c.value} : QVariantList{sql, c.value, target}, QVariantList(), QString()};
                if (srv->call(QStringLiteral("EjecutarSQL"), args).toInt() != 0)
                    message = args.at(2).toString();
            } else {
                const int n = int(before.fields.size());
                RowChange change;
                if (insert) {
                    change.kind = UpdateKind::Insert;
                    // The inserted row is null except for the key and the tested column, and only
                    // those two bits are set in changed.
                    change.current = QVariantList(n);
                    change.current[before.indexOf(QStringLiteral("COD_EMPR"))] = short16(target);
                    change.current[before.indexOf(column)] = c.value;
                    change.changed = QBitArray(n);
                    change.changed.setBit(before.indexOf(QStringLiteral("COD_EMPR")));
                    change.changed.setBit(before.indexOf(column));
                } else {
                    change = modify(before.rows.at(0), before.indexOf(column), c.value);
                }
                const ApplyResult r = srv->apply(QStringLiteral("DtsGnEmpre"), select, Delta{before.fields, {change}}, -1);
                if (!r.errors.isEmpty())
                    message = r.errors.at(0).message;
            }
            const Packet after = fetchCompany(target);
            if (c.accepted) {
                EXPECT_EQ(message, QString());
                ASSERT_EQ(after.rows.size(), 1);
                // Compared trimmed because text() trims; in the blanks case the stored value
                // matches the value without its trailing blanks.
                EXPECT_EQ(text(after, 0, c.column), c.value.trimmed());
                continue;
            }
            // Refused, and the row as it was.
            ASSERT_EQ(after.rows.size(), before.rows.size());
            if (!before.rows.isEmpty()) {
                EXPECT_EQ(text(after, 0, c.column), text(before, 0, c.column));
            }
            // QString size counts UTF-16 units, so each Ñ counts as one character.
            const qsizetype characters = c.value.size();
            // The apply's message carries the real length. On SQLite the trigger's message is
            // expected with -1 in its place. On PostgreSQL only the limit in parentheses is
            // checked, e.g. "(100)".
            if (apply)
                EXPECT_EQ(message, server::textTooLongMessage(column, characters, c.limit));
            else if (sqlite)
                EXPECT_EQ(message, server::textTooLongMessage(column, -1, c.limit));
            else
                EXPECT_TRUE(message.contains(QStringLiteral("(%1)").arg(c.limit))) << message.toStdString();
        }
    }
}

// A NUL character inside a text would hide what follows it from a length count, or cut the text on its
// way to the engine: such a text is refused on every road, and the row stays as it was.
TEST_P(ProviderTest, ATextHoldingANulIsRefusedNeverCut)
{
    auto srv = loggedIn();
    const QString select = QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = 2");
    const Packet before = srv->fetch(QStringLiteral("DtsGnEmpre"), select, {});
    const int column = before.indexOf(QStringLiteral("INI_EMPR"));
    // Two texts holding a NUL. The first has 5002 characters, far over the 10 that INI_EMPR takes;
    // the second has 3, which would fit. Both must be refused, so the NUL alone decides.
    for (const QString &value : {QStringLiteral("A") + QChar(0) + QString(5000, u'B'), QStringLiteral("A") + QChar(0) + QStringLiteral("B")}) {
        SCOPED_TRACE(value.size());
        QVariantList args{QVariantList{QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = :V WHERE COD_EMPR = 2"), value}, QVariantList(), QString()};
        // EjecutarSQL refuses with status 1 and an error text.
        EXPECT_EQ(srv->call(QStringLiteral("EjecutarSQL"), args).toInt(), 1);
        EXPECT_FALSE(args.at(2).toString().isEmpty());
        const ApplyResult r = srv->apply(QStringLiteral("DtsGnEmpre"), select, Delta{before.fields, {modify(before.rows.at(0), column, value)}}, -1);
        // The apply reports one error for the same value.
        EXPECT_EQ(r.errors.size(), 1);
        // After both roads the column still holds the value it had before.
        EXPECT_EQ(text(srv->fetch(QStringLiteral("DtsGnEmpre"), select, {}), 0, "INI_EMPR"), text(before, 0, "INI_EMPR"));
    }
}
