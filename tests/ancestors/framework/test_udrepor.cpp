// The user-designed reports: the generated layout and its letterhead, storing, opening, deleting and
// editing stored designs on the stand-in server (SQLite, and PostgreSQL when a cluster is given),
// with the dialogs answered by a script.
#include "ancestors/framework/reports/FrmEditarDRepo.h"
#include "ancestors/framework/reports/FrmEliminarDRepo.h"
#include "ancestors/framework/reports/FrmUDRepor.h"
#include "ancestors/framework/reports/ValorEscrito.h"
#include "DemoData.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Clock.h"
#include "platform/data/Field.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportXml.h"
#include "support/Support.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::report;

namespace {

// Drives the user-designed report forms end to end against an embedded application server over a
// real database. A World creates the schema, seeds a user and three employees, logs in through a
// fixed connection, opens the employee selection the forms read their fields from, and pins the
// clock. Tests generate layouts from chosen fields, store them in GN_DREPO, reopen, delete and
// rename stored rows, and inspect the template and the designer's query tree. Modal dialogs are
// answered by handlers and answers queued on a ScriptedDialogs object, which also records each
// dialog shown, so every test creates one before any form.
const QString kUser = QStringLiteral("DEMO");
const QString kPassword = QStringLiteral("clave-de-prueba");
const QString kProgram = QStringLiteral("NMEMPLE");
const QString kTitle = QStringLiteral("Empleados");
// While a World is alive the server clock returns this value, so every ACT_HORA written by a form
// can be compared to it exactly; the rename test moves it one hour ahead to tell a new stamp from
// the stored one.
const QDateTime kStamp(QDate(2026, 3, 14), QTime(9, 26, 53));

// Hands every caller the one server it was built with and always claims to be connected, so forms
// reach the embedded server, or a wrapper around it, without a login of their own.
class FixedConnection : public RemoteConnection {
public:
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }
    // Left public so tests can wrap the already logged-in server in WithoutProvider or
    // RefusingApply and build another FixedConnection over the wrapper.
    AppServerPtr m_server;
};

/// Refuses every fetch through one provider (a server that does not publish it).
class WithoutProvider : public AppServer {
public:
    WithoutProvider(AppServerPtr inner, QString provider) : m_inner(std::move(inner)), m_provider(std::move(provider)) {}
    // Only fetch is filtered; apply, execute and call go straight to the wrapped server, so a form
    // can still write through a provider it cannot read from.
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        // Compared without case, so the provider is refused whatever case the form spells it in.
        if (p.compare(m_provider, Qt::CaseInsensitive) == 0)
            throw DatabaseError(QStringLiteral("Proveedor desconocido: ") + p);
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override { return m_inner->apply(p, c, d, m); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &m, QVariantList &args) override { return m_inner->call(m, args); }

private:
    AppServerPtr m_inner;
    QString m_provider;
};

/// Refuses every apply, as a server whose table is locked or full would.
class RefusingApply : public WithoutProvider {
public:
    // An empty provider name matches only an empty p, so fetches through any named provider still
    // pass through; only apply is overridden to fail.
    explicit RefusingApply(AppServerPtr inner) : WithoutProvider(std::move(inner), QString()) {}
    ApplyResult apply(const QString &, const QString &, const Delta &, int) override { throw DatabaseError(QStringLiteral("tabla bloqueada")); }
};

// One GN_DREPO row as read back by World::rows, with the user already trimmed of the padding a
// CHAR column may carry.
struct Row {
    QString usua, esta, nombre, ruta;
    QDateTime hora;
    int rmt = 0;
    QByteArray plan;
    // Kept apart from plan because a null REP_PLAN and an empty one both come back as an empty
    // array; stays true until rows reads a row.
    bool planNull = true;
};

/// A database with the seed, three employees, a logged-in server, the selection of a master form
/// and a fixed server clock.
class World {
public:
    // The postgres flag picks the engine: false gives a private in-memory SQLite database, true a
    // PostgreSQL schema named from a fresh UUID so runs sharing one cluster do not see each
    // other's tables.
    explicit World(bool postgres)
    {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        QString spec = QStringLiteral(":memory:");
        if (postgres) {
            options.pgSchema = QStringLiteral("udr_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
        }
        // The schema must exist before the seed and the employee inserts, and the seed before
        // login, which checks kUser and kPassword against it.
        db = server::ServerDatabase::open(spec, options);
        db->createSchema();
        db->seed(kUser, kPassword);
        const QString emp = QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TIP_DOCU, FEC_NACI) VALUES (?, ?, ?, ?, ?, ?)");
        run(emp, {qint16(1), 1001.0, QStringLiteral("ANA"), QStringLiteral("PÉREZ"), QStringLiteral("CC"), QDate(1980, 1, 2)});
        run(emp, {qint16(1), 1002.0, QStringLiteral("LUIS"), QStringLiteral("GÓMEZ"), QStringLiteral("CE"), QDate(1975, 5, 6)});
        run(emp, {qint16(1), 1003.0, QStringLiteral("MARTA"), QStringLiteral("RUIZ"), QStringLiteral("CC"), QDate(1990, 9, 10)});
        embedded = std::make_shared<server::EmbeddedServer>(db);
        // login throws if the server refuses, so a World that is built always holds a logged-in
        // connection.
        connection = std::make_unique<FixedConnection>(login(embedded));
        selection = std::make_unique<SClientDataSet>();
        selection->setRemoteServer(connection.get());
        // The selection is the master form's data that the report forms read their field list from
        // and that stored designs are printed over; tests reopen it with another statement to
        // change what prints.
        selection->setProviderName(QStringLiteral("DtsPTemporal"));
        selection->setCommandText(QStringLiteral("SELECT * FROM BI_EMPLE ORDER BY COD_EMPL"));
        selection->open();
        // Set last so the seed rows keep the real time and only what the forms write during the
        // test carries kStamp.
        setClock([] { return kStamp; });
    }

    // Teardown runs in reverse of construction: the clock is restored first so later tests see
    // real time, the selection goes before the connection it holds a raw pointer to, and the
    // schema is dropped only after the server stops using the database.
    ~World()
    {
        setClock({});
        selection.reset();
        connection.reset();
        embedded.reset();
        if (db)
            db->dropSchema();
    }

    // ProgramLogin returns zero on success; on failure the server writes its message into the
    // third argument, which is why args is passed as a modifiable list and read back after the
    // call.
    static AppServerPtr login(const std::shared_ptr<server::EmbeddedServer> &srv)
    {
        QVariantList args{QVariantList{QString(), kUser, kPassword, QString(), 1, kProgram, QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (srv->call(QStringLiteral("ProgramLogin"), args).toInt() != 0)
            throw Exception(args.at(2).toString());
        return srv;
    }

    // Runs one statement on a connection of its own, outside the application server, so tests can
    // set up or tamper with rows as another user would.
    void run(const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
        }
        server::ServerDatabase::closeConnection(c);
    }

    // Ordered by RMT_DREP, so index 0 is the lowest report number; the tests index the result on
    // that basis.
    QList<Row> rows()
    {
        QList<Row> out;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, RMT_DREP, NOM_DREP, RUT_DREP, REP_PLAN FROM GN_DREPO ORDER BY RMT_DREP"), {});
            while (q.next()) {
                Row r;
                // Trimmed because CHAR columns come back padded from PostgreSQL, which would make
                // the comparison with kUser fail there only.
                r.usua = q.value(0).toString().trimmed();
                r.hora = q.value(1).toDateTime();
                r.esta = q.value(2).toString();
                r.rmt = q.value(3).toInt();
                r.nombre = q.value(4).toString();
                r.ruta = q.value(5).toString();
                r.planNull = q.value(6).isNull();
                r.plan = q.value(6).toByteArray();
                out << r;
            }
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    }

    /// A stored report row with a design (or a null one).
    void store(int rmt, const QString &name, const QByteArray &plan)
    {
        run(QStringLiteral("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP, REP_PLAN) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {kUser, QDateTime(QDate(2025, 1, 1), QTime(8, 0)), QStringLiteral("A"), kProgram, rmt, name, QStringLiteral("PLANTILLA DINAMICA FASTREPORTS"),
             plan.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(plan)});
    }

    // IniciarReporteDinamico must come first, since it fixes the server, company and program;
    // CargarCampos then fills the available list from the selection. Calling start again on the
    // same form starts both lists over.
    void start(TFrmUDRepor &form, qint16 company = 1, bool auditor = false)
    {
        form.IniciarReporteDinamico(connection.get(), company, kProgram, kUser, QStringLiteral("FrmEmpleados"), kTitle, auditor, selection.get());
        form.CargarCampos(selection.get());
    }

    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> embedded;
    std::unique_ptr<FixedConnection> connection;
    std::unique_ptr<SClientDataSet> selection;
};

/// Chooses the available fields whose codes are given, in that order.
void choose(TFrmUDRepor &form, const QStringList &codes)
{
    for (const QString &c : codes) {
        const int i = form.BLCDisp->indexOfCodigo(c);
        ASSERT_GE(i, 0) << c.toStdString();
        // Clearing first makes each click move exactly the one item just selected, not anything
        // left selected from before.
        form.BLCDisp->clearSelection();
        form.BLCDisp->item(i)->setSelected(true);
        form.SpdBttnAsociaUnoClick();
    }
}

// A page number beyond the prepared pages yields an empty list through value(), so callers simply
// see no texts.
QStringList pageTexts(const PreparedReport &prepared, int page = 0)
{
    QStringList out;
    for (const DisplayItem &i : prepared.pages.value(page).items)
        if (i.kind == DisplayItem::Kind::Text)
            out << i.text.trimmed(); // CHAR columns come padded from PostgreSQL
    return out;
}

// Looks only at the first page's bands and returns null when no band has that name, which callers
// check before use.
const Band *bandNamed(const Report &r, const QString &name)
{
    for (const Band &b : r.pages.first().bands)
        if (b.name == name)
            return &b;
    return nullptr;
}

class UDRepor : public ::testing::TestWithParam<bool> {
protected:
    // The PostgreSQL instance is skipped rather than failed when no cluster is given, so the
    // SQLite instance runs on any machine.
    void SetUp() override
    {
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<World>(GetParam());
    }
    // Dropping the World here removes the PostgreSQL schema before the next test builds its own.
    void TearDown() override { world.reset(); }

    /// A form that generated a layout of `codes`.
    std::unique_ptr<TFrmUDRepor> generated(const QStringList &codes)
    {
        auto form = std::make_unique<TFrmUDRepor>();
        world->start(*form);
        form->EdtNomRepo->setText(form->NombrePropuesto());
        choose(*form, codes);
        form->BitBtn5Click();
        return form;
    }

    // Declared before world, so world is destroyed first whenever the fixture goes.
    test::TempProductFolder folder;
    std::unique_ptr<World> world;
};

// Gives each instance a readable suffix instead of the bool's index.
std::string engineOf(const ::testing::TestParamInfo<bool> &info) { return info.param ? "Postgres" : "Sqlite"; }

} // namespace

// ---------------------------------------------------------------- layout and template

TEST(UDReporLayout, FieldsOfferedAndMovedAsTheChooserWithTwoThatNeverReturn)
{
    // A plain World on SQLite: these layout checks do not depend on the engine.
    World world(false);
    test::ScriptedDialogs dialogs;
    TFrmUDRepor form;
    world.start(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brisel - Empleados"));
    const QStringList offered = form.BLCDisp->Codigos();
    EXPECT_FALSE(offered.contains(QStringLiteral("COD_EMPR")));
    EXPECT_FALSE(offered.contains(QStringLiteral("ACT_USUA")));
    EXPECT_TRUE(offered.contains(QStringLiteral("NOM_EMPL")));
    // Without the auditor flag the company column and the audit columns are withheld; with it the
    // list grows from 14 to 18, four more codes.
    EXPECT_EQ(offered.size(), 14);
    world.start(form, 1, true); // an auditor sees the company and the audit columns; the lists start over
    EXPECT_EQ(form.BLCDisp->Codigos().size(), 18);
    EXPECT_EQ(form.BLCSele->count(), 0);

    // Computed employee columns leave the chosen list without coming back.
    form.BLCSele->addItem(QStringLiteral("Nombre"));
    // Seeds the chosen list directly with two computed employee columns, which the available list
    // never offered.
    form.BLCSele->addItem(QStringLiteral("Apellido"));
    form.BLCSele->setCodigos({QStringLiteral("DtfNmbEmpleado"), QStringLiteral("DtfApeEmpleado")});
    choose(form, {QStringLiteral("NOM_EMPL")});
    // Moving everything back returns only real fields: the available list holds 18 again with
    // NOM_EMPL appended at the end, and neither computed code appears anywhere.
    form.SpdBttnDisponerTodoClick();
    EXPECT_EQ(form.BLCSele->count(), 0);
    EXPECT_EQ(form.BLCDisp->count(), 18);
    EXPECT_EQ(form.BLCDisp->Codigos().last(), QStringLiteral("NOM_EMPL"));
    EXPECT_EQ(form.BLCDisp->indexOfCodigo(QStringLiteral("DtfNmbEmpleado")), -1);
}

TEST(UDReporLayout, OrientationWidthsAndMemosByFieldCount)
{
    World world(false);
    test::ScriptedDialogs dialogs;
    struct Case {
        int fields;
        bool generated;
        Orientation orientation;
        double width;
    };
    // Up to nine fields fit portrait, ten to thirteen switch to landscape and a wider band, and
    // fourteen is refused with a message and no layout.
    const Case cases[] = {{1, true, Orientation::Portrait, 740.4}, {9, true, Orientation::Portrait, 740.4}, {10, true, Orientation::Landscape, 980.4},
                          {13, true, Orientation::Landscape, 980.4}, {14, false, Orientation::Portrait, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        // Each case's count of messages is checked, so those from earlier cases are cleared first.
        dialogs.shown.clear();
        TFrmUDRepor form;
        world.start(form);
        const QStringList all = form.BLCDisp->Codigos();
        // The first c.fields available codes in offered order, so column i is tied to all.at(i)
        // below.
        choose(form, all.mid(0, c.fields));
        form.BitBtn5Click();
        EXPECT_EQ(form.gBoGeneroReporte, c.generated);
        EXPECT_EQ(form.BitBtnGuardar->isEnabled(), c.generated);
        EXPECT_EQ(form.BitBtnPreview->isEnabled(), c.generated);
        if (!c.generated) {
            ASSERT_EQ(dialogs.texts().size(), 1);
            EXPECT_EQ(dialogs.texts().first(),
                      QStringLiteral("Para un correcto diseño automático del reporte, solo se permite seleccionar un máximo de 13 campos. "
                                     "Durante el diseño del mismo podrá modificar la presentación y cantidad de campos."));
            continue;
        }
        const Report &r = form.workingReport();
        EXPECT_EQ(r.pages.first().orientation, c.orientation);
        const Band *header = bandNamed(r, QStringLiteral("Header1"));
        const Band *data = bandNamed(r, QStringLiteral("MasterData1"));
        ASSERT_TRUE(header && data);
        // Each column gets an equal share of the band, checked below: for nine portrait fields
        // 740.4 / 9 is about 82.27 wide, so field 3 starts near 246.8; for ten landscape fields
        // each is 98.04.
        EXPECT_NEAR(data->width, c.width, 0.1);
        EXPECT_NEAR(header->width, c.width, 0.1);
        EXPECT_EQ(data->dataSet, QStringLiteral("QryDatos"));
        ASSERT_EQ(data->objects.size(), c.fields);
        // Header objects are offset by one because the template's filled row is object 0; caption
        // i is at index i + 1 while data field i is at index i.
        ASSERT_EQ(header->objects.size(), c.fields + 1); // the silver row stays first
        const double column = data->width / c.fields;
        QSet<QString> names;
        for (int i = 0; i < c.fields; ++i) {
            const ReportObject &h = header->objects.at(i + 1);
            const ReportObject &d = data->objects.at(i);
            for (const ReportObject *o : {&h, &d}) {
                EXPECT_NEAR(o->left, i * column, 1e-6);
                EXPECT_DOUBLE_EQ(o->top, 0);
                EXPECT_NEAR(o->width, column, 1e-6);
                EXPECT_DOUBLE_EQ(o->height, 15.12);
                EXPECT_EQ(o->fontFamily, QStringLiteral("Arial"));
                EXPECT_DOUBLE_EQ(o->fontSize, 8);
                EXPECT_EQ(o->vAlign, VAlign::Center);
                EXPECT_EQ(o->stretch, StretchMode::MaxHeight);
                // Upper-cased so names differing only in case count once; the size check then
                // proves every generated name is distinct across both bands.
                names.insert(o->name.toUpper());
            }
            EXPECT_TRUE(h.bold);
            EXPECT_EQ(h.hAlign, HAlign::Center);
            // The caption is the selection field's display label, not its code, while the data
            // object binds the code in upper case.
            EXPECT_EQ(h.text, world.selection->fieldByName(all.at(i))->displayLabel());
            EXPECT_FALSE(d.bold);
            EXPECT_EQ(d.hAlign, HAlign::Justify);
            EXPECT_EQ(d.dataSet, QStringLiteral("QryDatos"));
            EXPECT_EQ(d.dataField, all.at(i).toUpper());
        }
        EXPECT_EQ(names.size(), 2 * c.fields);
        EXPECT_FALSE(names.contains(QStringLiteral("MEMO1"))); // the template's names stay its own
    }
}

// The demo's 300 employees, with their long compound names and addresses: whatever wraps makes its line
// taller, so no two texts of a page are drawn over each other and every text fits its box. A picture
// of the first page of each layout is left in the build's test-output folder for a person to look at.
TEST(UDReporLayout, LongNamesAndAddressesNeverOverlap)
{
    World world(false);
    test::ScriptedDialogs dialogs;
    // Replaces the three seed employees with the 300 demo ones; the selection is reopened so the
    // form sees the new rows.
    world.run(QStringLiteral("DELETE FROM BI_EMPLE"));
    ASSERT_EQ(demo::seedPersonnel(*world.db), 300);
    world.selection->close();
    world.selection->open();
    const QStringList eight{QStringLiteral("APE_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("DIR_EMPL"), QStringLiteral("EMA_EMPL"),
                            QStringLiteral("NAC_IONA"), QStringLiteral("TEL_EMPL"), QStringLiteral("REL_EMPL"), QStringLiteral("COD_EMPL")};
    const QString outFolder = QDir(qEnvironmentVariable("BRISEL_BUILD_DIR", QDir::tempPath())).filePath(QStringLiteral("test-output"));
    QDir().mkpath(outFolder);
    // Eight is a portrait layout and thirteen the widest landscape one; the eight long text
    // columns lead and the rest is filled from the offered order, so for thirteen five more codes
    // are taken.
    for (const int count : {8, 13}) {
        SCOPED_TRACE(count);
        TFrmUDRepor form;
        world.start(form);
        QStringList codes = eight;
        for (const QString &c : form.BLCDisp->Codigos())
            if (codes.size() < count && !codes.contains(c))
                codes << c;
        choose(form, codes.mid(0, count));
        form.BitBtn5Click();
        ASSERT_TRUE(form.gBoGeneroReporte);
        const PreparedReport prepared = prepareReport(form.workingReport());
        // At least two pages proves the data band actually runs past the first page, where overlap
        // after a break would show.
        ASSERT_GE(prepared.pages.size(), 2);
        int texts = 0;
        for (int p = 0; p < prepared.pages.size(); ++p) {
            // Where each text's lines are drawn: its box's width, the height the lines take, placed as
            // the text is aligned in its box.
            QList<QPair<QRectF, QString>> drawn;
            for (const DisplayItem &i : prepared.pages[p].items) {
                if (i.kind != DisplayItem::Kind::Text)
                    continue;
                const double h = measureText(i.text, i.style, i.rect.width());
                // Half a unit of slack allows rounding between measuring and layout.
                EXPECT_LE(h, i.rect.height() + 0.5) << "page " << p + 1 << ": \"" << i.text.toStdString() << "\" does not fit its box";
                // The drawn lines sit at the box top, at its bottom, or centred, following the
                // vertical alignment, so overlap is judged on what is painted rather than on the
                // boxes.
                const double top = i.style.vAlign == VAlign::Top      ? i.rect.top()
                                   : i.style.vAlign == VAlign::Bottom ? i.rect.bottom() - h
                                                                      : i.rect.center().y() - h / 2;
                drawn.append({QRectF(i.rect.left(), top, i.rect.width(), h), i.text});
            }
            texts += int(drawn.size());
            for (int a = 0; a < drawn.size(); ++a)
                for (int b = a + 1; b < drawn.size(); ++b) {
                    const QRectF both = drawn[a].first.intersected(drawn[b].first);
                    // Only overlaps larger than half a unit each way count, so boxes that merely
                    // touch along an edge pass.
                    EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                        << "page " << p + 1 << ": \"" << drawn[a].second.toStdString() << "\" over \"" << drawn[b].second.toStdString() << "\"";
                }
        }
        // Each of the 300 employees prints count data texts, so the letterhead and captions must
        // push the total above 300 * count.
        EXPECT_GT(texts, 300 * count);
        // The header's grey ground spans the page's printable width in either orientation.
        for (const DisplayItem &i : prepared.pages.first().items)
            if (i.kind == DisplayItem::Kind::Fill) {
                EXPECT_NEAR(i.rect.width(), bandNamed(form.workingReport(), QStringLiteral("Header1"))->width, 0.1);
            }
        // Rendered at 96 dots per inch; the image is only for a person to look at and is never
        // compared.
        renderPage(prepared.pages.first(), 96).save(QDir(outFolder).filePath(QStringLiteral("reporte-dinamico-%1-campos.png").arg(count)));
    }
}

TEST(UDReporTemplate, LetterheadObjectsAtTheirPlaces)
{
    // No World is needed: the template exists as soon as the form does.
    test::ScriptedDialogs dialogs;
    TFrmUDRepor form;
    const Report &t = form.templateReport();
    const Page &p = t.pages.first();
    EXPECT_DOUBLE_EQ(p.paperWidth, 215.9);
    EXPECT_DOUBLE_EQ(p.paperHeight, 279.4);
    for (double m : {p.leftMargin, p.topMargin, p.rightMargin, p.bottomMargin})
        EXPECT_DOUBLE_EQ(m, 10);
    EXPECT_EQ(t.dataSetNames, QStringList{QStringLiteral("QryGnEmpre")});
    QStringList vars;
    for (const Variable &v : t.variables)
        vars << v.category + QLatin1Char('/') + v.name;
    // Each entry is category and name joined by a slash; the categories keep their leading space.
    EXPECT_EQ(vars, QStringList({" Globales/gStCodUsua", " Globales/gStDateFormat", " Globales/gStNomProg", " Reporte/gSmCodEmpr",
                                 " Reporte/gStTitulo", " Reporte/gStDefinicion"}));

    const Band *ph = &p.bands.at(0);
    EXPECT_EQ(ph->kind, BandKind::PageHeader);
    EXPECT_DOUBLE_EQ(ph->height, 94.48825);
    EXPECT_TRUE(ph->stretch);
    struct Expect {
        QString text;
        double l, t, w, h, size;
        bool bold;
    };
    const Expect memos[] = {
        {QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"), 151.1812, 11.33859, 453.5436, 18.89765, 10, true},
        {QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"), 415.7483, 30.23624, 188.9765, 15.11812, 8, true},
        {QStringLiteral("[gStTitulo]"), 151.1812, 45.23624, 453.5436, 15.11812, 8, true},
        {QStringLiteral("[gStDefinicion]"), 151.1812, 60.35436, 453.5436, 15.11812, 8, true},
        {QStringLiteral("Página: [PAGE#]"), 642.5201, 30.23624, 98.26778, 15.11811024, 6, true},
        {QStringLiteral("Fecha: [DATE]"), 642.5201, 45.35436, 98.26778, 15.11811024, 6, true},
        {QStringLiteral("Hora: [TIME]"), 642.5201, 60.47248, 98.26778, 15.11811024, 6, true},
    };
    const ReportObject &logo = ph->objects.at(0);
    EXPECT_EQ(logo.kind, ObjectKind::Picture);
    EXPECT_EQ(QRectF(logo.left, logo.top, logo.width, logo.height), QRectF(0, 0, 151.1812, 94.48825));
    EXPECT_EQ(logo.dataSet + QLatin1Char('.') + logo.dataField, QStringLiteral("QryGnEmpre.BMP_REPO"));
    EXPECT_TRUE(logo.center && logo.transparent);
    EXPECT_EQ(logo.transparentColor, 0xffffffffu);
    // One picture and seven memos; the picture is checked above and the seven memos below against
    // the memos table in order.
    ASSERT_EQ(ph->objects.size(), 8);
    for (int i = 0; i < 7; ++i) {
        const ReportObject &o = ph->objects.at(i + 1);
        SCOPED_TRACE(o.text.toStdString());
        EXPECT_EQ(o.text, memos[i].text);
        EXPECT_NEAR(o.left, memos[i].l, 1e-9);
        EXPECT_NEAR(o.top, memos[i].t, 1e-9);
        EXPECT_NEAR(o.width, memos[i].w, 1e-9);
        EXPECT_NEAR(o.height, memos[i].h, 1e-9);
        EXPECT_EQ(o.fontFamily, QStringLiteral("Arial"));
        EXPECT_DOUBLE_EQ(o.fontSize, memos[i].size);
        EXPECT_EQ(o.bold, memos[i].bold);
    }
    EXPECT_EQ(ph->objects.at(1).stretch, StretchMode::MaxHeight);
    // Object 2 is the NIT memo and object 5 the page number memo, taking index 0 as the logo.
    EXPECT_TRUE(ph->objects.at(2).shiftWhenOverlapped);
    EXPECT_EQ(ph->objects.at(5).vAlign, VAlign::Center);

    const Band &header = p.bands.at(1);
    EXPECT_EQ(header.kind, BandKind::Header);
    EXPECT_EQ(header.name, QStringLiteral("Header1"));
    EXPECT_DOUBLE_EQ(header.height, 15.11812);
    ASSERT_EQ(header.objects.size(), 1);
    // The filled row of the header band, object 0 that generated layouts keep in front of their
    // captions.
    EXPECT_EQ(QRectF(header.objects[0].left, header.objects[0].top, header.objects[0].width, header.objects[0].height), QRectF(0, 0, 740.40047818, 16));
    EXPECT_EQ(header.objects[0].fillColor, 0xffc0c0c0u);
    EXPECT_DOUBLE_EQ(header.objects[0].fontSize, 10);
    const Band &data = p.bands.at(2);
    EXPECT_EQ(data.kind, BandKind::MasterData);
    EXPECT_EQ(data.name, QStringLiteral("MasterData1"));
    EXPECT_DOUBLE_EQ(data.height, 15.11812);
    // The data band starts empty; generation fills it, one object per chosen field.
    EXPECT_TRUE(data.objects.isEmpty());

    // Looked up on the working report, so the function must be registered there as well as on the
    // template checked below.
    const ReportFunction *f = form.workingReport().findFunction(QStringLiteral("VALORESCRITO"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->category, QStringLiteral("Funciones Brisel"));
    EXPECT_EQ(f->description, QStringLiteral("Convierte un valor numérico a Letras"));
    EXPECT_EQ(f->signature, QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"));
    ASSERT_NE(form.templateReport().findFunction(QStringLiteral("ValorEscrito")), nullptr);
}

TEST(UDReporTemplate, PdfOfTheLetterheadWithLogoValuesAndAmountInWords)
{
    test::TempProductFolder folder;
    World world(false);
    test::ScriptedDialogs dialogs;
    // A small solid PNG stored as company 1's report logo, so the letterhead picture has real data
    // to decode.
    QImage logo(60, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    logo.save(&buf, "PNG");
    world.run(QStringLiteral("UPDATE GN_EMPRE SET BMP_REPO = ? WHERE COD_EMPR = ?"), {png, qint16(1)});

    TFrmUDRepor form;
    world.start(form);
    choose(form, {QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
    form.BitBtn5Click();
    ASSERT_TRUE(form.gBoGeneroReporte);
    // An amount in words printed by the design itself.
    Band &data = form.workingReport().pages.first().bands[2];
    ReportObject words;
    words.name = QStringLiteral("MemoLetras");
    words.text = QStringLiteral("[ValorEscrito(1234.5)]");
    words.left = 0;
    words.top = 16;
    words.width = 700;
    words.height = 15;
    words.fontSize = 8;
    data.objects << words;

    const PreparedReport prepared = prepareReport(form.workingReport());
    // Three employees fit on one page, so every expected text is looked for in a single
    // extraction.
    ASSERT_EQ(prepared.pages.size(), 1);
    bool image = false;
    for (const DisplayItem &i : prepared.pages.first().items)
        image = image || (i.kind == DisplayItem::Kind::Image && !i.image.isNull());
    EXPECT_TRUE(image);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("reporte.pdf"));
    exportPdf(prepared, pdf);
    QProcess p;
    // The PDF is turned back into text by an external program and whitespace is collapsed, so the
    // checks ignore the exact layout.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    for (const QString &want : {QStringLiteral("BRISEL DEMOSTRACIÓN S.A."), QStringLiteral("NIT: 900123456"), QStringLiteral("Reporte Dinámico Empleados"),
                                QStringLiteral("Página: 1"), QStringLiteral("ANA"), QStringLiteral("GÓMEZ"), QStringLiteral("MARTA")}) {
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << " not in: " << text.toStdString();
    }
    const QString amount = ValorEscrito(1234.5L).simplified();
    EXPECT_TRUE(amount.contains(QStringLiteral("MIL")));
    // Only the first 30 characters are required, so wrapping later in the phrase cannot fail the
    // check.
    EXPECT_TRUE(text.contains(amount.left(30))) << amount.toStdString();
    for (const QString &label : {world.selection->fieldByName(QStringLiteral("NOM_EMPL"))->displayLabel(),
                                 world.selection->fieldByName(QStringLiteral("APE_EMPL"))->displayLabel()})
        EXPECT_TRUE(text.contains(label)) << label.toStdString();
}

// ---------------------------------------------------------------- the stored road

TEST_P(UDRepor, GenerateAndStoreKeepsTheDesignWithItsAuditValues)
{
    // Storing asks a question; with no answer queued the scripted dialogs give the default, which
    // this test takes as the yes.
    test::ScriptedDialogs dialogs;
    auto form = generated({QStringLiteral("COD_EMPL"), QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
    // With GN_DREPO empty the proposed number is 1.
    EXPECT_EQ(form->EdtNomRepo->text(), QStringLiteral("Reporte Dinámico 1"));
    ASSERT_TRUE(form->BitBtnGuardar->isEnabled());
    form->GuardarReporte();
    EXPECT_TRUE(form->CreoReporte());
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Desea Guardar Este Diseño de Reporte?"));
    EXPECT_EQ(dialogs.shown.last().caption, kTitle);
    EXPECT_EQ(form->BLCSele->count(), 0);
    // A successful store clears the chosen list and disables storing, designing and preview until
    // a new layout is generated.
    EXPECT_FALSE(form->BitBtnGuardar->isEnabled() || form->BitBtnDiseno->isEnabled() || form->BitBtnPreview->isEnabled());

    const QList<Row> rows = world->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].usua, kUser);
    EXPECT_EQ(rows[0].hora, kStamp);
    EXPECT_EQ(rows[0].esta, QStringLiteral("A"));
    EXPECT_EQ(rows[0].rmt, 1);
    EXPECT_EQ(rows[0].nombre, QStringLiteral("Reporte Dinámico 1"));
    EXPECT_EQ(rows[0].ruta, QStringLiteral("PLANTILLA DINAMICA FASTREPORTS"));
    Report back;
    // The stored plan is parsed back and the data band's fields must come back in the order
    // chosen.
    readReport(back, rows[0].plan);
    const Band *data = bandNamed(back, QStringLiteral("MasterData1"));
    ASSERT_TRUE(data);
    QStringList fields;
    for (const ReportObject &o : data->objects)
        fields << o.dataField;
    EXPECT_EQ(fields, QStringList({"COD_EMPL", "NOM_EMPL", "APE_EMPL"}));

    // "No" stores nothing and still clears the choice; a blank name is refused and clears nothing.
    auto again = generated({QStringLiteral("NOM_EMPL")});
    // Queued answer for the store question of the next GuardarReporte only.
    dialogs.answers.push_back(DialogResult::No);
    again->GuardarReporte();
    EXPECT_EQ(again->BLCSele->count(), 0);
    EXPECT_FALSE(again->CreoReporte());
    auto blank = generated({QStringLiteral("NOM_EMPL")});
    blank->EdtNomRepo->setText(QStringLiteral("   "));
    // A blank name throws before any question is asked, leaving the one chosen field and the
    // enabled button for another try; the row count stays at 1.
    try {
        blank->GuardarReporte();
        ADD_FAILURE() << "a blank name was stored";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    }
    EXPECT_EQ(blank->BLCSele->count(), 1);
    EXPECT_TRUE(blank->BitBtnGuardar->isEnabled());
    EXPECT_EQ(world->rows().size(), 1);
}

TEST_P(UDRepor, ProposedNameAndNumbersComeFromWhatIsStored)
{
    test::ScriptedDialogs dialogs;
    // Two rows already stored, so count + 1 gives the proposal 3.
    world->store(1, QStringLiteral("Uno"), QByteArray("x"));
    world->store(2, QStringLiteral("Dos"), QByteArray("x"));
    auto a = generated({QStringLiteral("NOM_EMPL")});
    auto b = generated({QStringLiteral("APE_EMPL")});
    EXPECT_EQ(a->EdtNomRepo->text(), QStringLiteral("Reporte Dinámico 3"));
    EXPECT_EQ(b->EdtNomRepo->text(), QStringLiteral("Reporte Dinámico 3"));
    // MaximoForma is given the program in lower case and still finds 3, the highest number stored
    // plus one.
    EXPECT_EQ(a->MaximoForma(kProgram.toLower()), 3);
    // Both users took the same proposal; the server still gives each design its own number.
    a->GuardarReporte();
    b->GuardarReporte();
    QList<int> numbers;
    for (const Row &r : world->rows())
        numbers << r.rmt;
    // The second form saved with the same proposed name but received 4, so numbers are assigned
    // when storing, not taken from the name.
    EXPECT_EQ(numbers, QList<int>({1, 2, 3, 4}));
    // A gap: count + 1 is taken, so the proposal moves past it.
    world->run(QStringLiteral("DELETE FROM GN_DREPO WHERE RMT_DREP = 2"));
    TFrmUDRepor c;
    world->start(c);
    // Rows 1, 3 and 4 remain: three rows give 4, which is taken, so the proposal moves on to 5.
    EXPECT_EQ(c.NombrePropuesto(), QStringLiteral("Reporte Dinámico 5"));
}

TEST_P(UDRepor, StoredReportOpensOverTheSelectionAndNullShowsNothing)
{
    test::ScriptedDialogs dialogs;
    {
        auto form = generated({QStringLiteral("NOM_EMPL"), QStringLiteral("APE_EMPL")});
        form->GuardarReporte();
    }
    // Row 7 has a null design, used below to show that opening it displays nothing.
    world->store(7, QStringLiteral("Sin diseño"), QByteArray());
    // The stored design is read over the current selection: one employee only now.
    world->selection->close();
    world->selection->setCommandText(QStringLiteral("SELECT * FROM BI_EMPLE WHERE COD_EMPL = 1002"));
    world->selection->open();

    setApplicationTitle(QStringLiteral("Empleados"));
    QStringList texts;
    Qt::WindowFlags flags;
    QString caption;
    // The preview is modal, so its contents can only be read while it is open; the handler copies
    // the prepared texts, flags and caption before accepting it.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *preview = qobject_cast<ReportPreview *>(d);
        if (preview) {
            texts = pageTexts(preview->prepared());
            flags = preview->windowFlags();
            caption = preview->windowTitle();
        }
        return int(QDialog::Accepted);
    });
    TFrmUDRepor form;
    world->start(form);
    dialogs.shown.clear();
    // Exactly one dialog, the preview; the stored design prints only LUIS's row because it reads
    // the reopened selection, while the letterhead still comes from company 1.
    form.AbrirReporteDinamico(1);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(texts.contains(QStringLiteral("LUIS")));
    EXPECT_TRUE(texts.contains(QStringLiteral("GÓMEZ")));
    EXPECT_FALSE(texts.contains(QStringLiteral("ANA")));
    EXPECT_TRUE(texts.contains(QStringLiteral("BRISEL DEMOSTRACIÓN S.A.")));
    EXPECT_EQ(caption, QStringLiteral("Empleados"));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // The preview keeps the system menu but carries no close, minimise or maximise buttons.
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint) || flags.testFlag(Qt::WindowMinimizeButtonHint) || flags.testFlag(Qt::WindowMaximizeButtonHint));

    dialogs.shown.clear();
    // Neither call shows anything or throws: a null design and a missing number are both silently
    // skipped.
    form.AbrirReporteDinamico(7);  // null definition
    form.AbrirReporteDinamico(99); // not stored
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A definition the reader refuses reaches the caller with the reader's message.
    world->store(8, QStringLiteral("Ajeno"), QByteArray("<?xml version=\"1.0\"?><TfrxReport Version=\"4\"/>"));
    try {
        form.AbrirReporteDinamico(8);
        ADD_FAILURE() << "a foreign definition was shown";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().startsWith(invalidDefinitionPrefix()));
    }
}

TEST_P(UDRepor, CompanyZeroPrintsTheDefaultCompany)
{
    test::ScriptedDialogs dialogs;
    // Company 2 becomes the only default, so company 0 must resolve to it.
    world->run(QStringLiteral("UPDATE GN_EMPRE SET EMP_DEFA = 'N'"));
    world->run(QStringLiteral("UPDATE GN_EMPRE SET EMP_DEFA = 'S' WHERE COD_EMPR = 2"));
    TFrmUDRepor form;
    world->start(form, 0);
    EXPECT_EQ(form.CdsGnEmpre->fieldByName(QStringLiteral("COD_EMPR"))->value().toInt(), 2);
    choose(form, {QStringLiteral("NOM_EMPL")});
    form.BitBtn5Click();
    const QStringList texts = pageTexts(prepareReport(form.workingReport()));
    EXPECT_TRUE(texts.contains(QStringLiteral("COMPAÑÍA DE PRUEBAS LTDA.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("NIT: 800987654")));
}

TEST_P(UDRepor, DeletingSeveralAtOnce)
{
    test::ScriptedDialogs dialogs;
    for (int i = 1; i <= 3; ++i)
        world->store(i, QStringLiteral("Reporte %1").arg(i), QByteArray("x"));
    // Starts true so the cancelled call below must actively set it to false.
    bool deleted = true;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEliminarDRepo *>(d);
        EXPECT_NE(f, nullptr);
        QAbstractItemModel *m = f->DBGrdDRepo->model();
        EXPECT_EQ(m->columnCount(), 1);
        EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nombre del Reporte"));
        // Rows 0 and 2, numbers 1 and 3, are selected together, so one Aceptar deletes both and
        // number 2 is left.
        f->DBGrdDRepo->selectionModel()->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        f->DBGrdDRepo->selectionModel()->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        f->BitBtnAceptarClick();
        return f->result();
    });
    TFrmEliminarDRepo form;
    // The password argument is checked below never to appear in any dialog text or caption.
    form.EliminarReporteDinamico(world->connection.get(), 1, kProgram, kUser, QStringLiteral("secreto"), QStringLiteral("FrmEmpleados"), kTitle, deleted);
    EXPECT_TRUE(deleted);
    // Two dialogs: the delete list itself, then the confirmation.
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?"));
    for (const ShownDialog &s : dialogs.shown)
        EXPECT_FALSE(s.text.contains(QStringLiteral("secreto")) || s.caption.contains(QStringLiteral("secreto")));
    const QList<Row> rows = world->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].rmt, 2);

    // Cancelled: nothing deleted, and the caller is told so.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    TFrmEliminarDRepo other;
    other.EliminarReporteDinamico(world->connection.get(), 1, kProgram, kUser, QString(), QString(), kTitle, deleted);
    EXPECT_FALSE(deleted);
}

TEST_P(UDRepor, DeleteActsOnTheRowShownChosen)
{
    test::ScriptedDialogs dialogs;
    for (int i = 1; i <= 3; ++i)
        world->store(i, QStringLiteral("Reporte %1").arg(i), QByteArray("x"));
    bool deleted = false;
    // Clicks through the view at the row's centre, so the form's own click handling chooses the
    // row, not the test's selection model.
    auto clickRow = [](TFrmEliminarDRepo *f, int row) {
        QTableView *grid = f->DBGrdDRepo;
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    };
    // Opened, the first row is painted as chosen: Aceptar, clicked at once, deletes that one.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEliminarDRepo *>(d);
        // Shown so the grid has a geometry and the mouse clicks land on real widgets.
        f->show();
        QTest::mouseClick(f->BitBtnAceptar, Qt::LeftButton);
        return f->result();
    });
    {
        TFrmEliminarDRepo form;
        form.EliminarReporteDinamico(world->connection.get(), 1, kProgram, kUser, QString(), QStringLiteral("FrmEmpleados"), kTitle, deleted);
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?"));
    QList<Row> rows = world->rows();
    ASSERT_EQ(rows.size(), 2);
    // Number 1 is gone, so the first row of the list was the one chosen on opening.
    EXPECT_EQ(rows[0].rmt, 2);

    // A click on another row chooses that one alone.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEliminarDRepo *>(d);
        f->show();
        clickRow(f, 1);
        // After the first deletion grid row 1 holds number 3; selectedRecords reports 2 for it,
        // and the row that remains is number 2, so only the clicked row was deleted.
        EXPECT_EQ(f->selectedRecords(), QList<int>{2});
        QTest::mouseClick(f->BitBtnAceptar, Qt::LeftButton);
        return f->result();
    });
    {
        TFrmEliminarDRepo form;
        form.EliminarReporteDinamico(world->connection.get(), 1, kProgram, kUser, QString(), QStringLiteral("FrmEmpleados"), kTitle, deleted);
    }
    EXPECT_TRUE(deleted);
    rows = world->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].rmt, 2);
}

TEST_P(UDRepor, RenameStampsTheChangeAndAppliesOnceAfterTheQuestion)
{
    test::ScriptedDialogs dialogs;
    world->store(1, QStringLiteral("Primero"), QByteArray("x"));
    world->store(2, QStringLiteral("Segundo"), QByteArray());
    // The clock moves one hour, so the renamed row's stamp must differ from kStamp.
    const QDateTime later = kStamp.addSecs(3600);
    setClock([later] { return later; });
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEditarDRepo *>(d);
        EXPECT_EQ(f->DBGrdDRepo->model()->columnCount(), 1);
        EXPECT_EQ(f->DBGrdDRepo->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nombre del Reporte"));
        EXPECT_FALSE(f->BitBtnDiseno->isHidden());
        // The design button follows the current row: enabled where REP_PLAN holds a design,
        // disabled on row 2, whose design is null.
        EXPECT_TRUE(f->BitBtnDiseno->isEnabled()); // row 1 has a design
        f->QrDRepo->next();
        EXPECT_FALSE(f->BitBtnDiseno->isEnabled()); // row 2 has none
        EXPECT_EQ(f->DBEdtNomDrep->text(), QStringLiteral("Segundo"));
        f->DBEdtNomDrep->setText(QStringLiteral("Segundo renombrado"));
        // Leaving the name edit records the rename in the form's change log only; the table row
        // keeps its old name until the question is answered.
        f->DBEdtNomDrepExit();
        // Kept in the log until the question.
        EXPECT_EQ(world->rows().at(1).nombre, QStringLiteral("Segundo"));
        f->BitBtnAceptarClick();
        return f->result();
    });
    TFrmEditarDRepo form;
    // Edits as user OTRO, which the changed row must carry afterwards.
    const int result = form.EditarReporteDinamico(world->connection.get(), world->selection.get(), 1, kProgram, QStringLiteral("OTRO"),
                                                  QStringLiteral("FrmEmpleados"), kTitle);
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brisel - Empleados"));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Está Seguro que Desea Cambiar la Información del Reporte Dinámico?.\r"
                                                    "Los cambios realizados al diseño serán irreversibles y solo podrán modificarse mediante la opción de Edición."));
    // Only the renamed row changes: state M, the editing user and the later stamp; row 1 keeps
    // state A.
    const QList<Row> rows = world->rows();
    EXPECT_EQ(rows[0].nombre, QStringLiteral("Primero"));
    EXPECT_EQ(rows[0].esta, QStringLiteral("A"));
    EXPECT_EQ(rows[1].nombre, QStringLiteral("Segundo renombrado"));
    EXPECT_EQ(rows[1].esta, QStringLiteral("M"));
    EXPECT_EQ(rows[1].usua, QStringLiteral("OTRO"));
    EXPECT_EQ(rows[1].hora, later);
}

TEST_P(UDRepor, EditWithoutChangesCancelsAndCancelAsksBeforeDropping)
{
    test::ScriptedDialogs dialogs;
    world->store(1, QStringLiteral("Primero"), QByteArray("x"));
    // Each run clears the recorded dialogs and queues one handler that drives the opened edit
    // form, then returns what EditarReporteDinamico returns.
    auto open = [&](const std::function<int(TFrmEditarDRepo *)> &drive) {
        dialogs.shown.clear();
        dialogs.modalHandlers.push_back([drive](QDialog *d) { return drive(qobject_cast<TFrmEditarDRepo *>(d)); });
        TFrmEditarDRepo form;
        return form.EditarReporteDinamico(world->connection.get(), world->selection.get(), 1, kProgram, kUser, QString(), kTitle);
    };
    // No change: cancel, no question.
    EXPECT_EQ(open([](TFrmEditarDRepo *f) { f->BitBtnAceptarClick(); return f->result(); }), int(QDialog::Rejected));
    EXPECT_EQ(dialogs.shown.size(), 1);

    // A blank name is refused where it is typed and never reaches the row.
    open([](TFrmEditarDRepo *f) {
        f->DBEdtNomDrep->setText(QStringLiteral("  "));
        // The blank name throws when the edit is left, the log stays empty and the edit shows the
        // stored name again.
        EXPECT_THROW(f->DBEdtNomDrepExit(), Exception);
        EXPECT_EQ(f->QrDRepo->changeCount(), 0);
        EXPECT_EQ(f->DBEdtNomDrep->text(), QStringLiteral("Primero"));
        return int(QDialog::Rejected);
    });

    // Changes and "&Cancelar": the question, then nothing reaches the server.
    const int r = open([&](TFrmEditarDRepo *f) {
        f->DBEdtNomDrep->setText(QStringLiteral("Otro nombre"));
        f->DBEdtNomDrepExit();
        f->BitBtnCancelarClick();
        // After the question is answered yes, the log is emptied, so nothing reaches the server.
        EXPECT_EQ(f->QrDRepo->changeCount(), 0);
        return f->result();
    });
    EXPECT_EQ(r, int(QDialog::Rejected));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Ésto realizará la cancelación de todos las actualizaciones realizadas e incluso las modificaciones realizadas a los diseños se perderán.\r"
                                                    "Desea continuar?."));
    EXPECT_EQ(world->rows().at(0).nombre, QStringLiteral("Primero"));
}

TEST_P(UDRepor, RedesignThroughTheDesignerAndTheFallbackWithoutIt)
{
    test::ScriptedDialogs dialogs;
    {
        auto form = generated({QStringLiteral("NOM_EMPL")});
        form->GuardarReporte();
    }
    QString moved;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEditarDRepo *>(d);
        // Queued from inside the edit form's handler, so the designer opened by BitBtnDisenoClick
        // is answered by this handler next.
        dialogs.modalHandlers.push_back([&](QDialog *dd) {
            auto *designer = qobject_cast<ReportDesigner *>(dd);
            EXPECT_NE(designer, nullptr);
            const Band *data = bandNamed(designer->report(), QStringLiteral("MasterData1"));
            moved = data->objects.at(0).name;
            designer->selectObject(moved);
            // One step down; the assertion below shows this moves the object by kUnitsPerMm, from
            // top 0.
            designer->moveSelection(0, 1);
            return int(QDialog::Accepted);
        });
        f->BitBtnDisenoClick();
        // The accepted design counts as one change, applied by Aceptar like a rename; the row then
        // carries state M.
        EXPECT_EQ(f->QrDRepo->changeCount(), 1);
        f->BitBtnAceptarClick();
        return f->result();
    });
    TFrmEditarDRepo form;
    EXPECT_EQ(form.EditarReporteDinamico(world->connection.get(), world->selection.get(), 1, kProgram, kUser, QString(), kTitle), int(QDialog::Accepted));
    Report back;
    readReport(back, world->rows().at(0).plan);
    EXPECT_NEAR(bandNamed(back, QStringLiteral("MasterData1"))->objects.at(0).top, kUnitsPerMm, 1e-9);
    EXPECT_EQ(world->rows().at(0).esta, QStringLiteral("M"));

    // A server without the table's provider: the list still opens, without "&Diseño".
    FixedConnection limited(std::make_shared<WithoutProvider>(world->connection->m_server, QStringLiteral("DtsPDRepo")));
    bool hidden = false;
    int rows = 0;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEditarDRepo *>(d);
        hidden = f->BitBtnDiseno->isHidden();
        rows = f->QrDRepo->recordCount();
        return int(QDialog::Rejected);
    });
    TFrmEditarDRepo fallback;
    fallback.EditarReporteDinamico(&limited, world->selection.get(), 1, kProgram, kUser, QString(), kTitle);
    EXPECT_TRUE(hidden);
    // The list still holds the stored row while the design button is hidden.
    EXPECT_EQ(rows, 1);
}

TEST_P(UDRepor, FailuresReachTheCallerWithTheirContextAndLoseNothing)
{
    test::ScriptedDialogs dialogs;
    // Storing: the message in front of the server's, the choice and the design kept for another try.
    auto form = generated({QStringLiteral("NOM_EMPL")});
    // Every apply through this connection fails with the given message; fetches still pass
    // through.
    FixedConnection refusing(std::make_shared<RefusingApply>(world->connection->m_server));
    // Only the form's GN_DREPO dataset is redirected, so only the store itself fails.
    form->QrDRepo->setRemoteServer(&refusing);
    try {
        form->GuardarReporte();
        ADD_FAILURE() << "the refused store was not reported";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error al guardar el Reporte Dinámico: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("tabla bloqueada")));
    }
    // The failure leaves the choice and the enabled store button, so the design can be sent again.
    EXPECT_FALSE(form->CreoReporte());
    EXPECT_EQ(form->BLCSele->count(), 1);
    EXPECT_TRUE(form->BitBtnGuardar->isEnabled());
    form->QrDRepo->setRemoteServer(world->connection.get());
    // After pointing back at the working server one store writes one row, so the failed attempt
    // left nothing behind in the form's log to be sent twice.
    form->GuardarReporte(); // the retry sends the design once
    EXPECT_EQ(world->rows().size(), 1);

    // Editing: a row another user renamed meanwhile is refused; the form stays open with the change.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *f = qobject_cast<TFrmEditarDRepo *>(d);
        f->DBEdtNomDrep->setText(QStringLiteral("Mío"));
        f->DBEdtNomDrepExit();
        // Written straight to the table while the edit form is open, as another user's change
        // would be.
        world->run(QStringLiteral("UPDATE GN_DREPO SET NOM_DREP = 'Suyo'"));
        try {
            f->BitBtnAceptarClick();
            ADD_FAILURE() << "the lost update was not reported";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error durante la edición de reportes dinámicos: "))) << e.message().toStdString();
        }
        // The rejected change stays in the log so the form can still show or retry it; the table
        // keeps the other user's name.
        EXPECT_EQ(f->QrDRepo->changeCount(), 1);
        return int(QDialog::Rejected);
    });
    TFrmEditarDRepo edit;
    edit.EditarReporteDinamico(world->connection.get(), world->selection.get(), 1, kProgram, kUser, QString(), kTitle);
    EXPECT_EQ(world->rows().at(0).nombre, QStringLiteral("Suyo"));
}

TEST_P(UDRepor, DesignerMarksAQueryWhoseStatementFails)
{
    test::ScriptedDialogs dialogs;
    TFrmUDRepor form;
    world->start(form);
    // A designer over the working report; addQuery returns the new query's name and builds its
    // node in the data tree.
    ReportDesigner d(form.workingReport());
    const QString good = d.addQuery({QStringLiteral("SELECT NOM_DREP FROM GN_DREPO")});
    const QString bad = d.addQuery({QStringLiteral("SELECT NOM_NINGUNO FROM GN_DREPO")});
    ASSERT_FALSE(good.isEmpty());
    ASSERT_FALSE(bad.isEmpty());
    // Finds a node by exact text anywhere in the tree, or null when none matches.
    auto item = [&](const QString &text) {
        const QList<QTreeWidgetItem *> found = d.dataTree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    };
    QTreeWidgetItem *ok = item(good);
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(ok->childCount(), 1);
    EXPECT_EQ(ok->child(0)->text(0).toUpper(), QStringLiteral("NOM_DREP"));
    EXPECT_TRUE(ok->icon(0).isNull());
    // A query that ran gets its columns as children and neither an icon nor a tooltip.
    EXPECT_TRUE(ok->toolTip(0).isEmpty());

    // The failing one carries a warning, the engine's text with the query's name as tooltip and as a child.
    QTreeWidgetItem *failed = item(bad);
    ASSERT_NE(failed, nullptr);
    const QString prefix = bad + QStringLiteral(": Error en la sentencia SQL de la consulta: ");
    EXPECT_FALSE(failed->icon(0).isNull());
    EXPECT_TRUE(failed->toolTip(0).startsWith(prefix)) << failed->toolTip(0).toStdString();
    EXPECT_GT(failed->toolTip(0).size(), prefix.size());
    ASSERT_EQ(failed->childCount(), 1);
    // The failing query carries a warning icon, and its single child repeats the tooltip so the
    // message is visible without hovering.
    EXPECT_EQ(failed->child(0)->text(0), failed->toolTip(0));
    // Failures are marked in the tree only; no message box is shown.
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The designer asks only for the columns, wrapping the query; its own first word is still judged
    // as the server judges a query, in the same words, never with the engine's text.
    struct Case {
        const char *sql, *refusal; // refusal nullptr: the columns are listed
    };
    const Case cases[] = {
        {"SELEC NOM_DREP FROM GN_DREPO", "Sentencia SQL no válida: \"SELEC\" no es una instrucción SQL; una consulta empieza por SELECT."},
        {"UPDATE GN_DREPO SET NOM_DREP = 'x'", "La sentencia no devuelve registros."},
        {"NOM_DREP FROM GN_DREPO;", "Sentencia SQL no válida: \"NOM_DREP\" no es una instrucción SQL; una consulta empieza por SELECT."},
        {"SELECT NOM_DREP FROM GN_DREPO WHERE NOM_DREP = 'x", "Sentencia SQL no válida: Comilla sencilla sin cerrar"},
        {"-- los nombres\n  select NOM_DREP FROM GN_DREPO", nullptr},
    };
    // Each case is added and removed again, so the cases do not affect each other's names or the
    // tree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Split on newlines so each line is one line of the query text; the comment case then
        // starts with a comment line before the select.
        const QString name = d.addQuery(QString::fromUtf8(c.sql).split(u'\n'));
        QTreeWidgetItem *q = item(name);
        ASSERT_NE(q, nullptr);
        ASSERT_EQ(q->childCount(), 1);
        if (c.refusal) {
            // A refused statement gets the query name, the fixed prefix and the refusal exactly as
            // listed.
            EXPECT_EQ(q->child(0)->text(0), name + QStringLiteral(": Error en la sentencia SQL de la consulta: ") + QString::fromUtf8(c.refusal));
        } else {
            EXPECT_EQ(q->child(0)->text(0).toUpper(), QStringLiteral("NOM_DREP"));
        }
        d.removeQuery(name);
    }
}

// false runs the suite on SQLite and true on PostgreSQL, named by engineOf.
INSTANTIATE_TEST_SUITE_P(Engines, UDRepor, ::testing::Values(false, true), engineOf);
