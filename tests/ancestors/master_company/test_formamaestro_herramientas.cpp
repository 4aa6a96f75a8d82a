// The master form's tool menus and exports on the stand-in server, both engines: the fixed items and
// the dynamic submenus, the column sum, the three Excel routes (the datasets closed and the screen's
// own text back after each), the text and XML exports, help and the grid colours.
#include "ancestors/master_company/FormaMaestro.h"

#include "ancestors/framework/base/BDatasetLogList.h"
#include "ancestors/framework/exports/FrmExcelex.h"
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/framework/master/MasterTools.h"
#include "ancestors/framework/merge/FrmEditarWord.h"
#include "components/controls/BsListCodigo.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ColorText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Session.h"
#include "platform/data/DataPacketFile.h"
#include "platform/data/Field.h"
#include "platform/report/ReportModel.h"
#include "support/AncestorServerTest.h"
#include "support/Support.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// Tests the master form's tool menus and exports against an embedded application server, once per
// database engine. Each TEST_P builds a TPantallaHerramientas, whose master and detail datasets
// reach the server through the form's connection, and calls start() to open the master query
// before clicking tools. SetUp creates the TT_ tables and the user, and sets the session globals
// that the form reads on start. The scripted dialogs fixture answers modal dialogs from the queued
// modalHandlers, in order, and records each message box in dialogs.shown. A few plain TESTs build
// the form without any server to check parsing, refused sum types, grid colours and the report
// preview.
const QUuid kGuid{0x3b9d1f27, 0x0c4e, 0x4a55, 0x9e, 0x60, 0x21, 0x7f, 0x33, 0x85, 0x0a, 0x4d};
// The user that SetUp creates and signs in; the merge-edit test expects this name in ACT_USUA
// after an edit.
const QString kUser = QStringLiteral("HERRAM");
const QString kPassword = QStringLiteral("clave de herramientas");
// The program code the dynamic menus filter on; rows stored under 'OTRO' must never show up.
const QString kProgram = QStringLiteral("NMPROG");
// Selects the numeric columns that the sum cases use: SMALLINT, INTEGER, DOUBLE PRECISION and
// BIGINT, with a text column in between.
const QString kMasterSql = QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, CAN_INTE, VAL_FLOT, VAL_BIGI FROM TT_HERRA");

// A minimal screen on the master form: it only wires its datasets and exposes the protected report
// hook, so every menu and export under test is the base form's own code.
class TPantallaHerramientas : public TfrmFormaMaestro {
    Q_OBJECT
public:
    explicit TPantallaHerramientas(QWidget *parent = nullptr) : TfrmFormaMaestro(parent), query(new SClientDataSet(this)),
        detail(new SClientDataSet(this))
    {
        // This title is what the sum test expects as the message box caption.
        NotasBrisel->setTituloForma(QStringLiteral("Herramientas"));
        query->setObjectName(QStringLiteral("CdsMaestro"));
        // Both datasets fetch through the form's own connection with the same provider, so any
        // command text can be set and opened on them.
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setCommandText(kMasterSql);
        // The master query must be behind dtsFrm and DBQbe1, because the tools find the master
        // dataset through them.
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
        detail->setObjectName(QStringLiteral("CdsDetalle"));
        detail->setRemoteServer(DCOMCnction);
        detail->setProviderName(QStringLiteral("DtsPBiEmple"));
    }
    using TfrmFormaMaestro::EventoClickReportes;
    SClientDataSet *query, *detail;
};

class ToolsTest : public test::AncestorServerTest {
protected:
    // Each engine gets its own server, company 5, the tool user and the test tables, then the
    // session globals are set to match the registered server.
    void SetUp() override
    {
        // Only the column type for the binary column depends on this flag.
        pg = GetParam() == Engine::Postgres;
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("herram_"));
        // Company 5 is the one the user is created for; rows with COD_EMPR 7 exist only to show
        // which filters leave them out.
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR) VALUES (5, 'CINCO', 'CINCO', 1)"));
        createUser(kUser, QStringLiteral("USUARIO DE HERRAMIENTAS"), kPassword, {5});
        const QString blob = pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
        run(QStringLiteral("CREATE TABLE TT_HERRA (COD_EMPR SMALLINT, COD_EMPL INTEGER, NOM_EMPL VARCHAR(30), CAN_INTE INTEGER, "
                           "VAL_FLOT DOUBLE PRECISION, VAL_BIGI BIGINT, COD_NIV1 VARCHAR(10), COD_NIV2 VARCHAR(10), COD_NIV3 VARCHAR(10), "
                           "COD_NIV4 VARCHAR(10), COD_NIV5 VARCHAR(10), COD_NIV6 VARCHAR(10), COD_NIV7 VARCHAR(10), RMT_NIVE INTEGER, "
                           "FOT_EMPL %1, ACT_USUA VARCHAR(8))")
                .arg(blob));
        run(QStringLiteral("CREATE TABLE TT_VACIA (COD_EMPR SMALLINT, COD_EMPL INTEGER, NOM_EMPL VARCHAR(30))"));
        run(QStringLiteral("CREATE TABLE TT_OTRA (COD_EMPR SMALLINT, COD_EMPL INTEGER, CAN_INTE INTEGER)"));
        // Four rows: three in company 5 and one in company 7, with 'ana' and 'ANA' told apart by
        // case. VAL_BIGI is 7 on each row, but the sum refuses BIGINT anyway.
        run(QStringLiteral("INSERT INTO TT_HERRA (COD_EMPR, COD_EMPL, NOM_EMPL, CAN_INTE, VAL_FLOT, VAL_BIGI, COD_NIV1, ACT_USUA) VALUES "
                           "(5, 1, 'ana', 10, 1.25, 7, 'A', 'U1'), (5, 2, 'ANA', 20, 2.5, 7, 'B', 'U2'), "
                           "(5, 3, 'luis', 300, 1000.125, 7, 'C', 'U3'), (7, 4, 'ana', 4000, 0.5, 7, 'D', 'U4')"));
        // TT_OTRA has rows only for employees 1 and 3, so the join case sums 1 + 3 = 4.
        run(QStringLiteral("INSERT INTO TT_OTRA (COD_EMPR, COD_EMPL, CAN_INTE) VALUES (5, 1, 1), (5, 3, 3)"));

        // Registers a factory under kGuid and the server name; the globals below name the same
        // GUID and server, so the form's connection reaches an EmbeddedServer over this test's
        // database.
        registerServer(kGuid, QStringLiteral("Herramientas.Servidor"),
                                          [this]() -> AppServerPtr { return std::make_shared<server::EmbeddedServer>(db); });
        catchEnds();
        gStParUsu = kUser;
        gStParPas = kPassword;
        // Starts with company 5, the company the user was created for.
        gStParEmp = QStringLiteral("5CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Herramientas.Servidor");
        gStNombProg = kProgram;
        gSmPosTipUs = 0;
        // Each test starts as a non-auditor with no pending grid-colour change; the tests that
        // change these flags set them back.
        gBoUsuaAudi = false;
        gBoCambioGrilla = false;
    }

    // Shuts the per-test server down so that the next engine's run starts from nothing.
    void TearDown() override
    {
        closeServer();
    }

    // A started screen with the master query open on `sql` (the company change left it empty).
    void start(TPantallaHerramientas &form, const QString &sql = kMasterSql)
    {
        // FormCreate signs in with the globals from SetUp; the assertion stops the test at once if
        // the session did not start.
        form.FormCreate();
        ASSERT_TRUE(form.sessionStarted());
        form.query->close();
        // The query is closed first, so the new command text takes effect on the next open.
        form.query->setCommandText(sql);
        form.query->open();
    }

    // Runs a handler as a click does; the text it stopped with, or empty.
    template <class F>
    QString failureOf(F &&f)
    {
        // Only the framework's Exception is caught; any other exception still fails the test.
        try {
            f();
            return {};
        } catch (const Exception &e) {
            return e.message();
        }
    }

    // Lists a menu's entries in order, writing each separator as "-" so that a whole menu can be
    // compared as one list.
    static QStringList captions(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

    bool pg = false;
};

// An alias so that the parameterized tests below run under one suite name, once per engine.
class MasterTools : public ToolsTest {};

// ---- menus -------------------------------------------------------------------------------------------------

TEST_P(MasterTools, FixedItemsAndDynamicSubmenus)
{
    // Reports are stored under 'nmprog' and 'NMPROG' to show that the report lookup ignores case,
    // while 'OTRO' must be left out.
    run(QStringLiteral("INSERT INTO GN_DREPO (FOR_DREP, RMT_DREP, NOM_DREP) VALUES ('nmprog', 3, 'Nómina'), ('NMPROG', 12, 'Otro'), "
                       "('OTRO', 1, 'Ajeno')"));
    // The lower-case chart row is expected to be left out, because charts match the program code
    // as stored.
    run(QStringLiteral("INSERT INTO GN_DGRAF (FOR_DGRA, RMT_DGRA, NOM_DGRA) VALUES ('nmprog', 1, 'minúscula'), ('NMPROG', 2, 'Barras')"));
    run(QStringLiteral("INSERT INTO GN_CWORD (FOR_CWOR, RMT_CWOR, NOM_CWOR) VALUES ('NMPROG', 4, 'Carta')"));
    TPantallaHerramientas form;
    // a button enabled only after the start leaves its item as the start found it
    form.SpdBttnGraph->setEnabled(false);
    start(form);
    form.SpdBttnGraph->setEnabled(true);

    // The fixed items are present before any click; the dynamic submenus only hold their three
    // edit entries at this point.
    EXPECT_EQ(captions(form.Exportar1), (QStringList{"Texto", "XML", "&Exportar a Excel", "Exportar a MS Acces&s"}));
    EXPECT_EQ(captions(form.Correo1), (QStringList{"&Correo", "-", "&Reportes", "&Graficas", "Combinación con &Word", "-",
                                                   "&Sumatoria Columna", "Calculadora"}));
    const QList<QAction *> items = form.Correo1->actions();
    // Index 3 is "&Graficas", the item tied to the graph button; index 2 is "&Reportes", which
    // must be enabled and have its icon.
    EXPECT_FALSE(items[3]->isEnabled());
    EXPECT_TRUE(items[2]->isEnabled());
    EXPECT_FALSE(items[2]->icon().isNull());
    EXPECT_FALSE(form.zzz1->isVisible());
    EXPECT_FALSE(form.N4->isVisible());
    EXPECT_EQ(captions(form.tools()->reportsMenu()), (QStringList{"&Insertar", "&Eliminar", "E&ditar"}));

    // the first selection click builds them: reports without regard to case, the others as stored
    form.DBQbe1Click();
    EXPECT_EQ(captions(form.tools()->reportsMenu()), (QStringList{"&Insertar", "&Eliminar", "E&ditar", "-", "&3 Nómina", "&12 Otro"}));
    EXPECT_EQ(captions(form.tools()->chartsMenu()), (QStringList{"&Insertar", "&Eliminar", "E&ditar", "-", "&2 Barras"}));
    EXPECT_EQ(captions(form.tools()->wordMenu()), (QStringList{"&Insertar", "&Eliminar", "E&ditar", "-", "&4 Carta"}));
    EXPECT_EQ(captions(form.tools()->rulesMenu()), (QStringList{"&Insertar", "&Eliminar", "E&ditar"})); // no rules: no entries
    // The temporary dataset used to read the menus must be closed again once they are built.
    EXPECT_FALSE(form.CdsTemporal->active());

    // not again at later clicks, nor at a company change; a rebuild lists what was stored since
    run(QStringLiteral("INSERT INTO GN_DREPO (FOR_DREP, RMT_DREP, NOM_DREP) VALUES ('NMPROG', 20, 'Nuevo')"));
    run(QStringLiteral("INSERT INTO GN_REGLA (FOR_REGL, RMT_REGL, NOM_REGL) VALUES ('NMPROG', 1, 'Regla')"));
    form.DBQbe1Click();
    form.cmbEmpresa->setCurrentIndex(form.cmbEmpresa->indexOfCodigo(QStringLiteral("5")));
    emit form.cmbEmpresa->activated(form.cmbEmpresa->currentIndex());
    // Still three fixed entries, a separator and two reports (6 entries): neither a second click
    // nor the company change rebuilt the list.
    EXPECT_EQ(form.tools()->reportsMenu()->actions().size(), 6);
    // Calling the builders directly lists the new report 20 and the rule, which had no entries
    // before.
    form.AsignarReportesDinamicos();
    form.AsignarReglasEventos();
    EXPECT_EQ(captions(form.tools()->reportsMenu()).last(), QStringLiteral("&20 Nuevo"));
    EXPECT_EQ(captions(form.tools()->rulesMenu()), (QStringList{"&Insertar", "&Eliminar", "E&ditar", "-", "&1 Regla"}));
}

// BuscarRmtHerramienta reads the number from a dynamic caption: it cuts at the first blank, drops
// the '&' wherever it is ("1&2" gives 12), and converts what is left to an integer.
TEST(MasterToolsNumbers, BuscarRmtHerramienta)
{
    const struct {
        const char *caption;
        int number;
    } cases[] = {{"&12 Nómina", 12}, {"1&2 x", 12}, {"&7", 7}, {"&3  dos blancos", 3}};
    for (const auto &c : cases)
        EXPECT_EQ(TfrmFormaMaestro::BuscarRmtHerramienta(QString::fromUtf8(c.caption)), c.number) << c.caption;
    // Text that is not a number, and an empty caption, throw ConvertError instead of returning a
    // default.
    EXPECT_THROW(TfrmFormaMaestro::BuscarRmtHerramienta(QStringLiteral("&x y")), ConvertError);
    EXPECT_THROW(TfrmFormaMaestro::BuscarRmtHerramienta(QString()), ConvertError);
    // The leading blank makes the cut empty, so the conversion fails even though a number follows.
    EXPECT_THROW(TfrmFormaMaestro::BuscarRmtHerramienta(QStringLiteral(" &3 x")), ConvertError); // cut at its first blank
}

// ---- column sum ----------------------------------------------------------------------------------------------

TEST_P(MasterTools, ColumnSumOnTheServer)
{
    TPantallaHerramientas form;
    start(form);
    // Reopens the master query with the given SQL and parameters, points a line edit's DataField
    // at the column, and returns the sum's message text, "error: " plus the thrown text, or
    // "(nada)" when nothing was shown.
    const auto sumOf = [&](const QString &sql, const QString &field, const QList<Param> &params = {}) -> QString {
        form.query->close();
        form.query->setCommandText(sql);
        form.query->params().clear();
        for (const Param &p : params)
            form.query->params().add(p.name, p.type, p.value);
        form.query->open();
        auto *bound = new QLineEdit(form.contentArea());
        bound->setProperty("DataField", field);
        dialogs.shown.clear();
        const QString failure = failureOf([&] { form.tools()->SumatoriaColumna(bound); });
        delete bound;
        // Whatever the outcome, the sum must leave the form's temporary dataset closed.
        EXPECT_FALSE(form.CdsTemporal->active());
        if (!failure.isEmpty())
            return QStringLiteral("error: ") + failure;
        return dialogs.shown.isEmpty() ? QStringLiteral("(nada)") : dialogs.shown.last().text;
    };
    // The text thrown for column types the sum does not handle.
    const QString refused = QStringLiteral("error: Funcionalidad No Aplica Para Este Tipo de Dato!!!");
    const struct {
        const char *label;
        QString sql;
        QString field;
        QString shown;
    } cases[] = {
        {"integer", kMasterSql + QStringLiteral(" WHERE COD_EMPR = 5"), QStringLiteral("CAN_INTE"), QStringLiteral("CAN_INTE : 330")},
        {"small integer", kMasterSql, QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPR : 22")},
        {"float", kMasterSql, QStringLiteral("VAL_FLOT"), QStringLiteral("VAL_FLOT : 1,004.38")},
        {"lower-case literal", kMasterSql + QStringLiteral(" WHERE NOM_EMPL = 'ana' ORDER BY COD_EMPL"), QStringLiteral("CAN_INTE"),
         QStringLiteral("CAN_INTE : 4,010")},
        {"alias of a joined table", QStringLiteral("SELECT H.COD_EMPL, O.CAN_INTE AS CANTIDAD FROM TT_HERRA H JOIN TT_OTRA O ON O.COD_EMPL = H.COD_EMPL"),
         QStringLiteral("CANTIDAD"), QStringLiteral("CANTIDAD : 4")},
        {"large integer", kMasterSql, QStringLiteral("VAL_BIGI"), refused},
        {"text", kMasterSql, QStringLiteral("NOM_EMPL"), refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sumOf(c.sql, c.field), c.shown);
    }
    // a parameter of the master query is bound by name
    EXPECT_EQ(sumOf(kMasterSql + QStringLiteral(" WHERE CAN_INTE >= :P_DESDE"), QStringLiteral("CAN_INTE"),
                    {Param{QStringLiteral("P_DESDE"), FieldType::Integer, 300}}),
              QStringLiteral("CAN_INTE : 4,300"));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().caption, QStringLiteral("Herramientas"));
    // Masks the icon bits of the message box flags; the result must be an information icon.
    EXPECT_EQ(dialogs.shown.last().flags & 0xF0u, unsigned(MB_ICONINFORMATION));

    // the grid's selected column
    form.query->close();
    form.query->setCommandText(kMasterSql);
    form.query->open();
    // Column 3 of the grid is CAN_INTE, so the sum over all four rows is 10 + 20 + 300 + 4000 =
    // 4,330.
    form.DBGFrm->setCurrentIndex(form.DBGFrm->model()->index(0, 3));
    dialogs.shown.clear();
    form.tools()->SumatoriaColumna(form.DBGFrm);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("CAN_INTE : 4,330"));
}

// Without any server, a local dataset holds currency, BCD, large-integer, integer and calculated
// fields, to check what the sum refuses and what it skips.
TEST(MasterToolsSum, RefusedTypesAndCalculatedFields)
{
    test::ScriptedDialogs dialogs;
    TfrmFormaMaestro form;
    ClientDataSet ds;
    for (auto [name, type] : {std::pair{"C_CUR", FieldType::Currency}, std::pair{"C_BCD", FieldType::BCD},
                              std::pair{"C_LAR", FieldType::LargeInt}, std::pair{"C_INT", FieldType::Integer}})
        ds.addField(QString::fromLatin1(name), type);
    ds.addField(QStringLiteral("C_CAL"), FieldType::Integer, 0, FieldKind::Calculated);
    ds.createDataSet();
    // One record for the four data fields; the calculated field takes no value.
    ds.appendRecord({1.5, 2.5, 3, 4});
    form.dtsFrm->setDataSet(&ds);
    QLineEdit bound(form.contentArea());
    // Currency, BCD and LargeInt each have to throw the refusal; reaching ADD_FAILURE means no
    // exception was thrown.
    for (const char *name : {"C_CUR", "C_BCD", "C_LAR"}) {
        bound.setProperty("DataField", QString::fromLatin1(name));
        try {
            form.tools()->SumatoriaColumna(&bound);
            ADD_FAILURE() << name;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
        }
    }
    // A calculated field is neither refused nor summed: no exception and no message box.
    bound.setProperty("DataField", QStringLiteral("C_CAL"));
    form.tools()->SumatoriaColumna(&bound);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Detaches the dataset, so that the form, destroyed after ds, does not keep pointing at it.
    form.dtsFrm->setDataSet(nullptr);
}

// ---- Excel ---------------------------------------------------------------------------------------------------

TEST_P(MasterTools, ExcelRoutesCloseEverythingAfter)
{
    // Tests the three spreadsheet routes: standard (master query), detail (master conditions
    // applied to a detail's own SQL) and custom (gStSqlExcel over the master's conditions). Each
    // route must close every dataset it touched.
    TPantallaHerramientas form;
    start(form);
    // An empty gStSqlExcel selects the standard route.
    form.gStSqlExcel.clear();
    // standard: the chooser gets the master query
    int offered = -1;
    // The chooser dialog is checked to be TFrmExcelex and to see the whole master query, whose 4
    // rows are counted while the dialog is up.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *chooser = qobject_cast<TFrmExcelex *>(d);
        EXPECT_NE(chooser, nullptr);
        offered = form.query->recordCount();
        return int(QDialog::Rejected);
    });
    // a detail dataset the audit trail watches is closed too
    form.detail->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL FROM TT_HERRA"));
    form.detail->open();
    // Registering the detail with the audit list is what makes the export close it too; it is
    // removed again after the check.
    form.gDtsLogsDeta()->Add(form.detail);
    form.SpBExcelClick();
    EXPECT_EQ(offered, 4);
    EXPECT_FALSE(form.query->active());
    EXPECT_FALSE(form.detail->active());
    form.gDtsLogsDeta()->Remove(form.detail);

    // detail: the master's conditions, in lower case and with a parameter, restrict the detail's own text
    start(form);
    form.query->close();
    // Lower-case 'where' and a named parameter in the master SQL; the detail export must still
    // take over these conditions and the ORDER BY.
    form.query->setCommandText(kMasterSql + QStringLiteral(" where COD_EMPR = :P_EMPR and NOM_EMPL <> 'luis' ORDER BY COD_EMPL DESC"));
    form.query->params().add(QStringLiteral("P_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(5)));
    form.query->open();
    form.detail->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM TT_HERRA where CAN_INTE < 1000"));
    // Registering a detail dataset adds the second option to the chooser.
    form.ExportarConDetalle_Agregar(form.detail, QStringLiteral("Detalle"));
    form.gStSqlExcel = QStringLiteral("SELECT COD_EMPR FROM TT_HERRA");
    QList<int> codes;
    // The chooser offers two radio options; picking the second one selects the detail route.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        const QList<QRadioButton *> options = d->findChildren<QRadioButton *>();
        EXPECT_EQ(options.size(), 2);
        options.at(1)->setChecked(true);
        return int(QDialog::Accepted);
    });
    // The second dialog sees the detail reopened under the master's conditions: company 5, not
    // 'luis' and CAN_INTE < 1000 leave employees 1 and 2, in descending order, so 2 then 1.
    dialogs.modalHandlers.push_back([&](QDialog *) {
        for (form.detail->first(); !form.detail->eof(); form.detail->next())
            codes << form.detail->fieldByName(QStringLiteral("COD_EMPL"))->asInteger();
        return int(QDialog::Rejected);
    });
    form.SpBExcelClick();
    EXPECT_EQ(codes, (QList<int>{2, 1}));
    EXPECT_FALSE(form.detail->active());
    EXPECT_FALSE(form.query->active());
    // The custom SQL is given back unchanged after the detail route.
    EXPECT_EQ(form.gStSqlExcel, QStringLiteral("SELECT COD_EMPR FROM TT_HERRA"));
    // a cancelled choice exports nothing and still closes
    start(form);
    // Rejecting the chooser exports nothing, yet the master query is still closed.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    form.SpBExcelClick();
    EXPECT_FALSE(form.query->active());
    // Unregisters the detail, so that the custom cases below go through the custom route.
    form.ExportarConDetalle_Eliminar(form.detail);

    // custom: the screen's own query over the master's conditions
    const QString prefix = QStringLiteral("Error al Exportar a Excel: ");
    // Runs the custom route with `own` as gStSqlExcel over a master opened on masterSql. It can
    // record the export dataset's field names (calculated ones marked "*"), its row count and
    // whether a calc handler is set. It then checks that gStSqlExcel is unchanged, both datasets
    // are closed and the export dataset keeps its object name.
    const auto custom = [&](const QString &own, const QString &masterSql, QStringList *fields) {
        start(form, masterSql);
        form.gStSqlExcel = own;
        if (fields)
            dialogs.modalHandlers.push_back([&, fields](QDialog *) {
                for (const Field *f : form.CdsTmpExpExcel->fields())
                    *fields << f->fieldName() + (f->fieldKind() == FieldKind::Calculated ? QStringLiteral("*") : QString());
                *fields << QString::number(form.CdsTmpExpExcel->recordCount());
                *fields << (form.CdsTmpExpExcel->onCalcFields().isAssigned() ? QStringLiteral("calc") : QStringLiteral("nocalc"));
                return int(QDialog::Rejected);
            });
        const QString failure = failureOf([&] { form.SpBExcelClick(); });
        EXPECT_EQ(form.gStSqlExcel, own);
        EXPECT_FALSE(form.query->active());
        EXPECT_FALSE(form.CdsTmpExpExcel->active());
        EXPECT_EQ(form.CdsTmpExpExcel->objectName(), QStringLiteral("CdsTmpExpExcel"));
        return failure;
    };
    QStringList fields;
    // The master's NOM_EMPL = 'ana' leaves 2 of the custom query's rows. Each COD_NIV column
    // present gets a calculated level-name field DtfNmbNiv<n>, and no calc handler is left
    // assigned afterwards.
    EXPECT_EQ(custom(QStringLiteral("SELECT COD_EMPL, NOM_EMPL, COD_NIV1, COD_NIV2, COD_NIV3 FROM TT_HERRA"),
                     QStringLiteral("SELECT COD_EMPL, NOM_EMPL, COD_NIV1, COD_NIV2, COD_NIV3 FROM TT_HERRA WHERE NOM_EMPL = 'ana'"), &fields),
              QString());
    EXPECT_EQ(fields, (QStringList{"COD_EMPL", "NOM_EMPL", "COD_NIV1", "COD_NIV2", "COD_NIV3", "DtfNmbNiv1*", "DtfNmbNiv2*",
                                   "DtfNmbNiv3*", "2", "nocalc"}));
    // A query that selects RMT_NIVE and seven COD_NIV levels fails with the message that the tree
    // data module is not assigned.
    const QString seven = QStringLiteral("SELECT COD_EMPR, COD_EMPL, RMT_NIVE, COD_NIV1, COD_NIV2, COD_NIV3, COD_NIV4, COD_NIV5, COD_NIV6, "
                                         "COD_NIV7 FROM TT_HERRA");
    EXPECT_EQ(custom(seven, seven, nullptr),
              prefix + QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    // A binary column is refused before export.
    EXPECT_EQ(custom(QStringLiteral("SELECT COD_EMPL, FOT_EMPL FROM TT_HERRA"), QStringLiteral("SELECT COD_EMPL, FOT_EMPL FROM TT_HERRA"), nullptr),
              prefix + QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser exportados a MS Excel.\rValide por favor."));
    // The custom query has a column that the master lacks, so the structures differ and the export
    // is refused.
    EXPECT_EQ(custom(QStringLiteral("SELECT COD_EMPL, CAN_INTE FROM TT_HERRA"), QStringLiteral("SELECT COD_EMPL FROM TT_HERRA"), nullptr),
              prefix + QStringLiteral("La estructura de Dataset de exportación no es igual al Dataset principal. Valide por favor."));
    // The master has rows, but the custom query reads the empty table TT_VACIA, so the refusal is
    // that nothing was found.
    EXPECT_EQ(custom(QStringLiteral("SELECT COD_EMPL FROM TT_VACIA"), QStringLiteral("SELECT COD_EMPL FROM TT_HERRA WHERE COD_EMPL > 1"), nullptr),
              prefix + QStringLiteral("No se han encontrado registros para exportar."));
    // a float column's currency flag goes with it; the level names are named after the dataset
    {
        const QString own = QStringLiteral("SELECT COD_EMPL, VAL_FLOT, COD_NIV1 FROM TT_HERRA");
        start(form, own);
        // Currency is set on the master's float field to check that the export dataset's field of
        // the same name carries it.
        form.query->fieldByName(QStringLiteral("VAL_FLOT"))->setCurrency(true);
        form.gStSqlExcel = own;
        QStringList seen;
        dialogs.modalHandlers.push_back([&](QDialog *) {
            seen << (form.CdsTmpExpExcel->fieldByName(QStringLiteral("VAL_FLOT"))->currency() ? QStringLiteral("currency") : QStringLiteral("plain"));
            seen << form.CdsTmpExpExcel->fieldByName(QStringLiteral("DtfNmbNiv1"))->componentName();
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(failureOf([&] { form.SpBExcelClick(); }), QString());
        // The level-name field's component name is the program code followed by the field name.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("currency"), gStNombProg + QStringLiteral("DtfNmbNiv1")}));
        form.gStSqlExcel.clear();
    }
    // nothing selected
    start(form);
    // A closed master query counts as nothing selected, for the spreadsheet route and for the
    // Access export alike.
    form.query->close();
    form.gStSqlExcel.clear();
    EXPECT_EQ(failureOf([&] { form.SpBExcelClick(); }), QStringLiteral("No ha seleccionado registros para Exportar."));
    EXPECT_EQ(failureOf([&] { form.spAccessExportClick(); }), QStringLiteral("No ha seleccionado registros para Exportar."));
}

// ---- text and XML ----------------------------------------------------------------------------------------------

TEST_P(MasterTools, TextAndXmlLeaveOutAuditColumnsForANonAuditor)
{
    // The same two rows are exported as text and as XML, by a non-auditor and by an auditor, with
    // the audit column in upper and in lower case. ACT_USUA must be left out for non-auditors
    // whatever its case.
    QTemporaryDir dir;
    TPantallaHerramientas form;
    for (const char *sql : {"SELECT COD_EMPL, NOM_EMPL, ACT_USUA FROM TT_HERRA WHERE COD_EMPL < 3 ORDER BY COD_EMPL",
                            "SELECT COD_EMPL, NOM_EMPL, act_usua FROM TT_HERRA WHERE COD_EMPL < 3 ORDER BY COD_EMPL"}) {
        for (bool auditor : {false, true}) {
            SCOPED_TRACE(std::string(sql) + (auditor ? " auditor" : " user"));
            // Once the session is up, it is reused for every later combination.
            if (!form.sessionStarted())
                start(form);
            form.query->close();
            form.query->setCommandText(QString::fromLatin1(sql));
            form.query->open();
            gBoUsuaAudi = auditor;
            const QString txt = dir.filePath(QStringLiteral("e.txt")), xml = dir.filePath(QStringLiteral("e.xml"));
            // Mode 1 writes tab-separated fields with CRLF line ends, one line per row, in the
            // query's order.
            form.ExportarCDS(1, txt);
            QFile f(txt);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), auditor ? QByteArray("1\tana\tU1\r\n2\tANA\tU2\r\n") : QByteArray("1\tana\r\n2\tANA\r\n"));
            // Mode 2 writes XML that loads back as a dataset: 2 or 3 fields, 2 rows, the last row
            // being employee 2 'ANA'.
            form.ExportarCDS(2, xml);
            ClientDataSet back;
            loadFromFile(back, xml);
            EXPECT_EQ(back.fieldCount(), auditor ? 3 : 2);
            EXPECT_EQ(back.recordCount(), 2);
            back.last();
            EXPECT_EQ(back.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("ANA"));
            EXPECT_EQ(back.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 2);
        }
    }
    gBoUsuaAudi = false;
    // the save dialog: its title and filter; cancelling writes nothing
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        EXPECT_NE(fd, nullptr);
        if (fd) {
            EXPECT_EQ(fd->windowTitle(), QStringLiteral("Brisel - Exportar "));
            EXPECT_EQ(fd->nameFilters(), QStringList{QStringLiteral("Archivos XML (*.xml)")});
        }
        return int(QDialog::Rejected);
    });
    form.MnuIExportXMLClick();
    EXPECT_TRUE(dialogs.modalHandlers.empty());

    // after a group delete or an Excel export the master query is closed: refused before any dialog
    form.query->close();
    dialogs.shown.clear();
    EXPECT_EQ(failureOf([&] { form.Texto1Click(); }), QStringLiteral("No ha seleccionado registros para Exportar."));
    EXPECT_EQ(failureOf([&] { form.MnuIExportXMLClick(); }), QStringLiteral("No ha seleccionado registros para Exportar."));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// ---- tools in the sibling libraries and the tool forms -------------------------------------------------------

TEST_P(MasterTools, SiblingToolsAndFailingHandlersPutTheScreenBack)
{
    // Copies the chart and mail libraries into the library folder. Through the BRISEL_SIBLING_LOG
    // variable they log each call with its arguments to calls.log, which calls() reads back line
    // by line.
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("calls.log"));
    qputenv("BRISEL_SIBLING_LOG", log.toLocal8Bit());
    QDir().mkpath(libraryFolder());
    for (const char *name : {"BSvrGrafica", "BSvCorreo"}) {
        const QString file = QStringLiteral("lib%1.so").arg(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/") + file,
                                QDir(libraryFolder()).absoluteFilePath(file)));
    }
    const auto calls = [&] {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // A merge row whose template and data paths do not exist, for the failing merge below.
    run(QStringLiteral("INSERT INTO GN_CWORD (FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA) VALUES "
                       "('NMPROG', 4, 'Carta', '/no/existe/carta.docx', '/no/existe/datos.txt')"));
    TPantallaHerramientas form;
    start(form);
    form.DBQbe1Click();
    // Only the three fixed entries: no chart is stored yet when the submenus are built.
    EXPECT_EQ(form.tools()->chartsMenu()->actions().size(), 3);

    // a new chart: the library gets the session's values, then the charts are listed again
    run(QStringLiteral("INSERT INTO GN_DGRAF (FOR_DGRA, RMT_DGRA, NOM_DGRA) VALUES ('NMPROG', 2, 'Barras')"));
    form.SpdBttnGraphClick();
    form.ClickGraficaDinamica(QStringLiteral("&2 Barras"));
    form.SpdBttnCorreoClick();
    // The logged arguments show that the chart, dynamic-chart and mail calls get the session's
    // program, user and, for mail, the master SQL.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("FGenerarGrafica|servidor|consulta|NMPROG|HERRAM"),
                                    QStringLiteral("FAbrirGraficaDinamica|2|NMPROG|consulta"),
                                    QStringLiteral("FGenerarCorreo|servidor|NMPROG|HERRAM|clave|") + kMasterSql}));
    EXPECT_EQ(captions(form.tools()->chartsMenu()).last(), QStringLiteral("&2 Barras"));
    // The reports library is not in the folder: the click fails with the load message and must
    // leave no override cursor behind.
    EXPECT_EQ(failureOf([&] { form.GenerarReportes1Click(); }),
              QStringLiteral("No se ha sido posible cargar la librería de Reportes: BSvManRepo.dll."));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // a stored report whose number cannot be read: the master query is back on its row, with its controls
    form.query->setRecNo(3);
    EXPECT_THROW(form.ClickReporteDinamico(QStringLiteral("&x y")), ConvertError);
    EXPECT_EQ(form.query->recNo(), 3);
    EXPECT_FALSE(form.query->controlsDisabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // a merge whose template is gone says so, with the step in front
    EXPECT_EQ(failureOf([&] { form.ClickCombinacionWord(QStringLiteral("&4 Carta")); }),
              QStringLiteral("Se produjo un error durante la apertura de la combinación de correspondencia: "
                             "Archivo de Plantilla de Word /no/existe/carta.docx no Encontrato."));
    EXPECT_EQ(form.query->recNo(), 3);
    qunsetenv("BRISEL_SIBLING_LOG");
}

TEST_P(MasterTools, EditingAMergeKeepsTheUserWhoChangedIt)
{
    // The stored row was last changed by 'OTRO'. After editing it from this form, ACT_USUA must be
    // the signed-in user and the bare file names typed in must be joined to the stored paths'
    // folder.
    QTemporaryDir dir;
    const QString carpeta = dir.path() + QLatin1Char('/');
    run(QStringLiteral("INSERT INTO GN_CWORD (ACT_USUA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA) VALUES "
                       "('OTRO', 'A', 'NMPROG', 1, 'Carta', ?, ?)"),
        {carpeta + QStringLiteral("CW_Plan01.docx"), carpeta + QStringLiteral("CW_Data01.txt")});
    TPantallaHerramientas form;
    start(form);
    // Drives the edit dialog: selects the first merge, types the new name and file names, and
    // accepts. Any other dialog is rejected.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *editar = qobject_cast<TFrmEditarWord *>(d);
        if (!editar)
            return int(QDialog::Rejected);
        editar->BLC->setCurrentRow(0);
        editar->BLC->item(0)->setSelected(true);
        editar->EdtNomRepo->setText(QStringLiteral("Carta de aumento"));
        editar->EdtFileDatos->setText(QStringLiteral("CW_Aumento.txt"));
        editar->EdtFilePlantilla->setText(QStringLiteral("CW_Aumento.docx"));
        editar->BitBtnAceptarClick();
        return int(QDialog::Accepted);
    });
    form.EditarCombinacionWord1Click();
    ASSERT_TRUE(dialogs.modalHandlers.empty());
    // Reads the row back over a separate connection to see what the server stored.
    QSqlDatabase c = db->openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("SELECT NOM_CWOR, RUT_DATA, RUT_PLAN, ACT_USUA FROM GN_CWORD WHERE RMT_CWOR = 1"), {});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString().trimmed(), QStringLiteral("Carta de aumento"));
        EXPECT_EQ(q.value(1).toString().trimmed(), carpeta + QStringLiteral("CW_Aumento.txt"));
        EXPECT_EQ(q.value(2).toString().trimmed(), carpeta + QStringLiteral("CW_Aumento.docx"));
        EXPECT_EQ(q.value(3).toString().trimmed(), kUser);
    }
    ServerDatabase::closeConnection(c);
}

TEST_P(MasterTools, PrintHookRunsTheScreensHandlerUnlessChangesArePending)
{
    TPantallaHerramientas form;
    QList<QObject *> senders;
    // The handler is registered before start for spbPreview only; spbReporte has none.
    form.setPrintClick(form.spbPreview, [&](QObject *sender) { senders << sender; });
    start(form);
    form.EventoClickReportes(form.spbPreview);
    form.EventoClickReportes(form.spbReporte); // no handler of the screen: nothing
    EXPECT_EQ(senders, QList<QObject *>{form.spbPreview});
    // With the master in edit state the hook throws before calling the handler, so senders keeps
    // its single entry.
    form.query->edit();
    EXPECT_THROW(form.EventoClickReportes(form.spbPreview), BriselException);
    EXPECT_EQ(senders.size(), 1);
    // Cancels the edit, so that the form is not left with a pending change.
    form.query->cancel();
}

// ---- help and colours ------------------------------------------------------------------------------------------

class RecordingShell : public test::InstalledShell {
public:
    // Records each document asked to open and answers with `opens`.
    bool openDocument(const QString &pathOrUrl) override
    {
        opened << pathOrUrl;
        return opens;
    }
    bool opens = true; ///< false: the machine has no program for the document
    // Records each program started and always reports success.
    bool startProgram(const QString &program, const QStringList &, const QString &) override
    {
        started << program;
        return true;
    }
    QStringList opened, started;
};

TEST_P(MasterTools, HelpDocumentInsideItsFolder)
{
    // The program row is stored as 'nmprog', while the screen runs as NMPROG.
    run(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('nmprog', 'Nómina')"));
    TPantallaHerramientas form;
    start(form);
    RecordingShell shell;
    // The same file exists under the local Ayuda folder and under Web/Ayudas, so each case shows
    // which folder was chosen.
    QDir(folders.root()).mkpath(QStringLiteral("Ayuda"));
    QFile(folders.root() + QStringLiteral("/Ayuda/nomina.pdf")).open(QIODevice::WriteOnly);
    QDir(folders.root()).mkpath(QStringLiteral("Web/Ayudas"));
    QFile(folders.root() + QStringLiteral("/Web/Ayudas/nomina.pdf")).open(QIODevice::WriteOnly);
    // The page written when no help document can be opened.
    const QString missing = QDir(folders.root()).filePath(QStringLiteral("bdblocal/errayuda.html"));
    const struct {
        const char *label;
        QByteArray helpIni; // empty: no help.ini
        QString rtf;
        QString opened;
    } cases[] = {
        {"no help.ini", {}, QStringLiteral("nomina.pdf"), folders.root() + QStringLiteral("/Ayuda/nomina.pdf")},
        {"ERROR", "[AYUDAS]\nServidorWeb=ERROR\n", QStringLiteral("nomina.pdf"), folders.root() + QStringLiteral("/Ayuda/nomina.pdf")},
        {"folder", "[AYUDAS]\nServidorWeb=" + (folders.root() + QStringLiteral("/Web")).toUtf8() + "\n", QStringLiteral("nomina.pdf"),
         folders.root() + QStringLiteral("/Web/Ayudas/nomina.pdf")},
        {"web address", "[AYUDAS]\nServidorWeb=http://ayudas.local/\n", QStringLiteral("nómina 1.pdf"),
         QStringLiteral("http://ayudas.local/Ayudas/n%C3%B3mina%201.pdf")},
        {"empty name", {}, QString(), missing},
        {"outside the folder", {}, QStringLiteral("../Web/Ayudas/nomina.pdf"), missing},
        {"missing file", {}, QStringLiteral("otra.pdf"), missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(helpIniPath());
        if (!c.helpIni.isEmpty())
            folders.writeVersionFile(QStringLiteral("help.ini"), c.helpIni);
        // An empty rtf stores NULL rather than an empty string.
        run(QStringLiteral("UPDATE GN_PROGR SET RTF_HELP = ?"), {c.rtf.isEmpty() ? QVariant() : QVariant(c.rtf)});
        QFile::remove(missing);
        shell.opened.clear();
        form.Ayuda1Click();
        if (c.opened == missing) {
            EXPECT_TRUE(shell.opened.isEmpty());
            EXPECT_TRUE(QFile::exists(missing));
            continue;
        }
        ASSERT_EQ(shell.opened.size(), 1);
        // Local paths are compared after cleanPath, because the form may build them with extra
        // separators; addresses are compared as they are.
        EXPECT_EQ(c.opened.startsWith(QLatin1String("http")) ? shell.opened[0] : QDir::cleanPath(shell.opened[0]),
                  c.opened.startsWith(QLatin1String("http")) ? c.opened : QDir::cleanPath(c.opened));
        EXPECT_EQ(QFile::exists(missing), c.opened == missing);
    }
    // the help file is there but nothing on the machine opens it: the clerk is told, no page is written
    QFile::remove(helpIniPath());
    run(QStringLiteral("UPDATE GN_PROGR SET RTF_HELP = 'nomina.pdf'"));
    QFile::remove(missing);
    // The shell now fails to open the file: one message box explains it, and no missing-help page
    // is written.
    shell.opens = false;
    dialogs.shown.clear();
    form.Ayuda1Click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("El archivo de ayuda ")));
    EXPECT_TRUE(dialogs.texts().first().endsWith(QStringLiteral("nomina.pdf existe, pero no hay un programa para abrirlo.")));
    EXPECT_FALSE(QFile::exists(missing));
    shell.opens = true;
    run(QStringLiteral("UPDATE GN_PROGR SET RTF_HELP = 'otra.pdf'"));
    // The missing file makes the form write the page again, so that its contents can be read
    // below.
    form.Ayuda1Click(); // the missing-help page, for its contents

    QFile page(missing);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    // The page's title, its colour and its message text are checked.
    EXPECT_TRUE(html.contains("<title>Ayuda Brisel</title>"));
    EXPECT_TRUE(html.contains("#cbdbea"));
    EXPECT_TRUE(html.contains("No fue posible localizar el archivo de ayuda seleccionado"));
}

TEST(MasterToolsAlone, CalculatorAndGridColours)
{
    // Needs no server: product folders, scripted dialogs and the recording shell are enough.
    test::TempProductFolder folders;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    TfrmFormaMaestro form;
    // The calculator item starts the program named under [RUTA] CALCULADORA in textos.ini.
    folders.writeVersionFile(QStringLiteral("textos.ini"), "[RUTA]\nCALCULADORA=/opt/calc/bin/calc\n");
    form.zzz1Click();
    EXPECT_EQ(shell.started, QStringList{QStringLiteral("/opt/calc/bin/calc")});

    // colours: a cancelled dialog changes nothing and closing then asks nothing
    gBoCambioGrilla = false;
    // Rejecting the colour dialog must leave both the colour and the change flag as they were.
    const ColorCode before = form.DBGFrm->ColorFilaA();
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    form.ColorFilaA1->trigger();
    EXPECT_FALSE(gBoCambioGrilla);
    EXPECT_EQ(form.DBGFrm->ColorFilaA(), before);
    // a chosen colour is taken and saved as a name or a number
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Accepted); });
    // Accepting, even with an unchanged colour, marks the grid as changed.
    form.ColorFoco1->trigger(); // accepted with the current colour
    EXPECT_TRUE(gBoCambioGrilla);
    form.DBGFrm->EstablecerColores(false, QLatin1Char('A'), QVariant::fromValue(clRed));
    form.DBGFrm->EstablecerColores(false, QLatin1Char('B'), QVariant::fromValue(ColorCode(0x00123456)));
    // A colour with a name is saved by its name; any other is saved as "$" followed by eight hex
    // digits.
    form.GuardarColoresGrilla();
    const IniFile ini(textosIniPath());
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA")), QStringLiteral("clRed"));
    EXPECT_EQ(ini.readString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB")), QStringLiteral("$00123456"));
    // read back with keys in any case
    folders.writeVersionFile(QStringLiteral("textos.ini"), "[grilla]\nCOLORFILAA=clBlue\ncolorfilab=$00010203\nColorFoco=clLime\n");
    form.EstablecerColoresGrilla();
    EXPECT_EQ(form.DBGFrm->ColorFilaA(), clBlue);
    EXPECT_EQ(form.DBGFrm->ColorFilaB(), ColorCode(0x00010203));
    EXPECT_EQ(form.DBGFrm->ColorFoco(), clLime);
    gBoCambioGrilla = false;
}

TEST(MasterToolsAlone, ReportPreviewKeepsOnlyTheSystemMenu)
{
    // The preview window takes the application title.
    setApplicationTitle(QStringLiteral("Nómina"));
    report::Report report;
    TfrmFormaMaestro form;
    // The handler installed on the report has to strip the minimize and maximize buttons from the
    // preview while keeping the system menu.
    form.TvAsignarRptPreview({&report, nullptr});
    ASSERT_TRUE(bool(report.onPreview));
    QDialog preview;
    preview.setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    report.onPreview(report, &preview);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Nómina"));
    EXPECT_FALSE(preview.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(preview.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(preview.windowFlags() & Qt::WindowSystemMenuHint);
}

// Runs every MasterTools test once on SQLite and once on PostgreSQL, naming each run after its
// engine.
INSTANTIATE_TEST_SUITE_P(Engines, MasterTools, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_formamaestro_herramientas.moc"
