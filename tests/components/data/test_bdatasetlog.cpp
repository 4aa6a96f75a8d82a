// The audit trail of edited and deleted records, against the embedded server (SQLite, and PostgreSQL
// when a cluster is given), and its chaining into the dataset's events.
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SQuery.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/HostInfo.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "platform/data/SqlConnection.h"
#include "support/Support.h"

#include <QLabel>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// The server date and the local clock differ, so LOG_FECH shows which clock a row took: client
// datasets get kServerDate, the query gets kLocalClock.
const QDateTime kServerDate(QDate(2001, 2, 3), QTime(4, 5, 6));
const QDateTime kLocalClock(QDate(2024, 5, 6), QTime(7, 8, 9));
const QString kUser = QStringLiteral("AUDITOR");
const QString kRefused = QStringLiteral("RECHAZADO");
// Both versions of the audit trigger in World raise this exact text, which the refusal test
// searches for in what the screen was told.
const QString kRefusalText = QStringLiteral("Fila de auditoria rechazada");

// The server as the client sees it, with a date of its own so that it cannot pass for the local clock.
class DatedServer : public AppServer {
public:
    explicit DatedServer(AppServerPtr inner) : m_inner(std::move(inner)) {}
    Packet fetch(const QString &p, const QString &c, const Params &params) override { return m_inner->fetch(p, c, params); }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int maxErrors) override { return m_inner->apply(p, c, d, maxErrors); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &method, QVariantList &args) override
    {
        // The wrapped server is still called first, so whatever it does with args happens for
        // every method, the counted one included.
        const QVariant v = m_inner->call(method, args);
        if (method == QLatin1String("BuscarFechaServidor")) {
            ++dateCalls;
            return kServerDate;
        }
        return v;
    }
    // Counts the BuscarFechaServidor calls; the suite zeroes it before each case so the count is
    // per case.
    int dateCalls = 0;

private:
    AppServerPtr m_inner;
};

enum class Kind { SClient, PlainClient, Query };

struct WorldParam {
    const char *name;
    Kind kind;
    bool postgres;
};

// One database with the server's schema, two tables of the suite's shape and a logged-in server.
class World {
public:
    explicit World(bool postgres)
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString spec;
        if (postgres) {
            // Each PostgreSQL world gets its own schema, named from twelve characters of a fresh
            // UUID, so concurrent runs do not share tables; the destructor drops it.
            options.pgSchema = QStringLiteral("audit_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        } else {
            // The SQLite file path is also kept in file, because the SQuery kind opens that file
            // directly on its own connection.
            file = dir.filePath(QStringLiteral("audit.db"));
            spec = file;
        }
        db = ServerDatabase::open(spec, options);
        db->createSchema();
        server::UserDef user;
        user.code = kUser;
        user.password = QStringLiteral("clave");
        db->createUser(user);

        run(QStringLiteral("CREATE TABLE PR_CONTR (COD_EMPR SMALLINT NOT NULL, COD_EMPL NUMERIC(15,0) NOT NULL, NOM_CONT VARCHAR(40), "
                           "SAL_BASI NUMERIC(15,2), FEC_INGR DATE, PRIMARY KEY (COD_EMPR, COD_EMPL))"));
        run(QStringLiteral("CREATE TABLE PR_BANCO (COD_BANC SMALLINT NOT NULL, NOM_BANC VARCHAR(40), PRIMARY KEY (COD_BANC))"));
        run(QStringLiteral("CREATE TABLE PR_FOTOS (COD_FOTO SMALLINT NOT NULL, IMG_FOTO %1, PRIMARY KEY (COD_FOTO))")
                .arg(postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
        // A BEFORE INSERT trigger on GN_LOGBO refuses any audit row whose LOG_USUA is 'RECHAZADO',
        // which is how the tests make the audit row fail while the change itself is valid.
        if (postgres) {
            run(QStringLiteral("CREATE FUNCTION audit_refuse() RETURNS trigger AS $$ BEGIN "
                               "IF NEW.LOG_USUA = 'RECHAZADO' THEN RAISE EXCEPTION 'Fila de auditoria rechazada'; END IF; "
                               "RETURN NEW; END $$ LANGUAGE plpgsql"));
            run(QStringLiteral("CREATE TRIGGER GN_LOGBO_RECHAZO BEFORE INSERT ON GN_LOGBO FOR EACH ROW EXECUTE FUNCTION audit_refuse()"));
        } else {
            run(QStringLiteral("CREATE TRIGGER GN_LOGBO_RECHAZO BEFORE INSERT ON GN_LOGBO WHEN NEW.LOG_USUA = 'RECHAZADO' "
                               "BEGIN SELECT RAISE(ABORT, 'Fila de auditoria rechazada'); END"));
        }
        resetRows();

        server = std::make_shared<DatedServer>(std::make_shared<server::EmbeddedServer>(db));
        // ProgramLogin takes args by reference; on status 1 the message is read back from the
        // third element and thrown, so a failed login stops the world's construction.
        QVariantList args{QVariantList{QString(), kUser, QStringLiteral("clave"), QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        const int status = server->call(QStringLiteral("ProgramLogin"), args).toInt();
        if (status == 1)
            throw Exception(args.at(2).toString());
    }

    // The server is released and the set-up connection closed before the schema is dropped, so no
    // open handle remains on what is dropped.
    ~World()
    {
        server.reset();
        if (admin.isOpen())
            ServerDatabase::closeConnection(admin);
        if (db)
            db->dropSchema();
    }

    // Opens the set-up connection on first use and runs each statement on it with its values bound
    // in order.
    void run(const QString &sql, const QVariantList &values = {})
    {
        if (!admin.isOpen())
            admin = db->openConnection();
        QSqlQuery q(admin);
        server::runStatement(q, sql, values);
    }

    // Empties the audit table and puts each data table back to exactly one known row, which every
    // case counts on: employee 77 named ANA, bank 5 and photo 1.
    void resetRows()
    {
        run(QStringLiteral("DELETE FROM GN_LOGBO"));
        run(QStringLiteral("DELETE FROM PR_CONTR"));
        run(QStringLiteral("DELETE FROM PR_BANCO"));
        run(QStringLiteral("DELETE FROM PR_FOTOS"));
        run(QStringLiteral("INSERT INTO PR_CONTR (COD_EMPR, COD_EMPL, NOM_CONT, SAL_BASI, FEC_INGR) VALUES (?, ?, ?, ?, ?)"),
            {QVariant::fromValue(qint16(1)), 77, QStringLiteral("ANA"), 1500.5, QDate(2020, 3, 15)});
        run(QStringLiteral("INSERT INTO PR_BANCO (COD_BANC, NOM_BANC) VALUES (?, ?)"), {QVariant::fromValue(qint16(5)), QStringLiteral("BANCO UNO")});
        // The explicit length of 5 keeps every byte of the literal, the leading NUL included.
        run(QStringLiteral("INSERT INTO PR_FOTOS (COD_FOTO, IMG_FOTO) VALUES (?, ?)"), {QVariant::fromValue(qint16(1)), QByteArray("\0\x89PNG", 5)});
    }

    /// The audit rows, oldest first.
    QList<QVariantList> logRows()
    {
        // Reads through the server rather than the set-up connection; COD_EMPL is the eighth
        // column, which the checks compare as a number.
        return server->fetch(QStringLiteral("DtsPTemporal"),
                             QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_FECH, LOG_TABL, LOG_REGI, LOG_IPDI, LOG_TERM, COD_EMPL FROM GN_LOGBO"), {})
            .rows;
    }

    QVariant serverValue(const QString &sql)
    {
        const Packet p = server->fetch(QStringLiteral("DtsPTemporal"), sql, {});
        // Gives the first column of the first row, or an invalid QVariant when the query returns
        // no rows.
        return p.rows.isEmpty() ? QVariant() : p.rows.first().value(0);
    }

    QTemporaryDir dir;
    QString file;
    std::shared_ptr<ServerDatabase> db;
    QSqlDatabase admin; ///< the test's own connection for set-up
    std::shared_ptr<DatedServer> server;
};

// The watched dataset of a kind, open on `table`.
struct Watched {
    std::unique_ptr<SqlConnection> connection;
    std::unique_ptr<DataSet> dataSet;
};

Watched openWatched(World &world, Kind kind, const QString &table)
{
    Watched w;
    const QString command = QStringLiteral("SELECT * FROM ") + table;
    switch (kind) {
    // The SClientDataSet names its main table directly.
    case Kind::SClient: {
        auto s = std::make_unique<SClientDataSet>();
        s->setObjectName(QStringLiteral("DtsMaestro"));
        s->setProviderName(QStringLiteral("DtsPTemporal"));
        s->setCommandText(command);
        s->setSMainTable(table);
        s->setAppServer(world.server);
        w.dataSet = std::move(s);
        break;
    }
    // The plain ClientDataSet has no main-table property, so the audit has to take the table from
    // the command text.
    case Kind::PlainClient: {
        auto c = std::make_unique<ClientDataSet>();
        c->setProviderName(QStringLiteral("DtsPTemporal"));
        c->setCommandText(command);
        c->setAppServer(world.server);
        w.dataSet = std::move(c);
        break;
    }
    // The query reaches the SQLite file by path, which is why the suite has no PostgreSQL instance
    // of the SQuery kind.
    case Kind::Query: {
        w.connection = std::make_unique<SqlConnection>();
        w.connection->setDriverName(QStringLiteral("SQLite"));
        w.connection->setDatabaseName(world.file);
        auto q = std::make_unique<SQuery>();
        q->setConnection(w.connection.get());
        q->sql()->setText(command);
        q->setSMainTable(table);
        w.dataSet = std::move(q);
        break;
    }
    }
    w.dataSet->open();
    return w;
}

class AuditTrail : public ::testing::TestWithParam<WorldParam> {
protected:
    // Fixing the date format and decimal separator makes field texts such as 15/03/2020 and 1500.5
    // in the expected rows come out the same on every machine; the clock always returns
    // kLocalClock.
    void SetUp() override
    {
        if (GetParam().postgres && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO not set";
        formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
        formatSettings().decimalSeparator = QLatin1Char('.');
        setClock([] { return kLocalClock; });
        world = std::make_unique<World>(GetParam().postgres);
    }
    void TearDown() override
    {
        // The world is destroyed while the fixed clock is still set, and the clock is restored
        // only afterwards.
        world.reset();
        setClock({});
    }

    test::FormatSettingsGuard formatGuard;
    std::unique_ptr<World> world;
};

void setText(DataSet &ds, const char *field, const QString &text) { ds.fieldByName(QString::fromLatin1(field))->setAsString(text); }

// tipo is LOG_TIPO, "E" for an edit or "D" for a delete; regi is the LOG_REGI text; empleado is
// COD_EMPL, which is 0 for tables without that column.
struct ExpectedRow {
    QString tipo;
    QString regi;
    double empleado;
};

struct RowCase {
    const char *name;
    const char *table;
    const char *fieldsToReport;
    bool enabled;
    std::function<void(DataSet &, TBDatasetLog &)> action;
    QList<ExpectedRow> rows;
};

// Every PR_CONTR edit row opens with both key fields, old and new value alike, each line ending in
// CRLF.
const QString kContrKeys = QStringLiteral("COD_EMPR: Anterior = 1, Actual = 1\r\nCOD_EMPL: Anterior = 77, Actual = 77\r\n");

const RowCase kRowCases[] = {
    {"insert writes no row; editing it afterwards does", "PR_CONTR", "", true,
     [](DataSet &ds, TBDatasetLog &) {
         // Posting the appended record writes no audit row; only the later edit of it does.
         ds.append();
         setText(ds, "COD_EMPR", QStringLiteral("1"));
         setText(ds, "COD_EMPL", QStringLiteral("88"));
         setText(ds, "NOM_CONT", QStringLiteral("LUIS"));
         ds.post();
         // The new record is found by its key before editing, so the edit row lists COD_EMPL 88.
         ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPL"), 88));
         ds.edit();
         setText(ds, "NOM_CONT", QStringLiteral("LUIS A"));
         ds.post();
     },
     {{QStringLiteral("E"),
       QStringLiteral("COD_EMPR: Anterior = 1, Actual = 1\r\nCOD_EMPL: Anterior = 88, Actual = 88\r\nNOM_CONT: Anterior = LUIS, Actual = LUIS A\r\n"),
       88}}},
    {"edit of two fields lists them with the key", "PR_CONTR", "", true,
     [](DataSet &ds, TBDatasetLog &) {
         ds.edit();
         setText(ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
         setText(ds, "SAL_BASI", QStringLiteral("2000"));
         ds.post();
     },
     {{QStringLiteral("E"),
       kContrKeys + QStringLiteral("NOM_CONT: Anterior = ANA, Actual = ANA MARIA\r\nSAL_BASI: Anterior = 1500.5, Actual = 2000\r\n"), 77}}},
    {"unchanged edit lists the key and the fields to report", "PR_CONTR", "FEC_INGR", true,
     [](DataSet &ds, TBDatasetLog &) {
         // An edit that changes nothing still writes a row, listing the keys plus the fields named
         // in fieldsToReport, here FEC_INGR in the fixed date format.
         ds.edit();
         ds.post();
     },
     {{QStringLiteral("E"), kContrKeys + QStringLiteral("FEC_INGR: Anterior = 15/03/2020, Actual = 15/03/2020\r\n"), 77}}},
    {"a name inside a longer listed name is reported; no employee column writes 0", "PR_BANCO", "NOM_BANCARIO", true,
     [](DataSet &ds, TBDatasetLog &) {
         // NOM_BANC is reported because its name occurs inside the listed NOM_BANCARIO; PR_BANCO
         // has no COD_EMPL, so that column is written as 0.
         ds.edit();
         ds.post();
     },
     {{QStringLiteral("E"), QStringLiteral("COD_BANC: Anterior = 5, Actual = 5\r\nNOM_BANC: Anterior = BANCO UNO, Actual = BANCO UNO\r\n"), 0}}},
    {"delete lists every field", "PR_CONTR", "", true, [](DataSet &ds, TBDatasetLog &) { ds.deleteRecord(); },
     {{QStringLiteral("D"),
       QStringLiteral("COD_EMPR = 1\r\nCOD_EMPL = 77\r\nNOM_CONT = ANA\r\nSAL_BASI = 1500.5\r\nFEC_INGR = 15/03/2020\r\n"), 77}}},
    {"disabled writes nothing", "PR_CONTR", "", false,
     [](DataSet &ds, TBDatasetLog &) {
         ds.edit();
         setText(ds, "NOM_CONT", QStringLiteral("OTRA"));
         ds.post();
         ds.deleteRecord();
     },
     {}},
    {"an edit begun while disabled compares with the record as read", "PR_CONTR", "", false,
     [](DataSet &ds, TBDatasetLog &log) {
         // Enabling the log between edit and post still compares against the values read before
         // the edit began.
         ds.edit();
         setText(ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
         log.setEnabled(true);
         ds.post();
     },
     {{QStringLiteral("E"), kContrKeys + QStringLiteral("NOM_CONT: Anterior = ANA, Actual = ANA MARIA\r\n"), 77}}},
    {"binary contents are written as their kind and compared by value", "PR_FOTOS", "", true,
     [](DataSet &ds, TBDatasetLog &) {
         ds.edit();
         // Both the old and the new contents appear only as (BLOB); the edit row is written
         // because the bytes differ.
         ds.fieldByName(QStringLiteral("IMG_FOTO"))->setValue(QByteArray("\0\x89GIF", 5));
         ds.post();
         ds.deleteRecord();
     },
     {{QStringLiteral("E"), QStringLiteral("COD_FOTO: Anterior = 1, Actual = 1\r\nIMG_FOTO: Anterior = (BLOB), Actual = (BLOB)\r\n"), 0},
      {QStringLiteral("D"), QStringLiteral("COD_FOTO = 1\r\nIMG_FOTO = (BLOB)\r\n"), 0}}},
};

TEST_P(AuditTrail, WritesOneRowPerPostedEditAndPerDelete)
{
    for (const RowCase &c : kRowCases) {
        SCOPED_TRACE(c.name);
        // Rows and the date counter are reset per case, so every count below belongs to that case
        // alone.
        world->resetRows();
        world->server->dateCalls = 0;
        Watched w = openWatched(*world, GetParam().kind, QString::fromLatin1(c.table));
        TBDatasetLog log;
        log.SetDataSet(w.dataSet.get());
        log.setUsuario(kUser);
        log.setEnabled(c.enabled);
        log.setFieldsToReportOnEdit(QString::fromLatin1(c.fieldsToReport));

        c.action(*w.dataSet, log);
        // a plain client dataset keeps its changes until it applies them: the rows go with them
        if (GetParam().kind == Kind::PlainClient) {
            EXPECT_TRUE(world->logRows().size() <= 1);
            static_cast<ClientDataSet &>(*w.dataSet).applyUpdates(-1);
        }

        const QList<QVariantList> rows = world->logRows();
        ASSERT_EQ(rows.size(), c.rows.size());
        // Client kinds date their rows from the server, the query kind from the local clock, and
        // only client kinds ask the server for its date.
        const bool client = GetParam().kind != Kind::Query;
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantList &r = rows.at(i);
            EXPECT_EQ(r.at(0).toString(), c.rows.at(i).tipo);
            EXPECT_EQ(r.at(1).toString(), kUser);
            EXPECT_EQ(r.at(2).toDateTime(), client ? kServerDate : kLocalClock);
            EXPECT_EQ(r.at(3).toString(), QString::fromLatin1(c.table));
            EXPECT_EQ(r.at(4).toString(), c.rows.at(i).regi);
            EXPECT_EQ(r.at(5).toString(), localIPAddress());
            EXPECT_EQ(r.at(6).toString(), machineName());
            // COD_EMPL is NUMERIC, so it is compared as a double.
            EXPECT_EQ(r.at(7).toDouble(), c.rows.at(i).empleado);
        }
        // the server's date is asked once per row
        EXPECT_EQ(world->server->dateCalls, client ? rows.size() : 0);
    }
}

// A row and the change it describes are kept together or not at all: a refused row refuses the change,
// a refused change leaves no row. The screen is told either way: a client dataset by its reconcile
// dialog (the record waits in edit), a plain one by its apply's errors, a query by the exception.
TEST_P(AuditTrail, ARowAndItsChangeAreKeptTogetherOrNotAtAll)
{
    const Kind kind = GetParam().kind;
    // Installs a trigger that refuses setting NOM_CONT to 'MALO' on PR_CONTR with the message
    // "Contrato rechazado".
    for (const QString &sql : test::refusingUpdateTrigger(GetParam().postgres, QStringLiteral("PR_CONTR"), QStringLiteral("NOM_CONT"), QStringLiteral("MALO"),
                                                          QStringLiteral("Contrato rechazado")))
        world->run(sql);
    Watched w = openWatched(*world, kind, QStringLiteral("PR_CONTR"));
    DataSet &ds = *w.dataSet;
    TBDatasetLog log;
    log.SetDataSet(&ds);
    test::ScriptedDialogs dialogs;
    QStringList told;
    // A plain client dataset reports apply errors through this handler, which records the message
    // and cancels that update.
    if (auto *plain = qobject_cast<ClientDataSet *>(&ds); plain && kind == Kind::PlainClient) {
        plain->onReconcileError().set([&told](DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &action) {
            told << e.message();
            action = ReconcileAction::Cancel;
        });
    }
    // What one save (or delete) told, and whether the dataset still holds the change.
    const auto save = [&](const std::function<void()> &act) {
        told.clear();
        dialogs.modalHandlers.push_back([&told](QDialog *d) {
            told << d->findChild<QLabel *>(QStringLiteral("ErrorMessage"))->text();
            static_cast<ReconcileErrorDialog *>(d)->setAction(ReconcileAction::Skip);
            return int(QDialog::Accepted);
        });
        try {
            act();
            if (kind == Kind::PlainClient)
                static_cast<ClientDataSet &>(ds).applyUpdates(-1);
        } catch (const Exception &e) {
            told << e.message();
        }
        // Clearing the queue keeps an unused dialog handler from answering a later save.
        dialogs.modalHandlers.clear();
        return told.join(QLatin1Char('\n'));
    };
    const auto storedName = [&] { return world->serverValue(QStringLiteral("SELECT NOM_CONT FROM PR_CONTR")).toString(); };

    // the row refused: the change is not kept
    log.setUsuario(kRefused);
    EXPECT_TRUE(save([&] {
                    ds.edit();
                    setText(ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
                    ds.post();
                }).contains(kRefusalText));
    EXPECT_EQ(storedName(), QStringLiteral("ANA"));
    EXPECT_TRUE(world->logRows().isEmpty());
    // Only kinds that hold the failed record in edit take this branch.
    if (ds.state() == DataSetState::Edit) {
        // the record waits to be corrected: the typing is still there
        EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_CONT"))->asString(), QStringLiteral("ANA MARIA"));
        ds.cancel();
    }

    // the change refused: its row is not kept (a query writes its row on its own connection first)
    log.setUsuario(kUser);
    EXPECT_TRUE(save([&] {
                    ds.edit();
                    setText(ds, "NOM_CONT", QStringLiteral("MALO"));
                    ds.post();
                }).contains(QStringLiteral("Contrato rechazado")));
    EXPECT_EQ(storedName(), QStringLiteral("ANA"));
    EXPECT_EQ(world->logRows().size(), kind == Kind::Query ? 1 : 0);
    if (ds.inEditMode())
        ds.cancel();
    // Clearing the audit table makes the next count start at zero for every kind.
    world->run(QStringLiteral("DELETE FROM GN_LOGBO"));

    // corrected, the same save goes through with one row
    EXPECT_EQ(save([&] {
                  ds.edit();
                  setText(ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
                  ds.post();
              }),
              QString());
    EXPECT_EQ(storedName(), QStringLiteral("ANA MARIA"));
    EXPECT_EQ(world->logRows().size(), 1);

    // a refused delete row keeps the record, on the screen and on the server
    log.setUsuario(kRefused);
    // A delete whose audit row is refused keeps the record on the server, in the dataset, and adds
    // no audit row.
    EXPECT_TRUE(save([&] { ds.deleteRecord(); }).contains(kRefusalText));
    EXPECT_EQ(world->serverValue(QStringLiteral("SELECT COUNT(*) FROM PR_CONTR")).toInt(), 1);
    EXPECT_EQ(world->logRows().size(), 1);
    EXPECT_EQ(ds.recordCount(), 1);
}

// A client dataset that keeps no change log sends nothing later for its rows to go with: an edit's row
// and a deletion's row are written at once.
TEST_P(AuditTrail, WithoutAChangeLogTheRowsAreWrittenAtOnce)
{
    if (GetParam().kind == Kind::Query)
        GTEST_SKIP() << "a query writes its row on its own connection";
    Watched w = openWatched(*world, GetParam().kind, QStringLiteral("PR_CONTR"));
    auto &ds = static_cast<ClientDataSet &>(*w.dataSet);
    // With no change log, each post and each delete reach the server at once, with no applyUpdates
    // to wait for.
    ds.setLogChanges(false);
    TBDatasetLog log;
    log.SetDataSet(&ds);
    log.setUsuario(kUser);
    ds.edit();
    setText(ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
    ds.post();
    // The edit's row is already present straight after the post.
    EXPECT_EQ(world->logRows().size(), 1);
    ds.deleteRecord();
    const QList<QVariantList> rows = world->logRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).at(0).toString(), QStringLiteral("D"));
}

// PostgreSQL instances exist only for the two client kinds; each instance takes its name from the
// name field.
INSTANTIATE_TEST_SUITE_P(Kinds, AuditTrail,
                         ::testing::Values(WorldParam{"SClientDataSet", Kind::SClient, false},
                                           WorldParam{"ClientDataSet", Kind::PlainClient, false},
                                           WorldParam{"SQuery", Kind::Query, false},
                                           WorldParam{"SClientDataSetPg", Kind::SClient, true},
                                           WorldParam{"ClientDataSetPg", Kind::PlainClient, true}),
                         [](const ::testing::TestParamInfo<WorldParam> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Checks that stop a row, and the table name, without a server.

// A dataset of no family the audit knows.
class MemoryDataSet : public DataSet {
    Q_OBJECT
public:
    using DataSet::DataSet;

protected:
    // Opening does nothing; the class exists only so the audit meets a dataset type it does not
    // handle.
    void internalOpen() override {}
};

// Each case builds a dataset the audit must refuse and calls the delete hook directly, expecting
// its own message; a main table of spaces counts as none, and the SQuery message alone carries the
// "BDataSetLog: " prefix.
TEST(TBDatasetLogChecks, EachCheckRaisesItsOwnMessage)
{
    struct Case {
        const char *name;
        std::function<std::unique_ptr<DataSet>()> make;
        QString user;
        QString message;
    };
    const QString readOnly = QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla");
    const QString noTable = QStringLiteral("La consulta no tiene asignada la tabla principal");
    const Case cases[] = {
        {"read-only SClientDataSet",
         [] {
             auto s = std::make_unique<SClientDataSet>();
             s->setSMainTable(QStringLiteral("PR_CONTR"));
             s->setReadOnly(true);
             return std::unique_ptr<DataSet>(std::move(s));
         },
         kUser, readOnly},
        {"SClientDataSet without main table",
         [] {
             auto s = std::make_unique<SClientDataSet>();
             s->setSMainTable(QStringLiteral("   "));
             return std::unique_ptr<DataSet>(std::move(s));
         },
         kUser, noTable},
        {"read-only client dataset",
         [] {
             auto c = std::make_unique<ClientDataSet>();
             c->setCommandText(QStringLiteral("SELECT * FROM PR_CONTR"));
             c->setReadOnly(true);
             return std::unique_ptr<DataSet>(std::move(c));
         },
         kUser, readOnly},
        {"client dataset without FROM",
         [] {
             auto c = std::make_unique<ClientDataSet>();
             c->setCommandText(QStringLiteral("SELECT CURRENT_DATE"));
             return std::unique_ptr<DataSet>(std::move(c));
         },
         kUser, noTable},
        {"read-only SQuery",
         [] {
             auto q = std::make_unique<SQuery>();
             q->setSMainTable(QStringLiteral("PR_CONTR"));
             q->updateOptions().readOnly = true;
             return std::unique_ptr<DataSet>(std::move(q));
         },
         kUser, readOnly},
        {"SQuery that is not live",
         [] {
             auto q = std::make_unique<SQuery>();
             q->setSMainTable(QStringLiteral("PR_CONTR"));
             q->updateOptions().requestLive = false;
             return std::unique_ptr<DataSet>(std::move(q));
         },
         kUser, readOnly},
        {"SQuery without main table", [] { return std::unique_ptr<DataSet>(std::make_unique<SQuery>()); }, kUser,
         QStringLiteral("BDataSetLog: La consulta no tiene asignada la tabla principal")},
        {"no user",
         [] {
             auto s = std::make_unique<SClientDataSet>();
             s->setSMainTable(QStringLiteral("PR_CONTR"));
             return std::unique_ptr<DataSet>(std::move(s));
         },
         QString(), QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria")},
        {"dataset of another family", [] { return std::unique_ptr<DataSet>(std::make_unique<MemoryDataSet>()); }, kUser,
         QStringLiteral("El componente MemoryDataSet no tiene programación")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataSet> ds = c.make();
        TBDatasetLog log;
        log.SetDataSet(ds.get());
        log.setUsuario(c.user);
        try {
            log.BeforeDeleteCallBack(*ds);
            // Reached only when the hook returned without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

// The table is the whole first name after the top-level FROM: a FROM inside a subquery or a string
// literal is skipped, line breaks count as spacing, and aliases and joins are ignored.
TEST(TBDatasetLogChecks, TableNameIsTheWholeFirstTableOfTheTopLevelFrom)
{
    struct Case {
        const char *command;
        const char *table;
    };
    const Case cases[] = {
        {"SELECT * FROM NM_CONTR WHERE COD_EMPR = :PSM_COD_EMPR", "NM_CONTR"},
        {"SELECT C.COD_EMPL FROM NM_CONTRATOS_HISTORICOS C ORDER BY 1", "NM_CONTRATOS_HISTORICOS"},
        {"SELECT (SELECT MAX(X) FROM GN_OTRA) AS M, 'FROM GN_TEXTO' AS T\r\nFROM\r\n  BI_EMPLE E JOIN GN_EMPRE P ON P.COD_EMPR = E.COD_EMPR", "BI_EMPLE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ClientDataSet ds;
        ds.setCommandText(QString::fromLatin1(c.command));
        TBDatasetLog log;
        log.SetDataSet(&ds);
        // no user: the row stops right after the table name is worked out
        EXPECT_THROW(log.BeforeDeleteCallBack(ds), Exception);
        EXPECT_EQ(log.tableName(), QString::fromLatin1(c.table));
    }
}

// ---------------------------------------------------------------------------------------------
// Chaining into the dataset's events.

struct Calls {
    QStringList seen;
    // Gives a handler that appends what to seen each time the dataset fires it.
    std::function<void(DataSet &)> record(const QString &what)
    {
        return [this, what](DataSet &) { seen.append(what); };
    }
};

// An in-memory table with one record and no server, for testing only how the handlers chain.
std::unique_ptr<ClientDataSet> memoryTable()
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->addField(QStringLiteral("COD"), FieldType::Integer);
    ds->addField(QStringLiteral("NOM"), FieldType::String, 20);
    ds->createDataSet();
    ds->appendRecord({1, QStringLiteral("A")});
    return ds;
}

TEST(TBDatasetLogChain, KeptHandlersRunFirstAndARefusalStopsBeforeAnyRow)
{
    auto ds = memoryTable();
    Calls calls;
    // The address of tag marks the owner of the edit handler.
    const int tag = 0;
    ds->beforeEdit().set(calls.record(QStringLiteral("edit")), &tag);
    ds->beforePost().set([&](DataSet &) {
        calls.seen.append(QStringLiteral("post"));
        throw Exception(QStringLiteral("Sin permiso"));
    });
    ds->beforeDelete().set([&](DataSet &) { brisel::abort(); });

    TBDatasetLog log;
    log.SetDataSet(ds.get());
    log.setUsuario(kUser);
    ds->edit();
    // Calling edit ran the handler set before the log was attached.
    EXPECT_EQ(calls.seen, QStringList{QStringLiteral("edit")});
    try {
        ds->post();
        ADD_FAILURE() << "the post went on";
    } catch (const Exception &e) {
        // the kept handler's refusal, not a failure of the row (this dataset has no server)
        EXPECT_EQ(e.message(), QStringLiteral("Sin permiso"));
    }
    // The kept beforePost handler threw first, so no row was attempted and the record stays in
    // edit.
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    ds->cancel();
    // An Abort from the kept delete handler passes through unchanged and the record remains.
    EXPECT_THROW(ds->deleteRecord(), Abort);
    EXPECT_EQ(ds->recordCount(), 1);
    // No row was posted, so the quiet-interval timer never started.
    EXPECT_FALSE(log.timerActive());
}

TEST(TBDatasetLogChain, AttachingAgainNeverMakesItCallItself)
{
    auto ds = memoryTable();
    Calls calls;
    ds->beforeEdit().set(calls.record(QStringLiteral("form")));
    TBDatasetLog log;
    // Disabled, the log writes nothing, yet it still chains into the events.
    log.setEnabled(false);
    log.SetDataSet(ds.get());
    log.SetDataSet(ds.get());

    // a guard chained on top, as the master forms do at every showing, then the audit attached again
    const int guardTag = 0;
    // Copies the event as it stands, the audit's handler wrapping the form's, for the guard to
    // call on.
    DataSetEvent keptByGuard = ds->beforeEdit();
    ds->beforeEdit().set(
        [&](DataSet &d) {
            calls.seen.append(QStringLiteral("guard"));
            keptByGuard.call(d);
        },
        &guardTag);
    log.SetDataSet(ds.get());

    ds->edit();
    // The guard runs, then the form's handler, each once: attaching again neither ran the audit
    // twice nor took the top slot away from the guard.
    EXPECT_EQ(calls.seen, (QStringList{QStringLiteral("guard"), QStringLiteral("form")}));
    EXPECT_TRUE(ds->beforeEdit().isOwnedBy(&guardTag));
}

TEST(TBDatasetLogChain, LettingGoGivesBackOnlyWhereTheDatasetStillCallsIt)
{
    auto ds = memoryTable();
    auto other = memoryTable();
    Calls calls;
    const int formTag = 0;
    ds->beforeEdit().set(calls.record(QStringLiteral("form edit")), &formTag);
    ds->beforePost().set(calls.record(QStringLiteral("form post")), &formTag);

    auto log = std::make_unique<TBDatasetLog>();
    log->setEnabled(false);
    log->SetDataSet(ds.get());
    const int guardTag = 0;
    DataSetEvent keptByGuard = ds->beforePost();
    ds->beforePost().set(
        [&](DataSet &d) {
            calls.seen.append(QStringLiteral("guard"));
            keptByGuard.call(d);
        },
        &guardTag);

    // moving to another dataset lets go of the first one
    log->SetDataSet(other.get());
    // Where the audit was still on top, letting go puts back what was there before: the form's
    // edit handler, and no delete handler at all.
    EXPECT_TRUE(ds->beforeEdit().isOwnedBy(&formTag));
    EXPECT_FALSE(ds->beforeDelete().isAssigned());
    // beforePost stays with the guard, because the guard is above the audit.
    EXPECT_TRUE(ds->beforePost().isOwnedBy(&guardTag));
    EXPECT_TRUE(other->beforeEdit().isAssigned());

    log.reset();
    // Destroying the log releases the dataset it was attached to.
    EXPECT_FALSE(other->beforeEdit().isAssigned());
    // the guard still holds the audit's handler, which now only passes on to the form's
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM"))->setAsString(QStringLiteral("B"));
    ds->post();
    // The guard still calls the audit's old handler, which now only passes on to the form's post
    // handler.
    EXPECT_EQ(calls.seen, (QStringList{QStringLiteral("form edit"), QStringLiteral("guard"), QStringLiteral("form post")}));
}

// ---------------------------------------------------------------------------------------------
// The quiet-interval timer.

TEST(TBDatasetLogTimer, SwitchesOffOnlyAfterCloseTimeWithoutRows)
{
    test::FormatSettingsGuard formatGuard;
    QDateTime clock = kLocalClock;
    // The clock reads the local variable by reference, so each reassignment below moves time for
    // the log.
    setClock([&] { return clock; });
    {
        World world(false);
        Watched w = openWatched(world, Kind::Query, QStringLiteral("PR_CONTR"));
        TBDatasetLog log;
        EXPECT_TRUE(log.Enabled());
        // By default the log is enabled, CloseTime is 60000 ms and the timer interval equals it;
        // setting CloseTime to 1000 leaves the interval at 60000.
        EXPECT_EQ(log.CloseTime(), 60000);
        EXPECT_EQ(log.timerInterval(), 60000);
        log.setCloseTime(1000);
        EXPECT_EQ(log.timerInterval(), 60000); // the threshold alone
        log.SetDataSet(w.dataSet.get());
        log.setUsuario(kUser);
        EXPECT_FALSE(log.timerActive());

        w.dataSet->edit();
        w.dataSet->post();
        // The first posted row starts the timer and stamps the clock's time as LastTimePosted.
        EXPECT_TRUE(log.timerActive());
        EXPECT_EQ(log.LastTimePosted(), kLocalClock);

        clock = kLocalClock.addMSecs(1000);
        // The timer slot is called directly rather than waiting for the timer.
        QMetaObject::invokeMethod(&log, "TimerOnTimer");
        // At exactly 1000 ms after the last post the timer stays on; at 1001 ms it switches off,
        // so the span has to exceed CloseTime.
        EXPECT_TRUE(log.timerActive());
        clock = kLocalClock.addMSecs(1001);
        QMetaObject::invokeMethod(&log, "TimerOnTimer");
        EXPECT_FALSE(log.timerActive());
    }
    // The clock is reset only after the inner block has destroyed the log and the world.
    setClock({});
}

} // namespace

#include "test_bdatasetlog.moc"
