// The process form against the stand-in server: a derived screen that walks its selection on
// "Aceptar", the rights rule of the process screens, the session start and the company change on both
// engines, the hyperlink filter, the help of the module, the exports and the helpers for derived screens.
#include "ancestors/framework/exports/DataSetExport.h"
#include "ancestors/framework/session/HyperlinkFilter.h"
#include "ancestors/framework/session/ModuleHelp.h"
#include "ancestors/process/FormaProcesos.h"
#include "helpers/NumberingWorker.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "support/AncestorServerTest.h"
#include "support/StartRefusalCheck.h"
#include "support/Support.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <optional>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// Drives the process-form ancestor against an embedded server wrapped in ScriptedServer. The
// wrapper records each call and can overlay or fake the ProgramLogin answer from a LoginScript.
// The fixture seeds a user with companies 1 to 3, employees of companies 1 and 2, and GN_DTALF
// rows. It registers the wrapped server under kGuid and sets the launch globals. Each fixture test
// builds a TPantallaProceso, whose accept walks its selection, and starts it through startOf,
// which turns FormCreate's exceptions into text. The later suites cover the rights rule, the
// hyperlink filter, module help, the exports and the sizing helpers without any server.
const QUuid kGuid{0x6e1d2b88, 0x3c4f, 0x4d62, 0xab, 0x21, 0x7f, 0x44, 0x32, 0x80, 0x55, 0x01};
const QString kUser = QStringLiteral("PROCESO");
const QString kPassword = QStringLiteral("clave del proceso");
const QString kProgram = QStringLiteral("NMPROC");

// Edits to the ProgramLogin result array, applied by ScriptedServer after the real or synthetic
// answer.
struct LoginScript {
    // Index in the result array to the value written there; an index past the end grows the array
    // first.
    QMap<int, QVariant> items;
    int upperBound = -2; ///< -2: as the server sends it; else the array is cut to this bound
    bool synthetic = false; ///< answer without asking the server (no session behind it)
};

// The stand-in server with the script in front of its log-in and a record of every method called.
class ScriptedServer : public AppServer {
public:
    // Keeps references to the fixture's script and call list. A script changed after registration
    // therefore applies to the next log-in, and the fixture must outlive every server it builds.
    ScriptedServer(AppServerPtr inner, const LoginScript &script, QStringList &calls) : m_inner(std::move(inner)), m_script(script), m_calls(calls) {}
    // Logs "fetch|" plus the provider, then forwards; apply and execute follow the same pattern
    // with their own prefixes.
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        m_calls << QStringLiteral("fetch|") + p;
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override
    {
        m_calls << QStringLiteral("apply|") + p;
        return m_inner->apply(p, c, d, m);
    }
    qint64 execute(const QString &p, const QString &c, const Params &params) override
    {
        m_calls << QStringLiteral("execute|") + p;
        return m_inner->execute(p, c, params);
    }
    // Logs the method name without prefix, which is what count() in the fixture matches. For a
    // synthetic ProgramLogin it builds a 14-slot answer: engine "PG" at 0, false at 6, rights
    // "1CSSSSSSSSS" at 11, and an empty args[2]. It then returns status 0 without asking the inner
    // server. Every other call is forwarded. Only ProgramLogin answers are then overlaid.
    QVariant call(const QString &method, QVariantList &args) override
    {
        m_calls << method;
        if (m_script.synthetic && method == QLatin1String("ProgramLogin")) {
            QVariantList result(14);
            result[0] = QStringLiteral("PG");
            result[6] = false;
            result[11] = QStringLiteral("1CSSSSSSSSS");
            args[1] = result;
            args[2] = QString();
        }
        const QVariant status = m_script.synthetic && method == QLatin1String("ProgramLogin") ? QVariant(0) : m_inner->call(method, args);
        if (method != QLatin1String("ProgramLogin"))
            return status;
        // Slot 1 of the arguments carries the result array, both in and out.
        QVariantList result = args.value(1).toList();
        for (auto it = m_script.items.cbegin(); it != m_script.items.cend(); ++it) {
            // Growing before the write lets an item sit past the end, e.g. index 20 on a 14-slot
            // answer makes 21 slots.
            if (result.size() <= it.key())
                result.resize(it.key() + 1);
            result[it.key()] = it.value();
        }
        // -1 empties the array; 13 keeps slots 0 to 13 and drops any later ones.
        if (m_script.upperBound >= -1)
            result.resize(m_script.upperBound + 1);
        args[1] = result;
        return status;
    }

private:
    AppServerPtr m_inner;
    const LoginScript &m_script;
    QStringList &m_calls;
};

// A process screen as a module program writes one: its accept walks the selection and drives the
// progress bar.
class TPantallaProceso : public TFrmFormaProcesos {
    Q_OBJECT
public:
    // A screen as a module program writes it: a query over BI_EMPLE bound to the data source and
    // the selection, with accept wired to process().
    explicit TPantallaProceso(QWidget *parent = nullptr) : TFrmFormaProcesos(parent), query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Proceso de prueba"));
        query->setObjectName(QStringLiteral("CdsProceso"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE"));
        // the fields a designed screen carries, so that a link's filter is recognised before the first open
        query->addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        query->addField(QStringLiteral("COD_EMPL"), FieldType::Float);
        query->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 60);
        DtsFrm->setDataSet(query);
        BSDBQbe1->setDataset(query);
        BSDBQbe1->setProperty("Tag", 0);
        // The accept button runs process() on the current selection.
        connect(BitBtnAcepta, &QPushButton::clicked, this, [this] { process(); });
    }
    // Sets the progress range to the record count, then moves the bar one step per row while
    // collecting NOM_EMPL. With the single row TRES the list is {"TRES"} and the bar ends at 1.
    void process()
    {
        processed.clear();
        ProgressBar1->setRange(0, query->recordCount());
        ProgressBar1->setValue(0);
        for (query->first(); !query->eof(); query->next()) {
            processed << query->fieldByName(QStringLiteral("NOM_EMPL"))->asString();
            ProgressBar1->setValue(ProgressBar1->value() + 1);
        }
    }
    // Exposes the protected log-in status to the tests.
    int status() const { return loginStatus(); }

    SClientDataSet *query;
    QStringList processed;
};

// Panel colour as the company-change checks compare it: Button for the start company, ToolTipBase
// for any other.
QColor windowColour(const QLabel *l)
{
    return l->palette().color(QPalette::Window);
}

class ProcessFormTest : public test::AncestorServerTest {
protected:
    void SetUp() override
    {
        // With the guard off, several forms can be built in one test.
        TFrmFormaProcesos::setSingleInstanceGuard(false);
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("proce_"));
        // The user may work in companies 1, 2 and 3, which is the list the company combo later
        // shows.
        createUser(kUser, QStringLiteral("USUARIO DEL PROCESO"), kPassword, {1, 2, 3});
        // Company 1 has UNO and DOS, company 2 has TRES; the selection and hyperlink checks rely
        // on this split.
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (1, 1, 'UNO'), (1, 2, 'DOS'), (2, 3, 'TRES')"));
        // The start test expects gSlTalFlag to be exactly {"X1"}. So the padded lower-case '
        // nmproc ' row must match program NMPROC, and the OTRO row must be left out.
        run(QStringLiteral("INSERT INTO GN_DTALF (COD_PROG, COD_VARI) VALUES (' nmproc ', ' x1 '), ('OTRO', 'Y2')"));

        // The factory wraps a fresh embedded server over the same database for each connection,
        // sharing the fixture's script and call list.
        registerServer(kGuid, QStringLiteral("Proceso.Servidor"), [this]() -> AppServerPtr {
            return std::make_shared<ScriptedServer>(std::make_shared<server::EmbeddedServer>(db), script, calls);
        });
        catchEnds();

        // Launch parameters as the program's command line would supply them; the refusal tests
        // overwrite single ones per case.
        gStParUsu = kUser;
        gStParPas = kPassword;
        gStParEmp = QStringLiteral("1CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Proceso.Servidor");
        gStNombProg = kProgram;
        gBoUsuaAudi = false;
    }

    void TearDown() override
    {
        closeServer();
    }

    // Returns empty when FormCreate finishes, "(abort)" for a silent Abort, and the message of any
    // other Exception. A refusal reported by dialog therefore still yields empty.
    QString startOf(TFrmFormaProcesos &form)
    {
        try {
            form.FormCreate();
            return {};
        } catch (const Abort &) {
            return QStringLiteral("(abort)");
        } catch (const Exception &e) {
            return e.message();
        }
    }

    // Counts exact entries, so a data call logged as "fetch|…" never matches a method name.
    int count(const QString &call) const { return int(calls.count(call)); }

    LoginScript script;
    QStringList calls;
};

class ProcessForm : public ProcessFormTest {};

TEST_P(ProcessForm, StartCompanyChangeAndTheDerivedScreensProcess)
{
    script.upperBound = 13; // no thread count, no trace flag
    TPantallaProceso form;
    // startOf returns empty when the start succeeds.
    ASSERT_EQ(startOf(form), QString());
    EXPECT_TRUE(form.sessionStarted());
    EXPECT_EQ(count(QStringLiteral("ProgramLogin")), 1);
    EXPECT_EQ(form.gSmCantHilos, 1);
    EXPECT_FALSE(form.gBoTraza);
    EXPECT_EQ(form.Vacio01->text().left(13), QStringLiteral("    Motor :PG"));
    EXPECT_EQ(form.PnlMotor->property("Color").value<QColor>(), QColor(Qt::green));
    EXPECT_EQ(form.pnlPrograma->text(), kProgram);
    EXPECT_EQ(form.cmbEmpresa->Codigos(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("1"));
    EXPECT_EQ(workingCompany(), 1);
    EXPECT_EQ(count(QStringLiteral("AsignaEmpresa")), 1);
    ASSERT_TRUE(form.CdsGnEmpre->active());
    EXPECT_EQ(form.CdsGnEmpre->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), 1);
    // The start company's panels keep the plain Button colour.
    EXPECT_EQ(windowColour(form.PD), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(gSlTalFlag, QStringList{QStringLiteral("X1")});
    EXPECT_TRUE(form.MnuIGnTalfl->isEnabled());
    dialogs.shown.clear();
    // The talflags menu opens one modal dialog of the TDlgTalflags class.
    form.MnuIGnTalflClick();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("modal"));
    EXPECT_TRUE(dialogs.shown[0].dialogClass.startsWith(QStringLiteral("TDlgTalflags")));
    EXPECT_TRUE(form.query->active());
    // The query is opened with no selection made, so it is active but holds no rows.
    EXPECT_TRUE(form.query->isEmpty());
    EXPECT_TRUE(form.BitBtnAcepta->isEnabled());

    // another company: the server follows, the row and the panels too, the selection is empty again
    form.cmbEmpresa->setCurrentIndex(1);
    form.cmbEmpresaChange();
    EXPECT_EQ(count(QStringLiteral("AsignaEmpresa")), 2);
    EXPECT_EQ(workingCompany(), 2);
    EXPECT_EQ(form.CdsGnEmpre->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), 2);
    for (const QLabel *l : {form.PD, form.pnlUsuario, form.pnlPrograma, form.pnlEmpresa})
        EXPECT_EQ(windowColour(l), QApplication::palette().color(QPalette::ToolTipBase)) << l->objectName().toStdString();
    EXPECT_TRUE(form.query->isEmpty());

    // the derived screen's process over its selection
    form.BSDBQbe1->Kquery(QString());
    form.BitBtnAcepta->click();
    EXPECT_EQ(form.processed, QStringList{QStringLiteral("TRES")});
    EXPECT_EQ(form.ProgressBar1->value(), 1);

    // back to the start company; a second showing opens no new session
    form.cmbEmpresa->setCurrentIndex(0);
    form.cmbEmpresaChange();
    EXPECT_EQ(windowColour(form.pnlEmpresa), QApplication::palette().color(QPalette::Button));
    // Showing again and calling FormCreate again must reuse the session; the log-in count stays at
    // 1.
    form.show();
    form.hide();
    form.show();
    form.FormCreate();
    EXPECT_EQ(count(QStringLiteral("ProgramLogin")), 1);

    // the session ends with the screen
    form.close();
    // Closing the screen sends ActualizarSalidas once and clears the talflags list.
    EXPECT_EQ(count(QStringLiteral("ActualizarSalidas")), 1);
    EXPECT_TRUE(gSlTalFlag.isEmpty());
}

TEST_P(ProcessForm, DocumentNumbersAreReadThenConfirmedThroughTheServer)
{
    // Document 7 numbers through sequence 3, which holds 41; document 8 has CON_LINE 'N' and no
    // sequence; document 99 does not exist.
    run(QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, 7, 'S', 3), (1, 8, 'N', NULL)"));
    run(QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 3, 'P', 41)"));
    TPantallaProceso form;
    ASSERT_EQ(startOf(form), QString());
    const QDateTime when(QDate(2026, 3, 15), QTime(10, 0));
    // A read without a confirm returns the same number each time. Actualizar_Consecutivo then
    // advances it, so 41 becomes 42. Document 8 reads 0 yet confirms true. Document 99 reads -1
    // and confirms false. None of these shows a dialog.
    EXPECT_EQ(form.Leer_Consecutivo(1, 7, when), 41);
    EXPECT_EQ(form.Leer_Consecutivo(1, 7, when), 41); // the same session keeps its number
    EXPECT_TRUE(form.Actualizar_Consecutivo(1, 7, when));
    EXPECT_EQ(form.Leer_Consecutivo(1, 7, when), 42);
    EXPECT_EQ(form.Leer_Consecutivo(1, 8, when), 0);
    EXPECT_TRUE(form.Actualizar_Consecutivo(1, 8, when));
    EXPECT_EQ(form.Leer_Consecutivo(1, 99, when), -1);
    EXPECT_FALSE(form.Actualizar_Consecutivo(1, 99, when));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_P(ProcessForm, ANumberHeldByAnotherUserIsWaitedForAWhileThenAnswered)
{
    run(QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, 7, 'S', 3)"));
    run(QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 3, 'P', 41)"));
    const QDateTime when(QDate(2026, 3, 15), QTime(10, 0));
    // another user's screen holds the number
    auto other = std::make_shared<server::EmbeddedServer>(db);
    ASSERT_EQ(test::logIn(*other, kUser, kPassword), 0);
    test::FixedServerConnection otherConnection(other);
    DocumentNumbering otherScreen(DocumentNumbering::over(&otherConnection));
    ASSERT_EQ(otherScreen.Leer_Consecutivo(1, 7, when), 41);

    TPantallaProceso form;
    ASSERT_EQ(startOf(form), QString());
    dialogs.shown.clear();
    QElapsedTimer waited;
    waited.start();
    // The read waits at least kInUseWaitMs for the holder, then returns kInUse with one dialog
    // naming the other session. The upper limit keeps the wait from dragging on.
    EXPECT_EQ(form.Leer_Consecutivo(1, 7, when), DocumentNumbering::kInUse);
    EXPECT_GE(waited.elapsed(), DocumentNumbering::kInUseWaitMs); // the holder kept it through the wait
    EXPECT_LT(waited.elapsed(), DocumentNumbering::kInUseWaitMs + 5000);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().contains(QStringLiteral("otra sesión"))) << dialogs.texts().first().toStdString();
    // A confirm without a number of its own is answered at once too, and says why.
    waited.restart();
    // A confirm with no number of its own fails at once and repeats the same message.
    EXPECT_FALSE(form.Actualizar_Consecutivo(1, 7, when));
    EXPECT_LT(waited.elapsed(), 1000);
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.texts().at(1), dialogs.texts().first());

    EXPECT_TRUE(otherScreen.Actualizar_Consecutivo(1, 7, when));
    // Once the holder confirms 41, this form reads 42 and confirms it with no further dialog.
    EXPECT_EQ(form.Leer_Consecutivo(1, 7, when), 42);
    EXPECT_TRUE(form.Actualizar_Consecutivo(1, 7, when));
    EXPECT_EQ(dialogs.texts().size(), 2);

    // Held again, and confirmed by its holder while the read waits (the form's events go on meanwhile):
    // the read gets the next number and says nothing.
    ASSERT_EQ(otherScreen.Leer_Consecutivo(1, 7, when), 43);
    bool confirmedMeanwhile = false;
    // The timer only fires because the waiting read keeps the event loop running. The holder then
    // confirms 43 mid-wait, and the read goes on to 44 without a dialog.
    QTimer::singleShot(300, [&] { confirmedMeanwhile = otherScreen.Actualizar_Consecutivo(1, 7, when); });
    EXPECT_EQ(form.Leer_Consecutivo(1, 7, when), 44);
    EXPECT_TRUE(confirmedMeanwhile);
    EXPECT_TRUE(form.Actualizar_Consecutivo(1, 7, when));
    EXPECT_EQ(dialogs.texts().size(), 2);
}

TEST_P(ProcessForm, WithoutCompaniesTheFormStaysIdle)
{
    // False at index 6 of the log-in answer leaves the user with no company. The start completes
    // but shows one error box, fills no combo, calls no AsignaEmpresa and requests no end.
    script.items = {{6, false}};
    TPantallaProceso form;
    ASSERT_EQ(startOf(form), QString());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("El Usuario \"PROCESO\" no tiene permisos para la(s) empresa(s) del sistema."));
    EXPECT_EQ(dialogs.shown[0].flags & MB_ICONERROR, unsigned(MB_ICONERROR));
    EXPECT_FALSE(form.BitBtnAcepta->isEnabled());
    EXPECT_FALSE(form.BSDBQbe1->isEnabled());
    EXPECT_EQ(form.cmbEmpresa->count(), 0);
    EXPECT_EQ(count(QStringLiteral("AsignaEmpresa")), 0);
    EXPECT_FALSE(form.CdsGnEmpre->active());
    EXPECT_FALSE(form.query->active());
    EXPECT_TRUE(endRequests.isEmpty());
}

TEST_P(ProcessForm, RefusalsStopTheStart)
{
    // Refusals reported by the server's answer. The no-user case needs a synthetic answer because
    // no session exists. Blocked sets the message at 3 and true at 4. The two rights strings place
    // either nothing or a digit after the type letter.
    const struct {
        const char *name;
        QString user;
        QString serverRights;
        bool blocked;
        QString text, caption;
    } cases[] = {
        {"no user", QString(), {}, false, QStringLiteral("Brisel\nNo Existe Usuario de Conexión a Brisel!!"), QStringLiteral("Proceso de prueba")},
        {"blocked", kUser, {}, true, QStringLiteral("Brisel\nCerrado por cierre de nómina"), QStringLiteral("Proceso de prueba")},
        {"C without insert flag", kUser, QStringLiteral("1CS"), false, QStringLiteral("El Usuario No Tiene Permiso Para Acceder Al Programa"), {}},
        {"longer company code without insert flag", kUser, QStringLiteral("12CS"), false,
         QStringLiteral("El Usuario No Tiene Permiso Para Acceder Al Programa"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case; the form is built only after script and globals are set, because the
        // log-in reads both.
        script = {};
        script.synthetic = c.user.isEmpty();
        if (c.blocked)
            script.items = {{3, QStringLiteral("Cerrado por cierre de nómina")}, {4, true}};
        if (!c.serverRights.isEmpty())
            script.items.insert(11, c.serverRights);
        gStParUsu = c.user;
        gStParEmp = QStringLiteral("1CSSSSSSSSS");
        dialogs.shown.clear();
        endRequests.clear();
        calls.clear();
        TPantallaProceso form;
        EXPECT_EQ(startOf(form), QString());
        EXPECT_FALSE(form.sessionStarted());
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, c.text);
        // The caption is checked only when the refusal was shown as a message box.
        if (dialogs.shown[0].kind == QLatin1String("messageBox")) {
            EXPECT_EQ(dialogs.shown[0].caption, c.caption);
        }
        EXPECT_EQ(endRequests.size(), 1);
        EXPECT_EQ(count(QStringLiteral("AsignaEmpresa")), 0);
        EXPECT_EQ(form.cmbEmpresa->count(), 0);
        EXPECT_FALSE(form.BitBtnAcepta->isEnabled()); // a refused start leaves help and closing only
    }
    // A launch rights string without a user-type letter stops the start with this form's own text.
    script = {};
    gStParUsu = kUser;
    gStParEmp = QStringLiteral("1XSSSSSSSSS");
    TPantallaProceso form;
    EXPECT_EQ(startOf(form), QStringLiteral("Tipo de Usuario Inválido"));
    EXPECT_FALSE(form.sessionStarted());
}

TEST_P(ProcessForm, AuditorGetsNoInsertAndNoAuditColumnsToSelect)
{
    // Type letter A in both the launch and the server rights makes the user an auditor.
    gStParEmp = QStringLiteral("1ASSSSSSSSS");
    script.items = {{11, QStringLiteral("1ASSSSSSSSS")}};
    TPantallaProceso form;
    // Adds two audit columns to the query so their absence from the selection fields means
    // something.
    form.query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA FROM BI_EMPLE"));
    form.query->addField(QStringLiteral("ACT_USUA"), FieldType::String, 30);
    form.query->addField(QStringLiteral("ACT_HORA"), FieldType::DateTime);
    ASSERT_EQ(startOf(form), QString());
    EXPECT_TRUE(gBoUsuaAudi);
    EXPECT_EQ(gStParPerIns, QStringLiteral("N"));
    EXPECT_FALSE(form.BitBtnAcepta->isEnabled());
    EXPECT_FALSE(form.BSDBQbe1->isEnabled());
    EXPECT_FALSE(form.BSDBQbe1->Auditor());
    form.BSDBQbe1->ConstruirCampos();
    EXPECT_FALSE(form.BSDBQbe1->ArCampos().isEmpty());
    for (const auto &campo : form.BSDBQbe1->ArCampos())
        EXPECT_FALSE(exporting::isAuditColumn(campo.lStNombCampo)) << campo.lStNombCampo.toStdString();
}

// Each case refuses the start for a different reason. Showing the form tries the start. Afterwards
// only help and cancel may be usable, pressing every other control must reach neither the server
// nor a dialog, and no session may stay open.
TEST_P(ProcessForm, RefusedStartLeavesOnlyHelpAndClosing)
{
    const struct {
        const char *name;
        std::function<void()> set;
    } cases[] = {
        {"no user-type letter", [] { gStParEmp = QStringLiteral("1XSSSSSSSSS"); }},
        {"wrong password", [] { gStParPas = QStringLiteral("otra clave"); }},
        {"status 2 without a token", [this] { db->options().launchTokenPrograms = {kProgram}; }},
        {"no user", [this] { gStParUsu.clear(); script.synthetic = true; }},
        {"blocked", [this] { script.items = {{3, QStringLiteral("Cerrado por cierre de nómina")}, {4, true}}; }},
        {"C without insert flag", [this] { script.items = {{11, QStringLiteral("1CS")}}; }},
        {"no companies", [this] { script.items = {{6, false}}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gStParUsu = kUser;
        gStParPas = kPassword;
        gStParEmp = QStringLiteral("1CSSSSSSSSS");
        script = {};
        // Database options persist across cases, so the token list is cleared before each case
        // sets its own.
        db->options().launchTokenPrograms.clear();
        c.set();
        {
            TPantallaProceso form;
            form.show();
            ASSERT_TRUE(form.sessionStartTried());
            EXPECT_TRUE(form.startRefused());
            EXPECT_FALSE(form.sessionStarted());
            EXPECT_EQ(test::usableControls(&form), "BitBtnAyuda, BitBtnCancela");
            calls.clear();
            dialogs.shown.clear();
            test::tryEveryControl(&form, {form.BitBtnAyuda, form.BitBtnCancela});
            EXPECT_EQ(calls, QStringList());
            EXPECT_EQ(dialogs.texts(), QStringList());
            EXPECT_TRUE(form.processed.isEmpty());
            EXPECT_TRUE(form.close());
        }
        QSqlDatabase connection = db->openConnectionWithSessions();
        {
            QSqlQuery q(connection);
            // A session row without FEC_FINA would be one left open by the refused start.
            server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_FINA IS NULL"));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), 0);
        }
        ServerDatabase::closeConnection(connection);
    }
}

TEST_P(ProcessForm, LaunchCompanyNotHersTakesTheLogInsCompanyAndRights)
{
    // The server falls back to her first company (1) and grants insert but not modify.
    run(QStringLiteral("UPDATE GN_PERMI SET PER_MODI = 'N' WHERE COD_USUA = ?"), {kUser});
    // Company 7 is not hers, and "12CSSSSSSSSS" carries a two-digit company code. Both must start
    // in company 1 with no dialog.
    for (const char *launch : {"7CSSSSSSSSS", "12CSSSSSSSSS"}) {
        SCOPED_TRACE(launch);
        gStParEmp = QString::fromLatin1(launch);
        dialogs.shown.clear();
        TPantallaProceso form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_TRUE(form.sessionStarted());
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(gStCodiEmpr, QStringLiteral("1"));
        EXPECT_EQ(workingCompany(), 1);
        EXPECT_EQ(form.cmbEmpresa->codigoActual(), QStringLiteral("1"));
        EXPECT_EQ(gStParPerIns, QStringLiteral("S"));
        EXPECT_EQ(gStParPerMod, QStringLiteral("N"));
        EXPECT_TRUE(form.BitBtnAcepta->isEnabled());
    }
}

TEST_P(ProcessForm, ComboWithoutSelectionEndsWithoutCallingTheServer)
{
    TPantallaProceso form;
    ASSERT_EQ(startOf(form), QString());
    calls.clear();
    dialogs.shown.clear();
    // With no combo entry selected, the change shows the access message and requests an end before
    // any server call. The company stays 1.
    form.cmbEmpresa->setCurrentIndex(-1);
    form.cmbEmpresaChange();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!")});
    EXPECT_EQ(endRequests.size(), 1);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("1"));
}

TEST_P(ProcessForm, HyperlinkFilterOpensTheCompanysMatchingRows)
{
    // Only conditions on the query's own fields are applied, and only within the working company.
    // A filter with OR, a second statement or a subquery is refused, which leaves the query open
    // and empty.
    const struct {
        const char *filter;
        QStringList rows;
    } cases[] = {
        {"AND NOM_EMPL = 'DOS'", {"DOS"}},
        {" and cod_empl >= 1", {"UNO", "DOS"}},   // company 1 only
        {"AND NOM_EMPL = 'X' OR 1=1", {}},       // not a filter the link carries: not applied
        {"AND NOM_EMPL = 'DOS'; DELETE FROM BI_EMPLE", {}},
        {"AND NOM_EMPL = (SELECT MAX(NOM_EMPL) FROM BI_EMPLE)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        gStParHpv = QString::fromLatin1(c.filter);
        TPantallaProceso form;
        ASSERT_EQ(startOf(form), QString());
        ASSERT_TRUE(form.query->active());
        QStringList rows;
        for (form.query->first(); !form.query->eof(); form.query->next())
            rows << form.query->fieldByName(QStringLiteral("NOM_EMPL"))->asString();
        EXPECT_EQ(rows, c.rows);
        // The hyperlink start leaves gBoParametro false in every case.
        EXPECT_FALSE(gBoParametro);
    }
    // the rows of the other companies stay where they were
    QSqlDatabase conn = db->openConnection();
    {
        QSqlQuery q(conn);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
    }
    ServerDatabase::closeConnection(conn);
}

INSTANTIATE_TEST_SUITE_P(Engines, ProcessForm, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto &info) { return info.param == Engine::Sqlite ? std::string("SQLite") : std::string("PostgreSQL"); });

// ---- the rights rule ---------------------------------------------------------------------------------

TEST(ProcessRights, ReadAtTheLaunchPosition)
{
    // Rights are read from the launch position, here 2. buttons is the value buttonsStateFor
    // derives from the result, checked only where access is granted.
    const struct {
        const char *rights;
        int position;
        bool user;
        bool access;
        const char *insert;
        bool auditor;
        int buttons;
    } cases[] = {
        {"1CSSSSSSSSS", 2, true, true, "S", false, 1},
        {"1CSNSSSSSSS", 2, true, true, "N", false, 0},
        {"1CS", 2, true, false, "", false, -1},        // ends after the modify flag
        {"1D", 2, true, true, "S", false, -1},         // short: no modify flag, buttons as designed
        {"1DNNSSSSSSS", 2, true, true, "S", false, 1}, // insert "S" whatever the flag says
        {"1ASSSSSSSSS", 2, true, true, "N", true, 0},
        {"12CSSSSSSSS", 2, true, false, "", false, -1}, // a digit at the launch position grants nothing
        {"1XSSSSSSSSS", 2, true, false, "", false, -1},
        {"1CSSSSSSSSS", 2, false, false, "", false, -1}, // no user
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rights << " user " << c.user);
        const process::ProcessRights r = process::evaluateProcessRights(QString::fromLatin1(c.rights), c.position, c.user);
        EXPECT_EQ(r.access, c.access);
        if (r.access) {
            EXPECT_EQ(r.insert, QString::fromLatin1(c.insert));
            EXPECT_EQ(process::buttonsStateFor(r), c.buttons);
        }
        EXPECT_EQ(r.auditor, c.auditor);
    }
    // the other four flags stay as sent for every type
    const process::ProcessRights d = process::evaluateProcessRights(QStringLiteral("1DNSNS"), 2, true);
    EXPECT_EQ(QStringList({d.modify, d.erase, d.query, d.reports}), QStringList({"N", "N", "S", ""}));
    const process::ProcessRights s{true, false, "C", "", "S", "", "", ""};
    EXPECT_EQ(process::buttonsStateFor(s), -1); // insert "S" with the modify flag missing
}

TEST(HyperlinkFilter, RebuildsOrRefuses)
{
    const QStringList fields{"COD_EMPL", "NOM_EMPL"};
    // Accepted filters come back rebuilt with spaced operators and upper-case AND. Unknown
    // columns, OR, comments, unterminated quotes, column-to-column comparisons, a trailing AND and
    // blanks are refused as a null string.
    const struct {
        const char *filter;
        const char *condition; ///< nullptr: refused
    } cases[] = {
        {"AND COD_EMPL = 5", "COD_EMPL = 5"},
        {"cod_empl<>5 and NOM_EMPL='O''BRIEN'", "cod_empl <> 5 AND NOM_EMPL = 'O''BRIEN'"},
        {"AND COD_EMPL = -2.5", "COD_EMPL = -2.5"},
        {"AND SUELDO = 5", nullptr},
        {"AND COD_EMPL = 5 OR 1=1", nullptr},
        {"AND COD_EMPL = 5 --", nullptr},
        {"AND COD_EMPL = 'x", nullptr},
        {"AND COD_EMPL = NOM_EMPL", nullptr},
        {"AND COD_EMPL = 5 AND", nullptr},
        {"   ", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        const QString got = hyperlink::filterCondition(QString::fromLatin1(c.filter), fields);
        if (c.condition)
            EXPECT_EQ(got, QString::fromLatin1(c.condition));
        else
            EXPECT_TRUE(got.isNull()) << got.toStdString();
    }
}

// ---- help ----------------------------------------------------------------------------------------------

class RecordingShell : public test::InstalledShell {
public:
    bool openDocument(const QString &pathOrUrl) override
    {
        opened << pathOrUrl;
        return opens;
    }
    bool startProgram(const QString &, const QStringList &, const QString &) override { return false; }
    QStringList opened;
    bool opens = true;
};

TEST(ModuleHelp, KeyIniValueAndShell)
{
    // The temporary product folder starts without help.ini, so the first lookup reports the
    // missing file.
    test::TempProductFolder folders;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    EXPECT_EQ(help::moduleHelpKey(QStringLiteral("nmproc")), QStringLiteral("MP"));
    const QString ini = QDir::toNativeSeparators(helpIniPath());

    EXPECT_FALSE(help::showModuleHelp(QStringLiteral("NMPROC")));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Archivo ") + ini + QStringLiteral("\nNo Existe en el Disco Duro!!")});

    // GN points to a file relative to the version folder, MP to a web address. Each entry is
    // opened as written, with the relative one joined to the folder.
    folders.writeVersionFile(QStringLiteral("help.ini"), "[AYUDAS]\r\nGN=general.pdf\r\nMP=https://ayuda.example/nomina\r\n");
    dialogs.shown.clear();
    // BIEMPL's module has no section in the file, and the message names the key it looked for.
    EXPECT_FALSE(help::showModuleHelp(QStringLiteral("BIEMPL")));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("No Existe Seccion en Archivo ") + ini + QStringLiteral("\nPara Modulo IE")});

    dialogs.shown.clear();
    EXPECT_TRUE(help::showModuleHelp(QStringLiteral("NMPROC")));
    EXPECT_TRUE(help::showModuleHelp(QStringLiteral("xgnxx")));
    EXPECT_EQ(shell.opened, QStringList({QStringLiteral("https://ayuda.example/nomina"), folders.versionFolder() + QStringLiteral("general.pdf")}));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // When the shell cannot open the entry, the lookup returns false and shows the locate-failure
    // text.
    shell.opens = false;
    EXPECT_FALSE(help::showModuleHelp(QStringLiteral("NMPROC")));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("No fue posible localizar el archivo de ayuda seleccionado")});
}

// ---- exports and helpers ---------------------------------------------------------------------------------

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so a check on content also fails when nothing was
    // written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ProcessHelpers : public ::testing::Test {
protected:
    void SetUp() override { TFrmFormaProcesos::setSingleInstanceGuard(false); }
    // Every column is a 20-character string, and each row is appended in order.
    void fill(ClientDataSet &ds, const QStringList &names, const QList<QVariantList> &rows)
    {
        for (const QString &n : names)
            ds.fieldDefs().add(n, FieldType::String, 20);
        ds.createDataSet();
        for (const QVariantList &r : rows)
            ds.appendRecord(r);
    }
    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
};

TEST_F(ProcessHelpers, TextExportColumnsAndRows)
{
    // Columns are joined with tabs and rows end in CRLF, with null read as empty. Inside a value a
    // tab becomes one space and CRLF two spaces. An empty dataset writes an empty file.
    const struct {
        QList<QVariantList> rows;
        QByteArray text;
    } cases[] = {
        {{{"A", "", "B"}}, "A\t\tB\r\n"},
        {{{"", "A", "B"}}, "\tA\tB\r\n"},
        {{{QVariant(), QVariant(), QVariant()}}, "\t\t\r\n"},
        {{}, ""},
        {{{"A\tB", "C\r\nD", "E"}, {"F", "G", "H"}}, "A B\tC  D\tE\r\nF\tG\tH\r\n"},
    };
    gBoUsuaAudi = false;
    for (const auto &c : cases) {
        TFrmFormaProcesos form;
        ClientDataSet ds;
        fill(ds, {"C1", "C2", "C3"}, c.rows);
        form.DtsFrm->setDataSet(&ds);
        // Moving to the last record makes the position restore after export observable.
        if (!ds.isEmpty())
            ds.last();
        const int before = ds.recNo();
        const QString file = dir.filePath(QStringLiteral("salida.txt"));
        form.ExportarCDS(1, file);
        EXPECT_EQ(readAll(file), c.text);
        EXPECT_EQ(ds.recNo(), before);
        EXPECT_FALSE(ds.controlsDisabled());
        form.DtsFrm->setDataSet(nullptr);
    }
}

TEST_F(ProcessHelpers, AuditColumnsOnlyForAnAuditorAndXmlReadsBack)
{
    for (bool auditor : {false, true}) {
        SCOPED_TRACE(auditor ? "auditor" : "user");
        gBoUsuaAudi = auditor;
        TFrmFormaProcesos form;
        ClientDataSet ds;
        // Audit names in any case (act_usua, Act_Hora, ACT_ESTA) go out only for an auditor, in
        // both the text and the XML export.
        fill(ds, {"COD", "act_usua", "Act_Hora", "ACT_ESTA"}, {{"1", "ANA", "hoy", "A"}});
        form.DtsFrm->setDataSet(&ds);
        const QString txt = dir.filePath(QStringLiteral("a.txt")), xml = dir.filePath(QStringLiteral("a.xml"));
        form.ExportarCDS(1, txt);
        EXPECT_EQ(readAll(txt), auditor ? QByteArray("1\tANA\thoy\tA\r\n") : QByteArray("1\r\n"));
        form.ExportarCDS(2, xml);
        // FIELD elements carry the column name in attrname, and each ROW carries one attribute per
        // exported column.
        QXmlStreamReader reader(readAll(xml));
        QStringList fields;
        QList<QXmlStreamAttributes> rows;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("FIELD"))
                fields << reader.attributes().value(QLatin1String("attrname")).toString();
            else if (reader.name() == QLatin1String("ROW"))
                rows << reader.attributes();
        }
        EXPECT_FALSE(reader.hasError());
        EXPECT_EQ(fields, auditor ? QStringList({"COD", "act_usua", "Act_Hora", "ACT_ESTA"}) : QStringList{"COD"});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value(QLatin1String("COD")).toString(), QStringLiteral("1"));
        EXPECT_EQ(rows[0].hasAttribute(QLatin1String("act_usua")), auditor);
        form.DtsFrm->setDataSet(nullptr);
    }
    gBoUsuaAudi = false;
    // calculated and lookup fields never go out
    ClientDataSet calc;
    // admitsField refuses calculated and lookup fields even with auditing on.
    Field *f = calc.addField(QStringLiteral("CALC"), FieldType::String, 10, FieldKind::Calculated);
    Field *l = calc.addField(QStringLiteral("LOOK"), FieldType::String, 10, FieldKind::Lookup);
    EXPECT_FALSE(exporting::admitsField(*f, true));
    EXPECT_FALSE(exporting::admitsField(*l, true));
}

TEST_F(ProcessHelpers, CancelWritesNothingAndNoDatasetExportsNothing)
{
    TFrmFormaProcesos form;
    ClientDataSet ds;
    fill(ds, {"C1"}, {{"A"}});
    form.DtsFrm->setDataSet(&ds);
    // A rejected file dialog writes nothing. An accepted one with a bare name gets ".xml"
    // appended.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    form.Texto1Click();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    const QString chosen = dir.filePath(QStringLiteral("elegido"));
    dialogs.modalHandlers.push_back([chosen](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        EXPECT_EQ(fd->windowTitle(), QStringLiteral("Brisel - Exportar "));
        fd->selectFile(chosen);
        return int(QDialog::Accepted);
    });
    form.XML1Click();
    EXPECT_TRUE(QFile::exists(chosen + QStringLiteral(".xml")));
    const QString none = dir.filePath(QStringLiteral("nada.txt"));
    // a closed dataset, and then none: refused in Spanish before any dialog; a direct call on a
    // closed dataset says the same, and nothing is written
    ds.close();
    dialogs.shown.clear();
    const auto refusal = [](const std::function<void()> &action) {
        try {
            action();
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    const QString closed = QStringLiteral("No ha seleccionado registros para Exportar.");
    EXPECT_EQ(refusal([&] { form.Texto1Click(); }), closed);
    EXPECT_EQ(refusal([&] { form.XML1Click(); }), closed);
    EXPECT_EQ(refusal([&] { form.ExportarCDS(1, none); }), closed);
    EXPECT_EQ(refusal([&] { form.ExportarCDS(2, none); }), closed);
    form.DtsFrm->setDataSet(nullptr);
    const QString noDataSet = QStringLiteral("Debe establecer un dataset válido para exportar.");
    EXPECT_EQ(refusal([&] { form.Texto1Click(); }), noDataSet);
    EXPECT_EQ(refusal([&] { form.XML1Click(); }), noDataSet);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    form.ExportarCDS(1, none);
    EXPECT_FALSE(QFile::exists(none));
}

TEST_F(ProcessHelpers, SizesBeforePostAndRemoteFunction)
{
    TFrmFormaProcesos form;
    // The maximum height is the requested height less 18, e.g. 500 gives 482; CambiarTamano also
    // takes 2 off the width, so 800 gives 798.
    form.CambiarAltura(500);
    EXPECT_EQ(form.maximumHeight(), 482);
    form.CambiarTamano(600, 800);
    EXPECT_EQ(form.maximumHeight(), 582);
    EXPECT_EQ(form.maximumWidth(), 798);

    ClientDataSet with, without;
    int kept = 0;
    // The handler is stored in the list entry when it is created, so clearing the dataset's own
    // handler afterwards does not remove it.
    with.beforePost().set([&kept](DataSet &) { ++kept; }, &kept);
    form.ListaBeforePost << std::make_shared<TBeforePost>(&with);
    with.beforePost().clear(); // the entry keeps the handler as it was found
    // Only a dataset found in ListaBeforePost gets its saved handler called; the other one leaves
    // the counter at 0.
    form.BeforePostMaestro(without);
    EXPECT_EQ(kept, 0);
    form.BeforePostMaestro(with);
    EXPECT_EQ(kept, 1);

    QVariant out = QStringLiteral("antes");
    QString error = QStringLiteral("antes");
    // Without a server the call returns a non-zero status and still overwrites both out and error.
    const int status = form.ExecRemoteFunction(QStringLiteral("NO_EXISTE"), QVariant(), out, error);
    EXPECT_NE(status, 0); // no server behind the connection
    EXPECT_NE(out.toString(), QStringLiteral("antes"));
    EXPECT_NE(error, QStringLiteral("antes"));
    EXPECT_TRUE(form.AbrirRegistroPrograma(kProgram) == false);
}

TEST_F(ProcessHelpers, ChildFillsItsHostAndTopLevelCanBeClosed)
{
    QWidget host;
    host.resize(900, 700);
    // A form with a parent embeds itself, fills the host's contents rectangle and follows the
    // host's resizes.
    TFrmFormaProcesos child(&host);
    EXPECT_FALSE(child.isWindow());
    EXPECT_EQ(child.geometry(), host.contentsRect());
    host.resize(1000, 650);
    QApplication::sendPostedEvents();
    QResizeEvent ev(QSize(1000, 650), QSize(900, 700));
    QApplication::sendEvent(&host, &ev);
    EXPECT_EQ(child.size(), QSize(1000, 650));

    // A top-level form gets close and minimise buttons, Arial, and every named child the derived
    // screens look up, with help and cancel hidden.
    TFrmFormaProcesos top;
    EXPECT_TRUE(top.isWindow());
    EXPECT_TRUE(top.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(top.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(top.font().family(), QStringLiteral("Arial"));
    const QStringList names{"MnMnuPrincipal", "ExportarDatos1", "Texto1", "XML1", "Vacio01", "MnuParametros", "MnuIGnTalfl",
                            "MnuParametrosDependInfo", "CdsTemporal", "QryGnUempr", "DCOMCnction", "DtsFrm", "PnlFrmPrncpal",
                            "Panel2", "ScBFrm", "PnlOkCancel", "BSDBQbe1", "BitBtnAyuda", "BitBtnAcepta", "BitBtnCancela",
                            "Panel3", "ProgressBar1", "PnlStatus", "PD", "pnlEmpresa", "dbtEmpresa", "pnlUsuario", "pnlPrograma",
                            "PnlMotor", "GridPanel1", "PnlMenu", "NotasBrisel", "cmbEmpresa", "PnlBrisel", "ImgBrisel", "CdsGnEmpre",
                            "BLngDefiBrisel"};
    for (const QString &n : names)
        EXPECT_NE(top.findChild<QObject *>(n), nullptr) << n.toStdString();
    EXPECT_FALSE(top.BitBtnAyuda->isVisibleTo(&top));
    EXPECT_FALSE(top.BitBtnCancela->isVisibleTo(&top));
}

TEST_F(ProcessHelpers, SelectionButtonShowsItsWholeCaption)
{
    TFrmFormaProcesos form;
    // The button's caption must fit its width with 8 pixels to spare and must not overlap the
    // accept button.
    EXPECT_EQ(form.BSDBQbe1->geometry(), QRect(122, 9, 89, 28));
    EXPECT_EQ(form.BSDBQbe1->text(), QStringLiteral("&Selección"));
    EXPECT_EQ(form.BSDBQbe1->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_LE(form.BSDBQbe1->fontMetrics().horizontalAdvance(QStringLiteral("Selección")), form.BSDBQbe1->width() - 8);
    EXPECT_FALSE(form.BSDBQbe1->geometry().intersects(form.BitBtnAcepta->geometry()));
}

} // namespace

#include "test_formaprocesos.moc"
