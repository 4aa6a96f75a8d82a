// Two clerks on one record: the second save meets the first one's change, and the reconcile dialog
// shows the server's current values beside the ones read and typed, each field under the screen's
// label. Each choice leaves the record as it says: Refrescar and Cancelar drop the typing and show the
// server's record, and the conflict never comes back; Corregir and Mezclar put the typed value over
// the server's record and say that it waits to be saved, so the next save goes through (or meets only
// a newer change); Omitir and Abortar keep the typing. A record the other clerk deleted is told as
// such and leaves the screen, so the count, an export and a report hold the server's rows only.
#include "EmployeeMasterScreen.h"
#include "ancestors/framework/reports/FrmUDRepor.h"
#include "ancestors/master_company/FormaMaestro.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/data/Field.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "platform/report/ReportEngine.h"
#include "support/AncestorServerTest.h"
#include "support/PendingChangesTable.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace brisel;
using brisel::server::Engine;

namespace {

const QUuid kGuid{0x5a1e2b3f, 0x4d5e, 0x4f63, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
const QString kTyped = QStringLiteral("TIPEADO POR LA SEGUNDA");
const QString kOther = QStringLiteral("OTRA SESION");

class TPantallaConciliacion : public test::pending::EmployeeMasterScreen {
    Q_OBJECT
public:
    explicit TPantallaConciliacion(QWidget *parent = nullptr) : EmployeeMasterScreen(parent, QStringLiteral("Conciliación")) {}
};

class MasterFormReconcile : public test::pending::FormFixture {
protected:
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("conciliacion_"));
        startOnEmployees(kGuid);
        gBoUsuaAudi = false;
    }

    QString stored(const char *column)
    {
        return storedValue(QStringLiteral("SELECT %1 FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = 1").arg(QLatin1String(column)), {})
            .toString()
            .trimmed();
    }
    /// Another clerk changes the name and stamps the record (the ACT_USUA column the first one did not touch).
    void otherSession(const QString &name, const QString &user)
    {
        run(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = ?, ACT_USUA = ? WHERE COD_EMPR = 1 AND COD_EMPL = 1"), {name, user});
    }
    static QString shown(const SClientDataSet &q, const char *field)
    {
        return q.fieldByName(QString::fromLatin1(field))->asString().trimmed();
    }
    int reconcileDialogs() const
    {
        int n = 0;
        for (const auto &d : dialogs.shown)
            n += d.dialogClass.contains(QLatin1String("ReconcileErrorDialog")) ? 1 : 0;
        return n;
    }
};

/// What the dialog shows of NOM_EMPL: its label; read, on the server now, typed; and no column cut.
struct DialogSeen {
    QString label;
    QStringList name;
    QString message;
    QString serverTitle;
    bool titlesFit = false;
    bool tableFits = false;
};

DialogSeen look(QDialog *d)
{
    DialogSeen seen;
    auto *table = d->findChild<QTableWidget *>(QStringLiteral("UpdateData"));
    if (!table)
        return seen;
    d->show();
    QCoreApplication::processEvents();
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->toolTip() == QLatin1String("NOM_EMPL")) {
            seen.label = table->item(r, 0)->text();
            for (int c = 1; c < table->columnCount(); ++c)
                seen.name << table->item(r, c)->text().trimmed();
        }
    }
    if (auto *message = d->findChild<QLabel *>(QStringLiteral("ErrorMessage")))
        seen.message = message->text();
    seen.serverTitle = table->horizontalHeaderItem(2)->text();
    seen.titlesFit = true;
    const QFontMetrics fm(table->horizontalHeader()->font());
    for (int c = 0; c < table->columnCount(); ++c) {
        const QString title = table->horizontalHeaderItem(c)->text();
        if (table->columnWidth(c) < fm.horizontalAdvance(title))
            seen.titlesFit = false;
    }
    seen.tableFits = table->horizontalScrollBar()->maximum() == 0;
    d->hide();
    return seen;
}

TEST_P(MasterFormReconcile, EachChoiceLeavesTheRecordAsItSays)
{
    const struct {
        const char *name;
        ReconcileAction action; ///< Abort: the dialog is closed with its Cancelar button
        DataSetState state;
        const char *nameShown;  ///< kTyped, kOther or the name as read ("ANA")
        const char *userShown;  ///< ACT_USUA: the server's ("LUIS") or as read ("ANA")
    } cases[] = {
        {"Refrescar", ReconcileAction::Refresh, DataSetState::Browse, "OTRA SESION", "LUIS"},
        {"Corregir", ReconcileAction::Correct, DataSetState::Edit, "TIPEADO POR LA SEGUNDA", "LUIS"},
        {"Mezclar", ReconcileAction::Merge, DataSetState::Edit, "TIPEADO POR LA SEGUNDA", "LUIS"},
        {"Omitir", ReconcileAction::Skip, DataSetState::Edit, "TIPEADO POR LA SEGUNDA", "ANA"},
        {"Cancelar", ReconcileAction::Cancel, DataSetState::Browse, "OTRA SESION", "LUIS"},
        {"Abortar", ReconcileAction::Abort, DataSetState::Edit, "TIPEADO POR LA SEGUNDA", "ANA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'ANA', ACT_USUA = 'ANA' WHERE COD_EMPR = 1 AND COD_EMPL = 1"));
        TPantallaConciliacion form;
        form.show();
        ASSERT_TRUE(form.sessionStarted());
        form.DBQbe1->Kquery(QString());
        SClientDataSet &q = *form.query;
        q.fieldByName(QStringLiteral("NOM_EMPL"))->setDisplayLabel(QStringLiteral("Nombre"));
        ASSERT_TRUE(q.locate(QStringLiteral("COD_EMPL"), 1));
        q.edit();
        q.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);
        otherSession(kOther, QStringLiteral("LUIS"));

        dialogs.shown.clear();
        dialogs.modalHandlers.clear();
        DialogSeen seen;
        dialogs.modalHandlers.push_back([&](QDialog *d) {
            seen = look(d);
            if (c.action == ReconcileAction::Abort)
                return int(QDialog::Rejected);
            static_cast<ReconcileErrorDialog *>(d)->setAction(c.action);
            return int(QDialog::Accepted);
        });
        try {
            q.post();
        } catch (const std::exception &) {
        }
        ASSERT_EQ(reconcileDialogs(), 1);
        EXPECT_EQ(seen.label, QStringLiteral("Nombre"));
        EXPECT_EQ(seen.name, QStringList({QStringLiteral("ANA"), kOther, kTyped}));
        // a correction on screen is said to wait for its save; the other choices say nothing more
        const bool correcting = c.action == ReconcileAction::Correct || c.action == ReconcileAction::Merge;
        EXPECT_EQ(dialogs.texts().filter(QStringLiteral("espera ser guardado")).size(), correcting ? 1 : 0);
        if (c.action == ReconcileAction::Merge)
            EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("El registro combinado está en edición y espera ser guardado.")));
        EXPECT_TRUE(seen.titlesFit) << "a column title is cut";
        EXPECT_TRUE(seen.tableFits) << "the values do not fit the dialog";
        // the other clerk's change stands whatever the choice
        EXPECT_EQ(stored("NOM_EMPL"), kOther);
        EXPECT_EQ(int(q.state()), int(c.state));
        EXPECT_EQ(shown(q, "NOM_EMPL"), QString::fromLatin1(c.nameShown));
        EXPECT_EQ(shown(q, "ACT_USUA"), QString::fromLatin1(c.userShown));
        EXPECT_EQ(q.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 1);

        dialogs.shown.clear();
        dialogs.modalHandlers.clear();
        switch (c.action) {
        case ReconcileAction::Refresh:
            // nothing pending: moving away and back asks nothing, and a new edit saves at once
            EXPECT_EQ(q.changeCount(), 0);
            q.next();
            q.prior();
            q.edit();
            q.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("NUEVO"));
            q.post();
            EXPECT_EQ(reconcileDialogs(), 0) << "the conflict came back";
            EXPECT_EQ(stored("NOM_EMPL"), QStringLiteral("NUEVO"));
            break;
        case ReconcileAction::Cancel:
            EXPECT_EQ(q.changeCount(), 0);
            q.next();
            q.prior();
            EXPECT_EQ(reconcileDialogs(), 0);
            break;
        case ReconcileAction::Correct:
            // the next save goes through, over the other clerk's stamp
            q.post();
            EXPECT_EQ(reconcileDialogs(), 0);
            EXPECT_EQ(q.state(), DataSetState::Browse);
            EXPECT_EQ(stored("NOM_EMPL"), kTyped);
            EXPECT_EQ(stored("ACT_USUA"), QStringLiteral("LUIS"));
            break;
        case ReconcileAction::Merge: {
            // a third change meanwhile is a new conflict, told once, with its own values
            otherSession(QStringLiteral("TERCERA"), QStringLiteral("PEDRO"));
            DialogSeen again;
            dialogs.modalHandlers.push_back([&](QDialog *d) {
                again = look(d);
                static_cast<ReconcileErrorDialog *>(d)->setAction(ReconcileAction::Refresh);
                return int(QDialog::Accepted);
            });
            q.post();
            EXPECT_EQ(reconcileDialogs(), 1);
            EXPECT_EQ(again.name, QStringList({kOther, QStringLiteral("TERCERA"), kTyped}));
            EXPECT_EQ(q.state(), DataSetState::Browse);
            EXPECT_EQ(shown(q, "NOM_EMPL"), QStringLiteral("TERCERA"));
            EXPECT_EQ(stored("NOM_EMPL"), QStringLiteral("TERCERA"));
            break;
        }
        default:
            // the typing waits in the edit; giving it up shows the record as it was read
            q.cancel();
            EXPECT_EQ(shown(q, "NOM_EMPL"), QStringLiteral("ANA"));
            EXPECT_EQ(q.changeCount(), 0);
            break;
        }
        if (q.inEditMode())
            q.cancel();
    }
}

/// The rows a report generated over the screen's selection prints in its code column.
QStringList reportedCodes(TfrmFormaMaestro &form, DataSet &selection)
{
    TFrmUDRepor report;
    report.IniciarReporteDinamico(form.DCOMCnction, 1, gStNombProg, gStCodiUsua, QStringLiteral("Conciliacion"), QStringLiteral("Conciliación"),
                                  false, &selection);
    report.CargarCampos(&selection);
    const int at = report.BLCDisp->indexOfCodigo(QStringLiteral("COD_EMPL"));
    if (at < 0)
        return {QStringLiteral("sin COD_EMPL")};
    report.BLCDisp->item(at)->setSelected(true);
    report.SpdBttnAsociaUnoClick();
    report.BitBtn5Click();
    QStringList codes;
    const report::PreparedReport prepared = report::prepareReport(report.workingReport());
    for (const auto &page : prepared.pages)
        for (const auto &item : page.items)
            if (item.kind == report::DisplayItem::Kind::Text && QStringList({"1", "2", "5"}).contains(item.text.trimmed()))
                codes << item.text.trimmed();
    return codes;
}

TEST_P(MasterFormReconcile, ARecordAnotherClerkDeletedLeavesTheScreen)
{
    run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES "
                       "(1, 5, 'CINCO', 'ANA', '2024-05-06 08:00:00.000', 'A')"));
    for (const ReconcileAction action : {ReconcileAction::Refresh, ReconcileAction::Cancel}) {
        SCOPED_TRACE(reconcileActionName(action).toStdString());
        run(QStringLiteral("DELETE FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = 2"));
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES "
                           "(1, 2, 'DOS', 'ANA', '2024-05-06 09:00:00.000', 'M')"));
        // clerk A types into employee 2 while clerk B, in a session of its own, deletes it
        TPantallaConciliacion a;
        a.show();
        ASSERT_TRUE(a.sessionStarted());
        a.DBQbe1->Kquery(QString());
        SClientDataSet &q = *a.query;
        q.fieldByName(QStringLiteral("NOM_EMPL"))->setDisplayLabel(QStringLiteral("Nombre"));
        ASSERT_EQ(q.recordCount(), 3);
        ASSERT_TRUE(q.locate(QStringLiteral("COD_EMPL"), 2));
        q.edit();
        q.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);
        {
            TPantallaConciliacion b;
            b.show();
            ASSERT_TRUE(b.sessionStarted());
            b.DBQbe1->Kquery(QString());
            ASSERT_TRUE(b.query->locate(QStringLiteral("COD_EMPL"), 2));
            dialogs.answers.push_back(DialogResult::Yes); // "Eliminar Registro ?"
            b.query->deleteRecord();
            ASSERT_TRUE(storedValue(QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = 2"), {}).isNull());
        }

        dialogs.shown.clear();
        dialogs.modalHandlers.clear();
        DialogSeen seen;
        dialogs.modalHandlers.push_back([&](QDialog *d) {
            seen = look(d);
            static_cast<ReconcileErrorDialog *>(d)->setAction(action);
            return int(QDialog::Accepted);
        });
        q.next(); // A moves on
        ASSERT_EQ(reconcileDialogs(), 1);
        EXPECT_EQ(seen.message, QStringLiteral("El registro fue eliminado por otro usuario."));
        EXPECT_EQ(seen.label, QStringLiteral("Nombre"));
        EXPECT_EQ(seen.name, QStringList({QStringLiteral("DOS"), QString(), kTyped})) << "the server's column shows a value it does not have";
        EXPECT_TRUE(seen.serverTitle.contains(QLatin1String("eliminado"))) << seen.serverTitle.toStdString();

        // the row left the screen, nothing else moved, and the move ended on the record that followed
        EXPECT_EQ(q.state(), DataSetState::Browse);
        EXPECT_EQ(q.changeCount(), 0);
        EXPECT_EQ(q.recordCount(), 2);
        EXPECT_EQ(q.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 5);
        EXPECT_EQ(shown(q, "NOM_EMPL"), QStringLiteral("CINCO"));
        q.first();
        EXPECT_EQ(shown(q, "NOM_EMPL"), QStringLiteral("ANA"));
        EXPECT_EQ(a.Panel4->text().trimmed(), QStringLiteral("2"));

        // the export and the report hold the server's rows only
        QTemporaryDir dir;
        const QString txt = dir.filePath(QStringLiteral("empleados.txt"));
        a.ExportarCDS(1, txt);
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        EXPECT_EQ(lines.size() - 1, 2);
        EXPECT_EQ(reportedCodes(a, q), (QStringList{QStringLiteral("1"), QStringLiteral("5")}));

        // the next edit saves at once
        q.first();
        q.edit();
        q.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("PRIMERA"));
        q.next();
        EXPECT_EQ(reconcileDialogs(), 1) << "the conflict came back";
        EXPECT_EQ(stored("NOM_EMPL"), QStringLiteral("PRIMERA"));
        run(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'ANA' WHERE COD_EMPR = 1 AND COD_EMPL = 1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MasterFormReconcile, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_formamaestro_conciliacion.moc"
