// The notes tables: the server numbers every new note of a form above what the form's notes and
// employee rows hold, whoever inserts it and whatever number the client proposed.
#include "ServerFixture.h"
#include "lib/Schema.h"
#include "platform/core/Exceptions.h"

#include <QBitArray>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

using namespace brisel;

namespace {

class NotesTablesTest : public test::ServerTest {
protected:
    static const QString &notasSql()
    {
        static const QString s = QStringLiteral("SELECT FOR_NOTA, RMT_NOTA, TEM_NOTA, USU_NOTA FROM GN_NOTAS");
        return s;
    }

    /// Inserts one note through `provider` with `proposed` as its number; returns the number the
    /// server gave (0 when none was reported) and fails the test on a refused row.
    static int insertNote(server::EmbeddedServer &srv, const QString &provider, const QString &form, const QVariant &proposed,
                          const QString &topic = QStringLiteral("tema"))
    {
        const Packet empty = srv.fetch(provider, notasSql() + QStringLiteral(" WHERE 1 = 0"), {});
        RowChange c;
        c.kind = UpdateKind::Insert;
        c.current = {form, proposed, topic, QStringLiteral("DEMO")};
        c.changed = QBitArray(4, true);
        const ApplyResult r = srv.apply(provider, notasSql(), Delta{empty.fields, {c}}, -1);
        EXPECT_TRUE(r.errors.isEmpty()) << (r.errors.isEmpty() ? std::string() : r.errors.first().message.toStdString());
        if (r.assigned.isEmpty())
            return 0;
        const QVariant v = r.assigned.first().second.value(QStringLiteral("RMT_NOTA"));
        EXPECT_EQ(v.metaType().id(), QMetaType::Int);
        return v.toInt();
    }

    static QList<int> storedNumbers(server::EmbeddedServer &srv, const QString &form)
    {
        const Packet p = srv.fetch(QStringLiteral("DtsPTemporal"),
                                   QStringLiteral("SELECT RMT_NOTA FROM GN_NOTAS WHERE RTRIM(FOR_NOTA) = :F ORDER BY RMT_NOTA"),
                                   {{QStringLiteral("F"), FieldType::String, form}});
        QList<int> out;
        for (const QVariantList &row : p.rows)
            out << row.at(0).toInt();
        return out;
    }
};

TEST_P(NotesTablesTest, ProvidersOfTheNotesTablesExist)
{
    auto srv = loggedIn();
    for (const char *name : {"DtsPGnNotas", "DtsPGnConot", "DtsPGnNfile"}) {
        const Packet p = srv->fetch(QString::fromLatin1(name), {}, {});
        EXPECT_TRUE(p.rows.isEmpty()) << name;
        EXPECT_FALSE(p.fields.isEmpty()) << name;
    }
}

TEST_P(NotesTablesTest, EveryInsertIsNumberedPerFormWhateverTheClientProposed)
{
    auto a = loggedIn();
    auto b = loggedIn();
    // Both clients read an empty form and propose 1; so does the change log with its 0.
    EXPECT_EQ(insertNote(*a, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 1), 1);
    EXPECT_EQ(insertNote(*b, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 1), 2);
    EXPECT_EQ(insertNote(*a, QStringLiteral("DtsPTemporal"), QStringLiteral("FrmEmple"), 0), 3);
    EXPECT_EQ(insertNote(*b, QStringLiteral("DtsPTemporal"), QStringLiteral("FrmEmple"), QVariant()), 4);
    // A proposal above the series does not leave a gap either.
    EXPECT_EQ(insertNote(*a, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 40), 5);
    // The same form typed in another case, or padded, shares the series; another form has its own,
    // and a "_" in a name is no wildcard.
    EXPECT_EQ(insertNote(*a, QStringLiteral("DtsPGnNotas"), QStringLiteral("FRMEMPLE  "), 1), 6);
    EXPECT_EQ(insertNote(*a, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmpl_"), 7), 1);
    EXPECT_EQ(insertNote(*a, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmOtra"), 9), 1);
    EXPECT_EQ(storedNumbers(*a, QStringLiteral("FrmEmple")), (QList<int>{1, 2, 3, 4, 5}));
}

TEST_P(NotesTablesTest, ANewNoteNeverTakesTheNumberOfEmployeesADeletedNoteLeft)
{
    auto srv = loggedIn();
    EXPECT_EQ(insertNote(*srv, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 1), 1);
    EXPECT_EQ(insertNote(*srv, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 2), 2);
    // Note 2 had employees; deleting it leaves them.
    srv->execute(QStringLiteral("DtsPTemporal"),
                 QStringLiteral("INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('FRMEMPLE', 2, 1, 1001)"), {});
    srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("DELETE FROM GN_NOTAS WHERE RMT_NOTA = 2"), {});
    EXPECT_EQ(insertNote(*srv, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 2), 3);
    // Employee rows of another form do not count.
    srv->execute(QStringLiteral("DtsPTemporal"),
                 QStringLiteral("INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('FrmOtra', 90, 1, 1001)"), {});
    EXPECT_EQ(insertNote(*srv, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmEmple"), 4), 4);
}

TEST_P(NotesTablesTest, TwoClientsSavingAFormsFirstNoteAtOnceBothKeepTheirs)
{
    // On SQLite the race needs a database file: the shared in-memory one refuses a second writer
    // outright instead of letting it wait.
    QTemporaryDir dir;
    if (GetParam() == server::Engine::Sqlite) {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        db = server::ServerDatabase::open(dir.filePath(QStringLiteral("notas.db")), options);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), QString::fromLatin1(test::kDemoPassword));
    }
    auto a = loggedIn();
    auto b = loggedIn();
    std::atomic<int> ready{0};
    int got[2] = {0, 0};
    QString errors[2];
    const auto save = [&](int i, server::EmbeddedServer &srv) {
        ++ready;
        while (ready.load() < 2)
            QThread::yieldCurrentThread();
        for (int k = 0; k < 5; ++k) {
            try {
                got[i] = insertNote(srv, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmCarrera"), 1);
            } catch (const Exception &e) {
                errors[i] = e.message();
            }
        }
    };
    std::unique_ptr<QThread> ta(QThread::create([&] { save(0, *a); }));
    std::unique_ptr<QThread> tb(QThread::create([&] { save(1, *b); }));
    ta->start();
    tb->start();
    ta->wait();
    tb->wait();
    EXPECT_TRUE(errors[0].isEmpty()) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].isEmpty()) << errors[1].toStdString();
    QList<int> want;
    for (int i = 1; i <= 10; ++i)
        want << i;
    EXPECT_EQ(storedNumbers(*a, QStringLiteral("FrmCarrera")), want);
}

// A database made by a build whose notes and error-log tables kept user codes in 8 characters:
// opening it widens those columns to the user code's width, with every row kept.
TEST_P(NotesTablesTest, OlderNarrowUserColumnsAreWidenedWithTheirRowsKept)
{
    {
        QSqlDatabase admin = db->openConnection();
        QSqlQuery q(admin);
        server::runStatement(q, QStringLiteral("DROP TABLE GN_NOTAS"));
        server::runStatement(q, QStringLiteral("CREATE TABLE GN_NOTAS (FOR_NOTA CHAR(20) NOT NULL, RMT_NOTA INTEGER NOT NULL, "
                                               "TEM_NOTA CHAR(50), USU_NOTA CHAR(8), USU_ALTE CHAR(8), ACT_USUA CHAR(8), "
                                               "PRIMARY KEY (FOR_NOTA, RMT_NOTA))"));
        server::runStatement(q, QStringLiteral("INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, TEM_NOTA, USU_NOTA) VALUES ('FrmVieja', 3, 'vieja', 'DEMO')"));
        server::runStatement(q, QStringLiteral("DROP TABLE GN_DLOGE"));
        server::runStatement(q, QStringLiteral("CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8), COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, "
                                               "COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL, RMT_ERRO INTEGER PRIMARY KEY, TXT_ERRO TEXT)"));
        server::runStatement(q, QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, TXT_ERRO) VALUES (1, 7, 'DEMO', 'NMPRUEBA', 1, 'uno')"));
        if (GetParam() == server::Engine::Sqlite)
            server::runStatement(q, QStringLiteral("PRAGMA user_version = 2"));
        q.finish();
        server::ServerDatabase::closeConnection(admin);
    }
    db->createSchema();
    db->createSchema(); // a second opening finds nothing left to do

    auto srv = loggedIn();
    for (const char *table : {"GN_NOTAS", "GN_DLOGE"}) {
        const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(table)), {});
        ASSERT_EQ(p.rows.size(), 1) << table;
        for (const FieldMeta &f : p.fields) {
            const QString n = f.name.toUpper();
            if (n == QLatin1String("USU_NOTA") || n == QLatin1String("USU_ALTE") || n == QLatin1String("ACT_USUA") || n == QLatin1String("COD_USUA")) {
                EXPECT_EQ(f.size, 30) << table << " " << n.toStdString();
            }
        }
    }
    EXPECT_EQ(insertNote(*srv, QStringLiteral("DtsPGnNotas"), QStringLiteral("FrmVieja"), 1), 4); // numbered above the kept row
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE RMT_NOTA = 3 AND RTRIM(USU_NOTA) = 'DEMO'"), {});
    EXPECT_EQ(p.rows.value(0).value(0).toInt(), 1);
}

BRISEL_BOTH_ENGINES(NotesTablesTest);

} // namespace
