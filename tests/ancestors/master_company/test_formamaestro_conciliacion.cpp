// Two clerks on one record: the second save meets the first one's change, and the reconcile dialog
// shows the server's current values beside the ones read and typed. Each choice leaves the record as
// it says: Refrescar takes the server's record and the conflict never comes back; Corregir and
// Mezclar put the typed value over the server's record, so the next save goes through (or meets
// only a newer change); Omitir, Cancelar and Abortar keep or drop the typing as their names say.
#include "EmployeeMasterScreen.h"
#include "ancestors/master_company/FormaMaestro.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "support/AncestorServerTest.h"
#include "support/PendingChangesTable.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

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

/// What the dialog shows of NOM_EMPL: read, on the server now, typed; and no column cut.
struct DialogSeen {
    QStringList name;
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
        if (table->item(r, 0)->text() == QLatin1String("NOM_EMPL")) {
            for (int c = 1; c < table->columnCount(); ++c)
                seen.name << table->item(r, c)->text().trimmed();
        }
    }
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
        {"Cancelar", ReconcileAction::Cancel, DataSetState::Browse, "ANA", "ANA"},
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
        EXPECT_EQ(seen.name, QStringList({QStringLiteral("ANA"), kOther, kTyped}));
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

INSTANTIATE_TEST_SUITE_P(Engines, MasterFormReconcile, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_formamaestro_conciliacion.moc"
