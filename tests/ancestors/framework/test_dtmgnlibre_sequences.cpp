// The shared data module's counter, the clean-up of a run and the political division, against the
// stand-in server and a direct connection to the same database: SQLite on a temporary file, and
// PostgreSQL when a cluster is given.
#include "ancestors/framework/datamodule/DtmGnLibre.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDatabase.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/RemoteConnection.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>

using namespace brisel;

namespace {


/// Passes every call on, counting fetches per command text and recording the late-bound calls; a
/// call whose statement contains `refuseText` is answered as the server answers a failed statement.
class Recorder : public AppServer {
public:
    explicit Recorder(AppServerPtr inner) : m_inner(std::move(inner)) {}
    // Counts by command text before passing the call on, so a fetch that fails is still counted.
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        ++fetches[c];
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override { return m_inner->apply(p, c, d, m); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    // Records every call, refused or not, with its method and first argument list. A statement
    // containing refuseText gets the error text in args[2] and result 1. Otherwise a preset answer
    // goes into args[1] with result 0, and failing both the inner server answers.
    QVariant call(const QString &m, QVariantList &args) override
    {
        calls << std::make_pair(m, args.value(0).toList());
        if (!refuseText.isEmpty() && args.value(0).toList().value(0).toString().contains(refuseText)) {
            args[2] = QStringLiteral("tabla bloqueada");
            return 1;
        }
        if (answer) {
            args[1] = *answer;
            return 0;
        }
        return m_inner->call(m, args);
    }

    QHash<QString, int> fetches;
    QList<std::pair<QString, QVariantList>> calls;
    QString refuseText;
    std::optional<QVariantList> answer;

private:
    AppServerPtr m_inner;
};

// Returns the same server to every caller and always reports itself connected, so the module's
// remote calls reach the Recorder.
class FixedConnection : public RemoteConnection {
public:
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

class SequenceWorld : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // false runs on a SQLite file in the temporary folder. true runs on a PostgreSQL schema
        // with a random name in the cluster given by BRISEL_PG_CONNINFO, and the test is skipped
        // when that variable is empty.
        const bool pg = GetParam();
        if (pg && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        location = dir.filePath(QStringLiteral("seq.db"));
        if (pg) {
            options.pgSchema = QStringLiteral("seq_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            location = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        schema = options.pgSchema;
        db = server::ServerDatabase::open(location, options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("SEQUSR");
        user.password = QStringLiteral("clave");
        db->createUser(user);
        auto embedded = std::make_shared<server::EmbeddedServer>(db);
        // The login takes the inner argument list, an output list and an error string. A result of
        // 1 is a refusal, with the reason in the third slot.
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        ASSERT_NE(embedded->call(QStringLiteral("ProgramLogin"), args).toInt(), 1) << args.at(2).toString().toStdString();
        // The connection wraps the Recorder and the Recorder wraps the embedded server, so every
        // remote call the tests make is counted.
        recorder = std::make_shared<Recorder>(embedded);
        connection = std::make_unique<FixedConnection>(recorder);

        // The test's direct connection and the module's own database both point at the same store,
        // so each side sees the other's rows.
        configure(direct);
        configure(*module.DBGnLibre);
    }

    // db is checked because a skipped SetUp returns before opening it.
    void TearDown() override
    {
        module.DBGnLibre->close();
        direct.close();
        connection.reset();
        recorder.reset();
        if (db)
            db->dropSchema();
    }

    // For PostgreSQL, the space-separated key=value pairs of BRISEL_PG_CONNINFO are copied onto
    // the connection and unknown keys are ignored. search_path is set to the test's schema so
    // unqualified table names resolve there.
    void configure(SDatabase &c) const
    {
        if (!GetParam()) {
            c.setDriverName(QStringLiteral("SQLite"));
            c.setDatabaseName(location);
            return;
        }
        c.setDriverName(QStringLiteral("PG"));
        for (const QString &item : qEnvironmentVariable("BRISEL_PG_CONNINFO").split(u' ', Qt::SkipEmptyParts)) {
            const QString key = item.section(u'=', 0, 0), value = item.section(u'=', 1);
            if (key == QLatin1String("host"))
                c.setServer(value);
            else if (key == QLatin1String("port"))
                c.setPort(value.toInt());
            else if (key == QLatin1String("user"))
                c.setUserName(value);
            else if (key == QLatin1String("dbname"))
                c.setDatabaseName(value);
            else if (key == QLatin1String("password"))
                c.setPassword(value);
        }
        c.setParams({QStringLiteral("options='-c search_path=%1'").arg(schema)});
    }

    void exec(const QString &sql) { direct.execSQL(sql); }

    // Reads every column of every row through Qt SQL on the direct connection. A failing statement
    // is reported as a test failure and yields no rows.
    QList<QVariantList> rows(const QString &sql)
    {
        QSqlQuery q(direct.database());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
            out << r;
        }
        return out;
    }

    // The first column of the first row as a number, or 0 when there is no row.
    qint64 scalar(const QString &sql) { return rows(sql).value(0).value(0).toLongLong(); }

    QTemporaryDir dir;
    QString location, schema;
    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<FixedConnection> connection;
    SDatabase direct;
    TDtmGnLibre module{nullptr};
};

const QString kCounterOfFlags = QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE NOM_TABL = 'GN_DLOGF' AND COD_EMPR = 1");

} // namespace

TEST_P(SequenceWorld, TheCounterFollowsTheTableAndKeepsOneRow)
{
    // The request gives company, table name (in any case) and column.
    const QVariantList request{1, QStringLiteral("gn_dlogf"), QStringLiteral("RMT_FLAG")};
    EXPECT_EQ(module.GenerarRMT(request), 1);
    EXPECT_EQ(scalar(kCounterOfFlags), 1); // the name is kept in upper case

    // GenerarRMT returns one more than the larger of the stored counter and the column's maximum
    // in the table, and stores that value. Counter 20 with table 15 gives 21; counter 21 with
    // table 40 gives 41.
    exec(QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = 20"));
    exec(QStringLiteral("INSERT INTO GN_DLOGF (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_FLAG) VALUES (1, 1, 'X', 'X', 15)"));
    EXPECT_EQ(module.GenerarRMT(request), 21); // the counter is ahead of the table
    exec(QStringLiteral("INSERT INTO GN_DLOGF (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_FLAG) VALUES (1, 1, 'X', 'X', 40)"));
    EXPECT_EQ(module.GenerarRMT(request), 41); // the table is ahead of the counter
    EXPECT_EQ(scalar(kCounterOfFlags), 41);
    // Another company has its own counter, which starts at its own rows.
    EXPECT_EQ(module.GenerarRMT(QVariantList{2, QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")}), 1);
    // Each company adds its own counter row, two in all.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CORMT")), 2);

    // A counter drawn inside the caller's transaction is undone with it, and the caller's work goes on.
    module.DBGnLibre->startTransaction();
    // Drawn on the module's connection inside its open transaction, the counter update is undone
    // by the rollback, so the next draw gives 42 again.
    EXPECT_EQ(module.GenerarRMT(request), 42);
    module.DBGnLibre->rollback();
    EXPECT_EQ(scalar(kCounterOfFlags), 41);
    EXPECT_EQ(module.GenerarRMT(request), 42);
}

TEST_P(SequenceWorld, TheKeyRefusesASecondCounterRowAlsoOnAnOlderDatabase)
{
    // A whole counter row by position: company, table, value.
    const QString twice = QStringLiteral("INSERT INTO GN_CORMT VALUES (1, 'GN_X', 1)");
    exec(twice);
    EXPECT_THROW(exec(twice), DatabaseError);

    // A database made before the key: starting the server adds it.
    exec(QStringLiteral("DELETE FROM GN_CORMT"));
    // Without the index a duplicate row goes in. Once the table is emptied, createSchema recreates
    // the key and the duplicate is refused again.
    exec(QStringLiteral("DROP INDEX GN_CORMT_LLAVE"));
    exec(twice);
    exec(twice);
    exec(QStringLiteral("DELETE FROM GN_CORMT"));
    db->createSchema();
    exec(twice);
    EXPECT_THROW(exec(twice), DatabaseError);
}

TEST_P(SequenceWorld, TwoClientsDrawingAtOnceNeverGetTheSameNumber)
{
    // Two threads, each with its own module and connection, draw 200 numbers for company 3. All
    // 400 must differ and the largest must be 400, so none is skipped or repeated. The counter
    // must end as one row holding 400.
    constexpr int kEach = 200;
    QList<qint32> drawn[2];
    QString failures[2];
    // Exceptions are kept as text inside the thread, because one escaping a std::thread would end
    // the program.
    const auto client = [this, &drawn, &failures](int which) {
        try {
            TDtmGnLibre own(nullptr);
            configure(*own.DBGnLibre);
            // Both start without a counter row, so their first calls race for the insert too.
            for (int i = 0; i < kEach; ++i)
                drawn[which] << own.GenerarRMT(QVariantList{3, QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")});
            own.DBGnLibre->close();
        } catch (const Exception &e) {
            failures[which] = e.message();
        }
    };
    std::thread a(client, 0), b(client, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], QString());
    EXPECT_EQ(failures[1], QString());
    QSet<qint32> distinct;
    for (const auto &list : drawn) {
        for (qint32 n : list)
            distinct.insert(n);
    }
    EXPECT_EQ(distinct.size(), 2 * kEach);
    EXPECT_EQ(*std::max_element(distinct.begin(), distinct.end()), 2 * kEach);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CORMT WHERE COD_EMPR = 3")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 3")), 2 * kEach);
}

TEST_P(SequenceWorld, TheCleanUpsDeleteExactlyTheRunsRows)
{
    // The run 77 of SEQUSR in NMPRUEBA for company 1, beside another run, user, program and company.
    for (const char *table : {"GN_DLOGE", "GN_LOGPR"}) {
        // Each table gets the run's row plus four rows that differ in just one of run, user,
        // program or company, so exactly one row per table may be deleted.
        for (const char *values : {"1, 77, 'SEQUSR', 'NMPRUEBA'", "1, 78, 'SEQUSR', 'NMPRUEBA'", "1, 77, 'OTRO', 'NMPRUEBA'",
                                   "1, 77, 'SEQUSR', 'NMOTRO'", "2, 77, 'SEQUSR', 'NMPRUEBA'"})
            exec(QStringLiteral("INSERT INTO %1 (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES (%2)").arg(QLatin1String(table), QLatin1String(values)));
    }
    for (const char *table : {"GN_RGPRO", "GN_TOTRG"}) {
        for (const char *values : {"'NMPRUEBA', 'SEQUSR', 77, 1", "'NMPRUEBA', 'SEQUSR', 78, 1", "'NMPRUEBA', 'OTRO', 77, 1",
                                   "'NMOTRO', 'SEQUSR', 77, 1", "'NMPRUEBA', 'SEQUSR', 77, 2"})
            exec(QStringLiteral("INSERT INTO %1 (COD_PROG, COD_USUA, RMT_IPRO, COD_EMPR) VALUES (%2)").arg(QLatin1String(table), QLatin1String(values)));
    }

    // User and program are compared without case and trailing blanks.
    module.LimpiarLogErrores(connection.get(), 1, 77, QStringLiteral(" sequsr "), QStringLiteral("nmprueba"));
    module.LimpiarRegistroProc(connection.get(), 1, 77, QStringLiteral("sequsr"), QStringLiteral("NMPrueba"));
    // Four of the five rows remain in each table, and none of them match the run.
    for (const char *table : {"GN_DLOGE", "GN_LOGPR", "GN_RGPRO", "GN_TOTRG"}) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 4) << table;
        const bool processRegister = qstrcmp(table, "GN_RGPRO") == 0 || qstrcmp(table, "GN_TOTRG") == 0;
        const QString run = processRegister
            ? QStringLiteral("RMT_IPRO = 77 AND COD_EMPR = 1 AND COD_USUA = 'SEQUSR' AND COD_PROG = 'NMPRUEBA'")
            : QStringLiteral("RMT_LOGP = 77 AND COD_EMPR = 1 AND COD_USUA = 'SEQUSR' AND COD_PROG = 'NMPRUEBA'");
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(QLatin1String(table), run)), 0) << table;
    }
    // The values travel in the order of the statement's parameters.
    ASSERT_EQ(recorder->calls.size(), 4);
    // The first call's values after the statement are company, run, user and program, trimmed and
    // upper-cased. The process-register call sends program, user, run and company exactly as
    // passed.
    EXPECT_EQ(recorder->calls.at(0).first, QStringLiteral("EjecutarSQL"));
    EXPECT_EQ(recorder->calls.at(0).second.mid(1), (QVariantList{1, 77, QStringLiteral("SEQUSR"), QStringLiteral("NMPRUEBA")}));
    EXPECT_EQ(recorder->calls.at(2).second.mid(1), (QVariantList{QStringLiteral("NMPrueba"), QStringLiteral("sequsr"), 77, 1}));
}

TEST_P(SequenceWorld, AFailedFirstCleanUpRaisesItsMessageAndSparesTheSecondTable)
{
    exec(QStringLiteral("INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES (1, 77, 'SEQUSR', 'NMPRUEBA')"));
    exec(QStringLiteral("INSERT INTO GN_TOTRG (COD_PROG, COD_USUA, RMT_IPRO, COD_EMPR) VALUES ('NMPRUEBA', 'SEQUSR', 77, 1)"));
    // refused names the table whose statement the Recorder fails; sent is the number of calls
    // expected before that failure stops the clean-up.
    struct Case {
        const char *refused;
        std::function<void()> call;
        const char *message;
        int sent;
    };
    // Refusing GN_DLOGE stops LimpiarLogErrores after one call, so GN_LOGPR keeps its row.
    // Refusing GN_LOGPR fails the second call. Refusing GN_RGPRO stops LimpiarRegistroProc before
    // GN_TOTRG. Each message joins a fixed prefix to the server's text.
    const Case cases[] = {
        {"GN_DLOGE", [&] { module.LimpiarLogErrores(connection.get(), 1, 77, "SEQUSR", "NMPRUEBA"); },
         "Error al Borrar el Detalle del Log de Errores: tabla bloqueada", 1},
        {"GN_LOGPR", [&] { module.LimpiarLogErrores(connection.get(), 1, 77, "SEQUSR", "NMPRUEBA"); },
         "Error al Borrar el Log de Errores: tabla bloqueada", 2},
        {"GN_RGPRO", [&] { module.LimpiarRegistroProc(connection.get(), 1, 77, "SEQUSR", "NMPRUEBA"); },
         "Error al Borrar el Registro del Proceso: tabla bloqueada", 1},
    };
    for (const Case &c : cases) {
        recorder->calls.clear();
        recorder->refuseText = QLatin1String(c.refused);
        try {
            c.call();
            ADD_FAILURE() << c.refused << ": nothing raised";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
        EXPECT_EQ(recorder->calls.size(), c.sent) << c.refused;
    }
    // The rows in the second tables survive every refused run.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_TOTRG")), 1);
}

TEST_P(SequenceWorld, LocalNamesComeFromTablesReadOnce)
{
    exec(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (0, 'NINGUNO')"));
    exec(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (1, 'COLOMBIA')"));
    // A department's name sits in its row with municipality and locality 0, and a municipality's
    // name in its row with locality 0.
    for (const char *values : {"1, 5, 0, 0, 'ANTIOQUIA'", "1, 5, 1, 0, 'MEDELLIN'", "1, 5, 1, 1, 'EL POBLADO'", "1, 0, 0, 0, 'SIN DPTO'"})
        exec(QStringLiteral("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (%1)").arg(QLatin1String(values)));

    const QString no = QStringLiteral("NO EXISTE");
    struct Case {
        QVariantList codes;
        QStringList names;
    };
    const Case cases[] = {
        {{1, 5, 1, 1}, {"COLOMBIA", "ANTIOQUIA", "MEDELLIN", "EL POBLADO"}},
        {{1, 5, 1, 0}, {"COLOMBIA", "ANTIOQUIA", "MEDELLIN", ""}},         // locality 0: no name, no complaint
        {{1, 5, 1, 7}, {"COLOMBIA", "ANTIOQUIA", "MEDELLIN", no}},         // a missing locality
        {{9, 5, 1, QVariant()}, {no, no, no, ""}},                         // unknown country, Null locality
        {{0, 0, 0, QVariant()}, {no, no, no, ""}},                         // code 0 is not a country nor a department
    };
    for (const Case &c : cases) {
        QString pais, dpto, mpio, loca;
        module.LocalQuerys(connection.get(), c.codes[0], c.codes[1], c.codes[2], c.codes[3], pais, dpto, mpio, loca);
        EXPECT_EQ((QStringList{pais, dpto, mpio, loca}), c.names) << c.codes[0].toInt() << c.codes[3].toInt();
    }
    // Five lookups fetched only four distinct commands, each once, so the later lookups answer
    // from what the first one read.
    ASSERT_EQ(recorder->fetches.size(), 4);
    for (auto it = recorder->fetches.cbegin(); it != recorder->fetches.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

TEST_P(SequenceWorld, DiviPolFillsTheFieldsFromTheServersAnswer)
{
    exec(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (1, 'COLOMBIA')"));
    exec(QStringLiteral("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (1, 5, 0, 0, 'ANTIOQUIA')"));
    exec(QStringLiteral("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (1, 5, 1, 0, 'MEDELLIN')"));

    ClientDataSet target;
    const QStringList fields{QStringLiteral("NOM_PAIS"), QStringLiteral("NOM_DPTO"), QStringLiteral("NOM_MPIO"), QStringLiteral("NOM_LOCA")};
    for (const QString &f : fields)
        target.fieldDefs().add(f, FieldType::String, 40);
    target.createDataSet();
    target.append();

    // One remote call carries the four codes, with a Null locality sent as 0, and the returned
    // names fill the listed fields of the current record.
    module.DiviPol(connection.get(), &target, {1, 5, 1, QVariant()}, fields);
    ASSERT_EQ(recorder->calls.size(), 1);
    EXPECT_EQ(recorder->calls.at(0).second, (QVariantList{1, 5, 1, 0})); // Null goes as 0
    EXPECT_EQ(target.fieldByName("NOM_PAIS")->asString(), QStringLiteral("COLOMBIA"));
    EXPECT_EQ(target.fieldByName("NOM_MPIO")->asString(), QStringLiteral("MEDELLIN"));
    EXPECT_EQ(target.fieldByName("NOM_LOCA")->asString(), QString());

    // The server's own text is what the caller sees.
    try {
        module.DiviPol(connection.get(), &target, {9, 5, 1, 0}, fields);
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No existe la división política 9-5-1-0."));
    }

    // An answer shorter than the field list writes no field at all.
    target.fieldByName("NOM_PAIS")->setValue(QStringLiteral("ANTES"));
    // A preset answer with one name for four fields is refused before any field is written.
    recorder->answer = QVariantList{QStringLiteral("OTRO")};
    EXPECT_THROW(module.DiviPol(connection.get(), &target, {1, 5, 1, 0}, fields), Exception);
    EXPECT_EQ(target.fieldByName("NOM_PAIS")->asString(), QStringLiteral("ANTES"));
}

// Each test runs twice, named Sqlite and Postgres; the Postgres run skips itself when no cluster
// is given.
INSTANTIATE_TEST_SUITE_P(Engines, SequenceWorld, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; });
