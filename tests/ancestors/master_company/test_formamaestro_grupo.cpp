// The master form's group delete and group update on the stand-in server (both engines), in one
// statement and record by record, with their log rows, refusals and server failures; and the copy
// and paste of a record on the screen.
#include "ancestors/master_company/FormaMaestro.h"

#include "ancestors/framework/group/FrmGnUpdate.h"
#include "components/controls/BNotas.h"
#include "components/controls/BQBE.h"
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
#include "platform/core/FormatSettings.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "support/AncestorServerTest.h"
#include "support/Support.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// Class id under which SetUp registers the server factory; gStServerGUID carries the same value,
// so the form's DCOM connection resolves to CountingServer.
const QUuid kGuid{0x3c2b1a09, 0x7d6e, 0x4f5a, 0x91, 0x0b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71};
const QString kUser = QStringLiteral("GRUPOS");
const QString kPassword = QStringLiteral("clave de grupos");
// The master query's columns, including the three audit columns ACT_USUA, ACT_HORA and ACT_ESTA
// that the update and paste tests inspect afterwards.
const QString kBase = QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA FROM BI_EMPLE");
// Of company 7's seeded rows (3 'juan', 4 'JUAN', 5 'ana') only employee 3 matches the lower-case
// literal. The literal case of the first test therefore expects the delete to leave 5-1, 5-2, 7-4
// and 7-5.
const QString kLiteral = kBase + QStringLiteral(" WHERE COD_EMPR = 7 AND NOM_EMPL = 'juan' ORDER BY COD_EMPL");
// Written into the third call argument when a failure is forced; the tests look for it at the end
// of the form's error messages.
const QString kFailure = QStringLiteral("falla del servidor");

// The stand-in server, counting EjecutarSQL calls and answering them itself when told to.
class CountingServer : public AppServer {
public:
    // The server writes through these pointers into the fixture's ejecutarCalls and forced, so a
    // test can change them while the form holds its connection.
    CountingServer(std::shared_ptr<server::EmbeddedServer> inner, int *calls, std::optional<int> *forced)
        : m_inner(std::move(inner)), m_calls(calls), m_forced(forced)
    {
    }
    // fetch, apply and execute are forwarded unchanged; only remote calls made by name go through
    // the counting logic below.
    Packet fetch(const QString &p, const QString &c, const Params &params) override { return m_inner->fetch(p, c, params); }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override { return m_inner->apply(p, c, d, m); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &method, QVariantList &args) override
    {
        // Every EjecutarSQL call is counted, including the forwarded ones, so a count of zero
        // proves the form sent no group statement.
        if (method == QLatin1String("EjecutarSQL")) {
            ++*m_calls;
            // When forced holds a value the database is never reached: forced 1 returns 1 with
            // kFailure as the message; any other value, such as 2, returns that value with an
            // empty message.
            if (*m_forced) {
                // Assumes the call carries at least three arguments, the third being the message
                // slot read back by the form.
                args[2] = **m_forced == 1 ? kFailure : QString();
                return **m_forced;
            }
        }
        // Other methods, and EjecutarSQL when nothing is forced, reach the embedded server with
        // the same argument list.
        return m_inner->call(method, args);
    }

private:
    std::shared_ptr<server::EmbeddedServer> m_inner;
    int *m_calls;
    std::optional<int> *m_forced;
};

// A derived screen over BI_EMPLE. The constructor names the query CdsMaestro, points it at
// provider DtsPBiEmple through the form's connection, and hands it to both the form's data source
// and the QBE control.
class TPantallaGrupo : public TfrmFormaMaestro {
public:
    explicit TPantallaGrupo(QWidget *parent = nullptr) : TfrmFormaMaestro(parent), query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Grupos"));
        query->setObjectName(QStringLiteral("CdsMaestro"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setSMainTable(QStringLiteral("BI_EMPLE"));
        query->setCommandText(kBase);
        // the derived form's own delete handler
        query->beforeDelete().set([this](DataSet &d) {
            // Counts every delete that reaches the dataset, so the record-by-record tests can see
            // the handler chain run once per row.
            ++derivedDeletes;
            // Refuses only the employee held in refuseDeleteOf; a failure test uses it to stop the
            // walk partway.
            if (refuseDeleteOf.isValid() && d.fieldByName(QStringLiteral("COD_EMPL"))->value().toInt() == refuseDeleteOf.toInt())
                throw Exception(QStringLiteral("no se borra"));
        });
        // Binding the data source is what makes the inherited group tools act on this query.
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }
    SClientDataSet *query;
    // Reset by hand between phases of a test; nothing in the form clears it.
    int derivedDeletes = 0;
    // An invalid QVariant means no delete is refused.
    QVariant refuseDeleteOf;
};

// Each test runs once per engine (see the instantiation at the end), against one embedded database
// shared by the fixture's helpers and by the server the form connects to.
class MasterFormGroups : public test::AncestorServerTest {
protected:
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("grupos_"));
        // company 0 may come with the seed
        for (const char *company : {"0", "5", "7"}) {
            // Each company is checked before inserting, so one the seed already holds is not added
            // a second time.
            if (rows(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = %1").arg(company)) == QStringList{"0"})
                run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR) VALUES (%1, 'EMPRESA %1', 'E%1', 1)").arg(company));
        }
        // The user reaches companies 0, 5 and 7; the copy-and-paste test switches among all three.
        createUser(kUser, QStringLiteral("USUARIO DE GRUPOS"), kPassword, {0, 5, 7});
        resetRows();

        // Each connection the form makes gets a new CountingServer around the same database, all
        // writing to the same counter and forced value.
        registerServer(kGuid, QStringLiteral("Grupos.Servidor"), [this]() -> AppServerPtr {
            return std::make_shared<CountingServer>(std::make_shared<server::EmbeddedServer>(db), &ejecutarCalls, &forced);
        });
        catchEnds();
        gStParUsu = kUser;
        gStParPas = kPassword;
        // start() checks that the working company taken from these session globals comes out as 7.
        gStParEmp = QStringLiteral("7CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Grupos.Servidor");
        gStNombProg = QStringLiteral("GNGRUP");
        gSmPosTipUs = 0;
        // The permission globals start empty; with them empty the group tools run, and only the
        // refusal test sets them to "N" and then "S".
        gpStPerMod = gpStPerIns = gpStPerBor = gpStPerCon = gpStPerRep = QString();
    }

    void TearDown() override
    {
        closeServer();
    }

    QStringList rows(const QString &sql)
    {
        // A separate connection, so assertions see what the server committed and not the form's
        // cached rows.
        QSqlDatabase c = db->openConnection();
        QStringList out;
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString().trimmed();
                out << row.join(QLatin1Char('|'));
            }
        }
        ServerDatabase::closeConnection(c);
        return out;
    }

    // Leaves out ACT_HORA so snapshots taken before and after a refused operation compare equal.
    QStringList employees() { return rows(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_ESTA FROM BI_EMPLE ORDER BY COD_EMPR, COD_EMPL")); }
    QStringList logRows() { return rows(QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_TABL, LOG_REGI FROM GN_LOGBO ORDER BY LOG_TIPO")); }

    void resetRows()
    {
        // The log table is emptied too, so each phase counts only the audit rows it wrote itself.
        run(QStringLiteral("DELETE FROM BI_EMPLE"));
        run(QStringLiteral("DELETE FROM GN_LOGBO"));
        const QDateTime march(QDate(2026, 3, 10), QTime(8, 0));
        const QDateTime old(QDate(2025, 1, 10), QTime(8, 0));
        // Five rows: 'juan' and 'JUAN' in both companies 5 and 7 separate case from company, and
        // 7-5 carries the older audit time. The audit-date filter therefore picks only 7-3 and
        // 7-4.
        const struct {
            int empr, empl;
            const char *name;
            QDateTime when;
        } data[] = {{5, 1, "juan", march}, {5, 2, "JUAN", march}, {7, 3, "juan", march}, {7, 4, "JUAN", march}, {7, 5, "ana", old}};
        for (const auto &d : data)
            run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (?, ?, ?, 'ORIG', ?, 'A')"),
                {d.empr, d.empl, QString::fromLatin1(d.name), d.when});
    }

    void start(TPantallaGrupo &form)
    {
        // FormCreate opens the session from the globals set in SetUp. A failed ASSERT here returns
        // only from this helper, not from the calling test.
        form.FormCreate();
        ASSERT_TRUE(form.sessionStarted());
        ASSERT_EQ(workingCompany(), 7);
    }

    /// The two selections of company 7: a text with a lower-case literal, or the audit-date filter.
    void select(TPantallaGrupo &form, bool byAuditDates)
    {
        // The literal form clears the parameters a previous audit-date filter left behind before
        // it sets the literal text.
        if (!byAuditDates) {
            form.query->close();
            form.query->params().clear();
            form.query->setCommandText(kLiteral);
            form.query->open();
            return;
        }
        ASSERT_NE(form.EdtFecIfil, nullptr);
        // The bounds span the month of the recent seeded rows, so 7-3 and 7-4 fall inside and 7-5
        // falls outside.
        form.EdtFecIfil->setText(DateToStr(QDate(2026, 3, 1)));
        form.EdtFecFfil->setText(DateToStr(QDate(2026, 3, 31)));
        form.SpFecFiltrClick();
        // The filter must have rebuilt the command with parameters; an empty parameter list means
        // the date filter was not applied.
        ASSERT_FALSE(form.query->params().isEmpty()) << form.query->commandText().toStdString();
    }

    /// The group update dialog answered with `value` for NOM_EMPL.
    void typeName(TPantallaGrupo &form, const QString &value)
    {
        // Queued for the next modal dialog, which must be the group update dialog. Row i of its
        // grid matches form.Lista entry i, and column 3 takes the new value.
        dialogs.modalHandlers.push_back([&form, value](QDialog *d) {
            auto *f = qobject_cast<TFrmGnUpdate *>(d);
            for (int i = 0; i < form.Lista.size(); ++i) {
                if (form.Lista.at(i).lStNombCampo == QLatin1String("NOM_EMPL"))
                    f->StrngGrdUpdate->item(i, 3)->setText(value);
            }
            // The handler presses the dialog's accept button and returns its result, so the update
            // goes ahead with the typed value.
            f->SpeedButton1Click();
            return f->result();
        });
    }

    // Returns the message of a thrown Exception, or an empty string when nothing is thrown; other
    // exception types pass through.
    static QString messageOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Exception &e) {
            return e.message();
        }
        return {};
    }

    int ejecutarCalls = 0;
    // Empty means EjecutarSQL reaches the database; a value makes CountingServer answer with it
    // instead.
    std::optional<int> forced;
};

} // namespace

TEST_P(MasterFormGroups, OneStatementDeleteAndUpdateTouchExactlyTheSelection)
{
    // Literal: the delete leaves everything except 7-3, and the update reaches 3. Audit dates: 7-3
    // and 7-4 go, and the update reaches 3 and 4. The 5-x rows are never touched.
    const struct {
        bool byAuditDates;
        const char *left;    ///< employees left by the delete
        const char *updated; ///< employees the update reaches
    } cases[] = {{false, "5-1,5-2,7-4,7-5", "3"}, {true, "5-1,5-2,7-5", "3,4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.byAuditDates ? "audit dates" : "literal");
        resetRows();
        TPantallaGrupo form;
        start(form);
        select(form, c.byAuditDates);
        dialogs.shown.clear();
        // A single confirmation, then one statement for the whole selection.
        form.LogGeneral1Click();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Realmente Desea Borrar Toda La Selección?")});
        QStringList left;
        for (const QString &r : employees())
            left << r.section('|', 0, 0) + '-' + r.section('|', 1, 1);
        EXPECT_EQ(left.join(','), QString::fromLatin1(c.left));
        // After a group statement the master query is left closed.
        EXPECT_FALSE(form.query->active());
        QStringList log = logRows();
        ASSERT_EQ(log.size(), 1);
        // Log columns are type, user, table and statement; a delete logs D with the table name and
        // a region that starts with the delete text, lines split by CR LF.
        EXPECT_EQ(log.first().section('|', 0, 2), "D|" + kUser + "|BI_EMPLE");
        EXPECT_TRUE(log.first().section('|', 3).startsWith("DELETE\r\nFROM BI_EMPLE")) << log.first().toStdString();

        // The delete removed rows, so the seed is restored before the same form runs the update on
        // a fresh selection.
        resetRows();
        select(form, c.byAuditDates);
        typeName(form, QStringLiteral("PEREZ, JUAN"));
        form.LogGeneral2Click();
        EXPECT_FALSE(form.query->active());
        QStringList reached;
        for (const QString &r : employees()) {
            const bool changed = r.section('|', 2, 2) == QLatin1String("PEREZ, JUAN");
            if (changed) {
                reached << r.section('|', 1, 1);
                // Rows the update reached carry the session user and state M; all others must
                // still read ORIG|A.
                EXPECT_EQ(r.section('|', 3), kUser + "|M");
            } else {
                EXPECT_EQ(r.section('|', 3), "ORIG|A");
            }
        }
        EXPECT_EQ(reached.join(','), QString::fromLatin1(c.updated));
        // Only rows with state M and an audit time past the query's fixed bound are counted;
        // matching the reached count shows each updated row had its time restamped.
        EXPECT_EQ(rows("SELECT COUNT(*) FROM BI_EMPLE WHERE ACT_ESTA = 'M' AND ACT_HORA > '2026-06-01'"), QStringList{QString::number(reached.size())});
        log = logRows();
        ASSERT_EQ(log.size(), 1);
        // A group update is logged as type E.
        EXPECT_EQ(log.first().section('|', 0, 1), "E|" + kUser);
        EXPECT_TRUE(log.first().section('|', 3).startsWith("UPDATE BI_EMPLE")) << log.first().toStdString();
    }
}

TEST_P(MasterFormGroups, SeveralTablesDeleteThroughTheKeys)
{
    // The join query has a top-level OR; E.COD_EMPL = 99 matches no row, so only 7-3 'juan' is
    // selected.
    TPantallaGrupo form;
    start(form);
    form.query->close();
    form.query->setCommandText(QStringLiteral("SELECT E.COD_EMPR, E.COD_EMPL, E.NOM_EMPL, G.NOM_EMPR FROM BI_EMPLE E, GN_EMPRE G "
                                              "WHERE G.COD_EMPR = E.COD_EMPR AND G.COD_EMPR = 7 AND E.NOM_EMPL = 'juan' OR E.COD_EMPL = 99"));
    form.query->open();
    // Marking both key fields lets the delete pair rows on COD_EMPR and COD_EMPL.
    for (const char *key : {"COD_EMPR", "COD_EMPL"})
        form.query->fieldByName(QString::fromLatin1(key))->setInKey(true);
    form.LogGeneral1Click();
    // Only employee 3 (company 7) is gone; 5-1, 5-2, 7-4 and 7-5 remain.
    EXPECT_EQ(rows("SELECT COD_EMPL FROM BI_EMPLE ORDER BY COD_EMPL"), QStringList({"1", "2", "4", "5"}));
    const QStringList log = logRows();
    ASSERT_EQ(log.size(), 1);
    // The table is logged with the alias MNTB attached.
    EXPECT_EQ(log.first().section('|', 0, 2), "D|" + kUser + "|BI_EMPLE AS MNTB");
}

TEST_P(MasterFormGroups, FailuresRefusalsAndTheServersAnswers)
{
    TPantallaGrupo form;
    start(form);
    const QStringList before = employees();

    // only 1 fails
    forced = 1;
    // With forced at 1, CountingServer answers without touching the database, so the rows stay as
    // they were and no log row is written.
    select(form, false);
    EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), "Error al borrar los Registros seleccionados: \r" + kFailure);
    select(form, false);
    typeName(form, QStringLiteral("X"));
    // The update message carries the server text twice, once in each part.
    EXPECT_EQ(messageOf([&] { form.LogGeneral2Click(); }),
              "No fue posible actualizar la selección: \r" + kFailure + "\rError al actualizar los Registros seleccionados: \r" + kFailure);
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_EQ(employees(), before);
    // A return of 2 counts as success: no message and one log row.
    forced = 2;
    select(form, false);
    EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), QString());
    EXPECT_EQ(logRows().size(), 1);
    forced.reset();

    // no right, or a No: nothing is sent
    ejecutarCalls = 0;
    // From here on every call goes to the database again, and the counter starts from zero.
    dialogs.shown.clear();
    gpStPerBor = QStringLiteral("N");
    select(form, false);
    // With delete and then group-update rights at "N", each of the four tools only shows its
    // warning.
    form.LogGeneral1Click();
    form.LogRegistro1Click();
    gpStPerMod = QStringLiteral("N");
    form.LogGeneral2Click();
    form.LogRegistro2Click();
    EXPECT_EQ(dialogs.texts(), QStringList({"Usuario No Tiene Permiso De Borrado", "Usuario No Tiene Permiso De Borrado",
                                            "Usuario No Tiene Permiso De Actualización en Grupo",
                                            "Usuario No Tiene Permiso De Actualización en Grupo"}));
    // The warning's caption is the title set in the form's constructor.
    EXPECT_EQ(dialogs.shown.first().caption, "Grupos");
    EXPECT_EQ(dialogs.shown.first().flags, unsigned(MB_OK | MB_ICONWARNING));
    gpStPerBor = gpStPerMod = QStringLiteral("S");
    // One No for each of the two delete questions; the refused tools above ask nothing.
    dialogs.answers = {DialogResult::No, DialogResult::No};
    form.LogGeneral1Click();
    form.LogRegistro1Click();
    // mid(4) skips the four permission warnings. The record-by-record question has a space before
    // its question mark.
    EXPECT_EQ(dialogs.texts().mid(4), QStringList({"Realmente Desea Borrar Toda La Selección?", "Realmente Desea Borrar Toda La Selección ?"}));
    EXPECT_EQ(ejecutarCalls, 0);
    EXPECT_EQ(employees(), before);
    // Nothing ran, so the selection stays open.
    EXPECT_TRUE(form.query->active());

    // a pending edit stops the tools before any question
    form.query->edit();
    // The pending edit is detected before any question is asked, so no dialog is recorded.
    dialogs.shown.clear();
    EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), BriselException::pendingChangesText());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Cancelling returns the dataset to browse state for the rest of the test.
    form.query->cancel();
}

TEST_P(MasterFormGroups, RecordByRecordRunsTheChainForEveryRow)
{
    TPantallaGrupo form;
    start(form);
    // Captured so the test can check that the walk leaves the beforeDelete chain's owner as it
    // found it.
    const auto slotOwner = form.query->beforeDelete().owner();

    select(form, true); // 7-3 and 7-4
    dialogs.shown.clear();
    // One question for the whole walk, then each row is deleted through the dataset, running the
    // derived handler.
    form.LogRegistro1Click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Realmente Desea Borrar Toda La Selección ?")});
    // Two rows selected, so the derived handler runs twice.
    EXPECT_EQ(form.derivedDeletes, 2);
    EXPECT_EQ(rows("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7"), QStringList{"5"});
    // A D log row is written for each deleted record.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_TIPO = 'D'"), QStringList{"2"});
    EXPECT_FALSE(form.query->active());
    EXPECT_FALSE(form.gBoBorradoGrupo);
    EXPECT_EQ(form.query->beforeDelete().owner(), slotOwner);

    // a failure midway stops the walk and leaves the chain as it was: the next delete asks again
    resetRows();
    // Already emptied by resetRows; the count below must be 1.
    run(QStringLiteral("DELETE FROM GN_LOGBO"));
    form.derivedDeletes = 0;
    form.refuseDeleteOf = 4;
    select(form, true);
    // The handler's exception comes out of the tool unchanged.
    EXPECT_EQ(messageOf([&] { form.LogRegistro1Click(); }), "no se borra");
    // The count is 2: 7-3 passed, and 7-4 was counted before the throw.
    EXPECT_EQ(form.derivedDeletes, 2);
    // 7-3 is gone; 7-4 and 7-5 remain, and the single log row is for 7-3.
    EXPECT_EQ(rows("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7 ORDER BY COD_EMPL"), QStringList({"4", "5"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GN_LOGBO"), QStringList{"1"});
    EXPECT_FALSE(form.gBoBorradoGrupo);
    // The walk's group flag and disabled controls are both restored after the failure.
    EXPECT_FALSE(form.query->controlsDisabled());
    form.refuseDeleteOf.clear();
    // kLiteral now finds nothing, so the query is reopened on all of company 7.
    select(form, false); // 7-3 is gone: nothing; take the company's rows
    form.query->close();
    form.query->setCommandText(kBase + " WHERE COD_EMPR = 7");
    form.query->open();
    dialogs.shown.clear();
    dialogs.answers = {DialogResult::No};
    // An ordinary delete asks its own question again; answering No raises Abort.
    EXPECT_THROW(form.query->deleteRecord(), Abort);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Eliminar Registro ?")});

    // the update writes each value whole, with an audit row per record
    resetRows();
    // Reseeds and selects 7-3 and 7-4 again for the update walk.
    select(form, true);
    typeName(form, QStringLiteral("PEREZ, JUAN"));
    form.LogRegistro2Click();
    // Each row takes the whole value, comma and space included.
    EXPECT_EQ(rows("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE NOM_EMPL = 'PEREZ, JUAN' ORDER BY COD_EMPL"),
              QStringList({"3|PEREZ, JUAN", "4|PEREZ, JUAN"}));
    // An E log row is written for each updated record.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_TIPO = 'E'"), QStringList{"2"});
    EXPECT_FALSE(form.query->active());
}

TEST_P(MasterFormGroups, CopyAndPasteStampTheWorkingCompany)
{
    TPantallaGrupo form;
    start(form);
    select(form, false); // 7-3 'juan'
    // Copies the current record, 7-3 'juan', and sets the copy flag.
    form.SpeedButton2Click();
    EXPECT_TRUE(form.gBoCopyPaste);
    form.cmbEmpresa->setCurrentIndex(form.cmbEmpresa->indexOfCodigo(QStringLiteral("5")));
    // The combo's activated signal is what changes the working company; setting the index alone
    // does not emit it.
    emit form.cmbEmpresa->activated(form.cmbEmpresa->currentIndex());
    ASSERT_EQ(workingCompany(), 5);
    form.query->close();
    form.query->setCommandText(kBase + " WHERE COD_EMPR = 5");
    form.query->open();

    // The paste inserts the copied values with COD_EMPR replaced by the working company, 5, and
    // the audit columns restamped with the session user, state A and a time later than the seeded
    // one.
    form.SpeedButton4Click();
    ASSERT_EQ(form.query->state(), DataSetState::Insert);
    EXPECT_EQ(form.query->fieldByName("COD_EMPR")->value().toInt(), 5);
    EXPECT_EQ(form.query->fieldByName("COD_EMPL")->value().toInt(), 3);
    EXPECT_EQ(form.query->fieldByName("NOM_EMPL")->asString(), "juan");
    EXPECT_EQ(form.query->fieldByName("ACT_USUA")->asString(), kUser);
    EXPECT_EQ(form.query->fieldByName("ACT_ESTA")->asString(), "A");
    EXPECT_GT(form.query->fieldByName("ACT_HORA")->value().toDateTime(), QDateTime(QDate(2026, 3, 10), QTime(8, 0)));

    // a second paste with the record still in insert is refused and keeps it
    EXPECT_EQ(messageOf([&] { form.SpeedButton4Click(); }), BriselException::pendingChangesText());
    // The refused second paste leaves the first insert pending.
    EXPECT_EQ(form.query->state(), DataSetState::Insert);
    form.query->post();
    // 5-3 did not exist before, so the post adds it next to 5-1 and 5-2.
    EXPECT_EQ(rows("SELECT COD_EMPL, NOM_EMPL, ACT_ESTA FROM BI_EMPLE WHERE COD_EMPR = 5 ORDER BY COD_EMPL"), QStringList({"1|juan|A", "2|JUAN|A", "3|juan|A"}));

    // company "0" takes no new records
    form.cmbEmpresa->setCurrentIndex(form.cmbEmpresa->indexOfCodigo(QStringLiteral("0")));
    // Switching to company 0 through the combo, as for company 5.
    emit form.cmbEmpresa->activated(form.cmbEmpresa->currentIndex());
    ASSERT_EQ(workingCompany(), 0);
    // Reopened if the switch left it closed, so the paste below meets an open dataset.
    if (!form.query->active())
        form.query->open();
    form.SpeedButton4Click();
    // The paste inserts nothing while company 0 is working.
    EXPECT_EQ(form.query->state(), DataSetState::Browse);
}

// Screen queries of every shape: each group statement changes exactly the selection's rows (company
// 7), never employee 3 of company 5, or it is refused before anything is asked and nothing changes.
TEST_P(MasterFormGroups, StatementsPairOnTheWholeKeyOfTheMainTable)
{
    // The join keeps only company 7, so every case selects within it.
    const QString join = QStringLiteral(" FROM BI_EMPLE E, GN_EMPRE G WHERE G.COD_EMPR = E.COD_EMPR AND E.COD_EMPR = 7");
    const QString twoTables = QStringLiteral("SELECT E.COD_EMPR, E.COD_EMPL, E.NOM_EMPL, G.NOM_EMPR") + join;
    // This variant leaves COD_EMPR out of the select list, and the next one leaves out COD_EMPL,
    // so pairing must use the key columns from the table itself.
    const QString noCompany = QStringLiteral("SELECT E.COD_EMPL, E.NOM_EMPL, G.NOM_EMPR") + join;
    const QString noEmployee = QStringLiteral("SELECT E.COD_EMPR, E.NOM_EMPL, G.NOM_EMPR") + join;
    const struct {
        const char *what;
        QString sql;
        const char *selected; ///< empty: refused
    } cases[] = {
        {"one table", kBase + QStringLiteral(" WHERE COD_EMPR = 7 AND COD_EMPL = 3"), "7-3"},
        {"two tables, the whole key selected", twoTables + QStringLiteral(" AND E.COD_EMPL = 3"), "7-3"},
        {"two tables without COD_EMPR", noCompany + QStringLiteral(" AND E.COD_EMPL = 3"), "7-3"},
        {"two tables without the employee code", noEmployee + QStringLiteral(" AND E.NOM_EMPL = 'juan'"), "7-3"},
        {"a sub-select", QStringLiteral("SELECT E.COD_EMPR, E.COD_EMPL, E.NOM_EMPL FROM BI_EMPLE E WHERE E.COD_EMPR = 7 AND E.COD_EMPL IN "
                                        "(SELECT X.COD_EMPL FROM BI_EMPLE X WHERE X.NOM_EMPL = 'juan')"),
         "7-3"},
        {"an OR at the top level", noCompany + QStringLiteral(" AND E.COD_EMPL = 3 OR E.NOM_EMPL = 'ana'"), "7-3,7-5"},
        {"the main table only inside a derived table",
         QStringLiteral("SELECT D.COD_EMPL, D.NOM_EMPL, G.NOM_EMPR FROM (SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE) D, GN_EMPRE G "
                        "WHERE G.COD_EMPR = D.COD_EMPR AND D.COD_EMPR = 7 AND D.COD_EMPL = 3"),
         ""},
    };
    TPantallaGrupo form;
    start(form);
    // Lists "company-employee" pairs for the given WHERE, e.g. "5-3", in key order.
    const auto pairs = [this](const QString &where) {
        QStringList out;
        for (const QString &r : rows(QStringLiteral("SELECT COD_EMPR, COD_EMPL FROM BI_EMPLE ") + where + QStringLiteral(" ORDER BY COD_EMPR, COD_EMPL")))
            out << r.section('|', 0, 0) + '-' + r.section('|', 1, 1);
        return out;
    };
    for (const auto &c : cases) {
        for (const bool update : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (update ? " / update" : " / delete"));
            resetRows();
            // A second employee 3, in company 5. A statement paired on COD_EMPL alone would also
            // reach 5-3, which every case must leave alone.
            run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_ESTA) VALUES (5, 3, 'pedro', 'ORIG', 'A')"));
            const QStringList all = pairs(QString());
            form.query->close();
            form.query->params().clear();
            form.query->setCommandText(c.sql);
            form.query->open();
            // The selection must have rows; an empty one is refused for another reason.
            ASSERT_FALSE(form.query->isEmpty());
            dialogs.shown.clear();
            // Cleared so a handler left by a refused update cannot answer a later case's dialog.
            dialogs.modalHandlers.clear();
            QString message;
            if (update) {
                typeName(form, QStringLiteral("CAMBIADO"));
                message = messageOf([&] { form.LogGeneral2Click(); });
            } else {
                message = messageOf([&] { form.LogGeneral1Click(); });
            }
            // An empty expectation marks the refused derived-table case.
            const QStringList selected = QString::fromLatin1(c.selected).split(',', Qt::SkipEmptyParts);
            if (selected.isEmpty()) {
                // Refused before any confirmation: no dialog, no change, no log row.
                EXPECT_TRUE(message.startsWith(update ? "No se puede actualizar en grupo: " : "No se puede borrar en grupo: ")) << message.toStdString();
                EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
                EXPECT_EQ(pairs(QString()), all);
                EXPECT_EQ(pairs(QStringLiteral("WHERE NOM_EMPL = 'CAMBIADO'")), QStringList());
                EXPECT_TRUE(logRows().isEmpty());
                // The refused update never opened its dialog, so the handler queued by typeName is
                // dropped here.
                dialogs.modalHandlers.clear();
                continue;
            }
            EXPECT_EQ(message, QString());
            if (update) {
                EXPECT_EQ(pairs(QStringLiteral("WHERE NOM_EMPL = 'CAMBIADO'")), selected);
                // An update removes nothing, so every pair is still present.
                EXPECT_EQ(pairs(QString()), all);
            } else {
                QStringList left = all;
                // removeOne drops each selected pair once; "7-3,7-5" leaves 5-1, 5-2, 5-3 and 7-4.
                for (const QString &gone : selected)
                    left.removeOne(gone);
                EXPECT_EQ(pairs(QString()), left);
            }
            EXPECT_EQ(logRows().size(), 1);
        }
    }
}

// One record of the walk is changed by a second session: the server refuses it, the dialog comes once,
// and the user's answer decides whether the walk goes on; the audit trail counts only what was applied.
TEST_P(MasterFormGroups, RecordByRecordUpdateAsksOnceForARefusedRecord)
{
    // Omitir skips the refused 7-4 and goes on to 7-5, changing 3 and 5. Both kinds of cancel stop
    // the walk after 3.
    const struct {
        const char *what;
        std::function<int(QDialog *)> answer;
        const char *changed; ///< employees of company 7 the walk changed
    } cases[] = {
        {"Omitir",
         [](QDialog *d) {
             static_cast<ReconcileErrorDialog *>(d)->setAction(ReconcileAction::Skip);
             return int(QDialog::Accepted);
         },
         "3,5"},
        {"Cancelar (choice)",
         [](QDialog *d) {
             static_cast<ReconcileErrorDialog *>(d)->setAction(ReconcileAction::Cancel);
             return int(QDialog::Accepted);
         },
         "3"},
        {"Cancelar (button)", [](QDialog *) { return int(QDialog::Rejected); }, "3"},
    };
    TPantallaGrupo form;
    start(form);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetRows();
        form.query->close();
        form.query->params().clear();
        form.query->setCommandText(kBase + QStringLiteral(" WHERE COD_EMPR = 7 ORDER BY COD_EMPL"));
        form.query->open();
        // the second session
        run(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'OTRA SESION' WHERE COD_EMPR = 7 AND COD_EMPL = 4"));
        // Changed after the query opened, so the form's cached row for 7-4 still holds 'JUAN' and
        // the server refuses the update of it.
        dialogs.shown.clear();
        dialogs.modalHandlers.clear();
        typeName(form, QStringLiteral("PEREZ, JUAN"));
        // Queue order: the update dialog first, then the answer for the reconcile dialog.
        dialogs.modalHandlers.push_back(c.answer);
        // a walk that came back to the refused record would find no more answers and be told so
        dialogs.modalHandlers.push_back([](QDialog *d) {
            // Reached only if a third modal dialog opens, i.e. the refused record is asked about
            // again.
            ADD_FAILURE() << "asked again: " << d->windowTitle().toStdString();
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(messageOf([&] { form.LogRegistro2Click(); }), QString());
        int reconciles = 0;
        for (const auto &shown : dialogs.shown)
            reconciles += shown.dialogClass.contains(QLatin1String("ReconcileErrorDialog")) ? 1 : 0;
        EXPECT_EQ(reconciles, 1);
        const QStringList changed = rows(QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE NOM_EMPL = 'PEREZ, JUAN' ORDER BY COD_EMPL"));
        EXPECT_EQ(changed.join(','), QString::fromLatin1(c.changed));
        // The refused record keeps the other session's value.
        EXPECT_EQ(rows(QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 7 AND COD_EMPL = 4")), QStringList{"OTRA SESION"});
        // one audit row per applied change, each naming its own employee
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_TIPO = 'E'")), QStringList{QString::number(changed.size())});
        // The walk closes the query and re-enables controls however it ends.
        EXPECT_FALSE(form.query->active());
        EXPECT_FALSE(form.query->controlsDisabled());
    }
}

// Once the master query is closed (after an export, a saved selection that failed, a group statement)
// the one-statement operations have no selection to act on: refused, nothing sent, nothing logged.
TEST_P(MasterFormGroups, OneStatementOperationsNeedALiveSelection)
{
    // Three ways to reach a closed or empty query; each is followed by the same four refusals.
    TPantallaGrupo form;
    start(form);
    const QStringList before = employees();
    const std::function<void()> states[] = {
        [&] {
            select(form, false);
            // Rejecting the chooser still leaves the query closed, as the ASSERT below requires.
            dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); }); // the export chooser
            form.SpBExcelClick();
        },
        [&] {
            select(form, false);
            // Asking for a saved selection that does not exist throws, and the query ends closed
            // or empty.
            EXPECT_NE(messageOf([&] { form.MyPopupHandler(QStringLiteral("No Existe")); }), QString());
        },
        [&] {
            select(form, false);
            form.query->close();
            form.query->setCommandText(kBase + QStringLiteral(" WHERE COD_EMPR = 7 AND COD_EMPL = 99"));
            form.query->open(); // open, but empty
        },
    };
    for (const auto &state : states) {
        state();
        // Each state must leave the query closed or open without rows.
        ASSERT_TRUE(!form.query->active() || form.query->isEmpty());
        ejecutarCalls = 0;
        dialogs.shown.clear();
        dialogs.modalHandlers.clear();
        // Every tool refuses before asking anything or calling the server.
        EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), "No ha seleccionado registros para Borrar.");
        EXPECT_EQ(messageOf([&] { form.LogGeneral2Click(); }), "No ha seleccionado registros para Actualizar.");
        EXPECT_EQ(messageOf([&] { form.LogRegistro1Click(); }), "No ha seleccionado registros para Borrar.");
        EXPECT_EQ(messageOf([&] { form.LogRegistro2Click(); }), "No ha seleccionado registros para Actualizar.");
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
        EXPECT_EQ(ejecutarCalls, 0);
        EXPECT_EQ(employees(), before);
        EXPECT_TRUE(logRows().isEmpty());
    }
    // and after a group statement: the query it closed selects nothing any more
    select(form, false);
    // The first delete succeeds and closes the query.
    form.LogGeneral1Click();
    // Its log row is removed, so any new row would show a second statement was sent.
    run(QStringLiteral("DELETE FROM GN_LOGBO"));
    const QStringList after = employees();
    ejecutarCalls = 0;
    EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), "No ha seleccionado registros para Borrar.");
    EXPECT_EQ(messageOf([&] { form.LogGeneral2Click(); }), "No ha seleccionado registros para Actualizar.");
    EXPECT_EQ(ejecutarCalls, 0);
    EXPECT_EQ(employees(), after);
    EXPECT_TRUE(logRows().isEmpty());
}

TEST_P(MasterFormGroups, TheSelectionDialogOffersTheSameRowsAfterTheQueryIsClosed)
{
    TPantallaGrupo form;
    // the screen names its columns when the query opens, as a module program does
    form.query->afterOpen().set(
        [](DataSet &ds) {
            if (Field *f = ds.findField(QStringLiteral("COD_EMPL")))
                f->setDisplayLabel(QStringLiteral("Código"));
            if (Field *f = ds.findField(QStringLiteral("NOM_EMPL")))
                f->setDisplayLabel(QStringLiteral("Nombre del empleado"));
        },
        &form);
    start(form);
    // The dialog's rows (description, type, field) as it shows them; it is closed without a selection.
    const auto dialogRows = [&] {
        // The handler runs synchronously inside Click, so shown is filled before it is returned.
        QStringList shown;
        dialogs.modalHandlers.push_back([&shown](QDialog *d) {
            // Columns 0, 2 and 3 of the criteria grid hold description, type and field.
            QTableWidget *grid = qobject_cast<TBQBE *>(d)->criteriaGrid();
            for (int r = 0; r < grid->rowCount(); ++r)
                shown << grid->item(r, 0)->text() + '|' + grid->item(r, 2)->text() + '|' + grid->item(r, 3)->text();
            return int(QDialog::Rejected);
        });
        form.DBQbe1->Click();
        return shown;
    };
    const QStringList fresh = dialogRows();
    ASSERT_EQ(fresh, (QStringList{QStringLiteral("Código|I|COD_EMPL"), QStringLiteral("Nombre del empleado|S|NOM_EMPL")}));

    // Each road ends with the query closed; the dialog must still offer the labels from the last
    // open.
    const struct {
        const char *name;
        std::function<void()> run;
    } roads[] = {
        {"Excel export", [&] {
             dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); }); // the export chooser
             form.SpBExcelClick();
         }},
        {"group delete", [&] { form.LogGeneral1Click(); }},
        {"group update", [&] {
             typeName(form, QStringLiteral("PEDRO"));
             form.LogGeneral2Click();
         }},
        {"record by record delete", [&] { form.LogRegistro1Click(); }},
        {"record by record update", [&] {
             typeName(form, QStringLiteral("PEDRO"));
             form.LogRegistro2Click();
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        resetRows();
        select(form, false);
        dialogs.modalHandlers.clear();
        road.run();
        // Each road closes the master query.
        EXPECT_FALSE(form.query->active());
        const QString text = form.query->commandText();
        // Rejecting the dialog must not reopen the query or change its command text.
        EXPECT_EQ(dialogRows(), fresh);
        // nothing was selected: the screen stays as the road left it
        EXPECT_FALSE(form.query->active());
        EXPECT_EQ(form.query->commandText(), text);
    }
    // and a selection from there runs
    resetRows();
    // Column 1 takes the criterion; JUAN is put on the NOM_EMPL row and the dialog is accepted.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        for (int r = 0; r < q->criteriaGrid()->rowCount(); ++r) {
            if (q->criteriaGrid()->item(r, 3)->text() == QLatin1String("NOM_EMPL"))
                q->criteriaGrid()->item(r, 1)->setText(QStringLiteral("JUAN"));
        }
        return int(QDialog::Accepted);
    });
    form.DBQbe1->Click();
    // An accepted selection opens the query even after the roads closed it.
    ASSERT_TRUE(form.query->active());
    EXPECT_EQ(form.query->recordCount(), 2); // company 7's "juan" and "JUAN"
}

// Each TEST_P runs on SQLite and on PostgreSQL, with the engine name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, MasterFormGroups, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine> &i) { return i.param == Engine::Sqlite ? "Sqlite" : "Postgres"; });
