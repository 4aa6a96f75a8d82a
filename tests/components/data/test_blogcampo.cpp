// The per-field change log and its alert notes against the embedded server (SQLite, and PostgreSQL
// when a cluster is given), the checks that stop a row, and the chaining into the dataset's events.
#include "components/data/BLogCampo.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/HostInfo.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "support/Support.h"

#include <QDialog>
#include <QLabel>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

// The fixed clock SetUp installs; every log row's LOG_FECH and every note's dates are expected to
// equal it.
const QDateTime kLocalClock(QDate(2024, 5, 6), QTime(7, 8, 9));
// Created in World as an active user of type C, so it logs in but never receives alerts itself.
const QString kUser = QStringLiteral("EDITOR");
// Program code of the login and of the component; notes carry the form name FrmMPRUEBA, built from
// this code.
const QString kProgram = QStringLiteral("NMPRUEBA");
// Ordered by COD_EMPL, so the open dataset starts on contract 77 and a deletion leaves the cursor
// on the next code.
const QString kCommand = QStringLiteral("SELECT * FROM PR_CONTR ORDER BY COD_EMPL");

/// A connection handing out one server.
class FixedConnection : public RemoteConnection {
public:
    // The server pointer may be empty; isConnected reports true whatever it holds.
    explicit FixedConnection(AppServerPtr server = {}) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

// One database with the server's schema, the users the alerts go to (two active of type "D", one
// inactive, one of another type), a table of the suite's shape and a logged-in server. GN_LOGCA
// refuses a row whose new value is RECHAZO and a deletion whose record holds it; GN_NOTAS refuses
// JEFE1's note about a record that holds NOTAMAL.
class World {
public:
    // PostgreSQL runs get a schema named from a fresh UUID, dropped again in the destructor;
    // SQLite runs use a file in the temporary directory, which is why dir is declared before db.
    explicit World(bool postgres)
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString spec;
        if (postgres) {
            options.pgSchema = QStringLiteral("logca_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        } else {
            spec = dir.filePath(QStringLiteral("logca.db"));
        }
        db = ServerDatabase::open(spec, options);
        db->createSchema();
        const auto user = [&](const char *code, const char *type, const char *state) {
            server::UserDef u;
            u.code = QString::fromLatin1(code);
            u.password = QStringLiteral("clave");
            u.type = QString::fromLatin1(type);
            u.state = QString::fromLatin1(state);
            db->createUser(u);
        };
        user("EDITOR", "C", "A");
        user("JEFE1", "D", "A");
        user("JEFE2", "D", "A");
        user("JEFE3", "D", "I");
        user("OTRO", "C", "A");

        run(QStringLiteral("CREATE TABLE PR_CONTR (COD_EMPR SMALLINT NOT NULL, COD_EMPL NUMERIC(15,0) NOT NULL, NOM_CONT VARCHAR(40), "
                           "CAR_CONT VARCHAR(40), SAL_BASI NUMERIC(15,2), ACT_USUA VARCHAR(30), ACT_HORA TIMESTAMP, ACT_ESTA CHAR(1), "
                           "PRIMARY KEY (COD_EMPR, COD_EMPL))"));
        // Both engines get the same two conditions and the same messages, so tests can look for
        // the message text whatever the engine.
        const QString logWhen = QStringLiteral("NEW.VAL_FINA = 'RECHAZO' OR (NEW.LOG_TIPO = 'D' AND NEW.LOG_REGI LIKE '%RECHAZO%')");
        const QString noteWhen = QStringLiteral("NEW.USU_NOTA = 'JEFE1' AND NEW.LIT_NOTA LIKE '%NOTAMAL%'");
        // PostgreSQL needs a PL/pgSQL trigger function that raises; SQLite puts the condition in
        // the trigger's WHEN clause and aborts with RAISE.
        if (postgres) {
            run(QStringLiteral("CREATE FUNCTION logca_refuse() RETURNS trigger AS $$ BEGIN IF %1 THEN "
                               "RAISE EXCEPTION 'Fila de cambios rechazada'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                    .arg(logWhen));
            run(QStringLiteral("CREATE TRIGGER GN_LOGCA_RECHAZO BEFORE INSERT ON GN_LOGCA FOR EACH ROW EXECUTE FUNCTION logca_refuse()"));
            run(QStringLiteral("CREATE FUNCTION notas_refuse() RETURNS trigger AS $$ BEGIN IF %1 THEN "
                               "RAISE EXCEPTION 'Nota rechazada'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                    .arg(noteWhen));
            run(QStringLiteral("CREATE TRIGGER GN_NOTAS_RECHAZO BEFORE INSERT ON GN_NOTAS FOR EACH ROW EXECUTE FUNCTION notas_refuse()"));
        } else {
            run(QStringLiteral("CREATE TRIGGER GN_LOGCA_RECHAZO BEFORE INSERT ON GN_LOGCA WHEN %1 "
                               "BEGIN SELECT RAISE(ABORT, 'Fila de cambios rechazada'); END")
                    .arg(logWhen));
            run(QStringLiteral("CREATE TRIGGER GN_NOTAS_RECHAZO BEFORE INSERT ON GN_NOTAS WHEN %1 "
                               "BEGIN SELECT RAISE(ABORT, 'Nota rechazada'); END")
                    .arg(noteWhen));
        }
        // ACT_HORA is left NULL, which is why record texts read "ACT_HORA = " with nothing after
        // it; COD_EMPR goes in as a 16-bit integer to suit SMALLINT.
        const auto contract = [&](int code, const char *name, const char *charge, double salary) {
            run(QStringLiteral("INSERT INTO PR_CONTR (COD_EMPR, COD_EMPL, NOM_CONT, CAR_CONT, SAL_BASI, ACT_USUA, ACT_ESTA) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {QVariant::fromValue(qint16(1)), code, QString::fromLatin1(name), QString::fromLatin1(charge), salary, QStringLiteral("ALTA"),
                 QStringLiteral("A")});
        };
        contract(77, "ANA", "AUXILIAR", 1500.5);
        contract(78, "LUIS", "JEFE", 2000);
        // Contract 79 holds RECHAZO and 80 holds NOTAMAL; the last test deletes them to have a
        // delete row and a delete note refused.
        contract(79, "PEDRO", "RECHAZO", 1000);
        contract(80, "SOFIA", "NOTAMAL", 1000);

        server = std::make_shared<server::EmbeddedServer>(db);
        // The inner list carries the user, its password, the program and an address; a result of 1
        // means the login failed, and the message is read from the third argument.
        QVariantList args{QVariantList{QString(), kUser, QStringLiteral("clave"), QString(), 0, kProgram, QStringLiteral("127.0.0.1"),
                                       QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (server->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
        // Every dataset and component in the tests reaches the server through this connection.
        connection = std::make_unique<FixedConnection>(server);
    }

    ~World()
    {
        // The connection and the server are released and the set-up connection closed before the
        // schema is dropped; the members are then destroyed in reverse order, the temporary
        // directory last.
        connection.reset();
        server.reset();
        if (admin.isOpen())
            ServerDatabase::closeConnection(admin);
        if (db)
            db->dropSchema();
    }

    void run(const QString &sql, const QVariantList &values = {})
    {
        // The set-up connection opens on first use and is reused for every later statement.
        if (!admin.isOpen())
            admin = db->openConnection();
        QSqlQuery q(admin);
        server::runStatement(q, sql, values);
    }

    void alertOn(const QString &user, const QString &program, const QString &field)
    {
        // A GN_PRONC row asks for alerts when this user, in this program, changes this field; the
        // alert test expects all three to match.
        run(QStringLiteral("INSERT INTO GN_PRONC (COD_USUA, COD_PROG, COD_CAMP) VALUES (?, ?, ?)"), {user, program, field});
    }

    QList<QVariantList> rows(const QString &sql)
    {
        // Rows are fetched through the server's DtsPTemporal provider. Trailing blanks are cut
        // from every string value, not only CHAR ones, so expected texts never end in a blank.
        QList<QVariantList> out = server->fetch(QStringLiteral("DtsPTemporal"), sql, {}).rows;
        // CHAR columns come padded from PostgreSQL
        for (QVariantList &r : out)
            for (QVariant &v : r)
                if (v.metaType().id() == QMetaType::QString) {
                    QString t = v.toString();
                    while (t.endsWith(QLatin1Char(' ')))
                        t.chop(1);
                    v = t;
                }
        return out;
    }

    /// The change-log rows, oldest first.
    QList<QVariantList> logRows()
    {
        // Column positions used by the tests: 0 LOG_TIPO, 4 LOG_REGI, 8 TIP_IMPA, 9 LOG_CAMP, 10
        // VAL_INIC, 11 VAL_FINA.
        return rows(QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_FECH, LOG_TABL, LOG_REGI, LOG_IPDI, LOG_TERM, LOG_EMPL, TIP_IMPA, "
                                   "LOG_CAMP, VAL_INIC, VAL_FINA FROM GN_LOGCA"));
    }

    QList<QVariantList> notes()
    {
        // Ordered by RMT_NOTA; tests read 0 FOR_NOTA, 1 RMT_NOTA, 10 USU_NOTA, 11 USU_ALTE and 19
        // LIT_NOTA, the record text.
        return rows(QStringLiteral("SELECT FOR_NOTA, RMT_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, FEC_ALER, CUM_ALER, TEM_NOTA, PRI_ALER, "
                                   "COR_ALER, USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2, DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA, "
                                   "LIT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA, CAM_NOTA FROM GN_NOTAS ORDER BY RMT_NOTA"));
    }

    QStringList storedNames()
    {
        QStringList out;
        for (const QVariantList &r : rows(QStringLiteral("SELECT NOM_CONT FROM PR_CONTR ORDER BY COD_EMPL")))
            out << r.at(0).toString();
        return out;
    }

    /// The watched dataset, open on the contracts.
    std::unique_ptr<SClientDataSet> contracts()
    {
        // Opened straight away, so the cursor is on contract 77 when it is handed back.
        auto ds = std::make_unique<SClientDataSet>();
        ds->setObjectName(QStringLiteral("DtsContratos"));
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        ds->setCommandText(kCommand);
        ds->setRemoteServer(connection.get());
        ds->open();
        return ds;
    }

    // Holds the SQLite file; as the first member it outlives the database handle.
    QTemporaryDir dir;
    std::shared_ptr<ServerDatabase> db;
    QSqlDatabase admin; ///< the test's own connection for set-up
    std::shared_ptr<server::EmbeddedServer> server;
    std::unique_ptr<FixedConnection> connection;
};

// The parameter picks the engine: false for SQLite, true for PostgreSQL.
class LogCampo : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // PostgreSQL runs need a connection string in the environment and are skipped without one.
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO not set";
        // Numbers format with a dot, so salaries read "1500.5" in the expected texts; formatGuard
        // puts the settings back after each test.
        formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
        formatSettings().decimalSeparator = QLatin1Char('.');
        setClock([] { return kLocalClock; });
        // World is built last, after the format settings and the clock are in place.
        world = std::make_unique<World>(GetParam());
    }
    void TearDown() override
    {
        // World goes before the clock is reset, so its teardown still runs under the fixed clock.
        world.reset();
        setClock({});
    }

    /// A component watching `ds` for the editor in the test program.
    std::unique_ptr<TBLogCampo> watch(DataSet &ds, const QString &program = kProgram)
    {
        // The component is bound to the server, the dataset, the user and the program; binding the
        // dataset is what hooks it into the dataset's events, as the chain test checks.
        auto log = std::make_unique<TBLogCampo>();
        log->SetRemoteServer(world->connection.get());
        log->SetDataSet(&ds);
        log->setUsuario(kUser);
        log->setPrograma(program);
        return log;
    }

    test::FormatSettingsGuard formatGuard;
    std::unique_ptr<World> world;
};

void setText(DataSet &ds, const char *field, const QString &text)
{
    ds.fieldByName(QString::fromLatin1(field))->setAsString(text);
}

QString text(DataSet &ds, const char *field)
{
    return ds.fieldByName(QString::fromLatin1(field))->editText();
}

// Runs f and returns the message of a brisel Exception it throws, or a fixed text when nothing was
// thrown; any other exception passes through.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no exception>");
}

// One expected change-log row: tipo E for an edit and D for a delete, the field, and its old and
// new values.
struct ExpectedRow {
    QString tipo;
    QString campo;
    QString inicial;
    QString final_;
};

// fieldsToReport feeds setFieldsToReportOnEdit and enabled feeds setEnabled.
struct RowCase {
    const char *name;
    const char *fieldsToReport;
    bool enabled;
    /// Acts on the first contract (77); returns the record text the rows must carry.
    std::function<QString(DataSet &)> action;
    QList<ExpectedRow> rows;
};

// Cases run in order on one World; the test body restores contract 77 and clears the log before
// each one.
const RowCase kRowCases[] = {
    {"an edit of three fields, one of them ACT_HORA, writes two rows", "", true,
     [](DataSet &ds) {
         ds.edit();
         setText(ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
         setText(ds, "SAL_BASI", QStringLiteral("2000"));
         // ACT_HORA changes too, yet only two rows are expected: it shows in the record text but
         // gets no row of its own.
         ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(QDateTime(QDate(2024, 5, 6), QTime(7, 0)));
         // Read back as the field's edit text, so the expected record text uses the same
         // formatting as the component.
         const QString stamp = text(ds, "ACT_HORA");
         ds.post();
         // Each changed field adds a line "FIELD: Anterior = old, Actual = new" ended by CRLF; the
         // empty ACT_HORA leaves its old value blank.
         return QStringLiteral("NOM_CONT: Anterior = ANA, Actual = ANA MARIA\r\nSAL_BASI: Anterior = 1500.5, Actual = 2000\r\n"
                               "ACT_HORA: Anterior = , Actual = ") +
                stamp + QStringLiteral("\r\n");
     },
     {{QStringLiteral("E"), QStringLiteral("NOM_CONT"), QStringLiteral("ANA"), QStringLiteral("ANA MARIA")},
      {QStringLiteral("E"), QStringLiteral("SAL_BASI"), QStringLiteral("1500.5"), QStringLiteral("2000")}}},
    {"a field named inside a longer name to report has its line in every row", "COD_EMPLEADO", true,
     [](DataSet &ds) {
         ds.edit();
         setText(ds, "CAR_CONT", QStringLiteral("JEFE"));
         ds.post();
         // COD_EMPL is contained in "COD_EMPLEADO", so its line is written first with the
         // unchanged 77 on both sides, ahead of the changed CAR_CONT.
         return QStringLiteral("COD_EMPL: Anterior = 77, Actual = 77\r\nCAR_CONT: Anterior = AUXILIAR, Actual = JEFE\r\n");
     },
     {{QStringLiteral("E"), QStringLiteral("CAR_CONT"), QStringLiteral("AUXILIAR"), QStringLiteral("JEFE")}}},
    {"an edit that changes nothing writes nothing", "NOM_CONT", true,
     [](DataSet &ds) {
         ds.edit();
         ds.post();
         // Nothing changed, so no row is written even though NOM_CONT is among the fields to
         // report.
         return QString();
     },
     {}},
    {"an insert writes nothing", "", true,
     [](DataSet &ds) {
         ds.append();
         setText(ds, "COD_EMPR", QStringLiteral("1"));
         setText(ds, "COD_EMPL", QStringLiteral("90"));
         setText(ds, "NOM_CONT", QStringLiteral("NUEVA"));
         ds.post();
         return QString();
     },
     {}},
    {"a delete writes one row with the first field", "", true,
     [](DataSet &ds) {
         ds.deleteRecord();
         // A delete lists every field as "NAME = value" in column order; its one row names the
         // first field, COD_EMPR, with old value 1 and new value 0.
         return QStringLiteral("COD_EMPR = 1\r\nCOD_EMPL = 77\r\nNOM_CONT = ANA\r\nCAR_CONT = AUXILIAR\r\nSAL_BASI = 1500.5\r\n"
                               "ACT_USUA = ALTA\r\nACT_HORA = \r\nACT_ESTA = A\r\n");
     },
     {{QStringLiteral("D"), QStringLiteral("COD_EMPR"), QStringLiteral("1"), QStringLiteral("0")}}},
    {"disabled writes nothing", "", false,
     [](DataSet &ds) {
         ds.edit();
         setText(ds, "NOM_CONT", QStringLiteral("OTRA"));
         ds.post();
         // Even the delete writes nothing while the component is disabled.
         ds.deleteRecord();
         return QString();
     },
     {}},
};

TEST_P(LogCampo, WritesOneRowPerChangedFieldAndOnePerDelete)
{
    for (const RowCase &c : kRowCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state: no log rows, no contract 90, and contract 77 with
        // its original values, re-inserted if an earlier case deleted it.
        world->run(QStringLiteral("DELETE FROM GN_LOGCA"));
        world->run(QStringLiteral("DELETE FROM PR_CONTR WHERE COD_EMPL = 90"));
        world->run(QStringLiteral("UPDATE PR_CONTR SET NOM_CONT = 'ANA', CAR_CONT = 'AUXILIAR', SAL_BASI = 1500.5, ACT_HORA = NULL "
                                  "WHERE COD_EMPL = 77"));
        world->run(QStringLiteral("INSERT INTO PR_CONTR (COD_EMPR, COD_EMPL, NOM_CONT, CAR_CONT, SAL_BASI, ACT_USUA, ACT_ESTA) "
                                  "SELECT 1, 77, 'ANA', 'AUXILIAR', 1500.5, 'ALTA', 'A' WHERE NOT EXISTS "
                                  "(SELECT 1 FROM PR_CONTR WHERE COD_EMPL = 77)"));
        // Each case gets its own dataset and its own component.
        auto ds = world->contracts();
        auto log = watch(*ds);
        log->setEnabled(c.enabled);
        log->setFieldsToReportOnEdit(QString::fromLatin1(c.fieldsToReport));

        const QString recordText = c.action(*ds);

        const QList<QVariantList> rows = world->logRows();
        ASSERT_EQ(rows.size(), c.rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantList &r = rows.at(i);
            const ExpectedRow &e = c.rows.at(i);
            EXPECT_EQ(r.at(0).toString(), e.tipo);
            EXPECT_EQ(r.at(1).toString(), kUser);
            // LOG_FECH comes from the fixed clock, LOG_IPDI and LOG_TERM from the host, and
            // LOG_EMPL is the employee code 77 whichever field changed.
            EXPECT_EQ(r.at(2).toDateTime(), kLocalClock);
            EXPECT_EQ(r.at(3).toString(), QStringLiteral("PR_CONTR"));
            EXPECT_EQ(r.at(4).toString(), recordText);
            EXPECT_EQ(r.at(5).toString(), localIPAddress());
            EXPECT_EQ(r.at(6).toString(), machineName());
            EXPECT_EQ(r.at(7).toDouble(), 77);
            // TIP_IMPA is N when no alert is set for the field.
            EXPECT_EQ(r.at(8).toString(), QStringLiteral("N"));
            EXPECT_EQ(r.at(9).toString(), e.campo);
            EXPECT_EQ(r.at(10).toString(), e.inicial);
            EXPECT_EQ(r.at(11).toString(), e.final_);
        }
        // No GN_PRONC rows exist here, so no note may be written.
        EXPECT_TRUE(world->notes().isEmpty());
    }
}

TEST_P(LogCampo, AlertsGoToEveryActiveUserOfTypeDWithANumberOfItsOwn)
{
    world->alertOn(kUser, kProgram, QStringLiteral("NOM_CONT"));
    // none of these names this user, program and field together
    world->alertOn(QStringLiteral("OTRO"), kProgram, QStringLiteral("SAL_BASI"));
    world->alertOn(kUser, QStringLiteral("NMOTRO"), QStringLiteral("SAL_BASI"));
    // "nom_cont2" is not NOM_CONT, so this row adds nothing either.
    world->alertOn(kUser, kProgram, QStringLiteral("nom_cont2"));
    auto ds = world->contracts();
    auto log = watch(*ds);

    ds->edit();
    setText(*ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
    setText(*ds, "SAL_BASI", QStringLiteral("1600"));
    ds->post();
    const QString editText = QStringLiteral("NOM_CONT: Anterior = ANA, Actual = ANA MARIA\r\nSAL_BASI: Anterior = 1500.5, Actual = 1600\r\n");

    QList<QVariantList> rows = world->logRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).at(9).toString(), QStringLiteral("NOM_CONT"));
    // TIP_IMPA turns S only for the field that has an alert; SAL_BASI's row keeps N.
    EXPECT_EQ(rows.at(0).at(8).toString(), QStringLiteral("S"));
    EXPECT_EQ(rows.at(1).at(9).toString(), QStringLiteral("SAL_BASI"));
    EXPECT_EQ(rows.at(1).at(8).toString(), QStringLiteral("N"));

    const QDateTime clock = kLocalClock;
    const auto expectedNote = [&](const QString &to, const char *kind, const char *topic, const QString &line1, const QString &line2,
                                  const QString &record) {
        // Builds the 24 expected columns in notes() order; the second, RMT_NOTA, is only a
        // placeholder because the number is checked apart, and the last, CAM_NOTA, is expected
        // empty.
        return QVariantList{QStringLiteral("FrmMPRUEBA"), QVariant(), QString::fromUtf8(kind), QStringLiteral("S"), QStringLiteral("U"), clock,
                            QStringLiteral("N"), QString::fromUtf8(topic), QStringLiteral("1"), QStringLiteral("N"), to, to, clock, line1,
                            line2, QString(), QString(), QString(), QStringLiteral("S"), record, kUser, clock, QStringLiteral("A"), QVariant()};
    };
    const auto checkNotes = [&](const QList<QVariantList> &expected) {
        const QList<QVariantList> notes = world->notes();
        ASSERT_EQ(notes.size(), expected.size());
        for (int i = 0; i < notes.size(); ++i) {
            SCOPED_TRACE(i);
            for (int c = 0; c < expected.at(i).size(); ++c) {
                if (c == 1) // each note has a number of its own within the form
                    EXPECT_EQ(notes.at(i).at(c).toInt(), i + 1);
                else if (expected.at(i).at(c).metaType().id() == QMetaType::QDateTime)
                    EXPECT_EQ(notes.at(i).at(c).toDateTime(), expected.at(i).at(c).toDateTime()) << c;
                else
                    EXPECT_EQ(notes.at(i).at(c).toString(), expected.at(i).at(c).toString()) << c;
            }
        }
    };
    // Only JEFE1 and JEFE2 are alerted: JEFE3 is inactive, OTRO and EDITOR are of type C. Only
    // NOM_CONT has an alert, so SAL_BASI adds no note.
    QList<QVariantList> expected{
        expectedNote(QStringLiteral("JEFE1"), "Actualización", "Actualización de Registro", QStringLiteral("Usuario que Actualiza EDITOR"),
                     QStringLiteral("Campo Actualizado NOM_CONT"), editText),
        expectedNote(QStringLiteral("JEFE2"), "Actualización", "Actualización de Registro", QStringLiteral("Usuario que Actualiza EDITOR"),
                     QStringLiteral("Campo Actualizado NOM_CONT"), editText)};
    checkNotes(expected);

    // a delete: one row and a note for each recipient; a second delete two more
    const QString deleteText = QStringLiteral("COD_EMPR = 1\r\nCOD_EMPL = 77\r\nNOM_CONT = ANA MARIA\r\nCAR_CONT = AUXILIAR\r\n"
                                              "SAL_BASI = 1600\r\nACT_USUA = ALTA\r\nACT_HORA = \r\nACT_ESTA = A\r\n");
    // Deleting 77 moves the cursor to 78, the next code in command order.
    ds->deleteRecord();
    rows = world->logRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(2).at(0).toString(), QStringLiteral("D"));
    EXPECT_EQ(rows.at(2).at(7).toDouble(), 77);
    // The delete row is flagged S, like the alerted edit row.
    EXPECT_EQ(rows.at(2).at(8).toString(), QStringLiteral("S"));
    for (const char *to : {"JEFE1", "JEFE2"})
        expected << expectedNote(QString::fromLatin1(to), "Borrado", "Borrado de Registro", QStringLiteral("Usuario que borro EDITOR"), QString(),
                                 deleteText);
    checkNotes(expected);

    ASSERT_EQ(ds->fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 78);
    // Deleting 78 adds one row and two notes: 4 rows and 6 notes in all.
    ds->deleteRecord();
    EXPECT_EQ(world->logRows().size(), 4);
    EXPECT_EQ(world->notes().size(), 6);
    EXPECT_EQ(world->storedNames(), (QStringList{QStringLiteral("PEDRO"), QStringLiteral("SOFIA")}));

    // the form name takes the program code from its second character, as far as it goes
    world->alertOn(kUser, QStringLiteral("ABC"), QStringLiteral("NOM_CONT"));
    // With program ABC the form name is "Frm" plus the code from its second character, "FrmBC",
    // just as NMPRUEBA gave FrmMPRUEBA.
    auto short_ = watch(*ds, QStringLiteral("ABC"));
    // The first component is destroyed, so only the new one reacts to the next edit.
    log.reset();
    ds->edit();
    setText(*ds, "NOM_CONT", QStringLiteral("PEDRO J"));
    ds->post();
    // Two more notes, one per alerted user, about PEDRO's record, now current.
    EXPECT_EQ(world->notes().size(), 8);
    QList<int> numbers;
    for (const QVariantList &n : world->notes())
        if (n.at(0).toString() == QLatin1String("FrmBC"))
            numbers << n.at(1).toInt();
    // Numbering starts again at 1 for the new form name.
    EXPECT_EQ(numbers, (QList<int>{1, 2}));
    // The component's timer is expected to be running once it has sent alerts.
    EXPECT_TRUE(short_->timerActive());
}

TEST_P(LogCampo, EachCheckRaisesItsOwnMessage)
{
    const QString readOnly = QStringLiteral("La consulta para las pistas de Auditoría debe ser modificable y de una sola tabla");
    struct Case {
        const char *name;
        std::function<std::unique_ptr<DataSet>(World &)> make;
        bool remoteServer;
        QString user;
        QString message;
    };
    // Builds a factory for an SClientDataSet with the given command and read-only flag, bound to
    // the shared connection unless server is false.
    const auto sclient = [](const char *command, bool readOnly = false, bool server = true) {
        return [=](World &w) {
            auto s = std::make_unique<SClientDataSet>();
            s->setCommandText(QString::fromLatin1(command));
            s->setReadOnly(readOnly);
            if (server)
                s->setRemoteServer(w.connection.get());
            return std::unique_ptr<DataSet>(std::move(s));
        };
    };
    // Each case breaks one precondition and expects its own message from a delete.
    const Case cases[] = {
        {"no RemoteServer", sclient("SELECT * FROM PR_CONTR"), false, kUser, QStringLiteral("La propiedad RemoteServer no ha sido asignada.")},
        {"a plain client dataset",
         [](World &w) {
             auto c = std::make_unique<ClientDataSet>();
             c->setCommandText(QStringLiteral("SELECT * FROM PR_CONTR"));
             c->setRemoteServer(w.connection.get());
             return std::unique_ptr<DataSet>(std::move(c));
         },
         true, kUser, QStringLiteral("El componente ClientDataSet no tiene programación")},
        {"a dataset without remote server", sclient("SELECT * FROM PR_CONTR", false, false), true, kUser,
         QStringLiteral("El DataSet no tiene asignada la propiedad RemoteServer")},
        {"a read-only dataset", sclient("SELECT * FROM PR_CONTR", true), true, kUser, readOnly},
        {"no FROM", sclient("SELECT CURRENT_DATE"), true, kUser, QStringLiteral("No se encontró el nombre de la tabla")},
        {"a subquery first", sclient("SELECT * FROM (SELECT * FROM PR_CONTR) T"), true, kUser,
         QStringLiteral("No se encontró el nombre de la tabla")},
        {"no user", sclient("SELECT * FROM PR_CONTR"), true, QString(),
         QStringLiteral("No se ha asignado el campo usuario para las pistas de Auditoria")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataSet> ds = c.make(*world);
        TBLogCampo log;
        log.SetDataSet(ds.get());
        if (c.remoteServer)
            log.SetRemoteServer(world->connection.get());
        log.setUsuario(c.user);
        // A delete runs the checks, so it throws the case's message.
        EXPECT_EQ(messageOf([&] { log.BeforeDeleteCallBack(*ds); }), c.message);
        EXPECT_EQ(messageOf([&] { log.BeforePostCallBack(*ds); }), QStringLiteral("<no exception>")) << "not in edit: no row";
    }
    // None of the cases got as far as writing a row.
    EXPECT_TRUE(world->logRows().isEmpty());

    // the table is the first one of the top-level FROM, upper-cased
    const char *const commands[] = {
        "SELECT * FROM NM_CONTR",
        "select a.* from nm_contr a where a.cod_empr = 1",
        "SELECT * FROM NM_CONTR, BI_EMPLE WHERE 1 = 1",
        "SELECT (SELECT MAX(X) FROM GN_OTRA) AS M, 'FROM GN_TEXTO' AS T FROM NM_CONTR",
        "SELECT FEC_FROM, COD_FROMA\r\nFROM\r\nNM_CONTR",
    };
    // The commands cover a lower-case alias, a second table in the FROM, a subquery and a literal
    // containing FROM in the select list, and column names containing FROM with CRLF separators;
    // each must give NM_CONTR.
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        auto ds = sclient(command)(*world);
        TBLogCampo log;
        log.SetDataSet(ds.get());
        log.SetRemoteServer(world->connection.get());
        // no user: the row stops right after the table name is worked out
        EXPECT_THROW(log.BeforeDeleteCallBack(*ds), Exception);
        // tableName is readable even though the delete then failed for the missing user.
        EXPECT_EQ(log.tableName(), QStringLiteral("NM_CONTR"));
    }
}

TEST_P(LogCampo, ARefusedSaveLeavesNoRowAndNoAlertTheCorrectedSaveWritesThemOnce)
{
    // The server refuses a contract named MALO.
    for (const QString &sql : test::refusingUpdateTrigger(GetParam(), QStringLiteral("PR_CONTR"), QStringLiteral("NOM_CONT"), QStringLiteral("MALO"),
                                                          QStringLiteral("Contrato rechazado")))
        world->run(sql);
    world->alertOn(kUser, kProgram, QStringLiteral("NOM_CONT"));
    auto ds = world->contracts();
    auto log = watch(*ds);
    // The handler pushed below answers the reconcile dialog by choosing Skip.
    test::ScriptedDialogs dialogs;

    ds->edit();
    setText(*ds, "NOM_CONT", QStringLiteral("MALO"));
    dialogs.modalHandlers.push_back([](QDialog *d) {
        static_cast<ReconcileErrorDialog *>(d)->setAction(ReconcileAction::Skip);
        return int(QDialog::Accepted);
    });
    ds->post();
    ASSERT_EQ(ds->state(), DataSetState::Edit); // the refused record waits to be corrected
    EXPECT_EQ(world->storedNames().first(), QStringLiteral("ANA"));
    // Nothing of the refused save is kept: no log row and no note.
    EXPECT_TRUE(world->logRows().isEmpty());
    EXPECT_TRUE(world->notes().isEmpty());

    setText(*ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
    ds->post();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(world->storedNames().first(), QStringLiteral("ANA MARIA"));
    const QList<QVariantList> rows = world->logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).at(9).toString(), QStringLiteral("NOM_CONT"));
    // VAL_INIC is the stored ANA, not the refused MALO, since the record was never saved with it.
    EXPECT_EQ(rows.at(0).at(10).toString(), QStringLiteral("ANA"));
    EXPECT_EQ(rows.at(0).at(11).toString(), QStringLiteral("ANA MARIA"));
    QStringList recipients;
    for (const QVariantList &n : world->notes())
        recipients << n.at(10).toString();
    EXPECT_EQ(recipients, (QStringList{QStringLiteral("JEFE1"), QStringLiteral("JEFE2")}));
}

TEST_P(LogCampo, AnAlertForALongUserCodeIsFiledUnderTheWholeCode)
{
    const QString largo = QStringLiteral("SUPERVISOR_NOMINA_DEPARTAMENTO"); // the user code's full width
    ASSERT_EQ(largo.size(), 30);
    server::UserDef u;
    u.code = largo;
    u.password = QStringLiteral("clave");
    u.type = QStringLiteral("D");
    u.state = QStringLiteral("A");
    world->db->createUser(u);
    world->alertOn(kUser, kProgram, QStringLiteral("NOM_CONT"));
    auto ds = world->contracts();
    auto log = watch(*ds);
    ds->edit();
    setText(*ds, "NOM_CONT", QStringLiteral("ANA MARIA"));
    ds->post();
    QStringList recipients;
    for (const QVariantList &n : world->notes())
        recipients << n.at(10).toString() + QLatin1Char('/') + n.at(11).toString();
    recipients.sort();
    // The long user gets a note like JEFE1 and JEFE2, with its whole code in both USU_NOTA and
    // USU_ALTE.
    EXPECT_EQ(recipients, (QStringList{QStringLiteral("JEFE1/JEFE1"), QStringLiteral("JEFE2/JEFE2"), largo + QLatin1Char('/') + largo}));
    // No note is filed under the code cut to eight characters.
    EXPECT_TRUE(world->rows(QStringLiteral("SELECT 1 FROM GN_NOTAS WHERE USU_NOTA = 'SUPERVIS'")).isEmpty());
}

// The rows and alerts go with the record's change: a refused row or note refuses the save or the
// deletion (the reconcile dialog tells it, the record waits in edit or stays) and nothing of it is kept.
TEST_P(LogCampo, ARefusedRowOrNoteRefusesTheChangeAndNothingOfItIsKept)
{
    world->alertOn(kUser, kProgram, QStringLiteral("NOM_CONT"));
    auto ds = world->contracts();
    auto log = watch(*ds);
    test::ScriptedDialogs dialogs;
    // Runs act with a handler that records the reconcile dialog's ErrorMessage text and picks
    // Skip; a refused deletion also throws Abort, caught here. The handlers are cleared afterwards
    // so none carries over to the next call.
    const auto refusal = [&](const std::function<void()> &act) {
        QString told;
        dialogs.modalHandlers.push_back([&told](QDialog *d) {
            told = d->findChild<QLabel *>(QStringLiteral("ErrorMessage"))->text();
            static_cast<ReconcileErrorDialog *>(d)->setAction(ReconcileAction::Skip);
            return int(QDialog::Accepted);
        });
        try {
            act();
        } catch (const Abort &) {
            // a refused deletion stops there
        }
        dialogs.modalHandlers.clear();
        return told;
    };

    // the second changed field's row is refused: the record, its first row and its notes are not kept
    EXPECT_TRUE(refusal([&] {
                    ds->edit();
                    setText(*ds, "NOM_CONT", QStringLiteral("ANA M"));
                    // CAR_CONT becomes RECHAZO, so its row, written after NOM_CONT's, is refused
                    // by the GN_LOGCA trigger.
                    setText(*ds, "CAR_CONT", QStringLiteral("RECHAZO"));
                    ds->post();
                }).contains(QStringLiteral("Fila de cambios rechazada")));
    // The record waits in edit with both changes while the stored name is still ANA.
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(world->storedNames().first(), QStringLiteral("ANA"));
    EXPECT_TRUE(world->logRows().isEmpty());
    EXPECT_TRUE(world->notes().isEmpty());

    // a refused note refuses it the same way
    EXPECT_TRUE(refusal([&] {
                    // Still in edit from the refused post; NOTAMAL in the record text makes
                    // JEFE1's note fail.
                    setText(*ds, "NOM_CONT", QStringLiteral("ANA N"));
                    setText(*ds, "CAR_CONT", QStringLiteral("NOTAMAL"));
                    ds->post();
                }).contains(QStringLiteral("Nota rechazada")));
    EXPECT_EQ(world->storedNames().first(), QStringLiteral("ANA"));
    EXPECT_TRUE(world->logRows().isEmpty());
    EXPECT_TRUE(world->notes().isEmpty());

    // corrected, the save writes the record, one row per field and the alerts, once
    setText(*ds, "CAR_CONT", QStringLiteral("JEFE"));
    // Only CAR_CONT was corrected; the pending NOM_CONT change to ANA N goes in with it.
    ds->post();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(world->storedNames().first(), QStringLiteral("ANA N"));
    const QList<QVariantList> rows = world->logRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).at(9).toString(), QStringLiteral("NOM_CONT"));
    EXPECT_EQ(rows.at(1).at(9).toString(), QStringLiteral("CAR_CONT"));
    EXPECT_EQ(rows.at(1).at(11).toString(), QStringLiteral("JEFE"));
    // Two notes, one each for JEFE1 and JEFE2, about NOM_CONT only.
    EXPECT_EQ(world->notes().size(), 2);

    // a refused deletion row, and a refused deletion note, keep the record here and on the server
    for (const int employee : {79, 80}) {
        // 79 holds RECHAZO, refused through its delete row; 80 holds NOTAMAL, refused through
        // JEFE1's delete note.
        ASSERT_TRUE(ds->locate(QStringLiteral("COD_EMPL"), employee));
        EXPECT_FALSE(refusal([&] { ds->deleteRecord(); }).isEmpty()) << employee;
        EXPECT_EQ(ds->fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), employee);
    }
    // All four contracts stay in the dataset and on the server, and no row or note was added.
    EXPECT_EQ(ds->recordCount(), 4);
    EXPECT_EQ(world->storedNames().size(), 4);
    EXPECT_EQ(world->logRows().size(), 2);
    EXPECT_EQ(world->notes().size(), 2);
}

// Names the instances Sqlite and Postgres after the parameter.
INSTANTIATE_TEST_SUITE_P(Engines, LogCampo, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? "Postgres" : "Sqlite"); });

// ---------------------------------------------------------------------------------------------
// Chaining into the dataset's events (no server: the component is off and only passes on).

std::unique_ptr<ClientDataSet> memoryTable()
{
    // A one-record in-memory table with no server, enough for the component to attach to while
    // disabled.
    auto ds = std::make_unique<ClientDataSet>();
    ds->addField(QStringLiteral("COD"), FieldType::Integer);
    ds->addField(QStringLiteral("NOM"), FieldType::String, 20);
    ds->createDataSet();
    ds->appendRecord({1, QStringLiteral("A")});
    return ds;
}

TEST(TBLogCampoChain, KeptHandlersRunFirstAttachingAgainNeverLoopsLettingGoGivesBack)
{
    auto ds = memoryTable();
    auto other = memoryTable();
    QStringList seen;
    // Only the address of formTag is used, as the owner tag of the form's handlers.
    const int formTag = 0;
    ds->beforeEdit().set([&](DataSet &) { seen << QStringLiteral("form edit"); }, &formTag);
    ds->beforePost().set([&](DataSet &) { seen << QStringLiteral("form post"); }, &formTag);

    auto log = std::make_unique<TBLogCampo>();
    EXPECT_TRUE(log->Enabled());
    // CloseTime and the timer interval both default to 60000.
    EXPECT_EQ(log->CloseTime(), 60000);
    EXPECT_EQ(log->timerInterval(), 60000);
    // Disabled, the component only passes events on, so no server is needed.
    log->setEnabled(false);
    log->SetDataSet(ds.get());
    // Attaching to the same dataset again must not chain the component onto itself.
    log->SetDataSet(ds.get());
    // a guard chained on top, as the master forms do at every showing, then the component again
    const int guardTag = 0;
    // The guard keeps a copy of the current handler, the component's, and calls it after its own
    // step.
    DataSetEvent keptByGuard = ds->beforePost();
    ds->beforePost().set(
        [&](DataSet &d) {
            seen << QStringLiteral("guard");
            keptByGuard.call(d);
        },
        &guardTag);
    // The component attaches again over the guard; each handler must still run once, in the
    // expected order, with no loop.
    log->SetDataSet(ds.get());
    ds->edit();
    setText(*ds, "NOM", QStringLiteral("B"));
    ds->post();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("form edit"), QStringLiteral("guard"), QStringLiteral("form post")}));

    // moving to another dataset lets go of the first one where it still calls the component
    log->SetDataSet(other.get());
    // Each event returns to the handler below the component: the form's for beforeEdit, none for
    // beforeDelete, the guard's for beforePost.
    EXPECT_TRUE(ds->beforeEdit().isOwnedBy(&formTag));
    EXPECT_FALSE(ds->beforeDelete().isAssigned());
    EXPECT_TRUE(ds->beforePost().isOwnedBy(&guardTag));
    EXPECT_TRUE(other->beforeEdit().isAssigned());
    // Destroying the component lets go of the other dataset's events as well.
    log.reset();
    EXPECT_FALSE(other->beforeEdit().isAssigned());
    seen.clear();
    // The first dataset still runs the same handlers, now without the component.
    ds->edit();
    ds->post();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("form edit"), QStringLiteral("guard"), QStringLiteral("form post")}));
}

} // namespace
