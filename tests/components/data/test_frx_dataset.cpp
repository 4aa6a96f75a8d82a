// Report queries over the application server: the stack of connection holders, the fall-back when a
// connection goes away, parameters filled from report expressions, the definition kept without a
// connection, and real runs on the embedded server (SQLite, and PostgreSQL when a cluster is given).
#include "components/data/TvFrxDBComponents.h"
#include "platform/core/Clock.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportRegistry.h"
#include "platform/report/ReportXml.h"
#include "server/ServerFixture.h"
#include "support/Support.h"

#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::report;

namespace {

/// A connection handing out one server.
class FixedConnection : public RemoteConnection {
public:
    // The name given here is what the report's database property shows for a query using this
    // connection, as "DCOMDos" later in the holder test. The server defaults to empty for tests
    // that never fetch.
    explicit FixedConnection(const QString &name, AppServerPtr server = {}) : m_server(std::move(server)) { setObjectName(name); }
    AppServerPtr appServer() override { return m_server; }
    // Always answers connected, so a failure in these tests comes from the query or its server,
    // never from the link state.
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

/// A server that answers every fetch with one row and keeps what it was asked.
class CapturingServer : public AppServer {
public:
    // Appends the provider and text of each call and keeps only the last parameters, so the size
    // of texts counts fetches. Every answer is one String column NOMBRE of size 40 holding the
    // single row "uno".
    Packet fetch(const QString &provider, const QString &commandText, const Params &params) override
    {
        providers << provider;
        texts << commandText;
        lastParams = params;
        Packet p;
        FieldMeta f;
        f.name = QStringLiteral("NOMBRE");
        f.type = FieldType::String;
        f.size = 40;
        p.fields << f;
        p.rows << QVariantList{QStringLiteral("uno")};
        return p;
    }
    // The other server operations return empty defaults; these tests only read.
    ApplyResult apply(const QString &, const QString &, const Delta &, int) override { return {}; }
    qint64 execute(const QString &, const QString &, const Params &) override { return 0; }
    QVariant call(const QString &, QVariantList &) override { return {}; }
    QStringList providers, texts;
    Params lastParams;
};

/// A server whose engine refuses every statement with its own text.
class RefusingServer : public CapturingServer {
public:
    // Records the text before throwing, so a test could see the statement reached the server; the
    // DatabaseError carries refusal unchanged, and the query is expected to prefix it with its own
    // name.
    Packet fetch(const QString &, const QString &commandText, const Params &) override
    {
        texts << commandText;
        throw DatabaseError(refusal);
    }
    QString refusal;
};

// The report takes ownership through the unique_ptr; the returned pointer stays valid until
// removeComponent or the report's end. The static_cast holds because the component was just
// created as a TTvFrxDataSet.
TTvFrxDataSet *addQuery(Report &r, const QString &name, const QStringList &sql)
{
    auto *q = static_cast<TTvFrxDataSet *>(r.addComponent(std::unique_ptr<ReportComponent>(new TTvFrxDataSet)));
    q->setName(name);
    q->SetSQL(sql);
    return q;
}

} // namespace

// TvFrxDBComponents is a global shared by every test, so each test must leave it as it found it.
// Construction pushes a holder on the stack even before it gets a default database, as third
// shows.
TEST(FrxDBComponents, HoldersStackAndUnlinkWhereTheySit)
{
    // A holder left over from an earlier test would make every later expectation wrong.
    ASSERT_EQ(TvFrxDBComponents, nullptr);
    FixedConnection c1(QStringLiteral("DCOMUno")), c2(QStringLiteral("DCOMDos"));
    auto *first = new TTvFrxDBComponents;
    first->setDefaultDatabase(&c1);
    EXPECT_EQ(first->GetDescription(), QStringLiteral("Talvenor FrxDBComponents"));
    EXPECT_EQ(TvFrxDBComponents, first);
    {
        // A query built while first is current takes c1 at construction.
        TTvFrxDataSet q;
        EXPECT_EQ(q.DataBase(), &c1);
    }
    auto *second = new TTvFrxDBComponents;
    second->setDefaultDatabase(&c2);
    EXPECT_EQ(TvFrxDBComponents, second);
    EXPECT_EQ(second->OldComponents(), first);

    Report r;
    TTvFrxDataSet *q = addQuery(r, QStringLiteral("Consulta1"), {QStringLiteral("SELECT 1")});
    // The query sees the current holder's default, and the property reads the connection's object
    // name.
    EXPECT_EQ(q->DataBase(), &c2);
    EXPECT_EQ(TfrxDatabaseProperty::GetValue(*q), QStringLiteral("DCOMDos"));

    delete second; // the current one: the first comes back
    EXPECT_EQ(TvFrxDBComponents, first);
    // BeforeStartReport looks the default up again, so the query and its inner query both move to
    // c1 once second is gone.
    q->BeforeStartReport();
    EXPECT_EQ(q->DataBase(), &c1);
    EXPECT_EQ(q->Query()->remoteServer(), &c1);

    // A holder destroyed while another is current leaves the chain without a dangling link.
    auto *third = new TTvFrxDBComponents;
    // first is not current here: deleting it unlinks it from under third, leaving third with no
    // older holder instead of a dangling one.
    delete first;
    EXPECT_EQ(TvFrxDBComponents, third);
    EXPECT_EQ(third->OldComponents(), nullptr);
    delete third;
    EXPECT_EQ(TvFrxDBComponents, nullptr);
    // With no holder left, BeforeStartReport clears the connection and the property falls back to
    // its unassigned text.
    q->BeforeStartReport();
    EXPECT_EQ(q->DataBase(), nullptr);
    EXPECT_EQ(TfrxDatabaseProperty::GetValue(*q), QStringLiteral("(sin asignar)"));
}

TEST(FrxDataSet, AFailingStatementNamesItsQuery)
{
    auto server = std::make_shared<RefusingServer>();
    FixedConnection connection(QStringLiteral("DCOMPropia"), server);
    Report r;
    // Each engine text is expected back verbatim after the query's name and the fixed Spanish
    // prefix.
    const struct {
        const char *sql;
        const char *engine;
    } cases[] = {
        {"SELECT * FROM GN_EMPRE GN_EMPRE GN_EMPRE", "near \"GN_EMPRE\": syntax error"},
        {"SELEC * FROM GN_EMPRE", "Sentencia SQL no válida: \"SELEC\" no es una instrucción SQL; una consulta empieza por SELECT."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case builds its own query under the same name and removes it at the end, so the
        // report never holds two queries named Consulta1.
        TTvFrxDataSet *q = addQuery(r, QStringLiteral("Consulta1"), {QString::fromLatin1(c.sql)});
        q->SetDataBase(&connection);
        server->refusal = QString::fromUtf8(c.engine);
        const QString expected = QStringLiteral("Consulta1: Error en la sentencia SQL de la consulta: ") + server->refusal;
        // Opening and the designer's field list must fail the same way and both leave the query
        // closed.
        for (const bool structureOnly : {false, true}) {
            try {
                if (structureOnly) {
                    QStringList fields;
                    q->GetFieldList(fields);
                } else {
                    q->setActive(true);
                }
                ADD_FAILURE() << "opened";
            } catch (const Exception &e) {
                EXPECT_EQ(e.message(), expected);
            }
            EXPECT_FALSE(q->active());
        }
        r.removeComponent(q);
    }
}

// A query's own connection, once deleted, is dropped in favour of the current holder's default,
// and hasOwnDataBase turns false.
TEST(FrxDataSet, DeletedConnectionFallsBackToTheDefault)
{
    FixedConnection fallback(QStringLiteral("DCOMDefecto"));
    TTvFrxDBComponents holder;
    holder.setDefaultDatabase(&fallback);
    Report r;
    TTvFrxDataSet *q = addQuery(r, QStringLiteral("Consulta1"), {QStringLiteral("SELECT 1")});
    auto *own = new FixedConnection(QStringLiteral("DCOMPropia"));
    q->SetDataBase(own);
    EXPECT_EQ(q->DataBase(), own);
    EXPECT_TRUE(q->hasOwnDataBase());
    EXPECT_EQ(TfrxDatabaseProperty::GetValue(*q), QStringLiteral("DCOMPropia"));
    delete own;
    EXPECT_EQ(q->DataBase(), &fallback);
    EXPECT_EQ(q->Query()->remoteServer(), &fallback);
    EXPECT_FALSE(q->hasOwnDataBase());

    // The default itself going away leaves the query without a connection, not with a dead one.
    {
        FixedConnection shortLived(QStringLiteral("DCOMBreve"));
        // Replacing the holder's default does not reach the query until BeforeStartReport looks it
        // up again.
        holder.setDefaultDatabase(&shortLived);
        q->BeforeStartReport();
        EXPECT_EQ(q->DataBase(), &shortLived);
    }
    // The query notices the default's destruction by itself, without another BeforeStartReport
    // call.
    EXPECT_EQ(q->DataBase(), nullptr);
    EXPECT_EQ(q->Query()->remoteServer(), nullptr);
}

TEST(FrxDataSet, DescriptionsRegistrationAndSqlParameters)
{
    // The type registry finds the dataset by class name; its create must give an object with the
    // same description.
    const ObjectType *type = findObjectType(QStringLiteral("TTvFrxDataSet"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->description, QStringLiteral("Talvenor FrxDataset"));
    EXPECT_FALSE(type->icon().isNull());
    std::unique_ptr<ReportComponent> made = type->create();
    EXPECT_EQ(made->GetDescription(), QStringLiteral("Talvenor FrxDataset"));

    TTvFrxDataSet q;
    // A new dataset starts unlocked, and its inner query uses the DtsPTemporal provider.
    EXPECT_FALSE(q.Lock());
    EXPECT_EQ(q.Query()->providerName(), QStringLiteral("DtsPTemporal"));
    // Of the six colon names, only EMPRESA and DESDE become parameters: ':NO_ES' is inside quotes,
    // :empresa repeats EMPRESA in another case and :TAMPOCO follows a -- comment. The inner query
    // and the report list agree on that order.
    q.SetSQL({QStringLiteral("SELECT * FROM BI_EMPLE WHERE COD_EMPR = :EMPRESA"),
              QStringLiteral("AND NOM_EMPL <> ':NO_ES' AND FEC_NACI > :DESDE AND COD_EMPR = :empresa -- :TAMPOCO")});
    EXPECT_EQ(q.GetSQL().size(), 2);
    EXPECT_EQ(q.Query()->sqlLines(), q.GetSQL());
    QStringList names, reportNames;
    for (int i = 0; i < q.Query()->params().count(); ++i)
        names << q.Query()->params()[i].name;
    for (const QueryParam &p : q.params())
        reportNames << p.name;
    EXPECT_EQ(names, (QStringList{"EMPRESA", "DESDE"}));
    EXPECT_EQ(reportNames, names);

    // A query without SQL empties the list it is given instead of appending to it.
    QStringList fields{QStringLiteral("viejo")};
    TTvFrxDataSet empty;
    empty.GetFieldList(fields);
    EXPECT_TRUE(fields.isEmpty());
}

TEST(FrxDataSet, ParametersFromExpressionsKeepDatesAndPassOtherValuesAsText)
{
    // The guard restores the global format settings when the test ends.
    brisel::test::FormatSettingsGuard fs;
    auto server = std::make_shared<CapturingServer>();
    FixedConnection conn(QStringLiteral("DCOMServidor"), server);
    TTvFrxDBComponents holder;
    holder.setDefaultDatabase(&conn);
    Report r;
    // gSmCodEmpr gives 7, so "gSmCodEmpr * 2" evaluates to 14; any other name is left to the
    // report.
    r.onGetValue = [](const QString &name, QVariant &v) {
        if (name == QLatin1String("gSmCodEmpr")) {
            v = 7;
            return true;
        }
        return false;
    };
    TTvFrxDataSet *q = addQuery(r, QStringLiteral("Consulta1"),
                                {QStringLiteral("SELECT NOMBRE FROM X WHERE A = :FECHA AND B = :NUMERO AND C = :REAL AND D = :FIJO AND E = :NULO")});
    q->findParam(QStringLiteral("FECHA"))->type = FieldType::Date;
    q->findParam(QStringLiteral("FECHA"))->expression = QStringLiteral("DATE");
    q->findParam(QStringLiteral("NUMERO"))->type = FieldType::Integer;
    q->findParam(QStringLiteral("NUMERO"))->expression = QStringLiteral("gSmCodEmpr * 2");
    q->findParam(QStringLiteral("REAL"))->type = FieldType::Float;
    q->findParam(QStringLiteral("REAL"))->expression = QStringLiteral("5 / 2");
    q->findParam(QStringLiteral("FIJO"))->type = FieldType::String;
    q->findParam(QStringLiteral("FIJO"))->value = QStringLiteral("tecleado");
    // A fixed clock makes DATE evaluate to 2025-06-30; it is reset right after opening so later
    // tests see the real time.
    setClock([] { return QDateTime(QDate(2025, 6, 30), QTime(8, 0)); });
    q->BeforeStartReport();
    q->setActive(true);
    setClock({});
    ASSERT_EQ(server->providers, QStringList{QStringLiteral("DtsPTemporal")});
    const Params &p = server->lastParams;
    // All five parameters travel in SQL order. NULO has neither expression nor value and goes as a
    // null.
    ASSERT_EQ(p.size(), 5);
    EXPECT_EQ(p[0].value.typeId(), QMetaType::QDate);
    EXPECT_EQ(p[0].value.toDate(), QDate(2025, 6, 30));
    EXPECT_EQ(p[0].type, FieldType::Date);
    // Only dates keep their type: the Integer 14 and the Float 5 / 2 = 2.5 arrive as the strings
    // "14" and "2.5".
    EXPECT_EQ(p[1].value.typeId(), QMetaType::QString);
    EXPECT_EQ(p[1].value.toString(), QStringLiteral("14"));
    EXPECT_EQ(p[2].value, QVariant(QStringLiteral("2.5")));
    EXPECT_EQ(p[3].value, QVariant(QStringLiteral("tecleado")));
    EXPECT_TRUE(p[4].value.isNull());
    // The value an expression gave is kept on the report parameter.
    EXPECT_EQ(q->findParam(QStringLiteral("NUMERO"))->value.toLongLong(), 14);

    // The designer's field list of a closed query runs it once and leaves it closed.
    q->setActive(false);
    // The fetch count and design text are taken now, to show the field list adds exactly one fetch
    // and restores the text afterwards.
    const QString designed = q->Query()->commandText();
    const qsizetype fetches = server->texts.size();
    QStringList fields;
    q->GetFieldList(fields);
    EXPECT_EQ(fields, QStringList{QStringLiteral("NOMBRE")});
    EXPECT_FALSE(q->active());
    // It asks for the structure only (no row of a large table travels), and the design keeps its text.
    ASSERT_EQ(server->texts.size(), fetches + 1);
    // The structure fetch wraps the design's text with a false condition, so the server returns
    // columns and no rows.
    EXPECT_TRUE(server->texts.last().trimmed().endsWith(QStringLiteral("WHERE 1 = 0"))) << server->texts.last().toStdString();
    EXPECT_EQ(q->Query()->commandText(), designed);

    // While designing, expressions are not run and the last values stay.
    r.setDesigning(true);
    // In design mode the 1 / 0 expression is never run: the parameter keeps "14" from the last
    // real run.
    q->findParam(QStringLiteral("NUMERO"))->expression = QStringLiteral("1 / 0");
    q->UpdateParams();
    EXPECT_EQ(q->Query()->params()[1].value, QVariant(QStringLiteral("14")));
    r.setDesigning(false);
    // Outside design mode the same expression raises a ReportError naming the object and the
    // division by zero.
    try {
        q->UpdateParams();
        ADD_FAILURE() << "no error";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("del objeto Consulta1: división por cero"))) << e.message().toStdString();
    }
}

TEST(FrxDataSet, NoConnectionAndNoHolderFailsClearly)
{
    // Needs the global holder empty, so the query can find no default connection.
    ASSERT_EQ(TvFrxDBComponents, nullptr);
    Report r;
    TTvFrxDataSet *q = addQuery(r, QStringLiteral("Consulta1"), {QStringLiteral("SELECT 1")});
    // A MasterData band bound to the query makes prepareReport open it, which is where the missing
    // connection surfaces.
    r.pages << Page();
    Band b;
    b.kind = BandKind::MasterData;
    b.dataSet = QStringLiteral("Consulta1");
    r.pages[0].bands << b;
    try {
        prepareReport(r);
        ADD_FAILURE() << "prepared without a connection";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Consulta1: La consulta no tiene conexión con el servidor de aplicaciones "
                                              "(no tiene DataBase ni hay un TTvFrxDBComponents con DefaultDatabase)."));
    }
    EXPECT_FALSE(q->active());
}

TEST(FrxDataSet, DefinitionKeepsNameSqlAndParametersButNoConnection)
{
    FixedConnection conn(QStringLiteral("DCOMSecreta"));
    Report a;
    TTvFrxDataSet *q = addQuery(a, QStringLiteral("QryEmpleados"), {QStringLiteral("SELECT * FROM BI_EMPLE"), QStringLiteral("WHERE COD_EMPR = :EMPRESA AND FEC_NACI > :DESDE")});
    q->SetDataBase(&conn);
    q->findParam(QStringLiteral("EMPRESA"))->type = FieldType::SmallInt;
    q->findParam(QStringLiteral("EMPRESA"))->expression = QStringLiteral("gSmCodEmpr");
    q->findParam(QStringLiteral("DESDE"))->type = FieldType::Date;
    q->findParam(QStringLiteral("DESDE"))->value = QDate(1990, 1, 2);
    // The written definition must not contain the connection's name.
    const QByteArray xml = writeReport(a);
    EXPECT_FALSE(xml.contains("DCOMSecreta"));
    Report b;
    readReport(b, xml);
    ASSERT_EQ(b.components().size(), 1u);
    auto *back = dynamic_cast<TTvFrxDataSet *>(b.components()[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name(), QStringLiteral("QryEmpleados"));
    EXPECT_EQ(back->GetSQL(), q->GetSQL());
    // Parameters come back with their types, expressions and values, and the inner query rebuilds
    // both from the SQL.
    EXPECT_EQ(back->params(), q->params());
    EXPECT_EQ(back->Query()->params().count(), 2);
    // A read definition never points at the connection the writer used.
    EXPECT_NE(back->DataBase(), &conn);
}

// ---- on the embedded server

class FrxQueryServer : public brisel::test::ServerTest {};

TEST_P(FrxQueryServer, ParameterisedQueryFillsAReportAndWritesAreRefused)
{
    // loggedIn() hands out the fixture's server for the engine under test.
    FixedConnection conn(QStringLiteral("DCOMConnection1"), loggedIn());
    TTvFrxDBComponents holder;
    holder.setDefaultDatabase(&conn);
    Report r;
    r.variables << Variable{QStringLiteral(" Reporte"), QStringLiteral("gStIniciales"), {}};
    // The name is matched without regard to case and gives IBERICOS.
    r.onGetValue = [](const QString &name, QVariant &v) {
        if (name.compare(QLatin1String("gStIniciales"), Qt::CaseInsensitive) != 0)
            return false;
        v = QStringLiteral("IBERICOS");
        return true;
    };
    TTvFrxDataSet *q = addQuery(r, QStringLiteral("QryEmpresas"),
                                {QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE"),
                                 QStringLiteral("WHERE EMP_DEFA = :DEFECTO OR INI_EMPR = :INICIALES ORDER BY COD_EMPR")});
    q->findParam(QStringLiteral("DEFECTO"))->type = FieldType::String;
    q->findParam(QStringLiteral("DEFECTO"))->expression = QStringLiteral("'S'");
    q->findParam(QStringLiteral("INICIALES"))->type = FieldType::String;
    q->findParam(QStringLiteral("INICIALES"))->expression = QStringLiteral("gStIniciales");
    Page p;
    Band b;
    b.kind = BandKind::MasterData;
    b.dataSet = QStringLiteral("QryEmpresas");
    b.height = 16;
    ReportObject m;
    m.name = QStringLiteral("MemoEmpresa");
    m.width = 400;
    m.height = 16;
    m.text = QStringLiteral("[QryEmpresas.\"COD_EMPR\"] [QryEmpresas.\"NOM_EMPR\"]");
    b.objects << m;
    p.bands << b;
    r.pages << p;

    // Two rows are expected in COD_EMPR order, one per line of the master band.
    const PreparedReport prepared = prepareReport(r);
    ASSERT_EQ(prepared.pages.size(), 1);
    QStringList texts;
    for (const DisplayItem &it : prepared.pages[0].items)
        texts << it.text.trimmed(); // CHAR columns come padded on PostgreSQL
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1 BRISEL DEMOSTRACIÓN S.A."), QStringLiteral("3 SERVICIOS IBÉRICOS S.L.")}));
    // The designer's field list of the closed query: its columns, read on the server without its rows.
    q->setActive(false);
    QStringList fields;
    // Field names come from the live server in SELECT order while the query stays closed.
    q->GetFieldList(fields);
    EXPECT_EQ(fields, (QStringList{QStringLiteral("COD_EMPR"), QStringLiteral("NOM_EMPR")}));
    EXPECT_FALSE(q->active());

    // The design's text runs as the server's read-only fetch: a write is refused and changes nothing.
    Report w;
    // The UPDATE goes through the read-only fetch, so opening throws and the query stays closed.
    TTvFrxDataSet *upd = addQuery(w, QStringLiteral("QryMala"), {QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'X'")});
    EXPECT_THROW(upd->setActive(true), Exception);
    EXPECT_FALSE(upd->active());
    // A second query confirms no row was changed to 'X'.
    TTvFrxDataSet *check = addQuery(w, QStringLiteral("QryRevisa"), {QStringLiteral("SELECT COUNT(*) AS N FROM GN_EMPRE WHERE NOM_EMPR = 'X'")});
    check->setActive(true);
    EXPECT_EQ(check->Query()->fieldByName(QStringLiteral("N"))->value().toInt(), 0);
}

BRISEL_BOTH_ENGINES(FrxQueryServer);
