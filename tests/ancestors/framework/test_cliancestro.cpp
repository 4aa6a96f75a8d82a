// The base form of the ancestors against the embedded server (SQLite, and PostgreSQL when a cluster is
// given) and the loopback translation service: the language road, the currency symbol, remote
// functions through Generic, the option dialog, the pending-changes guard and the linked-libraries
// dialog.
#include "ancestors/framework/base/CliAncestro.h"
#include "ancestors/framework/datamodule/DataModule.h"
#include "ancestors/framework/dialogs/DlgDependInfo.h"
#include "components/data/BLngDefi.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/data/DataSource.h"
#include "platform/data/FakeAppServer.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/testing/TranslationStandIn.h"
#include "support/Support.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

const QString kProgram = QStringLiteral("NMPRUEBA");
const QString kUser = QStringLiteral("DEMO");
const QString kPassword = QStringLiteral("clave-de-prueba");
const QString kDictionary = QStringLiteral(
    "{\"texto\":{\"traducciones\":[{\"original\":\"Nombre\",\"traducido\":\"Name\"},"
    "{\"original\":\"Salario\",\"traducido\":\"Salary\"}]}}");

// Company codes travel as qint16, the same type the tests pass to InicLanguage for a company.
QVariant i16(int v) { return QVariant::fromValue(qint16(v)); }

// The server as the client sees it, keeping the statements it was asked to run.
class RecordingServer : public AppServer {
public:
    explicit RecordingServer(AppServerPtr inner) : m_inner(std::move(inner)) {}
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        fetched.append(c);
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int maxErrors) override { return m_inner->apply(p, c, d, maxErrors); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &method, QVariantList &args) override { return m_inner->call(method, args); }
    QStringList fetched;

private:
    AppServerPtr m_inner;
};

// A connection that hands out a given server.
class FixedConnection : public RemoteConnection {
public:
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

QString closedEndpoint()
{
    // Binds a free local port and closes it at once, so the returned address has nothing listening
    // and requests to it fail.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/SBWsLingv.svc/soap").arg(port);
}

// One database with the server's schema and seed, the suite's language, service and currency rows, a
// logged-in server and the translation service.
class World : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString where = QStringLiteral(":memory:");
        if (GetParam() == Engine::Postgres) {
            if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
                GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
            where = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
            // Each PostgreSQL run gets its own schema with a random suffix, so runs against the
            // same cluster do not share tables. TearDown drops only that schema.
            options.pgSchema = QStringLiteral("base_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        }
        db = ServerDatabase::open(where, options);
        db->createSchema();
        db->seed(kUser, kPassword);

        ASSERT_TRUE(service.start());
        service.setDictionary(kProgram, QStringLiteral("3"), kDictionary);
        dead = closedEndpoint();

        // Company 1 gets language 3 and currency 1, company 2 gets language 0 and currency 7, and
        // company 3 gets a null language. User DEMO gets language 3. The LanguageRoad cases read
        // these rows.
        run(QStringLiteral("UPDATE GN_EMPRE SET COD_LANG = ?, COD_MONE = ? WHERE COD_EMPR = ?"), {i16(3), i16(1), i16(1)});
        run(QStringLiteral("UPDATE GN_EMPRE SET COD_LANG = ?, COD_MONE = ? WHERE COD_EMPR = ?"), {i16(0), i16(7), i16(2)});
        run(QStringLiteral("UPDATE GN_EMPRE SET COD_LANG = NULL WHERE COD_EMPR = ?"), {i16(3)});
        run(QStringLiteral("UPDATE GN_USUAR SET COD_LANG = ? WHERE COD_USUA = ?"), {i16(3), kUser});
        // Stored out of key order: the dead address comes first on disk, the blank one first by key.
        const QString webse = QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_URLU) VALUES (?, ?, ?)");
        run(webse, {i16(3), QStringLiteral("EML"), dead});
        run(webse, {i16(1), QStringLiteral("EML"), QStringLiteral("   ")});
        // The only reachable address is this lowercase "eml" row with blanks around it. Company 1
        // and user DEMO are still translated, so the lookup does not match on the company being
        // set, and it ignores blank addresses, the case of the type and the padding.
        run(webse, {i16(2), QStringLiteral("eml"), QStringLiteral("  ") + service.url() + QStringLiteral(" ")});
        run(webse, {i16(1), QStringLiteral("M"), dead});
        run(QStringLiteral("INSERT INTO GN_MONED (COD_MONE, NOM_MONE, INI_MONE, SIM_MONE) VALUES (?, ?, ?, ?)"),
            {i16(1), QStringLiteral("PESO"), QStringLiteral("COP"), QStringLiteral(" $ ")});

        embedded = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), kUser, kPassword, QString(), 1, kProgram, QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // ProgramLogin returns 0 on success and leaves its message in the third argument, which
        // the assertion prints. The recording server then wraps this logged-in server.
        ASSERT_EQ(embedded->call(QStringLiteral("ProgramLogin"), args).toInt(), 0) << args.at(2).toString().toStdString();
        recording = std::make_shared<RecordingServer>(embedded);
    }

    void TearDown() override
    {
        // The servers are released before the schema is dropped. db is null only when a PostgreSQL
        // run was skipped before opening.
        recording.reset();
        embedded.reset();
        if (db)
            db->dropSchema();
    }

    void run(const QString &sql, const QVariantList &values = {})
    {
        // Each statement gets its own connection. The query lives in an inner block so it is
        // destroyed before the connection is closed.
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
        }
        ServerDatabase::closeConnection(c);
    }

    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> embedded;
    std::shared_ptr<RecordingServer> recording;
    TranslationStandIn service;
    QString dead;
};

// An ancestor form as the ancestors build it: the run-time translator in gRntmComps, a translator of
// its own, a caption to translate, its temporary dataset; and a data module of the application.
struct Screen {
    TFrmCliAncestro form;
    QLabel *label = new QLabel(QStringLiteral("Nombre"), &form);
    TBLngDefi *runtime = new TBLngDefi(&form);
    TBLngDefi *own = new TBLngDefi(&form);
    SClientDataSet *cds = new SClientDataSet(&form);
    std::unique_ptr<DataModule> module = std::make_unique<DataModule>();
    ClientDataSet *moduleData = new ClientDataSet(module.get());

    explicit Screen(AppServerPtr server)
    {
        runtime->setObjectName(QStringLiteral("BLngDefiBrisel"));
        own->setObjectName(QStringLiteral("BLngDefiPropio"));
        // Makes the run-time translator the single item of gRntmComps;
        // LanguageRoadWithoutRuntimeTranslator clears it again.
        form.gRntmComps()->setItems(form.gRntmComps()->Add(), runtime);
        cds->setObjectName(QStringLiteral("CdsTemporal"));
        cds->setProviderName(QStringLiteral("DtsPTemporal"));
        // InicLanguage and ObtenerSimboloMoneda fetch through this dataset, so its server decides
        // which database answers.
        cds->setAppServer(std::move(server));
        // The module's VAL_SALA label, designed as "Salario", is the text outside the form that
        // the tests read back through salaryLabel.
        moduleData->addField(QStringLiteral("VAL_SALA"), FieldType::Float)->setDisplayLabel(QStringLiteral("Salario"));
        auto *source = new DataSource(module.get());
        source->setDataSet(moduleData);
    }

    // What the ancestors do at a change of company.
    void translate()
    {
        form.Traducir(&form);
        for (DataModule *m : DataModule::applicationDataModules())
            form.Traducir(m);
    }

    QString salaryLabel() const { return moduleData->findField(QStringLiteral("VAL_SALA"))->displayLabel(); }
};

int countContaining(const QStringList &texts, const QString &part)
{
    int n = 0;
    for (const QString &t : texts)
        n += t.contains(part) ? 1 : 0;
    return n;
}

} // namespace

TEST_P(World, LanguageRoadByCompanyAndByUser)
{
    struct Case {
        const char *name;
        std::function<void(Screen &)> start;
        bool translated;
    };
    const Case cases[] = {
        {"company with a language", [](Screen &s) { s.form.InicLanguage(s.cds, qint16(1), kProgram); }, true},
        {"company with language 0", [](Screen &s) { s.form.InicLanguage(s.cds, qint16(2), kProgram); }, false},
        {"company with a null language", [](Screen &s) { s.form.InicLanguage(s.cds, qint16(3), kProgram); }, false},
        {"unknown company", [](Screen &s) { s.form.InicLanguage(s.cds, qint16(99), kProgram); }, false},
        {"user in another case", [](Screen &s) { s.form.InicLanguage(s.cds, QStringLiteral("demo"), kProgram); }, true},
        {"unknown user", [](Screen &s) { s.form.InicLanguage(s.cds, QStringLiteral("NADIE"), kProgram); }, false},
    };
    for (const Case &c : cases) {
        Screen s(recording);
        service.clearRequests();
        recording->fetched.clear();
        ASSERT_NO_THROW(c.start(s)) << c.name;
        s.translate();

        // The address is looked up whatever the language; the service is asked only for a language.
        EXPECT_EQ(countContaining(recording->fetched, QStringLiteral("FROM GN_WEBSE")), 1) << c.name;
        // The service is called once only when a language was found; the address lookup above
        // happens in every case.
        EXPECT_EQ(service.requests().size(), c.translated ? 1 : 0) << c.name;
        EXPECT_EQ(s.label->text(), c.translated ? QStringLiteral("Name") : QStringLiteral("Nombre")) << c.name;
        EXPECT_EQ(s.salaryLabel(), c.translated ? QStringLiteral("Salary") : QStringLiteral("Salario")) << c.name;
        // When translated, the form's own translator holds the dictionary text, and the temporary
        // dataset is left closed in every case.
        EXPECT_EQ(s.own->JsonText(), c.translated ? kDictionary : QString()) << c.name;
        EXPECT_FALSE(s.cds->active()) << c.name;
    }
}

TEST_P(World, UnreachableTranslationServiceRaisesNothingAndKeepsTheTexts)
{
    // Bounds the wait on the dead address to two seconds, and is set back to 0 right after the
    // translation.
    soap::setTransferTimeout(2000);
    // Points company 2's row, the only live address, at the closed port.
    run(QStringLiteral("UPDATE GN_WEBSE SET WES_URLU = ? WHERE COD_EMPR = ?"), {dead, i16(2)});
    Screen s(recording);
    EXPECT_NO_THROW(s.form.InicLanguage(s.cds, qint16(1), kProgram));
    s.translate();
    soap::setTransferTimeout(0);
    EXPECT_EQ(s.label->text(), u"Nombre");
    EXPECT_EQ(s.salaryLabel(), u"Salario");
    EXPECT_TRUE(s.runtime->JsonText().isEmpty());
}

TEST_P(World, LanguageRoadWithoutRuntimeTranslatorTranslatesWithTheFormsOwn)
{
    Screen s(recording);
    s.form.gRntmComps()->setItems(0, nullptr);
    s.form.InicLanguage(s.cds, qint16(1), kProgram);
    // With no run-time translator the dictionary never reaches the form's own one, so its text is
    // set by hand to show it is still applied.
    EXPECT_TRUE(s.own->JsonText().isEmpty()); // the document goes through the run-time translator
    s.own->SetJsonText(kDictionary);
    s.translate();
    EXPECT_EQ(s.label->text(), u"Name");
}

TEST_P(World, ACompanyWithoutALanguagePutsTheDesignedTextsBack)
{
    Screen s(recording);
    s.form.InicLanguage(s.cds, qint16(1), kProgram);
    s.translate();
    ASSERT_EQ(s.label->text(), u"Name");
    ASSERT_EQ(s.salaryLabel(), u"Salary");

    // Company 2 has language 0, which brings back the designed texts and empties both translators.
    s.form.InicLanguage(s.cds, qint16(2), kProgram); // language 0
    s.translate();
    EXPECT_EQ(s.label->text(), u"Nombre");
    EXPECT_EQ(s.salaryLabel(), u"Salario");
    EXPECT_TRUE(s.runtime->JsonText().isEmpty());
    EXPECT_TRUE(s.own->JsonText().isEmpty());

    // Back to a company with a language, then one whose dictionary is empty.
    s.form.InicLanguage(s.cds, qint16(1), kProgram);
    s.translate();
    EXPECT_EQ(s.label->text(), u"Name");
    // An empty dictionary for the same language also restores the designed texts instead of
    // keeping the last translation.
    service.setDictionary(kProgram, QStringLiteral("3"), QString());
    s.form.InicLanguage(s.cds, qint16(1), kProgram);
    s.translate();
    EXPECT_EQ(s.label->text(), u"Nombre");
    EXPECT_EQ(s.salaryLabel(), u"Salario");
}

TEST_P(World, AFormWithItsOwnTranslatorDoesNotChainTranslations)
{
    // The dictionary translates its own translations again: the form still shows one step.
    service.setDictionary(kProgram, QStringLiteral("3"),
                          QStringLiteral("{\"texto\":{\"traducciones\":[{\"original\":\"Nombre\",\"traducido\":\"Name\"},"
                                         "{\"original\":\"Name\",\"traducido\":\"Nom\"},"
                                         "{\"original\":\"Salario\",\"traducido\":\"Salary\"},"
                                         "{\"original\":\"Salary\",\"traducido\":\"Salaire\"}]}}"));
    Screen s(recording);
    s.form.InicLanguage(s.cds, qint16(1), kProgram);
    s.translate();
    EXPECT_EQ(s.label->text(), u"Name");
    EXPECT_EQ(s.salaryLabel(), u"Salary");
    s.translate(); // a second company change to the same language
    EXPECT_EQ(s.label->text(), u"Name");
    EXPECT_EQ(s.salaryLabel(), u"Salary");
}

TEST_P(World, CurrencySymbolOfACompany)
{
    Screen s(recording);
    // Company 1's currency has the padded " $ " symbol, and the result is trimmed. Company 2's
    // currency 7 has no row, and company 99 does not exist.
    EXPECT_EQ(s.form.ObtenerSimboloMoneda(s.cds, 1), u"$");
    EXPECT_EQ(s.form.ObtenerSimboloMoneda(s.cds, 2), QString()); // currency without a row
    EXPECT_EQ(s.form.ObtenerSimboloMoneda(s.cds, 99), QString());
    EXPECT_FALSE(s.cds->active());
}

TEST_P(World, RemoteFunctionsOnTheServer)
{
    FixedConnection connection(embedded);
    QVariant out;
    QString error;
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(&connection, QStringLiteral("Echo"), QVariantList{7, QStringLiteral("a")}, out, error), 0);
    // Echo gives back the arguments, and a good call leaves the error text empty.
    EXPECT_EQ(out, QVariant(QVariantList{7, QStringLiteral("a")}));
    EXPECT_EQ(error, QString());

    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(&connection, QStringLiteral("NoExiste"), QVariant(), out, error), 1);
    EXPECT_EQ(error, u"La función remota 'NoExiste' no existe en el servidor de aplicaciones.");
    // An unknown function yields 1, a fixed message, and an empty list as output.
    EXPECT_EQ(out, QVariant(QVariantList()));

    // Without a session the server refuses the call itself.
    FixedConnection loggedOut(std::make_shared<server::EmbeddedServer>(db));
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(&loggedOut, QStringLiteral("Echo"), QVariant(), out, error), 1);
    EXPECT_TRUE(error.startsWith(u"Error al llamar la función remota 'Echo'\r\nError: ")) << error.toStdString();
    EXPECT_GT(error.size(), QStringLiteral("Error al llamar la función remota 'Echo'\r\nError: ").size());
}

INSTANTIATE_TEST_SUITE_P(Engines, World, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "Sqlite" : "Postgres"; });

TEST(ExecRemoteFunctionTS, ArgumentsResultsAndErrors)
{
    struct Case {
        const char *name;
        QString function;
        QVariant in;
        QVariant status;          // what Generic returns
        QVariant output;          // what Generic leaves in its second argument
        QString throws;           // Generic raises this instead (after filling the output)
        // The list Generic receives: the function name, then the items of the input when it is an
        // array.
        QVariantList request;
        int result;
        QVariant out;
        QString error;
    };
    const QString failure = QStringLiteral("Error al llamar la función remota ");
    const Case cases[] = {
        {"not an array: the name alone", "Calc", QStringLiteral("x"), 0, QVariantList{QString(), 5, "b"}, {},
         {"Calc"}, 0, QVariantList{5, "b"}, {}},
        {"array items follow the name", "Calc", QVariantList{1, "a", QVariant()}, 0, QVariantList{QString(), 42}, {},
         {"Calc", 1, "a", QVariant()}, 0, QVariantList{42}, {}},
        {"one output item: the error text only", "Calc", QVariantList{}, 3, QVariantList{"sin saldo"}, {},
         {"Calc"}, 3, QVariantList{}, "sin saldo"},
        {"no output array", "Calc", {}, 0, {}, {}, {"Calc"}, 0, QVariantList{}, {}},
        {"the call raises", "Calc", {}, 0, {}, "conexión perdida", {"Calc"}, 1, {},
         failure + "'Calc'\r\nError: conexión perdida"},
        {"quotes in the name are doubled", "O'Brien", {}, 0, {}, "caído", {"O'Brien"}, 1, {},
         failure + "'O''Brien'\r\nError: caído"},
        {"unreadable status keeps the server's text", "Calc", {}, "no es número", QVariantList{"texto del servidor"}, {},
         {"Calc"}, 1, QVariantList{}, "texto del servidor"},
        {"unreadable status without a text", "Calc", {}, "no es número", QVariantList{QString(), 1}, {},
         {"Calc"}, 1, QVariantList{1}, failure + "'Calc'\r\nError: Could not convert variant of type (QString) into type (Integer)"},
    };
    // A fixed class id, registered under a program name, lets SDCOMConnection find the fake
    // server. It is unregistered after each case so the next case registers a fresh fake.
    const QUuid cls = QUuid::fromString(QStringLiteral("{5e1d2c3b-0000-4000-8000-00000000c11a}"));
    for (const Case &c : cases) {
        auto server = std::make_shared<test::FakeAppServer>();
        QVariantList sent;
        server->onCall = [&](const QString &method, QVariantList &args) -> QVariant {
            EXPECT_EQ(method, u"Generic");
            EXPECT_EQ(args.size(), 2);
            sent = args.value(0).toList();
            args[1] = c.output;
            if (!c.throws.isEmpty())
                throw Exception(c.throws);
            return c.status;
        };
        AppServerRegistry::registerServer(cls, QStringLiteral("Prueba.Generic"), [server] { return server; });
        SDCOMConnection connection;
        connection.setServerGUID(cls.toString());
        // Both start as "previo", so the checks prove each is overwritten even when the expected
        // value is empty.
        QVariant out = QStringLiteral("previo");
        QString error = QStringLiteral("previo");
        EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(&connection, c.function, c.in, out, error), c.result) << c.name;
        EXPECT_EQ(sent, c.request) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        AppServerRegistry::unregisterServer(cls);
    }

    // Through the form, and without a connection.
    TFrmCliAncestro form;
    QVariant out;
    QString error;
    // Through the form with no connection, the call fails with the same prefix as a call that
    // raises.
    EXPECT_EQ(form.ExecRemoteFunction(nullptr, QStringLiteral("Calc"), {}, out, error), 1);
    EXPECT_TRUE(error.startsWith(failure + "'Calc'\r\nError: "));
}

TEST(ValidarDtsState, RaisesOnlyInEditAndInsert)
{
    struct Case {
        const char *name;
        std::function<void(ClientDataSet &)> bring;
        bool raises;
    };
    const Case cases[] = {
        {"inactive", [](ClientDataSet &ds) { ds.close(); }, false},
        {"browse", [](ClientDataSet &) {}, false},
        {"edit", [](ClientDataSet &ds) { ds.edit(); }, true},
        {"insert", [](ClientDataSet &ds) { ds.append(); }, true},
        {"set key", [](ClientDataSet &ds) { ds.setKey(); }, false},
    };
    TFrmCliAncestro form;
    for (const Case &c : cases) {
        ClientDataSet ds;
        ds.setAppServer(std::make_shared<test::FakeAppServer>());
        ds.setData(test::employees());
        ds.open();
        c.bring(ds);
        QString raised;
        try {
            form.ValidarDtsState(&ds);
        } catch (const BriselException &e) {
            raised = e.message();
        }
        EXPECT_EQ(raised, c.raises ? QStringLiteral("Hay cambios pendientes que deben ser aplicados y/o cancelados antes de continuar. Valide por favor.")
                                   : QString())
            << c.name;
    }
    EXPECT_NO_THROW(form.ValidarDtsState(nullptr));
}

TEST(InputOptionSelect, BuildsTheChoiceAndReturnsTheChosenIndex)
{
    struct Case {
        const char *name;
        int itemIndex;
        QString groupCaption;
        int click;       // option the user picks; -1: none
        bool accept;
        int preselected; // option checked when shown; -1: none
        QString shownGroupCaption;
        int result;
    };
    const Case cases[] = {
        {"index beyond the options", 5, {}, -1, true, -1, "Seleccione una opción", -1},
        {"third preselected", 2, "  Detalle  ", -1, true, 2, "Detalle", 2},
        {"user picks the first", -1, {}, 0, true, -1, "Seleccione una opción", 0},
        {"cancel", 1, {}, 0, false, 1, "Seleccione una opción", -1},
    };
    TFrmCliAncestro form;
    for (const Case &c : cases) {
        test::ScriptedDialogs dialogs;
        QString caption, groupCaption, ok, cancel;
        QStringList options;
        // Starts at -2 so a handler that never ran is told apart from a dialog with nothing
        // checked.
        int preselected = -2;
        dialogs.modalHandlers.push_back([&](QDialog *d) {
            caption = d->windowTitle();
            auto *group = d->findChild<QGroupBox *>(QStringLiteral("rdgTipSele"));
            EXPECT_TRUE(group);
            if (!group)
                return int(QDialog::Rejected);
            groupCaption = group->title();
            const QList<QRadioButton *> radios = group->findChildren<QRadioButton *>();
            preselected = -1;
            for (int i = 0; i < radios.size(); ++i) {
                options << radios[i]->text();
                if (radios[i]->isChecked())
                    preselected = i;
            }
            ok = d->findChild<QPushButton *>(QStringLiteral("btnOk"))->text();
            cancel = d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->text();
            if (c.click >= 0)
                radios[c.click]->click();
            return c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        const int result = form.InputOptionSelect(QStringLiteral("  Exportar a Excel "),
                                                  {QStringLiteral("Exportación estándar"), QStringLiteral(" Notas "), QStringLiteral("Hijos")},
                                                  c.itemIndex, c.groupCaption);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(caption, u"Exportar a Excel") << c.name;
        EXPECT_EQ(groupCaption, c.shownGroupCaption) << c.name;
        EXPECT_EQ(options, QStringList({"Exportación estándar", "Notas", "Hijos"})) << c.name;
        EXPECT_EQ(preselected, c.preselected) << c.name;
        EXPECT_EQ(ok, u"Aceptar");
        EXPECT_EQ(cancel, u"Cancelar");
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].dialogClass, u"QDialog/dlgInputSelect");
    }
    // No dialog is left as a child of the form after any of the cases.
    EXPECT_TRUE(form.findChildren<QDialog *>().isEmpty()); // freed every time
}

TEST(InputOptionSelect, LongTextsWidenTheGroupAndTheDialog)
{
    TFrmCliAncestro form;
    test::ScriptedDialogs dialogs;
    const QString longOption = QString(60, QLatin1Char('W'));
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *group = d->findChild<QGroupBox *>(QStringLiteral("rdgTipSele"));
        auto *ok = d->findChild<QPushButton *>(QStringLiteral("btnOk"));
        const int textWidth = QFontMetrics(d->font()).horizontalAdvance(longOption);
        // The group is at least the option's text width plus 32 pixels. The OK button sits 8
        // pixels to its right, and the dialog holds both with an 8-pixel margin below the group.
        EXPECT_GE(group->width(), textWidth + 32);
        EXPECT_EQ(ok->x(), group->x() + group->width() + 8);
        EXPECT_GE(d->width(), ok->x() + ok->width());
        EXPECT_GE(d->height(), group->y() + group->height() + 8);
        return int(QDialog::Rejected);
    });
    // A rejected dialog gives -1, even though index 0 was preselected.
    EXPECT_EQ(form.InputOptionSelect(QStringLiteral("Elegir"), {longOption}, 0, {}), -1);
}

TEST(VerDlgDependInfo, ShowsTheLinkedLibrariesModallyAndFreesThem)
{
    test::TempProductFolder folder;
    test::ScriptedDialogs dialogs;
    TFrmCliAncestro form;
    QObject *owner = nullptr;
    // Records the dialog's parent while it is shown, since the dialog is already freed when the
    // call returns.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        owner = d->parent();
        return int(QDialog::Accepted);
    });
    form.verDlgDependInfo(&form);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].dialogClass.startsWith(u"TDlgDependInfo")) << dialogs.shown[0].dialogClass.toStdString();
    // The dialog is owned by the form passed in, and no TDlgDependInfo child remains once the call
    // returns.
    EXPECT_EQ(owner, &form);
    EXPECT_TRUE(form.findChildren<TDlgDependInfo *>().isEmpty());
}
